// Orza in the user's language. Each fixture runs in a test process of its own with LANGUAGE set
// before the process translates anything (tests/CMakeLists.txt):
//   GermanTest         under LANGUAGE=de: menus, the shortcuts window, the find bar, the alert
//                      about an unreadable file, About and the page's texts are German;
//   PseudoTranslation  under LANGUAGE=pseudo, a catalogue of the template with every text
//                      wrapped in ⟦ ⟧ (scripts/pseudo-catalogue.sh): whatever Orza shows in the
//                      menus, the shortcuts window, the window's chrome and find bar, the alert,
//                      About, the command line's help and the page must carry the marks, so a
//                      text that escaped gettext fails by name.

#include "Support/Translation.h"
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Document/FindBarController.h"
#include "Render/DocumentHTML.h"
#include "tests/gui/DocumentTestSupport.h"
#include "tests/support/ShellPage.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace orza {
namespace {

// A document with every text the page adds of its own: the front matter's summary, an alert's
// title, a code block's copy button and the contents heading; the page then also shows the
// notice about a document too large to show.
constexpr const char* kDocument = "---\ntitle: t\n---\n# Heading\n\n> [!NOTE]\n> Noted.\n\n"
                                  "```\ncode\n```\n\nfirst paragraph\n\nlast paragraph, cut off\n";

void collectLabels(GMenuModel* model, std::vector<std::string>& labels)
{
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    GRef<GVariant> label = adoptGRef(g_menu_model_get_item_attribute_value(
        model, i, G_MENU_ATTRIBUTE_LABEL, G_VARIANT_TYPE_STRING));
    if (label)
      labels.push_back(g_variant_get_string(label.get(), nullptr));
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU})
      if (GRef<GMenuModel> linked = adoptGRef(g_menu_model_get_item_link(model, i, link)))
        collectLabels(linked.get(), labels);
  }
}

// The labels of a fresh menu bar, and of its items that change with the window's state.
std::vector<std::string> menuLabels()
{
  GRef<GMenuModel> bar = adoptGRef(MainMenu::make());
  std::vector<std::string> labels;
  collectLabels(bar.get(), labels);
  MainMenu::setContentsTitle(bar.get(), true);
  MainMenu::setFullscreenTitle(bar.get(), true);
  labels.push_back(MainMenu::contentsTitle(bar.get()));
  labels.push_back(MainMenu::fullscreenTitle(bar.get()));
  return labels;
}

std::string stringProperty(gpointer object, const char* name)
{
  char* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  GCharPtr owned(value);
  return value ? value : "";
}

// Every text a person reads in the widget tree under `widget`: tooltips, labels, placeholders,
// and the titles of a shortcuts window's groups and shortcuts. The document's own name (the
// window title widget) and the page are not the program's texts and are left out.
void collectTexts(GtkWidget* widget, std::vector<std::string>& texts)
{
  if (ADW_IS_WINDOW_TITLE(widget) || WEBKIT_IS_WEB_VIEW(widget))
    return;
  if (const char* tooltip = gtk_widget_get_tooltip_text(widget))
    texts.push_back(tooltip);
  if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)))
    texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  // A search entry's own parts (its clear icon's tooltip) are GTK's to translate.
  if (GTK_IS_SEARCH_ENTRY(widget)) {
    texts.push_back(stringProperty(widget, "placeholder-text"));
    return;
  }
  if (GTK_IS_SHORTCUTS_GROUP(widget) || GTK_IS_SHORTCUTS_SHORTCUT(widget))
    texts.push_back(stringProperty(widget, "title"));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    collectTexts(child, texts);
}

