// The render view against the real web engine: queueing until the shell is ready, the page
// bridge, the navigation policy, the copy message, the context menu and crash recovery.
//
// Most tests inject a recording page script in place of the shell's own, so they can see
// exactly which calls reached the page, in which order and with which argument types.

#include "Render/RenderView.h"
#include "Render/DiagramDrawer.h"
#include "Render/GRefWebKit.h"
#include "Render/HTMLShell.h"
#include "Render/LinkRouter.h"
#include "Render/OZWebView.h"
#include "Support/DesktopServices.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// AddressSanitizer's allocator takes over malloc; it answers for it when linked in.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace orza {
namespace {

// Records every call in ORZA.calls. Special fragments make the page misbehave on purpose.
const char* kRecordingScript = R"JS(
var ORZA = {
  calls: [],
  render(html, base, keep) {
    this.calls.push(['render', html, base, typeof keep, keep]);
    switch (html) {
    case 'THROW': throw new Error('page refused');
    case 'REJECT': return Promise.reject(new Error('page rejected'));
    case 'HANG': return new Promise(() => {});
    case 'NUMBER': return 42;
    case 'OBJECT': return {status: 'no'};
    case 'NOTHING': return;
    }
    const b = document.querySelector('base') || document.head.appendChild(document.createElement('base'));
    b.href = base;
    document.body.innerHTML = html;
    return new Promise(resolve => setTimeout(() => resolve('shown ' + html.length), 0));
  },
  setTOCVisible(v) { this.calls.push(['toc', typeof v, v]); },
};
)JS";

std::shared_ptr<RenderView> makeRecordingView()
{
  return RenderView::create({kRecordingScript});
}

// The value of `script` as text, in the page script's world unless told otherwise.
std::string textOf(WebKitWebView* view, const std::string& script,
                   test::World world = test::World::Orza)
{
  const test::ScriptResult result = test::runScript(view, script, world);
  EXPECT_TRUE(result.ok()) << script << ": " << result.error;
  return result.text();
}

std::string recordedCalls(RenderView& view)
{
  return textOf(view.webView(), "JSON.stringify(ORZA.calls)");
}

bool waitReady(RenderView& view)
{
  return test::spinUntil([&] { return view.isReady(); }, 30);
}

// Collects what the process writes to stderr (where GLib's default writer puts warnings)
// for as long as it lives.
class StderrCapture {
public:
  StderrCapture()
  {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    file_ = dir_.file("stderr");
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { restore(); }

  std::string text()
  {
    restore();
    return test::readFile(file_);
  }
  // What has been written so far, while the capture goes on.
  std::string peek()
  {
    std::fflush(stderr);
    return test::readFile(file_);
  }

private:
  void restore()
  {
    if (saved_ < 0)
      return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  test::TempDir dir_;
  std::filesystem::path file_;
  int saved_ = -1;
};

int countOccurrences(const std::string& haystack, const std::string& needle)
{
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

struct Completions {
  std::vector<std::string> statuses;
  RenderView::Completion record()
  {
    return [this](const std::string& status) { statuses.push_back(status); };
  }
};

TEST(RenderView, QueuesRequestsUntilTheShellHasLoadedThenRunsThemInOrder)
{
  auto view = makeRecordingView();
  ASSERT_FALSE(view->isReady());
  Completions done;
  view->setTOCVisible(true);
  view->display("<p>first</p>", "orza://doc/a/", true, done.record());
  view->setTOCVisible(false);
  view->display("<p>second</p>", "orza://doc/b/", false, done.record());
  EXPECT_TRUE(done.statuses.empty());
  ASSERT_TRUE(view->lastDisplay());
  EXPECT_EQ(*view->lastDisplay()->html, "<p>second</p>");
  EXPECT_EQ(view->lastDisplay()->base, "orza://doc/b/");

  ASSERT_TRUE(waitReady(*view));
  ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 2; }, 30));
  EXPECT_EQ(done.statuses, (std::vector<std::string>{"shown 12", "shown 13"}));
  // Booleans reach the page script as Booleans, though they travel as numbers.
  EXPECT_EQ(recordedCalls(*view), R"([["toc","boolean",true],)"
                                  R"(["render","<p>first</p>","orza://doc/a/","boolean",true],)"
                                  R"(["toc","boolean",false],)"
                                  R"(["render","<p>second</p>","orza://doc/b/","boolean",false]])");
  EXPECT_EQ(textOf(view->webView(), "document.body.innerHTML", test::World::Page), "<p>second</p>");
}

TEST(RenderView, OnceReadyADisplayCallsThePageAtOnceAndCompletesLater)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  Completions done;
  view->display("<p>now</p>", "orza://doc/", false, done.record());
  EXPECT_TRUE(done.statuses.empty());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  EXPECT_EQ(done.statuses, std::vector<std::string>{"shown 10"});
}

TEST(RenderView, TextReachesThePageAsValuesNeverAsSource)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  const std::string tricky = "</script>\"'`${x}\\u0000\n\u2028 <b>é 😀</b>";
  const std::string base = "orza://doc/tmp/%22quoted%22%20folder/";
  Completions done;
  view->display(tricky, base, false, done.record());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  EXPECT_EQ(textOf(view->webView(), "ORZA.calls[0][1]"), tricky);
  EXPECT_EQ(textOf(view->webView(), "ORZA.calls[0][2]"), base);
}

TEST(RenderView, ResultHandlerLogsFailuresOnceAndHandsOnlyStringsOn)
{
  struct Case {
    const char* html;
    int failureLines;
  };
  const Case cases[] = {
      {"THROW", 1}, {"REJECT", 1}, {"NUMBER", 0}, {"OBJECT", 0}, {"NOTHING", 0},
  };
  g_setenv("G_MESSAGES_DEBUG", "orza-render", TRUE);
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Completions done;
    std::string log;
    {
      StderrCapture capture;
      view->display(c.html, "orza://doc/", false, done.record());
      test::spinUntil([&] { return !done.statuses.empty(); }, 30);
      log = capture.text();
    }
    EXPECT_EQ(done.statuses, std::vector<std::string>{""});
    EXPECT_EQ(countOccurrences(log, "render failed: "), c.failureLines) << log;
  }
  g_unsetenv("G_MESSAGES_DEBUG");
}

TEST(RenderView, AFailingTableOfContentsCallIsSilent)
{
  g_setenv("G_MESSAGES_DEBUG", "orza-render", TRUE);
  auto view = RenderView::create({"var ORZA = {setTOCVisible() { throw new Error('no'); }};"});
  ASSERT_TRUE(waitReady(*view));
  StderrCapture capture;
  view->setTOCVisible(true);
  // Answered after the call before it, whose failure has been handled by then.
  textOf(view->webView(), "1");
  EXPECT_EQ(countOccurrences(capture.text(), "orza-render"), 0);
  g_unsetenv("G_MESSAGES_DEBUG");
}

