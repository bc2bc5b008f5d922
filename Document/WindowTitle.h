#pragma once
// What a document window's title area shows for a file. No toolkit.

#include <string>
#include <string_view>

namespace orza::WindowTitle {

// The file's name for display (invalid UTF-8 in the name is shown with replacement marks).
std::string title(std::string_view path);

// The file's folder, with `home` written as "~" when the folder is home or inside it:
// "/home/ann/Notes/plan.md" with home "/home/ann" gives "~/Notes"; a file directly in home
// gives "~". A home of "/" or "" abbreviates nothing.
std::string subtitle(std::string_view path, std::string_view home);

} // namespace orza::WindowTitle
