// The update facility against real components: keys and signatures from the minisign tool, the
// test's update server (http and https with a throwaway CA) and the stand-in installer.
#include "platform/updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>

#include "files.hpp"
#include "loopback_listener.hpp"
#include "platform/os/base64.hpp"
#include "platform/updater/minisign.hpp"
#include "scoped_env.hpp"
#include "transfer_cases.hpp"
#include "update_fixture.hpp"

namespace platform::updater {
namespace {

using namespace std::chrono_literals;
using velundar::testing::base64_encode;
using velundar::testing::manifest_json;
using velundar::testing::SigningKey;
using velundar::testing::slurp;
using velundar::testing::spit;
using velundar::testing::TempDir;
using velundar::testing::test_rules;
using velundar::testing::TestCa;
using velundar::testing::UpdateServer;
namespace fs = std::filesystem;

// Runs the minisign tool in quiet verify mode on the key, file and signature files. A tool that
// cannot be started counts as a rejection, the same as a non-zero exit.
bool minisign_accepts(const fs::path& pub, const fs::path& file, const fs::path& sig) {
  auto r = platform::os::run_process(
      "minisign", {"-V", "-q", "-p", pub.string(), "-m", file.string(), "-x", sig.string()});
  return r && r->exit_code == 0;
}

// Produces the library's verdict from in-memory text. A key or signature that cannot be parsed
// returns the parser's own error unchanged. Otherwise the bytes pass through FileVerifier piece by
// piece, and finish, which is also handed the whole text, decides.
std::expected<void, std::string> our_verdict(const std::string& pub_text, const std::string& file,
                                             const std::string& sig) {
  auto key = minisign::read_public_key(pub_text);
  if (!key) return std::unexpected(key.error());
  auto s = minisign::read_signature(sig);
  if (!s) return std::unexpected(s.error());
  minisign::FileVerifier v(*key, *s);
  // Odd piece sizes, so hashing across piece borders is exercised.
  for (size_t i = 0; i < file.size(); i += 7) v.update(std::string_view(file).substr(i, 7));
  return v.finish(file);
}

// Line `n` of a text, replaced.
std::string with_line(const std::string& text, size_t n, const std::string& line) {
  // Splits on '\n' and writes every line back with a '\n', so a text without a final newline gains
  // one. An index past the last line throws std::out_of_range from at(). Replacing a line with ""
  // leaves an empty line in place rather than removing it.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string line_of(const std::string& text, size_t n) {
  std::istringstream in(text);
  std::string l;
  for (size_t i = 0; i <= n; ++i) std::getline(in, l);
  return l;
}

// The signature line's bytes changed at `at` by xor with `mask`.
std::string with_signature_byte(const std::string& sig, size_t at, unsigned char mask) {
  auto bytes = platform::os::decode_base64_strict(line_of(sig, 1)).value();
  bytes[at] = static_cast<char>(bytes[at] ^ mask);
  return with_line(sig, 1, base64_encode(bytes));
}

// dir is declared first, so it is built before the two keys that create their files under
// dir.path. Members are initialised in declaration order, so moving it down would use an unbuilt
// path.
struct Keys {
  TempDir dir;
  SigningKey key = SigningKey::make(dir.path / "anahtar");
  SigningKey other = SigningKey::make(dir.path / "baska");
};

TEST(Minisign, AgreesWithTheMinisignToolOnSignaturesAndTamperedOnes) {
  Keys k;
  const auto file = k.dir.path / "paket";
  // A file of exactly kLegacyMaxBytes can still be checked in the legacy form. The next test shows
  // that one byte more is refused.
  spit(file, velundar::testing::pattern_bytes(minisign::kLegacyMaxBytes));
  // false signs in the prehashed form and true in the legacy form. Every case below runs under
  // both.
  for (bool legacy : {false, true}) {
    const std::string sig = k.key.sign(file, legacy, "sürüm 0.1.8");
    const std::string data = slurp(file);
    std::string changed = data;
    // Flipping the lowest bit of byte 5000 requires the file to be longer than 5000 bytes.
    changed[5000] ^= 1;
    // Signs the same file with the second key. Checking it against the first key must fail on the
    // key id, not on the signature bytes.
    const std::string by_other = k.other.sign(file, legacy);
    const struct {
      const char* name;
      std::string file, sig;
      const char* says;  // nullptr: accepted
    } cases[] = {
        {"as signed", data, sig, nullptr},
        {"file changed by one byte", changed, sig, "paketin imzası doğrulanamadı"},
        {"signed by another key", data, by_other, "başka bir anahtarla"},
        {"trusted comment edited", data, with_line(sig, 2, "trusted comment: sürüm 9.9.9"),
         "genel imzası doğrulanamadı"},
        // minisign reads trusted comments of up to 8,173 bytes; a longer one must be refused,
        // not handed to the library (it aborts on fields of 64 KiB and more).
        {"longest trusted comment, edited", data,
         with_line(sig, 2, "trusted comment: " + std::string(minisign::kMaxTrustedComment, 'a')),
         "genel imzası doğrulanamadı"},
        {"trusted comment one byte too long", data,
         with_line(sig, 2,
                   "trusted comment: " + std::string(minisign::kMaxTrustedComment + 1, 'a')),
         "güvenilir yorum"},
        {"trusted comment of 70,000 bytes", data,
         with_line(sig, 2, "trusted comment: " + std::string(70000, 'a')), "güvenilir yorum"},
        {"global signature of another file", data,
         with_line(sig, 3, line_of(k.key.sign(k.dir.path / "anahtar" / "anahtar.pub"), 3)),
         "genel imzası doğrulanamadı"},
        {"global signature removed", data, with_line(sig, 3, ""), "genel imza satırı"},
        {"key id changed", data, with_signature_byte(sig, 4, 0x10), "başka bir anahtarla"},
        {"algorithm bytes changed", data, with_signature_byte(sig, 0, 0x08),
         "algoritması bilinmiyor"},
        {"switched to the other form", data, with_signature_byte(sig, 1, 0x20),
         "paketin imzası doğrulanamadı"},
        {"signature bytes changed", data, with_signature_byte(sig, 40, 0x01),
         "paketin imzası doğrulanamadı"},
    };
    // Every case overwrites the same two files, so the tool always sees exactly the bytes that
    // our_verdict is given.
    for (const auto& c : cases) {
      const auto f = k.dir.path / "dosya", s = k.dir.path / "dosya.minisig";
      spit(f, c.file);
      spit(s, c.sig);
      const auto ours = our_verdict(k.key.pub_text, c.file, c.sig);
      // First, both verifiers must agree on accept or reject. The legacy flag is added to the
      // message because the two passes share case names.
      EXPECT_EQ(ours.has_value(), minisign_accepts(k.key.pub, f, s))
          << c.name << (legacy ? " (legacy)" : "");
      // Then a rejection must carry the expected fragment. An accepted case prints the error text,
      // if any, to explain a failure.
      if (c.says) {
        ASSERT_FALSE(ours.has_value()) << c.name;
        EXPECT_NE(ours.error().find(c.says), std::string::npos) << c.name << ": " << ours.error();
      } else {
        EXPECT_TRUE(ours.has_value()) << c.name << ": " << ours.error();
      }
    }
  }
}

TEST(Minisign, ALegacySignatureIsCheckedOnlyUpToTheLibrarysBound) {
  Keys k;
  const auto file = k.dir.path / "paket";
  // One byte over the legacy bound. The legacy form must be refused with a message naming the
  // bound, while the prehashed signature of the same file is still accepted.
  spit(file, velundar::testing::pattern_bytes(minisign::kLegacyMaxBytes + 1));
  const std::string data = slurp(file);
  auto legacy = our_verdict(k.key.pub_text, data, k.key.sign(file, true));
  ASSERT_FALSE(legacy.has_value());
  EXPECT_NE(legacy.error().find("en fazla 64000 baytlık"), std::string::npos) << legacy.error();
  EXPECT_TRUE(our_verdict(k.key.pub_text, data, k.key.sign(file, false)).has_value());
}

TEST(Minisign, AgreesWithTheMinisignToolOnRandomDamage) {
  Keys k;
  const auto file = k.dir.path / "paket";
  spit(file, velundar::testing::pattern_bytes(3000));
  const std::string data = slurp(file);
  const std::string sig = k.key.sign(file);
  // A fixed seed makes the 60 mutations the same on every run, so a disagreement can be
  // reproduced.
  std::mt19937 rng(11);
  int refused = 0;
  for (int i = 0; i < 60; ++i) {
    std::string bad = sig;
    // A character of the signature or the global-signature line, or of a comment.
    const size_t at = std::uniform_int_distribution<size_t>(0, bad.size() - 2)(rng);
    // Newlines are left alone so the four-line structure survives. A skipped draw still uses up
    // one of the 60 iterations.
    if (bad[at] == '\n') continue;
    // The replacement mixes Base64 characters, '=', a space and '\r', so some damage keeps a line
    // decodable and some breaks it. The drawn character can equal the one already there, which
    // leaves the signature unchanged.
    bad[at] = "AQgw+/=z \r"[std::uniform_int_distribution<int>(0, 9)(rng)];
    const auto s = k.dir.path / "dosya.minisig";
    spit(s, bad);
    const bool ours = our_verdict(k.key.pub_text, data, bad).has_value();
    // minisign ignores the untrusted comment's text; so do we.
    EXPECT_EQ(ours, minisign_accepts(k.key.pub, file, s)) << i << ":\n" << bad;
    // Counts rejections only. Unchanged or comment-only mutations are accepted by both verifiers.
    refused += !ours;
  }
  // Requiring more than 20 rejections out of 60 keeps the agreement check from passing on mostly
  // harmless mutations.
  EXPECT_GT(refused, 20);
}

TEST(Minisign, ReadsKeysAndSignaturesOnlyInTheirShape) {
  Keys k;
  const std::string pub = k.key.pub_text;
  EXPECT_TRUE(minisign::read_public_key(pub).has_value());
  // The first line of the public-key file ends with the key id in text after "key ". key_id_text
  // of the parsed id must reproduce exactly that substring.
  const auto id_at = pub.find("key ") + 4;
  EXPECT_EQ(minisign::key_id_text(minisign::read_public_key(pub)->key_id),
            pub.substr(id_at, pub.find('\n') - id_at));
  // The fixed bytes pin the text form: the bytes are read from last to first in upper-case hex, so
  // 04 at the end leads as "4" with its zero dropped.
  EXPECT_EQ(minisign::key_id_text({0xAD, 0x71, 0xD3, 0xEB, 0x84, 0x5A, 0xF3, 0x04}),
            "4F35A84EBD371AD");
  // Each malformed key must be refused with its own fragment. The cases are: no lines, one line, a
  // first line without the comment prefix, an extra third line, non-Base64 text, 10 decoded bytes
  // instead of 42, and "ED" where a public key must carry "Ed".
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } keys[] = {
      {"empty", "", "oluşmuyor"},
      {"key line only", line_of(pub, 1), "oluşmuyor"},
      {"no comment prefix", "yorum\n" + line_of(pub, 1) + "\n", "oluşmuyor"},
      {"three lines", pub + "fazla\n", "oluşmuyor"},
      {"not Base64", "untrusted comment: x\nRWS*\n", "Base64 değil"},
      {"short", "untrusted comment: x\n" + base64_encode("Ed12345678") + "\n", "42 bayt değil"},
      {"other algorithm", with_line(pub, 1, base64_encode("ED" + std::string(40, 'a'))),
       "\"Ed\" değil"},
  };
  for (const auto& c : keys) {
    auto r = minisign::read_public_key(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.name << ": " << r.error();
  }
}

// --- transfers -----------------------------------------------------------------

struct Served {
  TempDir dir;
  TestCa ca = TestCa::make(dir.path / "ca");
  UpdateServer http{dir.path / "kok"};
  UpdateServer other{dir.path / "kok", nullptr, "127.0.0.2"};
  UpdateServer https{dir.path / "kok", &ca};
  // The 300000-byte size is what the "exactly at the bound" (300000) and "one byte past the bound"
  // (299999) cases rely on.
  Served() { spit(dir.path / "kok" / "dosya", velundar::testing::pattern_bytes(300000)); }
};

TEST(CurlHttpClient, KeepsToTheTransferRules) {
  Served s;
  const std::string whole = slurp(s.dir.path / "kok" / "dosya");
  // This client trusts the test CA file in addition to what it otherwise trusts. The https cases
  // depend on it.
  auto client = system_http_client({s.ca.ca.string()});
  // Provides a port for the "never accepted" case, where the connection does not complete within
  // the connect limit.
  velundar::testing::SilentListener silent;
  // A local file URL, used directly and as a redirect target, to show that schemes other than http
  // and https are refused in both places.
  const std::string file_url = "file://" + (s.dir.path / "kok" / "dosya").string();
  // The default rules' size bound appears in the expected messages as 1048576 bytes. The
  // https-to-http case passes false as the second argument to test_rules to forbid plain http. The
  // cases show that five redirects are followed, a sixth is refused, and a redirect to another
  // host is allowed.
  const velundar::testing::TransferCase cases[] = {
      {"plain http", s.http.url("/files/dosya"), test_rules(), nullptr},
      {"https with the trusted CA", s.https.url("/files/dosya"), test_rules(), nullptr},
      {"exactly at the bound", s.http.url("/files/dosya"), test_rules(300000), nullptr},
      {"five redirects", s.http.url("/redirect/5/files/dosya"), test_rules(), nullptr},
      {"six redirects", s.http.url("/redirect/6/files/dosya"), test_rules(),
       "5 yönlendirmeden fazlası izlenmez"},
      {"redirect to another host", s.http.url("/to?url=" + s.other.url("/files/dosya")),
       test_rules(), nullptr},
      {"redirect to file://", s.http.url("/to?url=" + file_url), test_rules(),
       "yalnızca http ve https adresleri alınır"},
      {"file:// itself", file_url, test_rules(), "yalnızca http ve https adresleri alınır"},
      {"https redirecting to http without insecure transport",
       s.https.url("/to?url=" + s.http.url("/files/dosya")), test_rules(1 << 20, false),
       "yalnızca https adresleri alınır"},
      {"not found", s.http.url("/status/404"), test_rules(), "404 durum koduyla"},
      {"server error", s.http.url("/status/500"), test_rules(), "500 durum koduyla"},
      {"truncated", s.http.url("/truncated/dosya"), test_rules(), "aktarım başarısız"},
      {"announced larger than the bound", s.http.url("/zeros/2000000"), test_rules(),
       "1048576 bayt sınırını aşıyor"},
      {"larger than the bound, unannounced", s.http.url("/zeros-unsized/2000000"), test_rules(),
       "1048576 bayt sınırını aşıyor"},
      {"one byte past the bound", s.http.url("/files/dosya"), test_rules(299999),
       "299999 bayt sınırını aşıyor"},
      {"stalled after the headers", s.http.url("/stall"), test_rules(),
       "1.5 saniyede 1024 bayttan az"},
      {"slow but steady", s.http.url("/trickle/8000/40/dosya"), test_rules(), nullptr},
      {"connection refused", "http://127.0.0.1:1/", test_rules(), "sunucuya bağlanılamadı"},
      {"never accepted", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", test_rules(),
       "1.5 saniyede bağlanılamadı"},
  };
  // check_transfer compares each successful body against the served file's full contents.
  for (const auto& c : cases) velundar::testing::check_transfer(*client, c, whole);
  // Without the test CA, the system's store does not know the server.
  auto r = system_http_client()->get(s.https.url("/files/dosya"), test_rules(),
                                   [](std::string_view) { return true; });
  // The sink accepts every piece, so only the certificate check can end this transfer.
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("sertifikası doğrulanamadı"), std::string::npos) << r.error();
}

TEST(CurlHttpClient, ASinkThatStopsEndsTheTransfer) {
  Served s;
  size_t got = 0;
  // The 200000000-byte bound leaves room for the whole 100000000-byte body, so only the sink can
  // end the transfer. The sink returns false once got reaches 100000.
  auto r = system_http_client()->get(s.http.url("/zeros/100000000"), test_rules(200000000),
                                   [&](std::string_view piece) {
                                     got += piece.size();
                                     return got < 100000;
                                   });
  ASSERT_FALSE(r.has_value());
  // Ending well under 1000000 bytes shows the transfer stopped soon after the sink refused, not at
  // the end of the body.
  EXPECT_LT(got, 1000000u);
}

// --- the facility ----------------------------------------------------------------

// Records how it was asked to start and answers as told; never starts anything.
class RecordingInstaller final : public Installer {
 public:
  // Under the lock, records the call, wakes anyone waiting for a start, and then blocks until
  // released is true. The result is always an error, so callers take the failed-start path.
  // released starts as true, so the wait returns at once unless a test has cleared it.
  std::expected<void, std::string> start(const fs::path& package, std::string_view mode) override {
    std::unique_lock lock(mu);
    struct stat st {};
    ::stat(package.parent_path().c_str(), &st);
    // The contents and folder mode are read during start itself, because the download is deleted
    // after a failed start. If stat fails, st stays zeroed and the mode recorded is 0.
    starts.push_back({package, std::string(mode), slurp(package), st.st_mode & 0777});
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    return std::unexpected(std::string("test: başlatılmadı"));
  }
  struct Start {
    fs::path package;
    std::string mode, bytes;
    // Only the permission bits (mode & 0777) are recorded, for example 0700.
    unsigned folder_mode;
  };
  // Guards starts and released. cv signals both a new start and a release.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Start> starts;
  // Set to false by a test to hold a start inside start() until the test sets it back and
  // notifies.
  bool released = true;
};

// dir comes first so the key, the server root and downloads can all live under it. The downloads
// folder is created in the constructor.
struct Facility {
  TempDir dir;
  SigningKey key = SigningKey::make(dir.path / "anahtar");
  UpdateServer server{dir.path / "kok"};
  fs::path downloads = dir.path / "tmp";
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  std::string package = velundar::testing::pattern_bytes(60000);  // legacy signatures too

