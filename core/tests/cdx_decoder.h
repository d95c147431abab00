// A small decoder of binary CDX for tests: objects with their tags, ids,
// raw property data and children, read back independently of the encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::testing {

struct CdxObject {
  std::uint16_t tag = 0;
  std::uint32_t id = 0;
  std::vector<std::pair<std::uint16_t, std::string>> props;  // tag, raw data
  std::vector<CdxObject> children;

  // The data of the first property with this tag.
  const std::string* prop(std::uint16_t t) const {
    for (const auto& [k, v] : props)
      if (k == t) return &v;
    return nullptr;
  }
  // Every descendant (this object excluded) with the tag, in document order.
  void find_all(std::uint16_t t, std::vector<const CdxObject*>& out) const {
    for (const CdxObject& c : children) {
      if (c.tag == t) out.push_back(&c);
      c.find_all(t, out);
    }
  }
};

inline std::uint64_t le(std::string_view bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

// A little-endian signed number of the data's width.
inline std::int64_t le_signed(std::string_view bytes) {
  const std::uint64_t v = le(bytes);
  const unsigned bits = 8 * static_cast<unsigned>(bytes.size());
  if (bits < 64 && (v >> (bits - 1)) != 0) return static_cast<std::int64_t>(v) - (std::int64_t{1} << bits);
  return static_cast<std::int64_t>(v);
}

// Decodes one object starting at `pos` (its tag), advancing past its end
// marker; nothing when the bytes end early or hold a stray tag.
inline std::optional<CdxObject> decode_cdx_object(std::string_view b, std::size_t& pos) {
  auto take = [&](std::size_t n) -> std::optional<std::string_view> {
    if (pos + n > b.size()) return std::nullopt;
    const std::string_view s = b.substr(pos, n);
    pos += n;
    return s;
  };
  CdxObject o;
  const auto tag = take(2), id = take(4);
  if (!tag || !id) return std::nullopt;
  o.tag = static_cast<std::uint16_t>(le(*tag));
  o.id = static_cast<std::uint32_t>(le(*id));
  while (true) {
    if (pos + 2 > b.size()) return std::nullopt;
    const auto next = static_cast<std::uint16_t>(le(b.substr(pos, 2)));
    if (next == 0) {
      pos += 2;
      return o;
    }
    if (next >= 0x8000) {
      auto child = decode_cdx_object(b, pos);
      if (!child) return std::nullopt;
      o.children.push_back(std::move(*child));
      continue;
    }
    pos += 2;
    const auto len16 = take(2);
    if (!len16) return std::nullopt;
    std::size_t len = le(*len16);
    if (len == 0xFFFF) {
      const auto len32 = take(4);
      if (!len32) return std::nullopt;
      len = le(*len32);
    }
    const auto data = take(len);
    if (!data) return std::nullopt;
    o.props.emplace_back(next, std::string(*data));
  }
}

}  // namespace kelvane::testing
