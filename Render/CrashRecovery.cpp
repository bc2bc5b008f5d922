#include "Render/CrashRecovery.h"

namespace orza {

void CrashRecovery::shellLoaded()
{
  ready_ = true;
  crashesBeforeReady_ = 0;
}

CrashRecovery::AfterCrash CrashRecovery::crashed(bool hasLastDisplay)
{
  const bool beforeReady = !ready_;
  // A process that dies again while it shows the replayed document is most likely killed by
  // that document; replaying it once more would loop for ever, so the page stays empty.
  const bool replayKilledIt = replayInFlight_;
  ++epoch_;
  replayInFlight_ = false;
  ready_ = false;
  if (beforeReady && ++crashesBeforeReady_ >= kCrashesBeforeReadyLimit) {
    stoppedReloading_ = true;
    return AfterCrash::StopReloading;
  }
  if (replayKilledIt)
    return AfterCrash::ReloadWithoutReplay;
  return hasLastDisplay ? AfterCrash::ReloadAndReplay : AfterCrash::Reload;
}

bool CrashRecovery::displayRequested()
{
  if (!stoppedReloading_)
    return false;
  stoppedReloading_ = false;
  return true;
}

void CrashRecovery::displaySent(bool isReplay)
{
  replayInFlight_ = isReplay;
}

void CrashRecovery::replayAnswered(std::uint64_t epoch)
{
  if (epoch == epoch_)
    replayInFlight_ = false;
}

} // namespace orza
