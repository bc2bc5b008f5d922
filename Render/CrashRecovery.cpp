/*
 * Decides what each page does after its web process dies. crashed records the page's state at its
 * death in dying_, deathHeard turns those records into decisions, and replaysDue then hands out
 * the replays, sending none while dying_ still holds a record. oneAtATime_ spans all the pages:
 * deathHeard sets it, and replaysDue clears it once no display is in flight and no replay waits,
 * so displays must be reported as answered for the replays to move on.
 */
#include "Render/CrashRecovery.h"

namespace orza {

CrashRecovery::Page CrashRecovery::addPage()
{
  const Page page = nextPage_++;
  pages_[page];
  return page;
}

void CrashRecovery::removePage(Page page)
{
  pages_.erase(page);
}

void CrashRecovery::shellLoaded(Page page)
{
  State& state = pages_[page];
  state.ready = true;
  state.crashesBeforeReady = 0;
}

bool CrashRecovery::crashed(Page page, bool hasLastDisplay)
{
  State& state = pages_[page];
  if (!state.ready && ++state.crashesBeforeReady >= kCrashesBeforeReadyLimit)
    state.stopped = true;
  // Taken before the resets below, which wipe the count that tells whether a display was on its
  // way.
  dying_.push_back({page, hasLastDisplay, state.inFlight > 0, state.stopped});
  state.ready = false;
  state.inFlight = 0;
  state.needsReplay = false;
  state.askedSinceCrash = false;
  ++state.epoch;
  return !state.stopped;
}

std::vector<std::pair<CrashRecovery::Page, CrashRecovery::AfterCrash>> CrashRecovery::deathHeard()
{
  std::vector<Lost> lost;
  // A page removed since its crash must be dropped here, as the pages_[] lookups below would
  // create it anew.
  for (const Lost& page : std::exchange(dying_, {}))
    if (pages_.count(page.page))
      lost.push_back(page);
  std::vector<Page> onTheirWay;
  for (const Lost& page : lost)
    if (page.onItsWay)
      onTheirWay.push_back(page.page);
  // Both tests need the values from before this death, so they come ahead of the updates below.
  // Two pages caught at a first death only become suspects; if one is then replayed alone and its
  // process dies before it answers, it is given up.
  if (oneAtATime_ && onTheirWay.size() == 1 && pages_[onTheirWay.front()].suspect)
    pages_[onTheirWay.front()].gaveUp = true;
  if (!onTheirWay.empty())
    oneAtATime_ = true;

  std::vector<std::pair<Page, AfterCrash>> decisions;
  for (const Lost& page : lost) {
    State& state = pages_[page.page];
    state.suspect = page.onItsWay;
    if (page.stopped) {
      decisions.emplace_back(page.page, AfterCrash::StopReloading);
    } else if (state.gaveUp) {
      decisions.emplace_back(page.page, AfterCrash::ReloadAndGiveUp);
    } else {
      // A document asked for between the crash and this call takes the replay's place.
      const bool replay = page.hasLastDisplay && !state.askedSinceCrash;
      state.needsReplay = replay;
      decisions.emplace_back(page.page, replay ? AfterCrash::ReloadAndReplay : AfterCrash::Reload);
    }
  }
  return decisions;
}

bool CrashRecovery::displayRequested(Page page)
{
  State& state = pages_[page];
  state.needsReplay = false;
  state.askedSinceCrash = true;
  state.gaveUp = false;
  if (!state.stopped)
    return false;
  state.stopped = false;
  return true;
}

void CrashRecovery::displaySent(Page page)
{
  ++pages_[page].inFlight;
}

void CrashRecovery::displayAnswered(Page page, std::uint64_t epoch)
{
  auto found = pages_.find(page);
  // An answer from before the page's last crash belongs to a count that crashed has already set
  // back to zero.
  if (found == pages_.end() || found->second.epoch != epoch || found->second.inFlight == 0)
    return;
  --found->second.inFlight;
  found->second.suspect = false;
}

std::vector<CrashRecovery::Page> CrashRecovery::replaysDue()
{
  auto due = [](const State& state) {
    return state.ready && state.needsReplay && !state.gaveUp && !state.stopped;
  };
  std::vector<Page> sent;
  // Nothing goes while a death is being heard out: what it found decides how the replays go.
  if (!dying_.empty())
    return sent;
  if (!oneAtATime_) {
    for (auto& [page, state] : pages_) {
      if (!due(state))
        continue;
      state.needsReplay = false;
      ++state.inFlight;
      sent.push_back(page);
    }
    return sent;
  }
  bool waiting = false;
  for (const auto& [page, state] : pages_) {
    // One unanswered display on any page, replay or not, holds back the rest.
    if (state.inFlight > 0)
      return sent;
    // Pages whose shell is still loading count too, so the mode is not dropped before their turn
    // comes.
    waiting = waiting || state.needsReplay;
  }
  if (!waiting) {
    oneAtATime_ = false;
    return sent;
  }
  // Those the last death found on their way go after the others.
  for (bool suspects : {false, true}) {
    for (auto& [page, state] : pages_) {
      if (!due(state) || state.suspect != suspects)
        continue;
      state.needsReplay = false;
      ++state.inFlight;
      sent.push_back(page);
      return sent;
    }
  }
  return sent;
}

bool CrashRecovery::isReady(Page page) const
{
  auto found = pages_.find(page);
  return found != pages_.end() && found->second.ready;
}

std::uint64_t CrashRecovery::epoch(Page page) const
{
  auto found = pages_.find(page);
  return found != pages_.end() ? found->second.epoch : 0;
}

bool CrashRecovery::displayInFlight(Page page) const
{
  auto found = pages_.find(page);
  return found != pages_.end() && found->second.inFlight > 0;
}

bool CrashRecovery::gaveUp(Page page) const
{
  auto found = pages_.find(page);
  return found != pages_.end() && found->second.gaveUp;
}

} // namespace orza
