#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform::shell {

// The parts of a caller's URL that origin patterns look at, canonical as a browser would
// serialise them: lower-case scheme, ASCII host (IDNA applied, IPv4 written in dotted form,
// IPv6 in brackets), port empty when absent or the scheme's default.
struct WebUrl {
  std::string scheme;
  std::string host;
  std::string port;
};

// Parses an http or https URL the way a browser's URL parser would decide; nullopt when that
// parser would fail or the scheme is another one (no origin pattern names other schemes).
std::optional<WebUrl> parse_web_url(std::string_view url);

// The URL's origin as "scheme://host:port", the default port written out.
std::string origin_text(const WebUrl& url);

// A compiled remote-origin pattern of the form "<http|https>://<host>[:<port>][/*]", where the
// host is a domain or "*." and a domain. The path, query and fragment may only be wildcards.
class UrlPattern {
 public:
  const std::string& text() const { return text_; }
  bool matches(const WebUrl& url) const;
  bool matches(std::string_view url) const;

 private:
  friend UrlPattern compile_url_pattern(std::string_view text);
  std::string text_;
  std::string scheme_;
  std::string host_;  // the domain itself, without "*."
  bool any_subdomain_ = false;
  std::string port_;  // empty: the scheme's default port only
};

// Throws std::invalid_argument for a pattern outside the form above.
UrlPattern compile_url_pattern(std::string_view text);

}  // namespace platform::shell