TEST(RenderView, ThePageScriptLivesInItsOwnWorld)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  EXPECT_EQ(textOf(view->webView(), "typeof ORZA"), "object");
  EXPECT_EQ(textOf(view->webView(), "typeof ORZA", test::World::Page), "undefined");
  EXPECT_EQ(textOf(view->webView(), "typeof (window.webkit && window.webkit.messageHandlers.orza)",
                   test::World::Page),
            "undefined");
}

TEST(RenderView, IsConfiguredAsAQuietTransparentViewer)
{
  auto view = makeRecordingView();
  WebKitSettings* settings = webkit_web_view_get_settings(view->webView());
  EXPECT_FALSE(webkit_settings_get_javascript_can_open_windows_automatically(settings));
  EXPECT_FALSE(webkit_settings_get_enable_fullscreen(settings));
  EXPECT_TRUE(webkit_settings_get_media_playback_requires_user_gesture(settings));
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
  EXPECT_FALSE(webkit_settings_get_enable_back_forward_navigation_gestures(settings));
  GdkRGBA background{1, 1, 1, 1};
  webkit_web_view_get_background_color(view->webView(), &background);
  EXPECT_EQ(background.alpha, 0.0);
  EXPECT_TRUE(ORZA_IS_WEB_VIEW(view->webView()));
}

TEST(RenderView, ShowsAFragmentInTheRealShell)
{
  auto view = RenderView::create();
  Completions done;
  view->display("<h1>Title</h1><p>Some <em>text</em>.</p><pre><code class=\"language-cpp\">"
                "int main() {}</code></pre>",
                "orza://doc/tmp/", false, done.record());
  ASSERT_TRUE(waitReady(*view));
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  EXPECT_EQ(textOf(view->webView(), "document.querySelector('#content h1').textContent",
                   test::World::Page),
            "Title");
  EXPECT_EQ(textOf(view->webView(), "document.querySelector('#content em').textContent",
                   test::World::Page),
            "text");
  view->setTOCVisible(true);
  textOf(view->webView(), "''");
  EXPECT_EQ(textOf(view->webView(), "location.href", test::World::Page), HTMLShell::baseURL());
}

// A print asked for while the first conversion still runs readies, and so prints, the document
// once it is there, never the empty shell.
TEST(RenderView, APrintAskedForBeforeTheFirstDisplayWaitsForIt)
{
  auto view = RenderView::create();
  ASSERT_TRUE(waitReady(*view));
  std::string printed;
  bool ready = false;
  // What the page holds when it is ready for paper is what a print would take.
  view->preparePrint([&] {
    printed = textOf(view->webView(), "document.querySelector('#content').textContent",
                     test::World::Page);
    ready = true;
  });
  // A page ready for paper answers within milliseconds; with no document it must not answer.
  constexpr double kShellWouldBeReady = 2.0;
  EXPECT_TRUE(test::neverWithin(kShellWouldBeReady, [&] { return ready; }));
  view->display("<h1>Quarterly Report</h1><p>Figures follow.</p>", "orza://doc/tmp/", false,
                nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return ready; }, 30));
  EXPECT_EQ(printed, "Quarterly ReportFigures follow.");
  view->endPrint();
}

// --- Navigation -----------------------------------------------------------------------------

// Stands in for the desktop and the document controller, so that nothing a test routes
// leaves the process.
struct Routed : DesktopServices {
  // Routes `view`'s links here, the way a window routes its page's links to the desktop.
  void attach(RenderView& view)
  {
    view.setLinkHandler([this](const std::string& url) {
      LinkRouter::open(url, *this, [this](const std::string& path, const std::string&) {
        documents.push_back(path);
      });
    });
  }
  void openURI(const std::string& uri) override { uris.push_back(uri); }
  bool openFileInDefaultApp(const std::string& path, const std::string&) override
  {
    others.push_back(path);
    return true;
  }
  void reveal(const std::string& path) override { others.push_back(path); }
  void beep() override { others.push_back("beep"); }
  size_t count() const { return documents.size() + uris.size() + others.size(); }

  std::vector<std::string> documents;
  std::vector<std::string> uris;
  std::vector<std::string> others;
};

struct LoadCounter {
  int started = 0;
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
  {
    if (event == WEBKIT_LOAD_STARTED)
      ++static_cast<LoadCounter*>(data)->started;
  }
};

// The URI of every navigation the engine asks `view`'s policy about, in order, allowed or not.
// An emission hook sees each request before any handler does, so also those the render view
// refuses; once one is recorded, the render view has decided it and routed what it routes.
class PolicyRequests {
public:
  explicit PolicyRequests(WebKitWebView* view)
      : view_(view), signal_(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW))
  {
    hook_ = g_signal_add_emission_hook(signal_, 0, onEmission, this, nullptr);
  }
  ~PolicyRequests() { g_signal_remove_emission_hook(signal_, hook_); }
  PolicyRequests(const PolicyRequests&) = delete;
  PolicyRequests& operator=(const PolicyRequests&) = delete;

  std::vector<std::string> uris;

private:
  static gboolean onEmission(GSignalInvocationHint*, guint count, const GValue* values,
                             gpointer data)
  {
    auto* self = static_cast<PolicyRequests*>(data);
    if (count < 3 || g_value_get_object(&values[0]) != self->view_ ||
        g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    self->uris.emplace_back(uri ? uri : "");
    return TRUE;
  }

  WebKitWebView* view_;
  guint signal_;
  gulong hook_ = 0;
};

// Routing is part of the policy decision, so once the engine has asked about a navigation, what
// a test sees is final. Only a bound can show that nothing more comes: a second request for the
// same step, or one for a step the page stops itself. Either would follow the script within a
// message or two between the processes, milliseconds apart; this is a hundred times that.
constexpr double kSecondRequest = 0.5;

// A fragment of several megabytes reaches the page in pieces: whole and in order, with
// characters of several bytes across the cuts; a display made while the pieces are on their
// way wins, and the one it replaced completes with an empty status.
// The lengths of the fragment's blocks reach the page with the fragment, small or in pieces:
// a second display that changed one block keeps the page's other blocks as they are.
TEST(RenderView, BlockLengthsLetThePageKeepTheUnchangedBlocks)
{
  auto view = RenderView::create();
  ASSERT_TRUE(waitReady(*view));
  for (const size_t paragraphs : {size_t(10), size_t(60000)}) {
    SCOPED_TRACE(paragraphs);
    auto fragment = [&](const char* first, std::vector<std::uint32_t>& blocks) {
      std::string html = std::string("<p>") + first + "</p>\n";
      blocks = {static_cast<std::uint32_t>(html.size())};
      for (size_t i = 0; i < paragraphs; ++i) {
        const std::string block = "<p>paragraph " + std::to_string(i) + "</p>\n";
        html += block;
        blocks.push_back(static_cast<std::uint32_t>(block.size()));
      }
      return html;
    };
    std::vector<std::uint32_t> blocks;
    Completions done;
    view->display(fragment("first", blocks), "orza://doc/tmp/", false, done.record(), blocks);
    ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 1; }, 60));
    // Marked, the element no longer equals its markup: only a page comparing blocks by their
    // lengths' markup, without parsing them again, keeps it.
    textOf(view->webView(), "window.kept = document.querySelectorAll('#content p')[5]; "
                            "kept.dataset.mark = 'x'; ''");
    view->display(fragment("second", blocks), "orza://doc/tmp/", true, done.record(), blocks);
    ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 2; }, 60));
    EXPECT_EQ(textOf(view->webView(), "String(kept.isConnected)"), "true");
    EXPECT_EQ(textOf(view->webView(), "document.querySelector('#content p').textContent"),
              "second");
  }
}

