#include "Support/AppVersion.h"

namespace orza::AppVersion {

namespace {

std::string lookup(const InfoDictionary* info, const char* key, const char* fallback)
{
  if (!info)
    return fallback;
  auto it = info->find(key);
  if (it == info->end())
    return fallback;
  if (const auto* s = std::get_if<std::string>(&it->second))
    return *s;
  return fallback;
}

} // namespace

std::string marketing(const InfoDictionary* info)
{
  return lookup(info, "CFBundleShortVersionString", "?");
}

std::string build(const InfoDictionary* info) { return lookup(info, "CFBundleVersion", "?"); }

std::string commitHash(const InfoDictionary* info) { return lookup(info, "OZCommitHash", "dev"); }

std::string full(const InfoDictionary* info)
{
  return "Version " + marketing(info) + "." + commitHash(info) + " (build " + build(info) +
         ") \u00B7 Release";
}

} // namespace orza::AppVersion
