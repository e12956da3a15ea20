#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/spooler.hpp"
#include "platform/shell/app_handle.hpp"

namespace velundar {

// One spooler write carries a 32-bit byte count.
inline constexpr std::uint64_t max_spooler_write = 4'294'967'295u;
constexpr bool fits_one_spooler_write(std::uint64_t size) { return size <= max_spooler_write; }

// Hands the bytes to the named printer as one raw document named after the product. Answers null.
platform::shell::Result print_windows_raw(const std::string& printer, std::string_view data,
                                          platform::os::Spooler& spooler);

}  // namespace velundar
