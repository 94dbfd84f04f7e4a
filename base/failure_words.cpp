/*
 * Turns an errno value into text in two steps: the number becomes a platform-neutral kind, and the
 * kind becomes fixed words. A number without a kind takes the C library's text instead. The words
 * table knows no platform numbers, so base/windows_text.cpp draws on it for Windows codes too.
 */
#include "base/failure_words.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace quillark {
namespace {

std::optional<Failure> FailureOfErrno(int code) {
  switch (code) {
    case ENOENT:
      return Failure::kNoSuchFile;
    case EACCES:
      return Failure::kPermissionDenied;
    case EEXIST:
      return Failure::kFileExists;
    case ENOTDIR:
      return Failure::kNotAFolder;
    case EISDIR:
      return Failure::kIsAFolder;
    case ENOTEMPTY:
      return Failure::kFolderNotEmpty;
    case ENAMETOOLONG:
      return Failure::kNameTooLong;
    case ENOSPC:
      return Failure::kNoSpace;
#ifdef EDQUOT
    // Some C libraries lack this name, and a case label on an undefined name would not compile.
    case EDQUOT:
      return Failure::kQuotaExceeded;
#endif
#ifdef EROFS
    case EROFS:
      return Failure::kReadOnly;
#endif
    case EIO:
      return Failure::kInputOutput;
    case EXDEV:
      return Failure::kCrossDevice;
    case ENOMEM:
      return Failure::kOutOfMemory;
    case EMFILE:
      return Failure::kTooManyOpenFiles;
    default:
      // ELOOP, for one, ends here: FromErrno counts it as content, yet its words come from
      // strerror.
      return std::nullopt;
  }
}

}  // namespace

const char* FailureWords(Failure failure) {
  switch (failure) {
    case Failure::kNoSuchFile:
      return "No such file or directory";
    case Failure::kPermissionDenied:
      return "Permission denied";
    case Failure::kFileExists:
      return "File exists";
    case Failure::kNotAFolder:
      return "Not a directory";
    case Failure::kIsAFolder:
      return "Is a directory";
    case Failure::kFolderNotEmpty:
      return "Directory not empty";
    case Failure::kNameTooLong:
      return "File name too long";
    case Failure::kNoSpace:
      return "No space left on device";
    case Failure::kQuotaExceeded:
      return "Disk quota exceeded";
    case Failure::kReadOnly:
      return "Read-only file system";
    case Failure::kInputOutput:
      return "Input/output error";
    case Failure::kCrossDevice:
      return "Invalid cross-device link";
    case Failure::kOutOfMemory:
      return "Cannot allocate memory";
    case Failure::kTooManyOpenFiles:
      return "Too many open files";
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here.
  return "Unknown failure";
}

std::string ErrnoWords(int code) {
  if (const std::optional<Failure> failure = FailureOfErrno(code)) return FailureWords(*failure);
  // Copied into the returned string at once, because a later strerror call may overwrite its
  // buffer.
  return std::strerror(code);
}

}  // namespace quillark
