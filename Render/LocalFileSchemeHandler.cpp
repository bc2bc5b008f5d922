#include "Render/LocalFileSchemeHandler.h"

namespace orza {

std::string LocalFileSchemeHandler::baseURL(std::string_view)
{
  return "orza://doc/";
}

std::optional<std::string> LocalFileSchemeHandler::fileURL(std::string_view)
{
  return std::nullopt;
}

LocalFileSchemeHandler& LocalFileSchemeHandler::shared()
{
  static LocalFileSchemeHandler handler;
  return handler;
}

} // namespace orza
