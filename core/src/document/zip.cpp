/*
 * Packs named byte strings into a stored ZIP archive and reads such an archive back, checking each
 * entry on the way. Writing measures everything first, then makes one pass that appends headers
 * and data to the output while building the central directory in a second string, which follows
 * the last entry together with the end record. Reading hops from one local header to the next by
 * the sizes they state and returns views, so the caller's bytes must outlive the result.
 */
#include "document/zip.h"

#include <zlib.h>

#include "text/text.h"

namespace kelvane::zip {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::uint16_t kVersionNeeded = 10;  // 1.0: stored entries only
constexpr std::uint16_t kMadeBy = 0x031E;     // Unix, ZIP format 3.0
// The day fills bits 0-4, the month bits 5-8 and the years since 1980 the rest: 1 << 5 | 1 = 0x21.
constexpr std::uint16_t kDate = 0x0021;       // 1 January 1980
// The Unix mode 0100644 (0x81A4) sits in the upper 16 bits; readers take it as a mode because the
// high byte of kMadeBy is 3, Unix.
constexpr std::uint32_t kFileAttributes = 0x81A40000;  // a regular file, rw-r--r--
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::uint64_t kMax16 = 0xFFFF;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The casts through unsigned char keep a byte of 0x80 or more from being sign-extended over the
// other bits. The caller must ensure that at + 1 is within the view.
std::uint32_t get16(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}

std::uint32_t get32(std::string_view s, std::size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

// Fields shared by the local header and the central record, from "version
// needed" to "extra length".
void put_common(std::string& out, std::uint32_t crc, std::uint32_t size, std::uint16_t name_length) {
  // These fields take 26 bytes: with the signature they make the 30 of kLocalSize, and with the
  // central record's own fields the 46 of kCentralSize. The size limits in write rely on those
  // constants.
  put16(out, kVersionNeeded);
  put16(out, 0);  // flags
  put16(out, 0);  // method: stored
  put16(out, 0);  // time
  put16(out, kDate);
  put32(out, crc);
  put32(out, size);  // compressed
  put32(out, size);  // uncompressed
  put16(out, name_length);
  put16(out, 0);  // extra length
}

bool unsafe(std::string_view name) {
  // ".." is sought anywhere, not just as a whole path component, so "a..b" is refused along with
  // "../a".
  return name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
         name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

}  // namespace

std::uint32_t crc32(std::string_view data) {
  // The leading :: selects zlib's functions over this one. An empty view may hold a null pointer,
  // for which zlib returns its initial value, also 0.
  return static_cast<std::uint32_t>(
      ::crc32_z(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::optional<std::string> write(std::span<const Entry> entries) {
  // Every size and offset is checked before a byte is written, so a drawing
  // too large for the format is refused rather than written with wrapped
  // fields.
  if (entries.size() > kMax16) return std::nullopt;
  std::uint64_t offset = 0;
  std::uint64_t directory = 0;
  for (const Entry& e : entries) {
    // Here offset is where this entry's local header would start, a value its central record must
    // hold in 32 bits.
    if (e.name.size() > kMax16 || e.data.size() > kMax32 || offset > kMax32) return std::nullopt;
    offset += kLocalSize + e.name.size() + e.data.size();
    directory += kCentralSize + e.name.size();
  }
  // The loop tests offset only before adding an entry, so the end of the last one, where the
  // directory starts, is tested here.
  if (offset > kMax32 || directory > kMax32) return std::nullopt;

  std::string out;
  out.reserve(offset + directory + kEndSize);
  std::string central;
  central.reserve(directory);
  for (const Entry& e : entries) {
    const std::uint32_t crc = crc32(e.data);
    const auto size = static_cast<std::uint32_t>(e.data.size());
    const auto name_length = static_cast<std::uint16_t>(e.name.size());
    // Taken before the header is appended, so it is the position of this entry's signature.
    const auto at = static_cast<std::uint32_t>(out.size());

    put32(out, kLocalSignature);
    put_common(out, crc, size, name_length);
    out += e.name;
    out += e.data;

    put32(central, kCentralSignature);
    put16(central, kMadeBy);
    put_common(central, crc, size, name_length);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk number
    put16(central, 0);  // internal attributes
    put32(central, kFileAttributes);
    put32(central, at);
    central += e.name;
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, kEndSignature);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the directory
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, directory_at);
  put16(out, 0);  // comment length
  return out;
}

std::expected<std::map<std::string, std::string_view>, ReadError> read(std::string_view bytes) {
  using Kind = ReadError::Kind;
  if (bytes.size() < kEndSize || get32(bytes, 0) != kLocalSignature) return std::unexpected(ReadError{});
  // A local signature in 22 to 29 bytes passes the first test but leaves no room for a whole
  // header.
  if (bytes.size() < kLocalSize) return std::unexpected(ReadError{Kind::Truncated, {}});
  std::map<std::string, std::string_view> entries;
  std::size_t p = 0;
  while (p + kLocalSize <= bytes.size() && get32(bytes, p) == kLocalSignature) {
    const std::uint32_t method = get16(bytes, p + 8);
    const std::uint32_t stored_crc = get32(bytes, p + 14);
    const std::uint32_t size = get32(bytes, p + 18);
    const std::uint32_t name_length = get16(bytes, p + 26);
    const std::uint32_t extra_length = get16(bytes, p + 28);
    // In 64 bits none of these sums can wrap.
    const std::uint64_t start = std::uint64_t{p} + kLocalSize + name_length + extra_length;
    // With p = 0, a 5-byte name, no extra field and 3 bytes of data, start is 35 and end is 38.
    const std::uint64_t end = start + size;
    if (end > bytes.size()) return std::unexpected(ReadError{Kind::Truncated, {}});
    std::string name = text::lossy(bytes.substr(p + kLocalSize, name_length));
    // The decoded name is tested, the same string that becomes the key. Folder entries go through
    // this and the later checks too, as they are dropped only afterwards.
    if (unsafe(name)) return std::unexpected(ReadError{Kind::UnsafeName, std::move(name)});
    if (method != 0) return std::unexpected(ReadError{Kind::Compressed, std::move(name)});
    const std::string_view data = bytes.substr(start, size);
    if (crc32(data) != stored_crc) return std::unexpected(ReadError{Kind::ChecksumMismatch, std::move(name)});
    // A folder ("structures/"), as ZIP tools add one when they pack a tree.
    if (!name.ends_with('/')) entries.insert_or_assign(std::move(name), data);
    // end lies at least 30 bytes past p, so the loop always advances, and it was checked against
    // bytes.size(), so the cast loses nothing.
    p = static_cast<std::size_t>(end);
  }
  return entries;
}

}  // namespace kelvane::zip
