// The export's arguments, the same on every system: each one command-line argument of the child
// (on Windows through the standard quoting), the connection only when it is not blank.
#include <gtest/gtest.h>

#include "samba_export_fixture.hpp"

namespace velundar {
namespace {

using platform::shell::Result;
using testing::SambaExport;
namespace fs = std::filesystem;

TEST_F(SambaExport, PassesTheConnectionAsOneArgumentOnlyWhenItIsNotBlank) {
  const std::string hostile =
      "Server=kasa pc\\SQL; Database=\"S\";Password='p;w\\\"'; $(Remove-Item C:\\) `n %PATH% "
      "^&|<>\\";
  struct Case {
    const char* name;
    boost::json::object args;
    std::vector<std::string> tail;
  } cases[] = {
      {"missing", {}, {}},
      {"null", {{"connection", nullptr}}, {}},
      {"empty", {{"connection", ""}}, {}},
      {"blanks", {{"connection", " \t\r\n\u3000\u00A0"}}, {}},
      {"padded name", {{"connection", " SambaPOS5 "}}, {"-Baglanti", " SambaPOS5 "}},
      {"hostile", {{"connection", hostile}}, {"-Baglanti", hostile}},
      {"starts with a dash", {{"connection", "-Sessiz"}}, {"-Baglanti", "-Sessiz"}},
  };
  ps_.document("{\"kaynak\":\"SambaPOS\"}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(export_with(c.args), Result(boost::json::string("{\"kaynak\":\"SambaPOS\"}")));
    EXPECT_EQ(last_args(), args_with(c.tail));
    EXPECT_TRUE(ps_.runs().back().at("stdinIsNull").as_bool());
    EXPECT_TRUE(fs::is_empty(temp_));
  }
  EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace velundar
