#include "tables/relation_test_fixture.h"
