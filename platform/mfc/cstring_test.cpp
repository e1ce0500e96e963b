#include <gtest/gtest.h>

#include "mfc/cstring.h"

TEST(CString, PlaceholderForBuild) { EXPECT_EQ(CString("a").GetLength(), 1); }
