#pragma once
// The data access layer: everything a client includes.
#include "strata/dal_callback.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_formatter.h"
#include "strata/dal_lists.h"
#include "strata/dal_module.h"
#include "strata/dal_object.h"
#include "strata/dal_table_helpers.h"
#include "strata/dal_tabledef.h"
#include "strata/dal_text.h"
