#pragma once
// What the page views do when a web process of theirs dies. The page views start out in one
// shared web process, so one death can empty every window at once; the engine tells each of a
// dead process's pages in one go, and the render views report them together as one death.
// (Reloaded after a crash, each view gets a process of its own, so a later death may be one
// window's alone.) This is the state of all the views together, pure: the render views report
// what happens to their pages and apply the decisions.
//
// The rules:
// - Each view loads its shell again and, if it showed a document, shows it again (replays it).
// - After a death that found nothing on its way to a page, every view replays at once.
// - After a death that found a display on its way (a document that may be what kills the
//   process), the views replay one at a time, each once the one before has been answered: a
//   document that kills the process then does so alone. The ones found on their way go last.
// - A document that was on its way at two deaths in a row, the second time alone, is taken to
//   kill the process whenever it is shown: its view gives up on it and says so in its page,
//   until the next document is asked for. The other views come back.
// - A view whose shell dies again and again before it has loaded stops reloading (see
//   kCrashesBeforeReadyLimit) until the next document is asked for.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace orza {

class CrashRecovery {
public:
  // Crashes in a row before the shell has finished loading, after which the view stops
  // reloading it: a web process that cannot start at all (a broken graphics stack, say) would
  // otherwise be started again several times a second for as long as the window is open.
  static constexpr int kCrashesBeforeReadyLimit = 3;

  using Page = std::uint32_t;

  // What a page does once the death of its process is heard out.
  enum class AfterCrash {
    Reload,          // nothing more: there is nothing to show again
    ReloadAndReplay, // show the document again once replaysDue() says so
    ReloadAndGiveUp, // say in the page that the document is not shown
    StopReloading,   // nothing: the page stays empty until the next document is asked for
  };

  // A new page, loading its shell in the current process.
  Page addPage();
  void removePage(Page page);

  // The shell finished loading (a load that reported a failure does not count).
  void shellLoaded(Page page);
  // The page's web process died: the page is not ready from now on. `hasLastDisplay`: a
  // document was shown or asked for since the page was made. True when the page loads its
  // shell again at once, false when reloading stops.
  bool crashed(Page page, bool hasLastDisplay);
  // Every page of the dead process has said so (the engine tells them all before the main loop
  // turns again): what each of them does now. Pages removed since are left out.
  std::vector<std::pair<Page, AfterCrash>> deathHeard();
  // A new document is about to be shown: it replaces any replay still due, and ends giving up
  // and stopped reloading. True when reloading had stopped and the shell must be loaded first.
  bool displayRequested(Page page);
  // A display other than a replay reached the page.
  void displaySent(Page page);
  // The page answered a display (a replay or not) sent in `epoch`, or its hand-over ended.
  void displayAnswered(Page page, std::uint64_t epoch);
  // The pages whose replay is to be sent now; each counts as on its way from here on.
  std::vector<Page> replaysDue();

  bool isReady(Page page) const;
  // Raised by each death of the page's process, so answers from a dead process are told apart.
  std::uint64_t epoch(Page page) const;
  // A display has reached the page and not been answered.
  bool displayInFlight(Page page) const;
  // The page's document is taken to kill the process; it is not shown again for now.
  bool gaveUp(Page page) const;
  // Replays go one at a time.
  bool replayingOneAtATime() const { return oneAtATime_; }

private:
  struct State {
    bool ready = false;
    std::uint64_t epoch = 0;
    int inFlight = 0;
    bool needsReplay = false;
    bool askedSinceCrash = false; // a new document, which replaces the replay
    bool suspect = false;         // on its way when its process last died, not answered since
    bool gaveUp = false;
    int crashesBeforeReady = 0;
    bool stopped = false;
  };

  // A page of the death being heard, as it was when its process died.
  struct Lost {
    Page page;
    bool hasLastDisplay;
    bool onItsWay;
    bool stopped;
  };

  std::map<Page, State> pages_;
  std::vector<Lost> dying_;
  Page nextPage_ = 1;
  bool oneAtATime_ = false;
};

} // namespace orza
