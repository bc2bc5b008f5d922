// What a page view does after its web process dies: reload, show the last document again, give
// up on a document that kills every replay, and stop restarting a process that never loads.

#include "Render/CrashRecovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orza {
namespace {

using After = CrashRecovery::AfterCrash;

// One step of a page's life, written as the render view reports it: "loaded" (the shell
// finished loading), "show" (a display reached the page), "replay" (the display shown again
// after a crash reached the page), "answered" (the page answered that replay), "ask" (a new
// document is asked for), "crash" and "crash-empty" (the process died, with and without a
// document shown since creation).
std::vector<std::string> run(CrashRecovery& recovery, const std::vector<std::string>& steps)
{
  std::vector<std::string> seen;
  std::uint64_t replayEpoch = 0;
  for (const std::string& step : steps) {
    if (step == "loaded") {
      recovery.shellLoaded();
    } else if (step == "show") {
      recovery.displaySent(false);
    } else if (step == "replay") {
      replayEpoch = recovery.epoch();
      recovery.displaySent(true);
    } else if (step == "answered") {
      recovery.replayAnswered(replayEpoch);
    } else if (step == "ask") {
      seen.push_back(recovery.displayRequested() ? "load shell first" : "queue");
    } else if (step == "crash" || step == "crash-empty") {
      switch (recovery.crashed(step == "crash")) {
      case After::Reload:
        seen.push_back("reload");
        break;
      case After::ReloadAndReplay:
        seen.push_back("reload and replay");
        break;
      case After::ReloadWithoutReplay:
        seen.push_back("reload, leave empty");
        break;
      case After::StopReloading:
        seen.push_back("stop");
        break;
      }
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
  }
  return seen;
}

TEST(CrashRecovery, DecidesEachCrashFromWhatThePageWasDoing)
{
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> decisions;
  };
  const Case cases[] = {
      {"a crash before any document only reloads", {"loaded", "crash-empty"}, {"reload"}},
      {"a crash while a document shows replays it",
       {"loaded", "show", "crash"},
       {"reload and replay"}},
      {"a replay answered is forgotten: the next crash replays again",
       {"loaded", "show", "crash", "loaded", "replay", "answered", "crash"},
       {"reload and replay", "reload and replay"}},
      {"a crash while the replay is unanswered blames it",
       {"loaded", "show", "crash", "loaded", "replay", "crash"},
       {"reload and replay", "reload, leave empty"}},
      {"a newer document after the replay takes the blame off it",
       {"loaded", "show", "crash", "loaded", "replay", "show", "crash"},
       {"reload and replay", "reload and replay"}},
      {"three crashes in a row before the shell loads stop the reloading",
       {"crash", "crash", "crash"},
       {"reload and replay", "reload and replay", "stop"}},
      {"a load in between starts the count again, and a crash once loaded does not count",
       {"crash-empty", "crash-empty", "loaded", "crash-empty", "crash-empty", "crash-empty",
        "crash-empty"},
       {"reload", "reload", "reload", "reload", "reload", "stop"}},
      {"the next document after stopping loads the shell once",
       {"crash", "crash", "crash", "ask", "ask"},
       {"reload and replay", "reload and replay", "stop", "load shell first", "queue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashRecovery recovery;
    EXPECT_EQ(run(recovery, c.steps), c.decisions);
  }
}

TEST(CrashRecovery, ReadinessAndEpochFollowTheLoadsAndCrashes)
{
  CrashRecovery recovery;
  EXPECT_FALSE(recovery.isReady());
  recovery.shellLoaded();
  EXPECT_TRUE(recovery.isReady());
  const auto epoch = recovery.epoch();
  recovery.crashed(true);
  EXPECT_FALSE(recovery.isReady());
  EXPECT_EQ(recovery.epoch(), epoch + 1);
  recovery.displaySent(true);
  EXPECT_TRUE(recovery.replayInFlight());
  recovery.replayAnswered(epoch);
  EXPECT_TRUE(recovery.replayInFlight()) << "an answer from the dead process ends nothing";
  recovery.replayAnswered(epoch + 1);
  EXPECT_FALSE(recovery.replayInFlight());
}

} // namespace
} // namespace orza
