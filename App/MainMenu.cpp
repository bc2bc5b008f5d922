/*
 * Builds the menu bar, registers the keyboard shortcuts and keeps the changing menu sections
 * current. install() gives the bar to the application and takes its accelerators from the same
 * table that makeShortcutsWindow() turns into the help window, so the two agree. While the bar is
 * built, four of its sections are recorded on it under string keys. The setters look these
 * sections up, empty them and refill them, but leave the sections themselves in place. Recent
 * files pass from GTK's recent manager through a filter into their section, once at install and
 * again whenever the manager reports a change.
 */
#include "App/MainMenu.h"

#include "Render/GRefWebKit.h"
#include "Support/MarkdownFiles.h"
#include "Support/Translation.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace orza::MainMenu {
namespace {

// The dynamic sections are found again through data on the menu bar itself, so several bars
// (one per test, say) never share state.
constexpr const char* kContentsSection = "orza-contents-section";
constexpr const char* kRecentSection = "orza-recent-section";
constexpr const char* kFullscreenSection = "orza-fullscreen-section";
constexpr const char* kWindowsSection = "orza-windows-section";
// These labels are only marked for translation here. They are translated where they are used, so a
// setter must compare and insert the result of _() and not the constant.
constexpr const char* kEnterFullscreen = N_("Enter Full Screen");
constexpr const char* kLeaveFullscreen = N_("Leave Full Screen");
constexpr const char* kHideContents = N_("Hide Contents");
constexpr const char* kShowContents = N_("Show Contents");
constexpr std::size_t kMaxRecent = 10;

// The prefix of the action name picks its target: "app." is looked up on the application, "win."
// on the window the menu bar belongs to.
void append(GMenu* menu, const char* label, const char* action)
{
  g_menu_append(menu, label, action);
}

// Both return a menu that `parent` holds.
GMenu* section(GMenu* parent)
{
  // The local reference ends with the function. The returned pointer stays valid because the item
  // just added to the parent links to the menu and keeps it alive.
  GRef<GMenu> s = adoptGRef(g_menu_new());
  g_menu_append_section(parent, nullptr, G_MENU_MODEL(s.get()));
  return s.get();
}

GMenu* submenu(GMenu* parent, const char* title)
{
  GRef<GMenu> s = adoptGRef(g_menu_new());
  g_menu_append_submenu(parent, title, G_MENU_MODEL(s.get()));
  return s.get();
}

// Each entry gets a section of its own, which GTK sets apart with a separator.
void buildApplicationMenu(GMenu* bar)
{
  GMenu* menu = submenu(bar, _("Orza"));
  append(section(menu), _("About Orza"), "app.about");
  append(section(menu), _("Keyboard Shortcuts"), "app.shortcuts");
  append(section(menu), _("Quit Orza"), "app.quit");
}

void buildFileMenu(GMenu* bar)
{
  GMenu* menu = submenu(bar, _("File"));
  GMenu* open = section(menu);
  append(open, _("Open…"), "app.open");
  GMenu* recent = submenu(open, _("Open Recent"));
  // The recent files have a section separate from Clear Menu, so setRecentFiles() can remove all
  // its items without taking that command away. The section starts empty.
  g_object_set_data(G_OBJECT(bar), kRecentSection, section(recent));
  append(section(recent), _("Clear Menu"), "app.clear-recent");

  GMenu* document = section(menu);
  append(document, _("Close"), "win.close");
  append(document, _("Reload"), "win.reload");
  append(document, _("Show in File Manager"), "win.reveal");
  append(section(menu), _("Print…"), "win.print");
}

void buildEditMenu(GMenu* bar)
{
  GMenu* menu = submenu(bar, _("Edit"));
  GMenu* clipboard = section(menu);
  append(clipboard, _("Copy"), "win.copy");
  append(clipboard, _("Select All"), "win.select-all");
  GMenu* find = submenu(section(menu), _("Find"));
  append(find, _("Find…"), "win.show-find");
  append(find, _("Find Next"), "win.find-next");
  append(find, _("Find Previous"), "win.find-previous");
  append(find, _("Use Selection for Find"), "win.use-selection-for-find");
}

void buildViewMenu(GMenu* bar)
{
  GMenu* menu = submenu(bar, _("View"));
  GMenu* contents = section(menu);
  // The starting title assumes a hidden table of contents; setContentsTitle() swaps it later. This
  // must stay the only item in its section, because the setter clears the whole section and reads
  // the title at index 0.
  append(contents, _(kShowContents), "win.toggle-toc");
  g_object_set_data(G_OBJECT(bar), kContentsSection, contents);
  // One Zoom In item is enough: the action carries both Ctrl++ and Ctrl+=.
  GMenu* zoom = section(menu);
  append(zoom, _("Actual Size"), "win.actual-size");
  append(zoom, _("Zoom In"), "win.zoom-in");
  append(zoom, _("Zoom Out"), "win.zoom-out");
  GMenu* fullscreen = section(menu);
  append(fullscreen, _(kEnterFullscreen), "win.fullscreen");
  // The same arrangement as the contents item: alone in its section, with its title replaced by
  // setFullscreenTitle().
  g_object_set_data(G_OBJECT(bar), kFullscreenSection, fullscreen);
  GMenu* go = section(menu);
  append(go, _("Go to Change"), "win.go-to-change");
  append(go, _("Go to Heading…"), "win.show-headings");
  append(go, _("Next Heading"), "win.next-heading");
  append(go, _("Previous Heading"), "win.previous-heading");
}

void buildWindowMenu(GMenu* bar)
{
  GMenu* menu = submenu(bar, _("Window"));
  GMenu* window = section(menu);
  append(window, _("Minimize"), "win.minimize");
  // TRANSLATORS: the window item that maximizes the window (or restores its size).
  append(window, C_("window", "Zoom"), "win.maximize");
  // Starts empty and is filled by setWindows(). Minimize and Zoom are in the section before it, so
  // a rebuild of the list leaves them alone.
  g_object_set_data(G_OBJECT(bar), kWindowsSection, section(menu));
}

// Returns a borrowed pointer, or null when there is no menu bar or the bar has no such key. The
// data is stored without a reference of its own, so it is valid only while the section stays in
// the bar: clear a section's items, but do not remove the section.
GMenu* sectionOf(GMenuModel* menubar, const char* key)
{
  return menubar ? static_cast<GMenu*>(g_object_get_data(G_OBJECT(menubar), key)) : nullptr;
}

// The index must be that of an existing item, as GMenu does not check it. A label that is absent
// or not a string gives an empty string.
std::string labelOf(GMenuModel* model, int index)
{
  GRef<GVariant> label = adoptGRef(g_menu_model_get_item_attribute_value(
      model, index, G_MENU_ATTRIBUTE_LABEL, G_VARIANT_TYPE_STRING));
  if (!label)
    return {};
  return g_variant_get_string(label.get(), nullptr);
}

void onRecentChanged(GtkRecentManager*, gpointer app)
{
  // The list is read from the default manager whichever one sent the signal. An application
  // without a menu bar is harmless here, since setRecentFiles() then finds no section and returns.
  setRecentFiles(gtk_application_get_menubar(GTK_APPLICATION(app)), recentMarkdownFiles());
}

// The result owns its text. Callers append it within the same expression, before the temporary is
// freed.
GCharPtr escaped(const char* text)
{
  return GCharPtr(g_markup_escape_text(text, -1));
}

} // namespace