std::vector<std::string> widgetTexts(GtkWidget* widget)
{
  std::vector<std::string> texts;
  collectTexts(widget, texts);
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The page's own texts, after a render of `kDocument`, one a line in a fixed order: the contents
// heading, the empty contents' note, the copy button's title and accessible name, the same in
// its copied state, the alert's title, the front matter's summary and the too-large notice.
std::vector<std::string> pageTexts()
{
  test::ShellPage page;
  if (!page.load())
    return {"<the shell did not load>"};
  const std::string html =
      DocumentHTML::makeForPage(kDocument) +
      DocumentHTML::noticeFragment(DocumentHTML::tooLargeMessage("big.md", 1ull << 30));
  test::ShellPage::Result rendered = page.render(html);
  if (!rendered.ok())
    return {"<render: " + rendered.text() + ">"};
  test::ShellPage::Result read = page.call(R"(
    const q = (selector) => document.querySelector(selector);
    const button = q(".copy-button");
    const texts = [q("nav#toc > .toc-title").getAttribute("data-label"),
                   q("nav#toc > ol").getAttribute("data-empty"),
                   button.title, button.getAttribute("aria-label")];
    button.click();
    texts.push(button.title, button.getAttribute("aria-label"),
               q(".markdown-alert-title").textContent,
               q("details.frontmatter > summary").textContent,
               Array.from(document.querySelectorAll("#content strong")).pop().textContent);
    return texts.join("\n");)");
  if (!read.ok())
    return {"<read: " + read.text() + ">"};
  std::vector<std::string> lines;
  std::istringstream in(read.string());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Opens a file that does not exist and returns the alert's heading, body and button.
std::vector<std::string> unreadableAlert(const std::filesystem::path& missing)
{
  test::openAndWait(missing.string());
  std::vector<GtkWindow*> alerts;
  test::spinUntil([&] { return !(alerts = test::openAlerts()).empty(); });
  if (alerts.empty())
    return {"<no alert>"};
  auto* dialog = ADW_MESSAGE_DIALOG(alerts.front());
  return {adw_message_dialog_get_heading(dialog), adw_message_dialog_get_body(dialog),
          adw_message_dialog_get_response_label(dialog, "close")};
}

// What `program --help` prints with the environment's language.
std::string helpOf(const std::string& program)
{
  const char* argv[] = {program.c_str(), "--help", nullptr};
  char* out = nullptr;
  int status = -1;
  GErrorPtr error;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                    &out, nullptr, &status, GErrorOut(error)))
    return std::string("<") + error->message + ">";
  GCharPtr owned(out);
  return out ? out : "";
}

class GermanTest : public test::DocumentWindowFixture {};

TEST_F(GermanTest, MenusShortcutsAndTheFindBarAreGerman)
{
  ASSERT_STREQ(_("File"), "Datei") << "run under LANGUAGE=de (tests/CMakeLists.txt)";
  const std::vector<std::string> labels = menuLabels();
  for (const char* label :
       {"Datei", "Öffnen …", "Zuletzt geöffnet", "Schließen", "Info zu Orza", "Tastenkürzel",
        "Orza beenden", "Suchen …", "Vollbild", "Maximieren", "Fenster"})
    EXPECT_TRUE(contains(labels, label)) << label;

  GtkWindow* shortcuts = MainMenu::makeShortcutsWindow(nullptr);
  const std::vector<std::string> listed = widgetTexts(GTK_WIDGET(shortcuts));
  gtk_window_destroy(shortcuts);
  for (const char* text : {"Anwendung", "Ein Dokument öffnen", "Die Suchleiste schließen"})
    EXPECT_TRUE(contains(listed, text)) << text;

  auto controller = openShown(dir.write("doc.md", "# Titel\n"));
  ASSERT_TRUE(controller);
  FindBarController& bar = controller->findBar();
  bar.setQuery("Titel");
  bar.find(false, true);
  EXPECT_TRUE(test::spinUntil([&] { return bar.status() == "1 von 1"; })) << bar.status();
  bar.setQuery("nirgends");
  bar.find(false, true);
  EXPECT_TRUE(test::spinUntil([&] { return bar.status() == "Nicht gefunden"; })) << bar.status();
  const std::vector<std::string> chrome = widgetTexts(GTK_WIDGET(controller->window()));
  for (const char* text :
       {"Im Dokument suchen", "Fertig", "Nächster Treffer (Strg+G)", "Im Dokument suchen (Strg+F)"})
    EXPECT_TRUE(contains(chrome, text)) << text;
}

TEST_F(GermanTest, TheAlertAboutAnUnreadableFileAndAboutAreGerman)
{
  EXPECT_EQ(unreadableAlert(dir.file("fehlt.md")),
            (std::vector<std::string>{"Das Dokument »fehlt.md« konnte nicht geöffnet werden.",
                                      "Die Datei existiert nicht.", "_OK"}));
  GtkWindow* about = AppDelegate::showAbout();
  EXPECT_STREQ(adw_about_window_get_comments(ADW_ABOUT_WINDOW(about)),
               "Schneller, schlanker Markdown-Betrachter.");
  gtk_window_destroy(about);
}

