// The facility's HTTP client on WinHTTP, under the same rules and texts as the libcurl one.
// WinHTTP runs asynchronously and this thread waits for each step in short slices, asking the
// rules in between: a blocking read could not be asked, and a receive time-out cancels the
// request (Wine also keeps the first one for the connection's life). Redirects are followed
// here, one request a hop, so that each hop's scheme is checked.
//
// A request given up is closed and left to WinHTTP: its state is freed by the callback when the
// handle goes, which under Wine is only once a pending read returns.
#include "platform/updater/http.hpp"

#include <fmt/format.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "win_text.hpp"

namespace platform::updater {
namespace {

using namespace std::chrono_literals;
using platform::os::win32::narrow;
using platform::os::win32::widen;
using Clock = StallWatch::Clock;

constexpr auto kSlice = 50ms;  // how often the rules are asked while a step is pending

bool success_status(long status) { return status >= 200 && status < 300; }

std::string failure_text(DWORD code, bool connected, const TransferRules& rules,
                         const std::string& url) {
  const std::string detail =
      platform::os::win32::system_text(code, GetModuleHandleW(L"winhttp.dll"));
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return connected ? transfer_failed_text(detail) : connect_timeout_text(rules, url);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return cannot_connect_text(detail);
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return certificate_text(detail);
    default:
      return transfer_failed_text(detail);
  }
}

// One request's state, shared with WinHTTP's callback, which frees it when the handle goes.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // the step asked for has ended
  DWORD error = 0;    // ... with this error
  DWORD bytes = 0;    // ... or this many bytes available or read
  bool connected = false;
  std::vector<char> buffer = std::vector<char>(64 * 1024);  // WinHTTP reads into it
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;  // the session's and the connections' own handles
  auto* pending = reinterpret_cast<Pending*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete pending;  // the handle's last call
    return;
  }
  auto& p = *pending;
  std::lock_guard lock(p.mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:  // also on a connection kept from before
      p.connected = true;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      p.bytes = *static_cast<DWORD*>(info);
      p.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      p.bytes = length;
      p.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      p.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      p.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      p.done = true;
      break;
    default:
      return;
  }
  p.cv.notify_all();
}

class Transfer {
 public:
  Transfer(const std::string& url, const TransferRules& rules, const BodySink& sink)
      : url_(url), rules_(rules), sink_(sink) {}

  ~Transfer() {
    close_request();
    if (connection_) WinHttpCloseHandle(connection_);
    if (session_) WinHttpCloseHandle(session_);
  }