// A display that keeps the place and comes with a change from the fragment the page shows
// sends the changed blocks alone: the rest of its markup never reaches the page (here it says
// "wrong", and the page keeps its own). A change from a fragment the page does not show is
// sent whole instead.
TEST(RenderView, AChangeFromTheFragmentShownSendsOnlyItsChangedBlocks)
{
  auto view = RenderView::create();
  ASSERT_TRUE(waitReady(*view));
  for (const size_t paragraphs : {size_t(10), size_t(100000)}) {
    SCOPED_TRACE(paragraphs);
    struct Made {
      std::shared_ptr<const std::string> html;
      std::vector<std::uint32_t> blocks;
      std::vector<size_t> offsets;
    };
    // A fragment of a paragraph for each of `texts`.
    auto madeOf = [](const std::vector<std::string>& texts) {
      auto html = std::make_shared<std::string>();
      Made made;
      for (const std::string& text : texts) {
        const std::string block = "<p>" + text + "</p>\n";
        made.offsets.push_back(html->size());
        *html += block;
        made.blocks.push_back(static_cast<std::uint32_t>(block.size()));
      }
      made.html = std::move(html);
      return made;
    };
    auto fragment = [&](const std::string& word, size_t changed, const std::string& other) {
      std::vector<std::string> texts;
      for (size_t i = 0; i < paragraphs; ++i)
        texts.push_back((i == changed ? other : word) + " " + std::to_string(i));
      return madeOf(texts);
    };
    const std::string base = "orza://doc/tmp/";
    auto paragraph = [&](size_t i) {
      return textOf(view->webView(), "document.querySelectorAll('#content p')[" +
                                         std::to_string(i) + "].textContent");
    };
    Completions done;
    const std::uint64_t first = 1000 + paragraphs;
    Made shown = fragment("first", paragraphs, "");
    view->display(shown.html, base, false, done.record(), shown.blocks, first, std::nullopt);
    // A long fragment answers once its start is shown; the page holds it once all has come.
    ASSERT_TRUE(
        test::spinUntil([&] { return done.statuses.size() == 1 && !view->displayOnItsWay(); }, 60));

    Made next = fragment("wrong", 6, "changed");
    orza::FragmentChange change{first, 6, 1, 1, next.offsets[6], next.offsets[7]};
    view->display(next.html, base, true, done.record(), next.blocks, first + 1, change);
    ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 2; }, 60));
    EXPECT_EQ(done.statuses[1], "0 headings, 0 code blocks");
    EXPECT_EQ(paragraph(0), "first 0");
    EXPECT_EQ(paragraph(6), "changed 6");
    EXPECT_EQ(paragraph(7), "first 7");

    // More blocks than one call takes in place of two, then one block before them changed:
    // each change applies to the fragment the one before made.
    auto grown = [&](const char* fifth) {
      std::vector<std::string> texts;
      for (size_t i = 0; i < paragraphs; ++i) {
        if (i == 8)
          for (int k = 0; k < 5000; ++k)
            texts.push_back("added " + std::to_string(k));
        if (i != 8 && i != 9)
          texts.push_back((i == 6   ? "changed"
                           : i == 5 ? fifth
                                    : "first") +
                          (" " + std::to_string(i)));
      }
      return madeOf(texts);
    };
    const Made edited = grown("first");
    orza::FragmentChange many{first + 1, 8, 2, 5000, edited.offsets[8], edited.offsets[5008]};
    view->display(edited.html, base, true, done.record(), edited.blocks, first + 2, many);
    ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 3; }, 60));
    EXPECT_EQ(paragraph(7), "first 7");
    EXPECT_EQ(paragraph(8), "added 0");
    EXPECT_EQ(paragraph(200), "added 192");
    const Made again = grown("edited");
    orza::FragmentChange one{first + 2, 5, 1, 1, again.offsets[5], again.offsets[6]};
    view->display(again.html, base, true, done.record(), again.blocks, first + 3, one);
    ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 4; }, 60));
    EXPECT_EQ(paragraph(5), "edited 5");
    EXPECT_EQ(paragraph(6), "changed 6");
    EXPECT_EQ(paragraph(8), "added 0");

    Made whole = fragment("third", paragraphs, "");
    orza::FragmentChange stale{first, 6, 1, 1, whole.offsets[6], whole.offsets[7]};
    view->display(whole.html, base, true, done.record(), whole.blocks, first + 4, stale);
    ASSERT_TRUE(test::spinUntil([&] { return done.statuses.size() == 5; }, 60));
    EXPECT_EQ(done.statuses[4], "0 headings, 0 code blocks");
    EXPECT_EQ(paragraph(0), "third 0");
    EXPECT_EQ(paragraph(6), "third 6");
  }
}

