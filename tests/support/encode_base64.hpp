#pragma once
#include <string>
#include <string_view>

namespace velundar::testing {

// Standard base64 with "=" padding, so a test does not lean on the decoder under test.
inline std::string to_base64(std::string_view bytes) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t rest = bytes.size() - i;
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (rest > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += rest > 1 ? abc[(v >> 6) & 63] : '=';
    out += rest > 2 ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace velundar::testing
