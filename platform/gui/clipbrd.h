// The desktop's clipboard as the program's pictures use it: a picture put there is one that other
// programs paste, and a picture another program put there is read in any of the desktop's image
// formats.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/graphics.h"

// Clipboard formats: a picture (CF_BITMAP) and a packed device-independent bitmap (CF_DIB). Both
// are the one picture the clipboard holds.
constexpr unsigned CF_BITMAP = 2, CF_DIB = 8;

class TClipboard : public TObject {
 public:
  std::string ClassName() const override { return "TClipboard"; }
  bool HasFormat(unsigned format) const;
  void Clear();
  // Puts the graphic as a picture (a bitmap as it is, another graphic drawn at its size); an empty
  // graphic empties the clipboard.
  void Assign(const TGraphic* g);
  // The picture on the clipboard, 24 bits; false (b unchanged) when it holds none.
  bool GetBitmap(TBitmap* b) const;
  // A packed device-independent bitmap: its header, masks and colours, then its bits, as a .bmp
  // file holds them after the 14-byte file header. SetDIB puts it as a picture; GetDIB gives the
  // clipboard's picture in that form (one another program put there in its own format is
  // converted), empty when there is none.
  void SetDIB(const std::vector<uint8_t>& packed);
  std::vector<uint8_t> GetDIB() const;
};

TClipboard* Clipboard();
