/*
 * Decodes a base64 command argument strictly after trimming it, and prefixes any decoder error
 * with a fixed text.
 */
#include "base64.hpp"

#include "text.hpp"

namespace velundar {

std::expected<std::string, std::string> decode_base64_arg(std::string_view text) {
  auto decoded = decode_base64_strict(trim_unicode_ws(text));
  if (!decoded) return std::unexpected("base64 çözülemedi: " + decoded.error());
  return decoded;
}

}  // namespace velundar
