#include "tests/support/PageScript.h"

#include "Render/RenderView.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <memory>

namespace orza::test {

namespace {

// One call's answer, shared by the waiter and the engine's callback.
struct Pending {
  bool answered = false;
  GErrorPtr error;
  GRef<JSCValue> value;
};

using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// The user data of a call is a reference of its own to the pending answer, released here: the
// engine runs this exactly once, whether or not anybody still waits.
template <Finish finish> void onAnswered(GObject* source, GAsyncResult* result, gpointer data)
{
  std::unique_ptr<std::shared_ptr<Pending>> reference(static_cast<std::shared_ptr<Pending>*>(data));
  Pending& pending = **reference;
  GErrorPtr error;
  JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, GErrorOut(error));
  pending.value = value ? adoptGRef(value) : nullptr;
  pending.error = std::move(error);
  pending.answered = true;
}

const char* worldName(World world)
{
  return world == World::Orza ? kPageScriptWorld : nullptr;
}

ScriptResult waitForAnswer(const std::shared_ptr<Pending>& pending, std::string_view source,
                           double seconds)
{
  ScriptResult result;
  if (!spinUntil([&] { return pending->answered; }, seconds)) {
    result.error = "no answer in " + std::to_string(static_cast<int>(seconds)) +
                   " s to: " + std::string(source.substr(0, 80));
    return result;
  }
  if (pending->error) {
    result.outcome = ScriptResult::Outcome::Threw;
    result.error = pending->error->message;
    return result;
  }
  result.outcome = ScriptResult::Outcome::Returned;
  result.value = std::move(pending->value);
  return result;
}

} // namespace

std::string ScriptResult::string() const
{
  if (!value || !jsc_value_is_string(value.get()))
    return {};
  return GCharPtr(jsc_value_to_string(value.get())).get();
}

double ScriptResult::number() const
{
  if (!value || !jsc_value_is_number(value.get()))
    return NAN;
  return jsc_value_to_double(value.get());
}

bool ScriptResult::boolean() const
{
  return value && jsc_value_to_boolean(value.get());
}

std::string ScriptResult::json() const
{
  if (!value)
    return {};
  GCharPtr text(jsc_value_to_json(value.get(), 0));
  return text ? text.get() : "";
}

std::string ScriptResult::text() const
{
  if (timedOut())
    return "<timed out: " + error + ">";
  if (threw())
    return "<threw: " + error + ">";
  if (!value || jsc_value_is_undefined(value.get()) || jsc_value_is_null(value.get()))
    return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

ScriptResult runScript(WebKitWebView* view, std::string_view script, World world, double seconds)
{
  auto pending = std::make_shared<Pending>();
  const std::string source(script);
  webkit_web_view_evaluate_javascript(view, source.c_str(), static_cast<gssize>(source.size()),
                                      worldName(world), nullptr, nullptr,
                                      onAnswered<webkit_web_view_evaluate_javascript_finish>,
                                      new std::shared_ptr<Pending>(pending));
  return waitForAnswer(pending, source, seconds);
}

ScriptResult callFunction(WebKitWebView* view, std::string_view body, GVariant* arguments,
                          World world, double seconds)
{
  // The engine copies the arguments and never sinks a floating reference, so they are held
  // here for the call and let go after it.
  const GRef<GVariant> held(arguments);
  auto pending = std::make_shared<Pending>();
  const std::string source(body);
  webkit_web_view_call_async_javascript_function(
      view, source.c_str(), static_cast<gssize>(source.size()), held.get(), worldName(world),
      nullptr, nullptr, onAnswered<webkit_web_view_call_async_javascript_function_finish>,
      new std::shared_ptr<Pending>(pending));
  return waitForAnswer(pending, source, seconds);
}

std::string evaluate(WebKitWebView* view, std::string_view script, World world, double seconds)
{
  return runScript(view, script, world, seconds).text();
}

} // namespace orza::test
