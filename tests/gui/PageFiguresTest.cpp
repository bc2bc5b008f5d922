// Math, diagrams, alerts, heading links and theme images in the real engine, on the shell every
// window loads, with the libraries coming as they come to a window.

#include "Render/DiagramDrawer.h"
#include "tests/support/ShellPage.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orza {
namespace {

using test::ShellPage;

std::string escaped(std::string_view text)
{
  GCharPtr out(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return out.get();
}

// Many paragraphs, so that what follows them starts screens below the top.
std::string filler(int count)
{
  std::string html;
  for (int i = 0; i < count; ++i)
    html += "<p>Filler " + std::to_string(i) + ": a line of prose that wraps once or twice.</p>\n";
  return html;
}

std::string diagram(const std::string& source)
{
  return "<pre><code class=\"language-mermaid\">" + source + "</code></pre>\n";
}

// Sets a property in the document and in the page script's world that a successful attack
// would change, and tells whether either changed.
constexpr const char* kPlantMarker =
    "document.documentElement.dataset.attacked = 'no'; window.attacked = 'no'; return true";
constexpr const char* kMarkerState =
    "return [document.documentElement.dataset.attacked, window.attacked].join(' ')";

class PageFigures : public testing::Test {
protected:
  void SetUp() override
  {
    setScheme(ADW_COLOR_SCHEME_FORCE_LIGHT);
    ASSERT_TRUE(page.load());
  }
  void TearDown() override { setScheme(ADW_COLOR_SCHEME_DEFAULT); }

  // The page follows the desktop: it has switched once its media query says so.
  void setScheme(AdwColorScheme scheme)
  {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
    if (!page.view() || !loaded)
      return;
    const bool dark = scheme == ADW_COLOR_SCHEME_FORCE_DARK;
    ASSERT_TRUE(test::spinUntil([&] {
      return page.call("return matchMedia('(prefers-color-scheme: dark)').matches").boolean() ==
             dark;
    }));
  }

  std::string text(const std::string& expression)
  {
    ShellPage::Result r = page.call("return String(" + expression + ")");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.string();
  }
  double number(const std::string& expression)
  {
    ShellPage::Result r = page.call("return Number(" + expression + ")");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.number();
  }
  void renderSettled(const std::string& html, bool keep = false)
  {
    ASSERT_TRUE(page.render(html, "orza://doc/", keep).ok());
    ASSERT_TRUE(page.waitHighlighted());
    loaded = true;
  }

  // How many times the engine's find matches `query` in the page.
  unsigned matches(const std::string& query)
  {
    WebKitFindController* finder = webkit_web_view_get_find_controller(page.view());
    using Count = std::shared_ptr<std::pair<bool, unsigned>>;
    auto counted = std::make_shared<std::pair<bool, unsigned>>(false, 0);
    auto onCounted = +[](WebKitFindController*, guint count, gpointer data) {
      auto* out = static_cast<Count*>(data);
      (*out)->first = true;
      (*out)->second = count;
    };
    gulong handler = g_signal_connect_data(
        finder, "counted-matches", G_CALLBACK(onCounted), new Count(counted),
        [](gpointer data, GClosure*) { delete static_cast<Count*>(data); }, GConnectFlags(0));
    webkit_find_controller_count_matches(finder, query.c_str(),
                                         WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE, 1000);
    EXPECT_TRUE(test::spinUntil([&] { return counted->first; }));
    g_signal_handler_disconnect(finder, handler);
    return counted->second;
  }

  // The text on the clipboard once it holds something with `expected` in it, or what it last
  // held.
  std::string clipboardText(const std::string& expected)
  {
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(page.view()));
    std::string copied;
    using Reading = std::shared_ptr<std::pair<bool, std::string>>;
    test::spinUntil([&] {
      auto reading = std::make_shared<std::pair<bool, std::string>>();
      gdk_clipboard_read_text_async(
          clipboard, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reading> out(static_cast<Reading*>(data));
            GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
            (*out)->second = text ? text.get() : "";
            (*out)->first = true;
          },
          new Reading(reading));
      test::spinUntil([&] { return reading->first; }, 5);
      copied = reading->second;
      return copied.find(expected) != std::string::npos;
    });
    return copied;
  }

  ShellPage page;
  bool loaded = false;
};

TEST_F(PageFigures, APageWithoutMathOrDiagramsAsksForNoLibrary)
{
  // The requests are the whole process's: only this page's count.
  const size_t before = ShellPage::servedRequests().size();
  renderSettled("<h1>Plain</h1>\n<p>Prices from $5 to $10, and <code>$x$</code>.</p>\n"
                "<pre><code class=\"language-js\">let a = 1;\n</code></pre>\n" +
                filler(20));
  EXPECT_TRUE(page.messages().empty());
  EXPECT_EQ(text("typeof katex + ' ' + typeof mermaid"), "undefined undefined");
  EXPECT_EQ(number("document.querySelectorAll('link').length"), 0);
  // No typesetter was started either.
  const std::vector<std::string>& served = ShellPage::servedRequests();
  EXPECT_THAT(
      std::vector<std::string>(served.begin() + static_cast<std::ptrdiff_t>(before), served.end()),
      testing::Not(testing::Contains(testing::HasSubstr("orza://app/"))));
}

