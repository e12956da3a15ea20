#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::os {

// An open printer of the system's print spooler. The steps mirror a spooler document: start the
// document, start a page, write once, end the page, end the document, close.
class Printer {
 public:
  virtual ~Printer() = default;
  // data_type "RAW": the bytes go to the device unchanged.
  virtual bool start_document(const std::string& name, const std::string& data_type) = 0;
  virtual bool start_page() = 0;
  // One write of all bytes (at most 4,294,967,295); `written` gets the count accepted. True
  // only once the spooler has taken them: a spooler that judges a document as a whole is asked
  // here, and a refused document is withdrawn.
  virtual bool write(std::string_view bytes, std::uint32_t& written) = 0;
  virtual bool end_page() = 0;
  virtual bool end_document() = 0;
  virtual void close() = 0;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  // The named printer, or nothing when the spooler does not know it or refuses access.
  virtual std::unique_ptr<Printer> open(const std::string& name) = 0;
};

Spooler& system_spooler();

}  // namespace platform::os
