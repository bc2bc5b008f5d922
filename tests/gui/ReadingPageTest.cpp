// The page's reading features in the real engine: the marks of what a save changed and Go to
// Change, moving by headings and the section being read, the picker's list of headings, and
// the reader's place reported and opened at again; each on a long page too, whose far groups
// hold no elements.

#include "Render/DocumentHTML.h"
#include "tests/support/ShellPage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace orza {
namespace {

using test::ShellPage;

// A fragment as the viewer sends it: the HTML and the lengths of its blocks.
struct Converted {
  std::string html;
  std::string blocks;
};

Converted converted(const std::string& markdown)
{
  std::vector<std::uint32_t> lengths;
  Converted out;
  out.html = DocumentHTML::makeForPage(markdown, &lengths);
  for (std::uint32_t length : lengths)
    out.blocks += (out.blocks.empty() ? "" : ",") + std::to_string(length);
  return out;
}

std::string paragraphs(int from, int to, const char* prefix = "Paragraph")
{
  std::string text;
  for (int i = from; i < to; ++i)
    text += std::string(prefix) + " " + std::to_string(i) +
            " runs long enough to wrap once or twice in a window of ordinary width, so that "
            "the page has some height to scroll through.\n\n";
  return text;
}

// Every mark on the page in document order, as "kind:text" (the first words of the block),
// then "|", then the contents entries marked.
constexpr const char* kMarks = R"JS(
  const kinds = [["orza-changed", "changed"], ["orza-cut-above", "above"],
                 ["orza-cut-below", "below"]];
  const blocks = Array.from(document.querySelectorAll(
      "#content .orza-changed, #content .orza-cut-above, #content .orza-cut-below"))
    .map((e) => kinds.find(([c]) => e.classList.contains(c))[1] + ":" +
                (e.matches("ul, ol") ? e.firstElementChild : e).textContent.trim()
                  .split(/\s+/).slice(0, 2).join(" "));
  const entries = Array.from(document.querySelectorAll("nav#toc a.toc-changed"))
    .map((a) => a.dataset.label);
  return blocks.join(" ") + " | " + entries.join(" ");
)JS";

// Holds every mark's fade where it is, so that what a test reads does not depend on how fast
// it reads.
constexpr const char* kHoldFades = R"JS(
  const style = document.createElement("style");
  style.textContent = ".orza-changed::before, .orza-cut-above::before, " +
    ".orza-cut-below::before, nav#toc a.toc-changed { animation-play-state: paused !important; }";
  document.head.append(style);
  return true;
)JS";

class ReadingPage : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(page.load()); }

  ShellPage::Result show(const std::string& markdown, bool keep = false)
  {
    const Converted c = converted(markdown);
    return page.render(c.html, "orza://doc/tmp/", keep, c.blocks);
  }
  // Shows `markdown` and answers how many of its groups are still to be laid out, counted as the
  // render answers, before any of the fill's idle time has come.
  double showFilling(const std::string& markdown)
  {
    const Converted c = converted(markdown);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "html", g_variant_new_string(c.html.c_str()));
    g_variant_builder_add(&args, "{sv}", "blocks", g_variant_new_string(c.blocks.c_str()));
    ShellPage::Result r = page.call("await ORZA.render(html, 'orza://doc/tmp/', false, blocks);"
                                    "return document.querySelectorAll('.orza-pending').length",
                                    g_variant_builder_end(&args));
    EXPECT_TRUE(r.ok()) << r.error;
    return r.number();
  }
  std::string text(const std::string& body)
  {
    ShellPage::Result r = page.call(body);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.string();
  }
  double number(const std::string& expression)
  {
    ShellPage::Result r = page.call("return Number(" + expression + ")");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.number();
  }
  // The top of the element `selector` names, against the top of the view.
  double topOf(const std::string& selector)
  {
    return number("document.querySelector('" + selector + "').getBoundingClientRect().top");
  }
  // Where a heading shown as a link shows it stands: its scroll margin below the top.
  double headingLine()
  {
    return number("parseFloat(getComputedStyle(document.querySelector("
                  "'#content h1, #content h2')).scrollMarginTop)");
  }
  bool waitFrames() { return page.call(test::kAfterTwoFrames).ok(); }

  ShellPage page;
};

constexpr const char* kSections = "# Title\n\nThe intro.\n\n"
                                  "## One\n\nFirst para.\n\nSecond para.\n\nThird para.\n\n"
                                  "## Two\n\nFourth para.\n\nFifth para.\n\n"
                                  "## Three\n\nSixth para.\n";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A page past the megabyte of markup from which the page keeps only the groups near the
// viewport as elements: 400 sections of 20 paragraphs, "Paragraph 0" to "Paragraph 7999".
const std::string& longDocument()
{
  static const std::string text = [] {
    std::string doc;
    for (int part = 0; part < 400; ++part)
      doc += "## Part " + std::to_string(part) + "\n\n" + paragraphs(part * 20, part * 20 + 20);
    return doc;
  }();
  return text;
}