// The worker's markup is KaTeX's own, made with the page's settings, as it was when KaTeX ran on
// the page: compared here with the library run in the test's world once the page is done. A
// formula KaTeX refuses shows its source with KaTeX's own message. KaTeX never ran on the page.
TEST_F(PageFigures, TheTypesetterGivesKaTeXsOwnMarkupAndItsErrorsInPlace)
{
  const struct {
    const char* source;
    bool display;
  } cases[] = {
      {"x^2 + \\alpha", false},
      {"\\frac{a}{b} \\le \\sqrt[3]{c}", false},
      {"\\text{naïve} \\; \\mathbb{R} \\to \\mathcal{C}", false},
      {"\\sum_{k=1}^{n} \\frac{1}{k^2}", true},
      {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", true},
      {"\\htmlClass{orza-group}{x} + \\href{https://example.org}{y}", false},
      {"\\frac{1}{", false},
      {"\\begin{matrix} a", true},
      {"\\def\\x{\\x\\x}\\x", false},
  };
  std::string fragment;
  for (const auto& c : cases)
    fragment += std::string("<p class=\"case\"><span class=\"math ") +
                (c.display ? "math-display" : "math-inline") + "\">" + escaped(c.source) +
                "</span></p>\n";
  renderSettled(fragment);
  EXPECT_EQ(text("typeof katex"), "undefined");
  EXPECT_EQ(page.callInPage("return typeof katex").string(), "undefined");
  EXPECT_THAT(ShellPage::servedRequests(), testing::Contains("orza://app/workers/katex.js"));

  char* read = nullptr;
  ASSERT_TRUE(g_file_get_contents(ORZA_SOURCE_DIR "/node_modules/katex/dist/katex.min.js", &read,
                                  nullptr, nullptr));
  const GCharPtr library(read);
  ASSERT_EQ(page.call(std::string(library.get()) + "\n;return typeof katex").string(), "object");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].source);
    const std::string expected = page.call(R"JS(
      const el = document.querySelectorAll("#content .case .math")[)JS" +
                                           std::to_string(i) +
                                           R"JS(];
      const tex = el.getAttribute("aria-label") ?? el.querySelector("code").textContent;
      // Parsed as the page parses it, so that both are written out alike.
      const parsed = document.createElement("template");
      try {
        parsed.innerHTML = katex.renderToString(tex, {
          trust: false, strict: "warn", throwOnError: true, maxExpand: 1000, maxSize: 50,
          output: "html", displayMode: el.classList.contains("math-display"),
        });
        return "markup " + parsed.innerHTML;
      } catch (error) {
        return "error " + error.message;
      })JS")
                                     .string();
    const std::string shown = page.call(R"JS(
      const el = document.querySelectorAll("#content .case .math")[)JS" +
                                        std::to_string(i) +
                                        R"JS(];
      if (el.classList.contains("orza-math-error"))
        return "error " + el.querySelector(".orza-math-message").textContent;
      const copy = el.cloneNode(true);
      copy.firstElementChild.removeAttribute("aria-hidden");
      return "markup " + copy.innerHTML;)JS")
                                  .string();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown.rfind("error", 0) == 0, i >= 6);
  }
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content .case code'), c => "
                 "c.textContent).join('|')"),
            "\\frac{1}{|\\begin{matrix} a|\\def\\x{\\x\\x}\\x");
}

// The page's policy lets it start one worker, the typesetter from the program's own files, and
// load no script at all: not from the program, a document's folder, data or blob URLs, in
// either world.
TEST_F(PageFigures, OnlyTheTypesetterMayStartAndNoScriptLoads)
{
  renderSettled("<p>Nothing to typeset.</p>");
  const char* probe = R"JS(
    const urls = [
      "orza://app/workers/katex.js",
      "orza://app/katex/katex.min.css",
      "orza://app/libraries/mermaid.min.js",
      "orza://doc/tmp/worker.js",
      "data:text/javascript,postMessage({ id: 1, results: [] })",
      URL.createObjectURL(new Blob(["postMessage({ id: 1, results: [] })"],
                                   { type: "text/javascript" })),
    ];
    const outcomes = [];
    for (const url of urls) {
      outcomes.push(await new Promise((resolve) => {
        let worker;
        try {
          worker = new Worker(url);
        } catch (error) {
          resolve(error.name);
          return;
        }
        worker.onerror = () => resolve("error");
        worker.onmessage = (event) => {
          resolve(event.data?.results?.[0]?.[0] === true ? "typeset" : "ran");
          worker.terminate();
        };
        worker.postMessage({ id: 1, formulas: [["x", false]] });
      }));
    }
    for (const src of ["orza://app/workers/katex.js", "data:text/javascript,window.attacked='yes'"]) {
      const script = document.createElement("script");
      outcomes.push(await new Promise((resolve) => {
        script.onload = () => resolve("loaded");
        script.onerror = () => resolve("refused");
        script.src = src;
        document.head.appendChild(script);
      }));
    }
    const inline = document.createElement("script");
    inline.textContent = "window.attacked = 'yes'";
    document.head.appendChild(inline);
    outcomes.push(String(window.attacked ?? "no") + " " + typeof katex);
    return outcomes.join(" ");
  )JS";
  const std::string expected = "typeset SecurityError SecurityError SecurityError SecurityError "
                               "SecurityError refused refused no undefined";
  EXPECT_EQ(page.callInPage(probe).string(), expected);
  EXPECT_EQ(page.call(probe).string(), expected);
}

