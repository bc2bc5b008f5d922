// The parts of MarkdownDocument that need its window: the window controller and printing.

#include "Document/MarkdownDocument.h"

#include "Document/DocumentWindowController.h"
#include "Render/RenderView.h"
#include "Support/GRefGtk.h"

namespace orza {

void MarkdownDocument::makeWindowControllers()
{
  if (controller_)
    return; // exactly one window per document
  controller_ = DocumentWindowController::create(shared_from_this());
}

void MarkdownDocument::closeWindowControllers()
{
  // Moved out first: the controller's destructor may reach back into this document.
  auto controller = std::move(controller_);
  controller_.reset();
  controller.reset();
}

MarkdownDocument::PrintOperation MarkdownDocument::printOperation(GtkPrintSettings* settings)
{
  PrintOperation result;
  if (!controller_) {
    result.error.reset(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
    return result;
  }

  // Settings passed in win over the document's page setup for this print only: both are
  // copies, so the document's own setup is left as it was.
  GRef<GtkPrintSettings> merged = adoptGRef(gtk_print_settings_copy(controller_->printSettings()));
  if (settings) {
    gtk_print_settings_foreach(
        settings,
        [](const char* key, const char* value, gpointer target) {
          gtk_print_settings_set(GTK_PRINT_SETTINGS(target), key, value);
        },
        merged.get());
  }
  GRef<GtkPageSetup> pageSetup = adoptGRef(gtk_page_setup_copy(controller_->pageSetup()));

  GRef<WebKitPrintOperation> operation =
      adoptGRef(webkit_print_operation_new(controller_->renderView().webView()));
  webkit_print_operation_set_print_settings(operation.get(), merged.get());
  webkit_print_operation_set_page_setup(operation.get(), pageSetup.get());
  result.operation = GRef<GObject>(G_OBJECT(operation.get()));
  return result;
}

} // namespace orza
