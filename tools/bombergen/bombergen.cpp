// bombergen: writes the bomber's picture sources from the town list and the letter list:
//   OUT/svg/*.svg               every picture as SVG (rendered to BMP by svg2bmp)
//   OUT/bmp/*.txt               the picture-collection manifests for dxg-write (CP1250 names)
//   OUT/skin/*.svg              the game's buttons (rendered as skinned pictures)
//   OUT/towns/NAME/             info.txt and town.ini of each town (CP1250, CR LF)
//   OUT/bombs.txt               the letters, one per line (for the content check)
//
//   bombergen TOWNS.txt OUT
//
// Every colour of a town's background is kept away from pure black, the transparent colour of
// the game pictures: the display is not cleared between frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/cp1250.h"
#include "platform/core/sysutils.h"
#include "tools/bombergen/towns.h"
#include "tools/svgkit/svgkit.h"

namespace fs = std::filesystem;

namespace {

// One bomb in two frames (the fuse's spark flickers), the letter on its belly.
std::string Bomb(const std::string& Letter) {
  std::ostringstream S;
  for (int F = 0; F < 2; ++F) {
    const int X = 34 * F;
    S << "<g transform=\"translate(" << X << ",0)\">"
      << "<path d=\"M13,4 h8 v5 h-8 Z\" fill=\"#5a6470\"/>"
      << "<ellipse cx=\"17\" cy=\"24\" rx=\"14\" ry=\"16\" fill=\"#2f3a48\" stroke=\"#8fa6c0\" "
         "stroke-width=\"2\"/>"
      << "<ellipse cx=\"12\" cy=\"17\" rx=\"4\" ry=\"5\" fill=\"#8fa6c0\" fill-opacity=\"0.6\"/>"
      << "<path d=\"M17,4 q4,-4 8,-2\" fill=\"none\" stroke=\"#c9a36a\" stroke-width=\"2\"/>"
      << "<circle cx=\"25\" cy=\"2.5\" r=\"" << (F ? 2.5 : 1.5) << "\" fill=\"" << (F ? "#ffd040" : "#ff7a20")
      << "\"/>"
      << "<text x=\"17\" y=\"31\" text-anchor=\"middle\" font-family=\"DejaVu Sans\" font-weight=\"bold\" "
         "font-size=\"17\" fill=\"#ffffff\">"
      << HtmlEscape(Letter) << "</text></g>";
  }
  return svgkit::Svg(68, 40, S.str());
}

// A burst: Frames pictures of W x H, growing then fading, each its own picture or cell.
std::string Burst(int W, int H, int Frame, int Frames, bool Smoke) {
  const double T = (Frame + 1.0) / Frames;
  const double R = (0.25 + 0.25 * T) * std::min(W, H), Cx = W / 2.0, Cy = H * (Smoke ? 0.6 : 0.5);
  std::ostringstream S;
  S << "<defs><radialGradient id=\"f\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\"><stop offset=\"0\" "
       "stop-color=\"#fff6b0\"/><stop offset=\"0.45\" stop-color=\"#ffb020\"/>"
    << "<stop offset=\"1\" stop-color=\"#e0401a\"/></radialGradient></defs>";
  if (Smoke)
    S << "<ellipse cx=\"" << Cx << "\" cy=\"" << Cy - R * 0.6 << "\" rx=\"" << R * 1.1 << "\" ry=\""
      << R * 0.7 << "\" fill=\"#8a8580\" fill-opacity=\"" << 0.3 + 0.5 * T << "\"/>";
  S << "<circle cx=\"" << Cx << "\" cy=\"" << Cy << "\" r=\"" << R * (1.0 - 0.35 * T * T)
    << "\" fill=\"url(#f)\" fill-opacity=\"" << 1.0 - 0.5 * T * T << "\"/>";
  for (int I = 0; I < 8; ++I) {
    const double A = I * 0.785 + Frame * 0.3, L = R * (1.0 + 0.4 * T);
    S << "<path d=\"M" << Cx << "," << Cy << " L" << Cx + L * std::cos(A) << "," << Cy + L * std::sin(A)
      << "\" stroke=\"#ffd040\" stroke-width=\"3\" stroke-opacity=\"" << 1.0 - T << "\"/>";
  }
  return S.str();
}

void WriteExplosions(const fs::path& Out) {
  // The bomb's own: four cells in one picture, shown about 200 ms.
  std::ostringstream Cells;
  for (int F = 0; F < 4; ++F)
    Cells << "<g transform=\"translate(" << 40 * F << ",0)\">" << Burst(40, 40, F, 4, false) << "</g>";
  svgkit::WriteFile(Out / "svg" / "bombexplosion.svg", svgkit::Svg(160, 40, Cells.str()));
  svgkit::WriteFile(Out / "bmp" / "BOMBEXPLOSION.txt", "Explosion bombexplosion.bmp 40 40 0 0 0 0\r\n");
  // Middle and big: one picture per item, each the size of the first.
  struct Set {
    const char* Id;
    int W, H, N;
  } Sets[] = {{"MIDEXPLOSION", 80, 60, 6}, {"BIGEXPLOSION", 160, 120, 8}};
  for (const Set& S : Sets) {
    std::string Manifest;
    for (int F = 0; F < S.N; ++F) {
      const std::string Name = std::string(S.Id) + "_" + std::to_string(F);
      svgkit::WriteFile(Out / "svg" / (Name + ".svg"), svgkit::Svg(S.W, S.H, Burst(S.W, S.H, F, S.N, true)));
      Manifest += Name + " " + Name + ".bmp 0 0 0 0 0 0\r\n";
    }
    svgkit::WriteFile(Out / "bmp" / (std::string(S.Id) + ".txt"), Manifest);
  }
}

// The panel under the town: boxes for the numbers the game writes (centred at the points it
// uses) with their labels, and room for the pause and end buttons.
void WriteInterface(const fs::path& Out) {
  std::ostringstream P;
  P << "<defs><linearGradient id=\"p\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" "
       "stop-color=\"#2a64a3\"/>"
    << "<stop offset=\"1\" stop-color=\"#163b6b\"/></linearGradient></defs>"
    << "<rect width=\"800\" height=\"80\" fill=\"url(#p)\"/><rect y=\"0\" width=\"800\" height=\"3\" "
       "fill=\"#f2b233\"/>";
  struct Box {
    int Cx, Cy;
    const char* Label;
  } Boxes[] = {
      {330, 13, "trafione"}, {330, 46, "punkty"}, {470, 13, "błędy"}, {470, 46, "spadło"}, {34, 39, ""}};
  for (const Box& B : Boxes) {
    P << "<rect x=\"" << B.Cx - 34 << "\" y=\"" << B.Cy - 3
      << "\" width=\"68\" height=\"26\" rx=\"6\" fill=\"#0f2c52\" stroke=\"#9fb7d6\"/>";
    if (*B.Label)
      P << "<text x=\"" << B.Cx - 42 << "\" y=\"" << B.Cy + 15
        << "\" text-anchor=\"end\" font-family=\"DejaVu Sans\" font-size=\"14\" fill=\"#ffffff\">" << B.Label
        << "</text>";
  }
  P << "<text x=\"34\" y=\"28\" text-anchor=\"middle\" font-family=\"DejaVu Sans\" font-size=\"13\" "
       "fill=\"#ffffff\">poziom</text>";
  // The game's Polish name, as its button on the game page, between the boxes and the buttons.
  P << "<text x=\"579\" y=\"47\" text-anchor=\"middle\" font-family=\"DejaVu Sans\" font-weight=\"bold\" "
       "font-size=\"18\" fill=\"#f2b233\">BOMBOWIEC</text>";
  svgkit::WriteFile(Out / "svg" / "panel.svg", svgkit::Svg(800, 80, P.str()));
  const svgkit::SkinButton Buttons[] = {{"pauza", "pauza"}, {"koniec", "koniec"}};
  svgkit::WriteSkinButtons(Out / "skin", Buttons, {.Width = 130, .FaceX = 1, .FaceWidth = 128});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bombergen TOWNS.txt OUT\n");
    return 2;
  }
  try {
    const fs::path Out = argv[2];
    for (const bombertowns::Town& T : bombertowns::ReadTowns(argv[1])) bombertowns::WriteTown(T, Out);
    // Every letter the keyboard layouts type, Polish letters included, and the punctuation of
    // the home rows; capitals are the same pictures (the letter lookup ignores case).
    const char* Letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                             "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "ą", "ć",
                             "ę", "ł", "ń", "ó", "ś", "ź", "ż", ";", ",", ".", "/", "'", "-", "[",
                             "]", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    std::string Manifest, List;
    int N = 0;
    for (const char* L : Letters) {
      const std::string Id = "bomb_" + std::to_string(N++);
      svgkit::WriteFile(Out / "svg" / (Id + ".svg"), Bomb(L));
      Manifest += Utf8ToCp1250(L) + " " + Id + ".bmp 34 40 0 0 0 0\r\n";
      List += Utf8ToCp1250(L) + "\r\n";
    }
    svgkit::WriteFile(Out / "bmp" / "BOMBS.txt", Manifest);
    WriteInterface(Out);
    svgkit::WriteFile(Out / "bombs.txt", List);
    WriteExplosions(Out);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "bombergen: %s\n", E.what());
    return 1;
  }
  return 0;
}
