// Which page URLs the shell counts as its own local origin, and what origin the bridge's gate
// reads from them: texts that look like ours but are not.
#include <gtest/gtest.h>

#include "bridge_gate.hpp"
#include "webkitgtk.hpp"

namespace platform::shell::webkitgtk {
namespace {

struct Case {
  const char* url;
  bool local;
  std::optional<std::string> origin;
};

class LocalOrigin : public testing::TestWithParam<Case> {};

TEST_P(LocalOrigin, OnlyOurSchemeIsLocal) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.url);
  EXPECT_EQ(is_local_url(c.url), c.local);
  EXPECT_EQ(origin_of(c.url), c.origin);
  // A remote text never reads as the local page's origin either.
  if (!c.local) {
    EXPECT_NE(origin_of(c.url), origin_of("velundar://localhost/"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LocalOrigin,
    testing::Values(Case{"velundar://localhost/", true, "velundar://localhost:"},
                    Case{"VELUNDAR://localhost/", true, "velundar://localhost:"},
                    Case{"VeLuNdAr://LOCALHOST/giris?x#y", true, "velundar://localhost:"},
                    Case{"velundar.evil.test", false, std::nullopt},
                    Case{"velundarx://localhost/", false, "velundarx://localhost:"},
                    Case{"http://velundar.localhost/", false, "http://velundar.localhost:80"},
                    Case{"http://localhost/velundar://localhost/", false, "http://localhost:80"},
                    // Not our scheme, whatever origin the blob names: no origin is read from it.
                    Case{"blob:velundar://localhost/x", false, std::nullopt},
                    Case{"blob:http://localhost/uuid", false, std::nullopt},
                    Case{"data:text/html,x", false, std::nullopt},
                    Case{"about:blank", false, std::nullopt}, Case{"velundar", false, std::nullopt},
                    Case{"", false, std::nullopt}));

}  // namespace
}  // namespace platform::shell::webkitgtk
