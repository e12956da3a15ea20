#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::updater {

// What every transfer of the facility must keep to, so that a dead, stalled, lying or
// redirecting server cannot hold a check or fill the disk.
struct TransferRules {
  std::uint64_t max_body = 0;  // the body is refused past this many bytes
  bool allow_http = false;     // plain http besides https (also for redirects)
  int max_redirects = 5;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds stall_window = std::chrono::seconds(30);
  std::uint64_t stall_min_bytes = 1024;  // fewer than this within stall_window aborts
};

struct Response {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// Receives the body piece by piece; false stops the transfer (its own error text is kept by
// the caller).
using BodySink = std::function<bool(std::string_view piece)>;

// The facility's HTTP(S) client, one implementation per system.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A GET of `url` under the rules. Fails on a transport error, a rule broken, a status other
  // than 2xx (nothing of such a body reaches the sink) or a sink that stopped.
  virtual std::expected<Response, std::string> get(const std::string& url,
                                                   const TransferRules& rules,
                                                   const BodySink& sink) = 0;
};

struct HttpOptions {
  // Linux tests only: a CA file trusted instead of the system's store (the Windows tests put
  // their CA into the store; the Windows client ignores this).
  std::string ca_file;
};

// libcurl on Linux, WinHTTP on Windows; both check servers against the system's certificate
// store.
std::shared_ptr<HttpClient> system_http_client(HttpOptions options = {});

// Tells when fewer than `min_bytes` arrived within the last `window`: fed with each arrival and
// asked at any time, also while nothing arrives.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  StallWatch(std::chrono::milliseconds window, std::uint64_t min_bytes, Clock::time_point start);
  void arrived(std::uint64_t bytes, Clock::time_point at);
  bool stalled(Clock::time_point now) const;

 private:
  std::chrono::milliseconds window_;
  std::uint64_t min_bytes_;
  Clock::time_point start_;
  // The shortest run of latest arrivals holding at least min_bytes (fewer at the start).
  std::deque<std::pair<Clock::time_point, std::uint64_t>> recent_;
  std::uint64_t recent_bytes_ = 0;
};

// The texts of the transfer rules and failures, shared by every HttpClient; `detail` is the
// system's own.
std::string body_too_large_text(std::uint64_t max_body);
std::string stalled_text(const TransferRules& rules);
std::string status_text(long status, std::string_view url);
std::string connect_timeout_text(const TransferRules& rules, std::string_view url);
std::string cannot_connect_text(std::string_view detail);
std::string too_many_redirects_text(const TransferRules& rules, std::string_view url);
std::string scheme_text(const TransferRules& rules, std::string_view detail);
std::string certificate_text(std::string_view detail);
std::string transfer_failed_text(std::string_view detail);

}  // namespace platform::updater
