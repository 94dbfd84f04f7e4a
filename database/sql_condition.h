// What keeps a text from standing as one SQL condition, told before any
// statement is prepared from it: the release tool takes a condition from its
// author (`--where`, a recipe's "where") and puts it after WHERE.
//
// SQLite reads a `;` as the end of one statement and the start of another,
// and a comment as nothing up to its end (a line's end, or `*/`, or the end
// of the text), so either would let a condition reach past the bracket it
// stands in. Where a `;`, `--` or `/*` stands is decided by SQLite's own
// tokenizer (`sqlite3_complete`), so one inside a text literal ('a;b'), a
// quoted identifier or another comment counts as part of it, as SQLite
// counts it.
#pragma once

#include <optional>
#include <string>

namespace quillark {

// Nothing when `condition` holds no `;` and no comment outside its literals;
// otherwise the reason, in words for the person who wrote it, naming the
// first one and its character position (from 1). Never fails.
std::optional<std::string> ConditionRefusal(const std::string& condition);

}  // namespace quillark