TEST_F(PageFigures, FormulasAreTypesetWithKaTeXsOwnStyleAndFonts)
{
  const std::string wide(60, 'x');
  const std::string fragment =
      "<p id=\"flow\">Inline <span class=\"math math-inline\">x^2 + \\alpha</span> flows.</p>\n"
      "<p><span class=\"math math-display\" id=\"display\">\\int_0^1 f(x)\\,dx</span></p>\n"
      "<div class=\"math math-display\" id=\"fence\">\\sum_{n=1}^{\\infty} \\frac{1}{n^2}</div>\n"
      "<p><span class=\"math math-display\" id=\"wide\">" +
      wide + "+" + wide + "+" + wide + "</span></p>\n" +
      "<pre><code class=\"language-math\">x = 1\n</code></pre>\n" +
      "<p id=\"rare\">A rarer face: <span class=\"math math-inline\">\\mathfrak{g}</span></p>\n";
  ShellPage::Result rendered = page.render(fragment);
  ASSERT_TRUE(rendered.ok());
  // The page is on screen with the sources before the library has even come.
  EXPECT_EQ(number("document.querySelectorAll('#content .katex').length"), 0);
  EXPECT_THAT(text("document.getElementById('flow').textContent"), testing::HasSubstr("x^2"));
  ASSERT_TRUE(page.waitHighlighted());

  EXPECT_EQ(number("document.querySelectorAll('#content .math .katex').length"), 5);
  // A math code block is not highlighted as some language.
  EXPECT_EQ(text("document.querySelector('#content code.language-math').innerHTML"), "x = 1\n");
  EXPECT_EQ(number("document.querySelectorAll('#content .katex-display').length"), 3);
  // Read out as its TeX, the drawing hidden from assistive technology.
  EXPECT_EQ(text("(m => [m.getAttribute('role'), m.getAttribute('aria-label'), "
                 "m.firstElementChild.getAttribute('aria-hidden')].join('|'))"
                 "(document.querySelector('#flow .math'))"),
            "math|x^2 + \\alpha|true");
  EXPECT_EQ(text("Array.from(document.styleSheets, s => s.href).filter(Boolean).join()"),
            "orza://app/katex/katex.min.css");
  // Laid out first, so that every face the formulas need has begun to load.
  ASSERT_TRUE(
      page.call("void document.body.offsetHeight; await document.fonts.ready; return true").ok());
  EXPECT_EQ(text("document.fonts.check('16px KaTeX_Main')"), "true");
  EXPECT_EQ(text("getComputedStyle(document.querySelector('#flow .katex .mathnormal')).fontFamily"),
            "KaTeX_Math");
  // The page makes KaTeX's faces, each once: a second face of the same family, style and weight
  // from the sheet would load again as formulas come and have them all laid out anew.
  EXPECT_EQ(text("Array.from(document.styleSheets, s => Array.from(s.cssRules)).flat()"
                 ".filter(r => r instanceof CSSFontFaceRule).length"),
            "0");
  EXPECT_EQ(text("(faces => [faces.length >= 20, new Set(faces).size === faces.length].join())"
                 "(Array.from(document.fonts, f => [f.family, f.style, f.weight].join(' '))"
                 ".filter(f => f.startsWith('KaTeX_')))"),
            "true,true");
  // The faces most formulas use are loaded before the first one is in place; another loads
  // once a formula needs it, and one no formula uses never does.
  EXPECT_EQ(text("Array.from(document.fonts).filter(f => /^KaTeX_(Main|Math|AMS|Size1)$/"
                 ".test(f.family) && f.style === 'normal' && f.weight === '400')"
                 ".map(f => f.status).join()"),
            "loaded,loaded,loaded");
  EXPECT_EQ(text("Array.from(document.fonts).filter(f => /^KaTeX_(Fraktur|Script)$/.test(f.family)"
                 " && f.weight === '400').map(f => f.family + ' ' + f.status).sort().join()"),
            "KaTeX_Fraktur loaded,KaTeX_Script unloaded");

  // Inline: on the paragraph's line. Display: a block of its own, centred in the text.
  const double lineHeight = number("parseFloat(getComputedStyle(document.getElementById('flow'))"
                                   ".lineHeight)");
  EXPECT_LT(number("document.getElementById('flow').getBoundingClientRect().height"),
            1.6 * lineHeight);
  for (const char* id : {"display", "fence"}) {
    SCOPED_TRACE(id);
    EXPECT_NEAR(number("(r => r.left + r.width / 2)(document.querySelector('#" + std::string(id) +
                       " .katex-html').getBoundingClientRect())"),
                number("(r => r.left + r.width / 2)(document.getElementById('content')"
                       ".getBoundingClientRect())"),
                2);
    EXPECT_EQ(text("getComputedStyle(document.querySelector('#" + std::string(id) +
                   " .katex-display')).overflowX"),
              "visible");
  }
  // Only a formula wider than the text scrolls, within the text's column.
  EXPECT_EQ(text("getComputedStyle(document.querySelector('#wide .katex-display')).overflowX"),
            "auto");
  EXPECT_LE(number("document.querySelector('#wide .katex-display').getBoundingClientRect().right"),
            number("document.getElementById('content').getBoundingClientRect().right") + 1);
}

// Blocks of formulas far from the viewport are typeset while the engine leaves them out of its
// layout; find still sees them, and a wide one scrolls once it comes near.
TEST_F(PageFigures, FormulasFarBelowAreTypesetFoundAndMarkedWideOnceNear)
{
  const std::string wide(60, 'x');
  renderSettled(
      "<p><span class=\"math math-inline\">a + b</span></p>\n" + filler(300) +
      "<p id=\"words\">Quokka <span class=\"math math-inline\">\\alpha</span> beyond</p>\n"
      "<div class=\"math math-display\" id=\"far\">" +
      wide + "+" + wide + "+" + wide + "</div>\n");
  EXPECT_EQ(number("document.querySelectorAll('#content .orza-typeset').length"), 3);
  EXPECT_EQ(matches("Quokka"), 1u);
  EXPECT_EQ(matches("beyond"), 1u);
  ASSERT_TRUE(page.call("document.getElementById('far').scrollIntoView(); return true").ok());
  ASSERT_TRUE(test::spinUntil([&] {
    return text("getComputedStyle(document.querySelector('#far .katex-display')).overflowX") ==
           "auto";
  }));
  EXPECT_LE(number("document.querySelector('#far .katex-display').getBoundingClientRect().right"),
            number("document.getElementById('content').getBoundingClientRect().right") + 1);
}

TEST_F(PageFigures, CopyingFormulasGivesTheirTeXSource)
{
  renderSettled("<p id=\"p\">Euler: <span class=\"math math-inline\">e^{i\\pi} + 1 = 0</span>, "
                "and <span class=\"math math-display\">a &lt; b</span> done.</p>\n");
  gtk_widget_grab_focus(GTK_WIDGET(page.view()));
  // The selection starts inside the first formula's drawing: the copy takes all of it.
  ASSERT_TRUE(page.call("const p = document.getElementById('p'); const r = document.createRange();"
                        "r.setStart(p.querySelector('.katex-html .mord').firstChild, 0);"
                        "r.setEndAfter(p.lastChild); getSelection().removeAllRanges();"
                        "getSelection().addRange(r); return true")
                  .ok());
  webkit_web_view_execute_editing_command(page.view(), WEBKIT_EDITING_COMMAND_COPY);
  const std::string copied = clipboardText("done.");
  EXPECT_THAT(copied, testing::HasSubstr("$e^{i\\pi} + 1 = 0$, and"));
  EXPECT_THAT(copied, testing::HasSubstr("$$a < b$$"));
  EXPECT_THAT(copied, testing::HasSubstr("done."));
  EXPECT_THAT(copied, testing::Not(testing::HasSubstr("\u03c0")));
}

