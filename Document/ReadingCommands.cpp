/*
 * Turns window actions into scripts run in the page, and turns the page's answers into a beep or
 * silence. Registered handlers reach the commands through a weak pointer. Moving to a change or
 * heading goes through ask, which sends the script and handles its answer later, while showing the
 * headings calls the picker directly. Both paths check window_, so clearing it stops new commands
 * and makes late answers do nothing.
 */
#include "Document/ReadingCommands.h"

#include "Document/HeadingPicker.h"
#include "Render/GRefWebKit.h"
#include "Render/RenderView.h"
#include "Support/SignalConnection.h"

namespace orza {

namespace {

using Method = void (ReadingCommands::*)();

// Each action holds the commands weakly: the window may outlive them for a moment as it closes.
template <Method M> void run(ReadingCommands& commands, GSimpleAction*, GVariant*)
{
  (commands.*M)();
}

template <Method M>
void addAction(GActionMap* map, const char* name, const std::weak_ptr<ReadingCommands>& commands)
{
  // adoptGRef takes over the reference g_simple_action_new returns; the map adds its own, so the
  // action outlives this local.
  GRef<GSimpleAction> action = adoptGRef(g_simple_action_new(name, nullptr));
  connectWeak<&run<M>>(action.get(), "activate", commands);
  g_action_map_add_action(map, G_ACTION(action.get()));
}

} // namespace

std::shared_ptr<ReadingCommands>
ReadingCommands::install(GtkWindow* window, const std::shared_ptr<RenderView>& renderView,
                         std::shared_ptr<HeadingPicker> picker)
{
  auto commands = std::shared_ptr<ReadingCommands>(new ReadingCommands);
  commands->window_ = window;
  commands->renderView_ = renderView;
  commands->picker_ = std::move(picker);
  // Must follow the construction above: weak_from_this yields an empty pointer until a shared_ptr
  // owns the object.
  commands->installActions();
  return commands;
}

void ReadingCommands::installActions()
{
  if (!window_ || !G_IS_ACTION_MAP(window_))
    return;
  auto* map = G_ACTION_MAP(window_);
  std::weak_ptr<ReadingCommands> self = weak_from_this();
  addAction<&ReadingCommands::goToChange>(map, "go-to-change", self);
  addAction<&ReadingCommands::nextHeading>(map, "next-heading", self);
  addAction<&ReadingCommands::previousHeading>(map, "previous-heading", self);
  addAction<&ReadingCommands::showHeadings>(map, "show-headings", self);
}

void ReadingCommands::windowDestroyed()
{
  window_ = nullptr;
}

void ReadingCommands::setOnAnswered(std::function<void(bool)> callback)
{
  onAnswered_ = std::move(callback);
}

void ReadingCommands::goToChange()
{
  ask("return String(ORZA.goToChange());", false);
}

void ReadingCommands::nextHeading()
{
  // The script sees forward as a number: 1 makes the comparison true, while previousHeading's 0
  // makes it false.
  ask("return String(ORZA.stepHeading(forward !== 0));", true);
}

void ReadingCommands::previousHeading()
{
  ask("return String(ORZA.stepHeading(forward !== 0));", false);
}

void ReadingCommands::showHeadings()
{
  if (window_ && picker_)
    picker_->show();
}

void ReadingCommands::ask(const char* body, bool forward)
{
  auto view = renderView_.lock();
  if (!window_ || !view)
    return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "forward", "i", forward ? 1 : 0);
  std::weak_ptr<ReadingCommands> weak = weak_from_this();
  view->call(body, g_variant_dict_end(&arguments), [weak](const std::string& answer) {
    auto commands = weak.lock();
    if (!commands || !commands->window_)
      return;
    // Only the exact text "true" counts as having moved; any other answer beeps.
    const bool went = answer == "true";
    if (!went)
      gtk_widget_error_bell(GTK_WIDGET(commands->window_));
    if (commands->onAnswered_) {
      // Called through a copy, so the callback may replace itself with setOnAnswered while
      // running.
      auto callback = commands->onAnswered_;
      callback(went);
    }
  });
}

} // namespace orza
