// A click on a skinned control as the user's pointer makes it: the mouse counts only at the
// control's opaque pixels, so a click in its middle may land on nothing.
#pragma once

#include "controls/skincontrol.h"
#include "platform/gui/testing.h"

// Moves the mouse onto the first opaque pixel from the middle of S towards its lower right corner
// and clicks there; false when that quarter of it has no opaque pixel.
inline bool ClickOpaquePixel(TSkinControl* S) {
  for (int Y = S->Height() / 2; Y < S->Height(); ++Y)
    for (int X = S->Width() / 2; X < S->Width(); ++X)
      if (S->IsOpaqueAt(X, Y)) {
        vxtest::MouseMove(S, X, Y);
        vxtest::Click(S, X, Y);
        vxtest::Pump();
        return true;
      }
  return false;
}
