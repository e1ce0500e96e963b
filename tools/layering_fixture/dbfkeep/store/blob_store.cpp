// Fixture of the layering self-test: a store file that reaches the tables.
#include "store/blob_store.h"
#include "tables/cursor.h"
