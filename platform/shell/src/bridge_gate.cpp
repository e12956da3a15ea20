#include "platform/shell/bridge_gate.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>

#include "platform/shell/url_pattern.hpp"

namespace platform::shell {
namespace {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string fresh_secret() {
  // libstdc++ draws this from the system's CSPRNG (getrandom or the CPU's generator on Linux,
  // rand_s on Windows) and throws when there is none: no window beats a guessable secret.
  std::random_device device;
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = device();
    for (int nibble = 0; nibble < 8; ++nibble, word >>= 4) out += hex[word & 15];
  }
  return out;
}

std::optional<std::string> origin_of(std::string_view url) {
  // Page URLs are read as the web view reads them: it keeps characters such as "|" or "{"
  // unescaped, which a strict URI parser would refuse.
  if (auto web = parse_web_url(url)) return origin_text(*web);
  // The local scheme: its name and authority as written, letter case folded.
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
  if (pending_.size() >= kMaxPending)
    std::erase_if(pending_, [&](const Issued& i) { return i.load < loads_; });
  if (pending_.size() >= kMaxPending) return pending_.back().secret;
  pending_.push_back({fresh_secret(), loads_});
  return pending_.back().secret;
}

void BridgeGate::load_started() {
  ++loads_;
  loading_ = true;
}

void BridgeGate::load_failed() { loading_ = false; }

void BridgeGate::committed(std::string_view url) {
  // The new document was created after the last load started, and so was its secret.
  std::erase_if(pending_, [&](const Issued& i) { return i.load < loads_; });
  origin_ = origin_of(url);
  document_secret_.reset();
  loading_ = false;
}

bool BridgeGate::accept(std::string_view secret, std::string_view current_url) {
  // While a load is under way the view's URL already names the page that is coming, so a
  // message now may be the old page's and would be credited to the new origin.
  if (loading_ || !origin_ || origin_of(current_url) != origin_) return false;
  if (document_secret_) return same_secret(*document_secret_, secret);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (same_secret(it->secret, secret)) {
      // The document has shown which one it holds; older ones belong to older documents.
      document_secret_ = it->secret;
      pending_.erase(pending_.begin(), it + 1);
      return true;
    }
  }
  return false;
}

}  // namespace platform::shell
