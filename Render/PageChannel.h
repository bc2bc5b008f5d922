#pragma once
// Calls from the native side into a page's script: every value travels as a named argument,
// never spliced into source; large fragments travel in pieces; each call's answer comes back
// on the main thread. One channel per page view, owned by its render view.

#include "Render/CrashRecovery.h"
#include "Render/GRefWebKit.h"
#include "Render/IncrementalFragment.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orza {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
public:
  using Completion = std::function<void(const std::string& status)>;

  // Fragments longer than this reach the page in pieces of this size, one call per turn of the
  // main loop: the engine copies and serialises a call's arguments on the calling thread, which
  // for 25 MB held the loop for about a quarter of a second.
  static constexpr size_t kPieceBytes = 1u << 20;

  // `webView` belongs to the render view that owns this channel and outlives it; `recovery`
  // outlives both and knows the view as `page`. `displayAnswered` runs after each display the
  // page answered or that ended on its way (a replay may be due then).
  static std::shared_ptr<PageChannel> create(WebKitWebView* webView, CrashRecovery& recovery,
                                             CrashRecovery::Page page,
                                             std::function<void()> displayAnswered);
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Runs the function `body` in the page-script world with `arguments` (an a{sv}, floating or
  // not). `completion`, when given, receives the page's string result, or "" when the call
  // failed (logged) or returned anything else.
  void call(const char* body, GVariant* arguments, Completion completion = nullptr);

  // Shows `html` through the page script, whose block lengths are `blocks` (or none). A fragment
  // up to kPieceBytes goes in one call, ORZA.render(html, base, keep, blocks); a longer one in
  // pieces, each with the lengths of the blocks it completes, so that the page can put a long
  // document's first blocks on screen before the rest has arrived: ORZA.begin(id, base, keep,
  // total, piece, blocks), ORZA.more(id, piece, blocks) for each further piece, and ORZA.end(id).
  // `completion` runs once: with the status of the first call that answers one (the page shows
  // the document, or its start), or with "" when the call failed, or when a newer render or a
  // crash ended the hand-over first. The display counts as answered at the end of its
  // hand-over. `isReplay` marks the display shown again after a crash, which the recovery
  // counted as on its way when it made it due.
  //
  // `version` names the fragment (IncrementalFragment), which the page keeps with its blocks.
  // With a `change` from the fragment the page holds, a display that keeps the place sends only
  // the changed blocks, ORZA.change(version, basis, base, head, drop, html, blocks); where the
  // page holds another fragment it answers "stale" and the whole fragment follows.
  void render(std::shared_ptr<const std::string> html,
              std::shared_ptr<const std::vector<std::uint32_t>> blocks, std::string base, bool keep,
              Completion completion, bool isReplay, std::uint64_t version = 0,
              std::optional<FragmentChange> change = std::nullopt, bool continuesStart = false);

  // Starts showing a long fragment from its first blocks, `html` with their `blocks`, while
  // the rest converts; `total` estimates the whole fragment's length in UTF-16 units. The
  // hand-over stays open until the next render: one with `continuesStart` whose fragment
  // begins with these blocks sends only the rest; any other ends it, and its `completion`
  // (if it has not run with the start's status) runs with "".
  void renderStart(std::shared_ptr<const std::string> html,
                   std::shared_ptr<const std::vector<std::uint32_t>> blocks, std::string base,
                   Completion completion, std::uint64_t total);

  // Calls sent and not answered yet. Each holds the web view (the engine's task refers to it).
  int callsInFlight() const { return callsInFlight_; }

  struct Call;
  struct Staging;

private:
  PageChannel(WebKitWebView* webView, CrashRecovery& recovery, CrashRecovery::Page page,
              std::function<void()> displayAnswered);
  void answered(std::uint64_t epoch);
  void send(const char* body, GVariant* arguments, std::unique_ptr<Call> call);
  void stage(std::shared_ptr<Staging> staging);
  void sendPiece(std::shared_ptr<Staging> staging);
  void sendChange(std::shared_ptr<const std::string> html,
                  std::shared_ptr<const std::vector<std::uint32_t>> blocks, std::string base,
                  Completion completion, std::uint64_t version, const FragmentChange& change);
  static void onCallFinished(PageChannel* self, GObject* source, GAsyncResult* result,
                             std::unique_ptr<Call>& call);

  WebKitWebView* webView_;
  CrashRecovery& recovery_;
  CrashRecovery::Page page_;
  std::function<void()> displayAnswered_;
  int callsInFlight_ = 0;
  // The newest large fragment being handed over; an older one still on its way is dropped.
  std::uint64_t newestStaging_ = 0;
  // Counts displays; a change the page could not take is sent whole only if it is the newest.
  std::uint64_t displays_ = 0;
  // A start shown by renderStart, waiting for the rest of its fragment.
  std::shared_ptr<Staging> waiting_;
  bool continueStart(const std::shared_ptr<const std::string>& html,
                     const std::shared_ptr<const std::vector<std::uint32_t>>& blocks,
                     std::uint64_t version, bool continuesStart, Completion& completion);
};

} // namespace orza
