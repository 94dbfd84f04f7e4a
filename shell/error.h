// The one error type of the updater.
//
// Every failure that the run can meet (the database engine's, the file
// system's, or the updater's own checks) is thrown as an `Error` at the
// statement that failed. A statement that the run handles or ignores catches
// exactly that statement; anything else travels up to the program's single
// unhandled-error report, which shows the number and the description.
#pragma once

#include <stdexcept>
#include <string>

namespace quillark {

// Error numbers of the updater's own checks. Engine errors carry SQLite's
// extended result code and file-system errors the errno value, so the three
// sources stay recognisable in a report.
namespace error_number {
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kInternal = 51;
inline constexpr int kBadFileFormat = 321;
inline constexpr int kCantOpenDatabase = 3049;
inline constexpr int kObjectNotFound = 3011;
inline constexpr int kUpdateWithoutEdit = 3020;
inline constexpr int kNoCurrentRecord = 3021;
inline constexpr int kFieldTooSmall = 3163;
inline constexpr int kItemNotFound = 3265;
inline constexpr int kConversion = 3421;
inline constexpr int kNotAnIndex = 3800;
inline constexpr int kNotSupported = 3251;
inline constexpr int kObjectClosed = 3420;
inline constexpr int kDatabaseLocked = 3260;
}  // namespace error_number

class Error : public std::runtime_error {
 public:
  Error(int number, std::string description)
      : std::runtime_error(description), number_(number), description_(std::move(description)) {}

  // Builds the error of a failed system call from the current errno:
  // `what` names the operation, `path` the file it was applied to.
  static Error FromErrno(const std::string& what, const std::string& path);

  int number() const { return number_; }
  const std::string& description() const { return description_; }

 private:
  int number_;
  std::string description_;
};

}  // namespace quillark
