/*
 * Runs PowerShell scripts as child processes and escapes text for use inside PowerShell string
 * literals. Both escapers walk the input byte by byte. They use quote_at to recognise the ASCII
 * quote and its UTF-8 typographic forms, so each multi-byte quote is escaped as a whole.
 */
#include "powershell.hpp"

#include <fmt/format.h>

#include "platform/os/process.hpp"
#include "text.hpp"

namespace velundar {
namespace {

// Length of the quote character at s[i] (UTF-8), or 0; `lo`..`hi` are the last bytes of the
// typographic quotes U+20xx that count.
size_t quote_at(std::string_view s, size_t i, char ascii, unsigned char lo, unsigned char hi) {
  if (s[i] == ascii) return 1;
  // Typographic quotes U+20xx are encoded as E2 80 xx in UTF-8, so the third byte picks out the
  // range. The i + 2 < size check stops a cut-off sequence at the end from being read past.
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
      static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(s[i + 2]);
    if (last >= lo && last <= hi) return 3;
  }
  return 0;
}

}  // namespace

std::expected<std::string, std::string> run_powershell(const std::string& script,
                                                       platform::os::ProcessRunner& processes) {
  auto run = processes.run("powershell.exe", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                              "Bypass", "-Command", script});
  if (!run) return std::unexpected(fmt::format("PowerShell başlatılamadı: {}", run.error()));
  // Killed part-way: whatever it printed is no result, and its code is not its own.
  if (!run->signal.empty())
    return std::unexpected(fmt::format("PowerShell {} sinyaliyle sonlandırıldı", run->signal));
  // On success the standard output is the answer, even if error output also has text.
  if (run->exit_code == 0) return utf8_lossy(run->out);
  std::string err(trim_unicode_ws(utf8_lossy(run->err)));
  if (err.empty()) return std::unexpected(std::string("PowerShell hata verdi"));
  return std::unexpected(std::move(err));
}

std::string ps_single_quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size();) {
    const size_t q = quote_at(value, i, '\'', 0x98, 0x9B);  // U+2018..U+201B
    if (q != 0) {
      // The whole quote is doubled, e.g. it's becomes it''s, and a U+2019 becomes two U+2019
      // sequences.
      out.append(value.substr(i, q)).append(value.substr(i, q));
      i += q;
    } else {
      out += value[i++];
    }
  }
  return out;
}

std::string ps_double_quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size();) {
    size_t q = quote_at(value, i, '"', 0x9C, 0x9E);  // U+201C..U+201E
    // Backtick and dollar sign are single ASCII bytes, so each is escaped as one byte, e.g. a$b
    // becomes a`$b.
    if (q == 0 && (value[i] == '`' || value[i] == '$')) q = 1;
    if (q != 0) {
      out += '`';
      out.append(value.substr(i, q));
      i += q;
    } else {
      out += value[i++];
    }
  }
  return out;
}

}  // namespace velundar