  Facility() { fs::create_directories(downloads); }

  Services services() const { return {system_http_client(), installer, downloads}; }

  // With no list given, the default endpoint is the server's latest.json. Plain http is allowed
  // because this test server speaks only http.
  Settings settings(std::vector<std::string> endpoints = {}) const {
    Settings s;
    s.endpoints = endpoints.empty() ? std::vector{server.url("/files/latest.json")} : endpoints;
    s.pubkey = key.pub_base64;
    s.dangerous_insecure_transport = true;
    return s;
  }

  // The running version defaults to 0.1.7, so an offered 0.1.8 counts as newer.
  UpdaterBuilder builder(Settings s, std::string current = "0.1.7") const {
    return UpdaterBuilder(std::move(s), "VELUNDAR", std::move(current), services());
  }

  // Publishes the package under `name`, signed, and a manifest offering it as `version`.
  void publish(const std::string& version, const std::string& name = "kurulum-0.1.8",
               bool legacy = false) {
    // Each call overwrites both the package and latest.json. The manifest's single "linux-x86_64"
    // entry carries the package URL and the whole signature file in Base64.
    spit(server.root() / name, package);
    const std::string sig = key.sign(server.root() / name, legacy);
    spit(server.root() / "latest.json",
         manifest_json(version,
                       {{"linux-x86_64", {server.url("/files/" + name), base64_encode(sig)}}}));
  }

