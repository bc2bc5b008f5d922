// Runs the built orza-render tool as a user would.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Support/AppVersion.h"
#include "Support/DocumentLimit.h"
#include "tests/support/Corpus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A status of -1 means the program could not be started or did not exit by itself, for instance
// when a signal ended it. Exit codes are not negative, so the two cannot be confused.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Blocks until the program has ended and collects both of its streams. No shell is involved, so
// arguments arrive exactly as given, and PATH is not searched, so the program must be given as a
// path.
ToolRun runProgram(const char* program, const std::vector<std::string>& args)
{
  // GLib takes an array of non-const pointers, hence the casts. The pointers lead into the
  // caller's strings, which must stay alive and unchanged until the call returns.
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  // The array carries no length; the null pointer marks its end.
  argv.push_back(nullptr);
  char *out = nullptr, *err = nullptr;
  int wait = 0;
  GError* error = nullptr;
  ToolRun run;
  // On failure the error is owned here and must be freed. The run returned then still has status
  // -1, so a caller expecting an exit code fails as well.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                    &wait, &error)) {
    ADD_FAILURE() << "cannot run " << program << ": " << error->message;
    g_error_free(error);
    return run;
  }
  // Both buffers were allocated by GLib for the caller, so they are copied first and then released
  // with g_free.
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  // The value is a raw wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
  // WEXITSTATUS turns it back into 2.
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

ToolRun runTool(const std::vector<std::string>& args)
{
  return runProgram(ORZA_RENDER_TOOL, args);
}

