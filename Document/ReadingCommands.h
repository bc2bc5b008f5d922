#pragma once
// The reading commands of a document window, installed as its actions: Go to Change
// ("win.go-to-change"), the next and previous heading ("win.next-heading",
// "win.previous-heading") and the heading picker ("win.show-headings"). The page carries each
// out and answers whether it went anywhere; where it did not (no change to go to, no heading
// after the last), the window beeps. Main thread.

#include <functional>
#include <memory>

typedef struct _GtkWindow GtkWindow;

namespace orza {

class HeadingPicker;
class RenderView;

class ReadingCommands : public std::enable_shared_from_this<ReadingCommands> {
public:
  // Installs the actions on `window`. The render view is held weakly.
  static std::shared_ptr<ReadingCommands> install(GtkWindow* window,
                                                  const std::shared_ptr<RenderView>& renderView,
                                                  std::shared_ptr<HeadingPicker> picker);
  ReadingCommands(const ReadingCommands&) = delete;
  ReadingCommands& operator=(const ReadingCommands&) = delete;

  // The window is gone: commands do nothing from now on.
  void windowDestroyed();

  void goToChange();
  void nextHeading();
  void previousHeading();
  void showHeadings();

  // Runs after each page's answer with whether the page went anywhere (tests).
  void setOnAnswered(std::function<void(bool went)> callback);

private:
  ReadingCommands() = default;
  void installActions();
  void ask(const char* body, bool forward);

  GtkWindow* window_ = nullptr;
  std::weak_ptr<RenderView> renderView_;
  std::shared_ptr<HeadingPicker> picker_;
  std::function<void(bool)> onAnswered_;
};

} // namespace orza
