#include <gtest/gtest.h>

#include "outside/bedrock/bedrock.h"
TEST(Bedrock, PlaceholderForBuild) { EXPECT_EQ(BedrockGetSystemKind(), 1); }
