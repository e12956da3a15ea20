/*
 * Decodes UTF-8 one sequence at a time under the strict rules (no overlong forms, surrogates or
 * code points past U+10FFFF); is_valid_utf8 walks a string by the lengths it reports.
 */
#include "platform/os/utf8.hpp"

namespace platform::os {

// Needs i < s.size(). For example, C3 A9 gives cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, length 2.
Utf8Step utf8_step(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true, c};
  std::size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return {1, false, 0};
  }
  for (std::size_t k = 1; k < len; ++k) {
    // On failure the length counts the bytes read before the fault, at least 1, so a caller
    // skipping by it always advances; a lone C3 at the end gives length 1.
    if (i + k >= s.size()) return {k, false, 0};
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (cc < lo || cc > hi) : (cc & 0xC0) != 0x80) return {k, false, 0};
    cp = (cp << 6) | (cc & 0x3F);
  }
  return {len, true, cp};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s, i);
    if (!step.ok) return false;
    i += step.length;
  }
  return true;
}

}  // namespace platform::os
