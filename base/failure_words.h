// The words for a failure of the system's calls, one text for each kind of
// failure however the platform numbers it: a run on Windows names a missing
// file in the words a run on Linux uses, which are the C library's own there.
// The numbers stay each platform's own (errno values, GetLastError codes).
#pragma once

#include <string>

namespace quillark {

// The kinds of failure that both platforms know.
enum class Failure {
  kNoSuchFile,
  kPermissionDenied,
  kFileExists,
  kNotAFolder,
  kIsAFolder,
  kFolderNotEmpty,
  kNameTooLong,
  kNoSpace,
  kQuotaExceeded,
  kReadOnly,
  kInputOutput,
  kCrossDevice,
  kOutOfMemory,
  kTooManyOpenFiles,
};

// The words of `failure`, without a final period.
const char* FailureWords(Failure failure);

// The words for the errno value `code`: the shared words of its kind where
// it has one, else the C library's own.
std::string ErrnoWords(int code);

}  // namespace quillark
