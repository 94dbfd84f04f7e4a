// The JSON form of a release data file, which `quillark-dat dump --format
// json` writes and `quillark-dat pack` reads:
//
//   {
//     "keys": 2,
//     "columns": ["Series", "Title", "EncNbr", "Price"],
//     "rows": [
//       ["FD", "Auriok Champion", 40001, {"currency": "1.2500"}],
//       ["FD", "Sunstrike Lancer", 40002, null]
//     ]
//   }
//
// "columns" holds the column identifiers, "rows" the rows; each row holds
// the key values and then one cell for each column past the keys, so a row
// has as many cells as there are columns (or as there are keys, when there
// are fewer columns than keys). "keys" is the number of key values per row;
// it may be left out when the command line gives it.
//
// A cell is a typed value. A JSON string is a text, a number without a
// fraction or exponent a 32-bit integer, any other number a double, true and
// false a Boolean, null a Null. Every kind can also be written as an object
// with one member named after the kind, and the kinds with no plain JSON
// form must be: {"int16": 5}, {"byte": 200}, {"single": 1.5},
// {"currency": "12.3400"} (a decimal string with at most four decimals,
// kept exact), {"date": "2004-06-04T10:30:00"} or {"date": "2004-06-04"}
// (or a number of days since 30 December 1899, for a date that no calendar
// form holds exactly), {"empty": true}, and {"double": "inf"}, "-inf",
// "nan" or "nan:0x<16 hex digits>" for the doubles and singles JSON cannot
// write as numbers.
//
// `DocumentHead`, `DocumentRow` and `DocumentTail` write every cell in the
// plain form when there is one, and each row on a line of its own, so that
// a document made by hand reads like one made by the tool and parsing what
// they write gives the same cells back bit for bit.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "database/typed_value.h"

namespace quillark::dat {

struct Document {
  int keys = 1;
  std::vector<TypedValue> columns;
  std::vector<std::vector<TypedValue>> rows;
};

// Reads a document from `json`. `keys`, when given, is the number of key
// values per row, and the document's "keys" must agree with it; without it
// the document's "keys" is used, else `fallback_keys`. Throws `Error` with
// a one-line description naming the row and column at fault for a document
// that is not valid JSON, has a wrong shape, holds a cell of no kind or out
// of its kind's range, or a text that a data file cannot hold (a character
// Windows-1252 has no byte for, or more than 32767 bytes). When nothing gives
// the number of key values, the error is an `UnknownKeyCount`: the command
// line is then what is short.
struct UnknownKeyCount : Error {
  explicit UnknownKeyCount(Error error) : Error(std::move(error)) {}
};
Document ParseDocument(const std::string& json, std::optional<int> keys,
                       std::optional<int> fallback_keys);

// A document as JSON text, written row by row: the head up to the opening
// of "rows", each row (`first` for the first one), and the tail (`any_rows`
// when at least one row was written), which ends in a newline.
std::string DocumentHead(int keys, const std::vector<TypedValue>& columns);
std::string DocumentRow(const std::vector<TypedValue>& row, bool first);
std::string DocumentTail(bool any_rows);

// True when `kind` names a kind of cell, as the one member of a cell
// object does ("int16", "currency", "text", ...).
bool IsKindName(const std::string& kind);

// The cell of kind `kind` that `text` writes, as `dump --format csv` writes
// it: a number for the whole and real kinds ("inf", "-inf" and "nan" too),
// the four decimals of a currency, a date's calendar text ("2004-06-04" or
// "2004-06-04 10:30:00") or number of days, true or false, a text as it
// is. An empty text is Empty for the kind "empty", Null for any other.
// Throws `Error` saying what is wrong with the text for its kind.
TypedValue CellFromText(const std::string& kind, const std::string& text);

}  // namespace quillark::dat
