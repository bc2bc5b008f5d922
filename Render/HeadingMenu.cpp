/*
 * Rewrites a context menu in place when the click hit the given heading's link: edit() tests the
 * hit with linksToHeading(), swaps the stock link items for one copy item and returns the address
 * to the caller.
 */
#include "Render/HeadingMenu.h"

#include "Render/OrzaURL.h"
#include "Support/Translation.h"

#include <vector>

namespace orza::HeadingMenu {
namespace {

constexpr WebKitContextMenuAction kLinkActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
};

// Whether the link of `hit` is a same-document link to the heading `id`.
bool linksToHeading(WebKitHitTestResult* hit, const std::string& id)
{
  if (!webkit_hit_test_result_context_is_link(hit))
    return false;
  const char* uri = webkit_hit_test_result_get_link_uri(hit);
  auto parts = uri ? OrzaURL::parse(uri) : std::nullopt;
  if (!parts || !parts->fragment)
    return false;
  // The id is compared with the decoded fragment, so "#a%20b" matches the id "a b"; a fragment
  // that cannot be decoded matches nothing.
  auto fragment = OrzaURL::decodePercent(*parts->fragment);
  return fragment && *fragment == id;
}

} // namespace

std::string edit(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& heading,
                 const std::string& documentURL, GSimpleAction* copyLink)
{
  if (heading.empty() || documentURL.empty() || !hit || !linksToHeading(hit, heading))
    return {};
  // Collected first and removed afterwards, because removing an item frees the list node the walk
  // still needs for l->next.
  std::vector<WebKitContextMenuItem*> doomed;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    for (WebKitContextMenuAction action : kLinkActions)
      if (webkit_context_menu_item_get_stock_action(item) == action)
        doomed.push_back(item);
  }
  for (auto* item : doomed)
    webkit_context_menu_remove(menu, item);
  // The null target activates the action without a parameter, so the address travels only through
  // the return value.
  webkit_context_menu_prepend(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(copyLink), _("Copy Link"), nullptr));
  return documentURL + "#" + OrzaURL::encodePath(heading);
}

} // namespace orza::HeadingMenu
