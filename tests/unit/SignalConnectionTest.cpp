// Callbacks bound to owners that may go first: skipped or told, never reaching a dead object.

#include "Support/SignalConnection.h"
#include "Support/GRef.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orza {
namespace {

// Keeps the string of every activation that reaches it, so a test can tell a delivered signal from
// a skipped one.
struct Owner {
  std::vector<std::string> seen;
};

// Taking the owner by reference leaves no way to say that it is gone, so connectWeak has to skip
// this handler once the owner has died.
void onActivate(Owner& owner, GSimpleAction*, GVariant* parameter)
{
  owner.seen.push_back(g_variant_get_string(parameter, nullptr));
}

// Records in a list that outlives the owner whether the owner was still there.
std::vector<std::string>* told = nullptr;
// Taking a pointer asks to be called either way, with null for an owner that has gone. The list
// behind told must be set before any activation, as it is dereferenced unchecked.
void onActivateTold(Owner* owner, GSimpleAction*, GVariant*)
{
  told->push_back(owner ? "owner" : "gone");
}

// The new variant is floating and g_action_activate consumes it, so there is nothing to release
// here.
void activate(GSimpleAction* action, const char* value)
{
  g_action_activate(G_ACTION(action), g_variant_new_string(value));
}

// The parameter type has to match the string that activate() sends, as a GSimpleAction refuses a
// parameter of another type.
GRef<GSimpleAction> newAction()
{
  return adoptGRef(g_simple_action_new("a", G_VARIANT_TYPE_STRING));
}

TEST(SignalConnection, AHandlerReachesItsOwnerOnlyWhileItLives)
{
  auto owner = std::make_shared<Owner>();
  GRef<GSimpleAction> action = newAction();
  EXPECT_NE(connectWeak<&onActivate>(action.get(), "activate", std::weak_ptr<Owner>(owner)), 0u);
  activate(action.get(), "first");
  std::weak_ptr<Owner> watch = owner;
  // A copy, because the list itself is freed with the owner on the next line.
  auto kept = owner->seen;
  owner.reset();
  ASSERT_TRUE(watch.expired()) << "the connection must not keep its owner alive";
  activate(action.get(), "second"); // must not touch the freed owner
  EXPECT_EQ(kept, std::vector<std::string>{"first"});

  std::vector<std::string> record;
  told = &record;
  auto other = std::make_shared<Owner>();
  connectWeak<&onActivateTold>(action.get(), "activate", std::weak_ptr<Owner>(other));
  activate(action.get(), "x");
  other.reset();
  activate(action.get(), "y");
  EXPECT_EQ(record, (std::vector<std::string>{"owner", "gone"}));
  told = nullptr;
}

TEST(SignalConnection, AScopedConnectionEndsWithItsHolderAndOutlivesItsInstanceHarmlessly)
{
  auto owner = std::make_shared<Owner>();
  GRef<GSimpleAction> action = newAction();
  {
    ScopedConnection connection(
        action.get(), connectWeak<&onActivate>(action.get(), "activate", std::weak_ptr(owner)));
    // The move must leave the first holder empty, so that only the second one disconnects when the
    // block ends.
    ScopedConnection moved = std::move(connection);
    EXPECT_FALSE(connection);
    activate(action.get(), "connected");
  }
  // The owner is still alive here, so only the ended connection can explain why this value is not
  // recorded.
  activate(action.get(), "disconnected");
  EXPECT_EQ(owner->seen, std::vector<std::string>{"connected"});

  GRef<GSimpleAction> shortLived = newAction();
  ScopedConnection connection(
      shortLived.get(),
      connectWeak<&onActivate>(shortLived.get(), "activate", std::weak_ptr(owner)));
  shortLived.reset(); // the instance goes first
  connection.reset(); // nothing left to disconnect
  EXPECT_FALSE(connection);
}

struct Payload {
  int calls = 0;
  Owner* owner = nullptr;
  std::string value;
};

// The last two parameters refer to the values given to WeakCallback after the owner: the address
// of the test's Payload and the carried string.
void onDone(Owner* owner, GObject*, GAsyncResult* result, Payload*& out, std::string& value)
{
  out->calls++;
  out->owner = owner;
  out->value = value;
  EXPECT_TRUE(g_task_propagate_boolean(G_TASK(result), nullptr));
}

TEST(SignalConnection, AnAsyncCallbackRunsOnceWithItsPayloadAndTellsWhetherItsOwnerLives)
{
  for (bool ownerStays : {true, false}) {
    SCOPED_TRACE(ownerStays ? "owner stays" : "owner goes");
    auto owner = std::make_shared<Owner>();
    Payload payload;
    WeakCallback<&onDone> done(std::weak_ptr<Owner>(owner), &payload, std::string("carried"));
    GRef<GTask> task = adoptGRef(g_task_new(nullptr, nullptr, done.callback, done.data));
    g_task_return_boolean(task.get(), TRUE); // delivered from the main loop, later
    Owner* raw = owner.get();
    // The result is already returned but not yet delivered, so the callback must look for its
    // owner when it runs, not when it was made.
    if (!ownerStays)
      owner.reset();
    // The pending delivery holds its own reference to the task, so dropping this one does not
    // cancel the callback.
    task.reset();
    ASSERT_TRUE(test::spinUntil([&] { return payload.calls > 0; }, 5));
    EXPECT_EQ(payload.calls, 1);
    EXPECT_EQ(payload.owner, ownerStays ? raw : nullptr);
    EXPECT_EQ(payload.value, "carried");
  }
}

} // namespace
} // namespace orza
