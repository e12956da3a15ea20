// The client's self-update on a headless application: build_updater, run_update_check,
// PendingUpdate, check_update, install_update and the watch task, against the test's update
// server, keys made by the minisign tool and an installer that records and refuses.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "fake_update_services.hpp"
#include "files.hpp"
#include "headless.hpp"
#include "loopback_listener.hpp"
#include "manifest/manifest.hpp"
#include "pending_update.hpp"
#include "platform/os/base64.hpp"
#include "run.hpp"
#include "scoped_env.hpp"
#include "update_check.hpp"
#include "update_fixture.hpp"
#include "update_watch.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;
using platform::shell::headless::HeadlessBackend;
using testing::base64_encode;
using testing::manifest_json;
using testing::SigningKey;
using testing::slurp;
using testing::spit;
using testing::TempDir;
using testing::UpdateServer;
namespace fs = std::filesystem;

// Records each start and refuses it, or holds it until released.
class GatedInstaller final : public platform::updater::Installer {
 public:
  // Each call records the package file's contents and wakes waiters on cv, then blocks until
  // `open` is true. The wait releases `mu`, so count() and the tests can take the lock meanwhile.
  // It always returns the same refusal, so the installer program never starts.
  std::expected<void, std::string> start(const fs::path& package, std::string_view) override {
    std::unique_lock lock(mu);
    packages.push_back(slurp(package));
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    return std::unexpected(std::string("test: başlatılmadı"));
  }
  // Reads the number of recorded starts under the lock, because start() appends from the updater's
  // thread.
  std::size_t count() {
    std::lock_guard lock(mu);
    return packages.size();
  }
  // Guards `packages` and `open`, and is the mutex that cv waits with.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> packages;
  // True by default, so start() returns at once; a test sets it false under `mu` to hold a start
  // inside the installer, and must notify cv after setting it back.
  bool open = true;
};

// Member order matters: `dir` and the APPDATA override are built before anything that writes under
// them, and members are destroyed in reverse order, so `app` goes before the server and the
// temporary directory.
struct Client {
  TempDir dir;
  // Points APPDATA at the temporary directory; the server address file and the client log are both
  // read from a folder under it.
  testing::ScopedEnv appdata{"APPDATA", dir.path.string()};
  SigningKey key = SigningKey::make(dir.path / "anahtar");
  UpdateServer server{dir.path / "kok"};
  fs::path downloads = dir.path / "tmp";
  // Shared with the services handed to start(), so tests can read the recorded packages and open
  // or close the gate.
  std::shared_ptr<GatedInstaller> installer = std::make_shared<GatedInstaller>();
  std::string package = testing::pattern_bytes(60000);
  // Not owning: the HeadlessBackend is moved into the builder, and this pointer stays valid only
  // while `app` lives.
  HeadlessBackend* backend = nullptr;
  std::optional<platform::shell::App> app;

  // Without `started` the application is built later by start(): a death test forks first.
  explicit Client(std::optional<std::string> server_file = std::string(), bool started = true) {
    // Created up front because downloads_count() iterates this directory, and that would fail if
    // it did not exist.
    fs::create_directories(downloads);
    // With the default empty string the address file holds just server.base(); nullopt writes no
    // file at all.
    if (server_file)
      testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", server.base() + *server_file);
    // The default services: the system HTTP client, the gated installer and the test's download
    // directory.
    if (started) start({platform::updater::system_http_client(), installer, downloads});
  }

  void start(platform::updater::Services services) {
    // The raw pointer is taken before the unique_ptr is moved away, so the backend can still be
    // driven after it belongs to the application.
    auto b = std::make_unique<HeadlessBackend>();
    backend = b.get();
    auto m = generated_context(embedded_assets());
    // Sets the update verification key to this client's key, so only signatures made by `key`
    // pass.
    m.config.plugins["updater"].as_object()["pubkey"] = key.pub_base64;
    auto built = app_builder(system_services(), std::move(services))
                     .backend(std::move(b))
                     .build(std::move(m));
    EXPECT_TRUE(built.has_value());
    app.emplace(std::move(*built));
    // The page listens for the update event, as the web application does: events reach only
    // a page that listens.
    EXPECT_EQ(backend->call("event.listen", {{"event", "guncelleme-hazir"}, {"handler", 1}}).get(),
              platform::shell::Result(1));
  }

