#include "App/MainMenu.h"

#include <gio/gio.h>

namespace orza::MainMenu {

GMenuModel* make() { return G_MENU_MODEL(g_menu_new()); }

} // namespace orza::MainMenu
