/*
 * Checks how a CSS font list is cut down to the families a machine has. A list is split into bare
 * names, names that a predicate reports as installed are kept along with the generics, and an
 * interface family goes first. The same filtering then runs over a whole style sheet, whose font
 * variables are declared again in a short override rule. These cases use a made-up predicate, so
 * the machine's own fonts don't matter; the last test asks fontconfig itself.
 */
#include "Render/FontStack.h"
#include "Render/HTMLShell.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orza {
namespace {

using namespace FontStack;

// Installed families for the cases below, matched without regard to case as fontconfig does.
IsInstalled only(std::set<std::string> names)
{
  // Comparing one character more than the name's length takes in its closing NUL, so a match must
  // be whole: for "DejaVu Sans" 12 characters are compared, and "DejaVu Sans Mono" differs at the
  // twelfth. The view is copied because it need not end in a NUL.
  return [names = std::move(names)](std::string_view family) {
    for (const std::string& name : names)
      if (g_ascii_strncasecmp(name.c_str(), std::string(family).c_str(), name.size() + 1) == 0)
        return true;
    return false;
  };
}

TEST(FontStack, ListsSplitIntoUnquotedFamilies)
{
  const struct {
    const char* list;
    std::vector<std::string> families;
  } cases[] = {
      {"", {}},
      {"serif", {"serif"}},
      {"system-ui, \"Segoe UI\", 'Noto Sans', Ubuntu ,monospace",
       {"system-ui", "Segoe UI", "Noto Sans", "Ubuntu", "monospace"}},
      {"\"A, B\", C", {"A, B", "C"}},
      {" , ,Arial,\n  sans-serif , ", {"Arial", "sans-serif"}},
      {"\"unclosed, quote", {"unclosed, quote"}},
  };
  // A comma inside quotes does not split, blank entries vanish, and a quote left open runs to the
  // end of the list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(families(c.list), c.families);
  }
}

TEST(FontStack, OnlyInstalledFamiliesAndGenericsStay)
{
  const std::string text =
      "system-ui, -apple-system, \"Segoe UI\", Cantarell, \"Noto Sans\", Ubuntu, \"DejaVu Sans\", "
      "\"Helvetica Neue\", Arial, sans-serif";
  const struct {
    const char* name;
    std::string list;
    std::set<std::string> installed;
    std::string systemFamily;
    std::string expected;
  } cases[] = {
      {"nothing installed leaves the generic", text, {}, "", "sans-serif"},
      {"a bare system", text, {"DejaVu Sans"}, "", "\"DejaVu Sans\", sans-serif"},
      {"the interface family leads",
       text,
       {"Cantarell", "DejaVu Sans"},
       "Cantarell",
       "\"Cantarell\", \"DejaVu Sans\", sans-serif"},
      {"an interface family not in the list",
       text,
       {"Inter", "DejaVu Sans"},
       "Inter",
       "\"Inter\", \"DejaVu Sans\", sans-serif"},
      {"an interface family that is not installed",
       text,
       {"Ubuntu"},
       "Gone",
       "\"Ubuntu\", sans-serif"},
      {"case does not matter",
       "\"dejavu sans\", SANS-SERIF",
       {"DejaVu Sans"},
       "",
       "\"dejavu sans\", sans-serif"},
      {"every generic stays",
       "serif, monospace, cursive, fantasy, sans-serif",
       {},
       "",
       "serif, monospace, cursive, fantasy, sans-serif"},
      {"other CSS keywords are looked up as names",
       "ui-monospace, emoji, monospace",
       {},
       "",
       "monospace"},
      {"a family that could end the string is never written",
       "'Evil\"; } body { color: red', \"A</style>\", serif",
       {"Evil\"; } body { color: red", "A</style>"},
       "",
       "serif"},
      {"an unsafe interface family is dropped", "system-ui, serif", {"x\"; }"}, "x\"; }", "serif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Names come out quoted in the list's own spelling, generics bare and in lower case. An
    // interface family that is also in the list is written once: Cantarell moves to the front and
    // is not repeated.
    EXPECT_EQ(filtered(c.list, only(c.installed), c.systemFamily), c.expected);
  }
}

TEST(FontStack, RuleOverridesTheSheetsFontLists)
{
  const std::string sheet = ":root {\n  --fg: red;\n  --font-text: Cantarell, \"DejaVu Sans\",\n"
                            "    sans-serif;\n  --font-code: Menlo, monospace;\n}\n"
                            "body { font-family: var(--font-text); }\n";
  EXPECT_EQ(declaredValue(sheet, "--font-text"), "Cantarell, \"DejaVu Sans\",\n    sans-serif");
  EXPECT_EQ(declaredValue(sheet, "--font-code"), "Menlo, monospace");
  // "--font" is a prefix of both declared names, so a plain text search would wrongly find a value
  // here.
  EXPECT_EQ(declaredValue(sheet, "--font"), "");
  EXPECT_EQ(declaredValue("a { --font-text: serif", "--font-text"), "");

  // html:root is more specific than the sheet's :root, so these values win wherever the rule is
  // placed.
  EXPECT_EQ(installedFontsRule(sheet, only({"DejaVu Sans"}), ""),
            "/* Font lists cut down to the families installed here. */\nhtml:root {\n"
            "  --font-text: \"DejaVu Sans\", sans-serif;\n  --font-code: monospace;\n}\n");
  EXPECT_EQ(installedFontsRule("body { color: red; }", only({"DejaVu Sans"}), ""), "");

  // The page's own sheet declares both lists, each ending in its generic family.
  const std::string style = HTMLShell::detail::resource("style", "css");
  // With nothing installed only generics can survive, so a list in the sheet that lacked one would
  // fail here.
  const std::string rule = installedFontsRule(style, only({}), "");
  EXPECT_NE(rule.find("--font-text: sans-serif;"), std::string::npos) << rule;
  EXPECT_NE(rule.find("--font-code: monospace;"), std::string::npos) << rule;
}

TEST(FontStack, FontconfigListsTheInstalledFamilies)
{
  // The set-up script installs the DejaVu fonts.
  const IsInstalled installed = installedFamilies();
  EXPECT_TRUE(installed("DejaVu Sans"));
  EXPECT_TRUE(installed("dejavu sans mono"));
  EXPECT_FALSE(installed("No Such Family Anywhere"));
  EXPECT_FALSE(installed(""));
}

} // namespace
} // namespace orza
