// Where the controls of every page and dialog sit: the page layout (content/layout/pages.txt)
// compiled into the program. The build draws the pages' pictures from the same file, so a control
// placed from here stands where its picture was drawn for it.
#pragma once

#include <span>
#include <string_view>

#include "platform/gui/controls.h"

enum class TLayoutKind {
  Skin,     // a skinned button or tab check box with its picture
  Area,     // a control drawn by the program that fills the rectangle
  Panel,    // a panel of the page picture that several controls stand on
  Picture,  // a picture control
};

struct TLayoutEntry {
  const char* Page;  // the page's background picture without .bmp ("main_bcg")
  TLayoutKind Kind;
  const char* Name;     // the control's name on its form
  const char* Picture;  // Skin, Picture: the picture's member name without state and .bmp
  int X, Y;             // in page pixels
  int W, H;             // Area, Panel
};

// Every entry, page by page in the order of the layout file (written by the build).
std::span<const TLayoutEntry> PageLayoutTable();

// The entry of that control on that page: the skinned control, the area or panel, or the picture
// of that name; nullptr when the layout has none.
const TLayoutEntry* FindSkinEntry(std::string_view Page, std::string_view Name);
const TLayoutEntry* FindAreaEntry(std::string_view Page, std::string_view Name);
const TLayoutEntry* FindPictureEntry(std::string_view Page, std::string_view Name);

// The same, raising EInvalidOperation that names the page and the control when the layout does
// not place it: a form asking for a place the layout lacks is a fault of the program.
const TLayoutEntry& SkinEntry(std::string_view Page, std::string_view Name);
const TLayoutEntry& AreaEntry(std::string_view Page, std::string_view Name);
const TLayoutEntry& PictureEntry(std::string_view Page, std::string_view Name);

// An area's or panel's rectangle in page pixels.
TRect AreaRect(std::string_view Page, std::string_view Name);
