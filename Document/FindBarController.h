#pragma once
// The find-in-page bar under a document window's header bar.

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace orza {

class FindBarController : public std::enable_shared_from_this<FindBarController> {
public:
  static std::shared_ptr<FindBarController> create();
  ~FindBarController();

  // The GtkSearchBar to place under the header bar; owned by the window once placed.
  GtkWidget* widget() const;
  // The page to search, held weakly.
  void setWebView(WebKitWebView* webView);

  void show();
  void find(bool backwards, bool restart);
  void close();

  std::string query() const;
  void setQuery(const std::string& text);
  bool isShown() const;
  std::string status() const;

  struct Impl;

private:
  FindBarController();
  std::unique_ptr<Impl> impl_;
};

} // namespace orza
