// The menu model as plain data: menus, titles, order and actions, the Contents title, and
// which files count as Markdown when they arrive from outside.

#include "App/MainMenu.h"
#include "Support/GRef.h"
#include "Support/MarkdownFiles.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace orza {
namespace {

std::string label(GMenuModel* model, int index)
{
  char* text = nullptr;
  // An item without a string label gives the empty string. On success GLib hands over a copy,
  // which is freed below.
  if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &text))
    return "";
  std::string result = text;
  g_free(text);
  return result;
}

// "Title=action" for every item of a menu, sections flattened, "--" between sections and
// submenus written as "Title>".
void flatten(GMenuModel* model, std::vector<std::string>& out)
{
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    // Getting a link returns a new reference, so each section is released once it has been
    // flattened.
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      // The separator goes in before a section, and only after an item. A leading section
      // therefore gets none, and an empty section at the end still leaves a trailing "--", as in
      // the Window menu. The recursion shares the output vector, so nested sections see what came
      // before them.
      if (!out.empty() && out.back() != "--")
        out.push_back("--");
      flatten(section, out);
      g_object_unref(section);
      continue;
    }
    char* action = nullptr;
    std::string item = label(model, i);
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) {
      item += "=" + std::string(action);
      g_free(action);
    } else {
      // An item with no action is taken to be a submenu; its link is not looked up or followed, so
      // "Open Recent" shows as "Open Recent>" without its contents.
      item += ">";
    }
    out.push_back(item);
  }
}

// The index is the position in the bar: 0 is the application menu, 3 is View and 4 is Window. An
// item without a submenu gives an empty list.
std::vector<std::string> menuItems(GMenuModel* bar, int index)
{
  GMenuModel* menu = g_menu_model_get_item_link(bar, index, G_MENU_LINK_SUBMENU);
  std::vector<std::string> items;
  if (menu) {
    flatten(menu, items);
    g_object_unref(menu);
  }
  return items;
}

