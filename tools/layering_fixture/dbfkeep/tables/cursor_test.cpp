// Fixture: a tables test that reaches the driver; the test kit is fine.
#include "store/schema.h"
#include "testkit/temp_dir.h"
#include "driver/database.h"
