// The update facility's WinHTTP client and its check, download and verification under Wine,
// against the host's update servers of update_servers.py: plain http, https with the CA that
// test_ca_store put into the prefix's Root store, and https with a CA nobody trusts.
#include "platform/updater/updater.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "files.hpp"
#include "platform/os/env.hpp"
#include "platform/os/paths.hpp"
#include "transfer_cases.hpp"
#include "winsock_listener.hpp"

namespace platform::updater {
namespace {

using namespace std::chrono_literals;
using velundar::testing::ListenerOptions;
using velundar::testing::read_file;
using velundar::testing::TempDir;
using velundar::testing::test_rules;
using velundar::testing::WinsockListener;
namespace fs = std::filesystem;

// Loaded once: the folder named by VELUNDAR_UPDATE_DIR, and from its servers.json a port for each
// server name and the Base64 public key. A missing variable or file throws from value() on first
// use.
struct Servers {
  fs::path dir;
  boost::json::object ports;
  std::string pubkey;  // Base64 of the public-key file the packages are signed for

  static const Servers& get() {
    // A function-local static, initialized on the first call in a thread-safe way and shared by
    // every test after it.
    static const Servers s = [] {
      Servers s;
      s.dir = platform::os::path_from_utf8(platform::os::env_var("VELUNDAR_UPDATE_DIR").value());
      const auto info = boost::json::parse(read_file(s.dir / "servers.json").value()).as_object();
      s.ports = info.at("ports").as_object();
      s.pubkey = std::string(info.at("pubkey").as_string());
      return s;
    }();
    return s;
  }

