#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "platform/os/base64.hpp"

namespace velundar {

using platform::os::decode_base64_strict;

// A "...B64" command argument: trimmed of Unicode White_Space, then decoded strictly; the error
// is "base64 çözülemedi: {decoder's message}".
std::expected<std::string, std::string> decode_base64_arg(std::string_view text);

}  // namespace velundar
