#include "Document/MarkdownDocument.h"

#include "Document/TextDecoding.h"

namespace orza {

MarkdownDocument::MarkdownDocument(std::optional<std::string> path) : path_(std::move(path)) {}
MarkdownDocument::~MarkdownDocument() = default;

std::shared_ptr<MarkdownDocument> MarkdownDocument::create(std::optional<std::string> path)
{
  return std::shared_ptr<MarkdownDocument>(new MarkdownDocument(std::move(path)));
}

std::string MarkdownDocument::decode(std::string_view data) { return TextDecoding::decode(data); }

bool MarkdownDocument::textsEqual(std::string_view a, std::string_view b) { return a == b; }

void MarkdownDocument::readFromData(std::string_view data) { apply(decode(data)); }

void MarkdownDocument::apply(std::string text)
{
  if (textsEqual(text, markdown_))
    return;
  markdown_ = std::move(text);
  if (onChange_)
    onChange_();
}

void MarkdownDocument::reloadFromDisk() {}

GErrorPtr MarkdownDocument::dataForSaving() const
{
  return GErrorPtr(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
}

} // namespace orza
