#include "tools/bombergen/towns.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/core/cp1250.h"
#include "tools/svgkit/svgkit.h"

namespace fs = std::filesystem;

namespace bombertowns {

namespace {

// How far a roof's outline and its pointed joins reach above its peak, in pixels.
constexpr int kOutlineReach = 3;

std::string Sky(const Town& T) {
  return "<defs><linearGradient id=\"sky\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"0\" "
         "y2=\"" +
         std::to_string(kGround) + "\"><stop offset=\"0\" stop-color=\"" + T.SkyTop +
         "\"/><stop offset=\"1\" stop-color=\"" + T.SkyLow + "\"/></linearGradient></defs>";
}

// The sky, the hills and the ground, in the town's coordinates.
std::string Scenery(const Town& T) {
  std::ostringstream S;
  S << Sky(T) << "<rect width=\"800\" height=\"" << kHeight << "\" fill=\"url(#sky)\"/>";
  S << "<path d=\"M0," << kGround - 40 << " Q120," << kGround - 110 << " 260," << kGround - 50 << " T520,"
    << kGround - 60 << " T800," << kGround - 70 << " V" << kGround << " H0 Z\" fill=\"" << T.Hills
    << "\" fill-opacity=\"0.6\"/>";
  S << "<rect y=\"" << kGround << "\" width=\"800\" height=\"" << kHeight - kGround << "\" fill=\""
    << T.Ground << "\"/>";
  return S.str();
}

// The y of the top of section J (0 = the lowest) of a column.
int SectionTop(const Column& C, size_t J) {
  int Y = kGround;
  for (size_t I = 0; I <= J; ++I) Y -= C.Sections[I];
  return Y;
}

int RoofHeight(const Column& C) {
  if (C.Roof == "gable") return C.Width / 3;
  if (C.Roof == "dome") return C.Width / 3;
  if (C.Roof == "crane") return 40;
  if (C.Roof == "light") return 30;
  return 6;
}

// The walls of a column's building: its left edge and width.
struct Walls {
  int Left, Width;
};
Walls WallsOf(const Column& C, int X) {
  const int Inset = C.Width / 10;
  return {X + Inset, C.Width - 2 * Inset};
}

// The columns of pixels a column's roof, the top edge of its walls and their outlines reach,
// within the column.
std::pair<int, int> RoofSpan(const Column& C, int X) {
  const Walls B = WallsOf(C, X);
  int From = B.Left - 4, To = B.Left + B.Width + 4;
  if (C.Roof == "gable") From = B.Left - 8, To = B.Left + B.Width + 8;
  if (C.Roof == "crane") From = std::min(From, X + 3), To = std::max(To, X + C.Width - 1);
  return {std::max(From, X), std::min(To, X + C.Width)};
}

// The building of one column, with its roof, windows and outline. The eaves of a pitched roof are
// cut square: a pointed join would reach past the column, where its ruin does not paint.
std::string Building(const Column& C, int X) {
  std::ostringstream S;
  const Walls B = WallsOf(C, X);
  const int W = C.Width, BX = B.Left, BW = B.Width;
  for (size_t J = 0; J < C.Sections.size(); ++J) {
    const int Top = SectionTop(C, J), H = C.Sections[J];
    S << "<rect x=\"" << BX << "\" y=\"" << Top << "\" width=\"" << BW << "\" height=\"" << H << "\" fill=\""
      << C.Colour << "\" stroke=\"#3d3024\" stroke-width=\"2\"/>";
    for (int WY = Top + 10; WY + 14 < Top + H; WY += 22)
      for (int WX = BX + 8; WX + 12 < BX + BW - 4; WX += 22)
        S << "<rect x=\"" << WX << "\" y=\"" << WY
          << "\" width=\"12\" height=\"14\" rx=\"2\" fill=\"#f7e27a\" stroke=\"#3d3024\"/>";
  }
  const int Top = SectionTop(C, C.Sections.size() - 1), R = RoofHeight(C);
  if (C.Roof == "gable")
    S << "<polygon points=\"" << BX - 6 << "," << Top << " " << X + W / 2 << "," << Top - R << " "
      << BX + BW + 6 << "," << Top
      << "\" fill=\"#b8432f\" stroke=\"#5a2418\" stroke-width=\"2\" stroke-miterlimit=\"2\"/>";
  else if (C.Roof == "dome")
    S << "<path d=\"M" << BX << "," << Top << " A" << BW / 2 << "," << R << " 0 0 1 " << BX + BW << "," << Top
      << " Z\" fill=\"#4f9a8a\" stroke=\"#24453e\" stroke-width=\"2\"/>";
  else if (C.Roof == "crane")
    S << "<path d=\"M" << X + W / 2 << "," << Top << " V" << Top - R << " H" << X + W - 4 << " M" << X + W / 2
      << "," << Top - R << " L" << X + 6 << "," << Top - R + 14 << " M" << X + W - 8 << "," << Top - R << " V"
      << Top - 10 << "\" fill=\"none\" stroke=\"#e0a020\" stroke-width=\"4\"/>";
  else if (C.Roof == "light")
    S << "<rect x=\"" << X + W / 2 - 12 << "\" y=\"" << Top - R << "\" width=\"24\" height=\"" << R
      << "\" fill=\"#fff3a0\" stroke=\"#b53a2a\" stroke-width=\"3\"/>";
  else
    S << "<rect x=\"" << BX - 3 << "\" y=\"" << Top - R << "\" width=\"" << BW + 6 << "\" height=\"" << R
      << "\" fill=\"#6b6f78\"/>";
  return S.str();
}

struct Box {
  int X0, Y0, X1, Y1;
};

std::string RectPath(const Box& B) {
  return "M" + std::to_string(B.X0) + "," + std::to_string(B.Y0) + " H" + std::to_string(B.X1) + " V" +
         std::to_string(B.Y1) + " H" + std::to_string(B.X0) + " Z ";
}

}  // namespace

std::vector<Town> ReadTowns(const fs::path& P) {
  std::ifstream F(P);
  if (!F) throw std::runtime_error("cannot read " + P.string());
  std::vector<Town> Towns;
  std::string Line;
  int No = 0;
  while (std::getline(F, Line)) {
    ++No;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    std::istringstream S(Line);
    std::string Verb;
    if (!(S >> Verb) || Verb[0] == '#') continue;
    if (Verb == "town") {
      Town T;
      S >> T.File;
      std::getline(S >> std::ws, T.Name);
      Towns.push_back(T);
    } else if (Towns.empty()) {
      throw std::runtime_error(P.string() + ":" + std::to_string(No) + ": before the first town");
    } else if (Verb == "look") {
      S >> Towns.back().SkyTop >> Towns.back().SkyLow >> Towns.back().Hills >> Towns.back().Ground;
    } else if (Verb == "column") {
      Column C;
      S >> C.Width >> C.Colour >> C.Roof;
      int H;
      while (S >> H) C.Sections.push_back(H);
      if (C.Width <= 0 || C.Sections.empty() || C.Sections.size() > 11)
        throw std::runtime_error(P.string() + ":" + std::to_string(No) +
                                 ": a column needs a width and 1 to 11 sections");
      Towns.back().Columns.push_back(C);
    } else {
      throw std::runtime_error(P.string() + ":" + std::to_string(No) + ": unknown line");
    }
  }
  for (const Town& T : Towns) {
    int W = 0;
    for (const Column& C : T.Columns) W += C.Width;
    if (W != 800)
      throw std::runtime_error(T.File + ": the columns are " + std::to_string(W) + " pixels wide, not 800");
  }
  return Towns;
}

std::string LandscapeSvg(const Town& T) {
  return svgkit::Svg(800, kHeight, Scenery(T));
}

void WriteTown(const Town& T, const fs::path& Out) {
  const std::string Id = fs::path(T.File).stem().string();
  std::ostringstream Bg;
  Bg << Scenery(T);
  std::ostringstream Ini;
  Ini << "#," << T.Columns.size() << "\r\n";
  int X = 0;
  for (size_t I = 0; I < T.Columns.size(); ++I) {
    const Column& C = T.Columns[I];
    Bg << Building(C, X);
    const Walls B = WallsOf(C, X);
    const int Top = SectionTop(C, C.Sections.size() - 1), Peak = Top - RoofHeight(C);
    const int RuinTop = Peak - kOutlineReach;
    const auto [RoofFrom, RoofTo] = RoofSpan(C, X);
    Ini << "@,c" << I << "," << Peak << ",0\r\n";
    // Ruin r shows the column with only r sections left, drawn from above the roof's outline: the
    // landscape where the lost part of the building stood (and rubble where nothing is left), the
    // transparent black everywhere else, so that the hills and what is left keep their pixels.
    for (size_t R = 0; R < C.Sections.size(); ++R) {
      const int Bottom = R == 0 ? kGround : SectionTop(C, R - 1);
      const int H = Bottom - RuinTop;
      // What the lost part covered, in rectangles that do not overlap: the roof with the top
      // edge's outline, the walls, and for a ruin with nothing left the rubble's strip.
      std::vector<Box> Lost = {{RoofFrom, RuinTop, RoofTo, Top + 2}};
      const int WallsBottom = R == 0 ? kGround - 20 : Bottom;
      Lost.push_back({B.Left - 2, Top + 2, B.Left + B.Width + 2, WallsBottom});
      if (R == 0) Lost.push_back({X + 2, kGround - 20, X + C.Width - 2, kGround});
      std::ostringstream O;
      O << Scenery(T) << "<path fill=\"#000000\" fill-rule=\"evenodd\" d=\""
        << RectPath({X, RuinTop, X + C.Width, Bottom});
      for (const Box& L : Lost) O << RectPath(L);
      O << "\"/>";
      if (R == 0) {
        O << "<path d=\"M" << X + 4 << "," << kGround << " L" << X + C.Width / 4 << "," << kGround - 14
          << " L" << X + C.Width / 2 << "," << kGround - 8 << " L" << X + C.Width * 3 / 4 << ","
          << kGround - 18 << " L" << X + C.Width - 4 << "," << kGround
          << " Z\" fill=\"#7a6a5a\" stroke=\"#4a3c30\" stroke-width=\"2\"/>";
      } else {
        O << "<path d=\"M" << X + C.Width / 10 << "," << Bottom << " l8,-6 l10,4 l12,-7 l10,5 l12,-4 V"
          << Bottom << " Z\" fill=\"#5e5046\"/>";
      }
      const std::string Name = Id + "_" + std::to_string(I) + "_" + std::to_string(R);
      svgkit::WriteFile(Out / "svg" / (Name + ".svg"),
                        svgkit::Svg(C.Width, H, O.str(),
                                    std::to_string(X) + " " + std::to_string(RuinTop) + " " +
                                        std::to_string(C.Width) + " " + std::to_string(H)));
      const int HitLine = R == 0 ? kGround - 18 : Bottom;
      Ini << Name << ".bmp," << RuinTop << "," << HitLine - RuinTop << "\r\n";
    }
    X += C.Width;
  }
  svgkit::WriteFile(Out / "svg" / (Id + "_background.svg"), svgkit::Svg(800, kHeight, Bg.str()));
  svgkit::WriteFile(Out / "towns" / Id / "town.ini", Ini.str());
  svgkit::WriteFile(Out / "towns" / Id / "info.txt",
                    "name=" + Utf8ToCp1250(T.Name) + "\r\nGround=" + std::to_string(kGround) + "\r\n");
}

}  // namespace bombertowns