// Nothing a formula says reaches outside it: the commands that could link, load or mark up stay
// inert, a macro bomb ends in an error, and the page goes on rendering.
TEST_F(PageFigures, HostileTeXRunsNothingAndEveryErrorShowsItsSource)
{
  ASSERT_TRUE(page.call(kPlantMarker).ok());
  ASSERT_TRUE(page.callInPage(kPlantMarker).ok());
  const struct {
    const char* source;
    bool error; // shows the source and KaTeX's message instead of a formula
  } cases[] = {
      {"\\frac{1}{", true},
      {"\\def\\x{\\x\\x}\\x", true},
      {"\\gdef\\y{\\y\\y\\y}\\y", true},
      {"\\href{javascript:document.documentElement.dataset.attacked='yes'}{click}", false},
      {"\\url{javascript:window.attacked='yes'}", false},
      {"\\htmlData{onclick=window.attacked='yes'}{x}", false},
      {"\\htmlClass{orza-group}{x}", false},
      {"\\includegraphics{orza://doc/tmp/pixel.png}", false},
      {"\\rule{100000em}{100000em}", false},
  };
  std::string fragment;
  for (const auto& c : cases)
    fragment += std::string("<p class=\"case\"><span class=\"math math-inline\">") +
                escaped(c.source) + "</span></p>\n";
  renderSettled(fragment);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].source);
    const std::string at = "document.querySelectorAll('#content .case')[" + std::to_string(i) + "]";
    EXPECT_EQ(text(at + ".querySelector('.math').classList.contains('orza-math-error')"),
              cases[i].error ? "true" : "false");
    if (cases[i].error) {
      EXPECT_EQ(text(at + ".querySelector('code').textContent"), cases[i].source);
      EXPECT_THAT(text(at + ".querySelector('.orza-math-message').textContent"),
                  testing::HasSubstr("KaTeX"));
    }
  }
  EXPECT_EQ(number("document.querySelectorAll('#content a, #content img, "
                   "#content [onclick], #content [data-onclick]').length"),
            0);
  // The largest box any formula drew stays within the page's bound on sizes.
  EXPECT_LT(number("Math.max(...Array.from(document.querySelectorAll('#content .case'), "
                   "p => p.getBoundingClientRect().height))"),
            2000);
  ASSERT_TRUE(page.call("for (const el of document.querySelectorAll('#content .case *')) "
                        "el.dispatchEvent(new MouseEvent('click', {bubbles: true})); return true")
                  .ok());
  ASSERT_TRUE(page.call(test::kAfterTwoFrames).ok());
  EXPECT_EQ(page.call(kMarkerState).string(), "no no");
  EXPECT_EQ(page.callInPage(kMarkerState).string(), "no no");
  EXPECT_TRUE(page.refusedNavigations().empty());
  // The page still answers and renders.
  renderSettled("<p><span class=\"math math-inline\">1+1</span></p>");
  EXPECT_EQ(number("document.querySelectorAll('#content .katex').length"), 1);
}

// A diagram near the viewport is drawn as SVG with its labels as text; one far below is drawn
// only once the reader comes near it.
TEST_F(PageFigures, DiagramsAreDrawnAsSVGTextAsTheyComeNearTheViewport)
{
  renderSettled(
      diagram("graph TD\n  A[Start here] --&gt; B{Is it ready?}\n  B --&gt;|yes| C[Ship]\n") +
      filler(400) + "<div id=\"far\">" +
      diagram("sequenceDiagram\n  Alice-&gt;&gt;Bob: Hello far away\n") + "</div>");
  const char* first = "document.querySelector('#content .orza-diagram')";
  EXPECT_EQ(text(std::string(first) + ".classList.contains('orza-drawn')"), "true");
  EXPECT_EQ(text(std::string(first) + ".querySelector('svg').namespaceURI"),
            "http://www.w3.org/2000/svg");
  EXPECT_EQ(text(std::string("getComputedStyle(") + first + ".querySelector('pre')).display"),
            "none");
  // Labels are SVG text, never HTML in a foreign object.
  EXPECT_EQ(number("document.querySelectorAll('#content foreignObject').length"), 0);
  EXPECT_THAT(text(std::string(first) + ".querySelector('svg').textContent"),
              testing::HasSubstr("Is it ready?"));
  EXPECT_LE(number(std::string(first) + ".querySelector('svg').getBoundingClientRect().width"),
            number("document.getElementById('content').getBoundingClientRect().width") + 1);
  // Find sees the labels once, not the code behind them too.
  EXPECT_EQ(matches("Start here"), 1u);
  EXPECT_EQ(matches("Is it ready"), 1u);

  EXPECT_EQ(text("document.querySelector('#far .orza-diagram').classList.contains('orza-drawn')"),
            "false");
  ASSERT_TRUE(page.call("document.getElementById('far').scrollIntoView(); return true").ok());
  ASSERT_TRUE(test::spinUntil([&] {
    return text("document.querySelector('#far .orza-diagram svg')?.textContent ?? ''")
               .find("Hello far away") != std::string::npos;
  }));
}

