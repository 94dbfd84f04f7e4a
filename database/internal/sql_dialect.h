// The home engine's SQL dialect, mapped onto SQLite's.
//
// Statements that the updater runs with `Database::Execute` are written for
// the engine the Quillark database was first made with: a text literal is
// written in double quotes ("5E") and TRUE/FALSE are Boolean literals.
// SQLite reads double quotes as an identifier, so each statement is mapped
// before it is prepared. The connection also has SQLite's fallback that
// takes an unknown double-quoted identifier as a text turned off, so no
// statement works by that accident.
#pragma once

#include <string>
#include <string_view>

namespace quillark::engine_detail {

// Returns `sql` with every double-quoted text turned into the same text in
// single quotes ("" inside it standing for one double quote, a single quote
// doubled), and the words TRUE and FALSE (any case) turned into 1 and 0, the
// way Boolean fields store them. Single-quoted texts, [bracketed] and
// `backquoted` identifiers and comments are copied unchanged, so a quote or
// a word inside them is left alone. A text with no closing quote is copied
// as it stands, so SQLite reports it when it prepares the statement. Never
// fails.
std::string MapHomeDialect(std::string_view sql);

}  // namespace quillark::engine_detail