// Whether the page holds a long page, and groups of it far from the view hold no elements.
constexpr const char* kKeptAsMarkup =
    "return String(document.getElementById('content').classList.contains('orza-shelf') && "
    "Array.from(document.querySelectorAll('#content > .orza-group'))"
    ".filter((g) => !g.firstChild).length > 20)";

TEST_F(ReadingPage, AnUpdateMarksTheBlocksThatChangedAndTheirSections)
{
  const std::string many = "## Many\n\n" + paragraphs(0, 200);
  std::string rewritten = "## Many\n\n";
  for (int i = 0; i < 200; ++i)
    rewritten += paragraphs(i, i + 1, i >= 50 && i < 150 && i % 2 ? "Rewritten" : "Paragraph");
  // Long enough that the changed middle is matched in order rather than compared whole: edits
  // at both ends, a paragraph added and one removed between them, and a stretch longer than the
  // in-order walk looks ahead replaced.
  const std::string longPage = "## Long\n\n" + paragraphs(0, 600);
  auto longEdited = [&](bool stretch) {
    std::string text = "## Long\n\n";
    for (int i = 0; i < 600; ++i) {
      if (i == 300 && !stretch)
        text += "Inserted paragraph.\n\n";
      if (i == 450 && !stretch)
        continue;
      const bool edited = i == 10 || i == 590;
      text += paragraphs(i, i + 1,
                         edited                           ? "Edited"
                         : stretch && i >= 100 && i < 200 ? "Rewritten"
                                                          : "Paragraph");
    }
    return text;
  };
  std::string list = "## List\n\n";
  for (int i = 0; i < 100; ++i)
    list += "- item " + std::to_string(i) + "\n";
  list += "\nAfter the list.\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
    const char* marks;
  } cases[] = {
      {"one paragraph edited", kSections, replaced(kSections, "Second para.", "Second edited."),
       "changed:Second edited. | One"},
      {"two far apart", kSections,
       replaced(replaced(kSections, "First para.", "First edited."), "Sixth para.",
                "Sixth edited."),
       "changed:First edited. changed:Sixth edited. | One Three"},
      {"a paragraph added", kSections, replaced(kSections, "Fifth", "Added.\n\nFifth"),
       "changed:Added. | Two"},
      {"a paragraph removed", kSections, replaced(kSections, "Second para.\n\n", ""),
       "above:Third para. | One"},
      {"the last paragraph removed", kSections, replaced(kSections, "\n\nSixth para.\n", "\n"),
       "below:Three | Three"},
      {"a heading renamed", kSections, replaced(kSections, "## Two", "## Second"),
       "changed:Second | Second"},
      {"a paragraph moved", kSections,
       replaced(replaced(kSections, "First para.\n\n", ""), "Fifth para.\n\n",
                "Fifth para.\n\nFirst para.\n\n"),
       "above:Second para. changed:First para. | One Two"},
      {"half of many rewritten, which the page builds anew", many, rewritten, nullptr},
      {"far apart in a long page", longPage, longEdited(false),
       "changed:Edited 10 changed:Inserted paragraph. above:Paragraph 451 changed:Edited 590 | "
       "Long"},
      {"a long stretch of a long page rewritten", longPage, longEdited(true), nullptr},
      {"an item of a long list", list, replaced(list, "item 70", "item seventy"),
       "changed:item 0 changed:item 64 | List"},
      {"with raw HTML, whose blocks come unsplit", "<div>raw</div>\n\n" + std::string(kSections),
       "<div>raw</div>\n\n" + replaced(kSections, "Fourth para.", "Fourth edited."),
       "changed:Fourth edited. | Two"},
      {"nothing changed", kSections, kSections, " | "},
  };
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  ASSERT_TRUE(page.call(kHoldFades).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show(c.before).ok());
    // A first render marks nothing.
    EXPECT_EQ(text(kMarks), " | ");
    ASSERT_TRUE(show(c.after, true).ok());
    if (c.marks) {
      EXPECT_EQ(text(kMarks), c.marks);
      continue;
    }
    // Exactly the paragraphs rewritten or edited, and none of those kept between them.
    EXPECT_EQ(number("document.querySelectorAll('#content .orza-changed').length"),
              c.before == many ? 50 : 102);
    EXPECT_EQ(text("return String(Array.from(document.querySelectorAll('#content .orza-changed'))"
                   ".every((p) => /^(Rewritten|Edited)/.test(p.textContent)))"),
              "true");
  }
  // A render that does not keep the place (a new document, the page shown again after a
  // crash) takes every mark away.
  ASSERT_TRUE(show(kSections).ok());
  ASSERT_TRUE(show(replaced(kSections, "Third", "Edited"), true).ok());
  EXPECT_NE(text(kMarks), " | ");
  ASSERT_TRUE(show(kSections).ok());
  EXPECT_EQ(text(kMarks), " | ");
}

