#pragma once
// The main queue: the GLib default main context, where all of Orza's state lives.

#include <functional>
#include <memory>

namespace orza::MainQueue {

// True on the thread that started the process (the one that runs the main loop).
bool isMainThread();

// Runs `job` on the main thread soon, at default priority, from any thread.
void post(std::function<void()> job);

// Runs `job` on the main thread and returns after it ran. On the main thread it runs at once;
// from another thread the caller waits, so the main thread must never wait on that caller.
void sync(const std::function<void()>& job);

// Runs `job` on the main thread `seconds` from now; it cannot be cancelled. Use Timer for
// work that must not outlive its owner.
void after(double seconds, std::function<void()> job);

// A cancellable one-shot timer on the main loop. Destroying or cancelling it before it fires
// means the job never runs; it is move-only and must be used on the main thread.
class Timer {
public:
  Timer();
  Timer(double seconds, std::function<void()> job);
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void cancel();
  // True from creation until the job has run or the timer was cancelled.
  bool pending() const;

  struct State; // defined in MainQueue.cpp

private:
  // On the heap, so the pending source's user data stays put when the timer moves.
  std::unique_ptr<State> state_;
};

} // namespace orza::MainQueue