// The order of the calls is the order of the menus in the bar. The caller owns the returned
// reference; install() adopts it.
GMenuModel* make()
{
  GMenu* bar = g_menu_new();
  buildApplicationMenu(bar);
  buildFileMenu(bar);
  buildEditMenu(bar);
  buildViewMenu(bar);
  buildWindowMenu(bar);
  return G_MENU_MODEL(bar);
}

// Each row holds a group, a title, an action and its keys. Rows of one group must stay together,
// because makeShortcutsWindow() starts a new group whenever the name changes. A null action marks
// keys that are shown in the help window but not registered by install(), such as Return in the
// find field. Texts are stored untranslated and translated when shown.
const std::vector<Shortcut>& shortcuts()
{
  static const std::vector<Shortcut> table{
      {N_("Application"), N_("Open a document"), "app.open", {"<Primary>o"}},
      {N_("Application"), N_("Keyboard shortcuts"), "app.shortcuts", {"<Primary>question"}},
      {N_("Application"), N_("Quit"), "app.quit", {"<Primary>q"}},
      {N_("Document"), N_("Close the window"), "win.close", {"<Primary>w"}},
      {N_("Document"), N_("Reload"), "win.reload", {"<Primary>r"}},
      {N_("Document"), N_("Show in the file manager"), "win.reveal", {"<Primary><Alt>r"}},
      {N_("Document"), N_("Print"), "win.print", {"<Primary>p"}},
      {N_("Document"), N_("Copy"), "win.copy", {"<Primary>c"}},
      {N_("Document"), N_("Select all"), "win.select-all", {"<Primary>a"}},
      {N_("Find"), N_("Find in document"), "win.show-find", {"<Primary>f"}},
      {N_("Find"), N_("Find next"), "win.find-next", {"<Primary>g"}},
      {N_("Find"), N_("Find previous"), "win.find-previous", {"<Primary><Shift>g"}},
      {N_("Find"), N_("Find the selected text"), "win.use-selection-for-find", {"<Primary>e"}},
      {N_("Find"), N_("Next match (in the find field)"), nullptr, {"Return"}},
      {N_("Find"), N_("Previous match (in the find field)"), nullptr, {"<Shift>Return"}},
      {N_("Find"), N_("Close the find bar"), nullptr, {"Escape"}},
      {N_("View"), N_("Show or hide the table of contents"), "win.toggle-toc", {"<Primary><Alt>s"}},
      {N_("View"), N_("Go to the top of the page"), nullptr, {"<Primary>Home"}},
      {N_("View"), N_("Go to the end of the page"), nullptr, {"<Primary>End"}},
      {N_("View"), N_("Actual size"), "win.actual-size", {"<Primary>0", "<Primary>KP_0"}},
      {N_("View"),
       N_("Zoom in"),
       "win.zoom-in",
       {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}},
      {N_("View"), N_("Zoom out"), "win.zoom-out", {"<Primary>minus", "<Primary>KP_Subtract"}},
      {N_("View"), N_("Full screen"), "win.fullscreen", {"F11"}},
      {N_("View"), N_("Go to the next change"), "win.go-to-change", {"F8"}},
      {N_("View"), N_("Go to a heading"), "win.show-headings", {"<Primary>j"}},
      {N_("View"), N_("Next heading"), "win.next-heading", {"<Alt>Down"}},
      {N_("View"), N_("Previous heading"), "win.previous-heading", {"<Alt>Up"}},
      {N_("View"),
       N_("Move through the headings (in the heading picker)"),
       nullptr,
       {"Up", "Down"}},
      {N_("Window"), N_("Minimize"), "win.minimize", {"<Primary>m"}},
  };
  return table;
}

