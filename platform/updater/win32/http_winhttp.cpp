// The Windows HTTP(S) client of the update facility is not written yet: WinHTTP with the system's
// certificate store belongs here. Until then every transfer fails with this text, so a Windows
// client never installs anything it could not verify, and the failure is plain in the log.
#include "platform/updater/http.hpp"

namespace platform::updater {
namespace {

class MissingWinHttp final : public HttpClient {
 public:
  std::expected<Response, std::string> get(const std::string&, const TransferRules&,
                                           const BodySink&) override {
    return std::unexpected(std::string("WinHTTP istemcisi bu derlemede henüz yok"));
  }
};

}  // namespace

std::shared_ptr<HttpClient> system_http_client(HttpOptions) {
  return std::make_shared<MissingWinHttp>();
}

}  // namespace platform::updater
