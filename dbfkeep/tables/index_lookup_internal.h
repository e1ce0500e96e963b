#pragma once
// Private helpers shared by the index lookup's source files.
#include <string>

#include "store/collation.h"
#include "tables/index_lookup.h"

namespace dbfindex {

// Key texts in the collation's order.
[[nodiscard]] inline int Cmp(const std::string& a, const std::string& b) { return CollationCompareTexts(a, b); }

}  // namespace dbfindex
