#include "datafiles/typed_value_reader.h"

#include <array>
#include <bit>
#include <cstring>

#include "shell/error.h"

namespace quillark {
namespace {

// Large enough for the longest item of the format (a text of 32767 bytes
// behind its code and count), so `Fill` never has to grow it.
constexpr size_t kBufferSize = 64 * 1024;

// The characters of bytes 0x80..0x9F. The five bytes the code page leaves
// undefined keep the C1 control of their own number, as the home platform's
// conversion does; every other byte is the Latin-1 character of its number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

uint16_t LoadU16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

uint32_t LoadU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

uint64_t LoadU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// The size of each kind's fixed payload, by type code; -1 for a code that
// is no kind. A text's fixed payload is its length; its bytes follow.
constexpr std::array<int8_t, 18> kPayloadSize = {
    0,  // Empty
    0,  // Null
    2,  // 16-bit integer
    4,  // 32-bit integer
    4,  // single
    8,  // double
    8,  // currency
    8,  // date
    2,  // text
    -1, -1,
    2,  // Boolean
    -1, -1, -1, -1, -1,
    1,  // byte
};

}  // namespace

std::string DecodeWindows1252(std::string_view bytes) {
  // Release texts are nearly all ASCII, which is the same in both forms:
  // such a text is copied whole, and only what follows the first high byte
  // is decoded byte by byte.
  size_t ascii = 0;
  // Eight bytes at a time while none has its high bit set.
  while (ascii + 8 <= bytes.size()) {
    uint64_t eight;
    std::memcpy(&eight, bytes.data() + ascii, 8);
    if ((eight & 0x8080808080808080ULL) != 0) break;
    ascii += 8;
  }
  while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80) ++ascii;
  if (ascii == bytes.size()) return std::string(bytes);
  std::string out;
  // At most three UTF-8 bytes for each byte past the ASCII start.
  out.reserve(ascii + 3 * (bytes.size() - ascii));
  out.append(bytes.data(), ascii);
  for (const char b : bytes.substr(ascii)) {
    const auto byte = static_cast<uint8_t>(b);
    if (byte >= 0x80 && byte < 0xA0) {
      AppendUtf8(out, kHighControls[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

TypedValueReader::TypedValueReader(FileSystem& files, const std::string& path)
    : path_(path),
      file_(files.OpenSequential(path)),
      buffer_(kBufferSize),
      file_size_(file_->Size()) {}

TypedValueReader::~TypedValueReader() = default;

void TypedValueReader::Close() { file_.reset(); }

bool TypedValueReader::Refill(size_t n) {
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!eof_ && end_ < n) {
    if (file_ == nullptr) throw Error(error_number::kInternal, "Read after close: " + path_);
    const size_t got = file_->Read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
      eof_ = true;
    } else {
      end_ += got;
    }
  }
  if (end_ >= n) return true;
  // A short item: what is left belongs to no whole item, so it is passed.
  offset_ += end_;
  pos_ = end_ = 0;
  return false;
}

void TypedValueReader::Refuse(uint64_t at, const std::string& what) const {
  throw Error(error_number::kBadFileFormat,
              "Bad data file \"" + path_ + "\": " + what + " at byte " + std::to_string(at));
}

int16_t TypedValueReader::ReadCount() {
  const uint64_t at = offset_;
  if (!Fill(2)) {
    at_end_ = true;
    return 0;
  }
  const auto count = static_cast<int16_t>(LoadU16(buffer_.data() + pos_));
  if (count < 0) Refuse(at, "negative column count " + std::to_string(count));
  pos_ += 2;
  offset_ += 2;
  return count;
}

TypedValue TypedValueReader::ReadValue() {
  const uint64_t at = offset_;
  if (!Fill(2)) {
    at_end_ = true;
    return TypedValue::Empty();
  }
  const uint16_t code = LoadU16(buffer_.data() + pos_);
  if (code >= kPayloadSize.size() || kPayloadSize[code] < 0) {
    Refuse(at, "unknown type code " + std::to_string(code));
  }
  const auto payload = static_cast<size_t>(kPayloadSize[code]);
  // The code and a fixed payload are taken together: a file cut between
  // them ends the read with nothing consumed but the leftover bytes.
  if (!Fill(2 + payload)) {
    at_end_ = true;
    return TypedValue::Empty();
  }
  const char* p = buffer_.data() + pos_ + 2;
  size_t used = 2 + payload;
  if (code == static_cast<uint16_t>(ValueKind::kText)) {
    const auto length = static_cast<int16_t>(LoadU16(p));
    if (length < 0) {
      Refuse(at, "text length " + std::to_string(static_cast<uint16_t>(length)) +
                     ", longer than 32767");
    }
    used += static_cast<size_t>(length);
    if (!Fill(used)) {
      at_end_ = true;
      return TypedValue::Empty();
    }
    const std::string_view bytes(buffer_.data() + pos_ + 4, static_cast<size_t>(length));
    Advance(used);
    return TypedValue::Text(DecodeWindows1252(bytes));
  }
  // The payload stays where it is in the buffer until the next read.
  Advance(used);
  switch (static_cast<ValueKind>(code)) {
    case ValueKind::kEmpty:
    case ValueKind::kText:
      break;
    case ValueKind::kNull:
      return TypedValue::Null();
    case ValueKind::kInt16:
      return TypedValue::Int16(static_cast<int16_t>(LoadU16(p)));
    case ValueKind::kInt32:
      return TypedValue::Int32(static_cast<int32_t>(LoadU32(p)));
    case ValueKind::kSingle:
      return TypedValue::Single(std::bit_cast<float>(LoadU32(p)));
    case ValueKind::kDouble:
      return TypedValue::Double(std::bit_cast<double>(LoadU64(p)));
    case ValueKind::kCurrency:
      return TypedValue::FromCurrency(static_cast<int64_t>(LoadU64(p)));
    case ValueKind::kDate:
      return TypedValue::FromDate(std::bit_cast<double>(LoadU64(p)));
    case ValueKind::kBoolean:
      // Writers store true as -1; any other non-zero pattern is taken as
      // true too rather than refusing the file.
      return TypedValue::Boolean(LoadU16(p) != 0);
    case ValueKind::kByte:
      return TypedValue::Byte(static_cast<uint8_t>(*p));
  }
  return TypedValue::Empty();
}

}  // namespace quillark
