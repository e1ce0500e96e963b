#include <gtest/gtest.h>

#include "outside/bedrock/bedrock.h"
