#include <cups/cups.h>

#include "platform/os/spooler.hpp"

namespace platform::os {
namespace {

// One job on a CUPS destination over a connection of its own.
class CupsPrinter final : public Printer {
 public:
  CupsPrinter(http_t* http, cups_dest_t* dest) : http_(http), dest_(dest) {}
  ~CupsPrinter() override { close(); }

  bool start_document(const std::string& name, const std::string& data_type) override {
    if (!http_ || job_ != 0) return false;
    const char* format = data_type == "RAW" ? CUPS_FORMAT_RAW : CUPS_FORMAT_AUTO;
    job_ = cupsCreateJob(http_, dest_->name, name.c_str(), 0, nullptr);
    if (job_ == 0) return false;
    if (cupsStartDocument(http_, dest_->name, job_, name.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
      cupsCancelJob2(http_, dest_->name, job_, 0);
      job_ = 0;
      return false;
    }
    open_document_ = true;
    return true;
  }

  bool start_page() override { return open_document_; }

  bool write(std::string_view bytes, std::uint32_t& written) override {
    if (!open_document_) return false;
    if (!bytes.empty() &&
        cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
      return false;
    written = static_cast<std::uint32_t>(bytes.size());
    wrote_ |= !bytes.empty();
    return true;
  }

  bool end_page() override { return open_document_; }

  bool end_document() override {
    if (!open_document_) return false;
    open_document_ = false;
    const bool finished = cupsFinishDocument(http_, dest_->name) == IPP_STATUS_OK;
    // CUPS keeps a job whose only document is empty held forever; with nothing to print the
    // job is withdrawn instead.
    if (!wrote_) cupsCancelJob2(http_, dest_->name, job_, 0);
    return finished;
  }

  void close() override {
    if (open_document_) end_document();
    if (dest_) cupsFreeDests(1, dest_);
    if (http_) httpClose(http_);
    dest_ = nullptr;
    http_ = nullptr;
  }

 private:
  http_t* http_;
  cups_dest_t* dest_;
  int job_ = 0;
  bool open_document_ = false;
  bool wrote_ = false;
};

class CupsSpooler final : public Spooler {
 public:
  std::unique_ptr<Printer> open(const std::string& name) override {
    // An empty name would mean the default destination to CUPS; a printer must be named.
    if (name.empty()) return nullptr;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                30000, nullptr);
    if (!http) return nullptr;
    cups_dest_t* dest = cupsGetNamedDest(http, name.c_str(), nullptr);
    if (!dest) {
      httpClose(http);
      return nullptr;
    }
    return std::make_unique<CupsPrinter>(http, dest);
  }
};

}  // namespace

Spooler& system_spooler() {
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace platform::os
