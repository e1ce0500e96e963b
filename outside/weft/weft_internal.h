#pragma once
// What the parts of the toolkit share among themselves.

namespace weft::detail {

// Counts one allocation; false when the test switch says this one fails.
bool AllocationAllowed();

}  // namespace weft::detail