// A page with a diagram has the drawer made as soon as it is shown, before any diagram is near
// enough to be asked for; a page without one has none made.
TEST_F(PageFigures, APageWithADiagramHasTheDrawerMadeBeforeItAsksForADrawing)
{
  if (WebKitWebView* old = DiagramDrawer::viewForTesting()) {
    webkit_web_view_terminate_web_process(old);
    ASSERT_TRUE(test::spinUntil([] { return !DiagramDrawer::viewForTesting(); }, 30));
  }
  renderSettled(filler(40));
  EXPECT_FALSE(DiagramDrawer::viewForTesting());
  renderSettled(filler(400) + diagram("graph LR\n  Far --&gt; Below\n"));
  ASSERT_TRUE(test::spinUntil([] { return DiagramDrawer::viewForTesting() != nullptr; }, 30));
  EXPECT_THAT(page.messages(), testing::Contains(testing::HasSubstr("\"drawer\"")));
  EXPECT_THAT(page.messages(), testing::Not(testing::Contains(testing::HasSubstr("\"diagram\""))));
  // Ready when the diagram is: drawn as soon as the reader comes near it.
  ASSERT_TRUE(test::spinUntil([] {
    return test::evaluate(DiagramDrawer::viewForTesting(), "typeof DRAWER", test::World::Orza) ==
           "object";
  }));
  ASSERT_TRUE(page.call("document.querySelector('#content .orza-diagram').scrollIntoView(); "
                        "return true")
                  .ok());
  ASSERT_TRUE(test::spinUntil([&] {
    return text("document.querySelector('#content .orza-diagram svg')?.textContent ?? ''")
               .find("Below") != std::string::npos;
  }));
}

TEST_F(PageFigures, ADiagramMermaidCannotDrawShowsItsSourceAndTheMessage)
{
  renderSettled(diagram("graph TD\n  A[ok] --&gt; B[also ok]\n") +
                diagram("graph TD\n  A --&gt;&gt;&gt; [[[\n") + diagram("notADiagramType\n  x\n"));
  const char* boxes = "Array.from(document.querySelectorAll('#content .orza-diagram'))";
  EXPECT_EQ(text(std::string(boxes) +
                 ".map(b => b.classList.contains('orza-drawn') ? 'drawn' : "
                 "b.classList.contains('orza-diagram-error') ? 'error' : 'none').join(' ')"),
            "drawn error error");
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const std::string box = std::string(boxes) + "[" + std::to_string(i) + "]";
    EXPECT_EQ(text("getComputedStyle(" + box + ".querySelector('pre')).display"), "block");
    EXPECT_FALSE(text(box + ".querySelector('.orza-diagram-message').textContent").empty());
    EXPECT_EQ(text(box + ".querySelector('svg')"), "null");
  }
  // The highlighter leaves diagram code alone, drawn or not.
  EXPECT_EQ(number("document.querySelectorAll('#content code.hljs, #content code *').length"), 0);
  // Nothing mermaid drew for the failures is left in the page.
  EXPECT_EQ(number("document.querySelectorAll('body > :not(#progress, #toc, main, "
                   ".orza-diagram-stage), .orza-diagram-stage > *').length"),
            0);
}

// A save that changes one diagram redraws that one; the appearance switching redraws them all
// in its theme, and switching back shows the first drawings again.
TEST_F(PageFigures, DiagramsRedrawOnlyWhereTheSourceOrTheAppearanceChanged)
{
  // The drawings bring their styles on their elements: the page gets no style sheet.
  const char* sheets = "document.styleSheets.length + document.querySelectorAll('svg style')"
                       ".length";
  const std::string before = text(sheets);
  const std::string one = diagram("graph LR\n  A[One] --&gt; B[Two]\n");
  renderSettled("<h1>Diagrams</h1>\n" + one + diagram("graph LR\n  C[Three] --&gt; D[Four]\n"));
  ASSERT_TRUE(page.call("window.svgs = Array.from(document.querySelectorAll('#content svg'));"
                        "return svgs.length === 2")
                  .boolean());
  EXPECT_EQ(text("getComputedStyle(svgs[0].querySelector('.node rect')).fill"),
            "rgb(236, 236, 255)");
  EXPECT_EQ(text(sheets), before);

  renderSettled("<h1>Diagrams</h1>\n" + one + diagram("graph LR\n  C[Three] --&gt; D[Five]\n"),
                true);
  EXPECT_EQ(text("(n => [n[0] === svgs[0], n[1] === svgs[1], n[1].textContent.includes('Five')]"
                 ".join(' '))(document.querySelectorAll('#content svg'))"),
            "true false true");

  ASSERT_TRUE(page.call("window.svgs = Array.from(document.querySelectorAll('#content svg'));"
                        "return true")
                  .ok());
  setScheme(ADW_COLOR_SCHEME_FORCE_DARK);
  ASSERT_TRUE(page.waitHighlighted());
  ASSERT_TRUE(test::spinUntil([&] {
    return text("Array.from(document.querySelectorAll('#content svg'))"
                ".every((s, i) => s !== svgs[i] && "
                "getComputedStyle(s.querySelector('.node rect')).fill === 'rgb(31, 32, 32)')") ==
           "true";
  }));
  EXPECT_EQ(text(sheets), before);
  setScheme(ADW_COLOR_SCHEME_FORCE_LIGHT);
  ASSERT_TRUE(test::spinUntil([&] {
    return text("Array.from(document.querySelectorAll('#content svg'))"
                ".every((s, i) => s === svgs[i])") == "true";
  }));
}

