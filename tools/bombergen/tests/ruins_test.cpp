// The installed towns against their sources. The game draws a ruin over the town picture when a
// bomb destroys a building, leaving out the ruin's black pixels (the games' transparent colour):
// the town must then show the landscape where the lost part of the building stood, with nothing of
// its roof left above, and every other pixel as it was; a ruin is transparent beside its building.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/gui/bmpcodec.h"
#include "platform/gui/svgrender.h"
#include "services/ZLIBArchive.h"
#include "tools/bombergen/towns.h"
#include "tools/svg2bmp/picturetools.h"

namespace {

using bombertowns::kGround;

bmp::Image Picture(TZLBArchive& A, const std::string& Member) {
  TMemoryStream S;
  A.ExtractToStream(&S, Member);
  return bmp::Decode(S.Memory(), static_cast<size_t>(S.Size()));
}

uint32_t& At(bmp::Image& I, int X, int Y) {
  return I.pixels[static_cast<size_t>(Y) * I.width + X];
}

// The same colour but for the gradient's rounding, which moves with where a picture starts.
bool Near(uint32_t A, uint32_t B) {
  for (int Shift : {0, 8, 16})
    if (std::abs(static_cast<int>((A >> Shift) & 0xFF) - static_cast<int>((B >> Shift) & 0xFF)) > 2)
      return false;
  return true;
}

bool Transparent(uint32_t P) {
  return (P & 0xFFFFFF) == 0;
}

// A ruin as town.ini places it.
struct TRuin {
  std::string Member;
  int Top = 0;
};

TEST(ShippedTowns, ARuinShowsTheLandscapeWhereItsBuildingStoodAndIsTransparentBesideIt) {
  const std::string Dist = VX_DIST_DIR;
  if (!std::filesystem::exists(Dist + "/bomber/towns")) GTEST_SKIP() << "the installation has not been built";
  const auto Towns = bombertowns::ReadTowns(std::string(VX_SOURCE_DIR) + "/content/bomber/towns.txt");
  ASSERT_FALSE(Towns.empty());
  for (const bombertowns::Town& T : Towns) {
    SCOPED_TRACE(T.File);
    TZLBArchive A;
    A.OpenArchive(Dist + "/bomber/towns/" + T.File);
    bmp::Image Town = Picture(A, "background.bmp");
    // The landscape as the build renders pictures: over the black matte.
    bmp::Image Land = svg::Render(bombertowns::LandscapeSvg(T));
    pictures::Flatten(Land, 0x000000);
    ASSERT_EQ(Town.width, Land.width);
    ASSERT_EQ(Town.height, Land.height);
    // The ruins of each column, first building first, as town.ini lists them.
    TStringList Layout;
    A.ExtractToStrings(&Layout, "town.ini");
    std::vector<std::vector<TRuin>> Ruins;
    for (int I = 0; I < Layout.Count(); ++I) {
      const std::string L = Layout.Strings(I);
      if (L.empty() || L[0] == '#') continue;
      if (L[0] == '@') {
        Ruins.emplace_back();
        continue;
      }
      const size_t Comma = L.find(',');
      Ruins.back().push_back({L.substr(0, Comma), std::stoi(L.substr(Comma + 1))});
    }
    ASSERT_EQ(Ruins.size(), T.Columns.size());
    int X = 0;
    for (size_t C = 0; C < T.Columns.size(); ++C) {
      const bombertowns::Column& Col = T.Columns[C];
      SCOPED_TRACE("column " + std::to_string(C));
      ASSERT_EQ(Ruins[C].size(), Col.Sections.size());
      int Top = kGround;  // of the building
      for (int H : Col.Sections) Top -= H;
      // Buildings fall from the top: the ruin with R sections left comes after the one with R + 1.
      for (size_t R = Col.Sections.size(); R-- > 0;) {
        SCOPED_TRACE("ruin with " + std::to_string(R) + " sections left");
        int Bottom = kGround;  // of the lost part
        for (size_t J = 0; J < R; ++J) Bottom -= Col.Sections[J];
        bmp::Image Ruin = Picture(A, Ruins[C][R].Member);
        ASSERT_EQ(Ruin.width, Col.Width);
        const int RuinTop = Ruins[C][R].Top;
        // Beside the walls, where no building ever stood, the ruin is transparent.
        int Opaque = 0;
        for (int Y = Top - RuinTop; Y < Bottom - 10 - RuinTop; ++Y)
          for (int RX : {0, Col.Width - 1}) Opaque += !Transparent(At(Ruin, RX, Y));
        EXPECT_EQ(Opaque, 0);
        for (int Y = 0; Y < Ruin.height; ++Y)
          for (int RX = 0; RX < Ruin.width; ++RX)
            if (const uint32_t P = At(Ruin, RX, Y); !Transparent(P)) At(Town, X + RX, RuinTop + Y) = P;
        // Above the rubble the column shows the landscape alone.
        const int Clear = R == 0 ? kGround - 21 : Bottom - 10;
        int Differ = 0, FirstY = -1;
        for (int Y = 0; Y < Clear; ++Y)
          for (int PX = X; PX < X + Col.Width; ++PX)
            if (!Near(At(Town, PX, Y), At(Land, PX, Y))) {
              if (FirstY < 0) FirstY = Y;
              ++Differ;
            }
        EXPECT_EQ(Differ, 0) << "the first at row " << FirstY;
      }
      X += Col.Width;
    }
    A.CloseArchive();
    // The town with every building fallen, to look at.
    svg::SavePng(Town, std::string(VX_TEST_OUTPUT_DIR) + "/ruins-" +
                           std::filesystem::path(T.File).stem().string() + ".png");
  }
}

}  // namespace
