#pragma once
// The find-in-page bar under a document window's header bar.
//
// A GtkSearchBar holding the search field, previous/next buttons, a status label and "Done".
// It has the page search its own text (case-insensitive, wrapping around; see the page script's
// find module), which selects the match, scrolls to it and answers which match of how many it
// is: the bar says where the reader is ("3 of 12") or "Not found" in the error colour, and the
// count follows the page as it changes. A result that arrives after the query changed is
// ignored. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace orza {

class FindBarController : public std::enable_shared_from_this<FindBarController> {
public:
  static std::shared_ptr<FindBarController> create();
  ~FindBarController();
  FindBarController(const FindBarController&) = delete;
  FindBarController& operator=(const FindBarController&) = delete;

  // The GtkSearchBar to place under the header bar; owned by the window once placed.
  GtkWidget* widget() const;
  // The search field (a GtkSearchEntry), for focus checks.
  GtkWidget* entry() const;
  // The page to search, held weakly.
  void setWebView(WebKitWebView* webView);

  // Reveals the bar, focuses the field and selects its text.
  void show();
  // Searches the page for the field's text. `restart` searches from the start of the page's
  // selection, so a query that still matches there keeps the current match.
  void find(bool backwards, bool restart);
  // Hides the bar and gives the keyboard back to the page; the query stays.
  void close();

  std::string query() const;
  // Sets the field's text without starting a search.
  void setQuery(const std::string& text);
  bool isShown() const;
  // "", "Not found", "3 of 12", or "12 matches" when none of them is selected.
  std::string status() const;
  // Which of the page's matches of the query the last answer for it selected (from 1; 0 for
  // none), and how many there are.
  struct Matches {
    std::uint32_t ordinal = 0;
    std::uint32_t count = 0;
  };
  Matches matches() const;
  // Searches and counts sent to the page whose answer has not arrived yet.
  std::size_t pendingSearches() const;
  // The page shows a new text: with a query in the open bar, its matches are counted again.
  void pageChanged();

  // Runs after every change of the field's text (the window keeps its actions current).
  void setOnQueryChanged(std::function<void()> callback);
  // Runs after every answer from the page, current or stale (tests).
  void setOnResult(std::function<void()> callback);

  struct Impl;

private:
  FindBarController();
  void build();
  std::unique_ptr<Impl> impl_;
};

} // namespace orza
