#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

// 256 random bits as hex. Throws when the system has no random source.
std::string fresh_secret();

// "scheme://host:port" of an absolute URL, the port made explicit; nothing for other text.
std::optional<std::string> origin_of(std::string_view url);

// Which page messages the bridge of one web view accepts. Every top-level load gets a fresh
// secret through the injected script; only the top-level document that committed last can hold
// a secret that no other document has claimed, so a message carrying any other secret (an
// iframe, a page that has navigated away, page script guessing) is dropped.
class BridgeGate {
 public:
  // The secret for documents created from now on, to put into the injected script.
  const std::string& issue();
  void load_started();  // a top-level load is under way: the old page is leaving
  void load_failed();   // it ended before a new document committed: the old page stays
  void committed(std::string_view url);  // a new top-level document is the view's page
  // True when a message carrying this secret, sent while the top-level document's URL is
  // `current_url`, comes from the committed document.
  bool accept(std::string_view secret, std::string_view current_url);
  // The secret of the committed document once it has used it (events are sent with it).
  const std::optional<std::string>& document_secret() const { return document_secret_; }

 private:
  // Past this many unclaimed secrets, new documents share the newest instead of one being
  // dropped: only a page flooding the view with loads gets here.
  static constexpr std::size_t kMaxPending = 64;
  struct Issued {
    std::string secret;
    std::uint64_t load;  // the top-level load under way when it was issued
  };
  // Issued, unclaimed, oldest first. A document holds a secret issued after its load started;
  // so at a commit the secrets of earlier loads can go, and a claim drops the older ones.
  std::vector<Issued> pending_;
  std::uint64_t loads_ = 0;
  std::optional<std::string> origin_;  // of the committed document
  std::optional<std::string> document_secret_;
  bool loading_ = false;
};

}  // namespace platform::shell
