/*
 * Converts between JSON documents and rows of typed cells, in both directions. ParseDocument reads
 * the key count, the columns and the rows in that order, since the width of a row depends on the
 * first two, and turns each cell into a TypedValue through CellOf and KindCell. The writing side
 * builds a document from DocumentHead, one DocumentRow per row and DocumentTail, with CellJson
 * choosing for each value a form that CellOf reads back as the same kind. The cell functions throw
 * a CellError that knows no position; their callers catch it and turn it into an Error through
 * Refuse.
 */
#include "tools/quillark_dat/document.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "database/ole_date.h"
#include "datafiles/data_file_format.h"
#include "datafiles/typed_value_writer.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/json_text.h"
#include "tools/quillark_dat/plural.h"

namespace quillark::dat {
namespace {

using nlohmann::json;

using data_file_format::kMaxColumns;

// What is wrong with one cell; the caller adds where the cell stands.
struct CellError {
  std::string what;
};

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, what, Cause::kContent);
}

// A JSON value as it appears in a message: short values whole, long ones
// cut.
std::string Shown(const json& value) {
  std::string text = value.dump();
  // 37 characters and three dots make 40, so a cut text is no longer than the longest one shown
  // whole.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

TypedValue TextCell(const std::string& text) {
  // The encoded bytes are dropped: the call is made to learn whether the text can be stored, so
  // that the refusal can name the cell.
  std::string refusal;
  if (!EncodeDataFileText(text, refusal)) throw CellError{refusal};
  return TypedValue::Text(text);
}

// `kind` is named with its article: "an int16".
int64_t WholeNumber(const json& value, const char* kind, int64_t least, int64_t most) {
  // The library counts an unsigned number as an integer too, so the two tests together pick out
  // the signed ones. A real such as 3.0 matches neither branch and is refused as not whole.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto v = value.get<int64_t>();
    if (v >= least && v <= most) return v;
  } else if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    // Compared as unsigned, so a number of 2^63 or more cannot wrap into a negative one that seems
    // to fit. The lower bound needs no test here because each caller's least is 0 or below. For a
    // byte, 300 is above 255 and falls to the range error.
    if (v <= static_cast<uint64_t>(most)) return static_cast<int64_t>(v);
  } else {
    throw CellError{std::string(kind) + " must be a whole number, not " + Shown(value)};
  }
  throw CellError{Shown(value) + " does not fit " + kind + " (" + std::to_string(least) + " to " +
                  std::to_string(most) + ")"};
}

// "inf", "-inf", "nan" or "nan:0x<hex>" as the bits of a real of `Bits`.
template <typename Bits>
std::optional<Bits> SpecialReal(const std::string& text) {
  using Real = std::conditional_t<sizeof(Bits) == 4, float, double>;
  if (text == "inf") return std::bit_cast<Bits>(std::numeric_limits<Real>::infinity());
  if (text == "-inf") return std::bit_cast<Bits>(-std::numeric_limits<Real>::infinity());
  if (text == "nan") return std::bit_cast<Bits>(std::numeric_limits<Real>::quiet_NaN());
  // The digits must fill the type exactly, 8 for a single and 16 for a double, which makes 14 or
  // 22 characters in all.
  if (text.starts_with("nan:0x") && text.size() == 6 + 2 * sizeof(Bits)) {
    Bits bits = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data() + 6, end, bits, 16);
    // Reading up to the end rules out stray characters, and the isnan test rules out patterns that
    // are not a NaN, such as 7f800000, which is the infinity of a single.
    if (parsed.ec == std::errc() && parsed.ptr == end && std::isnan(std::bit_cast<Real>(bits))) {
      return bits;
    }
  }
  return std::nullopt;
}

// The reverse of SpecialReal, for values that are not finite. The usual quiet NaN becomes plain
// "nan"; any other NaN keeps its sign and payload as padded hex digits, so that it reads back bit
// for bit.
template <typename Real>
std::string SpecialRealText(Real v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  using Bits = std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>;
  const Bits bits = std::bit_cast<Bits>(v);
  if (bits == std::bit_cast<Bits>(std::numeric_limits<Real>::quiet_NaN())) return "nan";
  // The longest text is 6 characters, 16 digits and the closing null, 23 in all.
  char text[32];
  std::snprintf(text, sizeof text, "nan:0x%0*llx", static_cast<int>(2 * sizeof(Bits)),
                static_cast<unsigned long long>(bits));
  return text;
}

double DoubleOf(const json& value, const char* kind) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    if (const auto bits = SpecialReal<uint64_t>(value.get<std::string>())) {
      return std::bit_cast<double>(*bits);
    }
  }
  throw CellError{std::string("a ") + kind +
                  " must be a number, \"inf\", \"-inf\" or \"nan\", not " + Shown(value)};
}