// The first blocks of a long fragment show while the rest converts: the page answers with them
// and the display stays on its way until the whole fragment continues it, all its blocks in
// the one render. A whole fragment that does not begin with the start is shown in its place.
TEST(RenderView, AStartShowsFirstAndTheWholeFragmentContinuesIt)
{
  auto view = RenderView::create();
  ASSERT_TRUE(waitReady(*view));
  constexpr size_t kHeadings = 300;
  auto fragment = [](const std::string& word, size_t count, std::vector<std::uint32_t>& blocks) {
    std::string html;
    for (size_t i = 0; i < count; ++i) {
      const std::string block = "<h2>" + word + " " + std::to_string(i) + "</h2>\n";
      html += block;
      blocks.push_back(static_cast<std::uint32_t>(block.size()));
    }
    return std::make_shared<const std::string>(html);
  };
  const std::string base = "orza://doc/tmp/";
  // As long as the page keeps far parts as markup, which is how a long start is shown.
  const std::uint64_t total = 4u << 20;
  auto firstHeading = [&] {
    return textOf(view->webView(), "document.querySelector('#content h2').textContent");
  };
  for (const std::string startWord : {"Heading", "Other"}) {
    SCOPED_TRACE(startWord);
    std::vector<std::uint32_t> startBlocks, wholeBlocks;
    auto start = fragment(startWord, 20, startBlocks);
    auto whole = fragment("Heading", kHeadings, wholeBlocks);
    Completions started, completed;
    view->displayStart(start, startBlocks, base, started.record(), total);
    ASSERT_TRUE(test::spinUntil([&] { return started.statuses.size() == 1; }, 60));
    EXPECT_EQ(started.statuses[0], "20 headings, 0 code blocks");
    EXPECT_EQ(firstHeading(), startWord + " 0");
    EXPECT_TRUE(view->displayOnItsWay());

    view->display(whole, base, false, completed.record(), wholeBlocks, 1, std::nullopt, true);
    ASSERT_TRUE(test::spinUntil(
        [&] { return completed.statuses.size() == 1 && !view->displayOnItsWay(); }, 60));
    EXPECT_EQ(completed.statuses[0], "300 headings, 0 code blocks");
    EXPECT_EQ(started.statuses.size(), 1u);
    EXPECT_EQ(firstHeading(), "Heading 0");

    // The page holds the whole fragment by its version: a change from it sends only its blocks.
    std::vector<std::uint32_t> nextBlocks;
    auto next = fragment("Wrong", kHeadings, nextBlocks);
    const size_t at = 5 * nextBlocks[0];
    orza::FragmentChange change{1, 5, 1, 1, at, at + nextBlocks[5]};
    auto changed = std::make_shared<std::string>(*next);
    changed->replace(at, nextBlocks[5], "<h2>Wrong 5</h2>\n");
    view->display(changed, base, true, completed.record(), nextBlocks, 2, change);
    ASSERT_TRUE(test::spinUntil([&] { return completed.statuses.size() == 2; }, 60));
    EXPECT_EQ(firstHeading(), "Heading 0");
    EXPECT_EQ(textOf(view->webView(), "document.querySelectorAll('#content h2')[5].textContent"),
              "Wrong 5");
  }
}

TEST(RenderView, ALargeFragmentArrivesWholeAndANewerDisplayWinsOverIt)
{
  auto view = RenderView::create();
  ASSERT_TRUE(waitReady(*view));
  std::string large;
  int paragraphs = 0;
  for (; large.size() < (5u << 20); ++paragraphs)
    large += "<p>\u00e9\u20ac\U0001F600 " + std::to_string(paragraphs) + "</p>";
  large += "<p id=\"end\">end</p>";
  ++paragraphs;

  Completions done;
  view->display(large, "orza://doc/tmp/", false, done.record());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 60));
  EXPECT_EQ(done.statuses[0], "0 headings, 0 code blocks");
  EXPECT_EQ(
      textOf(view->webView(), "document.getElementById('end').textContent", test::World::Page),
      "end");
  EXPECT_EQ(textOf(view->webView(), "String(document.querySelectorAll('#content p').length)",
                   test::World::Page),
            std::to_string(paragraphs));

  Completions older, newer;
  view->display(large, "orza://doc/tmp/", false, older.record());
  view->display("<p id=\"newer\">newer</p>", "orza://doc/tmp/", false, newer.record());
  ASSERT_TRUE(
      test::spinUntil([&] { return !older.statuses.empty() && !newer.statuses.empty(); }, 60));
  EXPECT_EQ(older.statuses[0], "");
  EXPECT_EQ(newer.statuses[0], "0 headings, 0 code blocks");
  // Both have completed, so nothing of the older display is on its way to the page any more.
  EXPECT_EQ(
      textOf(view->webView(), "document.getElementById('content').textContent", test::World::Page),
      "newer");
}

TEST(RenderView, RoutesClickedLinksAndCancelsEveryOtherNavigation)
{
  test::TempDir dir;
  const auto target = dir.write("other.md", "# Other\n");
  const std::string base = "orza://doc" + dir.path().string() + "/";

  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  Routed routed;
  routed.attach(*view);
  LoadCounter loads;
  g_signal_connect(view->webView(), "load-changed", G_CALLBACK(LoadCounter::onLoadChanged), &loads);

  Completions done;
  view->display("<a id='here' href='other.md'>in place</a>"
                "<a id='away' href='other.md' target='_blank'>new window</a>"
                "<a id='web' href='https://example.org/page'>web</a>",
                base, false, done.record());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));

  // Counts after each step: of navigations the engine asked the policy about, and of those
  // routed. A window opened without a gesture and a form submission are stopped by the page
  // itself, before the engine asks anything.
  struct Step {
    const char* name;
    const char* script;
    size_t requestsAfter;
    size_t routedAfter;
  };
  const Step steps[] = {
      {"a click in place", "document.getElementById('here').click()", 1, 1},
      {"a click asking for a new window", "document.getElementById('away').click()", 2, 2},
      {"a click on a web link", "document.getElementById('web').click()", 3, 3},
      {"a location change by script", "location.href = 'other.md'", 4, 3},
      {"the shell URL again", "location.href = 'orza://app/'", 5, 3},
      {"a reload", "location.reload()", 6, 3},
      {"a window opened by script", "window.open('other.md')", 6, 3},
      {"a form submission",
       "const f = document.createElement('form'); f.action = 'other.md';"
       "document.body.append(f); f.submit()",
       6, 3},
  };
  PolicyRequests requests(view->webView());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    textOf(view->webView(), std::string("(() => { ") + step.script + "; return ''; })()",
           test::World::Page);
    EXPECT_TRUE(test::spinUntil([&] { return requests.uris.size() >= step.requestsAfter; }, 10));
    EXPECT_TRUE(test::neverWithin(kSecondRequest, [&] {
      return requests.uris.size() > step.requestsAfter || routed.count() > step.routedAfter;
    }));
    EXPECT_EQ(requests.uris.size(), step.requestsAfter);
    EXPECT_EQ(routed.count(), step.routedAfter);
  }
  EXPECT_EQ(routed.documents, (std::vector<std::string>{target.string(), target.string()}));
  EXPECT_EQ(routed.uris, std::vector<std::string>{"https://example.org/page"});
  EXPECT_EQ(loads.started, 0);
  EXPECT_EQ(textOf(view->webView(), "location.href", test::World::Page), HTMLShell::baseURL());
  EXPECT_EQ(textOf(view->webView(), "typeof ORZA"), "object");
  g_signal_handlers_disconnect_by_data(view->webView(), &loads);
}

