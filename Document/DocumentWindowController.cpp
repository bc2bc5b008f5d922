#include "Document/DocumentWindowController.h"

#include "Document/DocumentController.h"
#include "Document/FindBarController.h"
#include "Document/MarkdownDocument.h"
#include "Document/WindowGeometry.h"
#include "Document/WindowTitle.h"
#include "Render/DocumentHTML.h"
#include "Render/LocalFileSchemeHandler.h"
#include "Render/RenderView.h"
#include "Render/WebViewPool.h"
#include "Support/GRefGtk.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/Preferences.h"
#include "Support/Theme.h"
#include "Support/WorkQueue.h"
#include "Watch/FileWatcher.h"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orza {

namespace {

constexpr const char* windowSizeName = "ORZADocumentWindow";
constexpr const char* untitledName = "Untitled";

} // namespace

struct DocumentWindowController::Impl {
  std::weak_ptr<DocumentWindowController> self;
  std::shared_ptr<MarkdownDocument> document;
  std::shared_ptr<RenderView> renderView;
  // Keeps the pool from starting the next spare's web process until this window's first page
  // is on screen (or the window is gone).
  std::shared_ptr<void> refillHold;
  std::shared_ptr<FindBarController> findBar;
  std::unique_ptr<FileWatcher> watcher;
  std::int64_t generation = 0;
  bool hasRendered = false;
  bool tocVisible = true;
  // Set once the window has been destroyed; the controller may live on a little while a
  // conversion finishes, and nothing may be shown after this.
  bool closed = false;
  // Owned by GTK's list of toplevels until destroyed; null from then on.
  GtkWindow* window = nullptr;
  GRef<GObject> backgroundCSS; // a GtkCssProvider on the window
  gulong darkHandler = 0;
  GRef<GtkPrintSettings> printSettings;
  GRef<GtkPageSetup> pageSetup;
  std::function<void(const std::string&)> onDisplayed;
  // Shown in the header bar while the newest conversion has taken longer than kBusyDelay.
  GtkWidget* busySpinner = nullptr;
  MainQueue::Timer busyTimer;
};

namespace {

using Impl = DocumentWindowController::Impl;

// A conversion that takes longer than this shows the spinner, so a slow document never looks
// like a hung window.
constexpr double kBusyDelay = 0.3;

void showBusy(Impl& impl, bool busy)
{
  if (!busy)
    impl.busyTimer.cancel();
  if (!impl.busySpinner || impl.closed)
    return;
  gtk_widget_set_visible(impl.busySpinner, busy);
  gtk_spinner_set_spinning(GTK_SPINNER(impl.busySpinner), busy);
}

std::optional<WindowGeometry::Size> monitorSize(GtkWindow* window)
{
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!display)
    return std::nullopt;
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) == 0)
    return std::nullopt;
  // Not yet mapped, the window has no monitor of its own; the first is where it will appear
  // on a one-monitor desktop and a fair guess elsewhere.
  GRef<GObject> monitor = adoptGRef(G_OBJECT(g_list_model_get_item(monitors, 0)));
  GdkRectangle area;
  gdk_monitor_get_geometry(GDK_MONITOR(monitor.get()), &area);
  return WindowGeometry::Size{area.width, area.height};
}

std::optional<WindowGeometry::Size> rememberedSize()
{
  auto saved = Preferences::windowSize(windowSizeName);
  if (!saved)
    return std::nullopt;
  return WindowGeometry::Size{saved->width, saved->height};
}

void applyBackground(Impl& impl)
{
  Theme::Color color = Theme::pageBackground();
  auto channel = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_dtostr(alpha, sizeof alpha, std::clamp(color.alpha, 0.0, 1.0));
  char css[160];
  std::snprintf(css, sizeof css, "window.orza-document { background-color: rgba(%d, %d, %d, %s); }",
                channel(color.red), channel(color.green), channel(color.blue), alpha);
  gtk_css_provider_load_from_data(GTK_CSS_PROVIDER(impl.backgroundCSS.get()), css, -1);
  // The page is drawn on the same colour. A transparent view looks the same, but the engine
  // then paints each change over what it drew before without clearing it: a save that
  // shortened a line left the old text showing.
  if (impl.renderView) {
    const GdkRGBA rgba{static_cast<float>(std::clamp(color.red, 0.0, 1.0)),
                       static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                       static_cast<float>(std::clamp(color.blue, 0.0, 1.0)), 1.0f};
    webkit_web_view_set_background_color(impl.renderView->webView(), &rgba);
  }
}