float SingleOf(const json& value) {
  // Tried before DoubleOf, which expects 16 digits after "nan:0x" and would refuse the 8 digits of
  // a single.
  if (value.is_string()) {
    if (const auto bits = SpecialReal<uint32_t>(value.get<std::string>())) {
      return std::bit_cast<float>(*bits);
    }
  }
  const double v = DoubleOf(value, "single");
  // Halfway between the largest single and the next power of two: every
  // double below it rounds to a finite single.
  const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // The limit itself is refused as well: the largest single is 2^128 - 2^104, and a tie at 2^128 -
  // 2^103 rounds to even, which is infinity. An infinity given as such passes.
  if (std::isfinite(v) && std::fabs(v) >= limit) {
    throw CellError{Shown(value) + " does not fit a single"};
  }
  return static_cast<float>(v);
}

// Builds a cell of a named kind from its JSON value. CellOf calls it for cells of a document and
// CellFromText for CSV fields, so both obey the same ranges and give the same messages. A kind
// added here belongs in IsKindName too.
TypedValue KindCell(const std::string& kind, const json& value) {
  if (kind == "empty" || kind == "null") {
    // The member's value carries nothing, so only true is taken; false is refused rather than
    // given a meaning.
    if (value != json(true)) throw CellError{"write {\"" + kind + "\": true}"};
    return kind == "empty" ? TypedValue::Empty() : TypedValue::Null();
  }
  if (kind == "int16") {
    return TypedValue::Int16(static_cast<int16_t>(WholeNumber(value, "an int16", -32768, 32767)));
  }
  if (kind == "int32") {
    return TypedValue::Int32(
        static_cast<int32_t>(WholeNumber(value, "an int32", std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max())));
  }
  if (kind == "byte") {
    return TypedValue::Byte(static_cast<uint8_t>(WholeNumber(value, "a byte", 0, 255)));
  }
  if (kind == "single") return TypedValue::Single(SingleOf(value));
  if (kind == "double") return TypedValue::Double(DoubleOf(value, "double"));
  if (kind == "currency") {
    // A bare JSON number is refused because it would pass through a double, and a decimal such as
    // 12.34 has no exact double.
    if (value.is_string()) {
      if (const auto scaled = ParseCurrency(value.get<std::string>())) {
        return TypedValue::FromCurrency(*scaled);
      }
    }
    throw CellError{
        "a currency must be a decimal string with at most four decimals such as "
        "\"12.3400\", not " +
        Shown(value)};
  }
  if (kind == "date") {
    // A string is tried as a calendar date first and as "inf" or a NaN after the number test; one
    // that is neither reaches the error below.
    if (value.is_string()) {
      if (const auto days = ParseIsoDate(value.get<std::string>())) {
        return TypedValue::FromDate(*days);
      }
    }
    if (value.is_number()) return TypedValue::FromDate(value.get<double>());
    if (value.is_string()) {
      if (const auto bits = SpecialReal<uint64_t>(value.get<std::string>())) {
        return TypedValue::FromDate(std::bit_cast<double>(*bits));
      }
    }
    throw CellError{
        "a date must be \"YYYY-MM-DD\", \"YYYY-MM-DDTHH:MM:SS\" or a number of days, "
        "not " +
        Shown(value)};
  }
  if (kind == "text") {
    if (!value.is_string()) throw CellError{"a text must be a string, not " + Shown(value)};
    return TextCell(value.get<std::string>());
  }
  if (kind == "boolean") {
    if (!value.is_boolean()) throw CellError{"a boolean must be true or false"};
    return TypedValue::Boolean(value.get<bool>());
  }
  throw CellError{"unknown kind \"" + kind +
                  "\" (the kinds are empty, null, int16, int32, single, double, currency, date, "
                  "text, boolean and byte)"};
}

