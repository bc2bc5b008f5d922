// Every hostile or odd document decodes and converts without a crash and gives what the
// viewer must show.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "tests/support/Corpus.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(Corpus, EveryDocumentConvertsToWhatTheViewerMustShow)
{
  for (const auto& c : test::corpus()) {
    if (c.large && underSanitizer())
      continue;
    SCOPED_TRACE(c.name);
    std::string text = TextDecoding::decode(c.bytes());
    std::string fragment = DocumentHTML::make(text);
    EXPECT_EQ(c.check(text, fragment), "");
  }
}

} // namespace
} // namespace orza
