#pragma once
#include "platform/shell/invoke.hpp"

namespace velundar {

// Answers null when no newer version is offered, else the version text; rejects with the
// check's error text.
void check_update(platform::shell::Invoke call);

// Installs the update in PendingUpdate, or one found by a check of its own, and ends the
// process; answers only with a rejection ("Güncelleme yok" or the failing step's text).
void install_update(platform::shell::Invoke call);

}  // namespace velundar
