#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace velundar {

// Strict standard-alphabet decoding with canonical "=" padding and zero trailing bits. The
// error is the decoder's message, e.g. "Invalid symbol 10, offset 4.".
std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

// A "...B64" command argument: trimmed of Unicode White_Space, then decoded strictly; the error
// is "base64 çözülemedi: {decoder's message}".
std::expected<std::string, std::string> decode_base64_arg(std::string_view text);

}  // namespace velundar
