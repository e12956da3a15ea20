/*
 * Checks what start-up builds around a test client: which facilities it registers and in what
 * order, the PendingUpdate and Services state it binds, the native command handler and the 8 MiB
 * manifest thread. It also checks the setup step that runs when the loop starts. The setup tests
 * point APPDATA at a temporary directory and plant TembrisPOS/sunucu.txt there to choose the
 * server address. loop_started then sends the main window to that server's "giris" page and starts
 * the update check.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "fakes.hpp"
#include "files.hpp"
#include "pending_update.hpp"
#include "scoped_env.hpp"
#include "setup.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using testing::TestClient;

TEST(Startup, RegistersTheUpdateFacilityBeforeTheProcessFacilityAndAnEmptyPendingUpdate) {
  TestClient s;
  const auto& plugins = s.app().core().plugins;
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[0]->name(), "updater");
  EXPECT_EQ(plugins[1]->name(), "process");
  auto pending = s.app().handle().state<PendingUpdate>();
  ASSERT_NE(pending, nullptr);
  std::lock_guard lock(pending->mutex);  // unlocked at start
  EXPECT_FALSE(pending->slot.has_value());
}

TEST(Startup, BindsTheServicesItIsGivenOnceForTheApplication) {
  // A client built without services binds the system ones; a client given fakes binds exactly
  // those objects.
  EXPECT_EQ(&*TestClient().app().handle().state<Services>()->tcp, &platform::os::system_tcp());
  testing::Fakes fakes;
  TestClient s(fakes.services());
  auto services = s.app().handle().state<Services>();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(services->tcp, fakes.tcp);
  EXPECT_EQ(services->clock, fakes.clock);
}

TEST(Startup, TheHandlerIsTheNativeCommandHandler) {
  TestClient s;
  platform::shell::Invoke call;
  call.command = "client_info";
  call.app = s.app().handle();
  std::optional<platform::shell::Result> got;
  // The answer is delivered through the callback set on the call, which captures it into got.
  call.answer = platform::shell::Answer([&](platform::shell::Result r) { got = std::move(r); });
  ASSERT_TRUE(s.app().core().handler(call));
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(got->value().as_object().at("version"), "0.1.7");
}

// The thread's stack is the 8 MiB that start-up asks for, not the system's default: the default
// is made 1 MiB here so a thread that took it would show.
TEST(Startup, BuildsTheManifestOnAThreadWithAnEightMiBStack) {
  pthread_attr_t saved, small;
  // Saves the process-wide default thread attributes and sets a 1 MiB default; the saved defaults
  // are restored once the thread has run.
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1024 * 1024);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  pthread_attr_destroy(&small);

  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  // Records the manifest thread's actual stack size and whether it differs from the calling
  // thread.
  const auto r = on_manifest_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
  });
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&saved);
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_TRUE(other_thread);
  // The bounds accept from 8 MiB up to just under 9 MiB, not only exactly 8 MiB.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_LT(stack, 9u * 1024 * 1024);
}

TEST(SetupStep, SendsMainToTheStoredServersLoginPageOrLeavesTheStartPage) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> want;  // nothing: no navigation
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"host with slash", "https://kasa.ornek.com/", "https://kasa.ornek.com/giris"},
      {"host without slash", "https://kasa.ornek.com", "https://kasa.ornek.com/giris"},
      {"path", "https://host/yol/\n", "https://host/yol/giris"},
      {"plain http with port", "http://127.0.0.1:8080", "http://127.0.0.1:8080/giris"},
      {"blank in the path", "https://kasa.ornek.com/a b", "https://kasa.ornek.com/a b/giris"},
      {"non-ascii path", "https://kasa.ornek.com/\xC5\x9Fube/",
       "https://kasa.ornek.com/\xC5\x9Fube/giris"},
      {"blank in the host", "https://ka sa.ornek.com", std::nullopt},
      {"port out of range", "https://kasa.ornek.com:99999", std::nullopt},
      {"not http", "ftp://kasa.ornek.com", std::nullopt},
  };
  // A trailing newline is trimmed and a trailing slash is not doubled. An invalid address, such as
  // a blank in the host, a port above 65535 or a non-http scheme, causes no navigation.
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.path.string());
    if (c.file) testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", *c.file);
    TestClient s;
    auto window = s.backend().headless_window("main");
    ASSERT_NE(window, nullptr);
    const std::string start_page = window->url();
    // Starting the loop is what runs the setup step; navigations lists each URL the headless
    // window was sent to.
    s.app().core().loop_started();
    if (c.want) {
      EXPECT_EQ(window->navigations, std::vector<std::string>{*c.want}) << c.name;
    } else {
      EXPECT_TRUE(window->navigations.empty()) << c.name;
      EXPECT_EQ(window->url(), start_page) << c.name;
    }
  }
}

TEST(SetupStep, StartsTheUpdateTaskWhateverTheServerAddress) {
  const struct {
    std::optional<std::string> file;
    std::string endpoint;
  } cases[] = {
      {std::nullopt, "https://kasa.velundar.com.tr/istemci/latest.json"},
      {"ftp://kasa.ornek.com", "https://kasa.velundar.com.tr/istemci/latest.json"},
      {"https://kasa.ornek.com/yol/", "https://kasa.ornek.com/yol/istemci/latest.json"},
  };
  // The update endpoint is the server address followed by istemci/latest.json. With no file, or
  // with an address that is refused, it falls back to the default host.
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.path.string());
    if (c.file) testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", *c.file);
    auto http = std::make_shared<testing::OfflineHttp>();
    TestClient s(system_services(), http);
    s.app().core().loop_started();
    EXPECT_EQ(http->wait_for(1), std::vector<std::string>{c.endpoint});
  }
}

TEST(SetupStep, AFailedNavigationIsSilent) {
  testing::TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path.string());
  testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", "https://kasa.ornek.com");
  TestClient s;
  s.backend().headless_window("main")->fail_navigate = "gezinme reddedildi";
  // setup_app still succeeds when the window refuses the navigation.
  EXPECT_TRUE(setup_app(s.app().handle()).has_value());
}

}  // namespace
}  // namespace velundar
