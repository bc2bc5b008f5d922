#pragma once
// The application's version strings, from values the build writes into the program.

#include <map>
#include <string>
#include <variant>

namespace orza {

// The values the build writes into the program: keys to string or numeric values.
using BuildValue = std::variant<std::string, double>;
using BuildInfo = std::map<std::string, BuildValue>;

namespace AppVersion {

// The dictionary written at build time ("Version", "BuildNumber",
// "CommitHash"); a value the build could not determine is left out.
const BuildInfo& buildInfo();

// Each reads its key afresh; an absent dictionary, a missing key or a value that is not a
// string gives the fallback ("?", "?" and "dev").
std::string marketing(const BuildInfo* info = &buildInfo());
std::string build(const BuildInfo* info = &buildInfo());
std::string commitHash(const BuildInfo* info = &buildInfo());

// "Version 1.4.dev (build 27) · Release".
std::string full(const BuildInfo* info = &buildInfo());

// "1.4 (build 27, abc1234)", for the programs' --version.
std::string summary(const BuildInfo* info = &buildInfo());

} // namespace AppVersion
} // namespace orza
