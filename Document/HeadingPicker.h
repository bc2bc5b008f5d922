#pragma once
// The heading picker: a small search over the document's headings that floats over the top of
// the page. Typing filters the list (HeadingFilter: the letters in order, the best matches
// first); Up and Down move through it, Return goes to the chosen heading, Escape or a click
// elsewhere closes it, and the keyboard goes back to the page.
//
// A native panel rather than a part of the page: its texts are the program's own, the find
// bar's field works the same way, and the page's DOM, which the update, the fill and the
// anchoring own, stays as the document made it. The page hands over its headings once per
// opening. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace orza {

class RenderView;

class HeadingPicker : public std::enable_shared_from_this<HeadingPicker> {
public:
  // A picker for the page `renderView` shows, held weakly.
  static std::shared_ptr<HeadingPicker> create(const std::shared_ptr<RenderView>& renderView);
  ~HeadingPicker();
  HeadingPicker(const HeadingPicker&) = delete;
  HeadingPicker& operator=(const HeadingPicker&) = delete;

  // The panel, to lay over the page; hidden until shown. The window holds it once placed.
  GtkWidget* widget() const;
  // The search field (a GtkSearchEntry).
  GtkWidget* entry() const;

  // Shows the panel with an empty field, focused, and asks the page for its headings; shown
  // already, it only focuses the field.
  void show();
  // Hides the panel and gives the keyboard back to the page.
  void close();
  bool isShown() const;

  // Goes to the heading in row `row` of the list, and closes. `went` (optional) hears whether
  // the page found it.
  void choose(unsigned row, std::function<void(bool went)> went = nullptr);
  // The row chosen by Return: the first, until Up or Down move it.
  unsigned selectedRow() const;

  // The titles the list shows, in order.
  std::vector<std::string> shownTitles() const;
  // Runs each time the list changes: the headings arrived, or the field changed (tests).
  void setOnListed(std::function<void()> callback);

  struct Impl;

private:
  HeadingPicker();
  void build(const std::shared_ptr<RenderView>& renderView);
  std::unique_ptr<Impl> impl_;
};

} // namespace orza
