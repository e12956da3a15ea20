#pragma once
#include <cstddef>
#include <string_view>

namespace platform::os {

// One step of UTF-8 decoding at s[i]. A well-formed sequence gives its length and code point;
// an ill-formed one gives ok == false and the length of its maximal ill-formed prefix (at least
// one byte), the unit that one U+FFFD replaces.
struct Utf8Step {
  std::size_t length;
  bool ok;
  char32_t code_point;
};
Utf8Step utf8_step(std::string_view s, std::size_t i);

// Well-formed UTF-8: no overlongs, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace platform::os
