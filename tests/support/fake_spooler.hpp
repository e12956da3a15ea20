/*
 * Stands in for the print spooler: open returns a printer whose every call appends a line to the
 * shared log, and whichever step fail names returns false. Tests check the order of calls in the
 * log, and short_count makes writes report fewer bytes than they were given.
 */
#pragma once
// A print spooler whose chosen step fails; every call lands in the log.
#include <memory>
#include <optional>
#include <string>

#include "call_log.hpp"
#include "platform/os/spooler.hpp"

namespace velundar::testing {

class FakeSpooler final : public platform::os::Spooler {
 public:
  enum class Step { open, start_document, start_page, write, end_page, end_document };

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::optional<Step> fail;
  std::optional<std::uint32_t> short_count;  // the write succeeds but reports this count

  std::unique_ptr<platform::os::Printer> open(const std::string& name) override {
    log->add("open " + name);
    // Only a fail set to open makes this return null.
    if (fail == Step::open) return nullptr;
    return std::make_unique<Printer>(*this);
  }

 private:
  struct Printer final : platform::os::Printer {
    explicit Printer(FakeSpooler& s) : spooler(s) {}
    // The entry is logged before the check, so a failing step still shows; the reference means the
    // FakeSpooler must outlive the printer.
    bool step(Step st, std::string entry) {
      spooler.log->add(std::move(entry));
      return spooler.fail != st;
    }
    bool start_document(const std::string& name, const std::string& type) override {
      return step(Step::start_document, "start_document " + name + " " + type);
    }
    bool start_page() override { return step(Step::start_page, "start_page"); }
    bool write(std::string_view bytes, std::uint32_t& written) override {
      const bool ok = step(Step::write, "write " + std::to_string(bytes.size()) + " from " +
                                            std::to_string(written));
      // For example, 100 bytes with short_count 40 reports 40 written; with short_count unset it
      // reports 100.
      if (ok) written = spooler.short_count.value_or(static_cast<std::uint32_t>(bytes.size()));
      return ok;
    }
    bool end_page() override { return step(Step::end_page, "end_page"); }
    bool end_document() override { return step(Step::end_document, "end_document"); }
    void close() override { spooler.log->add("close"); }
    FakeSpooler& spooler;
  };
};

}  // namespace velundar::testing
