// The platform's part of a staged folder (output_folder.h): the calls that
// make its temporary folder and move its files, in posix_output_folder.cpp
// and windows_output_folder.cpp. Each move returns 0 or the platform's
// number for its failure (errno, GetLastError), so that the staged folder
// can put back what it moved before it says why.
#pragma once

#include <string>

#include "base/error.h"

namespace quillark::dat::staging {

// Makes a private temporary folder beside `folder`, in its parent, and
// returns its path. Throws `Error` when `folder` exists and is not a
// folder, or the temporary folder cannot be made.
std::string MakeFolderBeside(const std::string& folder);

// True when nothing is at `path`.
bool IsMissing(const std::string& path);

// Moves the temporary folder `staging` to `folder`, which is missing; the
// folder gets what a new folder gets.
int MoveFolderIn(const std::string& staging, const std::string& folder);

// Moves `from` to `to`, replacing an entry there (a folder's move back
// too).
int Move(const std::string& from, const std::string& to);

// Deletes the file at `path`.
int Remove(const std::string& path);

// Before `from` replaces `target`: when an entry is at `target`, keeps it
// as a hard link at `kept` and gives `from` a regular file's permissions,
// and sets `existed`. A folder at `target` is a failure.
int Keep(const std::string& target, const std::string& kept, const std::string& from,
         bool& existed);

// The error of the failure `number`: "WHAT \"PATH\": why".
Error Failure(int number, const std::string& what, const std::string& path);

// The words of the failure `number`.
std::string Words(int number);

}  // namespace quillark::dat::staging
