#include "Document/DocumentWindowController.h"

#include "Document/FindBarController.h"
#include "Document/MarkdownDocument.h"
#include "Render/RenderView.h"
#include "Render/WebViewPool.h"

#include <adwaita.h>

namespace orza {

struct DocumentWindowController::Impl {
  std::shared_ptr<MarkdownDocument> document;
  std::shared_ptr<RenderView> renderView;
  std::shared_ptr<FindBarController> findBar;
  GtkWindow* window = nullptr;
  std::int64_t generation = 0;
  bool hasRendered = false;
  bool tocVisible = true;
  std::function<void(const std::string&)> onDisplayed;
};

DocumentWindowController::DocumentWindowController(std::shared_ptr<MarkdownDocument> document)
    : impl_(std::make_unique<Impl>())
{
  impl_->document = std::move(document);
}

DocumentWindowController::~DocumentWindowController() = default;

std::shared_ptr<DocumentWindowController> DocumentWindowController::create(std::shared_ptr<MarkdownDocument> document)
{
  auto controller = std::shared_ptr<DocumentWindowController>(new DocumentWindowController(std::move(document)));
  controller->build();
  return controller;
}

void DocumentWindowController::build()
{
  impl_->renderView = WebViewPool::shared().dequeue();
  impl_->findBar = FindBarController::create();
}

GtkWindow* DocumentWindowController::window() const { return impl_->window; }
MarkdownDocument& DocumentWindowController::document() const { return *impl_->document; }
RenderView& DocumentWindowController::renderView() const { return *impl_->renderView; }
FindBarController& DocumentWindowController::findBar() const { return *impl_->findBar; }
std::int64_t DocumentWindowController::generation() const { return impl_->generation; }
bool DocumentWindowController::hasRendered() const { return impl_->hasRendered; }
bool DocumentWindowController::tocVisible() const { return impl_->tocVisible; }
void DocumentWindowController::setTOCVisibleFlag(bool visible) { impl_->tocVisible = visible; }
void DocumentWindowController::present() {}
void DocumentWindowController::setOnDisplayed(std::function<void(const std::string&)> callback)
{
  impl_->onDisplayed = std::move(callback);
}
void DocumentWindowController::render() {}
void DocumentWindowController::startWatching() {}

} // namespace orza