void install(GtkApplication* app)
{
  // The application takes its own reference to the bar, so this one can go when the function
  // returns.
  GRef<GMenu> bar = adoptGRef(G_MENU(make()));
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
  for (const Shortcut& shortcut : shortcuts()) {
    if (!shortcut.action)
      continue;
    // GTK expects an array that ends in null. The table is constant, so the terminator goes on a
    // copy: Zoom In's three keys become four elements.
    std::vector<const char*> accels = shortcut.accels;
    accels.push_back(nullptr);
    gtk_application_set_accels_for_action(app, shortcut.action, accels.data());
  }
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  // The default recent manager can outlive the application. Connecting with the application as the
  // object drops the handler when the application is finalized, so it is not called with a dead
  // pointer.
  g_signal_connect_object(recent, "changed", G_CALLBACK(onRecentChanged), app, GConnectFlags(0));
  // No signal comes for entries that already exist, so the section is filled once by hand. This
  // has to follow gtk_application_set_menubar(), because the handler gets the bar from the
  // application.
  onRecentChanged(recent, app);
}

void setContentsTitle(GMenuModel* menubar, bool tocVisible)
{
  GMenu* contents = sectionOf(menubar, kContentsSection);
  if (!contents)
    return;
  const char* title = _(tocVisible ? kHideContents : kShowContents);
  // Compares translated text with translated text. When the title already fits, the model is left
  // untouched and no change reaches the menus on screen.
  if (labelOf(G_MENU_MODEL(contents), 0) == title)
    return;
  g_menu_remove_all(contents);
  g_menu_append(contents, title, "win.toggle-toc");
}

std::string contentsTitle(GMenuModel* menubar)
{
  GMenu* contents = sectionOf(menubar, kContentsSection);
  return contents ? labelOf(G_MENU_MODEL(contents), 0) : std::string();
}