  // A Client made with `started` false and never started has no application, so there is nothing
  // to shut down.
  ~Client() {
    if (!app) return;
    // Events still queued for the event loop hold the application: run them once nothing
    // can queue more.
    app->core().runtime->shutdown();
    // Runs the events left queued by shutdown(), so they release their hold on the application
    // before `app` is destroyed.
    backend->pump();
  }
  // Not copyable: a copy would share the raw backend pointer and undo the environment override
  // twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Needs a started application: calling it with `app` empty dereferences an empty optional.
  platform::shell::AppHandle handle() const { return app->handle(); }

  // The package signed, and a manifest offering it, at "{prefix}/istemci/latest.json".
  std::string publish(const std::string& version, const std::string& prefix = "",
                      std::function<std::string(std::string)> spoil_signature = {}) {
    // The package is always served at "/files/paket", whatever the prefix, so package_requests()
    // counts downloads the same way in every test.
    spit(server.root() / "paket", package);
    std::string sig = key.sign(server.root() / "paket");
    // The hook gets the whole signature file text and returns what goes into the manifest, letting
    // a case rewrite, replace or cut it.
    if (spoil_signature) sig = spoil_signature(sig);
    // The leading slash is dropped so the path stays under the server root, e.g. "/yol" gives
    // root/yol/istemci. A prefix is expected to start with "/".
    fs::create_directories(server.root() / prefix.substr(prefix.empty() ? 0 : 1) / "istemci");
    // One platform entry: the package URL plus the signature file's text in Base64.
    const std::string text = manifest_json(
        version, {{"linux-x86_64", {server.url("/files/paket"), base64_encode(sig)}}});
    spit(server.root() / prefix.substr(prefix.empty() ? 0 : 1) / "istemci" / "latest.json", text);
    return text;
  }

  // Drops the bracketed prefix of every log line, e.g. "[...] güncelleme yok" becomes "güncelleme
  // yok"; a line that does not start with "[" fails the test.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir.path / "TembrisPOS" / "istemci.log"));
    for (std::string l; std::getline(in, l);) {
      EXPECT_TRUE(l.starts_with("[")) << l;
      lines.push_back(l.substr(l.find("] ") + 2));
    }
    return lines;
  }

  // Waits (bounded) until the log holds `n` lines.
  std::vector<std::string> log_when(std::size_t n) const {
    // Polls at most 1000 times, 20 ms apart, so about 20 seconds. It returns whatever the log then
    // holds, even if short, so callers check the size.
    for (int i = 0; i < 1000 && log().size() < n; ++i) std::this_thread::sleep_for(20ms);
    return log();
  }

  UpdateCheckResult check(bool sessiz) {
    // The promise is held in a shared_ptr because std::promise is move-only, and this keeps the
    // callback lambda copyable.
    auto p = std::make_shared<std::promise<UpdateCheckResult>>();
    auto f = p->get_future();
    run_update_check(handle(), sessiz, [p](UpdateCheckResult r) { p->set_value(std::move(r)); });
    // Waits up to 60 seconds for the callback, so a check that never answers fails the test rather
    // than hanging on wait.
    EXPECT_EQ(f.wait_for(60s), std::future_status::ready);
    return f.get();
  }

  platform::shell::Result call(const std::string& command) {
    return backend->call(command).get(60s);
  }

  std::vector<std::string> events() {
    // Pumps first so events still queued for the event loop are delivered. The list returned holds
    // every event so far, not just new ones.
    backend->pump();
    std::vector<std::string> out;
    for (const auto& e : backend->events())
      out.push_back(e.name + " " + boost::json::serialize(e.payload));
    return out;
  }

  std::optional<std::string> stored() const {
    // Reads the slot under PendingUpdate's own mutex, the one the update code locks, so it never
    // sees a half-written slot.
    auto pending = handle().state<PendingUpdate>();
    std::lock_guard lock(pending->mutex);
    if (!pending->slot) return std::nullopt;
    return pending->slot->version();
  }

  std::size_t downloads_count() const {
    // Counts the entries left in the download directory; the tests expect 0 after every failed or
    // refused update.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(downloads), {}));
  }

  std::size_t package_requests() const {
    std::size_t n = 0;
    // Each bool adds 0 or 1, counting only the exact package path.
    for (const auto& r : server.requests()) n += r == "/files/paket";
    return n;
  }

  std::size_t manifest_requests() const {
    std::size_t n = 0;
    // Counts manifest fetches under any prefix, since only the end of the path is compared.
    for (const auto& r : server.requests()) n += r.ends_with("/istemci/latest.json");
    return n;
  }
};

