/*
 * Tests print_windows_raw against a fake spooler that logs each step: open the printer, start a
 * RAW document named after the product, start a page, write all the data from offset 0, end the
 * page and the document, and close. The cases make one step fail or the write come up short, then
 * check the rejection text and which steps still ran.
 */
#include "print_windows_raw.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "fake_spooler.hpp"
#include "velundar/product.hpp"

namespace velundar {
namespace {

using testing::FakeSpooler;
using Step = FakeSpooler::Step;

// This is the document entry the log shows, with the product name; the first test pins that name.
const std::string doc = "start_document " + std::string(product::name) + " RAW";

TEST(PrintWindowsRaw, EveryStepInOrder) {
  ASSERT_EQ(product::name, "VELUNDAR");
  // Empty data still goes through every step, with a write of 0 bytes.
  for (const std::string data : {"\x1b@fis\n\x1dV\x00", ""}) {
    FakeSpooler s;
    const auto r = print_windows_raw("EPSON TM-T20", data, s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(s.log->entries(),
              (std::vector<std::string>{"open EPSON TM-T20", doc, "start_page",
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
  // A failed open stops everything, and a failed document start closes at once. Failures at page
  // start, page end and document end are not errors. A failed or short write (2 of 3 bytes)
  // rejects, yet the page and document are still ended and the printer closed.
  for (const auto& c : cases) {
    FakeSpooler s;
    s.fail = c.fail;
    s.short_count = c.short_count;
    const auto r = print_windows_raw("Kasa 1", "abc", s);
    // Names the case in failure messages: the failing step's number, or "short" for the
    // short-write case.
    const std::string where = c.fail ? std::to_string(static_cast<int>(*c.fail)) : "short";
    EXPECT_EQ(s.log->entries(), c.log) << where;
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
  // 4294967295 is the largest 32-bit unsigned count, so one byte more no longer fits in one write.
  EXPECT_TRUE(fits_one_spooler_write(4'294'967'295u));
  EXPECT_FALSE(fits_one_spooler_write(4'294'967'296u));
}

// Address space only: untouched anonymous pages cost no memory, and the fake never reads them.
TEST(PrintWindowsRaw, DataPastOneWriteIsRefusedBeforeOpening) {
  const std::size_t limit = 4'294'967'295u;
  // A read-only, unreserved mapping one byte past the limit gives a string_view of that length
  // without using memory.
  void* p =
      ::mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
  const char* bytes = static_cast<const char*>(p);

  FakeSpooler too_big;
  const auto r = print_windows_raw("Kasa 1", std::string_view(bytes, limit + 1), too_big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "yazdırılacak veri çok büyük (en fazla 4294967295 bayt)");
  // Data that is too big is refused before the printer is even opened.
  EXPECT_TRUE(too_big.log->entries().empty());

  FakeSpooler at_limit;
  EXPECT_TRUE(print_windows_raw("Kasa 1", std::string_view(bytes, limit), at_limit));
  EXPECT_EQ(at_limit.log->entries().at(3), "write 4294967295 from 0");
  ::munmap(p, limit + 1);
}

}  // namespace
}  // namespace velundar