TEST_F(ReadingPage, MarksNeitherMoveThePageNorTakeTheFocusAndFadeOut)
{
  const std::string before = "# Top\n\n" + paragraphs(0, 40) + "## Later\n\n" + paragraphs(40, 80);
  const std::string after =
      replaced(replaced(before, "Paragraph 20 ", "Edited 20 "), "Paragraph 60 ", "Edited 60 ");
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  ASSERT_TRUE(show(before).ok());
  ASSERT_TRUE(page.call("window.scrollTo(0, 1500); return true").ok());
  ASSERT_TRUE(waitFrames());
  const std::string layout =
      "return JSON.stringify([window.scrollY, document.activeElement.tagName, "
      "document.documentElement.scrollHeight, "
      "...Array.from(document.querySelectorAll('#content .orza-group > *'))"
      ".map((e) => Math.round(e.getBoundingClientRect().top))])";
  ASSERT_TRUE(show(after, true).ok());
  ASSERT_TRUE(waitFrames());
  const std::string marked = text(layout);
  ASSERT_EQ(number("document.querySelectorAll('#content .orza-changed').length"), 2);
  // Once the marks have faded, the page is laid out exactly as it was while they showed.
  ASSERT_TRUE(test::spinUntil(
      [&] {
        return number("document.querySelectorAll('.orza-changed, .toc-changed').length") == 0;
      },
      30));
  ASSERT_TRUE(waitFrames());
  EXPECT_EQ(text(layout), marked);
  EXPECT_NE(marked.find("\"BODY\""), std::string::npos);
  // The changes are still known: Go to Change marks the one it goes to again.
  EXPECT_TRUE(page.call("return ORZA.goToChange()").boolean());
  EXPECT_EQ(number("document.querySelectorAll('#content .orza-changed').length"), 1);
}

TEST_F(ReadingPage, GoToChangeVisitsEachChangeInTurnAndWraps)
{
  const std::string before = "# Top\n\n" + paragraphs(0, 120);
  // Changes near the start, in the middle and in the last screen, where the page cannot bring
  // the change up to its place.
  const std::string after = replaced(
      replaced(replaced(before, "Paragraph 5 ", "Edited 5 "), "Paragraph 60 ", "Edited 60 "),
      "Paragraph 119 ", "Edited 119 ");
  ASSERT_TRUE(page.call(kHoldFades).ok());
  ASSERT_TRUE(show(before).ok());
  EXPECT_FALSE(page.call("return ORZA.goToChange()").boolean());
  ASSERT_TRUE(show(after, true).ok());

  auto visited = [&] {
    EXPECT_TRUE(page.call("return ORZA.goToChange()").boolean());
    return text("const margin = Math.round(Math.min(120, innerHeight / 5));"
                "const all = Array.from(document.querySelectorAll('#content p'));"
                "const seen = all.filter((p) => { const r = p.getBoundingClientRect();"
                "  return r.top >= 0 && r.bottom <= innerHeight; })"
                ".filter((p) => p.textContent.startsWith('Edited'));"
                "const at = seen.find((p) => Math.abs(p.getBoundingClientRect().top - margin) < 2);"
                "return (at ? at.textContent.split(' ').slice(0, 2).join(' ') : 'end:' + "
                "seen.map((p) => p.textContent.split(' ').slice(0, 2).join(' ')).join(','))");
  };
  EXPECT_EQ(visited(), "Edited 5");
  EXPECT_EQ(visited(), "Edited 60");
  EXPECT_EQ(visited(), "end:Edited 119");
  EXPECT_EQ(visited(), "Edited 5");
  // Moved by the reader, it goes to the first change below where the reader is.
  ASSERT_TRUE(page.call("document.querySelectorAll('#content p')[30].scrollIntoView();"
                        "return true")
                  .ok());
  EXPECT_EQ(visited(), "Edited 60");
}

