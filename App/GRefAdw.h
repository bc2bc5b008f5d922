#pragma once
// GRef traits for the libadwaita types the application holds.

#include "Render/GRefWebKit.h"

#include <adwaita.h>

namespace orza {

ORZA_GOBJECT_TRAITS(AdwApplication);

} // namespace orza
