/*
 * Implements the stall watch and the failure texts that every HttpClient returns. StallWatch keeps
 * a sliding record of arrivals: arrived() trims it to the shortest latest run holding min_bytes,
 * and stalled() compares the oldest arrival of that run with the window.
 */
#include "platform/updater/http.hpp"

#include <fmt/format.h>

namespace platform::updater {

StallWatch::StallWatch(std::chrono::milliseconds window, std::uint64_t min_bytes,
                       Clock::time_point start)
    : window_(window), min_bytes_(min_bytes), start_(start) {}

// Zero-byte arrivals are skipped so they never enter the run. The front is dropped only while the
// rest still holds min_bytes, and one entry always stays.
void StallWatch::arrived(std::uint64_t bytes, Clock::time_point at) {
  if (bytes == 0) return;
  recent_.emplace_back(at, bytes);
  recent_bytes_ += bytes;
  while (recent_.size() > 1 && recent_bytes_ - recent_.front().second >= min_bytes_) {
    recent_bytes_ -= recent_.front().second;
    recent_.pop_front();
  }
}

// Example: window 30 s, min_bytes 1024, arrivals of 600 bytes at 0 s and 10 s: neither can be
// dropped, so since is 0 s and stalled is false at 30 s but true at 31 s. A single arrival of
// min_bytes or more moves since to its own time.
bool StallWatch::stalled(Clock::time_point now) const {
  // The oldest arrival still needed to reach min_bytes; before that many ever came, the start.
  const Clock::time_point since = recent_bytes_ >= min_bytes_ ? recent_.front().first : start_;
  return now - since > window_;
}

std::string body_too_large_text(std::uint64_t max_body) {
  return fmt::format("yanıt {} bayt sınırını aşıyor", max_body);
}

std::string stalled_text(const TransferRules& rules) {
  return fmt::format("sunucu {} saniyede {} bayttan az gönderdi",
                     std::chrono::duration<double>(rules.stall_window).count(),
                     rules.stall_min_bytes);
}

std::string status_text(long status, std::string_view url) {
  return fmt::format("sunucu {} durum koduyla yanıt verdi ({})", status, url);
}

std::string connect_timeout_text(const TransferRules& rules, std::string_view url) {
  return fmt::format("sunucuya {} saniyede bağlanılamadı ({})",
                     std::chrono::duration<double>(rules.connect_timeout).count(), url);
}

std::string cannot_connect_text(std::string_view detail) {
  return fmt::format("sunucuya bağlanılamadı: {}", detail);
}

std::string too_many_redirects_text(const TransferRules& rules, std::string_view url) {
  return fmt::format("{} yönlendirmeden fazlası izlenmez ({})", rules.max_redirects, url);
}

std::string scheme_text(const TransferRules& rules, std::string_view detail) {
  return fmt::format("yalnızca {} adresleri alınır: {}",
                     rules.allow_http ? "http ve https" : "https", detail);
}

std::string certificate_text(std::string_view detail) {
  return fmt::format("sunucunun sertifikası doğrulanamadı: {}", detail);
}

std::string transfer_failed_text(std::string_view detail) {
  return fmt::format("aktarım başarısız: {}", detail);
}

}  // namespace platform::updater
