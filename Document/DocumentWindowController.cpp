#include "Document/DocumentWindowController.h"

#include "Document/DocumentPrinter.h"
#include "Document/DocumentWindow.h"
#include "Document/DocumentWindowCommands.h"
#include "Document/FindBarController.h"
#include "Document/HeadingPicker.h"
#include "Document/MarkdownDocument.h"
#include "Document/ReadingCommands.h"
#include "Document/ReadingPlaceKeeper.h"
#include "Document/RenderPipeline.h"
#include "Document/WindowContext.h"
#include "Document/WindowTitle.h"
#include "Render/DocumentHTML.h"
#include "Render/LinkRouter.h"
#include "Render/RenderView.h"
#include "Render/WebViewPool.h"
#include "Support/MainQueue.h"
#include "Support/SignalConnection.h"
#include "Watch/FileWatcher.h"

namespace orza {

struct DocumentWindowController::Impl {
  std::shared_ptr<MarkdownDocument> document;
  WindowContext context;
  std::shared_ptr<RenderView> renderView;
  // Keeps the pool from starting the next spare's web process until this window's first page is
  // on screen (or the window is gone).
  std::shared_ptr<void> refillHold;
  std::shared_ptr<FindBarController> findBar;
  std::unique_ptr<DocumentPrinter> printer;
  std::unique_ptr<DocumentWindow> chrome;
  std::shared_ptr<RenderPipeline> pipeline;
  std::shared_ptr<DocumentWindowCommands> commands;
  std::unique_ptr<ReadingPlaceKeeper> place;
  std::shared_ptr<HeadingPicker> picker;
  std::shared_ptr<ReadingCommands> reading;
  std::unique_ptr<FileWatcher> watcher;
  std::function<void(const std::string&)> onDisplayed;
  // The heading to show once the first display has completed ("" for none), and whether it
  // has: before then the page may still be receiving the document in pieces.
  std::string pendingFragment;
  bool displayed = false;
  // Set once the window has been destroyed; the controller may live on a little while, and
  // nothing may be shown after this.
  bool closed = false;
};

DocumentWindowController::DocumentWindowController(std::shared_ptr<MarkdownDocument> document,
                                                   const WindowContext& context)
    : impl_(std::make_unique<Impl>())
{
  impl_->document = std::move(document);
  impl_->context = context;
}

DocumentWindowController::~DocumentWindowController()
{
  // A window closed by its document's controller goes without its "destroy" reaching this.
  rememberPlace();
  impl_->watcher.reset();
  if (impl_->pipeline)
    impl_->pipeline->close();
  // The chrome destroys the window if the user has not; its handlers find no controller then.
  impl_->chrome.reset();
}

std::shared_ptr<DocumentWindowController>
DocumentWindowController::create(std::shared_ptr<MarkdownDocument> document,
                                 const WindowContext& context)
{
  auto controller = std::shared_ptr<DocumentWindowController>(
      new DocumentWindowController(std::move(document), context));
  controller->build();
  return controller;
}

void DocumentWindowController::build()
{
  Impl& impl = *impl_;
  std::weak_ptr<DocumentWindowController> weak = weak_from_this();
  impl.renderView = WebViewPool::shared().dequeue();
  impl.refillHold = WebViewPool::shared().holdRefills();
  impl.findBar = FindBarController::create();
  impl.printer = std::make_unique<DocumentPrinter>(impl.renderView->webView());
  WebKitWebView* page = impl.renderView->webView();

  impl.chrome = std::make_unique<DocumentWindow>(
      impl.context.application, impl.document->filePath(), page, impl.findBar->widget());
  impl.place = std::make_unique<ReadingPlaceKeeper>(impl.document->filePath(), *impl.renderView);
  webkit_web_view_set_zoom_level(page, impl.place->openingZoom());
  impl.findBar->setWebView(page);

  DocumentWindowCommands::Targets targets;
  targets.window = impl.chrome->window();
  targets.renderView = impl.renderView.get();
  targets.findBar = impl.findBar.get();
  targets.document = impl.document.get();
  targets.printer = impl.printer.get();
  targets.desktop = impl.context.desktop;
  targets.openDocument = impl.context.openDocument;
  impl.commands =
      DocumentWindowCommands::install(std::move(targets), impl.place->openingTOCVisible());
  impl.picker = HeadingPicker::create(impl.renderView);
  impl.chrome->addOverPage(impl.picker->widget());
  impl.reading = ReadingCommands::install(impl.chrome->window(), impl.renderView, impl.picker);

  impl.pipeline = RenderPipeline::create(impl.renderView, [weak](bool busy) {
    if (auto controller = weak.lock())
      controller->impl_->chrome->setBusy(busy);
  });
  impl.pipeline->setOnDisplayed([weak](const std::string& status) {
    auto controller = weak.lock();
    if (!controller)
      return;
    controller->impl_->refillHold.reset();
    controller->impl_->displayed = true;
    if (!controller->impl_->pendingFragment.empty())
      controller->impl_->renderView->reveal(std::exchange(controller->impl_->pendingFragment, {}));
    controller->impl_->findBar->pageChanged();
    if (controller->impl_->onDisplayed) {
      auto callback = controller->impl_->onDisplayed;
      callback(status);
    }
  });

  // Links leave the page for the desktop or open other documents, through the application.
  impl.renderView->setLinkHandler([weak](const std::string& url) {
    auto controller = weak.lock();
    if (!controller || !controller->impl_->context.desktop)
      return;
    // Copies: following the link may close this window.
    DesktopServices& desktop = *controller->impl_->context.desktop;
    auto openDocument = controller->impl_->context.openDocument;
    LinkRouter::open(url, desktop, openDocument);
  });

  connectWeak<&DocumentWindowController::onWindowDestroyed>(impl.chrome->window(), "destroy", weak);

  impl.renderView->setTOCVisible(impl.commands->tocVisible());
  impl.document->setOnChange([weak] {
    if (auto controller = weak.lock())
      controller->render();
  });
  // Where the window opens: where the reader left the file, unless it was asked to open at a
  // place of its own (a fragment), which must win and so replaces this call.
  impl.place->openAtStoredPlace();
  render();
  startWatching();
}

void DocumentWindowController::rememberPlace()
{
  Impl& impl = *impl_;
  if (!impl.place || !impl.commands || !impl.renderView)
    return;
  impl.place->windowClosing(webkit_web_view_get_zoom_level(impl.renderView->webView()),
                            impl.commands->tocVisible());
}

void DocumentWindowController::onWindowDestroyed(DocumentWindowController& self, GtkWindow*)
{
  self.onDestroyed();
}

// Releases the controller through the document controller, from an idle job: the controller
// must not be destroyed inside the window's own "destroy" emission.
void DocumentWindowController::onDestroyed()
{
  Impl& impl = *impl_;
  impl.closed = true;
  rememberPlace();
  impl.pipeline->close();
  impl.chrome->forget();
  impl.commands->windowDestroyed();
  impl.reading->windowDestroyed();
  impl.watcher.reset();
  impl.refillHold.reset();
  std::weak_ptr<MarkdownDocument> document = impl.document;
  std::weak_ptr<DocumentWindowController> controller = weak_from_this();
  auto documentClosed = impl.context.documentClosed;
  MainQueue::post([document, controller, documentClosed] {
    auto open = document.lock();
    if (!open)
      return;
    if (documentClosed)
      documentClosed(*open);
    // A document that no controller keeps (made directly, as tests do) lets go of its window
    // here.
    auto current = controller.lock();
    if (current && open->windowController() == current)
      open->closeWindowController();
  });
}

void DocumentWindowController::render()
{
  const MarkdownDocument& document = *impl_->document;
  if (const auto& refusal = document.refusal()) {
    const std::string name = document.filePath() ? WindowTitle::title(*document.filePath()) : "";
    const std::string message = refusal->kind == MarkdownDocument::Refusal::Kind::TooLarge
                                    ? DocumentHTML::tooLargeMessage(name, refusal->size)
                                    : DocumentHTML::noMemoryMessage(name);
    impl_->pipeline->showNotice(DocumentHTML::noticeFragment(message));
    return;
  }
  impl_->pipeline->render(document.sharedMarkdown(), document.filePath());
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
  if (!impl_->closed)
    impl_->chrome->present();
}

void DocumentWindowController::revealFragment(const std::string& fragment)
{
  if (impl_->closed || fragment.empty())
    return;
  if (impl_->displayed) {
    impl_->renderView->reveal(fragment);
    return;
  }
  // The fragment wins over where the reader left the file: the first display opens at the top
  // and goes to the heading from there.
  impl_->place->giveWay();
  impl_->pendingFragment = fragment;
}

void DocumentWindowController::runPrintDialog()
{
  if (impl_->closed || !impl_->chrome->window())
    return;
  // As the print command does: the page readies itself for paper first.
  std::weak_ptr<DocumentWindowController> weak = weak_from_this();
  impl_->renderView->preparePrint([weak] {
    auto self = weak.lock();
    if (!self || self->impl_->closed || !self->impl_->chrome->window())
      return;
    std::weak_ptr<RenderView> view = self->impl_->renderView;
    self->impl_->printer->runDialog(self->impl_->chrome->window(), [view] {
      if (auto page = view.lock())
        page->endPrint();
    });
  });
}

GtkWindow* DocumentWindowController::window() const
{
  return impl_->chrome->window();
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
DocumentPrinter& DocumentWindowController::printer() const
{
  return *impl_->printer;
}
HeadingPicker& DocumentWindowController::headingPicker() const
{
  return *impl_->picker;
}
ReadingCommands& DocumentWindowController::readingCommands() const
{
  return *impl_->reading;
}
const ReadingPlace& DocumentWindowController::readingPlace() const
{
  return impl_->place->place();
}
std::int64_t DocumentWindowController::generation() const
{
  return impl_->pipeline->generation();
}
bool DocumentWindowController::hasRendered() const
{
  return impl_->pipeline->hasRendered();
}
bool DocumentWindowController::tocVisible() const
{
  return impl_->commands->tocVisible();
}
void DocumentWindowController::setTOCVisibleFlag(bool visible)
{
  impl_->commands->setTOCVisibleFlag(visible);
}
GtkPrintSettings* DocumentWindowController::printSettings() const
{
  return impl_->printer->printSettings();
}
GtkPageSetup* DocumentWindowController::pageSetup() const
{
  return impl_->printer->pageSetup();
}
void DocumentWindowController::setOnDisplayed(std::function<void(const std::string&)> callback)
{
  impl_->onDisplayed = std::move(callback);
}
void DocumentWindowController::toggleTOC()
{
  impl_->commands->toggleTOC();
}
void DocumentWindowController::zoomInDocument()
{
  impl_->commands->zoomInDocument();
}
void DocumentWindowController::zoomOutDocument()
{
  impl_->commands->zoomOutDocument();
}
void DocumentWindowController::actualSizeDocument()
{
  impl_->commands->actualSizeDocument();
}
bool DocumentWindowController::canZoomIn() const
{
  return impl_->commands->canZoomIn();
}
bool DocumentWindowController::canZoomOut() const
{
  return impl_->commands->canZoomOut();
}

} // namespace orza
