// What the page views do after their shared web process dies: reload, show their documents
// again all at once or one at a time, give up on a document that kills the process whenever it
// is shown while the others come back, and stop restarting a process that never loads.

#include "Render/CrashRecovery.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orza {
namespace {

using After = CrashRecovery::AfterCrash;

// Plays the steps of some pages' life, written as their render views report it, each naming a
// page by one letter: "A loaded" (A's shell finished loading), "A show" (a new document of A's
// reached its page), "A answered" (A's page answered its display), "A stale" (an answer from
// A's dead process arrives), "A ask" (a new document is asked for in A). "crash: A B" is the
// death of the process of A and B, which both hear of; "hears: A" is A hearing of a death that
// is heard out, by all its pages, at "heard". And two that look at all pages: "due"
// (the replays to send now, each then on its way) and "mode". Returns what was decided or seen,
// one line a step that decides.
class Pages {
public:
  std::vector<std::string> play(const std::vector<std::string>& steps)
  {
    std::vector<std::string> seen;
    for (const std::string& step : steps) {
      if (step == "due") {
        std::string line = "due:";
        for (CrashRecovery::Page page : recovery.replaysDue())
          line += std::string(" ") + letterOf(page);
        seen.push_back(line == "due:" ? "due: none" : line);
        continue;
      }
      if (step == "mode") {
        seen.push_back(recovery.replayingOneAtATime() ? "one at a time" : "all at once");
        continue;
      }
      if (step.rfind("hears:", 0) == 0) {
        const CrashRecovery::Page page = pageOf(step.at(7));
        recovery.crashed(page, shown[page]);
        continue;
      }
      if (step == "heard") {
        for (const auto& [page, after] : recovery.deathHeard())
          seen.push_back(std::string(1, letterOf(page)) + " " + decision(after));
        continue;
      }
      if (step.rfind("crash:", 0) == 0) {
        std::istringstream names(step.substr(6));
        for (std::string name; names >> name;) {
          const CrashRecovery::Page page = pageOf(name.at(0));
          recovery.crashed(page, shown[page]);
        }
        for (const auto& [page, after] : recovery.deathHeard())
          seen.push_back(std::string(1, letterOf(page)) + " " + decision(after));
        continue;
      }
      std::istringstream words(step);
      std::string name, what;
      words >> name >> what;
      const CrashRecovery::Page page = pageOf(name.at(0));
      if (what == "loaded") {
        recovery.shellLoaded(page);
      } else if (what == "show") {
        shown[page] = true;
        recovery.displaySent(page);
      } else if (what == "answered") {
        recovery.displayAnswered(page, recovery.epoch(page));
      } else if (what == "stale") {
        recovery.displayAnswered(page, recovery.epoch(page) - 1);
      } else if (what == "ask") {
        seen.push_back(name + (recovery.displayRequested(page) ? " load shell first" : " queue"));
      } else {
        ADD_FAILURE() << "unknown step " << step;
      }
    }
    return seen;
  }

  CrashRecovery recovery;

private:
  static std::string decision(After after)
  {
    switch (after) {
    case After::Reload:
      return "reload";
    case After::ReloadAndReplay:
      return "replay";
    case After::ReloadAndGiveUp:
      return "give up";
    case After::StopReloading:
      return "stop";
    }
    return "?";
  }
  CrashRecovery::Page pageOf(char letter)
  {
    auto [entry, added] = pages.try_emplace(letter, 0);
    if (added)
      entry->second = recovery.addPage();
    return entry->second;
  }
  char letterOf(CrashRecovery::Page page) const
  {
    for (const auto& [letter, id] : pages)
      if (id == page)
        return letter;
    return '?';
  }