TEST(MainMenu, HasTheMenusInOrderWithTheirItemsAndActions)
{
  GRef<GMenu> bar = adoptGRef(G_MENU(MainMenu::make()));
  GMenuModel* model = G_MENU_MODEL(bar.get());
  // Stops the test on a wrong count, because the checks below index all five menus.
  ASSERT_EQ(g_menu_model_get_n_items(model), 5);
  const char* titles[] = {"Orza", "File", "Edit", "View", "Window"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(label(model, i), titles[i]);

  using Items = std::vector<std::string>;
  EXPECT_EQ(menuItems(model, 0),
            (Items{"About Orza=app.about", "--", "Keyboard Shortcuts=app.shortcuts", "--",
                   "Quit Orza=app.quit"}));
  EXPECT_EQ(menuItems(model, 1),
            (Items{"Open…=app.open", "Open Recent>", "--", "Close=win.close", "Reload=win.reload",
                   "Show in File Manager=win.reveal", "--", "Print…=win.print"}));
  EXPECT_EQ(menuItems(model, 2),
            (Items{"Copy=win.copy", "Select All=win.select-all", "--", "Find>"}));
  EXPECT_EQ(menuItems(model, 3),
            (Items{"Show Contents=win.toggle-toc", "--", "Actual Size=win.actual-size",
                   "Zoom In=win.zoom-in", "Zoom Out=win.zoom-out", "--",
                   "Enter Full Screen=win.fullscreen", "--", "Go to Change=win.go-to-change",
                   "Go to Heading…=win.show-headings", "Next Heading=win.next-heading",
                   "Previous Heading=win.previous-heading"}));
  // The list of windows is a section of its own, empty until windows are listed.
  EXPECT_EQ(menuItems(model, 4), (Items{"Minimize=win.minimize", "Zoom=win.maximize", "--"}));
}

TEST(MainMenu, ContentsTitleFollowsTheFlagAndOnlyThatItemChanges)
{
  GRef<GMenu> bar = adoptGRef(G_MENU(MainMenu::make()));
  GMenuModel* model = G_MENU_MODEL(bar.get());
  EXPECT_EQ(MainMenu::contentsTitle(model), "Show Contents");
  // The repeated true checks that setting the same state twice changes nothing; the rest goes
  // through both directions more than once.
  for (bool visible : {true, true, false, true, false}) {
    MainMenu::setContentsTitle(model, visible);
    EXPECT_EQ(MainMenu::contentsTitle(model), visible ? "Hide Contents" : "Show Contents");
    // Looks at the whole entry, so the item must keep its action and its place at the top of View
    // while its title changes.
    EXPECT_EQ(menuItems(model, 3).front(),
              std::string(visible ? "Hide Contents" : "Show Contents") + "=win.toggle-toc");
  }
  // A model that is not a menu bar of ours is left alone.
  GRef<GMenu> other = adoptGRef(g_menu_new());
  MainMenu::setContentsTitle(G_MENU_MODEL(other.get()), true);
  EXPECT_EQ(MainMenu::contentsTitle(G_MENU_MODEL(other.get())), "");
  // Null must be accepted; getting past this call is the whole check.
  MainMenu::setContentsTitle(nullptr, true);
}

TEST(MainMenu, TheWindowMenuListsTheWindowsGivenAndTheFullScreenTitleFollowsTheFlag)
{
  GRef<GMenu> bar = adoptGRef(G_MENU(MainMenu::make()));
  GMenuModel* model = G_MENU_MODEL(bar.get());
  using Entries = std::vector<MainMenu::WindowEntry>;
  // Reads the list back from the model with the ids, for example "notes.md#1". The ids tell apart
  // two windows with the same title, which menuItems cannot do.
  auto listed = [&] {
    std::vector<std::string> out;
    for (const auto& entry : MainMenu::windows(model))
      out.push_back(entry.title + "#" + std::to_string(entry.id));
    return out;
  };
  EXPECT_TRUE(listed().empty());
  // Two entries share a title on purpose: they must stay separate and in the order given, not be
  // merged or sorted.
  MainMenu::setWindows(model, Entries{{"notes.md", 1}, {"fs.md", 3}, {"notes.md", 4}});
  EXPECT_EQ(listed(), (std::vector<std::string>{"notes.md#1", "fs.md#3", "notes.md#4"}));
  // Window items share one action, and flatten does not read action targets, so these lines carry
  // no id. The new items follow the "--" that the section already produced while it was empty.
  EXPECT_EQ(menuItems(model, 4),
            (std::vector<std::string>{"Minimize=win.minimize", "Zoom=win.maximize", "--",
                                      "notes.md=app.show-window", "fs.md=app.show-window",
                                      "notes.md=app.show-window"}));
  // A new list replaces the old one. If it were appended, four entries would come back here
  // instead of one.
  MainMenu::setWindows(model, Entries{{"fs.md", 3}});
  EXPECT_EQ(listed(), (std::vector<std::string>{"fs.md#3"}));
  MainMenu::setWindows(model, {});
  EXPECT_TRUE(listed().empty());

  EXPECT_EQ(MainMenu::fullscreenTitle(model), "Enter Full Screen");
  for (bool fullscreen : {true, true, false}) {
    MainMenu::setFullscreenTitle(model, fullscreen);
    const std::vector<std::string> view = menuItems(model, 3);
    // Searches by action because the title is the part that changes, and so that the test does not
    // depend on the item's position in View.
    const auto item = std::find_if(view.begin(), view.end(), [](const std::string& i) {
      return i.ends_with("=win.fullscreen");
    });
    ASSERT_NE(item, view.end());
    EXPECT_EQ(*item, std::string(fullscreen ? "Leave Full Screen" : "Enter Full Screen") +
                         "=win.fullscreen");
  }
}

TEST(MainMenu, EveryShortcutParsesAndNoAcceleratorIsTakenTwice)
{
  // Collects the normalised names of all accelerators so far, across shortcuts and within one, so
  // a clash inside a single shortcut is found too.
  std::vector<std::string> seen;
  for (const MainMenu::Shortcut& shortcut : MainMenu::shortcuts()) {
    ASSERT_FALSE(shortcut.accels.empty()) << shortcut.title;
    for (const char* accel : shortcut.accels) {
      guint key = 0;
      GdkModifierType mods = GdkModifierType(0);
      EXPECT_TRUE(gtk_accelerator_parse(accel, &key, &mods)) << accel;
      EXPECT_NE(key, 0u) << accel;
      // Names are compared after parsing, not as written: "<Ctrl>q" and "<Control>q" are spelled
      // differently but give the same name, and must count as the same accelerator.
      GCharPtr name(gtk_accelerator_name(key, mods));
      for (const auto& other : seen)
        EXPECT_NE(other, name.get()) << accel << " is used twice";
      seen.emplace_back(name.get());
    }
  }
}

TEST(MarkdownFiles, RecognisesTheMarkdownExtensionsOnly)
{
  struct Case {
    const char* path;
    bool markdown;
  };
  // Case is ignored, and only the end of the last path component counts: "b.md.txt" ends in
  // another extension, and in "/a.md/file" the dot belongs to the folder. A name that is nothing
  // but ".md" has no extension, and "mdx" does not match by its first letters.
  const Case cases[] = {
      {"/a/notes.md", true},  {"/a/NOTES.MD", true}, {"/a/b.markdown", true}, {"/a/b.mdown", true},
      {"/a/b.mkd", true},     {"/a/b.Mkdn", true},   {"relative.md", true},   {"/a/b.txt", false},
      {"/a/b.md.txt", false}, {"/a/md", false},      {"/a/.md", false},       {"/a.md/file", false},
      {"/a/b.", false},       {"", false},           {"/a/b.mdx", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarkdownFiles::hasMarkdownExtension(c.path), c.markdown) << c.path;
  EXPECT_TRUE(MarkdownFiles::isMarkdownMimeType("text/markdown"));
  EXPECT_TRUE(MarkdownFiles::isMarkdownMimeType("text/x-markdown"));
  EXPECT_FALSE(MarkdownFiles::isMarkdownMimeType("text/plain"));
}

} // namespace
} // namespace orza