  // Builds a fresh updater on every call, so a manifest rewritten on disk is read anew. Build
  // failures come back as check errors.
  std::expected<std::optional<FoundUpdate>, std::string> check() const {
    auto u = builder(settings()).build();
    if (!u) return std::unexpected(u.error());
    return u->check();
  }

  bool downloads_empty() const { return fs::is_empty(downloads); }
};

TEST(UpdaterBuilder, EndpointsAndSettingsAreCheckedAtTheRightStep) {
  Facility f;
  auto url = [](const char* text) { return boost::urls::url(text); };
  {
    // Default settings allow plain http. Only the ftp endpoint is refused, with the exact message
    // checked below.
    auto b = f.builder(f.settings());
    EXPECT_TRUE(b.endpoints({url("http://kasa/istemci/latest.json")}).has_value());
    auto e = b.endpoints({url("ftp://kasa/latest.json")});
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), "güncelleme adresi http ya da https değil: ftp://kasa/latest.json");
  }
  {
    auto s = f.settings();
    // With plain http forbidden, https endpoints pass and http ones are refused with a longer
    // message.
    s.dangerous_insecure_transport = false;
    auto b = f.builder(s);
    EXPECT_TRUE(b.endpoints({url("https://kasa/istemci/latest.json")}).has_value());
    auto e = b.endpoints({url("http://kasa/istemci/latest.json")});
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(),
              "güncelleme adresi https değil ve düz http'ye izin verilmiyor: "
              "http://kasa/istemci/latest.json");
    // The configured list obeys the same rule when the updater is built.
    s.endpoints = {"http://kasa/latest.json"};
    EXPECT_FALSE(f.builder(s).build().has_value());
  }
  // Each change must make build() fail with its fragment. "0.1" lacks a part of a version, so the
  // error names the app name passed to the builder.
  const struct {
    const char* name;
    std::function<void(Settings&)> change;
    std::string current;
    const char* says;
  } cases[] = {
      {"no endpoint", [](Settings& s) { s.endpoints.clear(); }, "0.1.7", "verilmemiş"},
      {"key not Base64", [](Settings& s) { s.pubkey = "a b"; }, "0.1.7", "Base64 değil"},
      {"key file of the wrong shape", [](Settings& s) { s.pubkey = base64_encode("anahtar"); },
       "0.1.7", "genel anahtarı okunamadı"},
      {"running version unreadable", [](Settings&) {}, "0.1", "VELUNDAR sürümü geçersiz"},
  };
  for (const auto& c : cases) {
    auto s = f.settings();
    c.change(s);
    auto r = f.builder(s, c.current).build();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.name << ": " << r.error();
  }
}