  // `server`: "http", "other" (on 127.0.0.2), "https" or "untrusted".
  std::string url(const std::string& server, std::string_view path) const {
    const bool tls = server == "https" || server == "untrusted";
    return std::string(tls ? "https://" : "http://") +
           (server == "other" ? "127.0.0.2" : "127.0.0.1") + ":" +
           std::to_string(ports.at(server).as_int64()) + std::string(path);
  }
  // The exact bytes a served file should deliver, read from the kok folder.
  std::string file(const std::string& name) const { return read_file(dir / "kok" / name).value(); }
};

TEST(WinHttpClient, KeepsToTheTransferRules) {
  const Servers& s = Servers::get();
  const std::string whole = s.file("dosya");
  // The size must be known exactly, because the bound cases below sit at 300000 and 299999.
  ASSERT_EQ(whole.size(), 300000u);
  auto client = system_http_client();
  // With its queue filled this listener never completes a handshake, so connecting hangs until the
  // client's own time-out.
  WinsockListener never_accepts(
      ListenerOptions{.address = "127.0.0.1", .reply = {}, .read_delay = 0ms, .accept = false});
  never_accepts.fill_queue();
  // A TLS handshake to it gets no answer, which tests the time-out before any response.
  WinsockListener silent;  // accepts and reads, never answers
  const std::string file_url = "file://" + (s.dir / "kok" / "dosya").generic_string();
  // Each case gives a URL, transfer rules and the expected error fragment; nullptr means all of
  // `whole` must arrive. test_rules() allows 1048576 bytes and insecure transport, and
  // test_rules(n, false) refuses plain http. The bound is inclusive: 300000 passes for the
  // 300000-byte file, and 299999 fails.
  const velundar::testing::TransferCase cases[] = {
      {"plain http", s.url("http", "/files/dosya"), test_rules(), nullptr},
      {"https with the CA in the store", s.url("https", "/files/dosya"), test_rules(), nullptr},
      {"https only", s.url("https", "/files/dosya"), test_rules(1 << 20, false), nullptr},
      {"exactly at the bound", s.url("http", "/files/dosya"), test_rules(300000), nullptr},
      {"five redirects", s.url("https", "/redirect/5/files/dosya"), test_rules(), nullptr},
      {"six redirects", s.url("http", "/redirect/6/files/dosya"), test_rules(),
       "5 yönlendirmeden fazlası izlenmez"},
      {"redirect relative to the current path", s.url("http", "/to?url=files/dosya"), test_rules(),
       nullptr},
      {"redirect to another host", s.url("http", "/to?url=" + s.url("other", "/files/dosya")),
       test_rules(), nullptr},
      {"redirect to file://", s.url("http", "/to?url=" + file_url), test_rules(),
       "yalnızca http ve https adresleri alınır"},
      {"file:// itself", file_url, test_rules(), "yalnızca http ve https adresleri alınır"},
      {"plain http without insecure transport", s.url("http", "/files/dosya"),
       test_rules(1 << 20, false), "yalnızca https adresleri alınır"},
      {"https redirecting to http without insecure transport",
       s.url("https", "/to?url=" + s.url("http", "/files/dosya")), test_rules(1 << 20, false),
       "yalnızca https adresleri alınır"},
      {"https with a CA the store does not know", s.url("untrusted", "/files/dosya"), test_rules(),
       "sunucunun sertifikası doğrulanamadı"},
      {"not found", s.url("http", "/status/404"), test_rules(), "404 durum koduyla"},
      {"server error", s.url("https", "/status/500"), test_rules(), "500 durum koduyla"},
      {"truncated", s.url("http", "/truncated/dosya"), test_rules(), "aktarım başarısız"},
      {"announced larger than the bound", s.url("http", "/zeros/2000000"), test_rules(),
       "1048576 bayt sınırını aşıyor"},
      {"larger than the bound, unannounced", s.url("http", "/zeros-unsized/2000000"), test_rules(),
       "1048576 bayt sınırını aşıyor"},
      {"one byte past the bound", s.url("https", "/files/dosya"), test_rules(299999),
       "299999 bayt sınırını aşıyor"},
      {"stalled after the headers", s.url("http", "/stall"), test_rules(),
       "1.5 saniyede 1024 bayttan az"},
      // Every piece comes within the client's waiting slice, so only a check after each step
      // sees that too little arrives (the 3,000 bytes would be whole after 6 s).
      {"trickling too slowly", s.url("http", "/trickle/10/20/kucuk"), test_rules(),
       "1.5 saniyede 1024 bayttan az"},
      {"slow but steady", s.url("http", "/trickle/8000/40/dosya"), test_rules(), nullptr},
      {"handshake never answered", "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
       test_rules(), "1.5 saniyede"},
      {"connection refused", "http://127.0.0.1:1/", test_rules(), "sunucuya bağlanılamadı"},
      {"never accepted", "http://127.0.0.1:" + std::to_string(never_accepts.port()) + "/",
       test_rules(), "sunucuya 1.5 saniyede bağlanılamadı"},
  };
  // check_transfer runs the case on the one client and compares the result against the whole file.
  for (const auto& c : cases) velundar::testing::check_transfer(*client, c, whole);
}

TEST(WinHttpClient, ASinkThatStopsEndsTheTransfer) {
  size_t got = 0;
  auto r = system_http_client()->get(Servers::get().url("http", "/zeros/100000000"),
                                     test_rules(200000000), [&](std::string_view piece) {
                                       got += piece.size();
                                       // Returning false asks for the transfer to end. It does so
                                       // once at least 100000 bytes have been seen.
                                       return got < 100000;
                                     });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "");  // the sink's reason is the caller's
  // Far below the body's size, so the transfer stopped soon after the sink refused.
  EXPECT_LT(got, 1000000u);
}

TEST(UpdaterDownload, ChecksDownloadsAndVerifiesOverHttpAndHttps) {
  const Servers& s = Servers::get();
  const struct {
    const char* name;
    const char* manifest;
    bool insecure;
    const char* says;  // nullptr: the package arrives verified
  } cases[] = {
      {"http", "/files/latest-http.json", true, nullptr},
      {"https, https only", "/files/latest-https.json", false, nullptr},
      {"package changed by one byte", "/files/latest-bozuk.json", false,
       "paketin imzası doğrulanamadı"},
  };
  for (const auto& c : cases) {
    // A fresh download folder for each case, so the emptiness check sees only that case's
    // leftovers.
    TempDir downloads;
    Settings settings;
    settings.endpoints = {s.url(c.insecure ? "http" : "https", c.manifest)};
    settings.pubkey = s.pubkey;
    // Only the plain-http case turns on insecure transport. The https cases run with it off.
    settings.dangerous_insecure_transport = c.insecure;
    // The updater is told it is version 0.1.7, so the manifests' 0.1.8 counts as newer.
    auto updater = UpdaterBuilder(settings, "VELUNDAR", "0.1.7",
                                  {system_http_client(), system_installer(), downloads.path})
                       .build();
    ASSERT_TRUE(updater.has_value()) << c.name << ": " << updater.error();
    auto found = updater->check();
    ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error();
    // check's result nests two layers: the outer one fails on an error, and the inner one is empty
    // when no update is found. Both must hold a value here.
    ASSERT_TRUE(found->has_value()) << c.name;
    EXPECT_EQ((*found)->version(), "0.1.8") << c.name;
    size_t bytes = 0;
    auto package = (*found)->download([&](size_t n) { bytes += n; }, {});
    if (!c.says) {
      ASSERT_TRUE(package.has_value()) << c.name << ": " << package.error();
      EXPECT_TRUE(read_file(*package) == s.file("kurulum-0.1.8")) << c.name;
      // The progress counts add up to 60000.
      EXPECT_EQ(bytes, 60000u) << c.name;
      continue;
    }
    ASSERT_FALSE(package.has_value()) << c.name;
    EXPECT_NE(package.error().find(c.says), std::string::npos) << c.name << ": " << package.error();
    // After a failed signature check the download folder is left empty, so the rejected package
    // does not stay on disk.
    EXPECT_TRUE(fs::is_empty(downloads.path)) << c.name;
  }
}

}  // namespace
}  // namespace platform::updater
