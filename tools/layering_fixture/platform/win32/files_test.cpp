// Fixture: a test of the win32 layer with the test kit.
#include "testkit/temp_dir.h"