TEST(RenderView, ASubFrameNeverGetsADocumentToClickIn)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  Routed routed;
  routed.attach(*view);
  Completions done;
  // Raw frames never survive the Markdown tag filter; this reaches the page directly to show
  // that even then the frame's own load is cancelled, so it holds no link that could be
  // clicked.
  view->display("<iframe id='f' srcdoc=\"<a id='l' href='/x.md'>x</a>\"></iframe>"
                "<iframe id='g' src='orza://doc/tmp/x.html'></iframe>",
                "orza://doc/tmp/", false, done.record());
  PolicyRequests requests(view->webView());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  // The engine asks about the inline frame's load, which is refused; the other frame's address
  // the page's own policy refuses before anything is asked.
  ASSERT_TRUE(test::spinUntil([&] { return !requests.uris.empty(); }, 10));
  EXPECT_EQ(requests.uris, std::vector<std::string>{"about:srcdoc"});
  EXPECT_EQ(textOf(view->webView(),
                   "(() => { const d = document.getElementById('f').contentDocument;"
                   " const l = d && d.getElementById('l');"
                   " if (l) l.click(); return l ? 'link' : 'none'; })()",
                   test::World::Page),
            "none");
  EXPECT_TRUE(test::neverWithin(kSecondRequest, [&] { return routed.count() > 0; }));
}

TEST(RenderView, CreateNeverMakesAWebView)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  GtkWidget* created = reinterpret_cast<GtkWidget*>(0x1);
  g_signal_emit_by_name(view->webView(), "create", nullptr, &created);
  EXPECT_EQ(created, nullptr);
}

// --- Copy message ---------------------------------------------------------------------------

// The clipboard's text. A read is answered once, possibly after this wait has given up on it,
// so what the answer is written into lives until then.
std::string clipboardText(GdkClipboard* clipboard)
{
  struct Read {
    bool done = false;
    bool isNull = false;
    std::string text;
  };
  auto read = std::make_shared<Read>();
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Read>> out(static_cast<std::shared_ptr<Read>*>(data));
        GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
        (*out)->isNull = !text;
        (*out)->text = text ? text.get() : "";
        (*out)->done = true;
      },
      new std::shared_ptr<Read>(read));
  EXPECT_TRUE(test::spinUntil([&] { return read->done; }, 10));
  EXPECT_FALSE(read->isNull);
  return read->text;
}

TEST(RenderView, ACopyMessagePutsExactlyItsPlainTextOnTheClipboard)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view->webView()));
  gdk_clipboard_set_text(clipboard, "before");

  const char* ignored[] = {
      "'copy'",
      "['copy', 'text']",
      "{type: 'copy'}",
      "{type: 'copy', text: 7}",
      "{type: 'copy', text: null}",
      "{type: 'paste', text: 'no'}",
      "{type: 'COPY', text: 'no'}",
      "{text: 'no'}",
  };
  for (const char* body : ignored) {
    SCOPED_TRACE(body);
    textOf(view->webView(),
           std::string("window.webkit.messageHandlers.orza.postMessage(") + body + "); ''");
    textOf(view->webView(), "''"); // the message has been handled once this answers
    EXPECT_EQ(clipboardText(clipboard), "before");
  }

  const std::string text = "line one\nline <two> & \"three\" é";
  textOf(view->webView(), "window.webkit.messageHandlers.orza.postMessage("
                          "{type: 'copy', text: 'line one\\nline <two> & \"three\" é',"
                          " extra: {html: '<b>x</b>'}}); ''");
  ASSERT_TRUE(test::spinUntil([&] { return clipboardText(clipboard) == text; }, 10));
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  gsize count = 0;
  const char* const* mimeTypes = gdk_content_formats_get_mime_types(formats, &count);
  ASSERT_GT(count, 0u);
  for (gsize i = 0; i < count; ++i)
    EXPECT_TRUE(g_str_has_prefix(mimeTypes[i], "text/plain")) << mimeTypes[i];

  textOf(view->webView(),
         "window.webkit.messageHandlers.orza.postMessage({type: 'copy', text: ''}); ''");
  EXPECT_TRUE(test::spinUntil([&] { return clipboardText(clipboard).empty(); }, 10));
}

// A page asks for its diagrams by message and gets each drawing, or mermaid's message, back in
// the page script's world. Mermaid runs in neither of the page's worlds.
TEST(RenderView, APageGetsItsDiagramsDrawnAndTheMessagesOfThoseThatCannotBe)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  textOf(view->webView(), "ORZA.drawn = []; ORZA.diagramDrawn = (ticket, drawn, text) => "
                          "ORZA.drawn.push([ticket, drawn, text.startsWith('<svg') && "
                          "text.includes('Saved') ? 'svg' : text].join(' ')); ''");
  const std::string flow = "source: 'graph LR\\n  Saved --> Shown', dark: false, font: 'serif'";
  const std::string asked[] = {
      "{type: 'diagram', id: 'orza-diagram-1', " + flow + "}",
      "{type: 'diagram', ticket: 7, id: 'orza-diagram-1', " + flow + "}",
      "{type: 'DIAGRAM', ticket: 'a', id: 'orza-diagram-1', " + flow + "}",
      "{type: 'diagram', ticket: 'b', " + flow + "}",
      "{type: 'diagram', ticket: 'c', id: 'x\\\"><script>', " + flow + "}",
      "{type: 'diagram', ticket: 'd', id: 'orza-diagram-2', source: 'x'.repeat(400001)}",
      "{type: 'diagram', ticket: 'e', id: 'orza-diagram-3', source: 'notADiagramType\\n  x'}",
      "{type: 'diagram', ticket: 'f', id: 'orza-diagram-4', " + flow + "}",
  };
  for (const std::string& body : asked)
    textOf(view->webView(), "window.webkit.messageHandlers.orza.postMessage(" + body + "); ''");
  ASSERT_TRUE(
      test::spinUntil([&] { return textOf(view->webView(), "ORZA.drawn.length") == "4"; }, 60));
  const std::string drawn = textOf(view->webView(), "ORZA.drawn.join('|')");
  EXPECT_THAT(drawn, testing::StartsWith("c 0 The diagram could not be drawn.|"
                                         "d 0 Maximum text size in diagram exceeded|e 0 "));
  EXPECT_THAT(drawn, testing::EndsWith("|f 1 svg"));
  EXPECT_THAT(drawn, testing::Not(testing::HasSubstr("|e 0 |")));
  EXPECT_EQ(textOf(view->webView(), "typeof mermaid"), "undefined");
  EXPECT_EQ(textOf(view->webView(), "typeof mermaid", test::World::Page), "undefined");
}

// The page's drawings as they come back, each as "ticket drawn text", an SVG as "svg".
void recordDrawings(RenderView& view)
{
  textOf(view.webView(), "ORZA.drawn = []; ORZA.diagramDrawn = (ticket, drawn, text) => "
                         "ORZA.drawn.push([ticket, drawn, text.startsWith('<svg') ? 'svg' : "
                         "text].join(' ')); ''");
}

// The page asks for a drawing of a small flowchart with `ticket`.
void postDiagram(RenderView& view, const std::string& ticket)
{
  textOf(view.webView(), "window.webkit.messageHandlers.orza.postMessage({type: 'diagram', "
                         "ticket: '" +
                             ticket +
                             "', id: 'orza-diagram-1', source: 'graph LR\\n  A --> B', "
                             "dark: false, font: 'serif'}); ''");
}

