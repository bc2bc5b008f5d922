/*
 * Cuts the font lists declared in a stylesheet down to the installed families and writes them back
 * as one overriding rule. For each font property, the declared value is found in the text, split
 * into family names, filtered and quoted again. The installed test is passed in as a function, so
 * only the one built from fontconfig touches the system. Names are compared without regard to
 * ASCII case throughout.
 */
#include "Render/FontStack.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

namespace orza::FontStack {

namespace {

// The custom properties of the stylesheet that hold font lists.
constexpr std::array<std::string_view, 2> kFontProperties{"--font-text", "--font-code"};

// Kept in lower case, since names are lowered before the lookup. "system-ui" is not among them
// because filtered() replaces it with a real family.
constexpr std::array<std::string_view, 5> kGenericFamilies{"serif", "sans-serif", "monospace",
                                                           "cursive", "fantasy"};

// Changes only ASCII letters; the bytes of other UTF-8 characters pass through as they are.
std::string lowered(std::string_view text)
{
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text)
{
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool isGeneric(std::string_view family)
{
  const std::string name = lowered(family);
  return std::find(kGenericFamilies.begin(), kGenericFamilies.end(), name) !=
         kGenericFamilies.end();
}

// Family names are written back quoted; a name with anything but letters, digits, spaces and a
// few marks could end the string or the declaration, so it is never written.
bool isWritable(std::string_view family)
{
  if (family.empty() || family.size() > 100)
    return false;
  // Bytes of non-ASCII characters fail this test too, so a family named in another script is left
  // out.
  return std::all_of(family.begin(), family.end(), [](unsigned char c) {
    return g_ascii_isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.';
  });
}

} // namespace

// Splits on commas outside quotes and drops the quotes: `"A, B", serif` gives `A, B` and `serif`.
// A quote that is never closed takes the rest of the list into one name.
std::vector<std::string> families(std::string_view list)
{
  std::vector<std::string> out;
  std::string current;
  char quote = 0;
  auto finish = [&] {
    std::string_view name = trimmed(current);
    if (!name.empty())
      out.emplace_back(name);
    // `name` is a view into `current`, so it has to be copied out before this clears it.
    current.clear();
  };
  for (char c : list) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        current += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      finish();
    } else {
      current += c;
    }
  }
  // The last family has no comma after it to finish it.
  finish();
  return out;
}

// With Cantarell as the system family and the only one installed, `system-ui, Cantarell, Arial,
// sans-serif` becomes `"Cantarell", sans-serif`: the second entry is a repeat and Arial is
// missing.
std::string filtered(std::string_view list, const IsInstalled& installed,
                     std::string_view systemFamily)
{
  std::string out;
  std::unordered_set<std::string> named;
  auto add = [&](std::string_view family, bool quoted) {
    if (!named.insert(lowered(family)).second)
      return;
    if (!out.empty())
      out += ", ";
    if (quoted)
      out += '"';
    out += family;
    if (quoted)
      out += '"';
  };
  for (const std::string& family : families(list)) {
    if (isGeneric(family)) {
      // Generic names stay unquoted, because CSS reads a quoted one as the name of an actual
      // family.
      add(lowered(family), false);
      continue;
    }
    std::string_view name = family;
    if (lowered(family) == "system-ui") {
      name = systemFamily;
      if (name.empty())
        continue;
    }
    // An empty `installed` function would throw if called; with none given, just the generic
    // families remain.
    if (isWritable(name) && installed && installed(name))
      add(name, true);
  }
  return out;
}

std::string declaredValue(std::string_view style, std::string_view name)
{
  for (size_t at = style.find(name); at != std::string_view::npos; at = style.find(name, at + 1)) {
    // The name itself, not the start of a longer one or a use in var().
    const size_t after = at + name.size();
    const bool startsDeclaration = at == 0 || style[at - 1] == ' ' || style[at - 1] == '\n' ||
                                   style[at - 1] == '{' || style[at - 1] == ';' ||
                                   style[at - 1] == '\t';
    // Space before the colon is allowed. For "--font-text", a longer "--font-text-size" leaves
    // "-size" here and is passed over, as is "var(--font-text)", which follows a parenthesis.
    std::string_view rest = trimmed(style.substr(after));
    if (!startsDeclaration || rest.empty() || rest.front() != ':')
      continue;
    rest.remove_prefix(1);
    const size_t end = rest.find_first_of(";}");
    if (end == std::string_view::npos)
      return {};
    return std::string(trimmed(rest.substr(0, end)));
  }
  return {};
}

std::string installedFontsRule(std::string_view style, const IsInstalled& installed,
                               std::string_view systemFamily)
{
  std::string declarations;
  for (std::string_view property : kFontProperties) {
    const std::string list = declaredValue(style, property);
    if (list.empty())
      continue;
    std::string value = filtered(list, installed, systemFamily);
    // A list with nothing left is not written, so the stylesheet's own declaration stays in force.
    if (value.empty())
      continue;
    declarations += "\n  ";
    declarations += property;
    declarations += ": ";
    declarations += value;
    declarations += ';';
  }
  if (declarations.empty())
    return {};
  return "/* Font lists cut down to the families installed here. */\nhtml:root {" + declarations +
         "\n}\n";
}

IsInstalled installedFamilies()
{
  // Copies of the returned function share this one set. It is filled once, so fonts installed
  // later are not seen until this is called again.
  auto names = std::make_shared<std::unordered_set<std::string>>();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* properties = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, properties);
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // A font can carry several family names, such as localized ones; the index runs until
      // fontconfig has no more. The strings belong to the font set, so they are copied before it
      // is destroyed.
      for (int id = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, id, &family) == FcResultMatch;
           ++id)
        names->insert(lowered(reinterpret_cast<const char*>(family)));
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(properties);
  FcPatternDestroy(pattern);
  return [names](std::string_view family) { return names->count(lowered(family)) > 0; };
}

} // namespace orza::FontStack