TEST_F(ReadingPage, StepsThroughHeadingsOfEveryLevelAndStopsAtTheEnds)
{
  std::string doc;
  const char* levels[] = {"#", "##", "###", "####", "#####", "######"};
  for (int i = 0; i < 6; ++i)
    doc +=
        std::string(levels[i]) + " Level " + std::to_string(i + 1) + "\n\n" + paragraphs(i, i + 3);
  doc += "> ## Quoted\n\n" + paragraphs(10, 30);
  ASSERT_TRUE(show(doc).ok());
  const std::string atTop =
      "const h = Array.from(document.querySelectorAll('#content :is(h1,h2,h3,h4,h5,h6)'))"
      ".find((e) => Math.abs(e.getBoundingClientRect().top - " +
      std::to_string(headingLine()) +
      ") < 1);"
      "return h ? h.textContent : 'none'";
  EXPECT_FALSE(page.call("return ORZA.stepHeading(false)").boolean());
  for (const char* heading :
       {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Quoted"}) {
    ASSERT_TRUE(page.call("return ORZA.stepHeading(true)").boolean()) << heading;
    EXPECT_EQ(text(atTop), heading);
  }
  EXPECT_FALSE(page.call("return ORZA.stepHeading(true)").boolean());
  for (const char* heading : {"Level 6", "Level 5", "Level 4", "Level 3", "Level 2", "Level 1"}) {
    ASSERT_TRUE(page.call("return ORZA.stepHeading(false)").boolean()) << heading;
    EXPECT_EQ(text(atTop), heading);
  }
  EXPECT_FALSE(page.call("return ORZA.stepHeading(false)").boolean());
}

TEST_F(ReadingPage, StepsThroughTheHeadingsOfABigPageStillFillingIn)
{
  std::string doc;
  for (int part = 0; part < 30; ++part)
    doc += "## Part " + std::to_string(part) + "\n\n" + paragraphs(part * 100, part * 100 + 100);
  ASSERT_GT(showFilling(doc), 0);
  for (int part = 0; part < 30; ++part) {
    SCOPED_TRACE(part);
    ASSERT_TRUE(page.call("return ORZA.stepHeading(true)").boolean());
    EXPECT_NEAR(topOf("#part-" + std::to_string(part)), headingLine(), 1);
  }
  EXPECT_FALSE(page.call("return ORZA.stepHeading(true)").boolean());
}

// Each heading gone to has its part of the page laid out at once, and left to the engine again
// a couple of frames later; the part above the heading then stands in with the height it was
// laid out to. Going on before those frames have passed, or going far into parts never laid
// out, the heading must still stay where it was put.
TEST_F(ReadingPage, AHeadingGoneToStaysWhereItIsPutWhileTheBigPageFillsIn)
{
  // Parts of short lines of code stand in with estimates far from their height: their text is
  // little for the room they take.
  std::string code = "```\n";
  for (int line = 0; line < 400; ++line)
    code += "x\n";
  code += "```\n\n";
  std::string doc;
  for (int part = 0; part < 30; ++part)
    doc += "## Part " + std::to_string(part) + "\n\n" + (part % 3 == 2 ? code : "") +
           paragraphs(part * 100, part * 100 + 100);
  ASSERT_GT(showFilling(doc), 0);
  struct Case {
    const char* how;
    const char* script;
    const char* heading;
  };
  for (const Case& c : std::vector<Case>{
           {"two steps in one turn", "ORZA.stepHeading(true); return ORZA.stepHeading(true)",
            "#part-1"},
           {"two more", "ORZA.stepHeading(true); return ORZA.stepHeading(true)", "#part-3"},
           {"the picker, far down", "return ORZA.goToHeading(25, 'Part 25')", "#part-25"},
           {"the picker, back up", "return ORZA.goToHeading(12, 'Part 12')", "#part-12"},
           {"a step after the picker", "return ORZA.stepHeading(true)", "#part-13"},
           {"the contents, far down",
            "document.querySelector('nav#toc a[href=\"#part-28\"]').click(); return true",
            "#part-28"},
       }) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(page.call(c.script).boolean());
    // The frames in which the parts laid out at once are left to the engine again, and the
    // one after, in which the engine lays out what came into view.
    for (int frame = 0; frame < 3; ++frame)
      ASSERT_TRUE(waitFrames());
    EXPECT_NEAR(topOf(c.heading), headingLine(), 1);
  }
}

TEST_F(ReadingPage, TheSectionBeingReadIsMarkedAndKeptInViewInTheSidebar)
{
  std::string doc;
  for (int part = 0; part < 300; ++part)
    doc += "## Part " + std::to_string(part) + "\n\n" + paragraphs(0, 4) + "### Sub " +
           std::to_string(part) + "\n\n" + paragraphs(4, 8);
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  ASSERT_TRUE(show(doc).ok());
  // The headings scrolled to below must be laid out; the page scrolls to no hidden heading.
  ASSERT_TRUE(page.call("ORZA.revealEverything(); return true").ok());
  const std::string current =
      "const a = document.querySelectorAll('nav#toc a.toc-current');"
      "if (a.length !== 1) return 'marked ' + a.length;"
      "const toc = document.getElementById('toc').getBoundingClientRect();"
      "const r = a[0].getBoundingClientRect();"
      "const shown = r.height > 0 && r.top >= toc.top && r.bottom <= toc.bottom;"
      "return a[0].dataset.label + (shown ? '' : ' (out of view)') + "
      "(a[0].getAttribute('aria-current') === 'location' ? '' : ' (no aria-current)')";
  auto scrolledTo = [&](const std::string& script) {
    EXPECT_TRUE(page.call(script + "; return true").ok());
    EXPECT_TRUE(waitFrames());
    return text(current);
  };
  ASSERT_TRUE(waitFrames());
  EXPECT_EQ(text(current), "Part 0");
  for (const auto& [target, title] :
       std::vector<std::pair<std::string, std::string>>{{"#part-150", "Part 150"},
                                                        {"#sub-151", "Sub 151"},
                                                        {"#part-12", "Part 12"},
                                                        {"#sub-298", "Sub 298"}}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(scrolledTo("document.querySelector('" + target + "').scrollIntoView()"), title);
  }
  // A little way into a section, it is still the one being read.
  EXPECT_EQ(scrolledTo("document.querySelector('#part-40').scrollIntoView(); scrollBy(0, 30)"),
            "Part 40");
  // At the end of the page, the last section that shows.
  EXPECT_EQ(scrolledTo("scrollTo(0, document.documentElement.scrollHeight)"), "Sub 299");
}

