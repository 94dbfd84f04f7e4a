// Names compared as the home platform compares them: without regard to
// letter case, for every letter that Windows-1252 can hold ("ÄTHER" and
// "äther" are one name), not only for ASCII.
#pragma once

#include <string_view>

namespace quillark {

// True when the UTF-8 texts `a` and `b` are equal once each letter of
// Windows-1252 (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ) is taken in its small form.
// Other characters, and bytes that are not valid UTF-8, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quillark