TEST(OrzaRenderTool, PrintsTheFragmentOfTheDecodedFile)
{
  orza::test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string fragment;
  };
  // The Latin-1 literal is split after `\xE9` because the following "e" would otherwise be read as
  // another hex digit. The UTF-16 bytes contain zeros, so their length of 8 is given; without it
  // the string would end after three bytes.
  const Case cases[] = {
      {"front matter and body", "---\ntitle: \"A\"\n---\n# H\n",
       "<details class=\"frontmatter\"><summary>Front matter</summary><pre>title: &quot;A&quot;"
       "</pre></details><h1 dir=\"ltr\">H</h1>\n"},
      {"Latin-1",
       "# Caf\xE9 cr\xE8me br\xFBl\xE9"
       "e gar\xE7on\n",
       "<h1 dir=\"ltr\">Café crème brûlée garçon</h1>\n"},
      {"UTF-16LE with mark", std::string("\xFF\xFE#\0 \0x\0", 8), "<h1 dir=\"ltr\">x</h1>\n"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.write("doc.md", c.bytes);
    ToolRun run = runTool({path.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.fragment);
    // Ties the tool to the library: decoding and rendering the same bytes in this process must
    // give the same fragment, with nothing added by the tool.
    EXPECT_EQ(run.out, orza::DocumentHTML::make(orza::TextDecoding::decode(c.bytes)));
    EXPECT_EQ(run.err, "");
  }
}

// Alerts, math and emoji reach the fragment in the markup the page styles and typesets.
TEST(OrzaRenderTool, PrintsGitHubSyntaxInThePageMarkup)
{
  const std::string fixture = ORZA_SOURCE_DIR "/tests/fixtures/github-syntax";
  char* expected = nullptr;
  // Must be an ASSERT: without the fixture the pointer stays null, and comparing the output with
  // it below would be invalid.
  ASSERT_TRUE(g_file_get_contents((fixture + ".html").c_str(), &expected, nullptr, nullptr));
  ToolRun run = runTool({fixture + ".md"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  g_free(expected);
}

TEST(OrzaRenderTool, UnreadableFileGivesOneLineAndStatusOne)
{
  orza::test::TempDir dir;
  std::filesystem::create_directory(dir.file("folder.md"));
  // The two paths fail in different ways, one because nothing is there and the other because it
  // exists but is a folder. Both must end in the same kind of message.
  for (const auto& path : {dir.file("missing.md"), dir.file("folder.md")}) {
    SCOPED_TRACE(path);
    ToolRun run = runTool({path.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(path.string()), std::string::npos) << run.err;
    // Guards the next check. For an empty string, size() - 1 wraps round to the value of npos,
    // which is also what find returns, so silence would pass as one line.
    ASSERT_FALSE(run.err.empty());
    // The first newline being the last character means exactly one line, properly ended.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

// A file past the limit is refused from its size: one line naming it, its size and the limit,
// and status 1. The files are sparse; reading one would take gigabytes.
TEST(OrzaRenderTool, AFilePastTheLimitIsRefusedUnreadOnOneLine)
{
  orza::test::TempDir dir;
  // One byte over the limit tests the boundary; 3 GiB does not fit a signed 32-bit integer and 100
  // GiB does not fit an unsigned one. The operands are widened before the shift, since 3 << 30
  // would overflow an int.
  for (std::uint64_t size :
       {orza::kMaxDocumentBytes + 1, std::uint64_t(3) << 30, std::uint64_t(100) << 30}) {
    SCOPED_TRACE(size);
    auto path = dir.write("big.md", "");
    // Growing the file only sets its length, so even the 100 GiB case needs no such amount of data
    // written.
    std::filesystem::resize_file(path, size);
    ToolRun run = runTool({path.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "orza-render: " + orza::DocumentHTML::tooLargeMessage(path.string(), size) + "\n");
  }
}

// Below the limit nothing is cut: a long document comes out whole.
TEST(OrzaRenderTool, ALongDocumentIsPrintedWhole)
{
  orza::test::TempDir dir;
  // 8 MiB under a sanitizer, where everything runs slower, and 50 MiB otherwise. The closing
  // paragraph is the marker that shows the end was reached.
  const std::string text =
      orza::test::denseDocument(orza::test::underSanitizer() ? (8u << 20) : (50u << 20)) +
      "\nThe very last paragraph.\n";
  auto path = dir.write("long.md", text);
  ToolRun run = runTool({path.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("<h2 dir=\"ltr\">Section</h2>\n"));
  EXPECT_TRUE(run.out.ends_with("<p dir=\"ltr\">The very last paragraph.</p>\n"));
}

// Both programs answer --help and --version like any tool: on standard output, with status 0,
// and without opening anything.
TEST(CommandLine, HelpAndVersionAnswerAndExit)
{
  const std::string version = orza::AppVersion::summary();
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> expected; // each must appear in standard output
  };
  const Case cases[] = {
      {ORZA_RENDER_TOOL, {"--version"}, {"orza-render (Orza) " + version + "\n"}},
      {ORZA_RENDER_TOOL, {"-V"}, {"orza-render (Orza) " + version + "\n"}},
      {ORZA_RENDER_TOOL, {"--help"}, {"orza-render [OPTION…] FILE", "--version"}},
      {ORZA_VIEWER, {"--version"}, {"Orza " + version + "\n"}},
      {ORZA_VIEWER,
       {"--help"},
       {"orza [OPTION…] [FILE…]", "Markdown FILE", "FILE may end in #heading", "--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
    ToolRun run = runProgram(c.program, c.args);
    EXPECT_EQ(run.status, 0);
    // Only fragments of the output are looked for, so other options may appear in the help without
    // breaking the test.
    for (const auto& text : c.expected)
      EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(runTool({"--version"}).out.find('\n'), runTool({"--version"}).out.size() - 1)
      << "one line";
  // A file whose name looks like an option is still a file after "--".
  orza::test::TempDir dir;
  auto odd = dir.write("-v.md", "# x\n");
  ToolRun run = runProgram(ORZA_RENDER_TOOL, {"--", odd.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "<h1 dir=\"ltr\">x</h1>\n");
  // A wrong command line gives 2 while an unreadable file gives 1, so a calling script can tell
  // them apart.
  EXPECT_EQ(runTool({"--no-such-option"}).status, 2);
}

} // namespace
