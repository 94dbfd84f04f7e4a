/*
 * Decodes a data file's count and typed values from one buffer that is refilled from the front. A
 * read notes `offset_`, has `Fill` bring the bytes in, decodes them at `pos_`, and calls `Advance`
 * once the item is whole. When `Fill` fails it has already consumed the leftover bytes, so
 * comparing `offset_` with the noted start tells a clean end from an item cut short.
 */
#include "datafiles/typed_value_reader.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "base/error.h"
#include "datafiles/coding.h"
#include "datafiles/data_file_format.h"
#include "datafiles/windows1252.h"

namespace quillark {
namespace {

using data_file_format::kCodeSize;
using data_file_format::kCountSize;
using data_file_format::kPayloadSizeOfCode;
using data_file_format::kTextLengthSize;
using data_file_format::PayloadSize;

// The fixed payload of a `kKind` value at `p`, as the word of its size.
template <ValueKind kKind>
FixedWord<PayloadSize(kKind)> Payload(const char* p) {
  // The width follows from the kind, so a `bit_cast` to a type of another size would not compile.
  return DecodeFixed<PayloadSize(kKind)>(p);
}

}  // namespace

// `file_size_` is read through `file_`, so `file_` must stay declared before it in the class.
TypedValueReader::TypedValueReader(FileSystem& files, const std::string& path)
    : path_(path),
      file_(files.OpenSequential(path)),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)),
      file_size_(file_->Size()) {
  // The buffer holds the longest item of the format (the longest text
  // behind its code and length), so `Fill` never has to grow it.
  static_assert(kBufferSize >= kCodeSize + kTextLengthSize + data_file_format::kMaxTextBytes);
}

TypedValueReader::~TypedValueReader() = default;

void TypedValueReader::Close() { file_.reset(); }

