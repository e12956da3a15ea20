#include <gtest/gtest.h>

#include <stdexcept>

#include "headless.hpp"
#include "platform/shell/app.hpp"

namespace platform::shell {
namespace {

TEST(Answer, DeliversOnlyTheFirstResultAndRejectsWhenDroppedUnanswered) {
  std::vector<Result> got;
  {
    Answer a([&](Result r) { got.push_back(std::move(r)); });
    Answer copy = a;
    copy.resolve(true);
    a.reject("ikinci");
    a.resolve(false);
    EXPECT_TRUE(a.answered());
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Result(true));

  got.clear();
  {
    Answer dropped([&](Result r) { got.push_back(std::move(r)); });
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].has_value());
}

// An application whose capability lets the local page call "izinli" from "main" only.
struct Fixture {
  std::unique_ptr<App> app;
  headless::HeadlessBackend* backend = nullptr;
  std::function<bool(Invoke&)> handler;

  Fixture() {
    ApplicationManifest m;
    WindowSettings w;
    w.url = boost::urls::url("https://kasa.ornek.com/giris");
    m.config.windows.push_back(w);
    AccessEntry local;
    local.local = true;
    local.window_patterns = {compile_window_pattern("main")};
    m.acl.allowed["izinli"] = {local};
    m.acl.allowed["process.exit"] = {local};
    auto b = std::make_unique<headless::HeadlessBackend>();
    backend = b.get();
    Builder builder;
    builder.plugin(process_plugin()).invoke_handler([this](Invoke& c) { return handler(c); });
    app = std::make_unique<App>(std::move(*builder.backend(std::move(b)).build(std::move(m))));
  }
};

TEST(Bridge, ChecksTheCapabilityBeforeAnyHandlerAndNamesUnknownCommands) {
  Fixture f;
  int handled = 0;
  f.handler = [&](Invoke& c) {
    ++handled;
    if (c.command != "izinli") return false;
    c.answer.resolve("tamam");
    return true;
  };
  EXPECT_EQ(f.backend->call("izinli").get(), Result("tamam"));
  EXPECT_EQ(f.backend->call("yasak").get(),
            Result(std::unexpected("Command yasak not allowed by ACL")));
  EXPECT_EQ(f.backend->call("izinli", {}, CallerOrigin{false, "https://kasa.ornek.com/"}).get(),
            Result(std::unexpected("Command izinli not allowed by ACL")));
  EXPECT_EQ(handled, 1);

  f.app->core().manifest.acl.allowed["bilinmeyen"] = f.app->core().manifest.acl.allowed["izinli"];
  EXPECT_EQ(f.backend->call("bilinmeyen").get(),
            Result(std::unexpected("Command bilinmeyen not found")));
}

TEST(Bridge, AnExceptionInAHandlerBecomesTheRejectionText) {
  Fixture f;
  f.handler = [](Invoke&) -> bool { throw std::runtime_error("beklenmedik durum"); };
  EXPECT_EQ(f.backend->call("izinli").get(), Result(std::unexpected("beklenmedik durum")));
}

TEST(Bridge, ProcessExitEndsTheEventLoopWithTheCode) {
  Fixture f;
  f.handler = [](Invoke&) { return false; };
  EXPECT_EQ(f.backend->call("process.exit", {{"code", 3}}).get(), Result(nullptr));
  EXPECT_EQ(f.app->run(), 3);
}

TEST(Events, EmitFromAnotherThreadIsDeliveredOnTheEventLoop) {
  Fixture f;
  auto handle = f.app->handle();
  std::thread([&] { EXPECT_TRUE(handle.emit("guncelleme-hazir", "0.2.0").has_value()); }).join();
  EXPECT_TRUE(f.backend->events().empty()) << "delivered only when the loop runs";
  ASSERT_TRUE(
      f.backend->pump_until([&] { return !f.backend->events().empty(); }, std::chrono::seconds(5)));
  const auto events = f.backend->events();
  EXPECT_EQ(events[0].name, "guncelleme-hazir");
  EXPECT_EQ(events[0].payload, Json("0.2.0"));
  EXPECT_FALSE(events[0].target.has_value());
  EXPECT_FALSE(handle.emit("geçersiz ad", nullptr).has_value());
}

}  // namespace
}  // namespace platform::shell
