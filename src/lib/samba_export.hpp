#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/clock.hpp"
#include "platform/os/process.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/shell/invoke.hpp"
#include "services.hpp"

namespace velundar {

// The SambaPOS export script as built in: UTF-8 beginning with a byte-order mark.
std::string_view samba_export_script();

// The blocking job: writes the script to "tembris-samba-{pid}.ps1" in the temporary folder, runs
// it hidden with "-File ... -Sessiz -Cikti tembris-samba-{pid}.json" (and "-Baglanti" with the
// connection when it is not blank), and gives the document's text or an error text. Neither file
// remains afterwards. The names depend on the process id alone, so a second export in this
// process waits for the running one.
// A failed run is logged with the clock's time.
std::expected<std::string, std::string> samba_export_blocking(
    const std::optional<std::string>& connection, platform::os::ProcessRunner& processes,
    platform::os::TempFolder& temp, platform::os::Clock& clock);

// The command task, once "connection" is taken: runs the job on the blocking pool and answers
// the call with the document as one JSON string, or rejects it with the job's or the runtime's
// text.
void samba_export(platform::shell::Invoke& call, const Services& services,
                  const std::optional<std::string>& connection);

}  // namespace velundar