// OfflineHttp records each requested URL and fails it with "test: ağ yok", so every case shows the
// endpoint a check would contact without any network.
TEST(BuildUpdater, TheEndpointComesFromTheServerAddressAtEveryCall) {
  TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path.string());
  auto http = std::make_shared<testing::OfflineHttp>();
  auto app = app_builder(system_services(), testing::offline_services(http))
                 .backend(std::make_unique<HeadlessBackend>())
                 .build(generated_context(embedded_assets()));
  ASSERT_TRUE(app.has_value());
  const struct {
    std::optional<std::string> file;
    std::string endpoint;  // empty: building fails with `says`
    std::string says;
  } cases[] = {
      {std::nullopt, "https://kasa.velundar.com.tr/istemci/latest.json", ""},
      {"yalnızca metin", "https://kasa.velundar.com.tr/istemci/latest.json", ""},
      {"https://sube.ornek.com.tr/", "https://sube.ornek.com.tr/istemci/latest.json", ""},
      {"https://sube.ornek.com.tr/yol/alt//",
       "https://sube.ornek.com.tr/yol/alt/istemci/latest.json", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/istemci/latest.json", ""},
      {"https://ka sa.ornek.com", "",
       "güncelleme adresi çözümlenemedi (https://ka sa.ornek.com/istemci/latest.json)"},
  };
  // Total requests so far, so that wait_for(++asked) waits for exactly this case's request.
  std::size_t asked = 0;
  for (const auto& c : cases) {
    // The file is rewritten before each build, which shows build_updater reads the address at
    // every call rather than once.
    if (c.file)
      testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", *c.file);
    else
      fs::remove(dir.path / "TembrisPOS" / "sunucu.txt");
    auto u = build_updater(app->handle());
    if (c.endpoint.empty()) {
      ASSERT_FALSE(u.has_value());
      EXPECT_TRUE(u.error().starts_with(c.says)) << u.error();
      continue;
    }
    ASSERT_TRUE(u.has_value()) << u.error();
    EXPECT_EQ(u->check().error(), "sürüm bildirimi alınamadı (" + c.endpoint + "): test: ağ yok");
    EXPECT_EQ(http->wait_for(++asked).back(), c.endpoint);
  }
  // Only building and checking happen here, so the log file must not exist.
  EXPECT_FALSE(fs::exists(dir.path / "TembrisPOS" / "istemci.log"));  // build_updater logs nothing
}

TEST(RunUpdateCheck, AnnouncingStoresAnnouncesAndAnswersTheVersion) {
  Client c("/yol");
  c.publish("0.1.7", "/yol");
  // 0.1.7 is not offered as newer, so the answer is empty and nothing is logged or emitted.
  EXPECT_EQ(c.check(false), UpdateCheckResult(std::nullopt));
  EXPECT_TRUE(c.log().empty());
  EXPECT_TRUE(c.events().empty());

  c.publish("v0.1.8", "/yol");
  // The version is answered exactly as published, including its "v".
  EXPECT_EQ(c.check(false), UpdateCheckResult("v0.1.8"));
  EXPECT_EQ(c.log(), std::vector<std::string>{"yeni sürüm v0.1.8 indiriliyor (sessiz=false)"});
  EXPECT_EQ(c.stored(), "v0.1.8");
  // The event goes through the event loop, so it appears only after pumping.
  EXPECT_TRUE(c.backend->pump_until([&] { return !c.events().empty(); }, 10s));
  EXPECT_EQ(c.events(), std::vector<std::string>{"guncelleme-hazir \"v0.1.8\""});

  // Again while it is stored: the line and the event again, the slot takes the new one.
  c.publish("0.1.9", "/yol");
  EXPECT_EQ(c.check(false), UpdateCheckResult("0.1.9"));
  EXPECT_EQ(c.stored(), "0.1.9");
  EXPECT_TRUE(c.backend->pump_until([&] { return c.events().size() == 2; }, 10s));
  EXPECT_EQ(c.events()[1], "guncelleme-hazir \"0.1.9\"");
  // Nothing newer, or a failing check: the slot keeps what it holds, nothing is logged.
  c.publish("0.1.7", "/yol");
  EXPECT_EQ(c.check(false), UpdateCheckResult(std::nullopt));
  // Without the manifest the check fails, so the result holds an error rather than an empty
  // optional.
  fs::remove(c.server.root() / "yol" / "istemci" / "latest.json");
  EXPECT_FALSE(c.check(false).has_value());
  EXPECT_EQ(c.stored(), "0.1.9");
  EXPECT_EQ(c.log().size(), 2u);
  // Announcing checks download nothing, so the download directory stays empty.
  EXPECT_EQ(c.downloads_count(), 0u);
}

