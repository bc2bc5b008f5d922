#include "Document/DocumentWindow.h"

#include "Document/WindowGeometry.h"
#include "Document/WindowTitle.h"
#include "Support/Log.h"
#include "Support/Preferences.h"
#include "Support/Translation.h"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace orza {

namespace {

constexpr const char* kUntitledName = N_("Untitled");

std::optional<WindowGeometry::Size> monitorSize(GtkWindow* window)
{
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!display)
    return std::nullopt;
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) == 0)
    return std::nullopt;
  // Not yet mapped, the window has no monitor of its own; the first is where it will appear on
  // a one-monitor desktop and a fair guess elsewhere.
  GRef<GdkMonitor> monitor = adoptGRef(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor.get(), &area);
  return WindowGeometry::Size{area.width, area.height};
}

std::optional<WindowGeometry::Size> rememberedSize()
{
  auto saved = Preferences::windowSize(DocumentWindow::kSizeName);
  if (!saved)
    return std::nullopt;
  return WindowGeometry::Size{saved->width, saved->height};
}

gboolean onCloseRequest(GtkWindow* window, gpointer)
{
  DocumentWindow::rememberSize(window);
  return FALSE; // let the window close
}

GtkWidget* headerButton(const char* icon, const char* tooltip, const char* label,
                        const char* action)
{
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
  // Clicked, it leaves the keyboard with the page, so Space and the arrows go on scrolling.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

// The start-up timeline's moments of the window (see Render/PageTrace.h).
void onMapped(GtkWidget*, gpointer)
{
  Log::signposter().event("window-mapped");
}

void onFirstFrame(GdkFrameClock* clock, gpointer)
{
  Log::signposter().event("window-first-frame");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(onFirstFrame), nullptr);
}

void onRealized(GtkWidget* window, gpointer)
{
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(onFirstFrame),
                   nullptr);
}

} // namespace

DocumentWindow::DocumentWindow(GtkApplication* application, const std::optional<std::string>& path,
                               WebKitWebView* page, GtkWidget* findBar)
    : page_(page)
{
  window_ =
      GTK_WINDOW(g_object_new(ADW_TYPE_APPLICATION_WINDOW, "application", application, nullptr));
  gtk_widget_add_css_class(GTK_WIDGET(window_), "orza-document");

  WindowGeometry::Size size = WindowGeometry::initialSize(rememberedSize(), monitorSize(window_));
  gtk_window_set_default_size(window_, size.width, size.height);
  gtk_widget_set_size_request(GTK_WIDGET(window_), WindowGeometry::minimumSize.width,
                              WindowGeometry::minimumSize.height);

  backgroundCSS_ = adoptGRef(gtk_css_provider_new());
  applyBackground(Theme::isDark());
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(backgroundCSS_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The subscription is this object's, and this object outlives the widgets it touches.
  themeFollower_ = Theme::Subscription([this](bool dark) { applyBackground(dark); });

  // Title area: the file's name, its folder as subtitle and the full path as tooltip (there is
  // no file proxy icon on this desktop).
  GtkWidget* title =
      adw_window_title_new(path ? WindowTitle::title(*path).c_str() : _(kUntitledName),
                           path ? WindowTitle::subtitle(*path, g_get_home_dir()).c_str() : "");
  if (path) {
    GCharPtr displayPath(g_filename_display_name(path->c_str()));
    gtk_widget_set_tooltip_text(title, displayPath.get());
  }
  gtk_window_set_title(window_, path ? WindowTitle::title(*path).c_str() : _(kUntitledName));
  headerBar_ = adw_header_bar_new();
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(headerBar_), title);
  adw_header_bar_pack_start(ADW_HEADER_BAR(headerBar_),
                            headerButton("sidebar-show-symbolic",
                                         _("Show or hide the table of contents (Ctrl+Alt+S)"),
                                         _("Contents"), "win.toggle-toc"));
  adw_header_bar_pack_end(ADW_HEADER_BAR(headerBar_),
                          headerButton("system-search-symbolic", _("Find in document (Ctrl+F)"),
                                       _("Find"), "win.show-find"));
  busySpinner_ = gtk_spinner_new();
  gtk_widget_set_visible(busySpinner_, FALSE);
  gtk_widget_set_tooltip_text(busySpinner_, _("Converting the document…"));
  adw_header_bar_pack_end(ADW_HEADER_BAR(headerBar_), busySpinner_);

  GtkWidget* pageWidget = GTK_WIDGET(page);
  gtk_widget_set_hexpand(pageWidget, TRUE);
  gtk_widget_set_vexpand(pageWidget, TRUE);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), headerBar_);
  if (findBar)
    gtk_box_append(GTK_BOX(content), findBar);
  pageOverlay_ = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(pageOverlay_), pageWidget);
  gtk_box_append(GTK_BOX(content), pageOverlay_);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window_), content);
  if (GTK_IS_APPLICATION_WINDOW(window_))
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);

  g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), nullptr);
  if (Log::signposter().enabled()) {
    g_signal_connect(window_, "map", G_CALLBACK(onMapped), nullptr);
    g_signal_connect(window_, "realize", G_CALLBACK(onRealized), nullptr);
  }
  // The page has the keyboard from the start: without this GTK gives it to the first button
  // of the header bar, and Space would toggle the contents instead of scrolling.
  gtk_window_set_focus(window_, pageWidget);
}

DocumentWindow::~DocumentWindow()
{
  if (GtkWindow* window = std::exchange(window_, nullptr))
    gtk_window_destroy(window);
}

void DocumentWindow::forget()
{
  window_ = nullptr;
  headerBar_ = nullptr;
  busySpinner_ = nullptr;
  pageOverlay_ = nullptr;
  themeFollower_ = Theme::Subscription();
}

void DocumentWindow::present()
{
  if (window_)
    gtk_window_present(window_);
}

void DocumentWindow::addOverPage(GtkWidget* widget)
{
  if (pageOverlay_ && widget)
    gtk_overlay_add_overlay(GTK_OVERLAY(pageOverlay_), widget);
}

void DocumentWindow::setBusy(bool busy)
{
  if (!busySpinner_)
    return;
  gtk_widget_set_visible(busySpinner_, busy);
  gtk_spinner_set_spinning(GTK_SPINNER(busySpinner_), busy);
}

void DocumentWindow::rememberSize(GtkWindow* window)
{
  if (gtk_window_is_maximized(window) || gtk_window_is_fullscreen(window))
    return;
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width > 0 && height > 0)
    Preferences::setWindowSize(kSizeName, {width, height});
}

void DocumentWindow::applyBackground(bool dark)
{
  Theme::Color color = Theme::pageBackground(dark);
  auto channel = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_dtostr(alpha, sizeof alpha, std::clamp(color.alpha, 0.0, 1.0));
  char css[160];
  std::snprintf(css, sizeof css, "window.orza-document { background-color: rgba(%d, %d, %d, %s); }",
                channel(color.red), channel(color.green), channel(color.blue), alpha);
  gtk_css_provider_load_from_data(backgroundCSS_.get(), css, -1);
  // The page is drawn on the same colour. A transparent view looks the same, but the engine then
  // paints each change over what it drew before without clearing it: a save that shortened a
  // line left the old text showing.
  if (page_) {
    const GdkRGBA rgba{static_cast<float>(std::clamp(color.red, 0.0, 1.0)),
                       static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                       static_cast<float>(std::clamp(color.blue, 0.0, 1.0)), 1.0f};
    webkit_web_view_set_background_color(page_, &rgba);
  }
}

} // namespace orza
