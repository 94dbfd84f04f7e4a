// Reading the JSON an author writes by hand (a document for `pack`, a
// recipe for `cut`), with reasons the author can act on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillark::dat {

// The JSON value `text` holds. Throws `Error` (bad file format, a content
// failure) whose description says where and what in plain words:
// "line 3, column 5: not valid JSON: a comma before '}' ..." for a syntax
// error, and the member and the object it stands in for a member named
// twice in one object ("\"Goal\" is given twice in \"tables\""), which
// JSON readers would otherwise take silently, the last one winning.
nlohmann::json ParseJsonText(const std::string& text);

}  // namespace quillark::dat