TEST_F(ReadingPage, ListsItsHeadingsForThePickerAndGoesToThePickedOne)
{
  ASSERT_TRUE(show("# Intro\n\n" + paragraphs(0, 30) + "## A *styled* `code` heading\n\n" +
                   paragraphs(30, 60) + "> ### Quoted\n\n" + paragraphs(60, 90) +
                   "###### Deep\n\ntext\n")
                  .ok());
  EXPECT_EQ(text("return ORZA.headings().replace(/\\u001e/g, '|').replace(/\\u001f/g, ':')"),
            "1:Intro|2:A styled code heading|3:Quoted|6:Deep");
  EXPECT_TRUE(page.call("return ORZA.goToHeading(2, 'Quoted')").boolean());
  EXPECT_NEAR(topOf("#quoted"), headingLine(), 1);
  // A list made before the page changed: the title finds the heading where the index fails.
  EXPECT_TRUE(page.call("return ORZA.goToHeading(0, 'A styled code heading')").boolean());
  EXPECT_NEAR(topOf("#a-styled-code-heading"), headingLine(), 1);
  EXPECT_FALSE(page.call("return ORZA.goToHeading(9, 'Gone')").boolean());
  ASSERT_TRUE(show("no headings").ok());
  EXPECT_EQ(text("return ORZA.headings()"), "");
}

// The first words of the paragraph standing where Go to Change brings a change, and whether it
// is marked; "none" where none stands there.
constexpr const char* kAtChangeLine = R"JS(
  const margin = Math.round(Math.min(120, innerHeight / 5));
  const p = Array.from(document.querySelectorAll('#content p'))
    .find((e) => Math.abs(e.getBoundingClientRect().top - margin) < 2);
  if (!p) return 'none';
  const marked = p.matches('.orza-changed, .orza-cut-above, .orza-cut-below');
  return p.textContent.split(' ').slice(0, 2).join(' ') + (marked ? ' (marked)' : '');
)JS";

TEST_F(ReadingPage, OnALongPageStepsThroughHeadingsAcrossGroupsThatHoldNoElements)
{
  ASSERT_TRUE(show(longDocument()).ok());
  ASSERT_EQ(text(kKeptAsMarkup), "true");
  // From the top on, into groups not shown when the step began.
  for (int part = 0; part < 16; ++part) {
    SCOPED_TRACE(part);
    ASSERT_TRUE(page.call("return ORZA.stepHeading(true)").boolean());
    EXPECT_NEAR(topOf("#part-" + std::to_string(part)), headingLine(), 1);
  }
  // From far down, where the idle reading of the groups may not have come yet, both ways.
  ASSERT_TRUE(page.call("return ORZA.reveal('part-300')").boolean());
  for (const auto& [forward, part] :
       std::vector<std::pair<bool, int>>{{true, 301}, {false, 300}, {false, 299}, {false, 298}}) {
    SCOPED_TRACE(part);
    ASSERT_TRUE(
        page.call(std::string("return ORZA.stepHeading(") + (forward ? "true" : "false") + ")")
            .boolean());
    EXPECT_NEAR(topOf("#part-" + std::to_string(part)), headingLine(), 1);
  }
  // At the end: the last heading above, and none below.
  ASSERT_TRUE(page.call("ORZA.scrollToEdge(true); return true").ok());
  ASSERT_TRUE(page.call("return ORZA.stepHeading(false)").boolean());
  EXPECT_NEAR(topOf("#part-399"), headingLine(), 1);
  EXPECT_FALSE(page.call("return ORZA.stepHeading(true)").boolean());
}

TEST_F(ReadingPage, OnALongPageTheSectionBeingReadIsMarkedInFarGroupsToo)
{
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  ASSERT_TRUE(show(longDocument()).ok());
  ASSERT_EQ(text(kKeptAsMarkup), "true");
  ASSERT_TRUE(page.waitHighlighted()); // every group read, the contents whole
  const std::string current =
      "const a = document.querySelectorAll('nav#toc a.toc-current');"
      "if (a.length !== 1) return 'marked ' + a.length;"
      "const toc = document.getElementById('toc').getBoundingClientRect();"
      "const r = a[0].getBoundingClientRect();"
      "const shown = r.height > 0 && r.top >= toc.top && r.bottom <= toc.bottom;"
      "return a[0].dataset.label + (shown ? '' : ' (out of view)')";
  auto scrolledTo = [&](const std::string& script) {
    EXPECT_TRUE(page.call(script + "; return true").ok());
    EXPECT_TRUE(waitFrames());
    return text(current);
  };
  ASSERT_TRUE(waitFrames());
  EXPECT_EQ(text(current), "Part 0");
  EXPECT_EQ(scrolledTo("ORZA.reveal('part-250'); scrollBy(0, 30)"), "Part 250");
  EXPECT_EQ(scrolledTo("ORZA.reveal('part-31')"), "Part 31");
  // Dragged to the middle of a group that held no elements: the heading above the reading line
  // among those the page now shows. The reader's own move lets go of the heading gone to.
  const std::string found = scrolledTo("dispatchEvent(new WheelEvent('wheel'));"
                                       "scrollTo(0, document.documentElement.scrollHeight * 0.7)");
  EXPECT_EQ(found, text("const line = Math.max(16, Math.min(160, innerHeight / 4));"
                        "const above = Array.from(document.querySelectorAll('#content h2'))"
                        ".filter((h) => h.getBoundingClientRect().top <= line);"
                        "return above.length ? above.at(-1).textContent : 'none'"));
  EXPECT_NE(found.find("Part 2"), std::string::npos) << found;
  EXPECT_EQ(scrolledTo("dispatchEvent(new WheelEvent('wheel'));"
                       "scrollTo(0, document.documentElement.scrollHeight)"),
            "Part 399");
}

