// The bridge's own rules, seen from the headless backend: which messages are answered, which
// are dropped unanswered, and what the page API's texts are.
#include <gtest/gtest.h>

#include <thread>

#include "headless_driver.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/page_api.hpp"

namespace platform::shell {
namespace {

using testing::HeadlessDriver;

// Copies of an Answer share one delivery. The first resolve, made through the copy, wins, and the
// later reject and resolve are ignored.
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

TEST(Bridge, ARemotePageOutsideTheCapabilityIsRefused) {
  HeadlessDriver page;
  // The remote origin matches no entry, so the call is refused without a handler running.
  EXPECT_EQ(page.backend().call("izinli", {}, CallerOrigin{false, "https://kasa.ornek.com/"}).get(),
            Result(std::unexpected("Command izinli not allowed by ACL")));
}

TEST(Bridge, ProcessExitEndsTheEventLoopWithTheCode) {
  HeadlessDriver page;
  // process.exit answers null, and the event loop's run then returns the exit code, 3.
  EXPECT_EQ(page.call("process.exit", R"({"code":3})"), Result(nullptr));
  EXPECT_EQ(page.backend().run(), 3);
}

TEST(Bridge, OnlyMessagesWithTheDocumentsSecretAreAnswered) {
  HeadlessDriver page;
  auto& b = page.backend();
  const std::string secret = *b.document_secret("main");
  auto answered = [&](std::string text) {
    // The pump lets the backend process the message; answered() is false when the message was
    // dropped with no reply.
    auto pending = b.send("main", std::move(text));
    b.pump();
    return pending.answered();
  };
  EXPECT_TRUE(answered(R"({"secret":")" + secret + R"(","cmd":"izinli","args":{}})"));
  // Each of these is dropped silently: a wrong secret, no secret, a secret that is not a string,
  // an array, text that is not JSON, empty text, and JSON cut short.
  const std::string dropped[] = {
      R"({"secret":")" + std::string(64, '0') + R"(","cmd":"izinli","args":{}})",
      R"({"cmd":"izinli","args":{}})",
      R"({"secret":5,"cmd":"izinli","args":{}})",
      R"(["izinli"])",
      "not json",
      "",
      R"({"secret":")" + secret + R"(","cmd":"izinli","args":{})",  // cut short
  };
  for (const auto& text : dropped) EXPECT_FALSE(answered(text)) << text;

  // Once the next page loads, the previous document's secret no longer gets any answer.
  page.load_next_page();
  EXPECT_FALSE(answered(R"({"secret":")" + secret + R"(","cmd":"izinli","args":{}})"))
      << "the last page's secret";
}

TEST(Bridge, AMessageWithTheSecretButAnotherShapeIsAnsweredWithWhy) {
  HeadlessDriver page;
  auto& b = page.backend();
  const std::string s = R"({"secret":")" + *b.document_secret("main") + "\"";
  struct Case {
    std::string text;
    const char* answer;
  } cases[] = {
      {s + R"(,"cmd":"izinli","args":{},"extra":1})", "invalid message: unknown key `extra`"},
      {s + R"(,"cmd":5,"args":{}})", "invalid message: `cmd` must be a string"},
      {s + R"(,"args":{}})", "invalid message: `cmd` must be a string"},
      {s + R"(,"cmd":"izinli"})",
       "invalid message: the arguments of command `izinli` must be an object"},
  };
  for (auto& c : cases)
    EXPECT_EQ(b.send("main", c.text).get(), Result(std::unexpected(std::string(c.answer))))
        << c.text;
}

TEST(Bridge, AnEventFromAnotherThreadWaitsForTheEventLoop) {
  HeadlessDriver page;
  ASSERT_TRUE(page.listen("guncelleme-hazir").has_value());
  auto app = page.handle();
  // emit succeeds on the other thread, but nothing is delivered until the loop runs; heard(1) then
  // collects the one delivery.
  std::thread([&] { EXPECT_TRUE(app.emit("guncelleme-hazir", "0.2.0").has_value()); }).join();
  EXPECT_TRUE(page.backend().events().empty()) << "delivered only when the loop runs";
  EXPECT_EQ(page.heard(1), std::vector<Json>{Json("0.2.0")});
}

TEST(Bridge, FilesDroppedOnTheViewReachThePageAsAnEvent) {
  HeadlessDriver page;
  ASSERT_TRUE(page.listen(kFileDropEvent).has_value());
  page.backend().drop_files("main", {"/home/kasa/fiş.txt", "/tmp/b.png"}, 10, 20.5);
  // The drop arrives as one event carrying the paths and the position, with integer 10 given as
  // 10.0.
  EXPECT_EQ(page.heard(1),
            std::vector<Json>{boost::json::parse(R"({"paths":["/home/kasa/fiş.txt","/tmp/b.png"],)"
                                                 R"("position":{"x":10.0,"y":20.5}})")});
}

TEST(Bridge, EveryDocumentGetsThePageApiWithItsSecretThenTheAdditionsInOrder) {
  HeadlessDriver page;
  const auto& scripts = page.backend().page_scripts("main");
  ASSERT_FALSE(scripts.empty());
  // The first page script carries the current document secret, and loading a new page changes it;
  // page_api_secret returns nullopt for a script not in the page API's form.
  EXPECT_EQ(page_api_secret(scripts[0]), page.backend().document_secret("main"));
  const std::string before = *page.backend().document_secret("main");
  page.load_next_page();
  EXPECT_NE(page.backend().document_secret("main"), before);
  EXPECT_EQ(page_api_secret("(function () { var secret = 'x'; })"), std::nullopt);
}

TEST(PageMessage, ReadsTheSchemaAndNothingElse) {
  auto m = read_page_message(R"({"secret":"s","cmd":"c","args":{"k":[1,{"a":null}]}})");
  ASSERT_TRUE(m && m->call);
  EXPECT_EQ(m->secret, "s");
  EXPECT_EQ(m->call->command, "c");
  EXPECT_EQ(Json(m->call->args), boost::json::parse(R"({"k":[1,{"a":null}]})"));
  // Deep nesting where the secret would be leaves no secret to check.
  EXPECT_FALSE(read_page_message(R"({"secret":)" + std::string(100, '[') + std::string(100, ']') +
                                 R"(,"cmd":"c","args":{}})"));
}

TEST(AnswerText, CarriesTheValueOrTheErrorAsJson) {
  EXPECT_EQ(answer_text(Result(boost::json::parse(R"({"version":"0.1.7","os":"windows"})"))),
            R"({"ok":true,"value":{"version":"0.1.7","os":"windows"}})");
  EXPECT_EQ(answer_text(Result(Json("a\"b\\c\n\x01ş"))),
            R"({"ok":true,"value":"a\"b\\c\n\u0001ş"})");
  EXPECT_EQ(answer_text(Result(std::unexpected(std::string("yazıcı \"X\" yok")))),
            R"({"ok":false,"error":"yazıcı \"X\" yok"})");
}

}  // namespace
}  // namespace platform::shell
