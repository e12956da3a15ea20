// The calling page's URL, as the web view reports it: the reader never crashes, the origin it
// reads reads back the same, and the shipped patterns decide without crashing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/bridge_gate.hpp"
#include "platform/shell/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::shell;
  static const std::vector<UrlPattern> patterns = [] {
    std::vector<UrlPattern> out;
    for (const char* p :
         {"https://*.velundar.com.tr", "https://*.velundar.net/*",
          "http://gelistirme.velundar.test", "http://localhost/*", "http://127.0.0.1/*"})
      out.push_back(compile_url_pattern(p));
    return out;
  }();
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto web = parse_web_url(url);
  for (const auto& p : patterns)
    if (p.matches(url) != (web && p.matches(*web))) std::abort();
  (void)origin_of(url);
  if (!web) return 0;
  const std::string origin = origin_text(*web);
  const auto again = parse_web_url(origin);
  if (!again || origin_text(*again) != origin || origin_of(url) != origin) std::abort();
  return 0;
}
