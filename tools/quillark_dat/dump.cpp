/*
 * Renders the header and rows of a data file scan to a stream as an aligned table, CSV or JSON.
 * The scan drives a writer: `OnHeader` must come first, then `OnRow` for each row, and the caller
 * ends with `Finish`, which writes held lines or the JSON tail. The table and CSV writers turn
 * values into strings and build each line whole, while the JSON writer leaves formatting to the
 * document functions. Only the table writer holds rows back.
 */
#include "tools/quillark_dat/dump.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/utf8.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/document.h"
#include "tools/quillark_dat/plural.h"

namespace quillark::dat {
namespace {

// Characters, not bytes, so that accented letters keep the columns
// aligned.
size_t Width(const std::string& utf8) { return CountUtf8Characters(utf8); }

// The header's values: the identifiers, and for the key positions past them
// (a file with fewer columns than keys) the key's number.
template <typename Cell>
std::vector<std::string> HeaderCells(const DataFileScan& scan, Cell cell) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < scan.row_width(); ++i) {
    // With two keys and the single column "Series", the header reads "Series", "(key 2)".
    cells.push_back(i < scan.columns.size() ? cell(scan.columns[i])
                                            : "(key " + std::to_string(i + 1) + ")");
  }
  return cells;
}

class TableWriter : public DumpWriter {
 public:
  explicit TableWriter(std::ostream& out) : out_(out) {}

  void OnHeader(const DataFileScan& scan) override {
    held_.push_back(HeaderCells(scan, DisplayCell));
  }

  void OnRow(const DataFileScan&, std::vector<TypedValue>& row) override {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const TypedValue& value : row) cells.push_back(DisplayCell(value));
    if (!released_) {
      held_.push_back(std::move(cells));
      // The header counts as a held line, so the 100th row makes 101 and triggers the release,
      // that row included.
      if (held_.size() > kTableLookAhead) ReleaseHeld();
      return;
    }
    WriteLine(cells);
  }

  void Finish() override {
    // A file with fewer rows than the look-ahead is still held in full here; the check keeps a
    // longer one from being released twice.
    if (!released_) ReleaseHeld();
    out_.flush();
  }

 private:
  void ReleaseHeld() {
    released_ = true;
    // The header is the front line and fixes the number of widths, so no row may have more cells
    // than it. With nothing held, no line and no rule is written.
    widths_.assign(held_.empty() ? 0 : held_.front().size(), 0);
    for (const auto& cells : held_) {
      for (size_t i = 0; i < cells.size(); ++i) widths_[i] = std::max(widths_[i], Width(cells[i]));
    }
    // The first lines go out at once, so that a reader at a pipe sees them
    // while the rest of the file is being read.
    for (size_t line = 0; line < held_.size(); ++line) {
      WriteLine(held_[line]);
      if (line == 0) {
        std::vector<std::string> rule;
        for (const size_t w : widths_) rule.push_back(std::string(std::max<size_t>(w, 1), '-'));
        WriteLine(rule);
      }
    }
    held_.clear();
    // `clear` alone keeps the capacity; this asks for the memory back, as no later row is held.
    held_.shrink_to_fit();
    out_.flush();
  }

  void WriteLine(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += "  ";
      line += cells[i];
      const size_t width = Width(cells[i]);
      // The last cell gets no padding, so lines carry no trailing blanks from it. The width test
      // also guards the unsigned subtraction: a 12-character cell in a column of 8 would otherwise
      // wrap to a huge count.
      if (i + 1 < cells.size() && width < widths_[i]) line.append(widths_[i] - width, ' ');
    }
    line += '\n';
    out_ << line;
  }

  std::ostream& out_;
  std::vector<std::vector<std::string>> held_;  // the header and the first rows
  std::vector<size_t> widths_;                  // set once the held lines are out
  bool released_ = false;
};

// Inner quotes are doubled: `a "b"` becomes `"a ""b"""`. Cells without a special character pass
// through unchanged.
std::string CsvQuoted(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvValue(const TypedValue& value) {
  switch (value.kind()) {
    // An empty text gives the same empty field, so CSV does not tell the three apart.
    case ValueKind::kEmpty:
    case ValueKind::kNull:
      return "";
    case ValueKind::kInt16:
      return std::to_string(value.int16());
    case ValueKind::kInt32:
      return std::to_string(value.int32());
    case ValueKind::kByte:
      return std::to_string(value.byte());
    case ValueKind::kSingle:
      return RoundTripReal(value.single());
    case ValueKind::kDouble:
      return RoundTripReal(value.real());
    case ValueKind::kCurrency:
      return CurrencyText(value.currency_scaled());
    case ValueKind::kDate: {
      std::optional<std::string> text = FormatDate(value.date_days());
      if (!text) return RoundTripReal(value.date_days());
      // The day takes indexes 0 to 9, so index 10 is the separator before the time; a date alone
      // has just 10 characters and is left as it is.
      if (text->size() > 10) (*text)[10] = ' ';
      return *text;
    }
    case ValueKind::kText:
      return value.text();
    case ValueKind::kBoolean:
      return value.boolean() ? "true" : "false";
  }
  return "";
}

class CsvWriter : public DumpWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}

  void OnHeader(const DataFileScan& scan) override { WriteLine(HeaderCells(scan, CsvValue)); }

  void OnRow(const DataFileScan&, std::vector<TypedValue>& row) override {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const TypedValue& value : row) cells.push_back(CsvValue(value));
    WriteLine(cells);
  }

  void Finish() override { out_.flush(); }

 private:
  void WriteLine(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ',';
      line += CsvQuoted(cells[i]);
    }
    line += '\n';
    out_ << line;
  }

  std::ostream& out_;
};

class JsonWriter : public DumpWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  void OnHeader(const DataFileScan& scan) override {
    out_ << DocumentHead(scan.key_count, scan.columns);
  }

  void OnRow(const DataFileScan& scan, std::vector<TypedValue>& row) override {
    // The scan must already have counted this row when it calls, so a count of 1 marks the first.
    out_ << DocumentRow(row, scan.row_count == 1);
    any_rows_ = true;
  }

  void Finish() override {
    out_ << DocumentTail(any_rows_);
    out_.flush();
  }

 private:
  std::ostream& out_;
  bool any_rows_ = false;
};

}  // namespace

// The writers keep a reference to `out`, which must outlive them.
std::unique_ptr<DumpWriter> NewTableWriter(std::ostream& out) {
  return std::make_unique<TableWriter>(out);
}
std::unique_ptr<DumpWriter> NewCsvWriter(std::ostream& out) {
  return std::make_unique<CsvWriter>(out);
}
std::unique_ptr<DumpWriter> NewJsonWriter(std::ostream& out) {
  return std::make_unique<JsonWriter>(out);
}

// The counts are those of the scan as passed, so call this once the scan has ended.
std::string DumpSummary(const std::string& name, const DataFileScan& scan) {
  return name + ": " + Plural(scan.columns.size(), "column", "columns") + ", " +
         Plural(static_cast<size_t>(scan.key_count), "key value", "key values") + " per row, " +
         Plural(scan.row_count, "row", "rows");
}

std::string DumpHeading(const std::string& name, bool first) {
  // Built by appending, which GCC 12 does not wrongly warn of in a Release
  // build, as it does of a sum of strings that begins with a literal.
  std::string heading = first ? "" : "\n";
  heading.append("==> ").append(name).append(" <==\n");
  return heading;
}

}  // namespace quillark::dat
