// The facility's HTTP client on libcurl.
#include <curl/curl.h>

#include <mutex>

#include "platform/updater/http.hpp"

namespace platform::updater {
namespace {

// State shared by the three callbacks of one get() through their user pointer; it lives on get()'s
// stack for the whole curl_easy_perform call, and a set failure wins over every other outcome in
// get().
struct Transfer {
  CURL* curl = nullptr;
  const TransferRules& rules;
  const BodySink& sink;
  StallWatch watch;
  std::uint64_t body = 0;
  std::optional<std::string> failure;  // why a callback stopped the transfer
  bool connected = false;
};

bool success_status(long status) { return status >= 200 && status < 300; }

// Write callback: returning anything other than n makes libcurl abort with CURLE_WRITE_ERROR.
// Every piece feeds the stall watch first, even one then refused. The size check cannot underflow
// because body never exceeds max_body; e.g. max_body 1000, body 900, n 200 gives 200 > 100,
// refused.
size_t on_body(char* data, size_t, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.watch.arrived(n, StallWatch::Clock::now());
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // The body of a refusal is not the document asked for; the status says enough.
  if (!success_status(status)) return 0;
  if (n > t.rules.max_body - t.body) {
    t.failure = body_too_large_text(t.rules.max_body);
    return 0;
  }
  t.body += n;
  if (!t.sink(std::string_view(data, n))) {
    t.failure = "";  // the sink keeps its own reason
    return 0;
  }
  return n;
}

// Header bytes count as progress too, so a server that is still sending headers is not judged
// stalled.
size_t on_header(char*, size_t, size_t n, void* user) {
  static_cast<Transfer*>(user)->watch.arrived(n, StallWatch::Clock::now());
  return n;
}

// libcurl calls this periodically even while no data flows, which is what lets a silent server be
// caught; a nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = StallWatch::Clock::now();
  // Connecting has its own time-out; the watch starts once a connection stands.
  if (!t.connected) {
    curl_off_t connect_time = 0;
    curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connect_time);
    if (connect_time == 0) return 0;
    t.connected = true;
    // Replacing the watch restarts its window at connection time, so slow connecting is not also
    // counted as stalling.
    t.watch = StallWatch(t.rules.stall_window, t.rules.stall_min_bytes, now);
  }
  if (!t.watch.stalled(now)) return 0;
  t.failure = stalled_text(t.rules);
  return 1;
}

// libcurl writes a specific message into the error buffer on failure; an empty buffer falls back
// to the code's generic text.
std::string curl_text(CURLcode code, const char* errbuf) {
  return *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(code));
}

std::string failure_text(CURLcode code, const char* errbuf, const TransferRules& rules,
                         const std::string& url) {
  const std::string detail = curl_text(code, errbuf);
  switch (code) {
    // Only a connect time-out is set on the handle, so a time-out here is reported as one.
    case CURLE_OPERATION_TIMEDOUT:
      return connect_timeout_text(rules, url);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return cannot_connect_text(detail);
    case CURLE_TOO_MANY_REDIRECTS:
      return too_many_redirects_text(rules, url);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return scheme_text(rules, detail);
    // Raised by CURLOPT_MAXFILESIZE_LARGE when the announced size already exceeds max_body, before
    // any body arrives.
    case CURLE_FILESIZE_EXCEEDED:
      return body_too_large_text(rules.max_body);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return certificate_text(detail);
    default:
      return transfer_failed_text(detail);
  }
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpOptions options) : options_(std::move(options)) {
    // curl_global_init is not thread-safe and must run once per process, before any handle is
    // made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  std::expected<Response, std::string> get(const std::string& url, const TransferRules& rules,
                                           const BodySink& sink) override {
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(std::string("aktarım başlatılamadı"));
    Transfer t{
        curl, rules,
        sink, StallWatch(rules.stall_window, rules.stall_min_bytes, StallWatch::Clock::now()),
        0,    std::nullopt,
        false};
    char errbuf[CURL_ERROR_SIZE] = {};
    // The same list restricts redirects, so an https request cannot be redirected to plain http
    // unless allow_http is set.
    const char* protocols = rules.allow_http ? "http,https" : "https";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for time-outs, as is needed when it runs on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(rules.max_redirects));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(rules.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules.max_body));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl never calls the progress callback, and the stall check would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());

    const CURLcode code = curl_easy_perform(curl);
    Response r;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when no length is known; content_length stays empty then.
    if (length >= 0) r.content_length = static_cast<std::uint64_t>(length);
    curl_easy_cleanup(curl);

    // A callback's reason wins over the curl code, which then only says that a callback aborted.
    if (t.failure) return std::unexpected(*t.failure);
    // A refused body ends the transfer with a write error; the status is the reason then.
    if ((code == CURLE_OK || code == CURLE_WRITE_ERROR) && !success_status(r.status))
      return std::unexpected(status_text(r.status, url));
    if (code != CURLE_OK) return std::unexpected(failure_text(code, errbuf, rules, url));
    return r;
  }

 private:
  HttpOptions options_;
};

}  // namespace

std::shared_ptr<HttpClient> system_http_client(HttpOptions options) {
  return std::make_shared<CurlHttpClient>(std::move(options));
}

}  // namespace platform::updater
