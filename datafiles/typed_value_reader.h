// `TypedValueReader`: the sequential reader of a release data file.
//
// A data file is a column count (a bare little-endian int16), that many
// column identifiers, then rows of values until the end of the file, every
// identifier and value a typed value: a little-endian 16-bit kind code and
// its payload (see docs/data-files.md). Texts are
// Windows-1252 and are decoded to UTF-8.
//
// The reader streams the file through a fixed buffer, so its memory does not
// grow with the file.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database/typed_value.h"
#include "datafiles/windows1252.h"
#include "shell/file_system.h"

namespace quillark {

class TypedValueReader {
 public:
  // Opens the existing file at `path` for reading from its first byte.
  // Throws `Error` when it cannot be opened.
  TypedValueReader(FileSystem& files, const std::string& path);
  ~TypedValueReader();

  TypedValueReader(const TypedValueReader&) = delete;
  TypedValueReader& operator=(const TypedValueReader&) = delete;

  // Reads the bare column count. At the end of the file (no byte left) it
  // yields 0 and sets the end flag. A negative count is an `Error` naming
  // the file and the offset; a file of one byte ends inside the count and
  // is incomplete (`RefuseIncomplete`).
  int16_t ReadCount();

  // Reads the next typed value. A read that finds no byte left sets the end
  // flag and yields Empty. A file that ends after some bytes of the value
  // is incomplete (`RefuseIncomplete`): a copy or download broken off, never
  // a value to guess at. An unknown kind code or a negative text length is
  // an `Error` naming the file, the byte offset of the value and what was
  // found; the position is then unspecified.
  TypedValue ReadValue();
  // The same into `into`: a text is decoded into the buffer of the text
  // `into` holds, if it holds one, so a caller that reads each column into
  // a value of its own allocates nothing for a text that fits. When the
  // read throws an `Error`, `into` is left as it was.
  void ReadValue(TypedValue& into);

  // The end flag: set by the first read that found no byte left, never by
  // the read of the last complete value.
  bool AtEnd() const { return at_end_; }

  // Throws the error of a file that ends before its last item is whole
  // (kIncompleteFile), naming the file and the offset where it ends:
  // "The data file "PATH" is incomplete: it ends at byte N, WHERE." The
  // reader throws it for a value cut short; a caller that knows the file
  // holds more values than it found (a header or a row cut at a value's
  // edge) throws it with its own `where` ("inside row 3, after 2 of its 5
  // values").
  [[noreturn]] void RefuseIncomplete(const std::string& where) const;

  // Byte offset of the next unread byte.
  uint64_t offset() const { return offset_; }

  // The file's size when it was opened; 0 when not known.
  uint64_t file_size() const { return file_size_; }

  // Closes the file; reading afterwards is not allowed. Closing twice is a
  // no-op. The file must be closed before it is deleted.
  void Close();

 private:
  // Makes `n` bytes available at `buffer_[pos_]`; false at the end of the
  // file, with what was left consumed. Most reads find their bytes in the
  // buffer already, so that test is inline.
  // The buffered bytes are `buffer_[pos_, end_)`, with pos_ <= end_ <=
  // kBufferSize; an item is never longer than the buffer.
  bool Fill(size_t n) {
    assert(pos_ <= end_ && end_ <= kBufferSize);
    return end_ - pos_ >= n || Refill(n);
  }
  bool Refill(size_t n);
  // Passes `n` bytes that a `Fill` of at least `n` made available.
  void Advance(size_t n) {
    assert(n <= end_ - pos_);
    pos_ += n;
    offset_ += n;
  }
  [[noreturn]] void Refuse(uint64_t at, const std::string& what) const;
  // The end of a value read that began at `at` and found too few bytes:
  // Empty and the end flag when none was left, else the file is incomplete.
  TypedValue EndOfFile(uint64_t at);

  std::string path_;
  std::unique_ptr<SequentialFile> file_;
  static constexpr size_t kBufferSize = 64 * 1024;
  // Left uninitialized: only the bytes read into it are ever looked at.
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t offset_ = 0;
  uint64_t file_size_ = 0;
  bool at_end_ = false;
  bool eof_ = false;
};

}  // namespace quillark
