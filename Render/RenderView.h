#pragma once
// Owns one page web view and is the only bridge between the native side and the page: loads
// the shell once, queues requests until it is ready, shows documents through its page channel,
// hands clicked links to its owner, copies text for the page and recovers from a crashed web
// process.

#include "Render/IncrementalFragment.h"
#include "Render/PageViewSetup.h"
#include "Support/ReadingPlaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orza {

// The isolated script world of the page script (see PageViewSetup).
inline constexpr const char* kPageScriptWorld = PageViewSetup::kScriptWorld;

class RenderView : public std::enable_shared_from_this<RenderView> {
public:
  // Builds and configures the web view and starts loading the shell. Main thread only.
  static std::shared_ptr<RenderView> create();
  // The same, but injects `scripts` instead of the shell's own (a test's recording page
  // script, say).
  static std::shared_ptr<RenderView> create(std::vector<std::string> scripts);
  // Queued requests are dropped and pending completions never run. If page calls are still
  // unanswered, the page is replaced by an empty one so that they cannot keep the web view
  // alive; a web view that outlives its render view (still in a window) navigates nowhere.
  ~RenderView();
  RenderView(const RenderView&) = delete;
  RenderView& operator=(const RenderView&) = delete;

  // The page web view; owned by this render view for its whole life.
  WebKitWebView* webView() const;

  using Completion = std::function<void(const std::string& status)>;
  // Shows a fragment. `completion` (optional) runs on the main thread with the page script's
  // status string once the page shows the document (a long one, its start: the rest follows),
  // or "" when the call failed or returned something else. `blocks`, when given, are the
  // lengths of the fragment's top-level blocks (DocumentHTML::makeForPage), with which the page
  // updates a re-rendered fragment without parsing its unchanged blocks, and shows a long one
  // from its first blocks. The fragment is kept once, for the page and for a crashed page.
  void display(std::string html, std::string base, bool preserveScroll, Completion completion,
               const std::vector<std::uint32_t>& blocks = {});
  // The same for a fragment of IncrementalFragment, named by its `version`: where it keeps the
  // place and the page holds the fragment its `change` is against, only the changed blocks
  // travel.
  // With `continuesStart`, it is the whole fragment of the start shown by displayStart, whose
  // rest alone then travels (see PageChannel::renderStart).
  void display(std::shared_ptr<const std::string> html, std::string base, bool preserveScroll,
               Completion completion, std::vector<std::uint32_t> blocks, std::uint64_t version,
               std::optional<FragmentChange> change, bool continuesStart = false);
  // Shows the first blocks of a long fragment from the top while the rest converts
  // (IncrementalFragment::start); `total` estimates the whole one's length in UTF-16 units.
  // `completion` runs once the page shows them, as for a display.
  void displayStart(std::shared_ptr<const std::string> html, std::vector<std::uint32_t> blocks,
                    std::string base, Completion completion, std::uint64_t total);
  void setTOCVisible(bool visible);
  // Readies the page for paper: everything laid out, every formula typeset and every diagram
  // drawn in the light appearance; then runs `ready`, also where the page could not (it then
  // prints as it is). Asked for before the first display, it waits for that display.
  // endPrint() shows the page in the desktop's appearance again.
  void preparePrint(std::function<void()> ready);
  void endPrint();
  // The "file:" URL of the document shown ("file:///notes/a.md"), from which the page's heading
  // links are copied with their fragment; empty while it shows no file.
  void setDocumentURL(std::string fileURL);
  // Scrolls the page to the heading or anchor `fragment` names; a fragment that names nothing
  // leaves the page where it is. It reaches the page after every call made before it, except a
  // large display still on its way in pieces: ask for it once that display has completed.
  void reveal(const std::string& fragment);
  // Scrolls to the top or, with `end`, to the end of the page.
  void scrollToEdge(bool end);

  // Runs `body`, a function body that lives as long as the program (a literal), in the page
  // script's world once the shell is ready, with
  // `arguments` (an a{sv}, floating or not) as its named arguments; `completion` (optional)
  // gets its string answer, or "" when the call failed or answered anything else.
  void call(const char* body, GVariant* arguments, Completion completion = nullptr);

  // The next display that does not keep the place opens at `place` instead of at the top.
  // Call before that display: it reaches the page first.
  void openAt(const ReadingPlace& place);
  // Takes back an openAt that has not been displayed yet: that display opens at the top.
  void openAtTop();
  // Receives the reader's place each time the page has settled after a move.
  using PlaceHandler = std::function<void(const ReadingPlace& place)>;
  void setPlaceHandler(PlaceHandler handler);

  // Receives every link the reader activates in the page (absolute, as the page resolved it);
  // without one, activated links go nowhere. Every other navigation is cancelled regardless.
  using LinkHandler = std::function<void(const std::string& url)>;
  void setLinkHandler(LinkHandler handler);

  bool isReady() const;
  // A display has reached the page and not been answered yet (a replay after a crash too).
  bool displayOnItsWay() const;
  // The last document was on its way each time the web process died, and the page says it is
  // not shown instead, until the next document (see CrashRecovery).
  bool gaveUp() const;

  // What was last asked to show, to show again after a crash.
  struct LastDisplay {
    std::shared_ptr<const std::string> html;
    std::shared_ptr<const std::vector<std::uint32_t>> blocks;
    std::string base;
    std::uint64_t version = 0;
  };
  const std::optional<LastDisplay>& lastDisplay() const;

  struct Impl;

private:
  RenderView();
  std::unique_ptr<Impl> impl_;
};

} // namespace orza
