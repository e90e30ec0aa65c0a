/*
 * Greys a picture by scan line, comparing the key with each pixel on its RGB bits only. Each grey
 * value stays between 0x80 for black and 0xFF for white.
 */
#include "controls/disabledlook.h"

std::unique_ptr<TBitmap> GreyedPicture(const TBitmap* Picture, TColor Key) {
  auto Out = std::make_unique<TBitmap>();
  Out->Assign(Picture);
  const TColor K = ColorToRGB(Key) & 0xFFFFFF;
  const uint32_t KeyRgb =
      (uint32_t(GetRValue(K)) << 16) | (uint32_t(GetGValue(K)) << 8) | uint32_t(GetBValue(K));
  for (int Y = 0; Y < Out->Height(); ++Y) {
    uint32_t* Row = Out->ScanLine(Y);
    for (int X = 0; X < Out->Width(); ++X) {
      const uint32_t P = Row[X];
      if ((P & 0xFFFFFF) == KeyRgb) continue;
      const uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
      // Brightness, then halfway to white: dark parts stay darker than light ones, all of it pale.
      uint32_t V = 0x80 + ((R * 77 + G * 150 + B * 29) >> 9);
      // The nudge keeps a grey off the key. With key 0x808080, a black pixel's value of 0x80
      // becomes 0x81.
      if (((V << 16) | (V << 8) | V) == KeyRgb) V = V > 0x80 ? V - 1 : V + 1;
      Row[X] = (P & 0xFF000000u) | (V << 16) | (V << 8) | V;
    }
  }
  Out->SetTransparentColor(Key);
  return Out;
}
