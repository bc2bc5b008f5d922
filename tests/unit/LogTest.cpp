/*
 * Checks which log channels G_MESSAGES_DEBUG turns on, that a disabled channel never evaluates its
 * arguments, and what the signposter writes. One GLib writer function serves the suite and copies
 * each record's domain and message into whatever vector the global pointer names. The fixture
 * points it at its own vector for the length of a test. Tests set the environment first and log
 * second, and the variable is unset again after each of them.
 */
#include "Support/Log.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orza {
namespace {

struct Captured {
  std::string domain;
  std::string message;
};
// Null outside a test; the writer then drops the record but still reports it as handled.
std::vector<Captured>* captured = nullptr;

GLogWriterOutput captureWriter(GLogLevelFlags, const GLogField* fields, gsize count, gpointer)
{
  Captured entry;
  // Only these two fields are read as C strings. Other GLib fields may hold raw data with an
  // explicit length.
  for (gsize i = 0; i < count; ++i) {
    std::string key = fields[i].key;
    const char* value = static_cast<const char*>(fields[i].value);
    if (key == "GLIB_DOMAIN")
      entry.domain = value;
    else if (key == "MESSAGE")
      entry.message = value;
  }
  if (captured)
    captured->push_back(entry);
  return G_LOG_WRITER_HANDLED;
}

class LogTest : public testing::Test {
protected:
  // Done once for the suite and not per test, because GLib lets a program set its writer function
  // only once.
  static void SetUpTestSuite() { g_log_set_writer_func(captureWriter, nullptr, nullptr); }
  void SetUp() override { captured = &lines; }
  void TearDown() override
  {
    // Cleared before the fixture and its vector are destroyed, so a later record cannot be pushed
    // into a dead vector.
    captured = nullptr;
    g_unsetenv("G_MESSAGES_DEBUG");
  }
  std::vector<Captured> lines;
};

int argumentsBuilt = 0;
long observedArgument()
{
  ++argumentsBuilt;
  return 42;
}

TEST_F(LogTest, ChannelsAreEnabledOnlyWhereGLibWouldWriteTheirDomain)
{
  struct Case {
    const char* messagesDebug;
    bool app, render, watch;
  };
  const Case cases[] = {
      {nullptr, false, false, false},
      {"orza-render", false, true, false},
      {"orza-app orza-watch", true, false, true},
      {"all", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messagesDebug ? c.messagesDebug : "(unset)");
    if (c.messagesDebug)
      g_setenv("G_MESSAGES_DEBUG", c.messagesDebug, TRUE);
    else
      g_unsetenv("G_MESSAGES_DEBUG");
    // The same channels are asked again after each change, so an answer kept from the first case
    // would fail: render goes false, true, false, true.
    EXPECT_EQ(Log::app().enabled(), c.app);
    EXPECT_EQ(Log::render().enabled(), c.render);
    EXPECT_EQ(Log::watch().enabled(), c.watch);
  }
}

TEST_F(LogTest, ArgumentsAreBuiltOnlyWhenTheChannelIsEnabled)
{
  argumentsBuilt = 0;
  g_unsetenv("G_MESSAGES_DEBUG");
  // An ordinary function call would evaluate its arguments before it could look at the channel,
  // and the counter would be 1 here.
  ORZA_LOG(Log::render(), Log::Default, "value %ld", observedArgument());
  EXPECT_EQ(argumentsBuilt, 0);
  EXPECT_TRUE(lines.empty());

  g_setenv("G_MESSAGES_DEBUG", "orza-render", TRUE);
  ORZA_LOG(Log::render(), Log::Default, "value %ld", observedArgument());
  EXPECT_EQ(argumentsBuilt, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].domain, "orza-render");
  EXPECT_EQ(lines[0].message, "value 42");
}

TEST_F(LogTest, EndingAnIntervalTwiceIsReportedAndHarmless)
{
  g_setenv("G_MESSAGES_DEBUG", "orza-signpost", TRUE);
  SignpostInterval interval = Log::signposter().beginInterval("render");
  Log::signposter().endInterval(interval);
  Log::signposter().endInterval(interval);
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the rest
  // of the line open.
  EXPECT_EQ(lines[0].message.rfind("begin render", 0), 0u);
  EXPECT_EQ(lines[1].message.rfind("end render", 0), 0u);
  EXPECT_EQ(lines[2].message, "[Error] Interval already ended");
}

// The start-up timeline reads these lines back and lines them up with other processes' clocks,
// so the time is the wall clock's, in microseconds.
TEST_F(LogTest, EventsCarryTheWallClockAndOnlyWhenTheChannelIsOn)
{
  g_unsetenv("G_MESSAGES_DEBUG");
  Log::signposter().event("quiet");
  EXPECT_TRUE(lines.empty());

  g_setenv("G_MESSAGES_DEBUG", "orza-signpost", TRUE);
  const gint64 before = g_get_real_time();
  Log::signposter().event("main");
  const gint64 after = g_get_real_time();
  Log::signposter().eventAt("page-first-frame", 1234567);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].domain, "orza-signpost");
  long long at = 0;
  // Holds the 15 characters that %15s may store plus the terminating NUL.
  char name[16] = {};
  ASSERT_EQ(std::sscanf(lines[0].message.c_str(), "event %15s at %lld", name, &at), 2);
  EXPECT_STREQ(name, "main");
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_EQ(lines[1].message, "event page-first-frame at 1234567");
}

} // namespace
} // namespace orza