TEST(UpdaterBuilder, ReadsTheConfigurationsBlock) {
  // The JSON keys are camelCase. installMode is read from inside the "windows" object into
  // install_mode.
  auto s = settings_from_json(boost::json::parse(R"({"dangerousInsecureTransportProtocol": true,
      "endpoints": ["https://a/istemci/latest.json"], "pubkey": "cHVi",
      "windows": {"installMode": "passive"}})"));
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_TRUE(s->dangerous_insecure_transport);
  EXPECT_EQ(s->endpoints, std::vector<std::string>{"https://a/istemci/latest.json"});
  EXPECT_EQ(s->pubkey, "cHVi");
  EXPECT_EQ(s->install_mode, "passive");
  // Each text must be refused: a non-object, endpoints that are not an array, a non-string
  // endpoint, no pubkey, a non-boolean transport flag, and a non-string install mode.
  for (const char* bad :
       {R"([])", R"({"endpoints": "x", "pubkey": "p"})", R"({"endpoints": [1], "pubkey": "p"})",
        R"({"endpoints": []})", R"({"pubkey": "p", "dangerousInsecureTransportProtocol": "yes"})",
        R"({"pubkey": "p", "windows": {"installMode": 1}})"})
    EXPECT_FALSE(settings_from_json(boost::json::parse(bad)).has_value()) << bad;
}

