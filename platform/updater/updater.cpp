#include "platform/updater/updater.hpp"

#include <fmt/format.h>

namespace platform::updater {
namespace {

class UpdaterPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "updater"; }
  // The update addition of the page API.
  std::string init_script() const override {
    return R"JS((function () {
  'use strict';
  var v = window.__VELUNDAR__;
  if (!v) return;
  function call(cmd) {
    return function (options) { return v.invoke(cmd, options || {}); };
  }
  Object.defineProperty(v, 'updater', { enumerable: true, value: Object.freeze({
    check: call('updater.check'),
    download: call('updater.download'),
    install: call('updater.install'),
    downloadAndInstall: call('updater.download_and_install')
  }) });
})();
)JS";
  }
  void handle(shell::Invoke& call) override {
    // The page updates the client through the client's own commands, never through these.
    call.answer.reject(fmt::format("Command {} not found", call.command));
  }
};

}  // namespace

std::shared_ptr<shell::Plugin> updater_plugin() { return std::make_shared<UpdaterPlugin>(); }

}  // namespace platform::updater