// Each kind of diagram keeps the look its drawing was given, its boxes filled and the ends of its
// lines marked: every gradient, marker and shadow one of its elements names is in the drawing
// (a shadow missing hides what it is named on).
TEST_F(PageFigures, EveryKindOfDiagramKeepsItsStylesAndWhatItsElementsName)
{
  const char* sources[] = {
      "graph LR\n  A[Start] --&gt; B{Check}\n  B --&gt;|no| A\n",
      "sequenceDiagram\n  Alice-&gt;&gt;Bob: Hello\n  Bob--&gt;&gt;Alice: Hi\n",
      "classDiagram\n  Animal &lt;|-- Duck\n",
      "stateDiagram-v2\n  [*] --&gt; Still\n  Still --&gt; [*]\n",
      "erDiagram\n  CUSTOMER ||--o{ ORDER : places\n",
      "pie title Pets\n  \"Dogs\" : 386\n  \"Cats\" : 85\n",
  };
  std::string fragment;
  for (const char* source : sources)
    fragment += diagram(source);
  // Twice, so that drawings of one kind are in the page together.
  renderSettled(fragment + fragment);
  ASSERT_EQ(number("document.querySelectorAll('#content .orza-diagram.orza-drawn').length"),
            2 * std::size(sources));
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content svg'), svg => {"
                 "  const named = [];"
                 "  for (const el of svg.querySelectorAll('*'))"
                 "    for (const a of el.attributes)"
                 "      for (const m of a.value.matchAll(/url\\([\"']?#([^\"')]+)/g))"
                 "        named.push(m[1]);"
                 "  return named.filter(id => !svg.querySelector('[id=\"' + id + '\"]')).length;"
                 "}).join(' ')"),
            "0 0 0 0 0 0 0 0 0 0 0 0");
  // The lines of the flowchart and of the sequence end in their arrowheads.
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content svg'), svg => "
                 "svg.querySelectorAll('[marker-end]').length > 0).slice(0, 2).join(' ')"),
            "true true");
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content svg rect.actor'), "
                 "r => getComputedStyle(r).fill).join(' ')"),
            std::string("rgb(236, 236, 255) rgb(236, 236, 255) rgb(236, 236, 255) "
                        "rgb(236, 236, 255) rgb(236, 236, 255) rgb(236, 236, 255) "
                        "rgb(236, 236, 255) rgb(236, 236, 255)"));
}

// Whatever a diagram asks for, it runs nothing, links nowhere the page's own links could not,
// and the page goes on drawing.
TEST_F(PageFigures, HostileDiagramsRunNothing)
{
  ASSERT_TRUE(page.call(kPlantMarker).ok());
  ASSERT_TRUE(page.callInPage(kPlantMarker).ok());
  const char* sources[] = {
      "graph TD\n  A[Click me] --> B\n  click A callback \"tooltip\"\n",
      "graph TD\n  A[Link] --> B\n  click A \"javascript:window.attacked='yes'\" _blank\n",
      "graph TD\n  A[Href] --> B\n  click A href \"javascript:document.documentElement.dataset"
      ".attacked='yes'\"\n",
      "graph TD\n  A[\"<img src=x onerror=\\\"window.attacked='yes'\\\">\"] --> B\n",
      "graph TD\n  A[\"<script>window.attacked='yes'</script>\"] --> B\n",
      "%%{init: {\"securityLevel\": \"loose\", \"flowchart\": {\"htmlLabels\": true}}}%%\n"
      "graph TD\n  A[\"<b onmouseover=\\\"window.attacked='yes'\\\">bold</b>\"] --> B\n"
      "  click A call alert()\n",
      "%%{init: {\"secure\": [], \"securityLevel\": \"loose\"}}%%\n"
      "graph TD\n  A --> B\n  click B \"javascript:window.attacked='yes'\"\n",
      "sequenceDiagram\n  Alice->>Bob: <a href=\"javascript:window.attacked='yes'\">hi</a>\n",
      "graph TD\n  A[Web] --> B\n  click A \"https://example.org/\" _blank\n",
  };
  std::string fragment;
  for (const char* source : sources)
    fragment += diagram(escaped(source));
  renderSettled(fragment);
  // Each is drawn, or refused with its source and the message: never left blank.
  EXPECT_EQ(number("document.querySelectorAll('#content .orza-diagram:is(.orza-drawn, "
                   ".orza-diagram-error)').length"),
            std::size(sources));
  EXPECT_GE(number("document.querySelectorAll('#content .orza-diagram.orza-drawn').length"), 6);
  EXPECT_EQ(number("document.querySelectorAll('#content svg script, #content foreignObject, "
                   "#content svg iframe, #content svg img').length"),
            0);
  EXPECT_EQ(number("Array.from(document.querySelectorAll('#content svg *')).filter(e => "
                   "Array.from(e.attributes).some(a => /^on|^target$/i.test(a.name))).length"),
            0);
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content svg a'))"
                 ".map(a => a.getAttribute('href')).filter(Boolean).join(' ')"),
            "https://example.org/");
  // Every element is clicked and hovered; only the link to the web asks to leave the page.
  ASSERT_TRUE(page.call("for (const el of document.querySelectorAll('#content svg *')) "
                        "for (const type of ['mouseover', 'click']) "
                        "el.dispatchEvent(new MouseEvent(type, {bubbles: true})); return true")
                  .ok());
  ASSERT_TRUE(page.call(test::kAfterTwoFrames).ok());
  // The engine asks about clicked links in order: once this one is asked about, so were all.
  ASSERT_TRUE(page.call("const a = document.createElement('a'); a.href = 'orza://doc/last.md';"
                        "document.getElementById('content').append(a); a.click(); return true")
                  .ok());
  ASSERT_TRUE(test::spinUntil([&] {
    return !page.refusedNavigations().empty() &&
           page.refusedNavigations().back() == "orza://doc/last.md";
  }));
  std::vector<std::string> refused = page.refusedNavigations();
  refused.pop_back();
  EXPECT_FALSE(refused.empty());
  EXPECT_THAT(refused, testing::Each(testing::Eq("https://example.org/")));
  EXPECT_EQ(page.call(kMarkerState).string(), "no no");
  EXPECT_EQ(page.callInPage(kMarkerState).string(), "no no");
  // Nor did anything run where mermaid drew them.
  WebKitWebView* drawer = DiagramDrawer::viewForTesting();
  ASSERT_TRUE(drawer);
  for (test::World world : {test::World::Page, test::World::Orza})
    EXPECT_EQ(test::evaluate(drawer,
                             "String([document.documentElement.dataset.attacked, window.attacked])",
                             world),
              ",");
  renderSettled(diagram("graph LR\n  Later --&gt; Drawn\n"));
  EXPECT_EQ(number("document.querySelectorAll('#content .orza-drawn').length"), 1);
}