void onDarkChanged(AdwStyleManager*, GParamSpec*, gpointer data)
{
  applyBackground(*static_cast<Impl*>(data));
}

void saveWindowSize(GtkWindow* window)
{
  if (gtk_window_is_maximized(window) || gtk_window_is_fullscreen(window))
    return;
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width > 0 && height > 0)
    Preferences::setWindowSize(windowSizeName, {width, height});
}

gboolean onCloseRequest(GtkWindow* window, gpointer)
{
  saveWindowSize(window);
  return FALSE; // let the window close
}

// Releases the controller through the document controller, from an idle job: the controller
// must not be destroyed inside the window's own "destroy" emission.
void onWindowDestroyed(GtkWidget*, gpointer data)
{
  auto& impl = *static_cast<Impl*>(data);
  impl.closed = true;
  impl.busySpinner = nullptr;
  impl.busyTimer.cancel();
  impl.window = nullptr;
  if (impl.darkHandler) {
    g_signal_handler_disconnect(adw_style_manager_get_default(), impl.darkHandler);
    impl.darkHandler = 0;
  }
  impl.watcher.reset();
  impl.refillHold.reset();
  std::weak_ptr<MarkdownDocument> document = impl.document;
  std::weak_ptr<DocumentWindowController> controller = impl.self;
  MainQueue::post([document, controller] {
    auto open = document.lock();
    if (!open)
      return;
    DocumentController::shared().documentClosed(*open);
    auto current = controller.lock();
    if (current && open->windowController() == current)
      open->closeWindowControllers();
  });
}

std::int64_t elapsedMilliseconds(std::int64_t fromMicros, std::int64_t toMicros)
{
  return (toMicros - fromMicros) / 1000; // integer division truncates toward zero
}

} // namespace

DocumentWindowController::DocumentWindowController(std::shared_ptr<MarkdownDocument> document)
    : impl_(std::make_unique<Impl>())
{
  impl_->document = std::move(document);
}

DocumentWindowController::~DocumentWindowController()
{
  if (impl_->darkHandler)
    g_signal_handler_disconnect(adw_style_manager_get_default(), impl_->darkHandler);
  impl_->watcher.reset();
  if (GtkWindow* window = impl_->window) {
    g_signal_handlers_disconnect_by_data(window, impl_.get());
    gtk_window_destroy(window);
  }
}

std::shared_ptr<DocumentWindowController>
DocumentWindowController::create(std::shared_ptr<MarkdownDocument> document)
{
  auto controller =
      std::shared_ptr<DocumentWindowController>(new DocumentWindowController(std::move(document)));
  controller->build();
  return controller;
}