  std::expected<Response, std::string> run() {
    session_ = WinHttpOpen(L"VELUNDAR", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session_) return fail(GetLastError());
    const DWORD events = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                         WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
                         WINHTTP_CALLBACK_FLAG_SEND_REQUEST;
    if (WinHttpSetStatusCallback(session_, on_status, events, 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return fail(GetLastError());
    // Connecting has its own time-out; afterwards the stall rule ends a slow transfer, always
    // before WinHTTP's own time-outs: those only end Wine's wait in a request given up.
    const int connect_ms = static_cast<int>(rules_.connect_timeout.count());
    if (!WinHttpSetTimeouts(session_, connect_ms, connect_ms, backstop_ms_, backstop_ms_))
      return fail(GetLastError());

    std::string current = url_;
    for (int redirects = 0;; ++redirects) {
      auto location = request(current);
      if (!location) return std::unexpected(location.error());
      if (location->empty()) return body();
      if (redirects == rules_.max_redirects)
        return std::unexpected(too_many_redirects_text(rules_, url_));
      current = std::move(*location);
    }
  }

 private:
  std::expected<void, std::string> check_scheme(const boost::urls::url_view& u) const {
    const auto scheme = u.scheme_id();
    if (scheme == boost::urls::scheme::https ||
        (rules_.allow_http && scheme == boost::urls::scheme::http))
      return {};
    return std::unexpected(scheme_text(rules_, u.buffer()));
  }

  // One GET up to its headers: where it redirects to, or nothing when it answered.
  std::expected<std::string, std::string> request(const std::string& text) {
    auto u = boost::urls::parse_absolute_uri(text);
    if (!u) return std::unexpected(transfer_failed_text("adres geçersiz: " + text));
    if (auto r = check_scheme(*u); !r) return std::unexpected(r.error());
    const bool tls = u->scheme_id() == boost::urls::scheme::https;
    const INTERNET_PORT port = u->has_port() ? u->port_number()
                               : tls         ? INTERNET_DEFAULT_HTTPS_PORT
                                             : INTERNET_DEFAULT_HTTP_PORT;
    std::string target = u->encoded_path().empty() ? "/" : std::string(u->encoded_path());
    if (u->has_query()) target += "?" + std::string(u->encoded_query());

    if (connection_) WinHttpCloseHandle(connection_);
    connection_ = WinHttpConnect(session_, widen(u->host_address()).c_str(), port, 0);
    if (!connection_) return fail(GetLastError());
    request_ =
        WinHttpOpenRequest(connection_, L"GET", widen(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, tls ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return fail(GetLastError());
    pending_ = new Pending;
    hop_started_ = Clock::now();
    auto context = reinterpret_cast<DWORD_PTR>(pending_);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      const DWORD error = GetLastError();
      WinHttpCloseHandle(std::exchange(request_, nullptr));  // it never had our state
      delete std::exchange(pending_, nullptr);
      return fail(error);
    }
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    // Wine waits this long for the TLS handshake as well as for the headers.
    DWORD headers_ms = static_cast<DWORD>(backstop_ms_);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                          sizeof no_redirects) ||
        !WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms,
                          sizeof headers_ms))
      return fail(GetLastError());

    if (auto r = step([&] {
          return WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, context);
        });
        !r)
      return std::unexpected(r.error());
    if (auto r = step([&] { return WinHttpReceiveResponse(request_, nullptr); }); !r)
      return std::unexpected(r.error());

    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response_ = Response{static_cast<long>(status), std::nullopt};
    watch_.arrived(header(WINHTTP_QUERY_RAW_HEADERS_CRLF).size(), Clock::now());
    const auto length = header(WINHTTP_QUERY_CONTENT_LENGTH);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (!length.empty() && ec == std::errc() && end == length.data() + length.size())
      response_.content_length = n;

    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const auto location = redirect ? header(WINHTTP_QUERY_LOCATION) : std::string();
    if (location.empty()) return std::string();
    close_request();
    boost::urls::url next;
    auto ref = boost::urls::parse_uri_reference(location);
    if (!ref || !boost::urls::resolve(*u, *ref, next))
      return std::unexpected(transfer_failed_text("yönlendirme adresi geçersiz: " + location));
    next.remove_fragment();
    return std::string(next.buffer());
  }

  std::expected<Response, std::string> body() {
    // The body of a refusal is not the document asked for; the status says enough.
    if (!success_status(response_.status))
      return std::unexpected(status_text(response_.status, url_));
    const auto& length = response_.content_length;
    if (length && *length > rules_.max_body)
      return std::unexpected(body_too_large_text(rules_.max_body));
    std::vector<char>& buffer = pending_->buffer;
    std::uint64_t got = 0;
    for (;;) {
      auto available = step([&] { return WinHttpQueryDataAvailable(request_, nullptr); });
      if (!available) return std::unexpected(available.error());
      if (*available == 0) break;
      const DWORD want = std::min(*available, static_cast<DWORD>(buffer.size()));
      auto n = step([&] { return WinHttpReadData(request_, buffer.data(), want, nullptr); });
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      watch_.arrived(*n, Clock::now());
      if (*n > rules_.max_body - got) return std::unexpected(body_too_large_text(rules_.max_body));
      got += *n;
      if (!sink_(std::string_view(buffer.data(), *n)))
        return std::unexpected(std::string());  // the sink keeps its own reason
    }
    // WinHTTP ends a body cut short of its announced length without an error.
    if (length && got < *length)
      return std::unexpected(transfer_failed_text(
          fmt::format("bağlantı {} baytın {} baytında kesildi", *length, got)));
    return response_;
  }

  // Starts one asynchronous step and waits for it under the connect time-out and the stall
  // rule; what the step reports in bytes.
  template <typename Start>
  std::expected<DWORD, std::string> step(Start start) {
    Pending& p = *pending_;
    {
      std::lock_guard lock(p.mu);
      p.done = false;
      p.error = 0;
      p.bytes = 0;
    }
    if (!start()) return fail(GetLastError());
    std::unique_lock lock(p.mu);
    for (;;) {
      const bool done = p.cv.wait_for(lock, kSlice, [&] { return p.done; });
      const auto now = Clock::now();
      // The watch starts once the first connection stands, and counts the bytes from then on.
      if (p.connected && !watching_) {
        watching_ = true;
        watch_ = StallWatch(rules_.stall_window, rules_.stall_min_bytes, now);
      }
      if (done && p.error) return std::unexpected(failure_text(p.error, p.connected, rules_, url_));
      // Also after a step that ended: a trickle may end every step within one slice.
      if (watching_ && watch_.stalled(now)) return std::unexpected(stalled_text(rules_));
      if (done) return p.bytes;
      if (!p.connected && now - hop_started_ > rules_.connect_timeout)
        return std::unexpected(failure_text(ERROR_WINHTTP_TIMEOUT, false, rules_, url_));
    }
  }

  std::string header(DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request_, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request_, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
      return {};
    text.resize(size / sizeof(wchar_t));
    return narrow(text).value_or(std::string());
  }

  // Whatever the request is doing; its state is WinHTTP's to free from here on.
  void close_request() {
    if (!request_) return;
    WinHttpCloseHandle(std::exchange(request_, nullptr));
    pending_ = nullptr;
  }

  std::unexpected<std::string> fail(DWORD code) {
    bool connected = false;
    if (pending_) {
      std::lock_guard lock(pending_->mu);
      connected = pending_->connected;
    }
    return std::unexpected(failure_text(code, connected, rules_, url_));
  }

  const std::string& url_;
  const TransferRules& rules_;
  const BodySink& sink_;
  const int backstop_ms_ = static_cast<int>((rules_.stall_window + 1s).count());
  HINTERNET session_ = nullptr, connection_ = nullptr, request_ = nullptr;
  Pending* pending_ = nullptr;  // the current request's
  Response response_;
  Clock::time_point hop_started_;
  StallWatch watch_{rules_.stall_window, rules_.stall_min_bytes, Clock::now()};
  bool watching_ = false;
};

class WinHttpClient final : public HttpClient {
 public:
  std::expected<Response, std::string> get(const std::string& url, const TransferRules& rules,
                                           const BodySink& sink) override {
    return Transfer(url, rules, sink).run();
  }
};

}  // namespace

std::shared_ptr<HttpClient> system_http_client(HttpOptions) {
  return std::make_shared<WinHttpClient>();
}

}  // namespace platform::updater
