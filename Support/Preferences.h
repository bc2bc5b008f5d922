#pragma once
// The user's two persistent view settings and the zoom ladder.
//
// Stored in a key file under the user's config folder (g_get_user_config_dir()/orza), read
// afresh at every access and written atomically. Writes that fail (an unwritable folder) are
// dropped quietly. A write keeps every other key, group and comment of the file as it was.

#include <array>
#include <optional>
#include <string>

namespace orza::Preferences {

// "TOCVisible": true when absent or unreadable.
bool tocVisible();
void setTOCVisible(bool visible);

// "PageZoom": 1.0 when absent, unreadable, or not a finite positive number; otherwise the
// stored value unchanged (not clamped to the ladder). Writing a value that is not finite and
// positive is ignored, so the store never holds one that this program wrote.
double pageZoom();
void setPageZoom(double zoom);

// 0.7, 0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.6, 1.8, 2.0, 2.4.
const std::array<double, 11>& zoomSteps();
// The next step up / down from `current`, with a tolerance of 0.001; clamped to the ends.
double zoomInStep(double current);
double zoomOutStep(double current);

// A window's remembered size under `name` ("ORZADocumentWindow"), kept in a group of that name.
// Absent unless both sides are stored as integers from 1 to 100000.
struct WindowSize {
  int width = 0;
  int height = 0;
};
std::optional<WindowSize> windowSize(const std::string& name);
void setWindowSize(const std::string& name, WindowSize size);

// The key file's path, for diagnostics and tests.
std::string storePath();
// Tests only: keeps the key file in `folder` instead of the user's config folder (nullopt
// restores it). Main thread, before any other call that touches the store.
void setStoreFolderForTesting(std::optional<std::string> folder);

} // namespace orza::Preferences
