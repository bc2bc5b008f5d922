/*
 * Turns the build dictionary into display text. The single-value readers go through one lookup,
 * and the two composed strings call those readers, so a missing value appears as its fallback
 * inside the longer text.
 */
#include "Support/AppVersion.h"

namespace orza::AppVersion {

namespace {

std::string lookup(const BuildInfo* info, const char* key, const char* fallback)
{
  if (!info)
    return fallback;
  auto it = info->find(key);
  if (it == info->end())
    return fallback;
  // A number does not count: a BuildNumber held as the double 27 gives "?", not "27".
  if (const auto* s = std::get_if<std::string>(&it->second))
    return *s;
  return fallback;
}

} // namespace

std::string marketing(const BuildInfo* info)
{
  return lookup(info, "Version", "?");
}

std::string build(const BuildInfo* info)
{
  return lookup(info, "BuildNumber", "?");
}

std::string commitHash(const BuildInfo* info)
{
  return lookup(info, "CommitHash", "dev");
}

std::string full(const BuildInfo* info)
{
  return "Version " + marketing(info) + "." + commitHash(info) + " (build " + build(info) +
         ") \u00B7 Release";
}

std::string summary(const BuildInfo* info)
{
  return marketing(info) + " (build " + build(info) + ", " + commitHash(info) + ")";
}

} // namespace orza::AppVersion
