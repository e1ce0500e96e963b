#include <gtest/gtest.h>

#include "mfc/collections.h"

TEST(Collections, PlaceholderForBuild) { CDWordArray a; a.Add(1); EXPECT_EQ(a.GetSize(), 1); }