  std::map<char, CrashRecovery::Page> pages;
  std::map<CrashRecovery::Page, bool> shown;
};

using Steps = std::vector<std::string>;

// Three pages that each show a document.
const Steps kShowing = {"A loaded", "B loaded",   "C loaded",   "A show",    "B show",
                        "C show",   "A answered", "B answered", "C answered"};
const Steps kAllHear = {"crash: A B C", "A loaded", "B loaded", "C loaded"};

Steps join(std::initializer_list<Steps> parts)
{
  Steps all;
  for (const Steps& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(CrashRecovery, DecidesEachDeathFromWhatThePagesWereDoing)
{
  struct Case {
    const char* name;
    Steps steps;
    Steps seen;
  };
  const Case cases[] = {
      {"a death before any document only reloads",
       {"A loaded", "crash: A", "due"},
       {"A reload", "due: none"}},
      {"a death that found nothing on its way replays every page at once",
       join({kShowing, kAllHear, {"mode", "due"}}),
       {"A replay", "B replay", "C replay", "all at once", "due: A B C"}},
      {"a death of one process leaves the pages of the others as they are",
       join({kShowing,
             {"A show", "crash: A", "A loaded", "mode", "due", "B show", "due", "B answered",
              "A answered", "due", "mode"}}),
       {"A replay", "one at a time", "due: A", "due: none", "due: none", "all at once"}},
      {"killed again while the replays are on their way: one at a time, and all come back",
       join({kShowing,
             kAllHear,
             {"due"},
             kAllHear,
             {"mode", "due", "due", "A answered", "due", "B answered", "due", "C answered", "due",
              "mode"}}),
       {"A replay", "B replay", "C replay", "due: A B C", "A replay", "B replay", "C replay",
        "one at a time", "due: A", "due: none", "due: B", "due: C", "due: none", "all at once"}},
      {"a document that kills the process whenever it is shown: only its page gives up",
       join({kShowing,
             {"A show"},
             kAllHear,
             {"due", "B answered", "due", "C answered", "due"},
             kAllHear,
             {"due", "B answered", "due", "C answered", "due", "mode"}}),
       {"A replay", "B replay", "C replay", "due: B", "due: C", "due: A", "A give up", "B replay",
        "C replay", "due: B", "due: C", "due: none", "all at once"}},
      {"a page that gave up shows its next document",
       join({kShowing,
             {"A show"},
             kAllHear,
             {"due", "B answered", "due", "C answered", "due"},
             kAllHear,
             {"A ask", "A show", "A answered", "crash: A"}}),
       {"A replay", "B replay", "C replay", "due: B", "due: C", "due: A", "A give up", "B replay",
        "C replay", "A queue", "A replay"}},
      {"a newer document of another page on its way with the replay takes the blame off it",
       join({kShowing,
             {"A show"},
             kAllHear,
             {"due", "B answered", "due", "C answered", "due", "B show"},
             kAllHear,
             {"mode"}}),
       {"A replay", "B replay", "C replay", "due: B", "due: C", "due: A", "A replay", "B replay",
        "C replay", "one at a time"}},
      {"a document shown fine in between is not blamed for an earlier death",
       join({kShowing,
             {"A show"},
             kAllHear,
             {"due", "B answered", "due", "C answered", "due", "A answered", "due", "A show"},
             kAllHear}),
       {"A replay", "B replay", "C replay", "due: B", "due: C", "due: A", "due: none", "A replay",
        "B replay", "C replay"}},
      {"nothing is due while a death is being heard out, and the killer is still caught",
       join({kShowing,
             {"A show"},
             kAllHear,
             {"due", "B answered", "due", "C answered", "due"},
             {"hears: A", "A stale", "due", "mode", "heard", "mode"}}),
       {"A replay", "B replay", "C replay", "due: B", "due: C", "due: A", "due: none",
        "one at a time", "A give up", "one at a time"}},
      {"an answer from the dead process ends nothing",
       join({kShowing, {"A show"}, kAllHear, {"due", "B stale", "due", "B answered", "due"}}),
       {"A replay", "B replay", "C replay", "due: B", "due: none", "due: C"}},
      {"three deaths in a row before the shell loads stop the reloading",
       {"A show", "crash: A", "crash: A", "crash: A", "due"},
       {"A replay", "A replay", "A stop", "due: none"}},
      {"a load in between starts the count again, and a death once loaded does not count",
       {"crash: A", "crash: A", "A loaded", "crash: A", "crash: A", "crash: A", "crash: A"},
       {"A reload", "A reload", "A reload", "A reload", "A reload", "A stop"}},
      {"the next document after stopping loads the shell once",
       {"crash: A", "crash: A", "crash: A", "A ask", "A ask"},
       {"A reload", "A reload", "A stop", "A load shell first", "A queue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pages pages;
    EXPECT_EQ(pages.play(c.steps), c.seen);
  }
}

TEST(CrashRecovery, ReadinessEpochAndWhatIsOnItsWayFollowEachPage)
{
  CrashRecovery recovery;
  const auto a = recovery.addPage();
  const auto b = recovery.addPage();
  EXPECT_NE(a, b);
  EXPECT_FALSE(recovery.isReady(a));
  recovery.shellLoaded(a);
  recovery.shellLoaded(b);
  EXPECT_TRUE(recovery.isReady(a));
  recovery.displaySent(a);
  EXPECT_TRUE(recovery.displayInFlight(a));
  EXPECT_FALSE(recovery.displayInFlight(b));
  const auto epoch = recovery.epoch(a);
  // A page that hears of its death is no longer ready, answers from before count for nothing,
  // and a page in another process goes on.
  recovery.crashed(a, true);
  EXPECT_FALSE(recovery.isReady(a));
  EXPECT_TRUE(recovery.isReady(b));
  EXPECT_FALSE(recovery.displayInFlight(a));
  EXPECT_EQ(recovery.epoch(a), epoch + 1);
  // A page removed before the death is heard out gets no decision.
  EXPECT_TRUE(recovery.crashed(b, false));
  recovery.removePage(a);
  const auto decisions = recovery.deathHeard();
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].first, b);
  EXPECT_EQ(decisions[0].second, After::Reload);
}

} // namespace
} // namespace orza
