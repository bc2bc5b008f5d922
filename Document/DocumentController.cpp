#include "Document/DocumentController.h"

#include "Document/MarkdownDocument.h"

namespace orza {

struct DocumentController::Impl {
  std::vector<std::shared_ptr<MarkdownDocument>> documents;
};

DocumentController::DocumentController() : impl_(std::make_unique<Impl>()) {}
DocumentController::~DocumentController() = default;

DocumentController& DocumentController::shared()
{
  static DocumentController* controller = new DocumentController; // lives for the process
  return *controller;
}

void DocumentController::openDocument(const std::string&, Opened done)
{
  if (done)
    done(nullptr);
}

void DocumentController::showOpenDialog(GtkWindow*) {}

std::vector<std::shared_ptr<MarkdownDocument>> DocumentController::documents() const { return impl_->documents; }

std::shared_ptr<MarkdownDocument> DocumentController::documentForPath(const std::string&) const { return nullptr; }

void DocumentController::documentClosed(const MarkdownDocument&) {}

} // namespace orza
