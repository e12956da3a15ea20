#pragma once
#include <string>
#include <string_view>

#include "platform/os/process.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/shell/invoke.hpp"

namespace velundar {

// The installed printers' names, as PowerShell lists them: trimmed, blank lines dropped, in
// order, duplicates kept.
platform::shell::Result list_windows_printers(platform::os::ProcessRunner& processes);

// Prints the PNG on the named Windows printer through a PowerShell script; the image goes
// through "tembris-fis-{pid}.png" in the temporary folder, deleted after the run.
platform::shell::Result print_windows_image(const std::string& printer, std::string_view png,
                                            platform::os::ProcessRunner& processes,
                                            platform::os::TempFolder& temp);

// The script that prints the image file on the printer, both values escaped for the strings
// they stand in.
std::string image_print_script(std::string_view image_path, std::string_view printer);

}  // namespace velundar
