// What the export shows only on Windows: the script file in GetTempPathW's folder, the failure
// logged under the client's APPDATA. The arguments are in samba_export_args_test.cpp.
#include "samba_export.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base64.hpp"
#include "samba_export_fixture.hpp"

namespace velundar {
namespace {

using platform::shell::Result;
using testing::SambaExport;
namespace fs = std::filesystem;

TEST_F(SambaExport, OnWindowsTheScriptFileIsTheBuiltInScriptAndBothFilesGo) {
  ps_.document("{}");
  EXPECT_EQ(export_with(), Result(boost::json::string("{}")));
  const auto runs = ps_.runs();
  ASSERT_EQ(runs.size(), 1u);
  const auto& seen = runs[0].at("watch").as_object();
  ASSERT_TRUE(seen.at("exists").as_bool());
  EXPECT_EQ(decode_base64_arg(seen.at("bytesB64").as_string()), samba_export_script());
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(SambaExport, OnWindowsAFailedRunRejectsAndLogs) {
  ps_.exit_code(1);
  ps_.standard_error("Login failed for user 'sa'.\r\n");
  EXPECT_EQ(export_with({{"connection", "SambaPOS5"}}),
            Result(std::unexpected("Login failed for user 'sa'.")));
  EXPECT_EQ(log(), std::vector<std::string>{"samba_export hatası: Login failed for user 'sa'."});
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
}  // namespace velundar