TEST_F(GermanTest, ThePageSpeaksGerman)
{
  const std::vector<std::string> texts = pageTexts();
  ASSERT_EQ(texts.size(), 9u) << testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "Inhalt");
  EXPECT_EQ(texts[1], "Keine Überschriften");
  EXPECT_EQ(texts[2], "Kopieren");
  EXPECT_EQ(texts[3], "Code kopieren");
  EXPECT_EQ(texts[4], "Kopiert");
  EXPECT_EQ(texts[6], "Hinweis");
  EXPECT_EQ(texts[7], "Vorspann");
  EXPECT_TRUE(texts[8].starts_with("»big.md« ist zu groß")) << texts[8];
}

class PseudoTranslation : public test::DocumentWindowFixture {
protected:
  static bool marked(const std::string& text)
  {
    return text.starts_with("⟦") && text.ends_with("⟧");
  }

  // Fails for each text of `texts` that did not go through the catalogue.
  static void expectMarked(const std::vector<std::string>& texts, const char* where)
  {
    EXPECT_FALSE(texts.empty()) << where;
    for (const std::string& text : texts)
      EXPECT_TRUE(marked(text)) << where << ": \"" << text << "\" is not translated";
  }

  void SetUp() override
  {
    DocumentWindowFixture::SetUp();
    ASSERT_STREQ(_("File"), "⟦File⟧") << "run under LANGUAGE=pseudo (tests/CMakeLists.txt)";
  }
};

TEST_F(PseudoTranslation, EveryTextOfTheMenusAndTheShortcutsWindow)
{
  expectMarked(menuLabels(), "menu bar");
  // The window's own search field and its labels are GTK's to translate, so what it lists is
  // compared with the table.
  GtkWindow* shortcuts = MainMenu::makeShortcutsWindow(nullptr);
  const std::vector<std::string> listed = widgetTexts(GTK_WIDGET(shortcuts));
  gtk_window_destroy(shortcuts);
  std::vector<std::string> ours;
  for (const MainMenu::Shortcut& shortcut : MainMenu::shortcuts()) {
    ours.push_back(_(shortcut.group));
    ours.push_back(_(shortcut.title));
  }
  expectMarked(ours, "shortcuts");
  for (const std::string& text : ours)
    EXPECT_TRUE(contains(listed, text)) << text << " is not in the shortcuts window";
}

TEST_F(PseudoTranslation, EveryTextOfTheWindowAndItsFindBar)
{
  auto controller = openShown(dir.write("doc.md", "# Title\n"));
  ASSERT_TRUE(controller);
  FindBarController& bar = controller->findBar();
  bar.setQuery("Title");
  bar.find(false, true);
  ASSERT_TRUE(test::spinUntil([&] { return !bar.status().empty(); }));
  EXPECT_TRUE(marked(bar.status())) << bar.status();
  bar.setQuery("nowhere");
  bar.find(false, true);
  ASSERT_TRUE(test::spinUntil([&] { return bar.status() == _("Not found"); }));
  // Everything but the menu bar, whose texts are the model's (checked above).
  std::vector<std::string> texts;
  for (const std::string& text : widgetTexts(GTK_WIDGET(controller->window())))
    if (!contains(menuLabels(), text))
      texts.push_back(text);
  expectMarked(texts, "document window");
  EXPECT_TRUE(contains(texts, _("Not found")));
}

TEST_F(PseudoTranslation, EveryTextOfTheAlertAboutAndTheCommandLine)
{
  expectMarked(unreadableAlert(dir.file("missing.md")), "unreadable alert");
  GtkWindow* about = AppDelegate::showAbout();
  expectMarked({adw_about_window_get_comments(ADW_ABOUT_WINDOW(about)),
                adw_about_window_get_version(ADW_ABOUT_WINDOW(about))},
               "About");
  gtk_window_destroy(about);

  // GLib's own lines of the help ("Usage:", "-h, --help") are GLib's to translate.
  const std::string viewer = helpOf(std::string(ORZA_BINARY_DIR) + "/orza");
  for (const char* text : {"⟦[FILE…]⟧", "⟦Shows each Markdown FILE", "Orza asks for one.⟧",
                           "⟦Print the version and exit⟧"})
    EXPECT_NE(viewer.find(text), std::string::npos) << text << " missing in:\n" << viewer;
  const std::string tool = helpOf(std::string(ORZA_BINARY_DIR) + "/tools/orza-render");
  for (const char* text : {"⟦FILE⟧", "⟦Prints the HTML fragment", "⟦Print the version and exit⟧"})
    EXPECT_NE(tool.find(text), std::string::npos) << text << " missing in:\n" << tool;
}

TEST_F(PseudoTranslation, EveryTextOfThePage)
{
  expectMarked(pageTexts(), "page");
}

} // namespace
} // namespace orza
