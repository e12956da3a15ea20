#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velundar {

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string_view trim_unicode_ws(std::string_view text);

// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Each line (split at line feeds, a carriage return before the feed removed), trimmed of
// Unicode White_Space, empty ones skipped.
std::vector<std::string> non_empty_trimmed_lines(std::string_view text);

}  // namespace velundar
