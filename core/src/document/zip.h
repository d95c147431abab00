// ZIP archives of stored (uncompressed) entries, the container of a
// .kelvane document file. Writing fixes every header byte, so the same
// entries always give the same bytes. Reading walks the local headers from
// the start of the file and stops quietly at the first place that holds
// none (normally the central directory), which it never reads; entry data
// are views into the bytes read, so no stated size is ever allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane::zip {

struct Entry {
  std::string_view name;
  std::string_view data;
};

// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320); 0 for no
// data.
std::uint32_t crc32(std::string_view data);

// The archive of the entries, in order, all stored, dated 1 January 1980.
// Nothing when its fields cannot hold it: more than 65,535 entries, or an
// entry, a name, an offset or the directory beyond what 32 (or, for names,
// 16) bits can count.
std::optional<std::string> write(std::span<const Entry> entries);

// Why an archive was refused; `name` is the entry's name for the last three.
struct ReadError {
  enum class Kind : std::uint8_t { NotAnArchive, Truncated, UnsafeName, Compressed, ChecksumMismatch };
  Kind kind = Kind::NotAnArchive;
  std::string name;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// Entries by name, a later entry of a name replacing an earlier one; the
// views point into `bytes`. Folder entries (names ending in "/") are left
// out. Names are decoded as UTF-8 with invalid
// sequences replaced. A name that could reach outside a folder it is
// unpacked into (empty, absolute, with "..", a backslash, a NUL, or a drive
// letter) is refused, as is a compressed entry or one whose data do not
// match their checksum.
std::expected<std::map<std::string, std::string_view>, ReadError> read(std::string_view bytes);

}  // namespace kelvane::zip
