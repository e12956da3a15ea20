/*
 * Decodes standard-alphabet base64 strictly. Trailing '=' signs are counted off first, then whole
 * four-symbol groups are decoded through a 256-entry lookup table. The last partial group is
 * checked for length, canonical padding and zero spare bits before its bytes are written. Each
 * rejection returns a message naming the cause, and the output buffer is sized up front, then cut
 * to the bytes written.
 */
#include "platform/os/base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace platform::os {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

// Every byte maps to kInvalid except the 64 alphabet symbols, which map to their 6-bit values.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

std::uint8_t value(char c) { return kTable[static_cast<unsigned char>(c)]; }

std::string invalid_symbol(std::string_view s, size_t i) {
  return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(s[i]), i);
}

}  // namespace

std::expected<std::string, std::string> decode_base64_strict(std::string_view s) {
  const size_t n = s.size();
  // Symbols end where the padding starts; only "=" may follow them.
  size_t m = n;
  while (m > 0 && s[m - 1] == '=') --m;
  const size_t pad = n - m;

  std::string out;
  out.resize((m / 4) * 3 + 3);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  size_t i = 0;
  // Whole groups of four symbols; a bad byte stops the fast loop and is located below.
  for (; i + 4 <= m; i += 4) {
    const std::uint32_t a = value(s[i]), b = value(s[i + 1]), c = value(s[i + 2]),
                        d = value(s[i + 3]);
    // Valid values are below 64, so bit 7 set in any of the four means kInvalid.
    if ((a | b | c | d) & 0x80) break;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    dst[0] = static_cast<unsigned char>(v >> 16);
    dst[1] = static_cast<unsigned char>(v >> 8);
    dst[2] = static_cast<unsigned char>(v);
    dst += 3;
  }
  for (size_t k = i; k < m; ++k)
    if (value(s[k]) == kInvalid) return std::unexpected(invalid_symbol(s, k));

  const size_t rest = m - i;  // symbols of the last, incomplete group
  if (rest == 1) return std::unexpected(fmt::format("Invalid input length: {}", m));
  // Two leftover symbols need two '=' and three need one; for "TWE=", m = 3 and rest = 3, so
  // exactly one '=' is accepted.
  const size_t canonical_pad = rest == 0 ? 0 : 4 - rest;
  if (pad != canonical_pad) return std::unexpected(std::string("Invalid padding"));
  if (rest >= 2) {
    const std::uint32_t a = value(s[i]), b = value(s[i + 1]);
    const std::uint32_t c = rest == 3 ? value(s[i + 2]) : 0;
    // Two symbols carry 12 bits for one byte and three carry 18 for two, so the unused low 4 or 2
    // bits of the last symbol must be zero; in "TWE=", 'E' is 4, 4 & 0x03 = 0, and the bytes are
    // 77 and 97.
    const std::uint32_t last_mask = rest == 2 ? 0x0F : 0x03;
    const std::uint32_t last = rest == 2 ? b : c;
    if (last & last_mask)
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                         static_cast<unsigned char>(s[i + rest - 1]),
                                         i + rest - 1));
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
    *dst++ = static_cast<unsigned char>(v >> 16);
    if (rest == 3) *dst++ = static_cast<unsigned char>(v >> 8);
  }
  out.resize(static_cast<size_t>(dst - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

}  // namespace platform::os
