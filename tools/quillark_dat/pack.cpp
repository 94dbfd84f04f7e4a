/*
 * Turns CSV text into a document, and a document into the bytes of a data file. Both CSV readers
 * split the text into cells first, then settle how each column converts, from a table's fields or
 * from the second line, and hand that conversion to one shared row builder. Packing then writes
 * the column count, the identifiers and the cells in sequence. The refusals raised here describe
 * the content without a file name, which the pack command adds.
 */
#include "tools/quillark_dat/pack.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/error.h"
#include "database/read_only.h"
#include "datafiles/typed_value_writer.h"
#include "tools/quillark_dat/plural.h"

namespace quillark::dat {
namespace {

// `Pack` recognises this error number and adds the input's and output's names to it; errors with
// another number pass through it unchanged.
[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, what, Cause::kContent);
}

// The lines of an RFC 4180 text, each split into its cells.
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> line;
  std::string cell;
  bool quoted = false;
  bool any = false;  // the line has begun
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote inside quotes stands for one: the cell """" opens, takes one quote,
        // skips its twin and closes.
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    any = true;
    // A quote opens quoting only while the cell is still empty; in ab"c it is an ordinary
    // character.
    if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == ',') {
      line.push_back(std::move(cell));
      // A moved-from string has an unspecified value, so it is cleared before the next cell is
      // gathered.
      cell.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      // CR LF is one line end; a CR without LF after it stays in the cell as text.
      if (c == '\r') ++i;
      line.push_back(std::move(cell));
      cell.clear();
      lines.push_back(std::move(line));
      line.clear();
      // With this reset, a line break at the very end adds no further line. A blank line elsewhere
      // does count, as a line of one empty cell.
      any = false;
    } else {
      cell += c;
    }
  }
  if (quoted) Refuse("the CSV ends inside a quoted cell");
  // The last line may lack its line break: "a," at the end still gives two cells, the second
  // empty.
  if (any) {
    line.push_back(std::move(cell));
    lines.push_back(std::move(line));
  }
  return lines;
}

// The rows of `lines` from line `first` on, each cell made by
// `cell(column, text)`; the header's identifiers as the columns.
template <typename MakeCell>
Document CsvRows(const std::vector<std::vector<std::string>>& lines, size_t first, int keys,
                 MakeCell cell) {
  // `lines` must hold at least the header, which both callers check first.
  Document document;
  document.keys = keys;
  for (const std::string& name : lines.front()) document.columns.push_back(TypedValue::Text(name));
  // The width exceeds the column count just when `keys` does, so the next test refuses a header
  // too short to hold the key values.
  const size_t width = std::max(document.columns.size(), static_cast<size_t>(keys));
  if (width > document.columns.size()) Refuse("the CSV has fewer columns than key values");
  for (size_t r = first; r < lines.size(); ++r) {
    const std::vector<std::string>& line = lines[r];
    // Rows are counted from 1 after the header and any line of kinds: with `first` 2, `lines[2]`
    // is row 1. A quoted cell may span lines, so this need not match the line seen in an editor.
    const std::string where = "row " + std::to_string(r + 1 - first);
    if (line.size() != width) {
      Refuse(where + " has " + Plural(line.size(), "cell", "cells") + "; the header has " +
             std::to_string(width));
    }
    std::vector<TypedValue> row;
    for (size_t i = 0; i < width; ++i) {
      try {
        row.push_back(cell(i, line[i]));
      } catch (const Error& e) {
        // The conversion knows neither row nor column, so the place is added here. `lines[0][i]`
        // exists because `width` equals the header's size by now.
        throw e.WithContext(where + ", column " + std::to_string(i + 1) + " (" + lines[0][i] +
                            "): ");
      }
    }
    document.rows.push_back(std::move(row));
  }
  return document;
}

constexpr const char* kKindList =
    "text, int32, int16, byte, single, double, currency, date, boolean, empty or null";

std::string Trimmed(const std::string& word) {
  const size_t first = word.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

std::string LowerCase(std::string word) {
  // The cast matters: `std::tolower` is undefined for a negative `char` other than EOF.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// The kind an author most likely meant by `word`, which is none: the kind
// in lower case, or the kind of a familiar type name; empty when no guess
// is sound.
std::string KindMeant(const std::string& word) {
  // The result is wording for a message and need not be a kind itself: "Integer" gives "int32 (or
  // int16, byte)".
  const std::string lower = LowerCase(word);
  if (IsKindName(lower)) return lower;
  static const std::pair<const char*, const char*> kFamiliar[] = {
      {"integer", "int32 (or int16, byte)"},
      {"int", "int32 (or int16, byte)"},
      {"long", "int32"},
      {"smallint", "int16"},
      {"short", "int16"},
      {"bool", "boolean"},
      {"bit", "boolean"},
      {"string", "text"},
      {"varchar", "text"},
      {"char", "text"},
      {"memo", "text"},
      {"datetime", "date"},
      {"money", "currency"},
      {"real", "single or double"},
      {"float", "single or double"},
      {"int64", "int32 (a data file holds no wider whole number)"},
      {"tinyint", "byte"},
  };
  for (const auto& [name, kind] : kFamiliar) {
    if (lower == name) return kind;
  }
  return "";
}

}  // namespace

void RefuseRowless(const Document& document) {
  // The updater stops at a data file with no row: shipped, this file would
  // stop every collector's update there.
  if (document.rows.empty()) {
    Refuse("it holds no row: a data file with no row stops the update at this table");
  }
}

std::string PackDocument(const Document& document) {
  RefuseRowless(document);
  TypedValueWriter writer;
  // No row count or row separator is written below, so the column count is what divides the cells
  // into rows: each row must hold as many cells as there are columns.
  writer.WriteCount(static_cast<int16_t>(document.columns.size()));
  for (const TypedValue& id : document.columns) writer.WriteValue(id);
  for (const auto& row : document.rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  return writer.Release();
}

Document ParseCsvDocument(const std::string& csv, int keys, const std::string& database,
                          const std::string& table) {
  const std::vector<std::vector<std::string>> lines = CsvLines(csv);
  if (lines.empty()) Refuse("the CSV has no header line of column identifiers");
  ReadOnlyDatabase db = ReadOnlyDatabase::Open(database);
  const TableDescription description = db.Describe(table);
  // The description is all that the conversion below needs, so the database is closed before any
  // row is read.
  db.Close();
  std::vector<int> fields;
  for (const std::string& name : lines.front()) {
    // `fields[i]` is the index of the field for CSV column i, so the header may list columns in
    // another order than the table. One unknown name refuses the whole CSV.
    const std::optional<int> field = description.FieldOf(TypedValue::Text(name));
    if (!field) Refuse("column \"" + name + "\" names no field of " + description.name);
    fields.push_back(*field);
  }
  return CsvRows(lines, 1, keys, [&](size_t i, const std::string& text) {
    // Empty text becomes Null before the field's own conversion is tried, and a quoted empty cell
    // does too, as the splitter gives the same text for both.
    if (text.empty()) return TypedValue::Null();
    return StoredAs(description.fields[static_cast<size_t>(fields[i])], TypedValue::Text(text));
  });
}

Document ParseCsvDocumentWithKinds(const std::string& csv, int keys) {
  const std::vector<std::vector<std::string>> lines = CsvLines(csv);
  if (lines.empty()) Refuse("the CSV has no header line of column identifiers");
  const std::vector<std::string>& header = lines[0];
  std::vector<std::string> kinds;
  // With a header alone `kinds` stays empty, and the test below then refuses the CSV as lacking
  // its line of kinds.
  if (lines.size() >= 2) {
    for (const std::string& word : lines[1]) kinds.push_back(Trimmed(word));
  }
  // A second line with no kind at all, nor a word meant as one, is a row:
  // the line of kinds is missing. Any other is a line of kinds, and each of
  // its faults is told.
  if (std::none_of(kinds.begin(), kinds.end(), [](const std::string& word) {
        // One recognisable word is enough: "int32,foo" is a line of kinds with a fault in column
        // 2, while "5,foo" is taken for a row.
        return IsKindName(word) || !KindMeant(word).empty();
      })) {
    Refuse("the CSV's second line must give each column's kind (" + std::string(kKindList) +
           "), or --db must name a master database whose fields give them");
  }
  // Faults are gathered and thrown together, so that one run shows the author all that is wrong
  // with the line.
  std::vector<std::string> faults;
  if (kinds.size() != header.size()) {
    faults.push_back("it gives " + Plural(kinds.size(), "kind", "kinds") + " for the header's " +
                     Plural(header.size(), "column", "columns") + ", one kind for each column");
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (IsKindName(kinds[i])) continue;
    std::string fault = "column " + std::to_string(i + 1);
    // There may be more kinds than columns; a surplus one has no header name to show.
    if (i < header.size()) fault += " (" + header[i] + ")";
    fault += ": \"" + kinds[i] + "\" is not a kind";
    if (const std::string meant = KindMeant(kinds[i]); !meant.empty()) {
      fault += "; write " + meant;
    }
    faults.push_back(std::move(fault));
  }
  if (!faults.empty()) {
    std::string what;
    for (const std::string& fault : faults) what += (what.empty() ? "" : "; ") + fault;
    Refuse("the CSV's line of kinds (its second line): " + what + " (the kinds are " +
           std::string(kKindList) + ")");
  }
  // With no faults there is exactly one valid kind for each column, so `kinds[i]` is in range for
  // each cell.
  return CsvRows(lines, 2, keys,
                 [&](size_t i, const std::string& text) { return CellFromText(kinds[i], text); });
}

}  // namespace quillark::dat
