// Text that reads right to left, in the page and in the interface.
//   BlockDirection     (any language): Arabic and Hebrew paragraphs, headings, list items,
//                      quotes and table cells read right to left in an English page, with their
//                      markers and rules on that side; code stays left to right.
//   RightToLeftLocale  (a process of its own under LANGUAGE=ar, see tests/CMakeLists.txt): GTK
//                      mirrors the window, and the page's root reads right to left with the
//                      contents sidebar on the right.

#include "Document/DocumentWindowController.h"
#include "Render/DocumentHTML.h"
#include "tests/gui/DocumentTestSupport.h"
#include "tests/gui/PageSelection.h"
#include "tests/support/ShellPage.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

constexpr const char* kMixed = "# Orza test\n\n"
                               "An English paragraph.\n\n"
                               "## عنوان عربي\n\n"
                               "هذه فقرة مكتوبة باللغة العربية.\n\n"
                               "- פריט ברשימה\n"
                               "- an English item\n\n"
                               "> ציטוט בעברית\n\n"
                               "| שם | value |\n|---|---|\n| ערך | 1 |\n\n"
                               "```\n// تعليق\nint x = 1;\n```\n";

// For each selector, the direction the engine computed for the first element it matches in the
// article, and the side of its box its list marker or rule is on, joined by spaces.
constexpr const char* kDirections = R"(
  const article = document.getElementById("content");
  const of = (selector) => {
    const element = article.querySelector(selector);
    return element ? getComputedStyle(element).direction : "none";
  };
  return [of("h2"), of("h2 + p"), of("ul > li:first-child"), of("ul > li:last-child"),
          of("blockquote"), of("tbody td:first-child"), of("thead th:last-child"), of("pre"),
          of("h1"), of("p")].join(" ");)";

TEST(BlockDirection, ArabicAndHebrewBlocksReadRightToLeftAndCodeLeftToRight)
{
  test::ShellPage page;
  ASSERT_TRUE(page.load());
  ASSERT_TRUE(page.render(DocumentHTML::make(kMixed)).ok());
  EXPECT_EQ(page.call(kDirections).text(), "rtl rtl rtl ltr rtl rtl ltr ltr ltr ltr");
  // The Hebrew item is indented from the right and its text stands on the right, the English
  // one is indented from the left; the quote's rule is on its right, and the Arabic table stands
  // on the right of the English page.
  EXPECT_EQ(page.call(R"(
    const items = document.querySelectorAll("ul > li");
    const quote = getComputedStyle(document.querySelector("blockquote"));
    const text = document.createRange();
    text.selectNodeContents(items[0]);
    const right = (element) => Math.round(element.getBoundingClientRect().right);
    return [getComputedStyle(items[0]).marginRight, getComputedStyle(items[1]).marginLeft,
            Math.round(text.getBoundingClientRect().right) === right(items[0]),
            quote.borderRightWidth, quote.borderLeftWidth,
            right(document.querySelector("table")) === right(document.getElementById("content"))
           ].join(" ");)")
                .text(),
            "32px 32px true 4px 0px true");
  EXPECT_EQ(page.call("return getComputedStyle(document.documentElement).direction;").text(),
            "ltr");
}

class RightToLeftLocale : public test::DocumentWindowFixture {};

// The first widget under `widget` whose tooltip starts with `tooltip`.
GtkWidget* withTooltip(GtkWidget* widget, const char* tooltip)
{
  const char* own = gtk_widget_get_tooltip_text(widget);
  if (own && g_str_has_prefix(own, tooltip))
    return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = withTooltip(child, tooltip))
      return found;
  return nullptr;
}

double leftOf(GtkWidget* widget, GtkWidget* window)
{
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, window, &bounds))
    return -1;
  return bounds.origin.x;
}

TEST_F(RightToLeftLocale, TheWindowMirrorsAndTheSidebarMovesToTheRight)
{
  ASSERT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_RTL)
      << "run under LANGUAGE=ar (tests/CMakeLists.txt)";
  auto controller = openShown(dir.write("mixed.md", kMixed));
  ASSERT_TRUE(controller);
  GtkWidget* window = GTK_WIDGET(controller->window());
  // The contents button is packed at the start of the header bar and the find button at its
  // end: under a right-to-left language the start is on the right.
  GtkWidget* contents = withTooltip(window, "Show or hide the table of contents");
  GtkWidget* find = withTooltip(window, "Find in document");
  ASSERT_TRUE(contents && find);
  ASSERT_TRUE(test::spinUntil([&] { return gtk_widget_get_width(find) > 0; }));
  EXPECT_GT(leftOf(contents, window), leftOf(find, window));

  WebKitWebView* view = controller->renderView().webView();
  if (!controller->tocVisible())
    controller->toggleTOC();
  ASSERT_TRUE(
      test::waitForPage(view, "document.documentElement.classList.contains('toc-visible')", 10));
  EXPECT_EQ(test::evaluate(view, R"(
    const toc = document.getElementById("toc").getBoundingClientRect();
    const article = document.getElementById("content").getBoundingClientRect();
    [document.documentElement.dir, toc.left > article.right, toc.right === document.documentElement.clientWidth].join(" "))"),
            "rtl true true");
  // The document's blocks still read in their own directions.
  EXPECT_EQ(test::callFunction(view, kDirections).text(),
            "rtl rtl rtl ltr rtl rtl ltr ltr ltr ltr");
}

} // namespace
} // namespace orza
