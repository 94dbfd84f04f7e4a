#include "tools/quillark_dat/dump.h"

#include <algorithm>

#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/document.h"

namespace quillark::dat {
namespace {

// Characters, not bytes, so that accented letters keep the columns
// aligned.
size_t Width(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

// The header cells: the identifiers, and for the key positions past them
// (a file with fewer columns than keys) the key's number.
std::vector<std::string> HeaderCells(const DataFileScan& scan) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < scan.row_width(); ++i) {
    cells.push_back(i < scan.columns.size() ? DisplayCell(scan.columns[i])
                                            : "(key " + std::to_string(i + 1) + ")");
  }
  return cells;
}

std::string CsvCell(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string TableText(const std::string& name, const DataFileScan& scan) {
  std::vector<std::vector<std::string>> lines;
  lines.push_back(HeaderCells(scan));
  for (const auto& row : scan.rows) {
    std::vector<std::string> cells;
    for (const TypedValue& value : row) cells.push_back(DisplayCell(value));
    lines.push_back(std::move(cells));
  }
  std::vector<size_t> widths(scan.row_width(), 0);
  for (const auto& cells : lines) {
    for (size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], Width(cells[i]));
  }
  std::vector<std::string> rule;
  for (const size_t w : widths) rule.push_back(std::string(std::max<size_t>(w, 1), '-'));
  lines.insert(lines.begin() + 1, rule);

  std::string out = name + ": " + Plural(scan.columns.size(), "column", "columns") + ", " +
                    Plural(static_cast<size_t>(scan.key_count), "key value", "key values") +
                    " per row, " + Plural(scan.rows.size(), "row", "rows") + "\n";
  for (const auto& cells : lines) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += "  ";
      line += cells[i];
      if (i + 1 < cells.size()) line += std::string(widths[i] - Width(cells[i]), ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string CsvText(const DataFileScan& scan) {
  std::string out;
  const auto add_line = [&out](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += ',';
      out += CsvCell(cells[i]);
    }
    out += '\n';
  };
  add_line(HeaderCells(scan));
  for (const auto& row : scan.rows) {
    std::vector<std::string> cells;
    for (const TypedValue& value : row) cells.push_back(DisplayCell(value));
    add_line(cells);
  }
  return out;
}

std::string JsonText(const DataFileScan& scan) {
  Document document;
  document.keys = scan.key_count;
  document.columns = scan.columns;
  document.rows = scan.rows;
  return WriteDocument(document);
}

}  // namespace quillark::dat
