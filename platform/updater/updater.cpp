#include "platform/updater/updater.hpp"

#include <fmt/format.h>

namespace platform::updater {
namespace {

class UpdaterPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "updater"; }
  void handle(shell::Invoke& call) override {
    // The page updates the client through the client's own commands, never through these.
    call.answer.reject(fmt::format("Command {} not found", call.command));
  }
};

}  // namespace

std::shared_ptr<shell::Plugin> updater_plugin() { return std::make_shared<UpdaterPlugin>(); }

}  // namespace platform::updater
