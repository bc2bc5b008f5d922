// Every hostile or odd document decodes and converts without a crash and gives what the
// viewer must show.

#include "tests/support/Corpus.h"
#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(Corpus, EveryDocumentConvertsToWhatTheViewerMustShow)
{
  for (const auto& c : test::corpus()) {
    if (c.large && test::underSanitizer())
      continue;
    SCOPED_TRACE(c.name);
    std::string text = TextDecoding::decode(c.bytes());
    std::string fragment = DocumentHTML::make(text);
    EXPECT_EQ(c.check(text, fragment), "");
  }
}

} // namespace
} // namespace orza