bool TypedValueReader::Refill(size_t n) {
  assert(n <= kBufferSize);
  if (pos_ > 0) {
    // Moving the unread bytes to the front leaves room for `n` bytes; the ranges may overlap,
    // hence `memmove`. Pointers into the buffer taken before this are stale. `offset_` stays, as
    // nothing is consumed.
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A read may return less than asked, so this repeats until `n` bytes are there. The space asked
  // for is never zero, because `end_ < n <= kBufferSize`, so a result of 0 does mean the end.
  while (!eof_ && end_ < n) {
    if (file_ == nullptr)
      throw Error::Updater(error_number::kInternal, "Read after close: " + path_, Cause::kContent);
    const size_t got = file_->Read(buffer_.get() + end_, kBufferSize - end_);
    if (got == 0) {
      eof_ = true;
    } else {
      end_ += got;
    }
  }
  if (end_ >= n) return true;
  // A short item: what is left belongs to no whole item, so it is passed
  // (the item's reader refuses the file).
  offset_ += end_;
  pos_ = end_ = 0;
  return false;
}

TypedValue TypedValueReader::EndOfFile(uint64_t at) {
  // With 7 bytes left of a value at byte 100, `Refill` has moved `offset_` to 107, which differs
  // from `at`. With none left both are 100.
  if (offset_ != at) RefuseIncomplete("inside the value that starts at byte " + std::to_string(at));
  at_end_ = true;
  return TypedValue::Empty();
}

void TypedValueReader::RefuseIncomplete(const std::string& where) const {
  throw Error::Updater(error_number::kIncompleteFile,
                       "The data file \"" + path_ + "\" is incomplete: it ends at byte " +
                           std::to_string(offset_) + ", " + where + ".",
                       Cause::kContent);
}

void TypedValueReader::Refuse(uint64_t at, const std::string& what) const {
  throw Error::Updater(
      error_number::kBadFileFormat,
      "Bad data file \"" + path_ + "\": " + what + " at byte " + std::to_string(at),
      Cause::kContent);
}

int16_t TypedValueReader::ReadCount() {
  const uint64_t at = offset_;
  if (!Fill(kCountSize)) {
    if (offset_ != at) RefuseIncomplete("inside its column count");
    at_end_ = true;
    return 0;
  }
  const auto count = static_cast<int16_t>(DecodeFixed<kCountSize>(buffer_.get() + pos_));
  // The bytes FF FF, for instance, give -1.
  if (count < 0) Refuse(at, "negative column count " + std::to_string(count));
  Advance(kCountSize);
  return count;
}

TypedValue TypedValueReader::ReadValue() {
  TypedValue value;
  ReadValue(value);
  return value;
}

void TypedValueReader::ReadValue(TypedValue& into) {
  const uint64_t at = offset_;
  if (!Fill(kCodeSize)) {
    into = EndOfFile(at);
    return;
  }
  // The code is only looked at here. `pos_` stays at the value's start, so the sizes given to
  // `Fill` below count from the code.
  const uint16_t code = DecodeFixed<kCodeSize>(buffer_.get() + pos_);
  // The size test must come first, as it guards the index. A negative entry marks a code that has
  // no kind.
  if (code >= kPayloadSizeOfCode.size() || kPayloadSizeOfCode[code] < 0) {
    Refuse(at, "unknown type code " + std::to_string(code));
  }
  const auto payload = static_cast<size_t>(kPayloadSizeOfCode[code]);
  if (!Fill(kCodeSize + payload)) {
    into = EndOfFile(at);
    return;
  }
  const char* p = buffer_.get() + pos_ + kCodeSize;
  size_t used = kCodeSize + payload;
  if (code == static_cast<uint16_t>(ValueKind::kText)) {
    const auto length = static_cast<int16_t>(DecodeFixed<kTextLengthSize>(p));
    if (length < 0) {
      // The cast back shows the length as stored: 40000 reads as -25536 and is reported as 40000.
      Refuse(at, "text length " + std::to_string(static_cast<uint16_t>(length)) + ", longer than " +
                     std::to_string(data_file_format::kMaxTextBytes));
    }
    used += static_cast<size_t>(length);
    // This may move the buffered bytes, so `p` is not used after it and the text's address is
    // worked out afresh.
    if (!Fill(used)) {
      into = EndOfFile(at);
      return;
    }
    const std::string_view bytes(buffer_.get() + pos_ + kCodeSize + kTextLengthSize,
                                 static_cast<size_t>(length));
    Advance(used);
    // `into` is first touched here, after the checks that can refuse the value, and a text it
    // already holds keeps its buffer.
    if (!into.is_text()) into = TypedValue::Text(std::string());
    DecodeWindows1252(bytes, into.mutable_text());
    return;
  }
  // The payload stays where it is in the buffer until the next read.
  Advance(used);
  // `kText` has returned above; `kEmpty` leaves the switch for the assignment at the end.
  switch (static_cast<ValueKind>(code)) {
    case ValueKind::kEmpty:
    case ValueKind::kText:
      break;
    case ValueKind::kNull:
      into = TypedValue::Null();
      return;
    case ValueKind::kInt16:
      into = TypedValue::Int16(static_cast<int16_t>(Payload<ValueKind::kInt16>(p)));
      return;
    case ValueKind::kInt32:
      into = TypedValue::Int32(static_cast<int32_t>(Payload<ValueKind::kInt32>(p)));
      return;
    case ValueKind::kSingle:
      into = TypedValue::Single(std::bit_cast<float>(Payload<ValueKind::kSingle>(p)));
      return;
    case ValueKind::kDouble:
      into = TypedValue::Double(std::bit_cast<double>(Payload<ValueKind::kDouble>(p)));
      return;
    case ValueKind::kCurrency:
      into = TypedValue::FromCurrency(static_cast<int64_t>(Payload<ValueKind::kCurrency>(p)));
      return;
    case ValueKind::kDate:
      into = TypedValue::FromDate(std::bit_cast<double>(Payload<ValueKind::kDate>(p)));
      return;
    case ValueKind::kBoolean:
      // Writers store true as -1; any other non-zero pattern is taken as
      // true too rather than refusing the file.
      into = TypedValue::Boolean(Payload<ValueKind::kBoolean>(p) != 0);
      return;
    case ValueKind::kByte:
      into = TypedValue::Byte(Payload<ValueKind::kByte>(p));
      return;
  }
  into = TypedValue::Empty();
}

}  // namespace quillark
