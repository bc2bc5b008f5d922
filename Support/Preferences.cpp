#include "Support/Preferences.h"

#include <glib.h>

namespace orza::Preferences {

bool tocVisible() { return true; }
void setTOCVisible(bool) {}
double pageZoom() { return 1.0; }
void setPageZoom(double) {}

const std::array<double, 11>& zoomSteps()
{
  static const std::array<double, 11> steps{0.7, 0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.6, 1.8, 2.0, 2.4};
  return steps;
}

double zoomInStep(double current) { return current; }
double zoomOutStep(double current) { return current; }

std::optional<WindowSize> windowSize(const std::string&) { return std::nullopt; }
void setWindowSize(const std::string&, WindowSize) {}

std::string storePath() { return std::string(g_get_user_config_dir()) + "/orza/preferences.ini"; }

} // namespace orza::Preferences
