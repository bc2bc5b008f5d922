/*
 * Reads typed values out of a message object and turns a whole message into a reading place. The
 * two property readers give a value only when the property exists and already has the wanted type,
 * so the number 5 is not taken for the string "5". placeOf builds on both and refuses the message
 * as a whole when one of its five properties is absent, mistyped or out of range, or when the
 * store's own check rejects the result.
 */
#include "Render/PageMessage.h"

#include "Render/GRefWebKit.h"
#include "Support/GRef.h"

#include <utility>

namespace orza {

std::string PageMessage::stringProperty(JSCValue* object, const char* name, bool* present)
{
  *present = false;
  if (!jsc_value_object_has_property(object, name))
    return {};
  GRef<JSCValue> value = adoptGRef(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get()))
    return {};
  *present = true;
  // The returned std::string copies the characters before the temporary GCharPtr frees them.
  return GCharPtr(jsc_value_to_string(value.get())).get();
}

std::optional<double> PageMessage::numberProperty(JSCValue* object, const char* name)
{
  if (!jsc_value_object_has_property(object, name))
    return std::nullopt;
  GRef<JSCValue> value = adoptGRef(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_number(value.get()))
    return std::nullopt;
  return jsc_value_to_double(value.get());
}

std::optional<ReadingPlace> PageMessage::placeOf(JSCValue* message)
{
  auto block = numberProperty(message, "block");
  auto offset = numberProperty(message, "offset");
  auto heading = numberProperty(message, "heading");
  bool hasBlockKey = false, hasHeadingKey = false;
  std::string blockKey = stringProperty(message, "blockKey", &hasBlockKey);
  std::string headingKey = stringProperty(message, "headingKey", &hasHeadingKey);
  if (!block || !offset || !heading || !hasBlockKey || !hasHeadingKey)
    return std::nullopt;
  // The range tests come first because converting a double beyond int's range is undefined; NaN
  // fails them too. A block of 2.5 truncates to 2, differs and is refused. A heading may be -1, a
  // block may not.
  const bool wholeNumbers = *block >= 0 && *block <= 1e8 && *block == static_cast<int>(*block) &&
                            *heading >= -1 && *heading <= 1e8 &&
                            *heading == static_cast<int>(*heading);
  if (!wholeNumbers)
    return std::nullopt;
  DocumentView view;
  view.place.block = static_cast<std::uint32_t>(*block);
  view.place.blockKey = std::move(blockKey);
  view.place.offset = *offset;
  view.place.heading = static_cast<std::int32_t>(*heading);
  view.place.headingKey = std::move(headingKey);
  if (!ReadingPlaceTable::usable(view))
    return std::nullopt;
  return view.place;
}

} // namespace orza
