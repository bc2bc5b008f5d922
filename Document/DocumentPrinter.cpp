#include "Document/DocumentPrinter.h"

#include "Support/Log.h"

namespace orza {

namespace {

constexpr const char* kEndedKey = "orza-print-ended";

void runEnded(WebKitPrintOperation* operation)
{
  auto* ended =
      static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(operation), kEndedKey));
  if (ended && *ended)
    (*ended)();
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer)
{
  ORZA_LOG(Log::render(), Log::Error, "printing failed: %s", error ? error->message : "");
}

// The job runs after the dialog closes; the operation's reference, handed over with the
// connection, goes when the job reports its end (from an idle callback: not inside the
// operation's own emission).
void onPrintFinished(WebKitPrintOperation* operation, gpointer data)
{
  g_signal_handlers_disconnect_by_func(operation, reinterpret_cast<gpointer>(onPrintFinished),
                                       data);
  runEnded(operation);
  g_idle_add_once([](gpointer held) { g_object_unref(held); }, data);
}

} // namespace

DocumentPrinter::DocumentPrinter(WebKitWebView* webView)
    : webView_(webView), printSettings_(adoptGRef(gtk_print_settings_new())),
      pageSetup_(adoptGRef(gtk_page_setup_new()))
{
}

GRef<WebKitPrintOperation> DocumentPrinter::operation(GtkPrintSettings* settings) const
{
  // Settings passed in win over the document's page setup for this print only: both are
  // copies, so the document's own setup is left as it was.
  GRef<GtkPrintSettings> merged = adoptGRef(gtk_print_settings_copy(printSettings_.get()));
  if (settings) {
    gtk_print_settings_foreach(
        settings,
        [](const char* key, const char* value, gpointer target) {
          gtk_print_settings_set(GTK_PRINT_SETTINGS(target), key, value);
        },
        merged.get());
  }
  GRef<GtkPageSetup> pageSetup = adoptGRef(gtk_page_setup_copy(pageSetup_.get()));

  GRef<WebKitPrintOperation> operation = adoptGRef(webkit_print_operation_new(webView_));
  webkit_print_operation_set_print_settings(operation.get(), merged.get());
  webkit_print_operation_set_page_setup(operation.get(), pageSetup.get());
  return operation;
}

void DocumentPrinter::runDialog(GtkWindow* parent, std::function<void()> ended) const
{
  GRef<WebKitPrintOperation> print = operation(nullptr);
  g_signal_connect(print.get(), "failed", G_CALLBACK(onPrintFailed), nullptr);
  g_object_set_data_full(G_OBJECT(print.get()), kEndedKey,
                         new std::function<void()>(std::move(ended)),
                         [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  if (webkit_print_operation_run_dialog(print.get(), parent) !=
      WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    runEnded(print.get());
    return;
  }
  WebKitPrintOperation* kept = print.release();
  g_signal_connect(kept, "finished", G_CALLBACK(onPrintFinished), kept);
}

} // namespace orza
