/*
 * Prints raw bytes through the Windows spooler as a single document with one page and one write.
 */
#include "print_windows_raw.hpp"

#include <fmt/format.h>

#include "velundar/product.hpp"

namespace velundar {

platform::shell::Result print_windows_raw(const std::string& printer, std::string_view data,
                                          platform::os::Spooler& spooler) {
  // More than one write can carry would be printed cut short; refuse before any job exists.
  if (!fits_one_spooler_write(data.size()))
    return std::unexpected(std::string("yazdırılacak veri çok büyük (en fazla 4294967295 bayt)"));

  auto handle = spooler.open(printer);
  if (!handle) return std::unexpected(fmt::format("Windows yazıcısı açılamadı: {}", printer));
  if (!handle->start_document(std::string(product::name), "RAW")) {
    // From here on the handle is closed on every path.
    handle->close();
    return std::unexpected(std::string("yazdırma işi başlatılamadı"));
  }
  (void)handle->start_page();
  std::uint32_t written = 0;
  const bool ok = handle->write(data, written);
  (void)handle->end_page();
  (void)handle->end_document();
  handle->close();
  // A short write counts as a failure, e.g. 900 of 1000 bytes written.
  if (!ok || written != data.size()) return std::unexpected(std::string("yazıcıya yazılamadı"));
  return nullptr;
}

}  // namespace velundar
