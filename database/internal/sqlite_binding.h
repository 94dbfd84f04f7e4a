// Stored values carried between the engine and SQLite: bound to a
// statement's parameters, and read from a row's columns.
//
// Binding never copies: a bound value must stay alive, unchanged, until the
// statement is reset (ResetOnExit in sqlite_statement.h), which is how the
// engine binds a record's pending values and its seek keys.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "database/internal/declared_type.h"
#include "database/internal/field_conversion.h"
#include "database/typed_value.h"

namespace quillark::engine_detail {

// Binds `stored` to parameter `index` of `statement`; SQLite's result code.
int BindStored(sqlite3_stmt* statement, int index, const StoredValue& stored);
// Binds a text that is already in its stored form; SQLITE_TOOBIG for a text
// longer than SQLite can be told in an int.
int BindStored(sqlite3_stmt* statement, int index, const std::string& text);

// Column `column` of the current row of `statement`, read as `FromStored`
// reads a stored value for a field of `type`. Never fails.
TypedValue ReadColumn(sqlite3_stmt* statement, int column, const FieldType& type);

// True when column `column` of the current row holds exactly what binding
// `stored` would give: the same storage class and the same value, a real
// to the bit and a text to the byte. Never fails.
bool ColumnHolds(sqlite3_stmt* statement, int column, const StoredValue& stored);

// Column `column` of the current row as the value whose binding gives it
// exactly (`ColumnHolds` of it is true), or nothing for a value no binding
// of a field gives (a blob) or when SQLite runs out of memory for a text.
// Never fails.
std::optional<StoredValue> ColumnStored(sqlite3_stmt* statement, int column);

// True when `held`, as `ColumnStored` gave it, is exactly `stored`: what
// `ColumnHolds` says of the column it was read from.
bool StoredHolds(const std::optional<StoredValue>& held, const StoredValue& stored);

// Column `column` of the current row as text; empty for NULL. For the
// engine's reading of the schema.
std::string ColumnText(sqlite3_stmt* statement, int column);

}  // namespace quillark::engine_detail