void setRecentFiles(GMenuModel* menubar, const std::vector<RecentFile>& files)
{
  GMenu* recent = sectionOf(menubar, kRecentSection);
  if (!recent)
    return;
  g_menu_remove_all(recent);
  for (const RecentFile& file : files) {
    // The path goes in as a separate target value and not as part of a detailed action string,
    // where characters such as parentheses or a double colon would be parsed. The item takes over
    // the new variant's floating reference, so nothing needs freeing here.
    GRef<GMenuItem> item = adoptGRef(g_menu_item_new(file.title.c_str(), nullptr));
    g_menu_item_set_action_and_target_value(item.get(), "app.open-recent",
                                            g_variant_new_string(file.path.c_str()));
    g_menu_append_item(recent, item.get());
  }
}

void setFullscreenTitle(GMenuModel* menubar, bool fullscreen)
{
  GMenu* item = sectionOf(menubar, kFullscreenSection);
  if (!item)
    return;
  const char* title = _(fullscreen ? kLeaveFullscreen : kEnterFullscreen);
  if (labelOf(G_MENU_MODEL(item), 0) == title)
    return;
  g_menu_remove_all(item);
  g_menu_append(item, title, "win.fullscreen");
}

// An empty string means that the bar is missing or was not built by make().
std::string fullscreenTitle(GMenuModel* menubar)
{
  GMenu* item = sectionOf(menubar, kFullscreenSection);
  return item ? labelOf(G_MENU_MODEL(item), 0) : std::string();
}

void setWindows(GMenuModel* menubar, const std::vector<WindowEntry>& windows)
{
  GMenu* list = sectionOf(menubar, kWindowsSection);
  if (!list)
    return;
  // Rebuilt only when it changes: every rebuild makes an open menu bar redraw its menus.
  const int count = g_menu_model_get_n_items(G_MENU_MODEL(list));
  // Compares title and id position by position, so a renamed, reordered, added or closed window
  // each leads to a rebuild. With A (1), B (2) in the menu and B (2), A (1) wanted, the first
  // title already differs. The sizes are compared first, which keeps windows[i] in range; two
  // empty lists count as the same.
  bool same = count == static_cast<int>(windows.size());
  for (int i = 0; same && i < count; ++i) {
    GRef<GVariant> target = adoptGRef(g_menu_model_get_item_attribute_value(
        G_MENU_MODEL(list), i, G_MENU_ATTRIBUTE_TARGET, G_VARIANT_TYPE_UINT32));
    same = labelOf(G_MENU_MODEL(list), i) == windows[i].title && target &&
           g_variant_get_uint32(target.get()) == windows[i].id;
  }
  if (same)
    return;
  g_menu_remove_all(list);
  for (const WindowEntry& window : windows) {
    GRef<GMenuItem> item = adoptGRef(g_menu_item_new(window.title.c_str(), nullptr));
    // The target must stay a uint32. The comparison above and windows() ask for that type and get
    // null for any other, which would make every call rebuild the list.
    g_menu_item_set_action_and_target_value(item.get(), "app.show-window",
                                            g_variant_new_uint32(window.id));
    g_menu_append_item(list, item.get());
  }
}

// Reads the entries back from the menu model itself, in menu order. An item without a uint32
// target is reported with id 0.
std::vector<WindowEntry> windows(GMenuModel* menubar)
{
  std::vector<WindowEntry> entries;
  GMenu* list = sectionOf(menubar, kWindowsSection);
  if (!list)
    return entries;
  for (int i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(list)); ++i) {
    GRef<GVariant> target = adoptGRef(g_menu_model_get_item_attribute_value(
        G_MENU_MODEL(list), i, G_MENU_ATTRIBUTE_TARGET, G_VARIANT_TYPE_UINT32));
    entries.push_back(
        {labelOf(G_MENU_MODEL(list), i), target ? g_variant_get_uint32(target.get()) : 0u});
  }
  return entries;
}

