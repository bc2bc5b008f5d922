/*
 * Builds the pieces of script and markup that carry translated words into a page. jsonString
 * quotes one text for use inside script source; script calls it for each name and text of a frozen
 * object and adds the reading direction. gaveUpNotice makes an HTML fragment instead, so it
 * escapes for markup and not for script.
 */
#include "Render/PageTexts.h"

#include "Support/GRef.h"
#include "Support/Translation.h"

#include <cstdio>
#include <utility>

namespace orza::PageTexts {

std::string jsonString(std::string_view text)
{
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    default:
      if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else if (c == 0xE2 && i + 2 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        // U+2028 and U+2029 end a line in older script engines.
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        // The sequence is three bytes long; the loop's own increment steps over the third.
        i += 2;
      } else {
        // Other bytes pass through unchanged, so UTF-8 sequences stay whole.
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
  return out;
}

std::string script(Direction direction)
{
  const std::pair<const char*, const char*> texts[] = {
      // TRANSLATORS: the heading of the page's table of contents.
      {"contents", _("Contents")},
      {"noHeadings", _("No headings")},
      // TRANSLATORS: the tooltip of a code block's copy button.
      {"copy", _("Copy")},
      {"copyCode", _("Copy code")},
      // TRANSLATORS: the copy button's tooltip for a moment after it copied the code.
      {"copied", _("Copied")},
  };
  std::string out = "const ORZA_TEXTS = Object.freeze({";
  for (const auto& [name, text] : texts) {
    out += jsonString(name);
    out += ": ";
    out += jsonString(text);
    out += ", ";
  }
  // Each pair above ends in a comma, so the direction must follow as the last member.
  out += "direction: ";
  out += direction == Direction::RightToLeft ? "\"rtl\"" : "\"ltr\"";
  out += "});\n";
  return out;
}

std::string gaveUpNotice()
{
  // Translations are plain text; a "<" or "&" in one must not become markup. Only the tags added
  // below are real.
  GCharPtr heading(g_markup_escape_text(_("This document is not shown."), -1));
  GCharPtr body(g_markup_escape_text(_("Each time it was shown, the web process that draws Orza’s "
                                       "pages stopped. It is shown again when the file changes."),
                                     -1));
  return std::string("<p dir=\"auto\"><strong>") + heading.get() + "</strong> " + body.get() +
         "</p>";
}

} // namespace orza::PageTexts
