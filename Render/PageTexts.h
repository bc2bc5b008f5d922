#pragma once
// What the page shows in words of its own, in the user's language, and the side the interface
// reads from. The program defines them in the page's script world ahead of the page script,
// which holds no texts itself (Resources/page/names.js reads them). No toolkit; the direction
// comes from the caller, which knows the toolkit's.

#include <string>
#include <string_view>

namespace orza::PageTexts {

enum class Direction { LeftToRight, RightToLeft };

// The script that defines ORZA_TEXTS: the contents heading, the empty contents' note, the copy
// button's title, accessible name and copied state, and "ltr" or "rtl" for `direction`.
std::string script(Direction direction);

// What a window shows instead of a document that is taken to kill the web process whenever it
// is shown (see CrashRecovery), as a fragment.
std::string gaveUpNotice();

// `text` as a JSON string literal that a script can hold as it is.
std::string jsonString(std::string_view text);

} // namespace orza::PageTexts
