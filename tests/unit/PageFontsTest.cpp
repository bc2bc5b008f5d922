// The page's installed-fonts sheet as page views get it.

#include "Render/PageFonts.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(PageFonts, WithoutADisplayThereIsNoInterfaceFontToAskFor)
{
  EXPECT_EQ(FontStack::interfaceFamily(), "");
}

} // namespace
} // namespace orza
