#pragma once
// Binding GLib callbacks to owners that may go first. Every signal handler and asynchronous
// callback of Orza is connected through one of these, so none can reach an object that is gone:
//
// - connectWeak<&handler>(instance, "signal", weakOwner): the handler runs with the owner while
//   it lives. Written as `R handler(Owner&, Instance*, args…)` it is skipped once the owner is
//   gone (returning R{}); written as `R handler(Owner*, Instance*, args…)` it always runs, with
//   null once the owner is gone (for handlers that must still answer, such as a policy
//   decision). The engine frees the weak reference with the connection.
// - ScopedConnection: a connection to an object that outlives its owner (the style manager, the
//   recent-files list), ended by the owner's destructor; harmless if the object went first.
// - WeakCallback<&handler>(owner, payload…): the user data of one GAsyncReadyCallback. The
//   handler `void handler(Owner*, GObject* source, GAsyncResult*, Payload&…)` always runs, so it
//   can finish the call, with null once the owner is gone.
//
// Handlers are static functions or capture-free lambdas (`+[](…) {…}`); whatever they need
// comes from the owner.

#include <gio/gio.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orza {

namespace detail {

template <auto Handler, typename Signature = decltype(Handler)> struct WeakSignal;

// Skipped once the owner is gone.
template <auto Handler, typename R, typename Owner, typename Instance, typename... Args>
struct WeakSignal<Handler, R (*)(Owner&, Instance*, Args...)> {
  using OwnerType = Owner;
  static R call(Instance* instance, Args... args, gpointer data)
  {
    if (auto owner = static_cast<std::weak_ptr<Owner>*>(data)->lock())
      return Handler(*owner, instance, args...);
    if constexpr (!std::is_void_v<R>)
      return R{};
  }
};

// Always called; with null once the owner is gone.
template <auto Handler, typename R, typename Owner, typename Instance, typename... Args>
struct WeakSignal<Handler, R (*)(Owner*, Instance*, Args...)> {
  using OwnerType = Owner;
  static R call(Instance* instance, Args... args, gpointer data)
  {
    auto owner = static_cast<std::weak_ptr<Owner>*>(data)->lock();
    return Handler(owner.get(), instance, args...);
  }
};

template <typename Owner> void freeWeakOwner(gpointer data, GClosure*)
{
  delete static_cast<std::weak_ptr<Owner>*>(data);
}

} // namespace detail

// Connects `Handler` to `signal` of `instance` for as long as `instance` lives; the handler
// reaches `owner` only while it lives. Returns the handler id.
template <auto Handler, typename Instance, typename Owner>
gulong connectWeak(Instance* instance, const char* signal, const std::weak_ptr<Owner>& owner,
                   GConnectFlags flags = GConnectFlags(0))
{
  using Trampoline = detail::WeakSignal<Handler>;
  using Held = typename Trampoline::OwnerType;
  static_assert(std::is_convertible_v<Owner*, Held*>, "the handler takes another owner type");
  return g_signal_connect_data(instance, signal, G_CALLBACK(Trampoline::call),
                               new std::weak_ptr<Held>(owner), detail::freeWeakOwner<Held>, flags);
}

// A connection that is disconnected when this object goes (or on reset()). The instance is
// held weakly: if it is finalized first, nothing is left to disconnect.
class ScopedConnection {
public:
  ScopedConnection() = default;
  ScopedConnection(gpointer instance, gulong handler) : state_(std::make_unique<State>())
  {
    g_weak_ref_init(&state_->instance, instance);
    state_->handler = handler;
  }
  ScopedConnection(ScopedConnection&&) noexcept = default;
  ScopedConnection& operator=(ScopedConnection&& other) noexcept
  {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ScopedConnection() { reset(); }

  void reset()
  {
    if (!state_)
      return;
    if (GObject* instance = static_cast<GObject*>(g_weak_ref_get(&state_->instance))) {
      if (g_signal_handler_is_connected(instance, state_->handler))
        g_signal_handler_disconnect(instance, state_->handler);
      g_object_unref(instance);
    }
    g_weak_ref_clear(&state_->instance);
    state_.reset();
  }
  explicit operator bool() const { return state_ != nullptr; }

private:
  // On the heap: a GWeakRef must not move once initialised.
  struct State {
    GWeakRef instance;
    gulong handler = 0;
  };
  std::unique_ptr<State> state_;
};

namespace detail {

template <auto Handler, typename Signature = decltype(Handler)> struct WeakAsync;

template <auto Handler, typename Owner, typename... Payload>
struct WeakAsync<Handler, void (*)(Owner*, GObject*, GAsyncResult*, Payload&...)> {
  struct Box {
    std::weak_ptr<Owner> owner;
    std::tuple<Payload...> payload;
  };
  static void call(GObject* source, GAsyncResult* result, gpointer data)
  {
    std::unique_ptr<Box> box(static_cast<Box*>(data));
    auto owner = box->owner.lock();
    std::apply([&](Payload&... values) { Handler(owner.get(), source, result, values...); },
               box->payload);
  }
};

} // namespace detail

// The callback and user data of one asynchronous call, holding `owner` weakly and carrying
// `payload` along. The engine calls every such callback exactly once, so the box is freed then;
// pass it to exactly one call.
template <auto Handler> struct WeakCallback {
  using Trampoline = detail::WeakAsync<Handler>;

  template <typename From, typename... Values>
  explicit WeakCallback(const std::weak_ptr<From>& owner, Values&&... payload)
      : data(new typename Trampoline::Box{owner, {std::forward<Values>(payload)...}})
  {
  }

  static constexpr GAsyncReadyCallback callback = Trampoline::call;
  gpointer data;
};

} // namespace orza
