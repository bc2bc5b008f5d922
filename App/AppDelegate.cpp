#include "App/AppDelegate.h"

#include <adwaita.h>

namespace orza::AppDelegate {

int run(int, char**) { return 1; }
AdwApplication* application() { return nullptr; }
void showAbout() {}

} // namespace orza::AppDelegate
