#include "Watch/FileWatchRules.h"

namespace orza::FileWatchRules {

namespace {
constexpr std::uint32_t goneEvents = Deleted | Moved | WatchRemoved | Overflow;
}

bool needsIdentityCheck(std::uint32_t events)
{
  return (events & goneEvents) == 0 && (events & (Modified | Attributes)) != 0;
}

Reaction react(std::uint32_t events, bool pathStillWatched)
{
  // An overflow means events were lost, possibly a delete: watching the path afresh is the
  // only state that is certainly right afterwards.
  if (events & goneEvents)
    return Reaction::Rearm;
  if ((events & (Modified | Attributes)) == 0)
    return Reaction::None;
  return pathStillWatched ? Reaction::Change : Reaction::Rearm;
}

AfterFailure afterFailedAttempt(int attempt)
{
  if (attempt > lastRetryingAttempt)
    return {true, attempt, 0.0};
  return {false, attempt + 1, retryDelay};
}

} // namespace orza::FileWatchRules
