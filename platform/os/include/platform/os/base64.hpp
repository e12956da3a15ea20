#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace platform::os {

// Strict standard-alphabet decoding with canonical "=" padding and zero trailing bits. The
// error is the decoder's message, e.g. "Invalid symbol 10, offset 4.".
std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace platform::os
