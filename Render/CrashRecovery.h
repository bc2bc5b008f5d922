#pragma once
// When a page view's web process dies, what the view does next: load its shell again, and show
// the last document again unless that very document seems to be what killed the process. Pure
// state: the render view reports what happens to its page and applies the returned decisions.

#include <cstdint>

namespace orza {

class CrashRecovery {
public:
  // Crashes in a row before the shell has finished loading, after which the view stops
  // reloading it: a web process that cannot start at all (a broken graphics stack, say) would
  // otherwise be started again several times a second for as long as the window is open.
  static constexpr int kCrashesBeforeReadyLimit = 3;

  enum class AfterCrash {
    Reload,              // load the shell again; there is nothing to show again
    ReloadAndReplay,     // load the shell again and show the last document again
    ReloadWithoutReplay, // load the shell again but leave the page empty: the replay died too
    StopReloading,       // leave the view empty until the next document is asked for
  };

  // The shell finished loading (a load that reported a failure does not count).
  void shellLoaded();
  // The web process died. `hasLastDisplay`: a document was shown or asked for since creation.
  AfterCrash crashed(bool hasLastDisplay);
  // A document is about to be shown; true when reloading had stopped and the shell must be
  // loaded first.
  bool displayRequested();
  // A display reached the page; `isReplay` for the one shown again after a crash. Once a newer
  // document follows the replayed one, a crash is no longer blamed on the replay.
  void displaySent(bool isReplay);
  // The page answered a replayed display made in `epoch`.
  void replayAnswered(std::uint64_t epoch);

  bool isReady() const { return ready_; }
  // Raised by each crash, so answers from a dead process are told apart.
  std::uint64_t epoch() const { return epoch_; }
  // The replay made after the last crash has reached the page and not answered yet.
  bool replayInFlight() const { return replayInFlight_; }

private:
  bool ready_ = false;
  std::uint64_t epoch_ = 0;
  bool replayInFlight_ = false;
  int crashesBeforeReady_ = 0;
  bool stoppedReloading_ = false;
};

} // namespace orza
