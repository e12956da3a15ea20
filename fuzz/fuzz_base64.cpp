// Any accepted input re-encodes to its trimmed self; any refused one carries the decoder prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base64.hpp"
#include "text.hpp"

namespace {

std::string encode(std::string_view bytes) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const unsigned v = (b0 << 16) | (b1 << 8) | b2;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? a[v & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto r = velundar::decode_base64_arg(in);
  if (r) {
    if (encode(*r) != velundar::trim_unicode_ws(in)) std::abort();
  } else if (!r.error().starts_with("base64 çözülemedi: Invalid ")) {
    std::abort();
  }
  return 0;
}
