#include "database/internal/sql_dialect.h"

#include "base/letter_case.h"

namespace quillark::engine_detail {

namespace {

bool IsWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }

struct Quoted {
  size_t end;   // just past the closing character, or the end of the text
  bool closed;  // false when the text ends before the closing character
};

// The extent of a part that starts at `start` with an opening character and
// ends with `close`; a doubled `close` inside stands for itself when
// `doubled`.
Quoted FindQuoted(std::string_view sql, size_t start, char close, bool doubled) {
  size_t pos = start + 1;
  while (pos < sql.size()) {
    if (sql[pos] == close) {
      if (doubled && pos + 1 < sql.size() && sql[pos + 1] == close) {
        pos += 2;
        continue;
      }
      return {pos + 1, true};
    }
    ++pos;
  }
  return {sql.size(), false};
}

}  // namespace

std::string MapHomeDialect(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    size_t end = pos + 1;
    if (c == '"') {
      const Quoted text = FindQuoted(sql, pos, '"', true);
      end = text.end;
      // An unclosed text is left as it stands for SQLite to report.
      if (!text.closed) {
        out.append(sql.substr(pos, end - pos));
        pos = end;
        continue;
      }
      out += '\'';
      for (size_t i = pos + 1; i + 1 < end; ++i) {
        if (sql[i] == '"') {
          ++i;  // "" inside the text is one double quote
          out += '"';
        } else if (sql[i] == '\'') {
          out += "''";
        } else {
          out += sql[i];
        }
      }
      out += '\'';
    } else if (c == '\'') {
      end = FindQuoted(sql, pos, '\'', true).end;
      out.append(sql.substr(pos, end - pos));
    } else if (c == '[') {
      end = FindQuoted(sql, pos, ']', false).end;
      out.append(sql.substr(pos, end - pos));
    } else if (c == '`') {
      end = FindQuoted(sql, pos, '`', true).end;
      out.append(sql.substr(pos, end - pos));
    } else if (c == '-' && pos + 1 < sql.size() && sql[pos + 1] == '-') {
      end = sql.find('\n', pos);
      end = end == std::string_view::npos ? sql.size() : end + 1;
      out.append(sql.substr(pos, end - pos));
    } else if (c == '/' && pos + 1 < sql.size() && sql[pos + 1] == '*') {
      end = sql.find("*/", pos + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(pos, end - pos));
    } else if (IsWordStart(c)) {
      while (end < sql.size() && IsWordChar(sql[end])) ++end;
      const std::string_view word = sql.substr(pos, end - pos);
      if (EqualsIgnoringAsciiCase(word, "TRUE")) {
        out += '1';
      } else if (EqualsIgnoringAsciiCase(word, "FALSE")) {
        out += '0';
      } else {
        out.append(word);
      }
    } else if (c >= '0' && c <= '9') {
      // A number, with any letters glued to it (1e5, 0x1F), stays one token
      // so that a word inside it is not mapped.
      while (end < sql.size() && (IsWordChar(sql[end]) || sql[end] == '.')) ++end;
      out.append(sql.substr(pos, end - pos));
    } else {
      out += c;
    }
    pos = end;
  }
  return out;
}

}  // namespace quillark::engine_detail
