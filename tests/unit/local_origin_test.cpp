// Which page URLs the shell counts as its own local origin, and what origin the bridge's gate
// reads from them: texts that look like ours but are not.
#include <gtest/gtest.h>

#include "platform/shell/bridge_gate.hpp"
#include "webkitgtk.hpp"

namespace platform::shell::webkitgtk {
namespace {

struct Case {
  const char* name;
  const char* url;
  bool local;
  std::optional<std::string> origin;
};

// The case's name stands for it in the test's name, which so stays the same from build to build.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LocalOrigin : public testing::TestWithParam<Case> {};

TEST_P(LocalOrigin, OnlyOurSchemeIsLocal) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.url);
  EXPECT_EQ(is_local_url(c.url), c.local);
  EXPECT_EQ(shell::origin_of(c.url), c.origin);
  // A remote text never reads as the local page's origin either.
  if (!c.local) {
    EXPECT_NE(shell::origin_of(c.url), shell::origin_of("velundar://localhost/"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LocalOrigin,
    testing::Values(
        Case{"Ours", "velundar://localhost/", true, "velundar://localhost:"},
        Case{"OursUpperCase", "VELUNDAR://localhost/", true, "velundar://localhost:"},
        Case{"OursMixedCase", "VeLuNdAr://LOCALHOST/giris?x#y", true, "velundar://localhost:"},
        Case{"NoScheme", "velundar.evil.test", false, std::nullopt},
        Case{"LongerScheme", "velundarx://localhost/", false, "velundarx://localhost:"},
        Case{"OurNameAsHost", "http://velundar.localhost/", false, "http://velundar.localhost:80"},
        Case{"OurUrlInPath", "http://localhost/velundar://localhost/", false,
             "http://localhost:80"},
        // Not our scheme, whatever origin the blob names: no origin is read from it.
        Case{"BlobOfOurs", "blob:velundar://localhost/x", false, std::nullopt},
        Case{"BlobOfRemote", "blob:http://localhost/uuid", false, std::nullopt},
        Case{"Data", "data:text/html,x", false, std::nullopt},
        Case{"AboutBlank", "about:blank", false, std::nullopt},
        Case{"SchemeNameOnly", "velundar", false, std::nullopt},
        Case{"Empty", "", false, std::nullopt}));

TEST(CanShow, OnlySchemesTheViewCanShow) {
  for (const char* url :
       {"https://kasa.velundar.com.tr/giris", "HTTP://localhost/", "velundar://localhost/",
        "about:blank", "data:text/html,x", "blob:http://localhost/u", "file:///tmp/a"})
    EXPECT_TRUE(can_show(url)) << url;
  for (const char* url : {"mailto:kasa@velundar.com.tr", "tel:+902120000000", "bilinmeyen:sayfa",
                          "ms-settings:printers", "no-scheme", ""})
    EXPECT_FALSE(can_show(url)) << url;
}

}  // namespace
}  // namespace platform::shell::webkitgtk
