#include <gtest/gtest.h>

#include "mfc/file.h"

TEST(MemFile, PlaceholderForBuild) { CMemFile f; EXPECT_EQ(f.GetLength(), 0u); }