// A drawer that gives up after 2 s, for as long as the test runs.
struct ShortDrawingBound {
  ShortDrawingBound() { DiagramDrawer::setLongestSecondsForTesting(2); }
  ~ShortDrawingBound()
  {
    DiagramDrawer::setLongestSecondsForTesting(DiagramDrawer::kLongestSeconds);
  }
};

// Mermaid draws in a web process of its own: while a drawing never finishes, the page goes on
// answering; the drawing is given up with a message, and the next one is drawn by a new process.
TEST(RenderView, ADrawingThatNeverFinishesHoldsNeitherThePageNorTheDrawingsAfterIt)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  const ShortDrawingBound bound;
  recordDrawings(*view);
  postDiagram(*view, "first");
  ASSERT_TRUE(test::spinUntil(
      [&] { return textOf(view->webView(), "ORZA.drawn.join()") == "first 1 svg"; }, 60));
  WebKitWebView* drawer = DiagramDrawer::viewForTesting();
  ASSERT_TRUE(drawer);
  // The drawer's mermaid now never comes back from a drawing.
  ASSERT_EQ(
      test::evaluate(drawer, "mermaid.render = () => { for (;;) {} }; 'set'", test::World::Orza),
      "set");
  postDiagram(*view, "stuck");
  postDiagram(*view, "after");
  // The page is not held meanwhile: it answers every call, the drawing on its way.
  ASSERT_TRUE(test::spinUntil(
      [&] { return textOf(view->webView(), "ORZA.drawn.join()") != "first 1 svg"; }, 60));
  EXPECT_EQ(textOf(view->webView(), "ORZA.drawn[1]"), "stuck 0 The diagram took too long to draw.");
  ASSERT_TRUE(
      test::spinUntil([&] { return textOf(view->webView(), "ORZA.drawn.length") == "3"; }, 60));
  EXPECT_EQ(textOf(view->webView(), "ORZA.drawn[2]"), "after 1 svg");
  // Drawn by mermaid as it came, in a new page of the drawer's.
  ASSERT_TRUE(DiagramDrawer::viewForTesting());
  EXPECT_EQ(test::evaluate(DiagramDrawer::viewForTesting(),
                           "String(mermaid.render).includes('for (;;)')", test::World::Orza),
            "false");
}

// A drawer whose process ends while it starts gives up the drawings waiting for it, once, rather
// than starting over and over; the next drawing asked for starts a new one.
TEST(RenderView, ADrawerThatEndsAsItStartsGivesUpItsDrawingsAndTheNextOneStartsAnew)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  // The drawer's own bound: the ending is told by the engine, and a short bound would give up
  // the second drawing, mermaid's first in a new process, on a busy machine.
  recordDrawings(*view);
  if (WebKitWebView* old = DiagramDrawer::viewForTesting()) {
    webkit_web_view_terminate_web_process(old);
    ASSERT_TRUE(test::spinUntil([] { return !DiagramDrawer::viewForTesting(); }, 30));
  }
  postDiagram(*view, "first");
  ASSERT_TRUE(test::spinUntil([] { return DiagramDrawer::viewForTesting() != nullptr; }, 30));
  webkit_web_view_terminate_web_process(DiagramDrawer::viewForTesting());
  ASSERT_TRUE(
      test::spinUntil([&] { return textOf(view->webView(), "ORZA.drawn.length") == "1"; }, 60));
  EXPECT_EQ(textOf(view->webView(), "ORZA.drawn[0]"), "first 0 The diagram could not be drawn.");
  postDiagram(*view, "second");
  ASSERT_TRUE(
      test::spinUntil([&] { return textOf(view->webView(), "ORZA.drawn.length") == "2"; }, 60));
  EXPECT_EQ(textOf(view->webView(), "ORZA.drawn[1]"), "second 1 svg");
}

// --- Context menu ---------------------------------------------------------------------------

std::vector<WebKitContextMenuAction> actionsOf(WebKitContextMenu* menu)
{
  std::vector<WebKitContextMenuAction> actions;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    actions.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(l->data)));
  return actions;
}

GRef<WebKitContextMenu> menuOf(const std::vector<WebKitContextMenuAction>& actions)
{
  GRef<WebKitContextMenu> menu = adoptGRef(webkit_context_menu_new());
  GRef<GSimpleAction> custom = adoptGRef(g_simple_action_new("custom", nullptr));
  for (auto action : actions) {
    WebKitContextMenuItem* item;
    if (action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION)
      item = webkit_context_menu_item_new_separator();
    else if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM)
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(custom.get()), "Custom", nullptr);
    else
      item = webkit_context_menu_item_new_from_stock_action(action);
    webkit_context_menu_append(menu.get(), item);
  }
  return menu;
}

TEST(RenderView, TheContextMenuLosesExactlyTheNavigationAndDownloadCommands)
{
  using A = WebKitContextMenuAction;
  struct Case {
    const char* name;
    std::vector<A> offered;
    std::vector<A> shown;
  };
  const Case cases[] = {
      {"over the page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       {WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"over a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"over an image in a frame",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM}},
      {"over media",
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD}},
      {"with nothing to remove",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      {"empty", {}, {}},
  };
  auto view = makeRecordingView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GRef<WebKitContextMenu> menu = menuOf(c.offered);
    gboolean handled = TRUE;
    g_signal_emit_by_name(view->webView(), "context-menu", menu.get(), nullptr, &handled);
    EXPECT_FALSE(handled); // the engine still shows what is left
    EXPECT_EQ(actionsOf(menu.get()), c.shown);
  }
}

