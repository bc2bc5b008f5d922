#pragma once
// The menu bar model: Orza, File, Edit, View, Window; every item names an action.

typedef struct _GMenuModel GMenuModel;

namespace orza::MainMenu {

// A new menu model (the caller owns the reference).
GMenuModel* make();

} // namespace orza::MainMenu
