/*
 * Trims, splits and repairs UTF-8 text one code point at a time with utf8_step. Trimming scans
 * forward from the front, then backward from the end with previous_start. A byte run that does not
 * decode stops a trim at that end.
 */
#include "text.hpp"

#include "platform/os/utf8.hpp"

namespace velundar {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The start of the last code point before `end`.
size_t previous_start(std::string_view s, size_t end) {
  // Steps back over at most three continuation bytes (10xxxxxx), since a code point has at most
  // four bytes, and never goes below index 0.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

}  // namespace

std::string_view trim_unicode_ws(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto step = platform::os::utf8_step(s, begin);
    if (!step.ok || !is_white_space(step.code_point)) break;
    begin += step.length;
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t start = previous_start(s, end);
    if (start < begin) break;
    const auto step = platform::os::utf8_step(s, start);
    // The decoded code point must end exactly at `end`. A stray continuation byte, for example,
    // decodes shorter from its found start, so the trim stops there.
    if (!step.ok || step.length != end - start || !is_white_space(step.code_point)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto step = platform::os::utf8_step(s, i);
    // One U+FFFD per maximal ill-formed prefix, as the Unicode standard recommends.
    if (step.ok)
      out.append(s.substr(i, step.length));
    else
      out.append("\xEF\xBF\xBD");
    i += step.length;
  }
  return out;
}

std::vector<std::string> non_empty_trimmed_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // Runs once more when pos equals the size, so the empty piece after a final line feed is read
  // and skipped. Text without a line feed yields just one piece.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode_ws(line);
    if (!line.empty()) lines.emplace_back(line);
    pos = nl + 1;
  }
  return lines;
}

}  // namespace velundar