// Each kind of alert has its own colour and icon, in the light appearance and the dark one.
TEST_F(PageFigures, AlertsShowTheirKindInItsColourWithItsIcon)
{
  const char* kinds[] = {"note", "tip", "important", "warning", "caution"};
  const char* titles[] = {"Note", "Tip", "Important", "Warning", "Caution"};
  std::string fragment;
  for (size_t i = 0; i < std::size(kinds); ++i)
    fragment += std::string("<div class=\"markdown-alert markdown-alert-") + kinds[i] +
                "\">\n<p class=\"markdown-alert-title\">" + titles[i] + "</p>\n<p>Body of the " +
                kinds[i] + " alert.</p>\n</div>\n";
  renderSettled(fragment);
  // The colour of each kind's border and title, and its icon, in one appearance.
  auto look = [&] {
    return text("Array.from(document.querySelectorAll('#content .markdown-alert'), a => { "
                "const t = a.querySelector('.markdown-alert-title'); "
                "const icon = getComputedStyle(t, '::before'); "
                "return [getComputedStyle(a).borderLeftColor === getComputedStyle(t).color, "
                "getComputedStyle(t).color, icon.webkitMaskImage || icon.maskImage, "
                "icon.backgroundColor === getComputedStyle(t).color].join('|'); }).join('\\n')");
  };
  const std::string light = look();
  setScheme(ADW_COLOR_SCHEME_FORCE_DARK);
  const std::string dark = look();
  std::vector<std::string> lightRows, darkRows;
  for (auto [all, rows] : {std::pair{&light, &lightRows}, std::pair{&dark, &darkRows}}) {
    size_t at = 0;
    while (at <= all->size()) {
      size_t end = all->find('\n', at);
      rows->push_back(all->substr(at, end == std::string::npos ? end : end - at));
      if (end == std::string::npos)
        break;
      at = end + 1;
    }
  }
  ASSERT_EQ(lightRows.size(), std::size(kinds));
  ASSERT_EQ(darkRows.size(), std::size(kinds));
  std::set<std::string> colours, icons;
  for (size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(kinds[i]);
    for (const std::string& row : {lightRows[i], darkRows[i]}) {
      EXPECT_EQ(row.rfind("true|", 0), 0u) << row; // the border in the title's colour
      EXPECT_NE(row.find("data:image/svg+xml"), std::string::npos) << row;
      EXPECT_EQ(row.substr(row.size() - 5), "|true") << row; // the icon in that colour too
      colours.insert(row.substr(5, row.find('|', 5) - 5));
      icons.insert(row.substr(row.find("url("), row.rfind('|') - row.find("url(")));
    }
  }
  EXPECT_EQ(colours.size(), 2 * std::size(kinds)); // every kind apart, in both appearances
  EXPECT_EQ(icons.size(), std::size(kinds));
  // Find sees an alert's title and body.
  EXPECT_EQ(matches("Body of the warning alert"), 1u);
}

// Images for one appearance show only in it, and switch with the desktop; so does a picture's
// source for the dark appearance.
TEST_F(PageFigures, ThemeImagesFollowTheAppearanceLive)
{
  test::TempDir dir;
  auto svg = [](const char* colour, int width) {
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") +
           std::to_string(width) + "\" height=\"10\"><rect width=\"100%\" height=\"10\" fill=\"" +
           colour + "\"/></svg>";
  };
  dir.write("light.svg", svg("white", 30));
  dir.write("dark.svg", svg("black", 40));
  const std::string base = "orza://doc" + dir.path().string() + "/";
  ASSERT_TRUE(
      page.render("<p><img id=\"l\" src=\"light.svg#gh-light-mode-only\">"
                  "<img id=\"d\" src=\"dark.svg#gh-dark-mode-only\">"
                  "<img id=\"plain\" src=\"https://example.org/x.png#not-gh-dark-mode-only\"></p>"
                  "<p><picture><source media=\"(prefers-color-scheme: dark)\" srcset=\"dark.svg\">"
                  "<img id=\"pic\" src=\"light.svg\"></picture></p>",
                  base)
          .ok());
  loaded = true;
  const std::string state =
      "return ['l', 'd', 'plain'].map(id => getComputedStyle(document.getElementById(id)).display)"
      ".join(' ') + ' ' + (document.getElementById('pic').currentSrc.includes('dark.svg') ? "
      "'dark' : 'light')";
  const struct {
    AdwColorScheme scheme;
    const char* shown;
  } steps[] = {
      {ADW_COLOR_SCHEME_FORCE_LIGHT, "inline none inline light"},
      {ADW_COLOR_SCHEME_FORCE_DARK, "none inline inline dark"},
      {ADW_COLOR_SCHEME_FORCE_LIGHT, "inline none inline light"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    setScheme(step.scheme);
    EXPECT_TRUE(test::spinUntil([&] { return page.call(state).string() == step.shown; }))
        << page.call(state).string();
  }
}

// Each heading ends with a mark linking to its own id, seen on hover and focus, and in nothing
// read from the text: not the contents, find or a copy.
TEST_F(PageFigures, HeadingLinkMarksLinkToTheHeadingAndHoldNoText)
{
  renderSettled("<h1>Title</h1>\n<h2>Install it</h2>\n<p>Some text.</p>\n<h2>Install it</h2>\n");
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content :is(h1, h2)'), h => "
                 "h.lastElementChild.className + ' ' + h.lastElementChild.getAttribute('href'))"
                 ".join(', ')"),
            "orza-heading-link #title, orza-heading-link #install-it, "
            "orza-heading-link #install-it-1");
  EXPECT_EQ(text("Array.from(document.querySelectorAll('nav#toc a'), a => a.dataset.label).join()"),
            "Title,Install it,Install it");
  EXPECT_EQ(text("document.querySelector('#content h2').textContent"), "Install it");
  const char* icon = "getComputedStyle(document.querySelector('#install-it > a')).backgroundImage";
  EXPECT_EQ(text(icon), "none");
  ASSERT_TRUE(page.call("document.querySelector('#install-it > a').focus(); return true").ok());
  EXPECT_THAT(text(icon), testing::HasSubstr("data:image/svg+xml"));
  EXPECT_EQ(text("document.querySelector('#install-it > a').matches(':focus-visible')"), "true");

  gtk_widget_grab_focus(GTK_WIDGET(page.view()));
  ASSERT_TRUE(page.call("const r = document.createRange();"
                        "r.selectNodeContents(document.getElementById('content'));"
                        "getSelection().removeAllRanges(); getSelection().addRange(r); return true")
                  .ok());
  webkit_web_view_execute_editing_command(page.view(), WEBKIT_EDITING_COMMAND_COPY);
  EXPECT_EQ(clipboardText("Some text."), "Title\n\nInstall it\n\nSome text.\n\nInstall it");
  EXPECT_EQ(matches("Install it"), 2u);

  // A context click tells the native side whether it is on a mark, and whose.
  ASSERT_TRUE(page.call("for (const el of [document.querySelector('#install-it-1 > a'), "
                        "document.querySelector('#content p')]) "
                        "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true})); "
                        "return true")
                  .ok());
  ASSERT_TRUE(test::spinUntil([&] { return page.messages().size() >= 2; }));
  EXPECT_THAT(
      page.messages(),
      testing::ElementsAre(testing::AnyOf("{\"type\":\"context\",\"heading\":\"install-it-1\"}",
                                          "{\"heading\":\"install-it-1\",\"type\":\"context\"}"),
                           testing::AnyOf("{\"type\":\"context\",\"heading\":\"\"}",
                                          "{\"heading\":\"\",\"type\":\"context\"}")));
}

