// How a picture control shows that it is disabled when it has no picture of its own for that:
// its normal picture washed out to a light grey, its transparent pixels left as they are.
#pragma once

#include <memory>

#include "platform/gui/graphics.h"

// A copy of Picture in which every pixel but those of the colour Key (flags ignored, system colours
// resolved) becomes a light grey of its brightness, never the colour Key itself. Its transparent
// colour is Key.
std::unique_ptr<TBitmap> GreyedPicture(const TBitmap* Picture, TColor Key);
