/*
 * Parses version strings of the form major.minor.patch, with an optional pre-release after a dash
 * and optional build data after a plus, into a Version, and orders two Versions. parse_version
 * strips one leading 'v', cuts off the build part at the first '+', then the pre-release at the
 * first '-', and checks that exactly three digit fields remain. Numbers stay as digit strings and
 * are compared by length and then by text, so any length works without overflow. Build identifiers
 * are parsed and kept but never take part in the ordering.
 */
#include "platform/updater/version.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace platform::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Digit strings without leading zeros: the longer one is the larger.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  // Equal-length digit strings compare by text just as they do by value, e.g. "12" < "19".
  return a.compare(b) <=> 0;
}

// Always yields at least one part: "" gives one empty part, and "1..2" gives "1", "", "2", which
// callers reject as empty.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// With numbers_strict, only all-digit identifiers may not start with zero: "01" fails, while "0"
// and "01a" pass.
std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s,
                                                                 std::string_view what,
                                                                 bool numbers_strict) {
  std::vector<std::string> out;
  for (auto id : split_dots(s)) {
    if (id.empty()) return std::unexpected(fmt::format("{} boş bir parça içeriyor", what));
    if (!std::all_of(id.begin(), id.end(), is_ident_char))
      return std::unexpected(fmt::format("{} geçersiz karakter içeriyor: \"{}\"", what, id));
    if (numbers_strict && id.size() > 1 && id[0] == '0' && all_digits(id))
      return std::unexpected(fmt::format("{} başında sıfır olan bir sayı içeriyor: {}", what, id));
    out.emplace_back(id);
  }
  return out;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = compare_numbers(a.major, b.major); c != 0) return c;
  if (auto c = compare_numbers(a.minor, b.minor); c != 0) return c;
  if (auto c = compare_numbers(a.patch, b.patch); c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (xn && yn)
      c = compare_numbers(x, y);
    else if (xn != yn)
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = x.compare(y) <=> 0;
    if (c != 0) return c;
  }
  // All shared identifiers are equal, so the longer list is larger: "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  std::string_view s = text;
  if (s.starts_with('v')) s.remove_prefix(1);
  Version v;
  // The '+' is cut first, so a dash inside the build part never starts a pre-release: "1.0.0+b-1"
  // has none.
  const auto plus = s.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(s.substr(plus + 1), "sürümün derleme bilgisi", false);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
    s = s.substr(0, plus);
  }
  // Only the first dash splits, so later dashes stay inside the pre-release: "1.0.0-rc-1" gives
  // "rc-1".
  const auto dash = s.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(s.substr(dash + 1), "sürümün ön sürüm bilgisi", true);
    if (!pre) return std::unexpected(pre.error());
    v.pre_release = std::move(*pre);
    s = s.substr(0, dash);
  }
  const auto core = split_dots(s);
  if (core.size() != 3)
    return std::unexpected(
        fmt::format("sürüm \"{}\" üç sayıdan (büyük.küçük.yama) oluşmuyor", text));
  for (auto part : core) {
    // The empty check is needed because all_digits is true for an empty string.
    if (part.empty() || !all_digits(part))
      return std::unexpected(fmt::format("sürüm \"{}\" içinde \"{}\" bir sayı değil", text, part));
    if (part.size() > 1 && part[0] == '0')
      return std::unexpected(
          fmt::format("sürüm \"{}\" içinde {} başında sıfır olan bir sayı", text, part));
  }
  v.major = core[0];
  v.minor = core[1];
  v.patch = core[2];
  return v;
}

}  // namespace platform::updater
