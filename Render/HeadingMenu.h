#pragma once
// The context menu of a heading's link mark: in place of the engine's items for a link, which
// would open or copy the page's own address of it, one item that copies the document's file
// address of the heading.

#include "Render/GRefWebKit.h"

#include <cstddef>
#include <string>

namespace orza::HeadingMenu {

// The longest heading id the page may name; ids are made from one heading's text.
inline constexpr std::size_t kMaxHeadingBytes = 4096;

// Where the context click `hit` was on the link mark of `heading` (an id), replaces the link
// items of `menu` by `copyLink`, titled "Copy Link", and returns the address it is to copy:
// `documentURL` with the heading as its fragment. Elsewhere the menu stays as it is, and the
// address is "".
std::string edit(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& heading,
                 const std::string& documentURL, GSimpleAction* copyLink);

} // namespace orza::HeadingMenu
