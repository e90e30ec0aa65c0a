// The bomber's towns as content/bomber/towns.txt describes them, and their pictures as SVG: the
// landscape (sky, hills, ground), the town over it, and the ruins the game draws over a column as
// its buildings fall.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bombertowns {

// The ground line and the picture's height; the columns fill its 800 pixels of width.
constexpr int kGround = 500;
constexpr int kHeight = 520;

struct Column {
  int Width = 0;
  std::string Colour, Roof;
  std::vector<int> Sections;  // heights, from the ground up
};

struct Town {
  std::string File, Name, SkyTop, SkyLow, Hills, Ground;
  std::vector<Column> Columns;
};

// Reads the town list; throws naming the file and line on a line it cannot read, and a town whose
// columns are not 800 pixels wide.
std::vector<Town> ReadTowns(const std::filesystem::path& P);

// The town's picture without its buildings (800 x kHeight): what a ruin shows where a building stood.
std::string LandscapeSvg(const Town& T);

// Writes the town's pictures and texts under Out: svg/ID_background.svg, svg/ID_C_R.svg (the ruin
// of column C with R sections left), towns/ID/town.ini and towns/ID/info.txt (CP1250, CR LF).
void WriteTown(const Town& T, const std::filesystem::path& Out);

}  // namespace bombertowns
