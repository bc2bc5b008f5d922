#pragma once
// GitHub's alerts: a block quote whose first line is only a marker such as "[!NOTE]" shows as a
// titled note of that kind. The quote is parsed as any other and rewritten once the parse ends.

#include <cmark-gfm.h>

namespace orza::AlertExtension {

// A new extension named "alert"; registering it hands it to the library's registry.
cmark_syntax_extension* create();

} // namespace orza::AlertExtension
