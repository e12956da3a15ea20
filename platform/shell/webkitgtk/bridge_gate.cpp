#include "bridge_gate.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "platform/shell/url_pattern.hpp"

namespace platform::shell::webkitgtk {
namespace {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string fresh_secret() {
  std::uint8_t bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without entropy there is no safe bridge; better no window than a guessable secret.
    if (n < 0) throw std::runtime_error("getrandom failed");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::optional<std::string> origin_of(std::string_view url) {
  // Page URLs are read as the web view reads them: it keeps characters such as "|" or "{"
  // unescaped, which a strict URI parser would refuse.
  if (auto web = parse_web_url(url)) return origin_text(*web);
  // Our local scheme: its name and authority as written, letter case folded.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto lower = [](std::string_view v) {
    std::string out(v);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  return lower(url.substr(0, colon)) + "://" + lower(rest.substr(0, rest.find_first_of("/?#"))) +
         ":";
}

const std::string& BridgeGate::issue() {
  if (issued_.size() == kMaxPending) issued_.erase(issued_.begin());
  issued_.push_back(fresh_secret());
  return issued_.back();
}

void BridgeGate::load_started() { loading_ = true; }

void BridgeGate::load_failed() { loading_ = false; }

void BridgeGate::committed(std::string_view url) {
  accepted_ = std::move(issued_);
  issued_.clear();
  origin_ = origin_of(url);
  document_secret_.reset();
  loading_ = false;
}

bool BridgeGate::accept(std::string_view secret, std::string_view current_url) {
  // While a load is under way the view's URL already names the page that is coming, so a
  // message now may be the old page's and would be credited to the new origin.
  if (loading_ || !origin_ || origin_of(current_url) != origin_) return false;
  if (document_secret_) return same_secret(*document_secret_, secret);
  for (const auto& s : accepted_) {
    if (same_secret(s, secret)) {
      document_secret_ = s;  // the document has shown which one it holds
      accepted_.clear();
      return true;
    }
  }
  return false;
}

}  // namespace platform::shell::webkitgtk
