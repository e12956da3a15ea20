// print_windows_raw through Wine's spooler to the private cupsd of private_cupsd.py: the job,
// as the scheduler recorded it, and the bytes its file device received.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "delivery.hpp"
#include "encode_base64.hpp"
#include "files.hpp"
#include "platform/os/env.hpp"
#include "platform/os/paths.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kQueue = "Kasa_Yazicisi";

fs::path cups_dir() {
  return platform::os::path_from_utf8(*platform::os::env_var("VELUNDAR_CUPS_DIR"));
}

// The attributes of a job's control file (an IPP message): name to first value.
std::map<std::string, std::string> job_attributes(const std::string& ipp) {
  std::map<std::string, std::string> out;
  size_t i = 8;  // version, operation, request id
  std::string name;
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(ipp[at]) << 8 |
                               static_cast<unsigned char>(ipp[at + 1]));
  };
  while (i < ipp.size()) {
    const auto tag = static_cast<unsigned char>(ipp[i++]);
    if (tag == 0x03) break;    // end of attributes
    if (tag < 0x10) continue;  // a group
    if (i + 2 > ipp.size()) break;
    const size_t name_len = u16(i);
    i += 2;
    if (name_len > 0) name = ipp.substr(i, name_len);
    i += name_len;
    if (i + 2 > ipp.size()) break;
    const size_t value_len = u16(i);
    i += 2;
    out.emplace(name, ipp.substr(i, value_len));
    i += value_len;
  }
  return out;
}

// The jobs of the queue; the scheduler writes a job's file after the device has its bytes, so
// this waits until there are at least `expected`.
std::vector<std::map<std::string, std::string>> jobs(size_t expected = 0) {
  std::vector<std::map<std::string, std::string>> out;
  for (int i = 0; i < 200; ++i) {
    out.clear();
    for (const auto& e : fs::directory_iterator(cups_dir() / "spool"))
      if (e.path().filename().string().starts_with("c"))
        out.push_back(job_attributes(testing::read_file(e.path()).value_or("")));
    if (out.size() >= expected) break;
    std::this_thread::sleep_for(50ms);
  }
  return out;
}

// What the queue's file device holds once it has the expected size, or after the time limit.
std::string printed(size_t size) {
  const fs::path out = cups_dir() / "out" / "receipt.prn";
  for (int i = 0; i < 200; ++i) {
    if (auto bytes = testing::read_file(out); bytes && bytes->size() >= size) return *bytes;
    std::this_thread::sleep_for(50ms);
  }
  return testing::read_file(out).value_or("");
}

platform::shell::Result print(const std::string& printer, std::string_view data) {
  return testing::TestClient().answer(
      "print_windows_raw", {{"printer", printer}, {"dataB64", testing::to_base64(data)}});
}

// The cases run in this order on one daemon: the job count is cumulative.
TEST(PrintWindowsRawWine, UnknownPrinterIsRefusedAndMakesNoJob) {
  for (const std::string name : {"Yok Boyle Yazici", "", "Kasa_Yazicisi_2"}) {
    const auto r = print(name, "x");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Windows yazıcısı açılamadı: " + name);
  }
  EXPECT_TRUE(jobs().empty());
}

TEST(PrintWindowsRawWine, OneRawJobNamedVelundarHoldingExactlyTheBytes) {
  std::string data = testing::pattern_bytes(300 * 1024);
  data[0] = '\x1b';  // never the gzip magic, which the queue's copy filter would unpack
  data += "\r\nKasa fişi: çay 2 × 15,00 ₺\n";
  const auto r = print(kQueue, data);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  const std::string got = printed(data.size());
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  const auto js = jobs(1);
  ASSERT_EQ(js.size(), 1u);
  EXPECT_EQ(js[0].at("job-name"), "VELUNDAR");
  EXPECT_EQ(js[0].at("document-format"), "application/vnd.cups-raw");
}

TEST(PrintWindowsRawWine, EmptyDataAnswersNullWithoutAJob) {
  const size_t before = jobs().size();
  const auto r = print(kQueue, "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  std::this_thread::sleep_for(1s);  // a job would have been recorded by now
  EXPECT_EQ(jobs().size(), before);
}

}  // namespace
}  // namespace velundar
