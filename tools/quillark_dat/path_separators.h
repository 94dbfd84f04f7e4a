// How the platform writes a path: the tool's paths are the user's, as they
// typed them, so a data file's name is what follows the last separator.
#pragma once

namespace quillark::dat {

// The separator a path's components are joined with, and those it is
// split at.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr const char* kSeparators = "/\\";
#else
inline constexpr char kSeparator = '/';
inline constexpr const char* kSeparators = "/";
#endif

}  // namespace quillark::dat
