#include "database/sql_condition.h"

#include <sqlite3.h>

namespace quillark {
namespace {

// True when the text of `condition` before `at` ends outside every literal,
// quoted identifier and comment: then a `;` put there ends a statement. The
// condition follows a statement's first word, as after WHERE, so that no
// word of it is read as the start of CREATE TRIGGER (whose body holds `;`).
bool AtTopLevel(const std::string& condition, size_t at) {
  const std::string probe = "SELECT " + condition.substr(0, at) + ";";
  return sqlite3_complete(probe.c_str()) != 0;
}

}  // namespace

std::optional<std::string> ConditionRefusal(const std::string& condition) {
  // SQLite reads a statement's text up to its first NUL.
  if (condition.find('\0') != std::string::npos) {
    return "the condition holds a NUL character, which would end it early";
  }
  for (size_t at = 0; at < condition.size(); ++at) {
    const char c = condition[at];
    const bool semicolon = c == ';';
    const bool comment = at + 1 < condition.size() && ((c == '-' && condition[at + 1] == '-') ||
                                                       (c == '/' && condition[at + 1] == '*'));
    if ((!semicolon && !comment) || !AtTopLevel(condition, at)) continue;
    const std::string position = " (character " + std::to_string(at + 1) + ")";
    if (semicolon) {
      return "the condition holds a `;`" + position +
             ": a `;` and a second statement are refused; give one condition, as after WHERE";
    }
    return "the condition holds a comment, " + condition.substr(at, 2) + position +
           ": comments are refused, since one hides the rest of its line or text from the "
           "statement";
  }
  return std::nullopt;
}

}  // namespace quillark