// A context click on a heading's link mark, as the page reports it, gives the mark's menu a
// Copy Link item in place of the engine's link items; it copies the document's own address of
// the heading. A report that does not fit the link clicked changes nothing.
TEST(RenderView, TheMenuOfAHeadingsLinkMarkCopiesTheDocumentsAddressOfIt)
{
  auto view = RenderView::create();
  Completions done;
  view->display("<h2>Install it</h2>\n<h2>\u00dcber</h2>\n<p id=\"plain\">text</p>\n",
                "orza://doc/tmp/My%20Notes/", false, done.record());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view->webView()));
  const struct {
    const char* name;
    const char* documentURL;
    const char* clicked; // the element the page sees the context click on
    const char* link;    // the link the engine's hit test found, or null for none
    const char* copied;  // what Copy Link copies, or null where the menu has none
  } cases[] = {
      {"a heading's mark", "file:///tmp/My%20Notes/notes.md", "#install-it > a",
       "orza://doc/tmp/My%20Notes/#install-it", "file:///tmp/My%20Notes/notes.md#install-it"},
      {"a heading with letters beyond ASCII", "file:///tmp/My%20Notes/notes.md", "#\u00fcber > a",
       "orza://doc/tmp/My%20Notes/#%C3%BCber", "file:///tmp/My%20Notes/notes.md#%C3%BCber"},
      {"another link than the page reported", "file:///tmp/My%20Notes/notes.md", "#install-it > a",
       "orza://doc/tmp/My%20Notes/#%C3%BCber", nullptr},
      {"not on a mark", "file:///tmp/My%20Notes/notes.md", "#plain",
       "orza://doc/tmp/My%20Notes/#install-it", nullptr},
      {"no link under the pointer", "file:///tmp/My%20Notes/notes.md", "#install-it > a", nullptr,
       nullptr},
      {"no file shown", "", "#install-it > a", "orza://doc/tmp/My%20Notes/#install-it", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->setDocumentURL(c.documentURL);
    gdk_clipboard_set_text(clipboard, "before");
    textOf(view->webView(), std::string("document.querySelector('") + c.clicked +
                                "').dispatchEvent(new MouseEvent('contextmenu', "
                                "{bubbles: true})); ''");
    textOf(view->webView(), "''"); // the page's report has been handled once this answers
    GRef<WebKitHitTestResult> hit = adoptGRef(WEBKIT_HIT_TEST_RESULT(g_object_new(
        WEBKIT_TYPE_HIT_TEST_RESULT, "context",
        c.link ? WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK : WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT,
        "link-uri", c.link, nullptr)));
    GRef<WebKitContextMenu> menu = menuOf({WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                           WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                           WEBKIT_CONTEXT_MENU_ACTION_COPY});
    gboolean handled = TRUE;
    g_signal_emit_by_name(view->webView(), "context-menu", menu.get(), hit.get(), &handled);
    EXPECT_FALSE(handled);
    if (!c.copied) {
      EXPECT_EQ(actionsOf(menu.get()), (std::vector<WebKitContextMenuAction>{
                                           WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                           WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                           WEBKIT_CONTEXT_MENU_ACTION_COPY}));
      continue;
    }
    ASSERT_EQ(actionsOf(menu.get()),
              (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
                                                    WEBKIT_CONTEXT_MENU_ACTION_COPY}));
    auto* item =
        static_cast<WebKitContextMenuItem*>(webkit_context_menu_get_items(menu.get())->data);
    g_action_activate(webkit_context_menu_item_get_gaction(item), nullptr);
    EXPECT_EQ(clipboardText(clipboard), c.copied);
  }
}

// --- Crash recovery -------------------------------------------------------------------------

TEST(RenderView, AfterACrashTheLastDocumentIsShownAgain)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  Completions shown;
  view->display("<p>A</p>", "orza://doc/a/", true, shown.record());
  ASSERT_TRUE(test::spinUntil([&] { return !shown.statuses.empty(); }, 30));
  ASSERT_EQ(textOf(view->webView(), "document.body.innerHTML", test::World::Page), "<p>A</p>");

  g_setenv("G_MESSAGES_DEBUG", "orza-render", TRUE);
  std::string log;
  {
    StderrCapture capture;
    webkit_web_view_terminate_web_process(view->webView());
    ASSERT_TRUE(test::spinUntil([&] { return !view->isReady(); }, 10));
    log = capture.text();
  }
  g_unsetenv("G_MESSAGES_DEBUG");
  EXPECT_EQ(countOccurrences(log, "web content process terminated; reloading"), 1) << log;

  ASSERT_TRUE(waitReady(*view));
  ASSERT_TRUE(test::spinUntil([&] { return recordedCalls(*view) != "[]"; }, 30));
  EXPECT_EQ(recordedCalls(*view), R"([["render","<p>A</p>","orza://doc/a/","boolean",false]])");
  EXPECT_EQ(textOf(view->webView(), "document.body.innerHTML", test::World::Page), "<p>A</p>");
  EXPECT_EQ(shown.statuses.size(), 1u);
}

TEST(RenderView, ACrashDropsQueuedRequestsAndReplaysOnlyTheLastDisplayWithoutKeepingScroll)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  Completions first;
  view->display("<p>A</p>", "orza://doc/a/", true, first.record());
  ASSERT_TRUE(test::spinUntil([&] { return !first.statuses.empty(); }, 30));

  // While the page is ready nothing can be queued; the window between a crash and the
  // reloaded shell is where requests wait, so crash, queue, and crash again.
  webkit_web_view_terminate_web_process(view->webView());
  ASSERT_TRUE(test::spinUntil([&] { return !view->isReady(); }, 10));
  // The completions share `held`: once nothing holds it any more, none of them can run.
  auto held = std::make_shared<int>(0);
  Completions queued;
  auto record = [&queued, held](const std::string& status) { queued.statuses.push_back(status); };
  view->setTOCVisible(true);
  view->display("<p>B</p>", "orza://doc/b/", true, record);
  view->display("<p>A again</p>", "orza://doc/a/", true, std::move(record));
  webkit_web_view_terminate_web_process(view->webView());

  ASSERT_TRUE(test::spinUntil([&] { return view->isReady() && recordedCalls(*view) != "[]"; }, 30));
  // The queue went with the second crash, and the replay was sent as the page became ready.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(queued.statuses.empty());
  EXPECT_EQ(recordedCalls(*view),
            R"([["render","<p>A again</p>","orza://doc/a/","boolean",false]])");
  EXPECT_EQ(textOf(view->webView(), "document.body.innerHTML", test::World::Page),
            "<p>A again</p>");
}

TEST(RenderView, ACrashBeforeAnyDisplayOnlyReloadsTheShell)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  webkit_web_view_terminate_web_process(view->webView());
  ASSERT_TRUE(test::spinUntil([&] { return !view->isReady(); }, 10));
  ASSERT_TRUE(waitReady(*view));
  // A replay would have been sent the moment the page became ready, before this call.
  EXPECT_EQ(recordedCalls(*view), "[]");
  EXPECT_FALSE(view->lastDisplay());
}

TEST(RenderView, ADocumentThatKillsTheReplayIsNotReplayedForEver)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  // HANG never answers: the display is still in flight when the process dies.
  view->display("HANG", "orza://doc/", false, nullptr);
  webkit_web_view_terminate_web_process(view->webView());
  ASSERT_TRUE(test::spinUntil([&] { return !view->isReady(); }, 10));
  ASSERT_TRUE(waitReady(*view));
  ASSERT_TRUE(test::spinUntil([&] { return recordedCalls(*view) != "[]"; }, 30));

  // The replay hangs too and the process dies under it again, with nothing else on its way: the
  // shell comes back saying that the document is not shown.
  webkit_web_view_terminate_web_process(view->webView());
  ASSERT_TRUE(test::spinUntil([&] { return !view->isReady(); }, 10));
  ASSERT_TRUE(waitReady(*view));
  // The notice was sent the moment the page became ready, before this call, and nothing else.
  const std::string calls = recordedCalls(*view);
  EXPECT_EQ(countOccurrences(calls, "\"render\""), 1) << calls;
  EXPECT_NE(calls.find("This document is not shown."), std::string::npos) << calls;
  EXPECT_EQ(calls.find("HANG"), std::string::npos) << calls;

  // A new display works as ever.
  Completions done;
  view->display("<p>fresh</p>", "orza://doc/", false, done.record());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  EXPECT_EQ(done.statuses, std::vector<std::string>{"shown 12"});
}

