/*
 * Writes diagnostics to GLib's structured log and times intervals on top of it. A Signposter owns
 * one channel and sends its begin, end and event lines through ORZA_LOG, so a disabled channel
 * costs only the check. An interval travels by value between begin and end, and its copies share
 * one open flag.
 */
#include "Support/Log.h"

#include "Support/GRef.h"

#include <atomic>
#include <cstdarg>

namespace orza {

bool LogChannel::enabled() const
{
  // Asked at info level for messages of any level, so ORZA_LOG also drops an Error message while
  // the domain is off.
  return !g_log_writer_default_would_drop(G_LOG_LEVEL_INFO, domain_);
}

void LogChannel::write(int level, const char* format, ...) const
{
  va_list args;
  va_start(args, format);
  GCharPtr message(g_strdup_vprintf(format, args));
  va_end(args);
  // The finished text goes in as an argument, so a percent sign in it is not read as a format
  // again.
  g_log_structured(domain_, static_cast<GLogLevelFlags>(level), "MESSAGE", "%s", message.get());
}

SignpostInterval Signposter::beginInterval(const char* name)
{
  static std::atomic<std::uint64_t> nextId{1};
  SignpostInterval interval;
  interval.id = nextId++;
  interval.name = name;
  interval.startMicros = g_get_monotonic_time();
  interval.open = std::make_shared<bool>(true);
  ORZA_LOG(channel_, Log::Debug, "begin %s [%llu]", name,
           static_cast<unsigned long long>(interval.id));
  return interval;
}

void Signposter::endInterval(const SignpostInterval& interval)
{
  // A default-constructed interval has no flag and is treated like one already ended.
  if (!interval.open || !*interval.open) {
    ORZA_LOG(channel_, Log::Debug, "[Error] Interval already ended");
    return;
  }
  *interval.open = false;
  ORZA_LOG(channel_, Log::Debug, "end %s [%llu] %.3f ms", interval.name,
           static_cast<unsigned long long>(interval.id),
           (g_get_monotonic_time() - interval.startMicros) / 1000.0);
}

void Signposter::event(const char* name)
{
  // Checked here as well as in eventAt, to skip reading the clock when nothing would be written.
  if (channel_.enabled())
    eventAt(name, g_get_real_time());
}

void Signposter::eventAt(const char* name, std::int64_t realMicros)
{
  ORZA_LOG(channel_, Log::Debug, "event %s at %lld", name, static_cast<long long>(realMicros));
}

namespace Log {

// Function-local statics: built once, on first use, safely from any thread.
const LogChannel& app()
{
  static const LogChannel channel("orza-app");
  return channel;
}

const LogChannel& render()
{
  static const LogChannel channel("orza-render");
  return channel;
}

const LogChannel& watch()
{
  static const LogChannel channel("orza-watch");
  return channel;
}

Signposter& signposter()
{
  static Signposter signposter("orza-signpost");
  return signposter;
}

} // namespace Log
} // namespace orza