// Returns line `n`, counting from 0, by reading n + 1 lines.
std::string line(const std::string& text, std::size_t n) {
  std::istringstream in(text);
  std::string l;
  for (std::size_t i = 0; i <= n; ++i) std::getline(in, l);
  return l;
}

std::string replace_line(const std::string& text, std::size_t n, const std::string& with) {
  std::istringstream in(text);
  std::string out;
  std::size_t i = 0;
  // Every line, the replaced one included, is written back ending in "\n", e.g.
  // replace_line("a\nb", 1, "c") gives "a\nc\n".
  for (std::string l; std::getline(in, l); ++i) out += (i == n ? with : l) + "\n";
  return out;
}

std::string flip_signature_byte(const std::string& sig, std::size_t at, unsigned char mask) {
  auto bytes = platform::os::decode_base64_strict(line(sig, 1)).value();
  // XOR with `mask` flips just those bits of one byte, then the bytes are re-encoded into the same
  // line.
  bytes[at] = static_cast<char>(bytes[at] ^ mask);
  return replace_line(sig, 1, base64_encode(bytes));
}

TEST(UpdateWatchTask, TamperedReleasesAreRefusedWithTheirTextAndNothingStarts) {
  const std::string found = "yeni sürüm 0.1.8 indiriliyor (sessiz=true)";
  const struct {
    const char* name;
    std::function<void(Client&)> publish;
    // When false, verification fails on the signature file before any download, so the error is
    // the only line.
    bool found_first;  // a fault in the package itself: the found line comes first
    const char* says;
  } cases[] = {
      {"package changed by one byte",
       [](Client& c) {
         c.publish("0.1.8");
         auto p = c.package;
         // One bit flipped at offset 777 of the 60000-byte package; the signature still matches
         // the original, so verification fails after the download.
         p[777] ^= 1;
         spit(c.server.root() / "paket", p);
       },
       true, "paketin imzası doğrulanamadı"},
      {"package larger than the bound",
       [](Client& c) {
         c.publish("0.1.8");
         auto m = slurp(c.server.root() / "istemci" / "latest.json");
         const auto from = m.find(c.server.url("/files/paket"));
         // Points the manifest at a 600000000-byte body, larger than the 536870912 named in the
         // expected error.
         m.replace(from, c.server.url("/files/paket").size(), c.server.url("/zeros/600000000"));
         spit(c.server.root() / "istemci" / "latest.json", m);
       },
       true, "536870912 bayt sınırını aşıyor"},
      {"trusted comment edited",
       [](Client& c) {
         c.publish("0.1.8", "", [](std::string sig) {
           return replace_line(sig, 2, "trusted comment: başka bir sürüm");
         });
       },
       true, "genel imzası doğrulanamadı"},
      {"signature made by another key",
       [](Client& c) {
         auto other = SigningKey::make(c.dir.path / "baska");
         c.publish("0.1.8", "", [&](std::string) { return other.sign(c.server.root() / "paket"); });
       },
       false, "başka bir anahtarla"},
      {"global signature removed",
       [](Client& c) {
         // Everything from the trusted comment on is cut, so the file lacks its last two lines and
         // is rejected by its shape.
         c.publish("0.1.8", "",
                   [](std::string sig) { return sig.substr(0, sig.find("trusted comment")); });
       },
       false, "imza dosyası"},
      {"key id changed",
       [](Client& c) {
         // Offset 5 lies inside the key id bytes that follow the two algorithm bytes, so the file
         // seems to come from another key.
         c.publish("0.1.8", "", [](std::string sig) { return flip_signature_byte(sig, 5, 0x01); });
       },
       false, "başka bir anahtarla"},
      {"algorithm bytes changed",
       [](Client& c) {
         c.publish("0.1.8", "", [](std::string sig) { return flip_signature_byte(sig, 0, 0x08); });
       },
       false, "algoritması bilinmiyor"},
      {"signature file of the wrong shape",
       [](Client& c) { c.publish("0.1.8", "", [](std::string) { return std::string("imza\n"); }); },
       false, "imza dosyası"},
  };
  for (const auto& t : cases) {
    // A fresh Client per case, so the log, slot, events and download directory start empty each
    // time.
    Client c;
    t.publish(c);
    // With an hour between checks, only the first, silent check runs while the case is observed.
    update_watch_task(c.handle(), 1h);
    const auto lines = c.log_when(t.found_first ? 2 : 1);
    ASSERT_EQ(lines.size(), t.found_first ? 2u : 1u) << t.name;
    if (t.found_first) {
      EXPECT_EQ(lines[0], found) << t.name;
    }
    EXPECT_TRUE(lines.back().starts_with("güncelleme hatası: ")) << t.name << ": " << lines.back();
    EXPECT_NE(lines.back().find(t.says), std::string::npos) << t.name << ": " << lines.back();
    EXPECT_EQ(c.installer->count(), 0u) << t.name;
    EXPECT_EQ(c.downloads_count(), 0u) << t.name;  // the download is deleted
    EXPECT_EQ(c.stored(), std::nullopt) << t.name;
    EXPECT_TRUE(c.events().empty()) << t.name;
  }
  // Malformed Base64 in the manifest.
  Client c;
  c.publish("0.1.8");
  auto m = slurp(c.server.root() / "istemci" / "latest.json");
  // 13 is the length of `"signature":"`, so the first four Base64 characters become "*!*!". `*` is
  // symbol 42, so decoding fails at offset 0, before any download.
  m.replace(m.find("\"signature\":\"") + 13, 4, "*!*!");
  spit(c.server.root() / "istemci" / "latest.json", m);
  update_watch_task(c.handle(), 1h);
  EXPECT_EQ(c.log_when(1),
            std::vector<std::string>{
                "güncelleme hatası: imza Base64 değil: Invalid symbol 42, offset 0."});
}

