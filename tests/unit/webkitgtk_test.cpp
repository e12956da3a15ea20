// What only the real web view can show: where the page scripts go, what stops the page API in
// a frame, and what a page restored by Back finds.
#include <gtest/gtest.h>

#include "gtk_driver.hpp"
#include "platform/shell/page_api.hpp"

namespace platform::shell {
namespace {

using testing::GtkDriver;

// An addition that marks every document it runs in, with no check of its own.
class Marker final : public Plugin {
 public:
  std::string name() const override { return "isaret"; }
  std::string init_script() const override { return "window.__isaret = true;"; }
  void handle(Invoke& call) override { call.answer.reject("yok"); }
};

constexpr const char* kFrame = "velundar://localhost/cerceve.html";

// Waits for the page's iframe, then runs `then` (a function of the frame's window) on it.
Json in_frame(GtkDriver& page, const char* then, std::string arg = {}) {
  const std::string body = std::string(R"JS(
    var f = document.querySelector('iframe');
    await new Promise(function (done) {
      if (f.contentDocument && f.contentDocument.readyState === 'complete' &&
          f.contentDocument.body && f.contentDocument.body.textContent === 'ic') done();
      else f.addEventListener('load', done);
    });
    return ()JS") + then + ")(f.contentWindow, s);";
  return page.run_script(body.c_str(), {{"s", std::move(arg)}});
}

TEST(WebKitGtk, PageScriptsRunInTheTopDocumentOnlyNotInItsFrames) {
  GtkDriver page(kFrame, std::make_shared<Marker>());
  EXPECT_EQ(page.run_script("return window.__isaret === true;"), Json(true));
  EXPECT_EQ(in_frame(page, "function (w) { return w.__isaret === true; }"), Json(false));
}

TEST(WebKitGtk, ThePageApiStaysOutOfAFrameEvenWhenItRunsThere) {
  GtkDriver page(kFrame);
  const std::string api = page_api_script(std::string(64, '0'), page.backend().page_transport());
  // The frame could reach the transport; only the API's own check keeps it out.
  EXPECT_EQ(in_frame(page,
                     "function (w, s) { var t = typeof w.webkit.messageHandlers.velundar;"
                     " w.eval(s); return [t, typeof w.__VELUNDAR__]; }",
                     api),
            boost::json::parse(R"(["object","undefined"])"));
}

TEST(WebKitGtk, APageComingBackThroughHistoryIsLoadedAfreshAndCanCall) {
  GtkDriver page;
  ASSERT_EQ(page.call("izinli"), Result("tamam"));
  page.run_script("window.__ilk = true; return null;");
  page.load_next_page();
  ASSERT_EQ(page.call("izinli"), Result("tamam"));
  webkit_web_view_go_back(page.view());
  page.wait_for_page("velundar://localhost/");
  EXPECT_EQ(page.run_script("return window.__ilk === true;"), Json(false)) << "not from a cache";
  EXPECT_EQ(page.call("izinli"), Result("tamam"));
}

TEST(WebKitGtk, MessagesThePageApiDidNotWriteGoUnanswered) {
  GtkDriver page;
  const Json got = page.run_script(R"JS(
    var h = window.webkit.messageHandlers.velundar;
    var forged = JSON.stringify({ secret: '0'.repeat(64), cmd: 'izinli', args: {} });
    var answers = await Promise.all([h.postMessage({ cmd: 'izinli', args: {} }),
                                     h.postMessage(forged), h.postMessage(42)]);
    return answers.map(function (a) { return a === undefined ? 'none' : a; });)JS");
  EXPECT_EQ(got, boost::json::parse(R"(["none","none","none"])"));
}

}  // namespace
}  // namespace platform::shell