// A web process that cannot start at all is not started again for ever. Here it cannot, because
// the graphics library it needs finds no driver: each new one ends as it starts. After a few
// tries the view waits, the next display tries once more, and once the process can start
// again that display is shown.
TEST(RenderView, AWebProcessThatCannotStartIsNotRestartedForEver)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  Completions first;
  view->display("<p>A</p>", "orza://doc/a/", false, first.record());
  ASSERT_TRUE(test::spinUntil([&] { return !first.statuses.empty(); }, 30));

  g_setenv("G_MESSAGES_DEBUG", "orza-render", TRUE);
  g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/orza-test-no-driver.json", TRUE);
  std::string log;
  {
    StderrCapture capture;
    webkit_web_view_terminate_web_process(view->webView());
    // After this line the view reloads nothing more until the next display.
    EXPECT_TRUE(test::spinUntil(
        [&] {
          return capture.peek().find("not reloading until the next document") != std::string::npos;
        },
        60));
    log = capture.text();
  }
  g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  g_unsetenv("G_MESSAGES_DEBUG");
  // The crash of the running process and two of the new ones reload; the third gives up.
  EXPECT_EQ(countOccurrences(log, "web content process terminated; reloading"), 3) << log;
  EXPECT_EQ(countOccurrences(log, "not reloading until the next document"), 1) << log;
  EXPECT_FALSE(view->isReady());

  Completions next;
  view->display("<p>B</p>", "orza://doc/b/", false, next.record());
  ASSERT_TRUE(test::spinUntil([&] { return !next.statuses.empty(); }, 30));
  EXPECT_EQ(next.statuses, std::vector<std::string>{"shown 8"});
  EXPECT_EQ(textOf(view->webView(), "document.body.innerHTML", test::World::Page), "<p>B</p>");
}

// --- Ownership ------------------------------------------------------------------------------

TEST(RenderView, DestroyingItWithQueuedAndInFlightRequestsRunsNothingAndFreesEverything)
{
  auto sentinel = std::make_shared<int>(0);
  auto capture = [sentinel](const std::string&) { ++*sentinel; };

  // Queued: nothing holds the view, the queue goes with it.
  {
    auto view = makeRecordingView();
    std::weak_ptr<RenderView> weak = view;
    view->display("<p>queued</p>", "orza://doc/", false, capture);
    view->setTOCVisible(true);
    EXPECT_EQ(sentinel.use_count(), 3);
    view.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(sentinel.use_count(), 2);
  }

  // In flight: the call's state outlives the view until the engine answers, then goes. A
  // page that never answers must not keep it either, nor disturb another view.
  auto bystander = makeRecordingView();
  ASSERT_TRUE(waitReady(*bystander));
  WebKitWebView* webView = nullptr;
  {
    auto view = makeRecordingView();
    ASSERT_TRUE(waitReady(*view));
    webView = view->webView();
    g_object_add_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&webView));
    std::weak_ptr<RenderView> weak = view;
    view->display("<p>in flight</p>", "orza://doc/", false, capture);
    view->display("HANG", "orza://doc/", false, capture);
    view.reset();
    EXPECT_TRUE(weak.expired());
  }
  EXPECT_TRUE(test::spinUntil([&] { return sentinel.use_count() == 2 && !webView; }, 30));
  EXPECT_EQ(*sentinel, 0);
  if (webView)
    g_object_remove_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&webView));

  Completions done;
  bystander->display("<p>still here</p>", "orza://doc/", false, done.record());
  ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 30));
  EXPECT_EQ(done.statuses, std::vector<std::string>{"shown 17"});
  EXPECT_TRUE(bystander->isReady());
}

// What this process has allocated and not yet freed, in bytes.
size_t heapInUse()
{
  if (__sanitizer_get_current_allocated_bytes)
    return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Each display hands its fragment to the page as a call argument, whole or in pieces. Once the
// page has it, nothing of it may stay behind in this process: a window shown and saved again
// and again would otherwise keep every version of its document.
TEST(RenderView, AFragmentHandedToThePageIsNotKeptByThisProcess)
{
  auto view = RenderView::create();
  ASSERT_TRUE(waitReady(*view));
  auto show = [&](size_t bytes, int n) {
    const std::string html =
        "<p id=\"n\">" + std::to_string(n) + "</p><!--" + std::string(bytes, 'x') + "-->";
    Completions done;
    view->display(html, "orza://doc/tmp/", false, done.record());
    ASSERT_TRUE(test::spinUntil([&] { return !done.statuses.empty(); }, 60));
    ASSERT_EQ(done.statuses[0], "0 headings, 0 code blocks");
  };
  const size_t small = 1000 * 1000;    // sent in one call
  const size_t large = 5 * 512 * 1024; // sent in three pieces
  show(small, 0);
  show(large, 0);
  const size_t before = heapInUse();
  for (int n = 1; n <= 8; ++n)
    show(small, n);
  for (int n = 1; n <= 4; ++n)
    show(large, n);
  // Answered after every call before it, whose results have been handled by then.
  EXPECT_EQ(textOf(view->webView(), "document.getElementById('n').textContent", test::World::Page),
            "4");
  const size_t after = heapInUse();
  // 18 MB went to the page; what is left may only be the engine's own bookkeeping.
  EXPECT_LT(static_cast<double>(after) - static_cast<double>(before), 4.0 * (1 << 20))
      << "before " << before << ", after " << after;
}

TEST(RenderView, AWebViewThatOutlivesItsRenderViewStillNavigatesNowhere)
{
  auto view = makeRecordingView();
  ASSERT_TRUE(waitReady(*view));
  GRef<WebKitWebView> webView(view->webView());
  view.reset();
  Routed routed;
  LoadCounter loads;
  PolicyRequests requests(webView.get());
  g_signal_connect(webView.get(), "load-changed", G_CALLBACK(LoadCounter::onLoadChanged), &loads);
  textOf(webView.get(), "location.href = 'orza://doc/tmp/x.md'; ''", test::World::Page);
  // The navigation has been refused once the engine has asked about it.
  ASSERT_TRUE(test::spinUntil([&] { return !requests.uris.empty(); }, 10));
  EXPECT_EQ(requests.uris, std::vector<std::string>{"orza://doc/tmp/x.md"});
  EXPECT_TRUE(test::neverWithin(kSecondRequest, [&] { return loads.started > 0; }));
  EXPECT_EQ(loads.started, 0);
  EXPECT_EQ(routed.count(), 0u);
  g_signal_handlers_disconnect_by_data(webView.get(), &loads);
}

} // namespace
} // namespace orza
