#pragma once
// What the parts of the toolkit share among themselves.
#include <cstdint>

#include "outside/weft/weft.h"

class WeftCanvas;

namespace weft::detail {

// Counts one allocation; false when the test switch says this one fails.
bool AllocationAllowed();

// The drawing state's canvas and font, and the device measures come from.
WeftCanvas* CurrentCanvas();
const WeftFontRecord& CurrentFont();
WeftCanvas* MeasuringCanvas();
// A measuring device at the current printer's resolution (null: no printer).
WeftCanvas* DefaultPrinterMetrics();
// Gives up an open print job (its file goes) and drops the measuring devices.
void ReleasePrinting();

// Justification: the extra width of the next space drawn (0 when none is left).
int32_t JustifyNextSpace();
bool Justifying();

// Ends open offscreen buffers and drops the origin and clip (end of an update).
void ResetDrawing();

}  // namespace weft::detail