// Against the running 0.1.7: a leading "v" is accepted and the text is kept as offered. A
// prerelease of a higher version is newer. Build metadata does not make 0.1.7 newer, and
// 0.1.7-rc.2 ranks below 0.1.7 itself.
TEST(UpdaterCheck, FindsOnlyANewerVersionAndKeepsItsText) {
  Facility f;
  const struct {
    const char* offered;
    bool found;
  } cases[] = {{"0.1.8", true},          {"v0.1.8", true},      {"0.1.8-rc.1", true},
               {"0.2.0+build.7", true},  {"0.1.7", false},      {"v0.1.7", false},
               {"0.1.7+build.9", false}, {"0.1.7-rc.2", false}, {"0.1.6", false},
               {"0.0.99", false}};
  for (const auto& c : cases) {
    f.publish(c.offered);
    auto r = f.check();
    ASSERT_TRUE(r.has_value()) << c.offered << ": " << r.error();
    ASSERT_EQ(r->has_value(), c.found) << c.offered;
    if (c.found) {
      EXPECT_EQ((*r)->version(), c.offered);
      // publish keeps its default name, so the package URL is the same for every case.
      EXPECT_EQ((*r)->download_url(), f.server.url("/files/kurulum-0.1.8"));
    }
  }
}

TEST(UpdaterCheck, FaultsOfTheManifestOrTheSignatureAreCheckErrors) {
  Facility f;
  f.publish("0.1.8");
  // Kept so the working manifest can be restored after the broken ones.
  const std::string manifest = slurp(f.server.root() / "latest.json");
  const std::string good_sig = f.key.sign(f.server.root() / "kurulum-0.1.8");
  SigningKey other = SigningKey::make(f.dir.path / "baska");
  const std::string pkg_url = f.server.url("/files/kurulum-0.1.8");
  // Builds a 0.1.8 manifest for this platform. sig is placed as given, so the caller decides
  // whether it is Base64.
  auto offering = [&](const std::string& url, const std::string& sig) {
    return manifest_json("0.1.8", {{"linux-x86_64", {url, sig}}});
  };
  // These faults are all caught by check() alone, before any download: platform lookup, signature
  // decoding and parsing, key id, algorithm, and the package URL's scheme.
  const struct {
    const char* name;
    std::string manifest;
    const char* says;
  } cases[] = {
      {"no entry for this platform",
       manifest_json("0.1.8", {{"windows-x86_64", {pkg_url, base64_encode(good_sig)}}}),
       "\"platforms\" içinde \"linux-x86_64\" yok"},
      {"malformed Base64", offering(pkg_url, "not*base64"), "imza Base64 değil"},
      {"signature file of the wrong shape", offering(pkg_url, base64_encode("imza\n")),
       "imza dosyası"},
      {"signed by another key",
       offering(pkg_url, base64_encode(other.sign(f.server.root() / "kurulum-0.1.8"))),
       "başka bir anahtarla"},
      {"algorithm bytes changed",
       offering(pkg_url, base64_encode(with_signature_byte(good_sig, 0, 0x08))),
       "algoritması bilinmiyor"},
      {"package on a file:// URL", offering("file:///etc/passwd", base64_encode(good_sig)),
       "paket adresi http ya da https değil"},
  };
  for (const auto& c : cases) {
    spit(f.server.root() / "latest.json", c.manifest);
    auto r = f.check();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.name << ": " << r.error();
  }
  spit(f.server.root() / "latest.json", manifest);
  // An endpoint that answers 404 produces a check error. It wraps the transfer error and names the
  // URL in both parts.
  auto u = f.builder(f.settings({f.server.url("/status/404")})).build();
  auto r = u->check();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "sürüm bildirimi alınamadı (" + f.server.url("/status/404") +
                           "): sunucu 404 durum koduyla yanıt verdi (" +
                           f.server.url("/status/404") + ")");
  // A later endpoint answers when an earlier one cannot.
  auto two =
      f.builder(f.settings({"http://127.0.0.1:1/latest.json", f.server.url("/files/latest.json")}))
          .build();
  auto found = two->check();
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_TRUE(found->has_value());
}

