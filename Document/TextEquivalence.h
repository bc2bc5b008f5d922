#pragma once
// Whether two document texts are the same text: Unicode canonical equivalence, under which a
// text saved again in another normalisation form is unchanged. Pure; any thread.

#include <string_view>

namespace orza::TextEquivalence {

// Canonical equivalence of two UTF-8 texts; text that is not well-formed UTF-8 is equal only to
// the same bytes.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

} // namespace orza::TextEquivalence
