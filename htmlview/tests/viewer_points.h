// Places in a viewer's painted document, for tests that point and click there.
#pragma once

#include <string>

#include "htmlview/htmlview.h"

// A panel point over the link whose URL is Url (false when none is shown).
inline bool FindViewerLink(THTMLViewer* V, const std::string& Url, int& X, int& Y) {
  for (Y = 1; Y < V->PaintPanel()->Height(); Y += 4)
    for (X = 1; X < V->PaintPanel()->Width(); X += 4) {
      TUrlTarget* UT = nullptr;
      int FC = -1;
      const bool Found = V->SectionList()->LinkAt(X, Y, UT, FC) && UT && UT->URL == Url;
      delete UT;
      if (Found) return true;
    }
  return false;
}