void DocumentWindowController::build()
{
  Impl& impl = *impl_;
  impl.self = weak_from_this();
  impl.renderView = WebViewPool::shared().dequeue();
  impl.refillHold = WebViewPool::shared().holdRefills();
  impl.findBar = FindBarController::create();
  impl.tocVisible = Preferences::tocVisible();
  impl.printSettings = adoptGRef(gtk_print_settings_new());
  impl.pageSetup = adoptGRef(gtk_page_setup_new());

  GtkApplication* application = nullptr;
  if (GApplication* running = g_application_get_default(); running && GTK_IS_APPLICATION(running))
    application = GTK_APPLICATION(running);
  impl.window =
      GTK_WINDOW(g_object_new(ADW_TYPE_APPLICATION_WINDOW, "application", application, nullptr));
  GtkWindow* window = impl.window;
  gtk_widget_add_css_class(GTK_WIDGET(window), "orza-document");

  WindowGeometry::Size size = WindowGeometry::initialSize(rememberedSize(), monitorSize(window));
  gtk_window_set_default_size(window, size.width, size.height);
  gtk_widget_set_size_request(GTK_WIDGET(window), WindowGeometry::minimumSize.width,
                              WindowGeometry::minimumSize.height);

  impl.backgroundCSS = adoptGRef(G_OBJECT(gtk_css_provider_new()));
  applyBackground(impl);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(impl.backgroundCSS.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  impl.darkHandler = g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                                      G_CALLBACK(onDarkChanged), &impl);

  // Title area: the file's name, its folder as subtitle and the full path as tooltip (there is
  // no file proxy icon on this desktop).
  const auto& path = impl.document->filePath();
  GtkWidget* title =
      adw_window_title_new(path ? WindowTitle::title(*path).c_str() : untitledName,
                           path ? WindowTitle::subtitle(*path, g_get_home_dir()).c_str() : "");
  if (path) {
    GCharPtr displayPath(g_filename_display_name(path->c_str()));
    gtk_widget_set_tooltip_text(title, displayPath.get());
  }
  gtk_window_set_title(window, path ? WindowTitle::title(*path).c_str() : untitledName);
  GtkWidget* headerBar = adw_header_bar_new();
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(headerBar), title);

  GtkWidget* webView = GTK_WIDGET(impl.renderView->webView());
  gtk_widget_set_hexpand(webView, TRUE);
  gtk_widget_set_vexpand(webView, TRUE);
  webkit_web_view_set_zoom_level(impl.renderView->webView(), Preferences::pageZoom());

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), headerBar);
  impl.findBar->setWebView(impl.renderView->webView());
  if (GtkWidget* findBar = impl.findBar->widget())
    gtk_box_append(GTK_BOX(content), findBar);
  gtk_box_append(GTK_BOX(content), webView);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);

  installActions();
  buildHeaderButtons(headerBar);
  impl.busySpinner = gtk_spinner_new();
  gtk_widget_set_visible(impl.busySpinner, FALSE);
  gtk_widget_set_tooltip_text(impl.busySpinner, "Converting the document…");
  adw_header_bar_pack_end(ADW_HEADER_BAR(headerBar), impl.busySpinner);

  g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), &impl);
  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), &impl);

  impl.renderView->setTOCVisible(impl.tocVisible);
  std::weak_ptr<DocumentWindowController> weak = weak_from_this();
  impl.document->setOnChange([weak] {
    if (auto controller = weak.lock())
      controller->render();
  });
  render();
  startWatching();
  updateActionStates();
}

void DocumentWindowController::render()
{
  Impl& impl = *impl_;
  const std::int64_t generation = ++impl.generation;
  auto text = std::make_shared<const std::string>(impl.document->markdown());
  const auto& path = impl.document->filePath();
  std::string base = path ? LocalFileSchemeHandler::baseURL(*path) : std::string("orza://doc/");
  const bool preserveScroll = impl.hasRendered;
  impl.hasRendered = true;
  SignpostInterval interval = Log::signposter().beginInterval("render");
  const std::int64_t start = g_get_monotonic_time();
  if (!impl.busyTimer.pending() &&
      !(impl.busySpinner && gtk_widget_get_visible(impl.busySpinner))) {
    std::weak_ptr<DocumentWindowController> weakSelf = weak_from_this();
    impl.busyTimer = MainQueue::Timer(kBusyDelay, [weakSelf] {
      if (auto controller = weakSelf.lock())
        showBusy(*controller->impl_, true);
    });
  }

  WorkQueue::submit([self = shared_from_this(), text, generation, base = std::move(base),
                     preserveScroll, interval, start]() mutable {
    auto blocks = std::make_shared<std::vector<std::uint32_t>>();
    auto html = std::make_shared<std::string>(
        DocumentHTML::makeForPage(*text, DocumentHTML::kPageTextLimit, blocks.get()));
    const std::int64_t parseEnd = g_get_monotonic_time();
    std::weak_ptr<DocumentWindowController> weak = self;

    MainQueue::post([weak, generation, html, blocks, base = std::move(base), preserveScroll,
                     interval, text, parseEnd, start] {
      auto controller = weak.lock();
      if (!controller)
        return;
      Impl& impl = *controller->impl_;
      if (impl.closed || generation != impl.generation)
        return;
      showBusy(impl, false);
      impl.renderView->display(
          std::move(*html), base, preserveScroll,
          [weak, interval, text, parseEnd, start](const std::string& status) {
            Log::signposter().endInterval(interval);
            const std::int64_t end = g_get_monotonic_time();
            ORZA_LOG(Log::render(), Log::Default,
                     "rendered %ld bytes: parse %ld ms, total %ld ms, %s",
                     static_cast<long>(text->size()),
                     static_cast<long>(elapsedMilliseconds(start, parseEnd)),
                     static_cast<long>(elapsedMilliseconds(start, end)), status.c_str());
            auto controller = weak.lock();
            if (!controller)
              return;
            controller->impl_->refillHold.reset();
            if (controller->impl_->onDisplayed)
              controller->impl_->onDisplayed(status);
          },
          *blocks);
    });

    // This job may hold the last reference (the window closed while it ran). Hand it back to
    // the main thread so the window and the web view are released there, after the delivery
    // above has found the window closed.
    MainQueue::post([self = std::move(self)] {});
  });
}

