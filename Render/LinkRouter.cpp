#include "Render/LinkRouter.h"

namespace orza {

namespace {
LinkRouter::DocumentOpener& documentOpener()
{
  static LinkRouter::DocumentOpener opener;
  return opener;
}
} // namespace

void LinkRouter::open(const std::string&) {}

void LinkRouter::setDocumentOpener(DocumentOpener opener)
{
  documentOpener() = std::move(opener);
}

} // namespace orza
