/*
 * Hands out the page's fixed strings by const reference to function-local statics, which C++
 * initialises once even when threads race on the first call, so callers can keep the references
 * without copying.
 */
#include "Render/HTMLShell.h"

namespace orza::HTMLShell {

const std::string& baseURL()
{
  static const std::string url = "orza://app/";
  return url;
}

const std::string& html()
{
  static const std::string page = "<!doctype html>\n<html><body></body></html>";
  return page;
}

const std::vector<std::string>& scripts()
{
  static const std::vector<std::string> list{"", ""};
  return list;
}

namespace detail {
const std::string& csp()
{
  static const std::string policy = "default-src 'none'";
  return policy;
}
std::string resource(const char*, const char*) { return {}; }
} // namespace detail

} // namespace orza::HTMLShell
