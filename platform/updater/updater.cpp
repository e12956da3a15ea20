/*
 * Checks for, downloads, verifies and starts updates. UpdaterBuilder::build validates the
 * settings, decodes the public key and parses the running version into one immutable Context,
 * which the Updater and each FoundUpdate it yields share. check tries the endpoints in order,
 * moving on only when a fetch fails, and accepts a newer release only once its package URL and
 * signature key id pass. download streams the package into a new private folder while feeding the
 * verifier, then verifies it; install runs the before-exit hook, starts the installer and ends the
 * process. The plugin builds an UpdaterBuilder from the configuration and adds a page script whose
 * commands its own handler refuses.
 */
#include "platform/updater/updater.hpp"

#include <fmt/format.h>

#include <atomic>
#include <boost/url/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os/base64.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/version_manifest.hpp"

namespace platform::updater {

// Held through shared_ptr<const>, so a FoundUpdate keeps the settings, key and services in force
// when the Updater was built, whatever later happens to the builder.
struct FoundUpdate::Context {
  Settings settings;
  minisign::PublicKey key;
  Services services;
  std::function<void()> before_exit;
  Version current;
};

namespace {

// One installation per process reaches the installer's start; the first one that does ends
// the process, so a second one can only be a concurrent call.
std::atomic<bool> g_installing{false};

std::expected<void, std::string> check_scheme(std::string_view text, bool insecure,
                                              std::string_view what) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url)
    return std::unexpected(fmt::format("{} geçersiz: {} ({})", what, text, url.error().message()));
  const auto scheme = url->scheme_id();
  if (scheme == boost::urls::scheme::https) return {};
  if (scheme == boost::urls::scheme::http) {
    if (insecure) return {};
    return std::unexpected(
        fmt::format("{} https değil ve düz http'ye izin verilmiyor: {}", what, text));
  }
  return std::unexpected(fmt::format("{} http ya da https değil: {}", what, text));
}

// max_body caps the transfer (1 MiB for a manifest, 512 MiB for a package), and plain http is
// allowed only when the insecure setting is on.
TransferRules rules(const Settings& s, std::uint64_t max_body) {
  TransferRules r;
  r.max_body = max_body;
  r.allow_http = s.dangerous_insecure_transport;
  return r;
}

// Used both in check and in download: FoundUpdate keeps only the Base64 text, so the signature is
// read again and its key id checked again before any package byte arrives.
std::expected<minisign::Signature, std::string> signature_of(std::string_view base64,
                                                             const minisign::PublicKey& key) {
  auto text = platform::os::decode_base64_strict(base64);
  if (!text) return std::unexpected("imza Base64 değil: " + text.error());
  auto sig = minisign::read_signature(*text);
  if (!sig) return std::unexpected(sig.error());
  if (auto r = minisign::check_key_id(key, *sig); !r) return std::unexpected(r.error());
  return sig;
}

// The error_code overload keeps a cleanup failure from throwing or from replacing the error
// already being returned.
void remove_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

// --- settings ----------------------------------------------------------------

std::expected<Settings, std::string> settings_from_json(const boost::json::value& block) {
  if (!block.is_object())
    return std::unexpected(std::string("güncelleme ayarları (\"updater\") bir nesne değil"));
  const auto& o = block.get_object();
  Settings s;
  // Absent optional keys keep the defaults in Settings; only "pubkey" is required, and a mistyped
  // value is refused rather than ignored.
  if (const auto* v = o.if_contains("dangerousInsecureTransportProtocol")) {
    if (!v->is_bool())
      return std::unexpected(
          std::string("\"dangerousInsecureTransportProtocol\" true ya da false değil"));
    s.dangerous_insecure_transport = v->get_bool();
  }
  if (const auto* v = o.if_contains("endpoints")) {
    if (!v->is_array()) return std::unexpected(std::string("\"endpoints\" bir dizi değil"));
    for (const auto& e : v->get_array()) {
      if (!e.is_string())
        return std::unexpected(std::string("\"endpoints\" içinde metin olmayan bir öğe var"));
      s.endpoints.emplace_back(e.get_string());
    }
  }
  const auto* key = o.if_contains("pubkey");
  if (!key || !key->is_string())
    return std::unexpected(std::string("güncelleme ayarlarında \"pubkey\" metni yok"));
  s.pubkey = std::string(key->get_string());
  if (const auto* w = o.if_contains("windows")) {
    // A "windows" value that is not an object is ignored, and the install mode keeps its default.
    const auto* mode = w->is_object() ? w->get_object().if_contains("installMode") : nullptr;
    if (mode && !mode->is_string())
      return std::unexpected(std::string("\"windows\".\"installMode\" bir metin değil"));
    if (mode) s.install_mode = std::string(mode->get_string());
  }
  return s;
}

Services Services::system() { return {system_http_client(), system_installer(), {}}; }

// --- builder -----------------------------------------------------------------

