#pragma once
// vault: the database interface library. Everything a driver and its client
// share: ids, values, lists, queries, repeat patterns, log entries, the abstract
// interfaces and the host callback object.
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_archive.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_lists.h"
#include "outside/vault/vault_log_entry.h"
#include "outside/vault/vault_query.h"
#include "outside/vault/vault_recurrence.h"
#include "outside/vault/vault_value.h"
