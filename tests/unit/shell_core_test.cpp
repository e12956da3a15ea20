// The command bridge as a page meets it. The same cases run on every backend the program is
// built with: the headless one in the unit tests, the WebKitGTK one (a real page in a real web
// view) in the GUI tests; both take the core's one road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#ifdef VELUNDAR_TEST_WEBKITGTK
#include "gtk_driver.hpp"
#else
#include "headless_driver.hpp"
#endif

namespace platform::shell {
namespace {

using namespace platform::shell::testing;

#ifdef VELUNDAR_TEST_WEBKITGTK
using Drivers = ::testing::Types<GtkDriver>;
#else
using Drivers = ::testing::Types<HeadlessDriver>;
#endif

template <class D>
class BridgeRoad : public ::testing::Test {
 protected:
  D page;
};
TYPED_TEST_SUITE(BridgeRoad, Drivers);

Result refused(std::string_view text) { return std::unexpected(std::string(text)); }

TYPED_TEST(BridgeRoad, ChecksTheCapabilityBeforeAnyHandlerAndNamesUnknownCommands) {
  handled_calls = 0;
  EXPECT_EQ(this->page.call("izinli"), Result("tamam"));
  EXPECT_EQ(this->page.call("yasak"), refused("Command yasak not allowed by ACL"));
  EXPECT_EQ(handled_calls, 1);
  EXPECT_EQ(this->page.call("bilinmeyen"), refused("Command bilinmeyen not found"));
  EXPECT_EQ(this->page.call("app.name"), Result("VELUNDAR"));
  EXPECT_EQ(this->page.call("menu.new"),
            refused("Command menu.new is not supported by this shell"));
}

TYPED_TEST(BridgeRoad, ArgumentsArriveAsSentAndAnExceptionBecomesTheRejectionText) {
  EXPECT_EQ(this->page.call("eko", R"({"ip":"127.0.0.1","port":9100,"t":"ğüşİ"})"),
            Result(boost::json::parse(R"({"ip":"127.0.0.1","port":9100,"t":"ğüşİ"})")));
  EXPECT_EQ(this->page.call("firlatan"), refused("beklenmedik durum"));
}

TYPED_TEST(BridgeRoad, AnAnswerMadeOnAWorkerThreadReachesThePageOnTheMainThread) {
  EXPECT_EQ(this->page.call("gecikmeli"), Result("geç"));
  // The headless page can tell where the answer reached it; the real engine would not cope
  // with a reply from another thread at all.
  if (auto thread = this->page.last_answer_thread()) {
    EXPECT_EQ(*thread, std::this_thread::get_id());
  }
}

TYPED_TEST(BridgeRoad, ATaskThatThrowsIsRejectedWithTheRuntimesTextAndTheClientGoesOn) {
  const Result r = this->page.call("patlayan");
  ASSERT_FALSE(r.has_value());
  // No character classes: GoogleTest's own regular expressions on Windows know none.
  EXPECT_THAT(r.error(),
              ::testing::AllOf(::testing::StartsWith("task "),
                               ::testing::EndsWith(" panicked with message \"bilerek patladı\"")));
  const Result info = this->page.call("client_info");
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->as_object().at("version"), "0.1.7");
}

TYPED_TEST(BridgeRoad, EventsFromAnotherThreadReachTheListenersOfThePage) {
  ASSERT_TRUE(this->page.listen("guncelleme-hazir").has_value());
  auto app = this->page.handle();
  std::thread([&] { EXPECT_TRUE(app.emit("guncelleme-hazir", "0.2.0").has_value()); }).join();
  EXPECT_EQ(this->page.heard(1), std::vector<Json>{Json("0.2.0")});
  EXPECT_FALSE(app.emit("geçersiz ad", nullptr).has_value());
  EXPECT_EQ(this->page.call("event.emit", R"({"event":"guncelleme-hazir","payload":{"a":1}})"),
            Result(nullptr));
  EXPECT_EQ(this->page.heard(2).back(), boost::json::parse(R"({"a":1})"));
}

TYPED_TEST(BridgeRoad, TheNextPageStartsWithoutTheListenersOfTheLastOne) {
  ASSERT_TRUE(this->page.listen("guncelleme-hazir").has_value());
  ASSERT_EQ(this->page.core().bridge.listeners("main")->size(), 1u);
  this->page.load_next_page();
  EXPECT_TRUE(this->page.core().bridge.listeners("main")->empty());
  // The new page's calls go through, and an event finds no one listening.
  EXPECT_EQ(this->page.call("izinli"), Result("tamam"));
  (void)this->page.handle().emit("guncelleme-hazir", "0.2.0");
  this->page.settle();
  EXPECT_TRUE(this->page.heard(0).empty());
}

TYPED_TEST(BridgeRoad, ArgumentsMayNestSixtyFourLevelsAndDeeperIsAnsweredWithWhy) {
  const std::string deepest = nested_args(64);
  EXPECT_EQ(this->page.call_text(R"("eko")", deepest), Result(parse_deep(deepest)));
  EXPECT_EQ(this->page.call_text(R"("eko")", nested_args(65)),
            refused("invalid args for command `eko`: nested deeper than 64 levels"));
  // Also where no command reads it.
  EXPECT_EQ(this->page.call_text(R"("izinli")", nested_args(200)),
            refused("invalid args for command `izinli`: nested deeper than 64 levels"));
}

TYPED_TEST(BridgeRoad, ALoneSurrogateReadsAsAReplacementCharacterWherePageTextCanHoldOne) {
  struct Case {
    const char* name;
    const char* args;
    const char* read_as;
  } cases[] = {
      {"high in a value", R"({"t":"a\ud800b"})",
       "{\"t\":\"a\xEF\xBF\xBD"
       "b\"}"},
      {"low in a value", R"({"t":"\udc00"})", "{\"t\":\"\xEF\xBF\xBD\"}"},
      {"two highs", R"({"t":"\ud800\ud800"})", "{\"t\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
      {"in a key", R"({"\udbff":1})", "{\"\xEF\xBF\xBD\":1}"},
      {"deep in an ignored key", R"({"x":[{"y":["\ud800"]}]})",
       "{\"x\":[{\"y\":[\"\xEF\xBF\xBD\"]}]}"},
      {"a pair stays", R"({"t":"\ud83d\ude00"})", "{\"t\":\"\xF0\x9F\x98\x80\"}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(this->page.call_text(R"("eko")", c.args), Result(boost::json::parse(c.read_as)))
        << c.name;
  EXPECT_EQ(this->page.call_text(R"("izinli\ud800")", "{}"),
            refused("Command izinli\xEF\xBF\xBD not allowed by ACL"));
}

TYPED_TEST(BridgeRoad, ArgumentsThatAreNotAnObjectAreAnsweredWithWhy) {
  for (const char* args : {"5", "[1]", "\"x\"", "null"})
    EXPECT_EQ(this->page.call_text(R"("eko")", args),
              refused("invalid message: the arguments of command `eko` must be an object"))
        << args;
}

}  // namespace
}  // namespace platform::shell
