#include "Render/PageFonts.h"

#include "Render/FontStack.h"
#include "Render/GRefWebKit.h"
#include "Render/HTMLShell.h"

namespace orza::FontStack {

const std::string& pageStyleSheet()
{
  static const std::string sheet =
      installedFontsRule(HTMLShell::styleSheet(), installedFamilies(), interfaceFamily());
  return sheet;
}

void addPageStyleSheet(WebKitUserContentManager* content)
{
  const std::string& rule = pageStyleSheet();
  if (!content || rule.empty())
    return;
  GRef<WebKitUserStyleSheet> sheet =
      adoptGRef(webkit_user_style_sheet_new(rule.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr));
  webkit_user_content_manager_add_style_sheet(content, sheet.get());
}

std::string interfaceFamily()
{
  // GTK's settings belong to the main thread, which owns the default context while the
  // application runs.
  if (!g_main_context_is_owner(g_main_context_default()) || !gdk_display_get_default())
    return {};
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings)
    return {};
  char* fontName = nullptr;
  g_object_get(settings, "gtk-font-name", &fontName, nullptr);
  std::string family;
  if (fontName) {
    PangoFontDescription* description = pango_font_description_from_string(fontName);
    // A description may name several families; the first is the one the desktop shows.
    if (const char* names = pango_font_description_get_family(description)) {
      std::vector<std::string> listed = families(names);
      if (!listed.empty())
        family = listed.front();
    }
    pango_font_description_free(description);
    g_free(fontName);
  }
  return family;
}

} // namespace orza::FontStack