UpdaterBuilder::UpdaterBuilder(std::expected<Settings, std::string> settings, std::string app_name,
                               std::string current_version, Services services)
    : settings_(std::move(settings)),
      app_name_(std::move(app_name)),
      current_version_(std::move(current_version)),
      services_(std::move(services)),
      platform_(this_platform()) {}

// Every URL is checked before the list is replaced, so a refused URL leaves the previous endpoints
// in place; if the settings hold an error, the URLs are checked as if insecure transport were off
// and then dropped, and build reports the settings error.
std::expected<void, std::string> UpdaterBuilder::endpoints(
    const std::vector<boost::urls::url>& urls) {
  const bool insecure = settings_ && settings_->dangerous_insecure_transport;
  std::vector<std::string> list;
  for (const auto& u : urls) {
    if (auto r = check_scheme(u.buffer(), insecure, "güncelleme adresi"); !r) return r;
    list.emplace_back(u.buffer());
  }
  if (settings_) settings_->endpoints = std::move(list);
  return {};
}

UpdaterBuilder& UpdaterBuilder::on_before_exit(std::function<void()> hook) {
  before_exit_ = std::move(hook);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::platform(std::string key) {
  platform_ = std::move(key);
  return *this;
}

std::expected<Updater, std::string> UpdaterBuilder::build() const {
  if (!settings_) return std::unexpected(settings_.error());
  if (settings_->endpoints.empty())
    return std::unexpected(std::string("güncelleme adresi (\"endpoints\") verilmemiş"));
  // The endpoints are checked again here because they may come straight from the configuration
  // without passing through endpoints().
  for (const auto& e : settings_->endpoints)
    if (auto r = check_scheme(e, settings_->dangerous_insecure_transport, "güncelleme adresi"); !r)
      return std::unexpected(r.error());
  auto key_text = platform::os::decode_base64_strict(settings_->pubkey);
  if (!key_text)
    return std::unexpected("güncelleme genel anahtarı Base64 değil: " + key_text.error());
  auto key = minisign::read_public_key(*key_text);
  if (!key) return std::unexpected("güncelleme genel anahtarı okunamadı: " + key.error());
  auto current = parse_version(current_version_);
  if (!current)
    return std::unexpected(fmt::format("{} sürümü geçersiz: {}", app_name_, current.error()));
  if (!services_.http || !services_.installer)
    return std::unexpected(std::string("güncelleme hizmetleri eksik"));

  auto context = std::make_shared<FoundUpdate::Context>();
  context->settings = *settings_;
  context->key = *key;
  context->services = services_;
  // An empty temp_dir is resolved to the system's temporary folder once, at build time, so every
  // download uses the same parent folder.
  if (context->services.temp_dir.empty()) context->services.temp_dir = platform::os::system_temp_folder().path();
  context->before_exit = before_exit_;
  context->current = std::move(*current);

  Updater u;
  u.context_ = std::move(context);
  u.endpoints_ = settings_->endpoints;
  u.platform_ = platform_;
  return u;
}

// --- check -------------------------------------------------------------------

std::expected<std::optional<FoundUpdate>, std::string> Updater::check() const {
  const Settings& s = context_->settings;
  std::string last_error;
  // last_error keeps only the most recent fetch failure; since build refuses an empty list, it is
  // never empty when every endpoint fails.
  for (const auto& endpoint : endpoints_) {
    std::string body;
    auto got = context_->services.http->get(endpoint, rules(s, kMaxManifestBytes),
                                            [&](std::string_view piece) {
                                              body.append(piece);
                                              return true;
                                            });
    if (!got) {
      last_error = fmt::format("sürüm bildirimi alınamadı ({}): {}", endpoint, got.error());
      continue;
    }
    auto release = read_version_manifest(body, platform_);
    // A reachable server that sends an unreadable manifest ends the check; no further endpoint is
    // tried.
    if (!release) return std::unexpected(fmt::format("{} ({})", release.error(), endpoint));
    // Equal or older means no update; e.g. running 1.2.3 and offered 1.2.3-rc.1, the pre-release
    // ranks lower and nothing is returned.
    if (!(release->version > context_->current)) return std::nullopt;

    // Both refusals happen before a FoundUpdate exists, so a caller never receives a release whose
    // URL or signature key would fail only at download time.
    if (auto r = check_scheme(release->url, s.dangerous_insecure_transport, "paket adresi"); !r)
      return std::unexpected(r.error());
    if (auto sig = signature_of(release->signature, context_->key); !sig)
      return std::unexpected(sig.error());
    FoundUpdate found;
    found.context_ = context_;
    found.version_ = std::move(release->version_text);
    found.url_ = std::move(release->url);
    found.signature_ = std::move(release->signature);
    return found;
  }
  return std::unexpected(last_error);
}

// --- download and install ----------------------------------------------------

std::expected<std::filesystem::path, std::string> FoundUpdate::download(
    const OnChunk& on_chunk, const OnDownloaded& on_downloaded) const {
  const Context& c = *context_;
  auto sig = signature_of(signature_, c.key);
  if (!sig) return std::unexpected(sig.error());
  minisign::FileVerifier verifier(c.key, *sig);

  // Each download gets its own owner-only folder; fail removes the whole folder, so no partial
  // package is left behind on any error.
  auto dir = make_private_dir(c.services.temp_dir, "tembris-guncelleme-");
  if (!dir) return std::unexpected(dir.error());
  const auto package = *dir / "kurulum";
  auto fail = [&](std::string text) -> std::expected<std::filesystem::path, std::string> {
    remove_folder(*dir);
    return std::unexpected(std::move(text));
  };

  std::optional<std::string> write_error;
  {
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    if (!out) return fail(fmt::format("paket dosyası açılamadı: {}", package.string()));
    auto got = c.services.http->get(
        url_, rules(c.settings, kMaxPackageBytes), [&](std::string_view piece) {
          // Returning false stops the transfer; write_error is checked before got so that a disk
          // failure is reported as such rather than as the transfer error the abort produces.
          if (!out.write(piece.data(), static_cast<std::streamsize>(piece.size()))) {
            write_error = "paket diske yazılamadı";
            return false;
          }
          verifier.update(piece);
          if (on_chunk) on_chunk(piece.size());
          return true;
        });
    if (write_error) return fail(*write_error);
    if (!got) return fail(fmt::format("paket indirilemedi ({}): {}", url_, got.error()));
    out.close();
    if (!out) return fail(std::string("paket diske yazılamadı"));
  }
  // on_downloaded fires once all bytes are written but before verification, so a failure can still
  // follow it.
  if (on_downloaded) on_downloaded();

  std::expected<void, std::string> verified;
  // A legacy signature needs the whole file, read through a mapping rather than into memory; the
  // prehashed form uses the digest built while the pieces streamed.
  if (verifier.needs_whole_file()) {
    auto mapped = MappedFile::open(package);
    if (!mapped) return fail("paket okunamadı: " + mapped.error());
    verified = verifier.finish(mapped->bytes());
  } else {
    verified = verifier.finish();
  }
  if (!verified) return fail(verified.error());
  return package;
}

std::expected<void, std::string> FoundUpdate::install(const std::filesystem::path& package) const {
  const Context& c = *context_;
  // exchange returns the previous value, so only the first caller sees false and goes on; any
  // later concurrent call deletes its own download and refuses.
  if (g_installing.exchange(true)) {
    // The package is expected inside the private folder made by download; removing its parent
    // deletes that whole folder.
    remove_folder(package.parent_path());
    return std::unexpected(std::string("başka bir güncelleme kuruluyor; bu kurulum başlatılmadı"));
  }
  // The hook runs before the start is attempted, so it has already run even when the start fails
  // below.
  if (c.before_exit) c.before_exit();
  if (auto started = c.services.installer->start(package, c.settings.install_mode); !started) {
    remove_folder(package.parent_path());
    // Cleared only on failure, so a later attempt can install; on success the process ends and the
    // flag is never read again.
    g_installing = false;
    return std::unexpected("kurulum programı başlatılamadı: " + started.error());
  }
  // std::_Exit skips atexit handlers, static destructors and stdio flushing, so open C streams are
  // flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(0);
}

std::expected<void, std::string> FoundUpdate::download_and_install(
    const OnChunk& on_chunk, const OnDownloaded& on_downloaded) const {
  auto package = download(on_chunk, on_downloaded);
  if (!package) return std::unexpected(package.error());
  return install(*package);
}

// --- plugin ------------------------------------------------------------------

std::string UpdaterPlugin::init_script() const {
  // The update addition of the page API.
  return R"JS((function () {
  'use strict';
  var v = window.__VELUNDAR__;
  if (!v) return;
  function call(cmd) {
    return function (options) { return v.invoke(cmd, options || {}); };
  }
  Object.defineProperty(v, 'updater', { enumerable: true, value: Object.freeze({
    check: call('updater.check'),
    download: call('updater.download'),
    install: call('updater.install'),
    downloadAndInstall: call('updater.download_and_install')
  }) });
})();
)JS";
}

void UpdaterPlugin::handle(shell::Invoke& call) {
  // The page updates the client through the client's own commands, never through these.
  call.answer.reject(fmt::format("Command {} not found", call.command));
}

UpdaterBuilder UpdaterPlugin::builder(const shell::Config& config) const {
  // A missing block does not fail here: the builder carries the error, and build reports it.
  const auto* block = config.plugins.if_contains("updater");
  auto settings = block ? settings_from_json(*block)
                        : std::expected<Settings, std::string>(std::unexpected(
                              std::string("güncelleme ayarları (\"updater\") yok")));
  return UpdaterBuilder(std::move(settings), config.product_name, config.version, services_);
}

std::shared_ptr<UpdaterPlugin> updater_plugin(Services services) {
  return std::make_shared<UpdaterPlugin>(std::move(services));
}

}  // namespace platform::updater