TEST(UpdaterDownload, VerifiesWhileStreamingIntoAFreshPrivateFolder) {
  Facility f;
  for (bool legacy : {false, true}) {
    // Each pass republishes the package signed in one form, then downloads and verifies it.
    f.publish("0.1.8", "kurulum-0.1.8", legacy);
    auto found = f.check();
    ASSERT_TRUE(found && *found) << (found ? "" : found.error());
    size_t chunks = 0, bytes = 0;
    bool completed = false;
    // The first callback receives each chunk's size. The second is called once the download is
    // done.
    auto r = (*found)->download_and_install(
        [&](size_t n) {
          ++chunks;
          bytes += n;
        },
        [&] { completed = true; });
    // The recording installer refuses to start, so the call returns.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "kurulum programı başlatılamadı: test: başlatılmadı");
    // Completion is reported even though the installer's start failed afterwards.
    EXPECT_TRUE(completed);
    EXPECT_EQ(bytes, f.package.size());
    // 60000 bytes must arrive in more than one chunk, so the progress callback is exercised per
    // chunk.
    EXPECT_GT(chunks, 1u);
    ASSERT_FALSE(f.installer->starts.empty());
    const auto& start = f.installer->starts.back();
    EXPECT_EQ(start.bytes, f.package);
    // Settings never set an install mode, yet the installer is asked for "passive".
    EXPECT_EQ(start.mode, "passive");
    // The package folder is private to the owner (0700) at the moment the installer starts.
    EXPECT_EQ(start.folder_mode, 0700u);
    // The package sits one level below downloads, in a folder whose name starts with the prefix
    // checked next.
    EXPECT_EQ(start.package.parent_path().parent_path(), f.downloads);
    EXPECT_TRUE(start.package.parent_path().filename().string().starts_with("tembris-guncelleme-"));
    EXPECT_TRUE(f.downloads_empty());  // a start that failed deletes the download
  }
  // Each download gets a folder of its own.
  EXPECT_NE(f.installer->starts[0].package, f.installer->starts[1].package);
}