TEST_F(ReadingPage, OnALongPageListsEveryHeadingForThePickerAndGoesToAFarOne)
{
  ASSERT_TRUE(show(longDocument()).ok());
  ASSERT_EQ(text(kKeptAsMarkup), "true");
  // Asked at once, before the page has read its groups in idle time: the list comes once it has.
  const std::string list =
      text("return ORZA.headings().then((list) => { const all = list.split('\\u001e');"
           "return all.length + ' ' + all[0] + ' ' + all[299] + ' ' + all.at(-1); })");
  EXPECT_EQ(list, "400 2\x1fPart 0 2\x1fPart 299 2\x1fPart 399");
  EXPECT_TRUE(page.call("return ORZA.goToHeading(350, 'Part 350')").boolean());
  EXPECT_NEAR(topOf("#part-350"), headingLine(), 1);
  // By its title, where the index names another heading.
  EXPECT_TRUE(page.call("return ORZA.goToHeading(0, 'Part 123')").boolean());
  EXPECT_NEAR(topOf("#part-123"), headingLine(), 1);
}

TEST_F(ReadingPage, OnALongPageAFarChangeIsMarkedWhenShownAndGoToChangeReachesIt)
{
  const std::string& before = longDocument();
  auto fresh = [&] {
    ASSERT_TRUE(show(before).ok());
    ASSERT_TRUE(page.waitHighlighted());
  };
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  ASSERT_TRUE(page.call(kHoldFades).ok());

  // One paragraph far down edited: updated in place, in a group that holds no elements. Its
  // section is marked at once, the paragraph once Go to Change shows it.
  fresh();
  ASSERT_TRUE(show(replaced(before, "Paragraph 6001 ", "Edited 6001 "), true).ok());
  ASSERT_EQ(text(kKeptAsMarkup), "true");
  EXPECT_EQ(text(kMarks), " | Part 300");
  for (int visit = 0; visit < 2; ++visit) {
    ASSERT_TRUE(page.call("return ORZA.goToChange()").boolean());
    EXPECT_EQ(text(kAtChangeLine), "Edited 6001 (marked)");
  }

  // A paragraph added in the middle, in place, then the last paragraph of a section far below
  // it edited: the blocks after the first change are counted on by one, so the mark is in the
  // section that holds the paragraph, not in the next.
  fresh();
  const std::string added = replaced(before, "Paragraph 4005 ", "Added.\n\nParagraph 4005 ");
  ASSERT_TRUE(show(added, true).ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text(kMarks), " | Part 200");
  ASSERT_TRUE(show(replaced(added, "Paragraph 7799 ", "Edited 7799 "), true).ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text(kMarks), " | Part 389");

  // One near the top edited, one far down, and one removed further still: too far apart to
  // update in place, so the page is built anew, and lists the sections as it reads them again.
  const std::string after = replaced(
      replaced(replaced(before, "Paragraph 21 ", "Edited 21 "), "Paragraph 6001 ", "Edited 6001 "),
      paragraphs(7000, 7001), "");
  fresh();
  ASSERT_TRUE(show(after, true).ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text(kMarks), "changed:Edited 21 | Part 1 Part 300 Part 350");
  for (const char* expected : {"Edited 21 (marked)", "Edited 6001 (marked)",
                               "Paragraph 7001 (marked)", "Edited 21 (marked)"}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(page.call("return ORZA.goToChange()").boolean());
    EXPECT_EQ(text(kAtChangeLine), expected);
  }

  // The far group shown by the reader, not by Go to Change: its change is marked there.
  fresh();
  ASSERT_TRUE(show(after, true).ok());
  ASSERT_TRUE(page.call("return ORZA.reveal('part-300')").boolean());
  EXPECT_EQ(text(kMarks).substr(0, 37), "changed:Edited 21 changed:Edited 6001");
}