TEST(UpdateWatchTask, ChecksSilentlyFirstThenAnnouncesAfterEachWait) {
  Client c;
  c.publish("0.1.7");
  // A 300 ms wait lets several later, announcing checks run within the test.
  update_watch_task(c.handle(), 300ms);
  EXPECT_EQ(c.log_when(1), std::vector<std::string>{"güncelleme yok"});
  // Later checks that find nothing write nothing.
  for (int i = 0; i < 1000 && c.manifest_requests() < 3; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GE(c.manifest_requests(), 3u);
  EXPECT_EQ(c.log(), std::vector<std::string>{"güncelleme yok"});
  // A version published while it runs: announced, stored, not installed.
  c.publish("0.1.8");
  const auto lines = c.log_when(2);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "yeni sürüm 0.1.8 indiriliyor (sessiz=false)");
  EXPECT_TRUE(c.backend->pump_until([&] { return !c.events().empty(); }, 10s));
  EXPECT_EQ(c.events()[0], "guncelleme-hazir \"0.1.8\"");
  EXPECT_EQ(c.stored(), "0.1.8");
  // Announcing checks store the version but never download the package.
  EXPECT_EQ(c.package_requests(), 0u);
  EXPECT_EQ(c.log_when(3).at(2), "yeni sürüm 0.1.8 indiriliyor (sessiz=false)");  // again and again
}

