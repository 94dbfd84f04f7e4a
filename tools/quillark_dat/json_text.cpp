#include "tools/quillark_dat/json_text.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quillark::dat {
namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, what, Cause::kContent);
}

// "line 3, column 5" of the byte at `offset` (from 0); columns count
// characters, a UTF-8 sequence being one.
std::string Place(const std::string& text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The reader's names of what it found or expected, in an author's words.
std::string TokenWords(const std::string& token) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"string literal", "a text in double quotes"},
      {"number literal", "a number"},
      {"true literal", "true"},
      {"false literal", "false"},
      {"null literal", "null"},
      {"'[', '{', or a literal", "a value"},
      {"end of input", "the end of the text"},
  };
  for (const auto& [name, words] : kWords) {
    if (token == name) return words;
  }
  return token;
}

// What is wrong at `offset` (from 0), from the reader's message `what`
// ("[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing object key - unexpected '}'; expected string
// literal").
std::string SyntaxWords(const std::string& text, size_t offset, const std::string& what) {
  const size_t dash = what.find(" - ");
  std::string detail = dash == std::string::npos ? what : what.substr(dash + 3);
  const bool in_key = what.find("while parsing object key") != std::string::npos;
  if (detail.starts_with("unexpected end of input")) {
    return "the text ends before the JSON does: a value, or a closing '}' or ']', is missing";
  }
  const char at = offset < text.size() ? text[offset] : '\0';
  if (at == '}' || at == ']') {
    size_t before = offset;
    while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1]))) --before;
    if (before > 0 && text[before - 1] == ',') {
      return std::string("a comma before '") + at + "': JSON takes no comma after the last " +
             (at == '}' ? "member of an object" : "item of a list");
    }
  }
  if (detail.starts_with("unexpected ")) {
    std::string found = detail.substr(11);
    std::string expected;
    if (const size_t semicolon = found.find("; expected "); semicolon != std::string::npos) {
      expected = found.substr(semicolon + 11);
      found.erase(semicolon);
    }
    std::string words = "found " + TokenWords(found);
    if (!expected.empty()) {
      words += " where JSON expects " + (in_key && expected == "string literal"
                                             ? "a member's name in double quotes"
                                             : TokenWords(expected));
    }
    if (expected == "'}'" || expected == "']'") words += " (is a comma missing before it?)";
    return words;
  }
  // The reader's own account of a token it could not read. What it read of
  // the token is left out: it may run over lines.
  if (const size_t read = detail.find("; last read: "); read != std::string::npos) {
    detail.erase(read);
  }
  if (detail.starts_with("invalid literal")) {
    size_t first = offset;
    while (first > 0 && std::isalnum(static_cast<unsigned char>(text[first - 1]))) --first;
    size_t last = offset;
    while (last < text.size() && std::isalnum(static_cast<unsigned char>(text[last]))) ++last;
    const std::string word = text.substr(first, std::min<size_t>(last - first, 20));
    return (word.empty() ? std::string("a character JSON does not know")
                         : "a word JSON does not know, " + word) +
           ": texts and names go in double quotes; true, false and null are written in lower "
           "case";
  }
  if (detail.starts_with("invalid string: missing closing quote")) {
    return "a text has no closing double quote";
  }
  if (detail.starts_with("invalid string: ")) detail.replace(0, 16, "in a text: ");
  return detail;
}

// Refuses a member named twice in one object, as the reader goes.
class DuplicateMembers {
 public:
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        objects_.push_back({{}, last_key_});
        break;
      case json::parse_event_t::object_end:
        objects_.pop_back();
        break;
      case json::parse_event_t::array_start:
        last_key_.clear();
        break;
      case json::parse_event_t::key: {
        std::string key = parsed.get<std::string>();
        if (!objects_.empty() && !objects_.back().keys.insert(key).second) {
          const std::string& in = objects_.back().name;
          Refuse("\"" + key + "\" is given twice" + (in.empty() ? "" : " in \"" + in + "\"") +
                 ": each member of an object is named once");
        }
        last_key_ = std::move(key);
        break;
      }
      default:
        break;
    }
    return true;
  }

 private:
  struct Object {
    std::set<std::string> keys;
    std::string name;  // the member it is the value of; empty when none
  };
  std::vector<Object> objects_;
  std::string last_key_;
};

// Where the token at fault begins (from 0). The reader tells how far it
// had read (`byte`), which for a whole token it did not expect (a text, a
// number, a word) is its last byte: the token is walked back. A text holds
// no double quote but an escaped one.
size_t TokenStart(const std::string& text, size_t byte, const std::string& what) {
  size_t at = byte > 0 ? byte - 1 : 0;
  if (at >= text.size() || what.find("unexpected ") == std::string::npos) return at;
  if (what.find("unexpected string literal") != std::string::npos && text[at] == '"') {
    for (size_t i = at; i-- > 0;) {
      size_t backslashes = 0;
      while (backslashes < i && text[i - 1 - backslashes] == '\\') ++backslashes;
      if (text[i] == '"' && backslashes % 2 == 0) return i;
    }
    return at;
  }
  const auto in_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
  };
  if (!in_word(text[at])) return at;
  while (at > 0 && in_word(text[at - 1])) --at;
  return at;
}

}  // namespace

json ParseJsonText(const std::string& text) {
  try {
    return json::parse(text, DuplicateMembers());
  } catch (const json::parse_error& e) {
    const size_t offset = TokenStart(text, e.byte, e.what());
    Refuse(Place(text, offset) + ": not valid JSON: " + SyntaxWords(text, offset, e.what()));
  } catch (const json::exception& e) {
    // A number too large for a double ("number overflow parsing '1e400'"),
    // the one other thing the reader refuses.
    std::string what = e.what();
    const size_t quote = what.find('\'');
    Refuse("not valid JSON: the number " +
           (quote == std::string::npos ? std::string() : what.substr(quote) + " ") +
           "is too large for a double");
  }
}

}  // namespace quillark::dat
