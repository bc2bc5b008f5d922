#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The page's font lists name families for every desktop, so that each reader gets the one theirs
// has. The engine tries the families of a list in turn, and on Linux every family that is not
// installed costs it a full fontconfig substitution and alias probe, once for each size, weight
// and slant the page uses: some 400 ms before the first page can show. So the page shell carries
// a user style sheet that sets the lists to the families that are installed, each followed by its
// generic family. Pure, but for fontconfig; Render/PageFonts.h gives the sheet to page views.
namespace orza::FontStack {

// Whether a family (as written in the list, unquoted) is installed.
using IsInstalled = std::function<bool(std::string_view family)>;

// The families of a CSS font-family list, unquoted, in order. Empty entries are dropped.
std::vector<std::string> families(std::string_view list);

// `list` with every family that is not installed left out. `system-ui` stands for the desktop's
// interface family, `systemFamily` (left out when empty or not installed); the generic families
// always stay. Each family is named once; names that CSS could read as anything but one family
// name are dropped.
std::string filtered(std::string_view list, const IsInstalled& installed,
                     std::string_view systemFamily);

// The value of the custom property `name` (such as "--font-text") in the stylesheet's first
// declaration of it, or empty.
std::string declaredValue(std::string_view style, std::string_view name);

// A rule that sets the stylesheet's font custom properties to their lists, cut down to the
// fonts installed here. Empty when the stylesheet declares none of them. Its selector outweighs
// the sheet's own ":root", wherever the engine puts the two in the cascade.
std::string installedFontsRule(std::string_view style, const IsInstalled& installed,
                               std::string_view systemFamily);

// This system's installed scalable families, as fontconfig lists them (every name of each).
IsInstalled installedFamilies();

} // namespace orza::FontStack
