#pragma once
// Orza's diagnostic channels on GLib structured logging: one log domain per channel.
//
// A channel is enabled only where GLib's default writer would write its domain, that is when
// G_MESSAGES_DEBUG names the domain (or "all"). Log through ORZA_LOG so that a message's
// arguments are computed only while its channel is enabled:
//
//   ORZA_LOG(Log::render(), Log::Level::Default, "rendered %ld bytes", long(size));

#include <glib.h>

#include <cstdint>
#include <memory>

namespace orza {

class LogChannel {
public:
  explicit LogChannel(const char* domain) : domain_(domain) {}

  const char* domain() const { return domain_; }
  // Asked afresh each time, so G_MESSAGES_DEBUG set at run time (tests) takes effect.
  bool enabled() const;
  // Formats and writes the message; callers check enabled() first (ORZA_LOG does).
  void write(int level, const char* format, ...) const G_GNUC_PRINTF(3, 4);

private:
  const char* domain_;
};

// One "render" interval: begun when a render is requested, ended when it is on screen.
struct SignpostInterval {
  std::uint64_t id = 0;
  std::int64_t startMicros = 0;
  const char* name = "";
  std::shared_ptr<bool> open;
};

class Signposter {
public:
  explicit Signposter(const char* domain) : channel_(domain) {}
  bool enabled() const { return channel_.enabled(); }
  SignpostInterval beginInterval(const char* name);
  // Ending an interval twice writes "[Error] Interval already ended" and is otherwise harmless.
  void endInterval(const SignpostInterval& interval);
  // A point on the way from launch to the first frame: writes "event NAME at T" with T the
  // wall clock in microseconds, the one clock that the web process and a launcher outside the
  // program share. Any thread.
  void event(const char* name);
  // The same for a moment noted elsewhere (the web process), in wall-clock microseconds.
  void eventAt(const char* name, std::int64_t realMicros);

private:
  LogChannel channel_;
};

namespace Log {

enum Level { Default = G_LOG_LEVEL_INFO, Debug = G_LOG_LEVEL_DEBUG, Error = G_LOG_LEVEL_WARNING };

const LogChannel& app();    // domain "orza-app": application life cycle
const LogChannel& render(); // domain "orza-render": render timings and failures
const LogChannel& watch();  // domain "orza-watch": file watching
Signposter& signposter();   // domain "orza-signpost": performance intervals

} // namespace Log

#define ORZA_LOG(channel, level, ...)                                                              \
  do {                                                                                             \
    const ::orza::LogChannel& orzaLogChannel_ = (channel);                                         \
    if (orzaLogChannel_.enabled())                                                                 \
      orzaLogChannel_.write((level), __VA_ARGS__);                                                 \
  } while (0)

} // namespace orza