TypedValue CellOf(const json& cell) {
  switch (cell.type()) {
    case json::value_t::string:
      return TextCell(cell.get<std::string>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      // A bare whole number is an int32 and is not widened, so 3000000000 is refused. The decimal
      // point decides the kind: 1 is an int32 and 1.0 a double.
      return KindCell("int32", cell);
    case json::value_t::number_float:
      return TypedValue::Double(cell.get<double>());
    case json::value_t::boolean:
      return TypedValue::Boolean(cell.get<bool>());
    case json::value_t::null:
      return TypedValue::Null();
    case json::value_t::object:
      // Must come before begin() is read, since an empty object has no first member.
      if (cell.size() != 1) {
        throw CellError{"a cell object has exactly one member, its kind, not " + Shown(cell)};
      }
      return KindCell(cell.begin().key(), cell.begin().value());
    default:
      throw CellError{Shown(cell) + " is not a cell"};
  }
}

std::string KindJson(const char* kind, const json& value) {
  return std::string("{\"") + kind + "\": " + value.dump() + "}";
}

// Writes bare the kinds CellOf gives to bare JSON (null, int32, finite doubles, text and boolean)
// and wraps the others in an object that names their kind, so that reading the text back does not
// change the kind.
std::string CellJson(const TypedValue& value) {
  switch (value.kind()) {
    case ValueKind::kEmpty:
      return KindJson("empty", true);
    case ValueKind::kNull:
      return "null";
    case ValueKind::kInt16:
      return KindJson("int16", value.int16());
    case ValueKind::kInt32:
      return json(value.int32()).dump();
    case ValueKind::kSingle: {
      const float v = value.single();
      // JSON has no infinity or NaN, and the library would write null for them, so they go out as
      // strings.
      if (!std::isfinite(v)) return KindJson("single", SpecialRealText(v));
      // The shortest text of the single, as a double, reads back as the
      // same single in almost every case; when it would not, the exact
      // double of the single does.
      const double shortest = std::strtod(RoundTripReal(v).c_str(), nullptr);
      // For the single nearest 0.1 the shortest text gives 0.1 rather than 0.10000000149011612.
      // The bits are compared instead of the values, so that -0.0 and 0.0 stay apart.
      const bool exact =
          std::bit_cast<uint32_t>(static_cast<float>(shortest)) == std::bit_cast<uint32_t>(v);
      return KindJson("single", exact ? shortest : static_cast<double>(v));
    }
    case ValueKind::kDouble: {
      const double v = value.real();
      if (!std::isfinite(v)) return KindJson("double", SpecialRealText(v));
      // The library writes a whole double with a decimal point or an exponent, 1.0 and not 1, so
      // it reads back as a double and not as an int32.
      return json(v).dump();
    }
    case ValueKind::kCurrency:
      return KindJson("currency", CurrencyText(value.currency_scaled()));
    case ValueKind::kDate: {
      const double days = value.date_days();
      // The calendar form only when it stands for exactly this value.
      if (const std::optional<std::string> text = FormatDate(days)) {
        const std::optional<double> back = ParseIsoDate(*text);
        // A time with a fraction of a second, which the calendar form does not hold, fails this
        // test and is written as a number of days.
        if (back && std::bit_cast<uint64_t>(*back) == std::bit_cast<uint64_t>(days)) {
          return KindJson("date", *text);
        }
      }
      if (!std::isfinite(days)) return KindJson("date", SpecialRealText(days));
      return KindJson("date", days);
    }
    case ValueKind::kText:
      return json(value.text()).dump();
    case ValueKind::kBoolean:
      return value.boolean() ? "true" : "false";
    case ValueKind::kByte:
      return KindJson("byte", value.byte());
  }
  return "null";
}

std::string RowJson(const std::vector<TypedValue>& cells) {
  std::string out = "[";
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ", ";
    out += CellJson(cells[i]);
  }
  return out + "]";
}

// "column 3 (Title)" for messages; `columns` may be shorter than the row.
std::string CellLabel(const std::vector<TypedValue>& columns, size_t position) {
  // Key values count as plain columns here, so position 0 is "column 1" whatever the key count.
  std::string label = "column " + std::to_string(position + 1);
  if (position < columns.size()) label += " (" + DisplayCell(columns[position]) + ")";
  return label;
}

}  // namespace

