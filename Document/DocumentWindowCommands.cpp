// The commands of a document window: contents, find, zoom, reload, reveal and print, their
// actions, the header-bar buttons and the actions' enabled state.

#include "Document/DocumentWindowController.h"

namespace orza {

void DocumentWindowController::installActions() {}
void DocumentWindowController::buildHeaderButtons(GtkWidget*) {}
void DocumentWindowController::updateActionStates() {}
void DocumentWindowController::toggleTOC() {}
void DocumentWindowController::showFind() {}
void DocumentWindowController::findNextMatch() {}
void DocumentWindowController::findPreviousMatch() {}
void DocumentWindowController::useSelectionForFind() {}
void DocumentWindowController::zoomInDocument() {}
void DocumentWindowController::zoomOutDocument() {}
void DocumentWindowController::actualSizeDocument() {}
void DocumentWindowController::reloadDocument() {}
void DocumentWindowController::revealInFinder() {}
void DocumentWindowController::printDocument() {}
bool DocumentWindowController::canZoomIn() const { return true; }
bool DocumentWindowController::canZoomOut() const { return true; }
bool DocumentWindowController::canFindAgain() const { return false; }

} // namespace orza
