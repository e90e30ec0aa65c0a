// The page layout (content/layout/pages.txt): where the controls of every page and dialog sit.
// This is its one reader: the build draws the page pictures' panels from it, writes the table of
// positions that the forms are built from, and draws the contact sheet with it, so a control
// cannot stand on the screen elsewhere than its picture was drawn for.
//
// The file, one entry a line ('#' starts a comment line):
//   page  BACKGROUND                     starts a page: its picture's member name without .bmp
//   at    NAMES PICTURE[:STATE] X Y [caption]
//                                        a skinned control (PICTURE: the member name without its
//                                        state; the contact sheet draws STATE, default at rest,
//                                        with the caption, which the program takes from
//                                        translation.txt)
//   area  NAMES X Y W H [label]          a control drawn by the program filling the rectangle; the
//                                        page picture puts a panel behind it
//   panel NAME X Y W H [label]           a panel of the page picture behind several controls that
//                                        the form places inside it
//   pic   NAMES PICTURE X Y              a picture control showing PICTURE (no panel behind it)
// NAMES are the controls' names on the form, several joined by '|' where controls of different
// notebook pages share one place. Positions are in page pixels; texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace pagelayout {

enum class Kind { Skin, Area, Panel, Picture };

struct Entry {
  Kind kind = Kind::Skin;
  std::vector<std::string> names;
  std::string picture;  // Skin, Picture
  std::string state;    // Skin: the state the contact sheet shows; empty: at rest
  int x = 0, y = 0;
  int w = 0, h = 0;  // Area, Panel
  std::string text;  // the contact sheet's: Skin, the caption; Area, Panel, the label
  int line = 0;
};

struct Page {
  std::string background;
  std::vector<Entry> entries;
};

// The pages of a layout text. Raises std::runtime_error naming Source and the line when a line
// cannot be read, an entry stands before any page, or a page names one control twice in one
// kind of entry.
std::vector<Page> Parse(const std::string& Text, const std::string& Source);
// The same for a file; raises std::runtime_error when it cannot be read.
std::vector<Page> ReadFile(const std::string& Path);

// The rectangle of the panel the page picture draws behind an area or panel entry: the entry's
// rectangle with a margin of 4 pixels.
struct Rect {
  int x, y, w, h;
};
Rect PanelRect(const Entry& E);

// The page of that background, or nullptr.
const Page* FindPage(const std::vector<Page>& Pages, const std::string& Background);

// Where a page picture's SVG text takes its panels: under the art that is drawn on them.
inline constexpr const char* kPanelsMarker = "<!--panels-->";
// The panels of a page, one copy of Template (an SVG fragment) per area and panel entry in the
// file's order, with {x}, {y}, {w} and {h} replaced by its panel rectangle.
std::string PanelsSvg(const Page& P, const std::string& Template);

}  // namespace pagelayout
