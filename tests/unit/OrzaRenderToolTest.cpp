// Runs the built orza-render tool as a user would.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun runTool(const std::vector<std::string>& args)
{
  std::vector<char*> argv{const_cast<char*>(ORZA_RENDER_TOOL)};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char *out = nullptr, *err = nullptr;
  int wait = 0;
  GError* error = nullptr;
  ToolRun run;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                    &wait, &error)) {
    ADD_FAILURE() << "cannot run " << ORZA_RENDER_TOOL << ": " << error->message;
    g_error_free(error);
    return run;
  }
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

TEST(OrzaRenderTool, PrintsTheFragmentOfTheDecodedFile)
{
  orza::test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string fragment;
  };
  const Case cases[] = {
      {"front matter and body", "---\ntitle: \"A\"\n---\n# H\n",
       "<details class=\"frontmatter\"><summary>Front matter</summary><pre>title: &quot;A&quot;"
       "</pre></details><h1>H</h1>\n"},
      {"Latin-1",
       "# Caf\xE9 cr\xE8me br\xFBl\xE9"
       "e gar\xE7on\n",
       "<h1>Café crème brûlée garçon</h1>\n"},
      {"UTF-16LE with mark", std::string("\xFF\xFE#\0 \0x\0", 8), "<h1>x</h1>\n"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.write("doc.md", c.bytes);
    ToolRun run = runTool({path.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.fragment);
    EXPECT_EQ(run.out, orza::DocumentHTML::make(orza::TextDecoding::decode(c.bytes)));
    EXPECT_EQ(run.err, "");
  }
}

TEST(OrzaRenderTool, UnreadableFileGivesOneLineAndStatusOne)
{
  orza::test::TempDir dir;
  std::filesystem::create_directory(dir.file("folder.md"));
  for (const auto& path : {dir.file("missing.md"), dir.file("folder.md")}) {
    SCOPED_TRACE(path);
    ToolRun run = runTool({path.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(path.string()), std::string::npos) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

} // namespace
