#include "Render/DocumentHTML.h"

namespace orza::DocumentHTML {

std::string make(std::string_view text) { return std::string(text); }
Split splitFrontMatter(std::string_view text) { return {std::nullopt, std::string(text)}; }
std::string escape(std::string_view text) { return std::string(text); }

} // namespace orza::DocumentHTML
