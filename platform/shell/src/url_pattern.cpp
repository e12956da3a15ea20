#include "platform/shell/url_pattern.hpp"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <boost/url/encode.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform::shell {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string_view default_port(std::string_view scheme) {
  return scheme == "https" ? "443" : scheme == "http" ? "80" : "";
}

// Port text as the URL would serialise it: digits only, at most 65535, empty for the default.
std::optional<std::string> canonical_port(std::string_view digits, std::string_view scheme) {
  if (digits.empty()) return std::string();
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  std::string text = std::to_string(value);
  return text == default_port(scheme) ? std::string() : text;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of a browser's IPv4 host: decimal, "0x" hex or leading-zero octal; saturates so that
// an overlong part still fails the range checks.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned d;
    if (ascii_digit(c))
      d = static_cast<unsigned>(c - '0');
    else if (radix == 16 && ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f')
      d = static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
    else
      return std::nullopt;
    if (d >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + d, std::uint64_t{1} << 40);
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();  // only "0x" hex gets here
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                     address & 255);
}

bool forbidden_domain_char(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// UTS #46 with the settings of the URL standard: non-transitional, bidi and joiner checks on,
// hyphen and DNS-length checks off, STD3 rules off.
std::optional<std::string> uts46_to_ascii(std::string_view utf8) {
  struct Close {
    void operator()(UIDNA* p) const { uidna_close(p); }
  };
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, Close> idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err));
  if (U_FAILURE(err)) return std::nullopt;
  std::string out(utf8.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    err = U_ZERO_ERROR;
    const int32_t n =
        uidna_nameToASCII_UTF8(idna.get(), utf8.data(), static_cast<int32_t>(utf8.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(err) || (info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

// The URL standard's "domain to ASCII" (not strict) on a percent-decoded host.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool plain = true;
  for (auto label : split_dots(domain))
    if (label.size() >= 4 && lowered(label.substr(0, 4)) == "xn--") plain = false;
  for (char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) plain = false;
  std::optional<std::string> ascii = plain ? lowered(domain) : uts46_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii)
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  return ascii;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view url) {
  // A browser drops surrounding C0 controls and spaces, and every tab and newline inside.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string s;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  const auto colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || !ascii_alpha(s[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i)
    if (!ascii_alpha(s[i]) && !ascii_digit(s[i]) && s[i] != '+' && s[i] != '-' && s[i] != '.')
      return std::nullopt;
  WebUrl out;
  out.scheme = lowered(std::string_view(s).substr(0, colon));
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;

  // Special schemes: any run of "/" and "\" opens the authority; it ends at "/", "\", "?" or "#",
  // and its host follows the last "@" (what comes before is user info, which no pattern limits).
  std::string_view rest = std::string_view(s).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;

  // The port follows the first ":" outside brackets. Boost.URL's authority grammar is not used
  // here: it takes "127.0.0.1." for a broken IPv4 address, where a browser reads a domain.
  std::string_view host = authority, port_text;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      host = authority.substr(0, i);
      port_text = authority.substr(i + 1);
      break;
    }
  }
  auto port = canonical_port(port_text, out.scheme);
  if (!port || host.empty()) return std::nullopt;
  out.port = std::move(*port);

  if (host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    auto v6 = boost::urls::parse_ipv6_address(host.substr(1, host.size() - 2));
    if (!v6) return std::nullopt;
    out.host = "[" + v6->to_string() + "]";
    return out;
  }
  // A "%" without two hex digits stays literal for a browser and then fails as a forbidden
  // host character; refusing the escape here decides the same.
  auto encoded = boost::urls::make_pct_string_view(host);
  if (!encoded) return std::nullopt;
  auto domain = domain_to_ascii(encoded->decode());
  if (!domain) return std::nullopt;
  if (ends_in_number(*domain)) {
    domain = parse_ipv4(*domain);
    if (!domain) return std::nullopt;
  }
  out.host = std::move(*domain);
  return out;
}

bool UrlPattern::matches(const WebUrl& url) const {
  if (url.scheme != scheme_ || url.port != port_) return false;
  if (!any_subdomain_) return url.host == host_;
  // "*." takes any run before the dot, but not the bare domain itself.
  return url.host.size() > host_.size() && url.host.ends_with(host_) &&
         url.host[url.host.size() - host_.size() - 1] == '.';
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = parse_web_url(url);
  return parsed && matches(*parsed);
}

UrlPattern compile_url_pattern(std::string_view text) {
  auto fail = [&](std::string_view why) {
    throw std::invalid_argument(fmt::format("adres kalıbı derlenemedi ({}): {}", why, text));
  };
  UrlPattern p;
  p.text_ = std::string(text);
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) fail("şema yok");
  p.scheme_ = std::string(text.substr(0, sep));
  if (p.scheme_ != "http" && p.scheme_ != "https") fail("desteklenmeyen şema");

  std::string_view rest = text.substr(sep + 3);
  const auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  rest = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);

  std::string_view host = authority;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    auto port = canonical_port(authority.substr(colon + 1), p.scheme_);
    if (!port || authority.size() == colon + 1) fail("geçersiz kapı");
    p.port_ = *port;
  }
  if (host.starts_with("*.")) {
    p.any_subdomain_ = true;
    host.remove_prefix(2);
  }
  if (host.empty()) fail("ana makine yok");
  for (auto label : split_dots(host)) {
    if (label.empty()) fail("boş etiket");
    for (char c : label)
      if (!ascii_alpha(c) && !ascii_digit(c) && c != '-') fail("desteklenmeyen ana makine");
  }
  p.host_ = lowered(host);
  if (ends_in_number(p.host_) && (p.any_subdomain_ || parse_ipv4(p.host_) != p.host_))
    fail("IPv4 adresi olağan biçimde değil");

  // Missing or empty path, query and fragment match anything, as does the path "/".
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(path.size());
  std::string_view query, fragment;
  if (rest.starts_with('?')) {
    query =
        rest.substr(1, rest.find('#') == std::string_view::npos ? rest.npos : rest.find('#') - 1);
    rest.remove_prefix(1 + query.size());
  }
  if (rest.starts_with('#')) fragment = rest.substr(1);
  if (path.empty() || path == "/") path = "*";
  if (query.empty()) query = "*";
  if (fragment.empty()) fragment = "*";
  // Every http(s) path begins with "/", so "/*" is as open as "*"; nothing narrower is needed.
  if ((path != "*" && path != "/*") || query != "*" || fragment != "*")
    fail("yol, sorgu ve parça yalnızca * olabilir");
  return p;
}

std::string origin_text(const WebUrl& url) {
  const std::string_view port = url.port.empty() ? default_port(url.scheme) : url.port;
  return url.scheme + "://" + url.host + ":" + std::string(port);
}

}  // namespace platform::shell
