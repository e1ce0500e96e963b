// Fixture: the driver reaches every layer before it.
#include "store/schema.h"
#include "tables/cursor.h"
#include "outside/vault/vault_host.h"
