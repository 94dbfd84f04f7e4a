// The one error type of the updater.
//
// Every failure that the run can meet (the database engine's, the file
// system's, or the updater's own checks) is thrown as an `Error` at the
// statement that failed. Whoever raises an error knows which kind it is,
// and whose number it carries, and says so.
//
// The rule for every handled or ignored statement: a failure is handled or
// ignored only where that loses or hides no data. A statement that the run
// handles or ignores catches exactly that statement, and only the failures
// its own content can cause (`Cause::kContent`): a missing table or field,
// a refused value, a broken rule, a Cycle row already there
// (`ContentFailureOf`, `TryStatement`). The failures of the engine or the
// platform beneath it (busy or locked, I/O, a full disk, out of memory, a
// corrupt or read-only database) are never dropped, for they would hide
// records lost with them: they travel up, with everything else, to the
// program's single unhandled-error report, which shows the number, its
// source and the description.
//
// The deliberate exceptions, each losing and hiding nothing, and no other:
// - the graphic move (`IgnoredFailureOf` below), which stores nothing and
//   whose source stays where it was;
// - the opening of the database (`RunUpdate`): any failure to open it, a
//   database locked by another program or one the engine cannot read
//   included, is told as the cannot-open message with the engine's own
//   words beside it, for the run has then changed nothing and the user's
//   remedy is the same;
// - the closing `Close` after a fully successful run ignores every failure,
//   for everything was committed before the graphic moved, and a failing
//   close loses nothing;
// - while an unhandled error travels to the report, the run rolls back
//   what it stored; the rollback drops its own failure, so that the report
//   tells the first one, and says what the database reports after it
//   (update/run_update.cpp).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quillark {

// Error numbers of the updater's own checks (ErrorSource::kUpdater).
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
inline constexpr int kNullKey = 3058;
inline constexpr int kFileChanged = 3051;
inline constexpr int kFileStillBeingWritten = 3050;
inline constexpr int kAmbiguousName = 3052;
inline constexpr int kInterrupted = 3053;
inline constexpr int kIncompleteFile = 3054;
}  // namespace error_number

// Whose list an error's number comes from. The lists overlap (5 is
// SQLITE_BUSY to the engine, EIO to POSIX's file calls and
// ERROR_ACCESS_DENIED to Windows'; 13 is SQLITE_FULL, EACCES and
// ERROR_INVALID_DATA), so a number says what failed only together with its
// source, and a file-system number only together with the platform.
enum class ErrorSource {
  kUpdater,     // the updater's own checks, numbered from error_number
  kEngine,      // SQLite beneath the database engine: its extended result code
  kFileSystem,  // the operating system's file calls: on POSIX the errno
                // value, on Windows the system error code (GetLastError)
};

// How a source is named in a report: "updater", "SQLite", "file system".
const char* SourceName(ErrorSource source);

// What a failure comes from.
enum class Cause {
  kContent,      // what the statement itself asked for
  kEnvironment,  // the engine or the platform beneath the statement
};

class Error : public std::runtime_error {
 public:
  // An error of the updater's own checks, `number` from error_number.
  static Error Updater(int number, std::string description, Cause cause) {
    return Error(ErrorSource::kUpdater, number, std::move(description), cause);
  }

  // An error of SQLite beneath the engine: `code` is the extended result
  // code it gave; the engine's mapping (`CauseOf` in the engine) says which
  // cause the code is.
  static Error Engine(int code, std::string description, Cause cause) {
    return Error(ErrorSource::kEngine, code, std::move(description), cause);
  }

  // An error of a system call, `code` the platform's number for its
  // failure: on POSIX the errno value it set, on Windows the code
  // GetLastError gave (shell/windows_file_system.cpp).
  static Error FileSystem(int code, std::string description, Cause cause) {
    return Error(ErrorSource::kFileSystem, code, std::move(description), cause);
  }

#ifndef _WIN32
  // Builds the error of a failed POSIX call from the current errno (POSIX
  // only: a Windows call's number is GetLastError's, not the C library's):
  // `what` names the operation, `path` the file it was applied to. A path
  // that names nothing, or names the wrong kind of thing, is the call's
  // content; every other errno (I/O, space, permissions) is the platform's.
  static Error FromErrno(const std::string& what, const std::string& path);
#endif

  // This error with `prefix` put before its description, and `suffix` after
  // it: the same source, number and cause, so that context added on the
  // way up never changes what the failure was.
  Error WithContext(std::string_view prefix, std::string_view suffix = {}) const {
    return Error(source_, number_, std::string(prefix) + description_ + std::string(suffix),
                 cause_);
  }

  ErrorSource source() const { return source_; }
  int number() const { return number_; }
  const std::string& description() const { return description_; }
  Cause cause() const { return cause_; }
  bool caused_by_content() const { return cause_ == Cause::kContent; }

  // True when this is error `number` of `source`: the test for code that
  // handles one error by its number.
  bool Is(ErrorSource source, int number) const { return source_ == source && number_ == number; }

 private:
  Error(ErrorSource source, int number, std::string description, Cause cause)
      : std::runtime_error(description),
        source_(source),
        number_(number),
        description_(std::move(description)),
        cause_(cause) {}

  ErrorSource source_;
  int number_;
  std::string description_;
  Cause cause_;
};

// Runs `statement`, a statement whose own failures the run handles or
// ignores. Returns the failure when it failed through its content (the
// caller handles or drops it), nothing when it succeeded; every other
// failure is thrown on.
template <typename Statement>
std::optional<Error> ContentFailureOf(Statement&& statement) {
  try {
    statement();
    return std::nullopt;
  } catch (const Error& error) {
    if (!error.caused_by_content()) throw;
    return error;
  }
}

// The same, for a statement whose failure is dropped without a word:
// true when it succeeded. Only content failures are dropped (the rule at
// the top of this file).
template <typename Statement>
bool TryStatement(Statement&& statement) {
  return !ContentFailureOf(std::forward<Statement>(statement)).has_value();
}

// Runs `statement`, a statement whose every failure is ignored whatever its
// cause, because none loses or hides data: the graphic move, which stores
// nothing and whose source stays where it was. Returns the failure (the
// caller tells the user why), nothing when it succeeded. Two failures are
// still thrown on: an engine failure, which can only come from a database
// statement run inside `statement` and is never dropped, and an
// interruption, which ends the run.
template <typename Statement>
std::optional<Error> IgnoredFailureOf(Statement&& statement) {
  try {
    statement();
    return std::nullopt;
  } catch (const Error& error) {
    if (error.source() == ErrorSource::kEngine ||
        error.Is(ErrorSource::kUpdater, error_number::kInterrupted)) {
      throw;
    }
    return error;
  }
}

}  // namespace quillark
