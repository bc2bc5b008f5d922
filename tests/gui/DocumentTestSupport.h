#pragma once
// Helpers for the document window and document controller tests: opening files through the
// controller, counting displays, reading the page back and capturing log lines.

#include "Document/DocumentController.h"
#include "Document/DocumentWindowController.h"
#include "Document/MarkdownDocument.h"
#include "Render/GRefWebKit.h"
#include "Render/RenderView.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestDocuments.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orza::test {

inline std::string articleText(DocumentWindowController& controller)
{
  return evaluate(controller.renderView().webView(),
                  "(document.getElementById('content') || {textContent: ''}).textContent");
}

inline double scrollY(DocumentWindowController& controller)
{
  return std::stod("0" + evaluate(controller.renderView().webView(), "String(window.scrollY)"));
}

// Runs `callback` after each display of `controller` for as long as this object lives. The
// controller may outlive a test's frame (its document closes in the fixture's TearDown), and a
// display completing late then finds nothing to call.
class OnDisplayed {
public:
  OnDisplayed(DocumentWindowController& controller,
              std::function<void(const std::string& status)> callback)
      : controller_(controller.weak_from_this())
  {
    controller.setOnDisplayed(std::move(callback));
  }
  ~OnDisplayed()
  {
    if (auto controller = controller_.lock())
      controller->setOnDisplayed(nullptr);
  }
  OnDisplayed(const OnDisplayed&) = delete;
  OnDisplayed& operator=(const OnDisplayed&) = delete;

private:
  std::weak_ptr<DocumentWindowController> controller_;
};

// Counts a window's completed displays, with the status of the last one.
struct DisplayCounter {
  int count = 0;
  std::string lastStatus;

  // Starts counting afresh for `controller`.
  void attach(DocumentWindowController& controller)
  {
    count = 0;
    lastStatus.clear();
    hook.emplace(controller, [this](const std::string& status) {
      ++count;
      lastStatus = status;
    });
  }
  bool waitFor(int wanted, double seconds = 20)
  {
    return spinUntil([&] { return count >= wanted; }, seconds);
  }

  std::optional<OnDisplayed> hook;
};

// Opens `path` through the shared document controller and waits for the answer.
inline std::shared_ptr<MarkdownDocument> openAndWait(const std::string& path, double seconds = 20)
{
  struct Result {
    bool done = false;
    std::shared_ptr<MarkdownDocument> document;
  };
  auto result = std::make_shared<Result>();
  test::documents().openDocument(path, [result](std::shared_ptr<MarkdownDocument> document) {
    result->done = true;
    result->document = std::move(document);
  });
  spinUntil([&] { return result->done; }, seconds);
  return result->document;
}

// The first spinner in the widget tree under `widget` (a window's busy indicator), or null.
inline GtkWidget* findSpinner(GtkWidget* widget)
{
  if (GTK_IS_SPINNER(widget))
    return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = findSpinner(child))
      return found;
  return nullptr;
}

// Every toplevel window that is an AdwMessageDialog.
inline std::vector<GtkWindow*> openAlerts()
{
  std::vector<GtkWindow*> alerts;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (ADW_IS_MESSAGE_DIALOG(item.get()))
      alerts.push_back(GTK_WINDOW(item.get()));
  }
  return alerts;
}

inline int openDocumentWindows()
{
  int count = 0;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (gtk_widget_has_css_class(GTK_WIDGET(item.get()), "orza-document"))
      ++count;
  }
  return count;
}

// Closes every open document and alert, so each test starts from an empty desktop.
inline void closeEverything()
{
  for (GtkWindow* alert : openAlerts())
    gtk_window_destroy(alert);
  for (auto& document : test::documents().documents())
    test::documents().documentClosed(*document);
  spinUntil([] { return openDocumentWindows() == 0 && openAlerts().empty(); }, 10);
  // A destroyed window hands its controller back through a posted job.
  waitForPostedJobs();
}

// Log lines of the Orza channels. GLib takes one writer per process; it is installed on
// first use and keeps forwarding to the default writer.
class LogCapture {
public:
  explicit LogCapture(const char* domains = "orza-render orza-app")
  {
    static std::once_flag installed;
    std::call_once(installed, [] { g_log_set_writer_func(write, nullptr, nullptr); });
    // g_setenv may itself log, so the lock is never held around it.
    previousDebug_ = g_getenv("G_MESSAGES_DEBUG") ? g_getenv("G_MESSAGES_DEBUG") : "";
    g_setenv("G_MESSAGES_DEBUG", domains, TRUE);
    std::lock_guard lock(mutex());
    active() = this;
  }
  ~LogCapture()
  {
    {
      std::lock_guard lock(mutex());
      active() = nullptr;
    }
    if (previousDebug_.empty())
      g_unsetenv("G_MESSAGES_DEBUG");
    else
      g_setenv("G_MESSAGES_DEBUG", previousDebug_.c_str(), TRUE);
  }

  std::vector<std::string> lines(const std::string& domain) const
  {
    std::lock_guard lock(mutex());
    std::vector<std::string> found;
    for (const auto& [lineDomain, message] : lines_) {
      if (lineDomain == domain)
        found.push_back(message);
    }
    return found;
  }

private:
  static std::mutex& mutex()
  {
    static std::mutex shared;
    return shared;
  }
  static LogCapture*& active()
  {
    static LogCapture* current = nullptr;
    return current;
  }
  static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer data)
  {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
      std::string key = fields[i].key;
      if (key == "GLIB_DOMAIN" && fields[i].value)
        domain = static_cast<const char*>(fields[i].value);
      else if (key == "MESSAGE" && fields[i].value)
        message = static_cast<const char*>(fields[i].value);
    }
    {
      std::lock_guard lock(mutex());
      if (active() && domain.rfind("orza-", 0) == 0) {
        active()->lines_.emplace_back(domain, message);
        return G_LOG_WRITER_HANDLED;
      }
    }
    return g_log_writer_default(level, fields, count, data);
  }

  std::vector<std::pair<std::string, std::string>> lines_;
  std::string previousDebug_;
};

// A fixture that starts and ends with no window open, with a temporary folder and a display
// counter for the window it opens.
class DocumentWindowFixture : public testing::Test {
protected:
  void SetUp() override { closeEverything(); }
  void TearDown() override { closeEverything(); }

  // Opens `path` through the document controller and waits for its first display.
  std::shared_ptr<DocumentWindowController> openShown(const std::filesystem::path& path)
  {
    auto document = openAndWait(path.string());
    if (!document || !document->windowController())
      return nullptr;
    auto controller = document->windowController();
    displays.attach(*controller);
    if (!displays.waitFor(1))
      return nullptr;
    return controller;
  }

  TempDir dir;
  DisplayCounter displays;
};

} // namespace orza::test