std::vector<RecentFile> recentMarkdownFiles(GtkRecentManager* manager)
{
  const char* appName = g_get_application_name();
  std::vector<std::pair<time_t, RecentFile>> found;
  GList* items = gtk_recent_manager_get_items(manager ? manager : gtk_recent_manager_get_default());
  for (GList* l = items; l; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    if (!gtk_recent_info_is_local(info) || !gtk_recent_info_exists(info))
      continue;
    // Keeps only entries registered under this application's name, so the name set by
    // g_set_application_name() has to match the one the entries were added with. Without a name
    // the check is skipped.
    if (appName && !gtk_recent_info_has_application(info, appName))
      continue;
    GCharPtr path(g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr));
    if (!path)
      continue;
    const char* mime = gtk_recent_info_get_mime_type(info);
    // Either test is enough: a file whose extension is not recognised is still listed when its
    // recorded MIME type is accepted.
    if (!MarkdownFiles::hasMarkdownExtension(path.get()) &&
        !(mime && MarkdownFiles::isMarkdownMimeType(mime)))
      continue;
    // The date belongs to the info and must not be freed here. An entry without one gets time 0
    // and so sorts after the dated ones.
    GDateTime* visited = gtk_recent_info_get_modified(info);
    found.push_back({visited ? g_date_time_to_unix(visited) : 0,
                     {gtk_recent_info_get_display_name(info), path.get()}});
  }
  // Names and paths were copied into strings in the loop, so the infos can be released before
  // sorting.
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));

  // Newest first; entries with equal times keep the order in which the manager gave them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<RecentFile> files;
  for (auto& [when, file] : found) {
    // The limit is applied after sorting, so with twelve matches the two oldest are dropped, not
    // the last two the manager happened to list.
    if (files.size() == kMaxRecent)
      break;
    files.push_back(std::move(file));
  }
  return files;
}

void clearRecentFiles(GtkRecentManager* manager)
{
  const char* appName = g_get_application_name();
  if (!manager)
    manager = gtk_recent_manager_get_default();
  GList* items = gtk_recent_manager_get_items(manager);
  for (GList* l = items; l; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    // Wider than the filter in recentMarkdownFiles(): entries of this application are removed
    // whatever their type and whether or not the file still exists. Without an application name
    // nothing is removed.
    if (appName && gtk_recent_info_has_application(info, appName))
      gtk_recent_manager_remove_item(manager, gtk_recent_info_get_uri(info), nullptr);
  }
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
}

GtkWindow* makeShortcutsWindow(GtkWindow* parent)
{
  // GTK 4.8 can build a shortcuts window only through GtkBuilder, so the table becomes a
  // small interface description; every text in it is escaped.
  std::string ui = "<interface><object class='GtkShortcutsWindow' id='window'>"
                   "<property name='modal'>1</property>"
                   "<child><object class='GtkShortcutsSection'>"
                   "<property name='section-name'>shortcuts</property>"
                   "<property name='max-height'>12</property>";
  // Tracks the group element that is currently open, or null before the first row. When the fourth
  // row changes from Application to Document, the open element is closed and a new one started;
  // the last group is closed after the loop.
  const char* openGroup = nullptr;
  for (const Shortcut& shortcut : shortcuts()) {
    if (!openGroup || g_strcmp0(openGroup, shortcut.group) != 0) {
      if (openGroup)
        ui += "</object></child>";
      ui += "<child><object class='GtkShortcutsGroup'><property name='title'>";
      ui += escaped(_(shortcut.group)).get();
      ui += "</property>";
      openGroup = shortcut.group;
    }
    std::string accels;
    // GTK takes several accelerators for one entry as a single string separated by spaces, so
    // Actual Size gets its two keys with one space between them.
    for (const char* accel : shortcut.accels)
      accels += (accels.empty() ? "" : " ") + std::string(accel);
    ui += "<child><object class='GtkShortcutsShortcut'><property name='title'>";
    ui += escaped(_(shortcut.title)).get();
    ui += "</property><property name='accelerator'>";
    // Accelerator names contain angle brackets, which the XML parser would otherwise read as tags.
    ui += escaped(accels.c_str()).get();
    ui += "</property></object></child>";
  }
  if (openGroup)
    ui += "</object></child>";
  ui += "</object></child></object></interface>";

  // GTK aborts the program when this description does not parse, so anything added to it must be
  // well formed and its texts escaped.
  GRef<GtkBuilder> builder = adoptGRef(gtk_builder_new_from_string(ui.c_str(), -1));
  // GTK's list of toplevels holds the window once the builder is gone.
  auto* window = GTK_WINDOW(gtk_builder_get_object(builder.get(), "window"));
  // There may be no active window to pass as parent. The window is returned without being shown;
  // the caller presents it.
  if (parent)
    gtk_window_set_transient_for(window, parent);
  return window;
}

} // namespace orza::MainMenu
