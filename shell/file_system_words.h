// The words of the file systems' failures, written once for every platform
// (a data file still being written: `FileStillBeingWritten`, file_system.h),
// so that a run tells the same reason wherever it runs: each failure reads
// "<what> \"<path>\": <why>", where `why` is the system's (see
// base/failure_words.h).
#pragma once

#include <string>

#include "base/error.h"

namespace quillark::file_system_words {

inline constexpr const char* kCannotExamine = "Cannot examine";
inline constexpr const char* kCannotRead = "Cannot read";
inline constexpr const char* kCannotOpen = "Cannot open";
inline constexpr const char* kCannotDelete = "Cannot delete";
inline constexpr const char* kCannotMove = "Cannot move";
inline constexpr const char* kCannotLockFolder = "Cannot lock the folder";
inline constexpr const char* kCannotFindProgramFolder = "Cannot find the program's folder";
inline constexpr const char* kCannotLookUp = "Cannot look up";
inline constexpr const char* kCannotReadFolder = "Cannot read the folder";
inline constexpr const char* kCannotSyncFolder = "Cannot sync the folder";

// The file at `path` is a folder, a device or a FIFO, not an ordinary file:
// the call's content, under the platform's number `number` for a missing
// file.
Error NotAnOrdinaryFile(const std::string& path, int number);

}  // namespace quillark::file_system_words
