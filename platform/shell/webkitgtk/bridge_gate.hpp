#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell::webkitgtk {

// 256 bits from the system's CSPRNG, as hex.
std::string fresh_secret();

// "scheme://host:port" of an absolute URL, the port made explicit; nothing for other text.
std::optional<std::string> origin_of(std::string_view url);

// Which page messages the bridge of one web view accepts. Every document gets a fresh secret
// through the injected script; only the top-level document that committed last can hold one of
// the secrets issued for it, so a message carrying any other secret (an iframe, a page that has
// navigated away, page script guessing) is dropped.
class BridgeGate {
 public:
  // A new secret for the next document, to put into the injected script.
  const std::string& issue();
  void load_started();  // a top-level load is under way: the old page is leaving
  void load_failed();   // it ended before a new document committed: the old page stays
  void committed(std::string_view url);  // a new top-level document holds the last issued secrets
  // True when a message carrying this secret, sent while the top-level document's URL is
  // `current_url`, comes from the committed document.
  bool accept(std::string_view secret, std::string_view current_url);
  // The secret of the committed document once it has used it (events are sent with it).
  const std::optional<std::string>& document_secret() const { return document_secret_; }

 private:
  static constexpr std::size_t kMaxPending = 8;
  std::vector<std::string> issued_;    // since the last commit
  std::vector<std::string> accepted_;  // what the committed document may hold
  std::optional<std::string> origin_;  // of the committed document
  std::optional<std::string> document_secret_;
  bool loading_ = false;
};

}  // namespace platform::shell::webkitgtk