TEST_F(ReadingPage, OnALongPageASaveNamesTheHeadingsAndListsThemAsAFreshPageWould)
{
  // Sections that share their titles, so that each heading's suffix depends on every one
  // before it, a heading whose name a note's own id takes further down, and notes at the end.
  std::string before = "## fn-first\n\nA paragraph with a note[^first].\n\n";
  for (int part = 0; part < 400; ++part)
    before += "## Part " + std::to_string(part) + "\n\n" + paragraphs(part * 20, part * 20 + 10) +
              "### Notes\n\n" + paragraphs(part * 20 + 10, part * 20 + 20);
  before += "[^first]: The note.\n";
  // Every entry of the contents, its link and its text, once the page has named every heading.
  auto contents = [&] {
    EXPECT_TRUE(page.waitHighlighted());
    return text("await ORZA.headings(); return Array.from(document.querySelectorAll('nav#toc a'))"
                ".map((a) => a.getAttribute('href') + '=' + a.dataset.label).join('\\n')");
  };
  const struct {
    const char* name;
    std::string after;
  } cases[] = {
      {"a paragraph far down edited", replaced(before, "Paragraph 7001 ", "Edited 7001 ")},
      {"a heading far down renamed to a title the sections share",
       replaced(before, "## Part 350\n", "### Notes\n")},
      {"a heading near the top added, with a title the sections share",
       replaced(before, "Paragraph 45 ", "### Notes\n\nParagraph 45 ")},
      {"a heading in the middle removed", replaced(before, "## Part 200\n\n", "")},
      {"a heading far down given the title of the first",
       replaced(before, "## Part 390\n", "## fn-first\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show(before).ok());
    ASSERT_EQ(text(kKeptAsMarkup), "true");
    // Once every group has been named, as a reader's page is long before a save comes.
    contents();
    ASSERT_TRUE(
        page.call("window.keptHeading = document.querySelector('#content h2'); return true").ok());
    ASSERT_TRUE(show(c.after, true).ok());
    // Updated in place: the group at the top kept its elements.
    EXPECT_EQ(text("return String(window.keptHeading.isConnected)"), "true");
    const std::string updated = contents();
    ASSERT_TRUE(show(c.after).ok());
    EXPECT_EQ(updated, contents());
  }
}

// The reader's place, as the page reports it, and the page opened at it again.
class ReadingPlacePage : public ReadingPage {
protected:
  // Scrolls to `y`, below the first block, and waits for the page to report its place there;
  // returns the message. A report of the page at its top, from the render before, may still be
  // on its way as the test scrolls: that one is passed over.
  std::string placeAfterScrolling(double y)
  {
    const size_t seen = page.places().size();
    EXPECT_TRUE(page.call("window.scrollTo(0, " + std::to_string(y) + "); return true").ok());
    // The view's top comes to rest inside a block below the first. A report of the move before
    // this one (a heading gone to, with its margin above it) may still be on its way when the
    // scroll starts, and must not be taken for this one's.
    auto belowTheTop = [&] {
      if (page.places().size() <= seen)
        return false;
      const std::string& last = page.places().back();
      const size_t at = last.find("\"block\":");
      const size_t offset = last.find("\"offset\":");
      return at != std::string::npos && std::atof(last.c_str() + at + 8) > 0 &&
             offset != std::string::npos && std::atof(last.c_str() + offset + 9) >= 0;
    };
    EXPECT_TRUE(test::spinUntil(belowTheTop, 10));
    return page.places().empty() ? "" : page.places().back();
  }
  // Opens `markdown` afresh at the place `message` reported.
  void openAt(const std::string& message, const std::string& markdown)
  {
    ASSERT_TRUE(page.render("").ok());
    ASSERT_TRUE(page.call("const p = JSON.parse(message); ORZA.openAt(p.block, p.blockKey, "
                          "p.offset, p.heading, p.headingKey); return true",
                          g_variant_new_parsed("{'message': <%s>}", message.c_str()))
                    .ok());
    ASSERT_TRUE(show(markdown).ok());
  }
  // The top-level block at the top of the view (its first words), and how far above it the
  // view's top is.
  struct Top {
    std::string block;
    double offset = 0;
  };
  Top atTop()
  {
    const std::string found =
        text("const blocks = Array.from(document.querySelectorAll('#content .orza-group > *'));"
             "const b = blocks.find((e) => e.getBoundingClientRect().bottom > 0);"
             "return b.textContent.trim().split(/\\s+/).slice(0, 2).join(' ') + '|' + "
             "-b.getBoundingClientRect().top");
    const size_t bar = found.find('|');
    if (bar == std::string::npos)
      return {found, NAN};
    return {found.substr(0, bar), std::stod(found.substr(bar + 1))};
  }
  // The page scrolls by whole pixels: a place comes back to within one.
  static void expectSame(const Top& found, const Top& expected)
  {
    EXPECT_EQ(found.block, expected.block);
    EXPECT_NEAR(found.offset, expected.offset, 1.0);
  }
};

TEST_F(ReadingPlacePage, OpensAtTheSameBlockEvenWhereTheFileChanged)
{
  const std::string doc = "# Top\n\n" + paragraphs(0, 30) + "## Middle\n\n" + paragraphs(30, 60) +
                          "## End\n\n" + paragraphs(60, 90);
  ASSERT_TRUE(show(doc).ok());
  const std::string message =
      placeAfterScrolling(number("document.querySelectorAll('#content p')[38].offsetTop") + 17);
  ASSERT_NE(message.find("\"type\":\"place\""), std::string::npos) << message;
  const Top place = atTop();
  EXPECT_EQ(place.block, "Paragraph 38");
  EXPECT_NEAR(place.offset, 17, 1);

  const struct {
    const char* name;
    std::string markdown;
    const char* expected; // "" for the same place as before
  } cases[] = {
      {"the same file", doc, ""},
      {"blocks added above", replaced(doc, "# Top\n\n", "# Top\n\n" + paragraphs(100, 120)), ""},
      {"blocks removed above", replaced(doc, paragraphs(5, 15), ""), ""},
      {"its block edited", replaced(doc, "Paragraph 38 runs", "Paragraph 38 walks"),
       "at its heading"},
      {"its block and its heading gone",
       replaced(replaced(doc, "## Middle\n\n", ""), "Paragraph 38 runs", "Paragraph 38 walks"),
       "at the top"},
  };
  // A place handed over and taken back again (a window asked to open at a fragment): the top.
  ASSERT_TRUE(page.render("").ok());
  ASSERT_TRUE(page.call("const p = JSON.parse(message); ORZA.openAt(p.block, p.blockKey, "
                        "p.offset, p.heading, p.headingKey); ORZA.openAt(null); return true",
                        g_variant_new_parsed("{'message': <%s>}", message.c_str()))
                  .ok());
  ASSERT_TRUE(show(doc).ok());
  EXPECT_EQ(number("window.scrollY"), 0);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openAt(message, c.markdown);
    const std::string expected = c.expected;
    if (expected.empty())
      expectSame(atTop(), place);
    else if (expected == "at the top")
      EXPECT_EQ(number("window.scrollY"), 0);
    else
      expectSame(atTop(), {"Middle", -headingLine()});
  }
}

TEST_F(ReadingPlacePage, OpensAtItsPlaceDeepInABigPageAndInOneWithoutBlocks)
{
  std::string big;
  for (int part = 0; part < 30; ++part)
    big += "## Part " + std::to_string(part) + "\n\n" + paragraphs(part * 100, part * 100 + 100);
  ASSERT_TRUE(show(big).ok());
  ASSERT_TRUE(page.call("ORZA.revealEverything(); return true").ok());
  std::string message =
      placeAfterScrolling(number("document.querySelector('#part-23').offsetTop") + 250.5);
  Top place = atTop();
  openAt(message, big);
  expectSame(atTop(), place);
  // It stays there while the rest of the page fills in around it.
  ASSERT_TRUE(page.waitHighlighted());
  expectSame(atTop(), place);

  // Footnotes tie the blocks together, so the fragment comes whole: blocks are found by text.
  const std::string tied = "# Notes[^1]\n\n" + paragraphs(0, 60) + "[^1]: A footnote.\n";
  ASSERT_TRUE(show(tied).ok());
  message =
      placeAfterScrolling(number("document.querySelectorAll('#content p')[30].offsetTop") + 5);
  place = atTop();
  openAt(message, replaced(tied, "# Notes[^1]\n\n", "# Notes[^1]\n\nA new first line.\n\n"));
  expectSame(atTop(), place);
}

// A place near the end of a page whose late content (an image still loading) is not in yet:
// the page cannot scroll there at first, and gets there as the content comes.
TEST_F(ReadingPlacePage, APlaceThePageIsTooShortForAtFirstIsReachedAsItGrows)
{
  const std::string doc = "# Top\n\n" + paragraphs(0, 40);
  auto late = [&](bool in) {
    ASSERT_TRUE(page.call(std::string("const p = Array.from(document.querySelectorAll("
                                      "'#content p')).at(-1); p.style.paddingBottom = '") +
                          (in ? "2000px" : "") + "'; return true")
                    .ok());
  };
  ASSERT_TRUE(show(doc).ok());
  late(true);
  const std::string message =
      placeAfterScrolling(number("document.querySelectorAll('#content p')[38].offsetTop") + 9);
  const Top place = atTop();
  EXPECT_EQ(place.block, "Paragraph 38");

  openAt(message, doc);
  EXPECT_NE(atTop().block, "Paragraph 38"); // as far down as the page goes
  late(true);
  ASSERT_TRUE(waitFrames());
  expectSame(atTop(), place);
}

// A place far down a long page, in a group that holds no elements until the page opens there.
TEST_F(ReadingPlacePage, OpensAtItsPlaceInAFarGroupOfALongPage)
{
  const std::string& doc = longDocument();
  ASSERT_TRUE(show(doc).ok());
  ASSERT_EQ(text(kKeptAsMarkup), "true");
  ASSERT_TRUE(page.call("return ORZA.reveal('part-300')").boolean());
  const std::string message = placeAfterScrolling(number("window.scrollY") + 250.5);
  const Top place = atTop();
  EXPECT_EQ(place.block.rfind("Paragraph 600", 0), 0u) << place.block;

  const struct {
    const char* name;
    std::string markdown;
    bool atHeading;
  } cases[] = {
      {"the same file", doc, false},
      {"blocks added above", paragraphs(9000, 9040) + doc, false},
      {"its block edited", replaced(doc, place.block + " runs", place.block + " walks"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openAt(message, c.markdown);
    ASSERT_EQ(text(kKeptAsMarkup), "true");
    const Top expected = c.atHeading ? Top{"Part 300", -headingLine()} : place;
    expectSame(atTop(), expected);
    // It stays there while the page reads the rest in idle time.
    ASSERT_TRUE(page.waitHighlighted());
    expectSame(atTop(), expected);
  }
}

} // namespace
} // namespace orza
