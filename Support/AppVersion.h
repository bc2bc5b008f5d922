#pragma once
// The application's version strings, from values the build writes into the program.

#include <map>
#include <string>
#include <variant>

namespace orza {

// Stand-in for a bundle's Info dictionary: keys to string or numeric values.
using InfoValue = std::variant<std::string, double>;
using InfoDictionary = std::map<std::string, InfoValue>;

namespace AppVersion {

// The dictionary written at build time ("CFBundleShortVersionString", "CFBundleVersion",
// "OZCommitHash"); a value the build could not determine is left out.
const InfoDictionary& mainInfo();

// Each reads its key afresh; an absent dictionary, a missing key or a value that is not a
// string gives the fallback ("?", "?" and "dev").
std::string marketing(const InfoDictionary* info = &mainInfo());
std::string build(const InfoDictionary* info = &mainInfo());
std::string commitHash(const InfoDictionary* info = &mainInfo());

// "Version 1.4.dev (build 27) · Release".
std::string full(const InfoDictionary* info = &mainInfo());

} // namespace AppVersion
} // namespace orza
