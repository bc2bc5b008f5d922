// The names the page script shares with the style sheet, read from the sources: every name the
// names module lists is still in the sheet, and no other module spells one out for itself.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orza {
namespace {

const std::filesystem::path kPageFolder = std::filesystem::path(ORZA_SOURCE_DIR) / "Resources/page";

bool isNameCharacter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// How a kind of name stands in the sheet: `lead` before it, and after it a character that does
// (a prefix) or does not (a whole name) continue it.
struct Kind {
  const char* object; // the frozen object of the names module that lists them
  const char* lead;
  bool prefix;
};

constexpr Kind kKinds[] = {
    {"CLASS", ".", false},
    {"CLASS_PREFIX", ".", true},
    {"PROPERTY", "", false},
    {"ATTRIBUTE", "attr(", false},
};

struct Name {
  std::string key;
  std::string value;
};

// The entries of `const <object> = Object.freeze({ ... });`, one `key: "value",` a line among
// comments. A line of another shape is a failure, so that a new way of writing the module
// cannot leave its names unchecked.
std::vector<Name> namesOf(const std::string& module, const char* object)
{
  std::vector<Name> names;
  const std::string opening = std::string("const ") + object + " = Object.freeze({\n";
  size_t at = module.find(opening);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << opening;
    return names;
  }
  at += opening.size();
  for (;;) {
    const size_t end = module.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << object << " never closes";
      return names;
    }
    std::string_view line(module.data() + at, end - at);
    at = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line == "});")
      return names;
    if (line.empty() || line.starts_with("//"))
      continue;
    const size_t colon = line.find(": \"");
    if (colon == std::string_view::npos || !line.ends_with("\",") || colon + 3 >= line.size() - 2) {
      ADD_FAILURE() << object << ": a line that is no name: " << line;
      continue;
    }
    names.push_back({std::string(line.substr(0, colon)),
                     std::string(line.substr(colon + 3, line.size() - colon - 5))});
  }
}

// Whether `text` holds `token` followed by a character that does (`prefix`) or does not continue
// the name in it, and, with `whole`, not preceded by one either.
bool holds(const std::string& text, const std::string& token, bool prefix, bool whole)
{
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
    const size_t after = at + token.size();
    const bool continues = after < text.size() && isNameCharacter(text[after]);
    const bool joined = whole && at > 0 && isNameCharacter(text[at - 1]);
    if (continues == prefix && !joined)
      return true;
  }
  return false;
}

TEST(PageNames, EveryNameTheScriptSharesIsInTheStyleSheet)
{
  const std::string module = test::readFile(kPageFolder / "names.js");
  // The style sheet's parts, in any order: a name may be styled in any of them.
  std::string sheet;
  for (const auto& part : std::filesystem::directory_iterator(
           std::filesystem::path(ORZA_SOURCE_DIR) / "Resources/style"))
    if (part.path().extension() == ".css")
      sheet += test::readFile(part.path());
  ASSERT_FALSE(module.empty());
  ASSERT_FALSE(sheet.empty());
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.object);
    const std::vector<Name> names = namesOf(module, kind.object);
    EXPECT_FALSE(names.empty());
    for (const Name& name : names)
      EXPECT_TRUE(holds(sheet, kind.lead + name.value, kind.prefix, !*kind.lead))
          << kind.object << "." << name.key << " (\"" << name.value
          << "\") is not in the style sheet (Resources/style/)";
  }
}

TEST(PageNames, NoOtherModuleSpellsOutASharedName)
{
  const std::string module = test::readFile(kPageFolder / "names.js");
  int modules = 0;
  for (const auto& file : std::filesystem::directory_iterator(kPageFolder)) {
    if (file.path().extension() != ".js" || file.path().filename() == "names.js")
      continue;
    ++modules;
    const std::string text = test::readFile(file.path());
    for (const Kind& kind : kKinds)
      for (const Name& name : namesOf(module, kind.object))
        // A string that is the name, or a selector that starts with it.
        for (const char* quote : {"\"", "'", "`"})
          for (const char* lead : {"", "."})
            EXPECT_FALSE(holds(text, quote + (lead + name.value), kind.prefix, false))
                << file.path().filename().string() << " spells out " << name.value
                << " instead of using " << kind.object << "." << name.key;
  }
  EXPECT_GT(modules, 0);
}

} // namespace
} // namespace orza
