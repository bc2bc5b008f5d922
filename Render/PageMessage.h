#pragma once
// Reading the messages the page script posts to the program. A message is a plain object made
// by the page; nothing in it is trusted, so each reader checks the type of what it takes.

#include "Support/ReadingPlaces.h"

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace orza::PageMessage {

// The string `name` of `object`; `present` says whether there was one.
std::string stringProperty(JSCValue* object, const char* name, bool* present);

// The number `name` of `object`, if it is one.
std::optional<double> numberProperty(JSCValue* object, const char* name);

// The place a "place" message names, or none where it names nothing the store could keep.
std::optional<ReadingPlace> placeOf(JSCValue* message);

} // namespace orza::PageMessage
