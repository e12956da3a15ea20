/*
 * Parses strict major.minor.patch versions and resolves request paths against the bundled asset
 * map, falling back to index.html.
 */
#include "platform/shell/manifest.hpp"

#include <charconv>

namespace platform::shell {

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    // A part may start with 0 only when it is exactly 0: "01.2.3" and "1.2.03" fail, while
    // "0.10.0" passes.
    if (p == end || (*p == '0' && p + 1 != end && p[1] != '.')) return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars refuses signs and reports overflow past uint64, and either case gives nullopt.
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  // Any trailing text, such as "-beta" or "+build", makes the whole version invalid.
  if (p != end) return std::nullopt;
  return v;
}

const std::string* lookup_asset(const AssetMap& assets, std::string_view path) {
  // Keys carry one leading "/"; the request's own leading slashes don't matter.
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string p(path.empty() ? std::string_view("index.html") : path);
  // The candidates are tried in order, e.g. "docs" checks /docs, /docs.html and /docs/index.html,
  // then /index.html; the result is null only when none of them exists.
  for (const std::string& key : {p, p + ".html", p + "/index.html", std::string("index.html")}) {
    if (auto it = assets.find("/" + key); it != assets.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace platform::shell