// Offline services fail every request, so the port in the address file is never contacted.
TEST(UpdateWatchTask, AnUnreachableServerIsLoggedAndCheckedAgainLater) {
  TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path.string());
  testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", "http://127.0.0.1:1");
  auto http = std::make_shared<testing::OfflineHttp>();
  auto app = app_builder(system_services(), testing::offline_services(http))
                 .backend(std::make_unique<HeadlessBackend>())
                 .build(generated_context(embedded_assets()));
  update_watch_task(app->handle(), 200ms);
  // Waiting for three requests shows checking goes on after failures.
  EXPECT_EQ(http->wait_for(3).size(), 3u);
  std::vector<std::string> lines;
  std::istringstream in(slurp(dir.path / "TembrisPOS" / "istemci.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
  // At least two lines, because the last request's line may not be written yet when the request is
  // recorded.
  ASSERT_GE(lines.size(), 2u);
  for (const auto& l : lines)
    EXPECT_EQ(l,
              "güncelleme hatası: sürüm bildirimi alınamadı "
              "(http://127.0.0.1:1/istemci/latest.json): test: ağ yok");
}

TEST(UpdateWatchTask, ASilentCheckThatFindsAnUpdateEndsTheClientOnceTheInstallerRuns) {
  // The "fast" style forks without re-executing the test, so the child carries this Client; it is
  // built unstarted so the application exists only in the child.
  GTEST_FLAG_SET(death_test_style, "fast");
  Client c(std::string(), false);
  c.package = slurp(VELUNDAR_STANDIN_INSTALLER);
  c.publish("0.1.8");
  const auto record = c.dir.path / "kayit";
  // The child must exit with code 0 by itself once the installer runs. If it does not, it sleeps
  // 120 s and exits with 3, failing the expectation.
  EXPECT_EXIT(
      {
        setenv("VELUNDAR_STANDIN_OUT", record.c_str(), 1);
        setenv("VELUNDAR_STANDIN_CLIENT_PID", std::to_string(::getpid()).c_str(), 1);
        c.start({platform::updater::system_http_client(), platform::updater::system_installer(),
                 c.downloads});
        update_watch_task(c.handle(), 1h);
        std::this_thread::sleep_for(120s);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  auto text = testing::wait_for_file(record);
  ASSERT_TRUE(text.has_value()) << "the installer left no record";
  const auto rec = testing::parse_record(*text);
  EXPECT_EQ(testing::record_args(rec), testing::expected_installer_args());
  EXPECT_EQ(rec.find("client_ended")->second, "yes");
  // The log is on disk under the shared temporary directory, so the parent reads what the child
  // wrote: only the found line, with no error after it.
  EXPECT_EQ(c.log(), std::vector<std::string>{"yeni sürüm 0.1.8 indiriliyor (sessiz=true)"});
  EXPECT_EQ(c.package_requests(), 1u);
}

TEST(UpdateWatchTask, ASilentInstallationThatFailsLogsBothLinesAndStoresNothing) {
  Client c;
  c.publish("0.1.8");
  // Removing the package makes the download answer 404 after the version was found.
  fs::remove(c.server.root() / "paket");
  update_watch_task(c.handle(), 1h);
  const auto lines = c.log_when(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "yeni sürüm 0.1.8 indiriliyor (sessiz=true)");
  EXPECT_EQ(lines[1], "güncelleme hatası: paket indirilemedi (" + c.server.url("/files/paket") +
                          "): sunucu 404 durum koduyla yanıt verdi (" +
                          c.server.url("/files/paket") + ")");
  EXPECT_EQ(c.stored(), std::nullopt);
  EXPECT_TRUE(c.events().empty());
}

TEST(UpdateCommands, CheckUpdateAnswersNullOrTheVersion) {
  Client c;
  c.publish("0.1.7");
  // The command answers JSON null, not an error, when nothing newer is offered.
  EXPECT_EQ(c.call("check_update"), platform::shell::Result(nullptr));
  c.publish("0.1.8");
  EXPECT_EQ(c.call("check_update"), platform::shell::Result("0.1.8"));
  EXPECT_EQ(c.log(), std::vector<std::string>{"yeni sürüm 0.1.8 indiriliyor (sessiz=false)"});
  EXPECT_EQ(c.events(), std::vector<std::string>{"guncelleme-hazir \"0.1.8\""});
  // Nothing newer any more: null, and the stored update stays.
  c.publish("0.1.7");
  EXPECT_EQ(c.call("check_update"), platform::shell::Result(nullptr));
  EXPECT_EQ(c.stored(), "0.1.8");
  fs::remove(c.server.root() / "istemci" / "latest.json");
  auto r = c.call("check_update");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("sürüm bildirimi alınamadı")) << r.error();
}

TEST(UpdateCommands, InstallUpdateUsesTheStoredUpdateWithoutANewCheck) {
  Client c;
  c.publish("0.1.8");
  ASSERT_EQ(c.call("check_update"), platform::shell::Result("0.1.8"));
  const auto manifests = c.manifest_requests();
  // Publishing an older version shows install_update reads the slot without fetching the manifest.
  c.publish("0.1.7");  // the server no longer offers it: a stored update does not ask again
  auto r = c.call("install_update");
  ASSERT_FALSE(r.has_value());  // the test's installer refuses to start
  EXPECT_EQ(r.error(), "kurulum programı başlatılamadı: test: başlatılmadı");
  EXPECT_EQ(c.installer->packages, std::vector<std::string>{c.package});
  EXPECT_EQ(c.manifest_requests(), manifests);
  EXPECT_EQ(c.package_requests(), 1u);
  // The slot is emptied when install_update takes it, and a failed start does not refill it.
  EXPECT_EQ(c.stored(), std::nullopt);  // taken, and not put back after the failure
  // The next one checks the server again, which offers nothing newer.
  EXPECT_EQ(c.call("install_update"), platform::shell::Result(std::unexpected("Güncelleme yok")));
  EXPECT_EQ(c.manifest_requests(), manifests + 1);
  EXPECT_EQ(c.log(), std::vector<std::string>{"yeni sürüm 0.1.8 indiriliyor (sessiz=false)"});
}

TEST(UpdateCommands, InstallUpdateWhoseDownloadFailsIsNotRetriedFromTheSlot) {
  Client c;
  c.publish("0.1.8");
  ASSERT_EQ(c.call("check_update"), platform::shell::Result("0.1.8"));
  // The check stored 0.1.8, but its package is gone, so the install that takes it fails to
  // download.
  fs::remove(c.server.root() / "paket");
  auto r = c.call("install_update");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("paket indirilemedi")) << r.error();
  const auto manifests = c.manifest_requests();
  // The failed update was not put back, so the slot is empty and the call checks again.
  r = c.call("install_update");  // checks again, finds 0.1.8 again, fails the same way
  EXPECT_TRUE(!r && r.error().starts_with("paket indirilemedi")) << (r ? "" : r.error());
  EXPECT_EQ(c.manifest_requests(), manifests + 1);
  EXPECT_EQ(c.downloads_count(), 0u);
  // The single event is the one from check_update.
  EXPECT_EQ(c.events().size(), 1u);  // install_update emits nothing
}

TEST(UpdateCommands, OfTwoConcurrentInstallsOnlyOneGetsTheStoredUpdate) {
  Client c;
  c.publish("0.1.8");
  ASSERT_EQ(c.call("check_update"), platform::shell::Result("0.1.8"));
  const auto manifests = c.manifest_requests();
  {
    std::lock_guard lock(c.installer->mu);
    // Closing the gate makes the first installer start block, so both calls overlap.
    c.installer->open = false;
  }
  platform::shell::headless::PendingCall calls[] = {c.backend->call("install_update"),
                                                    c.backend->call("install_update")};
  auto done = [&](int i) { return calls[i].answered(); };
  // One took the stored update and holds the installer's start; the other found the slot empty,
  // checked by itself and stopped short of the installer.
  ASSERT_TRUE(c.backend->pump_until([&] { return done(0) || done(1); }, 60s));
  // The call that answers first is the one that found the slot empty and refused, since the other
  // is held in the installer.
  const int later = done(0) ? 0 : 1;
  auto r = calls[later].get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "başka bir güncelleme kuruluyor; bu kurulum başlatılmadı");
  // Only the refused call fetched the manifest again; the blocked one used the stored update.
  EXPECT_EQ(c.manifest_requests(), manifests + 1);
  EXPECT_EQ(c.installer->count(), 1u);
  {
    std::lock_guard lock(c.installer->mu);
    // Set under the lock and notified, so start()'s wait sees the change and returns its refusal.
    c.installer->open = true;
    c.installer->cv.notify_all();
  }
  ASSERT_TRUE(c.backend->pump_until([&] { return done(1 - later); }, 60s));
  EXPECT_EQ(calls[1 - later].get().error(), "kurulum programı başlatılamadı: test: başlatılmadı");
}

}  // namespace
}  // namespace velundar
