#include "Document/FindBarController.h"

#include <gtk/gtk.h>

namespace orza {

struct FindBarController::Impl {
  GtkWidget* bar = nullptr;
  std::string query;
};

FindBarController::FindBarController() : impl_(std::make_unique<Impl>())
{
  impl_->bar = GTK_WIDGET(g_object_ref_sink(gtk_search_bar_new()));
}

FindBarController::~FindBarController() { g_object_unref(impl_->bar); }

std::shared_ptr<FindBarController> FindBarController::create()
{
  return std::shared_ptr<FindBarController>(new FindBarController);
}

GtkWidget* FindBarController::widget() const { return impl_->bar; }
void FindBarController::setWebView(WebKitWebView*) {}
void FindBarController::show() {}
void FindBarController::find(bool, bool) {}
void FindBarController::close() {}
std::string FindBarController::query() const { return impl_->query; }
void FindBarController::setQuery(const std::string& text) { impl_->query = text; }
bool FindBarController::isShown() const { return false; }
std::string FindBarController::status() const { return {}; }

} // namespace orza
