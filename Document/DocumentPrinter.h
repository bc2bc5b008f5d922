#pragma once
// Printing one document window's page (the print dialog also prints to a PDF file). Keeps the
// document's page setup for as long as its window is open; each print merges its settings over
// copies and never changes them.

#include "Render/GRefWebKit.h"

#include <functional>

namespace orza {

class DocumentPrinter {
public:
  // `webView` is the page to print; it outlives the printer.
  explicit DocumentPrinter(WebKitWebView* webView);
  DocumentPrinter(const DocumentPrinter&) = delete;
  DocumentPrinter& operator=(const DocumentPrinter&) = delete;

  GtkPrintSettings* printSettings() const { return printSettings_.get(); }
  GtkPageSetup* pageSetup() const { return pageSetup_.get(); }

  // A print operation for the page with `settings` (may be null) merged over a copy of the
  // document's settings, and a copy of its page setup.
  GRef<WebKitPrintOperation> operation(GtkPrintSettings* settings) const;

  // Shows the print dialog for `parent` and keeps the operation until its job has finished;
  // `ended` runs then, or once the dialog was cancelled.
  void runDialog(GtkWindow* parent, std::function<void()> ended) const;

private:
  WebKitWebView* webView_;
  GRef<GtkPrintSettings> printSettings_;
  GRef<GtkPageSetup> pageSetup_;
};

} // namespace orza
