#pragma once
// Turns each new text of a document into what its page shows: the conversion runs on the work
// queue, one job per request, and only the newest request's result reaches the page; a
// conversion that takes a while shows the window's busy indicator.

#include "Support/Log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orza {

class IncrementalFragment;
class RenderView;

class RenderPipeline : public std::enable_shared_from_this<RenderPipeline> {
public:
  // `renderView` shows the results; `setBusy` shows or hides the busy indicator. Main thread.
  static std::shared_ptr<RenderPipeline> create(std::shared_ptr<RenderView> renderView,
                                                std::function<void(bool busy)> setBusy);
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;

  // Converts `text` (of the file at `path`, for its base URL) and shows it. The first render
  // starts at the top of the page, every later one keeps the reader's place. The job holds this
  // pipeline (and so its render view) until it ends; it is released on the main thread.
  void render(std::shared_ptr<const std::string> text, const std::optional<std::string>& path);
  // Shows `fragment`, a page saying why the document is not shown, in place of any conversion
  // still on its way, from the top of the page.
  void showNotice(std::string fragment);
  // Nothing is shown any more, and the busy indicator is never touched again.
  void close();

  // Number of the newest render request.
  std::int64_t generation() const { return generation_; }
  bool hasRendered() const { return hasRendered_; }

  // Runs after each display completes, with the page script's status.
  void setOnDisplayed(std::function<void(const std::string& status)> callback);

private:
  RenderPipeline(std::shared_ptr<RenderView> renderView, std::function<void(bool)> setBusy);
  void showBusy(bool busy);
  void display(std::string html, const std::string& base, bool preserveScroll,
               std::vector<std::uint32_t> blocks, std::function<void(const std::string&)> done);
  struct Converted;
  // `rest`: the whole fragment of the start shown before it.
  void display(Converted converted, const std::string& base, bool preserveScroll,
               std::function<void(const std::string&)> done, bool rest);
  // What runs once a display of `text` is answered.
  static std::function<void(const std::string&)>
  displayed(std::weak_ptr<RenderPipeline> weak, SignpostInterval interval,
            std::shared_ptr<const std::string> text, std::int64_t parseEnd, std::int64_t start);

  struct Busy;
  std::shared_ptr<RenderView> renderView_;
  // The fragments of this window's texts, each converted by what changed where it can.
  std::shared_ptr<IncrementalFragment> fragments_;
  std::function<void(bool)> setBusy_;
  std::function<void(const std::string&)> onDisplayed_;
  std::unique_ptr<Busy> busy_;
  std::int64_t generation_ = 0;
  // The newest render whose start the page was given before its whole fragment.
  std::int64_t startShown_ = 0;
  bool hasRendered_ = false;
  bool traced_ = false;
  bool closed_ = false;
  std::string name_; // the file's name, for a notice
};

} // namespace orza
