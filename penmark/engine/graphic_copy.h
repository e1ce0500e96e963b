#pragma once
// A picture's own copy, for copies of text and of whole documents.
#include "outside/weft/weft.h"

namespace penmark_engine {

// A copy of a graphic through the toolkit's graphic stream; null when that fails.
WeftGraphic DuplicateGraphic(WeftGraphic graphic);

}  // namespace penmark_engine
