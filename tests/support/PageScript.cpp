/*
 * Turns the engine's asynchronous script calls into answers a test can read in line. A start
 * function allocates an Answer, hands the engine one reference to it and keeps another in the
 * ScriptCall it returns. onAnswered fills the Answer from the main loop, and wait() turns that
 * loop until the answer is there or time is up, then copies it into a ScriptResult. The helpers at
 * the end chain those two steps.
 */
#include "tests/support/PageScript.h"

#include "Render/RenderView.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <memory>

namespace orza::test {

// One call's answer, shared by its ScriptCall copies and the engine's callback.
struct ScriptCall::Answer {
  // Set last by onAnswered; wait() reads the other two fields only once this is true.
  bool answered = false;
  GErrorPtr error;
  GRef<JSCValue> value;
};

namespace {

using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// The user data of a call is a reference of its own to the answer, released here: the engine
// runs this exactly once, whether or not anybody still waits.
template <Finish finish> void onAnswered(GObject* source, GAsyncResult* result, gpointer data)
{
  using Reference = std::shared_ptr<ScriptCall::Answer>;
  // Takes over the shared_ptr the start function made with new. If no ScriptCall is left, the
  // Answer is freed at the end of this function.
  std::unique_ptr<Reference> reference(static_cast<Reference*>(data));
  ScriptCall::Answer& answer = **reference;
  GErrorPtr error;
  JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, GErrorOut(error));
  answer.value = value ? adoptGRef(value) : nullptr;
  answer.error = std::move(error);
  answer.answered = true;
}

const char* worldName(World world)
{
  // A null name selects the page's own world in both WebKit calls.
  return world == World::Orza ? kPageScriptWorld : nullptr;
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
  // NaN equals nothing, itself included, so comparing a missing or non-number value with an
  // expected number fails.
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
  // Both failures leave the value null, so they are tested first; otherwise they would read as an
  // empty result.
  if (timedOut())
    return "<timed out: " + error + ">";
  if (threw())
    return "<threw: " + error + ">";
  if (!value || jsc_value_is_undefined(value.get()) || jsc_value_is_null(value.get()))
    return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

ScriptCall::ScriptCall(std::shared_ptr<Answer> answer, std::string_view source)
    : answer_(std::move(answer)), source_(source)
{
}

ScriptCall ScriptCall::startScript(WebKitWebView* view, std::string_view script, World world)
{
  auto answer = std::make_shared<Answer>();
  const std::string source(script);
  // The explicit length lets the script hold NUL bytes.
  webkit_web_view_evaluate_javascript(
      view, source.c_str(), static_cast<gssize>(source.size()), worldName(world), nullptr, nullptr,
      onAnswered<webkit_web_view_evaluate_javascript_finish>, new std::shared_ptr<Answer>(answer));
  return ScriptCall(std::move(answer), source);
}

ScriptCall ScriptCall::startFunction(WebKitWebView* view, std::string_view body,
                                     GVariant* arguments, World world)
{
  // The engine copies the arguments and never sinks a floating reference, so they are held
  // here for the call and let go after it.
  const GRef<GVariant> held(arguments);
  auto answer = std::make_shared<Answer>();
  const std::string source(body);
  webkit_web_view_call_async_javascript_function(
      view, source.c_str(), static_cast<gssize>(source.size()), held.get(), worldName(world),
      nullptr, nullptr, onAnswered<webkit_web_view_call_async_javascript_function_finish>,
      new std::shared_ptr<Answer>(answer));
  return ScriptCall(std::move(answer), source);
}

bool ScriptCall::answered() const
{
  return answer_->answered;
}

ScriptResult ScriptCall::wait(double seconds) const
{
  ScriptResult result;
  // The result starts out as TimedOut, so only the message is filled in here. Whole seconds are
  // printed: a wait of 2.5 reads "no answer in 2 s to: " and then at most 80 bytes of the source.
  if (!spinUntil([this] { return answer_->answered; }, seconds)) {
    result.error = "no answer in " + std::to_string(static_cast<int>(seconds)) +
                   " s to: " + source_.substr(0, 80);
    return result;
  }
  // The Answer is copied from, not emptied, so wait() can be called again, also after a timeout.
  if (answer_->error) {
    result.outcome = ScriptResult::Outcome::Threw;
    result.error = answer_->error->message;
    return result;
  }
  result.outcome = ScriptResult::Outcome::Returned;
  result.value = answer_->value;
  return result;
}

ScriptResult runScript(WebKitWebView* view, std::string_view script, World world, double seconds)
{
  return ScriptCall::startScript(view, script, world).wait(seconds);
}

ScriptResult callFunction(WebKitWebView* view, std::string_view body, GVariant* arguments,
                          World world, double seconds)
{
  return ScriptCall::startFunction(view, body, arguments, world).wait(seconds);
}

std::string evaluate(WebKitWebView* view, std::string_view script, World world, double seconds)
{
  return runScript(view, script, world, seconds).text();
}

} // namespace orza::test