void DocumentWindowController::startWatching()
{
  const auto& path = impl_->document->filePath();
  if (!path)
    return;
  std::weak_ptr<DocumentWindowController> weak = weak_from_this();
  impl_->watcher = std::make_unique<FileWatcher>(*path, [weak] {
    if (auto controller = weak.lock())
      controller->impl_->document->reloadFromDisk();
  });
}

void DocumentWindowController::present()
{
  if (impl_->window && !impl_->closed)
    gtk_window_present(impl_->window);
}

void DocumentWindowController::runPrintDialog()
{
  MarkdownDocument::PrintOperation print = impl_->document->printOperation(nullptr);
  if (!print.operation || impl_->closed) {
    if (impl_->window)
      gtk_widget_error_bell(GTK_WIDGET(impl_->window));
    return;
  }
  auto* operation = WEBKIT_PRINT_OPERATION(print.operation.get());
  g_signal_connect(
      operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
        ORZA_LOG(Log::render(), Log::Error, "printing failed: %s", error ? error->message : "");
      }),
      nullptr);
  if (webkit_print_operation_run_dialog(operation, impl_->window) !=
      WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
    return;
  // The job runs after the dialog closes; keep the operation until it reports the end.
  GObject* kept = G_OBJECT(g_object_ref(operation));
  auto release = +[](WebKitPrintOperation*, gpointer data) {
    g_signal_handlers_disconnect_by_data(data, data);
    g_idle_add_once([](gpointer object) { g_object_unref(object); }, data);
  };
  g_signal_connect(operation, "finished", G_CALLBACK(release), kept);
}

GtkWindow* DocumentWindowController::window() const
{
  return impl_->window;
}
MarkdownDocument& DocumentWindowController::document() const
{
  return *impl_->document;
}
RenderView& DocumentWindowController::renderView() const
{
  return *impl_->renderView;
}
FindBarController& DocumentWindowController::findBar() const
{
  return *impl_->findBar;
}
std::int64_t DocumentWindowController::generation() const
{
  return impl_->generation;
}
bool DocumentWindowController::hasRendered() const
{
  return impl_->hasRendered;
}
bool DocumentWindowController::tocVisible() const
{
  return impl_->tocVisible;
}
void DocumentWindowController::setTOCVisibleFlag(bool visible)
{
  impl_->tocVisible = visible;
}
GtkPrintSettings* DocumentWindowController::printSettings() const
{
  return impl_->printSettings.get();
}
GtkPageSetup* DocumentWindowController::pageSetup() const
{
  return impl_->pageSetup.get();
}

void DocumentWindowController::setOnDisplayed(std::function<void(const std::string&)> callback)
{
  impl_->onDisplayed = std::move(callback);
}

} // namespace orza