Document ParseDocument(const std::string& text, std::optional<int> keys,
                       std::optional<int> fallback_keys) {
  const json document = ParseJsonText(text);
  if (!document.is_object()) {
    Refuse("the document must be a JSON object with \"columns\" and \"rows\", not " +
           std::string(document.type_name()));
  }
  // Done before the required members are looked for, so a misspelt "row" is named as unknown
  // instead of being reported as missing "rows".
  for (const auto& [name, value] : document.items()) {
    if (name != "keys" && name != "columns" && name != "rows") {
      Refuse("unknown member \"" + name + "\": a document has \"keys\", \"columns\" and \"rows\"");
    }
  }

  Document result;
  if (const auto it = document.find("keys"); it != document.end()) {
    // An unsigned number of 2^63 or more turns negative as int64_t and is refused by the lower
    // bound, so the narrower get below is reached only with a value in range.
    if (!it->is_number_integer() || it->get<int64_t>() < 1 ||
        it->get<int64_t>() > static_cast<int64_t>(kMaxColumns)) {
      Refuse("\"keys\" must be a whole number from 1 to " + std::to_string(kMaxColumns) + ", not " +
             Shown(*it));
    }
    const int given = it->get<int>();
    // The document and the keys argument must agree when both are given. The fallback is weaker:
    // it is used only when neither speaks, and one that differs from them is ignored without an
    // error.
    if (keys && *keys != given) {
      Refuse("the document has \"keys\": " + std::to_string(given) + " but --keys is " +
             std::to_string(*keys));
    }
    result.keys = given;
  } else if (keys) {
    result.keys = *keys;
  } else if (fallback_keys) {
    result.keys = *fallback_keys;
  } else {
    // Thrown as a type of its own, so that a caller can tell a missing key count from a faulty
    // document.
    throw UnknownKeyCount(Error::Updater(
        error_number::kBadFileFormat,
        "the number of key values per row is not known: give --keys N or \"keys\": N",
        Cause::kContent));
  }

  const auto columns = document.find("columns");
  if (columns == document.end() || !columns->is_array()) {
    Refuse("the document needs \"columns\": an array of column identifiers");
  }
  if (columns->size() > kMaxColumns) {
    Refuse("the document has " + std::to_string(columns->size()) +
           " columns; a data file holds at most " + std::to_string(kMaxColumns));
  }
  for (size_t i = 0; i < columns->size(); ++i) {
    try {
      result.columns.push_back(CellOf((*columns)[i]));
    } catch (const CellError& e) {
      Refuse("column identifier " + std::to_string(i + 1) + ": " + e.what);
    }
  }

  const auto rows = document.find("rows");
  if (rows == document.end() || !rows->is_array()) {
    Refuse("the document needs \"rows\": an array of rows, each an array of cells");
  }
  // The same rule as DataFileScan::row_width: 2 keys with 1 column need 2 cells, 2 keys with 5
  // columns need 5.
  const size_t width = std::max(result.columns.size(), static_cast<size_t>(result.keys));
  for (size_t r = 0; r < rows->size(); ++r) {
    const json& row = (*rows)[r];
    const std::string where = "row " + std::to_string(r + 1);
    if (!row.is_array()) Refuse(where + " must be an array of cells, not " + Shown(row));
    // Short rows are not filled up and long ones not cut. The exact match also keeps row[i] below
    // within the array.
    if (row.size() != width) {
      Refuse(where + " has " + Plural(row.size(), "cell", "cells") + "; each row holds " +
             std::to_string(width) + " (" +
             Plural(static_cast<size_t>(result.keys), "key value", "key values") +
             ", then one for each column past them)");
    }
    std::vector<TypedValue> cells;
    cells.reserve(width);
    for (size_t i = 0; i < width; ++i) {
      try {
        cells.push_back(CellOf(row[i]));
      } catch (const CellError& e) {
        Refuse(where + ", " + CellLabel(result.columns, i) + ": " + e.what);
      }
    }
    result.rows.push_back(std::move(cells));
  }
  return result;
}

// Leaves the "rows" array open, so the text is valid JSON only once DocumentTail has been added.
// Rows can then be written one at a time without holding them all.
std::string DocumentHead(int keys, const std::vector<TypedValue>& columns) {
  return "{\n  \"keys\": " + std::to_string(keys) + ",\n  \"columns\": " + RowJson(columns) +
         ",\n  \"rows\": [";
}

// The comma stands before a row and not after it, so the writer need not know which row is the
// last. Only the first row may be given first as true.
std::string DocumentRow(const std::vector<TypedValue>& row, bool first) {
  return (first ? "\n    " : ",\n    ") + RowJson(row);
}

// any_rows must tell whether a DocumentRow was written: without rows the bracket closes on the
// same line, as "rows": [].
std::string DocumentTail(bool any_rows) { return any_rows ? "\n  ]\n}\n" : "]\n}\n"; }

// Holds the same names as KindCell, in lower case and matched exactly, so "Int32" is not a kind.
bool IsKindName(const std::string& kind) {
  for (const char* known : {"empty", "null", "int16", "int32", "single", "double", "currency",
                            "date", "text", "boolean", "byte"}) {
    if (kind == known) return true;
  }
  return false;
}

TypedValue CellFromText(const std::string& kind, const std::string& text) {
  // An empty field is a null in every column but one of kind "empty". This holds for text too, so
  // an empty string cannot come from here.
  if (text.empty()) return kind == "empty" ? TypedValue::Empty() : TypedValue::Null();
  json value = text;
  // Only text that is not empty gets this far, and neither of these kinds can hold any.
  if (kind == "empty" || kind == "null") {
    Refuse("the column holds only " + kind + " cells, which are empty in CSV, not \"" + text +
           "\"");
  } else if (kind == "boolean" && (text == "true" || text == "false")) {
    value = text == "true";
  } else if (kind != "text" && kind != "currency") {
    // A number as JSON writes it; anything else (inf, a date's calendar
    // text) stays a string for the kind to read.
    const json number = json::parse(text, nullptr, false);
    if (number.is_number()) value = number;
  }
  try {
    return KindCell(kind, value);
  } catch (const CellError& e) {
    // No row or column is known here, so the message tells only what is wrong with the value.
    Refuse(e.what);
  }
}

}  // namespace quillark::dat
