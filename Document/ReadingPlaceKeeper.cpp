/*
 * Carries a file's reading place, zoom and contents visibility from the store into a window and
 * back. The constructor looks the file up once, then page reports overwrite the place in the
 * shared state. Closing writes that place with the zoom and contents visibility it is given.
 */
#include "Document/ReadingPlaceKeeper.h"

#include "Render/RenderView.h"
#include "Support/Preferences.h"
#include "Support/ReadingPlaceStore.h"

namespace orza {

// Shared with the render view's place handler, which holds it weakly: the render view may
// outlive the window for a moment.
struct ReadingPlaceKeeper::State {
  std::optional<std::string> path;
  std::optional<DocumentView> stored;
  ReadingPlace place;
  // Not owned: the render view must still exist when openAtStoredPlace or giveWay uses it.
  RenderView* renderView = nullptr;
  bool closed = false;
};

ReadingPlaceKeeper::ReadingPlaceKeeper(const std::optional<std::string>& path,
                                       RenderView& renderView)
    : state_(std::make_shared<State>())
{
  state_->path = path;
  state_->renderView = &renderView;
  if (path)
    state_->stored = ReadingPlaceStore::find(*path);
  if (state_->stored)
    state_->place = state_->stored->place;
  std::weak_ptr<State> weak = state_;
  renderView.setPlaceHandler([weak](const ReadingPlace& place) {
    // Reports arriving after the close are dropped, so place() stays at what the close saw.
    if (auto state = weak.lock(); state && !state->closed)
      state->place = place;
  });
}

ReadingPlaceKeeper::~ReadingPlaceKeeper() = default;

double ReadingPlaceKeeper::openingZoom() const
{
  // With nothing stored, the preference is read at each call rather than captured at construction.
  return state_->stored ? state_->stored->zoom : Preferences::pageZoom();
}

bool ReadingPlaceKeeper::openingTOCVisible() const
{
  return state_->stored ? state_->stored->tocVisible : Preferences::tocVisible();
}

void ReadingPlaceKeeper::openAtStoredPlace()
{
  if (state_->stored)
    state_->renderView->openAt(state_->stored->place);
}

void ReadingPlaceKeeper::giveWay()
{
  if (state_->stored)
    state_->renderView->openAtTop();
}

const ReadingPlace& ReadingPlaceKeeper::place() const
{
  return state_->place;
}

void ReadingPlaceKeeper::windowClosing(double zoom, bool tocVisible)
{
  State& state = *state_;
  if (state.closed)
    return;
  // Set before the path check, so a window without a file also stops following reports.
  state.closed = true;
  if (!state.path)
    return;
  DocumentView view;
  view.place = state.place;
  view.zoom = zoom;
  view.tocVisible = tocVisible;
  ReadingPlaceStore::remember(*state.path, view);
}

} // namespace orza
