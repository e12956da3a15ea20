#include "print_windows_raw.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"
#include "velundar/product.hpp"

namespace velundar {
namespace {

enum class Step { open, start_document, start_page, write, end_page, end_document };

// A spooler whose chosen step fails; every call lands in one log.
struct FakeSpooler final : platform::os::Spooler {
  std::vector<std::string> log;
  std::optional<Step> fail;
  std::optional<std::uint32_t> short_count;  // write succeeds but reports this count

  struct FakePrinter final : platform::os::Printer {
    FakeSpooler& s;
    explicit FakePrinter(FakeSpooler& sp) : s(sp) {}
    bool step(Step st, std::string entry) {
      s.log.push_back(std::move(entry));
      return s.fail != st;
    }
    bool start_document(const std::string& name, const std::string& type) override {
      return step(Step::start_document, "start_document " + name + " " + type);
    }
    bool start_page() override { return step(Step::start_page, "start_page"); }
    bool write(std::string_view bytes, std::uint32_t& written) override {
      const bool ok = step(Step::write, "write " + std::to_string(bytes.size()) + " from " +
                                            std::to_string(written));
      if (ok) written = s.short_count.value_or(static_cast<std::uint32_t>(bytes.size()));
      return ok;
    }
    bool end_page() override { return step(Step::end_page, "end_page"); }
    bool end_document() override { return step(Step::end_document, "end_document"); }
    void close() override { s.log.push_back("close"); }
  };

  std::unique_ptr<platform::os::Printer> open(const std::string& name) override {
    log.push_back("open " + name);
    if (fail == Step::open) return nullptr;
    return std::make_unique<FakePrinter>(*this);
  }
};

const std::string doc = "start_document " + std::string(product::name) + " RAW";

TEST(PrintWindowsRaw, EveryStepInOrder) {
  ASSERT_EQ(product::name, "VELUNDAR");
  for (const std::string data : {"\x1b@fis\n\x1dV\x00", ""}) {
    FakeSpooler s;
    const auto r = print_windows_raw("EPSON TM-T20", data, s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(s.log, (std::vector<std::string>{"open EPSON TM-T20", doc, "start_page",
                                               "write " + std::to_string(data.size()) + " from 0",
                                               "end_page", "end_document", "close"}));
  }
}

TEST(PrintWindowsRaw, EachFailingStep) {
  const std::vector<std::string> after_write = {"end_page", "end_document", "close"};
  auto full = [&](std::vector<std::string> head) {
    head.insert(head.end(), after_write.begin(), after_write.end());
    return head;
  };
  struct Case {
    std::optional<Step> fail;
    std::optional<std::uint32_t> short_count;
    std::optional<std::string> text;  // nothing: success
    std::vector<std::string> log;
  } cases[] = {
      {Step::open, {}, "Windows yazıcısı açılamadı: Kasa 1", {"open Kasa 1"}},
      {Step::start_document, {}, "yazdırma işi başlatılamadı", {"open Kasa 1", doc, "close"}},
      {Step::start_page, {}, {}, full({"open Kasa 1", doc, "start_page", "write 3 from 0"})},
      {Step::write,
       {},
       "yazıcıya yazılamadı",
       full({"open Kasa 1", doc, "start_page", "write 3 from 0"})},
      {{}, 2u, "yazıcıya yazılamadı", full({"open Kasa 1", doc, "start_page", "write 3 from 0"})},
      {Step::end_page, {}, {}, full({"open Kasa 1", doc, "start_page", "write 3 from 0"})},
      {Step::end_document, {}, {}, full({"open Kasa 1", doc, "start_page", "write 3 from 0"})},
  };
  for (const auto& c : cases) {
    FakeSpooler s;
    s.fail = c.fail;
    s.short_count = c.short_count;
    const auto r = print_windows_raw("Kasa 1", "abc", s);
    const std::string where = c.fail ? std::to_string(static_cast<int>(*c.fail)) : "short";
    EXPECT_EQ(s.log, c.log) << where;
    if (c.text) {
      ASSERT_FALSE(r) << where;
      EXPECT_EQ(r.error(), *c.text) << where;
    } else {
      EXPECT_TRUE(r) << where;
    }
  }
}

TEST(PrintWindowsRaw, SizeLimitOfOneWrite) {
  EXPECT_TRUE(fits_one_spooler_write(0));
  EXPECT_TRUE(fits_one_spooler_write(4'294'967'295u));
  EXPECT_FALSE(fits_one_spooler_write(4'294'967'296u));
}

// Address space only: untouched anonymous pages cost no memory, and the fake never reads them.
TEST(PrintWindowsRaw, DataPastOneWriteIsRefusedBeforeOpening) {
  const std::size_t limit = 4'294'967'295u;
  void* p = testing::reserve_address_space(limit + 1);
  if (p == nullptr) GTEST_SKIP() << "no 4 GiB of address space";
  const char* bytes = static_cast<const char*>(p);

  FakeSpooler too_big;
  const auto r = print_windows_raw("Kasa 1", std::string_view(bytes, limit + 1), too_big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "yazdırılacak veri çok büyük (en fazla 4294967295 bayt)");
  EXPECT_TRUE(too_big.log.empty());

  FakeSpooler at_limit;
  EXPECT_TRUE(print_windows_raw("Kasa 1", std::string_view(bytes, limit), at_limit));
  EXPECT_EQ(at_limit.log.at(3), "write 4294967295 from 0");
  testing::release_address_space(p, limit + 1);
}

}  // namespace
}  // namespace velundar
