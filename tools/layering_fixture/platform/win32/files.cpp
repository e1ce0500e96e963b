// Fixture: code (not a test) that uses the test kit; its test may.
#include "clock/clock.h"
#include "testkit/temp_dir.h"