TEST(UpdaterDownload, AFaultInThePackageDeletesItAndStartsNothing) {
  Facility f;
  f.publish("0.1.8");
  auto found = f.check();
  ASSERT_TRUE(found && *found);
  // A copy made after one check is reused for both spoiled cases, so the URL and signature stay
  // those of the good package.
  const FoundUpdate update = **found;
  const struct {
    const char* name;
    std::function<void()> spoil;
    const char* says;
  } cases[] = {
      {"package changed by one byte",
       [&] {
         auto p = f.package;
         // Flipping bit 0x40 of byte 123 keeps the length the same, so only signature verification
         // can catch the change.
         p[123] ^= 0x40;
         spit(f.server.root() / "kurulum-0.1.8", p);
       },
       "paketin imzası doğrulanamadı"},
      {"package gone", [&] { fs::remove(f.server.root() / "kurulum-0.1.8"); }, "404 durum koduyla"},
  };
  for (const auto& c : cases) {
    c.spoil();
    auto r = update.download_and_install({}, {});
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.name << ": " << r.error();
    // Both a failed verification and a failed transfer leave nothing in downloads.
    EXPECT_TRUE(f.downloads_empty()) << c.name;
  }
  EXPECT_TRUE(f.installer->starts.empty());
}

TEST(UpdaterInstall, OnlyOneInstallationReachesTheInstallersStart) {
  Facility f;
  f.publish("0.1.8");
  auto found = f.check();
  ASSERT_TRUE(found && *found);
  const FoundUpdate update = **found;
  // Two downloads of one update give two package files, so each install call has its own file.
  auto first_package = update.download({}, {});
  auto second_package = update.download({}, {});
  ASSERT_TRUE(first_package && second_package);
  {
    // Clearing released holds the first install inside the installer's start until the test lets
    // it go.
    std::lock_guard lock(f.installer->mu);
    f.installer->released = false;
  }
  // Runs on another thread, because it blocks inside start.
  auto first = std::async(std::launch::async, [&] { return update.install(*first_package); });
  {
    std::unique_lock lock(f.installer->mu);
    // Waits until the first install has recorded its start. cv.wait inside start has released mu,
    // so this lock can be taken.
    f.installer->cv.wait(lock, [&] { return !f.installer->starts.empty(); });
  }
  // The first one is starting the installer: the second one stops short of it.
  auto second = update.install(*second_package);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "başka bir güncelleme kuruluyor; bu kurulum başlatılmadı");
  EXPECT_FALSE(fs::exists(*second_package));
  {
    std::lock_guard lock(f.installer->mu);
    f.installer->released = true;
    f.installer->cv.notify_all();
  }
  EXPECT_FALSE(first.get().has_value());
  EXPECT_EQ(f.installer->starts.size(), 1u);
  // The start failed, so the process goes on and a later installation may try again.
  auto third = update.download_and_install({}, {});
  EXPECT_EQ(third.error(), "kurulum programı başlatılamadı: test: başlatılmadı");
  EXPECT_EQ(f.installer->starts.size(), 2u);
}

