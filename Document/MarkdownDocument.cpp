#include "Document/MarkdownDocument.h"

#include "Document/DocumentPrinter.h"
#include "Document/DocumentWindowController.h"
#include "Document/TextDecoding.h"
#include "Document/TextEquivalence.h"
#include "Support/MainQueue.h"
#include "Support/RegularFile.h"

namespace orza {

MarkdownDocument::MarkdownDocument(std::optional<std::string> path) : path_(std::move(path)) {}
MarkdownDocument::~MarkdownDocument() = default;

std::shared_ptr<MarkdownDocument> MarkdownDocument::create(std::optional<std::string> path)
{
  return std::shared_ptr<MarkdownDocument>(new MarkdownDocument(std::move(path)));
}

std::string MarkdownDocument::decode(std::string_view data)
{
  return TextDecoding::decode(data);
}

bool MarkdownDocument::textsEqual(std::string_view a, std::string_view b)
{
  return TextEquivalence::canonicallyEquivalent(a, b);
}

void MarkdownDocument::readFromData(std::string_view data)
{
  applyFromAnyThread(decode(data));
}

void MarkdownDocument::readFromBytes(std::string bytes)
{
  applyFromAnyThread(TextDecoding::decode(std::move(bytes)));
}

void MarkdownDocument::applyFromAnyThread(std::string text)
{
  // Off the main thread the reader waits here until the text is in place; the apply holds the
  // document weakly, so a document closed meanwhile is simply skipped.
  std::weak_ptr<MarkdownDocument> weak = weak_from_this();
  MainQueue::sync([&] {
    if (auto self = weak.lock())
      self->apply(std::move(text));
  });
}

void MarkdownDocument::apply(std::string text)
{
  if (textsEqual(text, markdown_))
    return;
  markdown_ = std::move(text);
  if (onChange_) {
    auto callback = onChange_;
    callback();
  }
}

void MarkdownDocument::reloadFromDisk()
{
  if (!path_)
    return;
  RegularFile::Result contents = RegularFile::read(*path_);
  if (!contents.ok())
    return;
  modificationDate_ = contents.modifiedMicros;
  readFromBytes(std::move(contents.bytes));
}

GErrorPtr MarkdownDocument::dataForSaving() const
{
  return GErrorPtr(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
}

void MarkdownDocument::makeWindowController(const WindowContext& context)
{
  if (controller_)
    return; // exactly one window per document
  controller_ = DocumentWindowController::create(shared_from_this(), context);
}

void MarkdownDocument::closeWindowController()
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
  result.operation = controller_->printer().operation(settings);
  return result;
}

} // namespace orza
