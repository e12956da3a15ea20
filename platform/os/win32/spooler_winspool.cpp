/*
 * Drives the Windows spooler: system_spooler returns one shared WinSpooler, whose open yields a
 * WinspoolPrinter owning the printer handle. Each method wraps one Winspool call and reports its
 * success as a bool, used in the order start_document, start_page, write, end_page, end_document.
 * The handle is closed by close or the destructor, whichever comes first; close leaves it null, so
 * a second call does nothing.
 */
#include <windows.h>
#include <winspool.h>

#include <string>

#include "platform/os/spooler.hpp"
#include "win_text.hpp"

namespace platform::os {
namespace {

// One document on a printer handle of the Windows spooler.
class WinspoolPrinter final : public Printer {
 public:
  explicit WinspoolPrinter(HANDLE h) : h_(h) {}
  ~WinspoolPrinter() override { close(); }

  bool start_document(const std::string& name, const std::string& data_type) override {
    doc_name_ = win32::widen(name);
    data_type_ = win32::widen(data_type);
    // The middle field, the output file, stays null, so the job goes to the printer rather than to
    // a file.
    DOC_INFO_1W info{doc_name_.data(), nullptr, data_type_.data()};
    return StartDocPrinterW(h_, 1, reinterpret_cast<BYTE*>(&info)) != 0;
  }

  bool start_page() override { return StartPagePrinter(h_) != 0; }

  bool write(std::string_view bytes, std::uint32_t& written) override {
    // WritePrinter takes a 32-bit count, so larger input is refused with written left untouched.
    if (bytes.size() > MAXDWORD) return false;
    DWORD n = 0;
    const BOOL ok =
        WritePrinter(h_, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &n);
    // Set even when the call fails, so a partial write is still reported to the caller.
    written = n;
    return ok != 0;
  }

  bool end_page() override { return EndPagePrinter(h_) != 0; }
  bool end_document() override { return EndDocPrinter(h_) != 0; }

  void close() override {
    if (h_) ClosePrinter(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
  std::wstring doc_name_, data_type_;  // DOC_INFO_1W points into these
};

class WinSpooler final : public Spooler {
 public:
  std::unique_ptr<Printer> open(const std::string& name) override {
    // An empty name would mean the local print server, not a printer.
    if (name.empty()) return nullptr;
    std::wstring wname = win32::widen(name);
    HANDLE h = nullptr;
    // A printer that cannot be opened yields null, with no error text kept.
    if (!OpenPrinterW(wname.data(), &h, nullptr)) return nullptr;
    return std::make_unique<WinspoolPrinter>(h);
  }
};

}  // namespace

Spooler& system_spooler() {
  static WinSpooler spooler;
  return spooler;
}

}  // namespace platform::os