// A render that comes while the formulas of the one before are being typeset gets its own
// formulas only, each with its own markup; a re-render keeps the formulas it keeps as they
// are and typesets the new ones.
TEST_F(PageFigures, AnotherRenderTypesetsItsOwnFormulasAndKeepsTheKeptOnes)
{
  std::string old;
  for (int i = 0; i < 300; ++i)
    old += "<p><span class=\"math math-inline\">o_{" + std::to_string(i) + "}</span></p>\n";
  ASSERT_TRUE(page.render(old).ok());
  // Cut into blocks as a window sends them, one paragraph each.
  std::string fresh, lengths;
  for (int i = 0; i < 10; ++i) {
    const std::string block =
        "<p><span class=\"math math-inline\">n_{" + std::to_string(1000 + i) + "}</span></p>\n";
    fresh += block;
    lengths += (i ? "," : "") + std::to_string(block.size());
  }
  ASSERT_TRUE(page.render(fresh, "orza://doc/", false, lengths).ok());
  ASSERT_TRUE(page.waitHighlighted());
  loaded = true;
  const char* drawn = "Array.from(document.querySelectorAll('#content .math'), el => "
                      "el.getAttribute('aria-label') + '=' + "
                      "el.querySelector('.katex-html').textContent.replace(/\\u200b/g, ''))"
                      ".join(' ')";
  std::string expected;
  for (int i = 0; i < 10; ++i)
    expected += std::string(i ? " " : "") + "n_{" + std::to_string(1000 + i) + "}=n" +
                std::to_string(1000 + i);
  EXPECT_EQ(text(drawn), expected);

  ASSERT_TRUE(page.call("document.querySelector('#content .math').dataset.kept = 'yes';"
                        "return true")
                  .ok());
  const std::string added = "<p><span class=\"math math-inline\">z^2</span></p>\n";
  ASSERT_TRUE(
      page.render(fresh + added, "orza://doc/", true, lengths + "," + std::to_string(added.size()))
          .ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text("document.querySelector('#content .math').dataset.kept"), "yes");
  EXPECT_EQ(number("document.querySelectorAll('#content .orza-typeset').length"), 11);
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content .math')).pop()"
                 ".getAttribute('aria-label')"),
            "z^2");
}

// A diagram near the viewport is drawn only once every formula is in place: mermaid's start-up
// and drawing hold the page's main thread far longer than a slice of formulas, and would hold
// up the formulas in view.
TEST_F(PageFigures, DiagramsAreDrawnOnceTheFormulasAreInPlace)
{
  ASSERT_TRUE(page.call("window.typesetAtFirstDrawing = [];"
                        "new MutationObserver(() => {"
                        "  if (typesetAtFirstDrawing.length ||"
                        "      !document.querySelector('#content .orza-diagram > svg')) return;"
                        "  typesetAtFirstDrawing.push("
                        "      document.querySelectorAll('#content .orza-typeset').length);"
                        "}).observe(document.getElementById('content'),"
                        "           { subtree: true, childList: true });"
                        "return true")
                  .ok());
  std::string fragment = diagram("graph LR\n  Top --&gt; Here\n");
  for (int i = 0; i < 500; ++i)
    fragment += "<p>Term <span class=\"math math-inline\">a_{" + std::to_string(i) +
                "} = \\frac{1}{x^2}</span> and <span class=\"math math-inline\">b</span></p>\n";
  renderSettled(fragment);
  EXPECT_EQ(number("document.querySelectorAll('#content .orza-diagram > svg').length"), 1);
  EXPECT_EQ(text("typesetAtFirstDrawing.join()"), "1000");
}

// Before printing, every formula is typeset and every diagram drawn for paper, far ones and in
// the dark appearance too; afterwards the page shows the dark drawings again.
TEST_F(PageFigures, PrintingTypesetsAndDrawsEverythingLight)
{
  setScheme(ADW_COLOR_SCHEME_FORCE_DARK);
  renderSettled(diagram("graph LR\n  Near --&gt; Here\n") + filler(400) +
                "<p><span class=\"math math-inline\">a^2</span></p>\n" +
                diagram("graph LR\n  Far --&gt; Away\n"));
  loaded = true;
  const char* styles = "Array.from(document.querySelectorAll('#content .orza-diagram'), b => "
                       "!b.querySelector('svg') ? 'none' : getComputedStyle(b.querySelector("
                       "'.node rect')).fill === 'rgb(236, 236, 255)' ? 'light' : 'dark').join()";
  EXPECT_EQ(text(styles), "dark,none");
  ASSERT_TRUE(page.call("return ORZA.preparePrint()").boolean());
  EXPECT_EQ(text(styles), "light,light");
  EXPECT_EQ(number("document.querySelectorAll('#content .katex').length"), 1);
  ASSERT_TRUE(page.call("ORZA.printEnded(); return true").ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text(styles).substr(0, 5), "dark,");
}

} // namespace
} // namespace orza
