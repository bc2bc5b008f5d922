#include "Document/TextDecoding.h"

namespace orza::TextDecoding {

std::string decode(std::string_view data) { return std::string(data); }

} // namespace orza::TextDecoding