TEST(UpdaterInstall, StartsTheInstallerDetachedAndEndsTheProcessWithStatusZero) {
  // The "fast" style forks without re-running the test binary, so the child keeps the state
  // prepared above.
  GTEST_FLAG_SET(death_test_style, "fast");
  Facility f;
  f.package = slurp(VELUNDAR_STANDIN_INSTALLER);
  f.publish("0.1.8");
  const auto record = f.dir.path / "kayit";
  const auto hook_ran = f.dir.path / "kanca";
  // The hook records one of two words, depending on whether the installer's record already exists
  // when the hook runs.
  auto u = UpdaterBuilder(f.settings(), "VELUNDAR", "0.1.7",
                          {system_http_client(), system_installer(), f.downloads})
               .on_before_exit([&] {
                 // Before the installer: it has not written its record yet.
                 spit(hook_ran, fs::exists(record) ? "sonra" : "önce");
               })
               .build();
  ASSERT_TRUE(u.has_value()) << u.error();
  auto found = u->check();
  ASSERT_TRUE(found && *found);
  EXPECT_EXIT(
      {
        setenv("VELUNDAR_STANDIN_OUT", record.c_str(), 1);
        setenv("VELUNDAR_STANDIN_CLIENT_PID", std::to_string(::getpid()).c_str(), 1);
        auto r = (*found)->download_and_install({}, {});
        std::fprintf(stderr, "returned: %s\n", r ? "ok" : r.error().c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  // The detached installer writes its record after the child has ended, so the test waits for the
  // file to appear.
  auto text = velundar::testing::wait_for_file(record);
  ASSERT_TRUE(text.has_value()) << "the installer left no record";
  const auto rec = velundar::testing::parse_record(*text);
  EXPECT_EQ(velundar::testing::record_args(rec), velundar::testing::expected_installer_args());
  // The record must show a new session, all three standard streams on /dev/null, no other
  // inherited descriptors, a 700 folder, and a client that had ended.
  EXPECT_EQ(rec.find("session_leader")->second, "yes");
  for (const char* fd : {"fd0", "fd1", "fd2"}) EXPECT_EQ(rec.find(fd)->second, "/dev/null");
  EXPECT_EQ(rec.find("inherited_fds")->second, "0");
  EXPECT_EQ(rec.find("mode")->second, "700");
  EXPECT_EQ(rec.find("client_ended")->second, "yes");
  // The hook ran before the record existed, so it runs before the installer acts.
  EXPECT_EQ(slurp(hook_ran), "önce");
}

}  // namespace
}  // namespace platform::updater
