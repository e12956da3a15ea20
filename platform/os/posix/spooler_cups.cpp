#include <cups/cups.h>

#include <string>

#include "platform/os/spooler.hpp"

namespace platform::os {
namespace {

// One job on a CUPS destination over a connection of its own.
class CupsPrinter final : public Printer {
 public:
  CupsPrinter(http_t* http, std::string name) : http_(http), name_(std::move(name)) {}
  ~CupsPrinter() override { close(); }

  bool start_document(const std::string& name, const std::string& data_type) override {
    if (!http_ || job_ != 0) return false;
    const char* format = data_type == "RAW" ? CUPS_FORMAT_RAW : CUPS_FORMAT_AUTO;
    job_ = cupsCreateJob(http_, name_.c_str(), name.c_str(), 0, nullptr);
    if (job_ == 0) return false;
    if (cupsStartDocument(http_, name_.c_str(), job_, name.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
      cupsCancelJob2(http_, name_.c_str(), job_, 0);
      job_ = 0;
      return false;
    }
    open_document_ = true;
    return true;
  }

  bool start_page() override { return open_document_; }

  // The scheduler judges a document only once it is finished, so the one write finishes it and
  // answers with the scheduler's verdict, not merely with the bytes having left.
  bool write(std::string_view bytes, std::uint32_t& written) override {
    if (!open_document_) return false;
    if (bytes.empty()) {
      // The scheduler refuses an empty document and would hold its job forever; with nothing
      // to print the job is withdrawn and the write counts as done.
      end_document();
      written = 0;
      return true;
    }
    const bool sent =
        cupsWriteRequestData(http_, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
    if (!finish_document() || !sent) {
      cancel_job();  // a refused document would stay held in the queue
      return false;
    }
    written = static_cast<std::uint32_t>(bytes.size());
    return true;
  }

  bool end_page() override { return job_ != 0; }

  bool end_document() override {
    if (!open_document_) return job_ != 0;
    finish_document();
    cancel_job();  // nothing was written: withdrawn rather than held
    return true;
  }

  void close() override {
    if (open_document_) end_document();
    if (http_) httpClose(http_);
    http_ = nullptr;
    job_ = 0;
  }

 private:
  http_t* http_;
  std::string name_;

  bool finish_document() {
    open_document_ = false;
    return cupsFinishDocument(http_, name_.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }

  void cancel_job() { cupsCancelJob2(http_, name_.c_str(), job_, 0); }

  int job_ = 0;
  bool open_document_ = false;
};

// Asks the scheduler alone: the library's destination lookup would fall back to browsing the
// network for printers that have no queue here.
bool scheduler_has_queue(http_t* http, const std::string& name) {
  if (name.find_first_of("/#?") != std::string::npos) return false;  // never in a queue name
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                       "/printers/%s", name.c_str()) < HTTP_URI_STATUS_OK)
    return false;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  ipp_t* response = cupsDoRequest(http, request, "/");
  const bool found = response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE &&
                     ippFindAttribute(response, "printer-name", IPP_TAG_NAME) != nullptr;
  ippDelete(response);
  return found;
}

class CupsSpooler final : public Spooler {
 public:
  std::unique_ptr<Printer> open(const std::string& name) override {
    // An empty name would mean the default destination to CUPS; a printer must be named.
    if (name.empty()) return nullptr;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                30000, nullptr);
    if (!http) return nullptr;
    if (!scheduler_has_queue(http, name)) {
      httpClose(http);
      return nullptr;
    }
    return std::make_unique<CupsPrinter>(http, name);
  }
};

}  // namespace

Spooler& system_spooler() {
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace platform::os
