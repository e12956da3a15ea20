/*
 * Shared state behind Answer: copies share one done flag, so only the first finish reaches
 * deliver, and dropping the last copy of an unanswered channel rejects the call.
 */
#include <atomic>

#include "platform/shell/invoke.hpp"

namespace platform::shell {

struct Answer::State {
  std::atomic<bool> done{false};
  Deliver deliver;
  ~State() {
    if (!done.exchange(true) && deliver) deliver(std::unexpected(std::string("yanıt verilmedi")));
  }
};

Answer::Answer(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Answer::finish(Result result) const {
  // A default-made Answer has no state and ignores answers.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->deliver) state_->deliver(std::move(result));
}

bool Answer::answered() const { return state_ && state_->done.load(); }

}  // namespace platform::shell
