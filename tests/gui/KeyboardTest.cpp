// The keyboard in a document window, typed through the display server: the page has it as soon
// as the window opens and again once the find bar closes, so the scrolling keys scroll at once,
// and Ctrl+Home and Ctrl+End go to the top and the end of the page.

#include "tests/gui/DocumentTestSupport.h"

#include "Document/FindBarController.h"

#include <gtest/gtest.h>

#include <string>

// Last: the X headers define names (None, Status, True…) that other headers use.
#include "tests/gui/XServer.h"

namespace orza {
namespace {

std::string longDocument()
{
  std::string text = "# Keys\n\n";
  for (int part = 1; part <= 12; ++part) {
    text += "## Part " + std::to_string(part) + "\n\n";
    for (int i = 0; i < 12; ++i)
      text += "Paragraph " + std::to_string(i) + " of part " + std::to_string(part) +
              ", long enough to wrap onto a second line in a window of ordinary width.\n\n";
  }
  return text + "The last line.\n";
}

class KeyboardTest : public test::DocumentWindowFixture {
protected:
  // The window goes with its document, which the fixture closes; nothing here may keep it.
  void TearDown() override
  {
    controller.reset();
    DocumentWindowFixture::TearDown();
  }
  double scrollY() { return test::scrollY(*controller); }
  double bottom()
  {
    return std::stod("0" + test::evaluate(controller->renderView().webView(),
                                          "String(document.documentElement.scrollHeight - "
                                          "document.documentElement.clientHeight)"));
  }
  // Opens `name` and gives its window the keyboard. Scrolling jumps instead of gliding, so
  // that where a key has taken the page is where it stays.
  bool open(const char* name)
  {
    controller = openShown(dir.write(name, longDocument()));
    if (!controller)
      return false;
    WebKitSettings* settings = webkit_web_view_get_settings(controller->renderView().webView());
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    return test::focusWindow(controller->window());
  }
  // Types `key` and waits until the page has scrolled to where `arrived` says.
  bool typeAndScroll(KeySym key, std::initializer_list<KeySym> modifiers,
                     const std::function<bool(double)>& arrived)
  {
    test::pressKey(controller->window(), key, modifiers);
    return test::spinUntil([&] { return arrived(scrollY()); }, 10);
  }
  bool pageHasTheKeyboard()
  {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(controller->window()));
    GtkWidget* page = GTK_WIDGET(controller->renderView().webView());
    return focus && (focus == page || gtk_widget_is_ancestor(focus, page));
  }

  std::shared_ptr<DocumentWindowController> controller;
};

TEST_F(KeyboardTest, ThePageHasTheKeyboardFromTheStartAndEveryScrollingKeyScrolls)
{
  ASSERT_TRUE(open("keys.md"));
  EXPECT_TRUE(pageHasTheKeyboard());
  const bool contents = controller->tocVisible();
  ASSERT_GT(bottom(), 1000);

  struct Step {
    const char* name;
    KeySym key;
    std::initializer_list<KeySym> modifiers;
    std::function<bool(double from, double to)> arrived;
  };
  const Step steps[] = {
      {"Page Down", XK_Page_Down, {}, [](double from, double to) { return to > from + 100; }},
      {"Space", XK_space, {}, [](double from, double to) { return to > from + 100; }},
      {"Shift+Space", XK_space, {XK_Shift_L}, [](double from, double to) { return to < from; }},
      {"Space again", XK_space, {}, [](double from, double to) { return to > from + 100; }},
      {"Down", XK_Down, {}, [](double from, double to) { return to > from; }},
      {"Page Up", XK_Page_Up, {}, [](double from, double to) { return to < from; }},
      {"Ctrl+End", XK_End, {XK_Control_L}, [&](double, double to) { return to >= bottom() - 1; }},
      {"Up", XK_Up, {}, [](double from, double to) { return to < from; }},
      {"Ctrl+Home", XK_Home, {XK_Control_L}, [](double, double to) { return to == 0; }},
      {"End", XK_End, {}, [&](double, double to) { return to >= bottom() - 1; }},
      {"Home", XK_Home, {}, [](double, double to) { return to == 0; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const double from = scrollY();
    EXPECT_TRUE(
        typeAndScroll(step.key, step.modifiers, [&](double to) { return step.arrived(from, to); }))
        << "from " << from << " to " << scrollY();
  }
  // Space scrolled the page instead of pressing the contents button.
  EXPECT_EQ(controller->tocVisible(), contents);
}

TEST_F(KeyboardTest, ClosingTheFindBarGivesTheKeyboardBackToThePage)
{
  ASSERT_TRUE(open("find-keys.md"));
  FindBarController& bar = controller->findBar();

  g_action_group_activate_action(G_ACTION_GROUP(controller->window()), "show-find", nullptr);
  ASSERT_TRUE(test::spinUntil([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(controller->window()));
    return bar.isShown() && focus && gtk_widget_is_ancestor(focus, bar.entry());
  }));
  test::pressKey(controller->window(), XK_Escape);
  ASSERT_TRUE(test::spinUntil([&] { return !bar.isShown() && pageHasTheKeyboard(); }))
      << "the bar is " << (bar.isShown() ? "still shown" : "closed");
  EXPECT_TRUE(typeAndScroll(XK_Page_Down, {}, [](double to) { return to > 100; }));
  EXPECT_TRUE(typeAndScroll(XK_End, {XK_Control_L}, [&](double to) { return to >= bottom() - 1; }));
}

} // namespace
} // namespace orza
