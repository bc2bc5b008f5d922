#pragma once
// A window's part in keeping the reader's place from one window of a file to the next, across
// restarts: what the store holds for the file when the window opens (its place, zoom and
// whether the contents show), the place the page reports while it is open, and all of it back
// to the store when the window closes. Main thread.

#include "Support/ReadingPlaces.h"

#include <memory>
#include <optional>
#include <string>

namespace orza {

class RenderView;

class ReadingPlaceKeeper {
public:
  // For the window of the file at `path` (without one nothing is read or kept), whose page
  // `renderView` shows; the keeper follows the page's reports from now on.
  ReadingPlaceKeeper(const std::optional<std::string>& path, RenderView& renderView);
  ~ReadingPlaceKeeper();
  ReadingPlaceKeeper(const ReadingPlaceKeeper&) = delete;
  ReadingPlaceKeeper& operator=(const ReadingPlaceKeeper&) = delete;

  // What the window opens with: the stored zoom and contents, or else the preferences'.
  double openingZoom() const;
  bool openingTOCVisible() const;

  // Has the page open at the stored place, if there is one, instead of at its top. Call before
  // the first display.
  void openAtStoredPlace();
  // The window was asked to open somewhere else (a fragment), which wins over the stored place:
  // the first display opens at the top, to be moved from there. Call before that display.
  void giveWay();

  // The newest place the page reported, or the stored one until it reports any.
  const ReadingPlace& place() const;

  // The window closes with `zoom` and its contents shown or not: all of it goes to the store
  // with the place. The first call counts; later ones do nothing.
  void windowClosing(double zoom, bool tocVisible);

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace orza
