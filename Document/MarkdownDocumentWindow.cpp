// The parts of MarkdownDocument that need its window: the window controller and printing.

#include "Document/MarkdownDocument.h"

#include "Document/DocumentWindowController.h"

namespace orza {

void MarkdownDocument::makeWindowControllers() {}

void MarkdownDocument::closeWindowControllers() { controller_.reset(); }

MarkdownDocument::PrintOperation MarkdownDocument::printOperation(GtkPrintSettings*)
{
  PrintOperation result;
  result.error.reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
  return result;
}

} // namespace orza
