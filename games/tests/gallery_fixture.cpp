/*
 * Builds the gallery game's test content byte by byte and runs a scene on it. Bmp24 writes an
 * uncompressed 24-bit BMP from a colour function, which GalleryBmp and the interface frame both
 * use. GalleryXml composes gallery.xml from Leaf elements, and WriteGalleryContent writes that XML
 * and two archives under Folder. The GallerySceneTest methods cover a game's life in order: SetUp
 * clears the config, Start writes content, loads config and themes and starts a game on the manual
 * timer host, ClockTicks, Type and Press drive it, and TearDown deletes the global scene and frees
 * the config.
 */
#include "games/tests/gallery_fixture.h"

#include "games/GalleryConfig.h"
#include "games/GalleryScene.h"
#include "platform/core/fileutils.h"
#include "platform/gui/testing.h"
#include "services/tests/test_archive.h"
#include "tutor/ResourceNames.h"

namespace {

// Little-endian: the low byte goes first, as BMP headers need.
void Put32(std::string& S, uint32_t V) {
  for (int I = 0; I < 4; ++I) S.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
}
void Put16(std::string& S, uint32_t V) {
  for (int I = 0; I < 2; ++I) S.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
}

template <class F>
std::string Bmp24(int W, int H, F Colour) {
  // Each BMP row is padded to a multiple of 4 bytes: W = 30 gives 90 bytes of pixels, rounded up
  // to 92.
  const int Stride = (W * 3 + 3) & ~3;
  std::string S = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, so the pixels start right after
  // them.
  Put32(S, static_cast<uint32_t>(54 + Stride * H));
  Put32(S, 0);
  Put32(S, 54);
  Put32(S, 40);
  Put32(S, static_cast<uint32_t>(W));
  Put32(S, static_cast<uint32_t>(H));
  Put16(S, 1);
  Put16(S, 24);
  // The six zeroed fields are compression, image size, the two resolutions and the two colour
  // counts: uncompressed, with no palette.
  for (int I = 0; I < 6; ++I) Put32(S, 0);
  // A positive height makes the file bottom-up, so the last row Y = H - 1 is written first.
  for (int Y = H - 1; Y >= 0; --Y) {
    for (int X = 0; X < W; ++X) {
      const uint32_t C = Colour(X, Y);
      // C is 0xBBGGRR, so the shifts write blue, green, red, which is the byte order a BMP pixel
      // uses.
      S.push_back(static_cast<char>((C >> 16) & 0xFF));
      S.push_back(static_cast<char>((C >> 8) & 0xFF));
      S.push_back(static_cast<char>(C & 0xFF));
    }
    S.append(static_cast<size_t>(Stride - W * 3), '\0');
  }
  return S;
}

// The value goes both into the Value attribute and into the element text.
std::string Leaf(const std::string& Name, const std::string& V) {
  return "<" + Name + " Value=\"" + V + "\">" + V + "</" + Name + ">";
}

}  // namespace

uint32_t GalleryPixel(int X, int Y) {
  // Red carries the column in steps of 8 (32 values), green the row in steps of 4 (64 values),
  // blue 0x80 so that no pixel is black or pure green.
  const uint32_t R = static_cast<uint32_t>((X / 23) % 32) << 3;
  // Example: X = 50, Y = 20 gives R = (50 / 23) << 3 = 16 and G = (20 / 8) << 2 = 8, so the colour
  // is 0x800810.
  const uint32_t G = static_cast<uint32_t>((Y / 8) % 64) << 2;
  return 0x800000 | (G << 8) | R;
}

std::string GalleryBmp(int W, int H) {
  return Bmp24(W, H, GalleryPixel);
}

std::string GalleryXml(const std::vector<TGalleryLevelText>& Levels, int DefLevel,
                       const std::string& DefTheme) {
  // The lines end in CRLF. Params names the theme archives' mask, the titles member inside them
  // and the default theme and level.
  std::string S = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Gallery>\r\n <Params>\r\n  " +
                  Leaf("ThemeMask", "gallery\\themes\\*.zlb") + "\r\n  " + Leaf("TitlesFile", "titles.txt") +
                  "\r\n  " + Leaf("DefTheme", DefTheme) + "\r\n  " +
                  Leaf("DefLevel", std::to_string(DefLevel)) + "\r\n </Params>\r\n <Levels>\r\n";
  for (const TGalleryLevelText& L : Levels)
    S += "  <Level>" + Leaf("Name", L.Name) + Leaf("MaxTimePerChar", std::to_string(L.MaxTimePerChar)) +
         Leaf("ColCnt", std::to_string(L.ColCnt)) + Leaf("RowCnt", std::to_string(L.RowCnt)) +
         Leaf("GameTime", std::to_string(L.GameTime)) + Leaf("WordsCnt", std::to_string(L.WordsCnt)) +
         "</Level>\r\n";
  return S + " </Levels>\r\n</Gallery>\r\n";
}

void WriteGalleryContent(const std::string& Folder, const std::string& Xml,
                         const TGalleryContentOptions& Options) {
  WriteFileBytes(Folder + "gallery/gallery.xml", Xml);
  std::vector<TTestMember> Ui;
  // The frame: dark grey with the green window over the picture area.
  Ui.emplace_back("obrazytlo.bmp", Bmp24(800, 600, [](int X, int Y) -> uint32_t {
                    // The green window spans x 36..763 and y 38..523, which is 728 x 486, the size
                    // of the theme picture p1.bmp.
                    return X >= 36 && X < 764 && Y >= 38 && Y < 524 ? 0x00FF00 : 0x404040;
                  }));
  Ui.emplace_back("bar.bmp", Bmp24(Options.BarWidth, 20, [](int, int) -> uint32_t { return 0x806040; }));
  // Four buttons in three states each make the twelve button pictures.
  for (const char* B : {"pauza", "koniec", "nowy", "powtorz"})
    for (const char* S : {"zga", "zap", "zap-in"})
      Ui.emplace_back(std::string("button-") + B + "-" + S + ".bmp", BmpBytes(120, 26, 0x808080));
  WriteFileBytes(Folder + "gallery/interface.zlb", MakeArchive(Ui, false));
  std::vector<TTestMember> Theme;
  Theme.emplace_back("titles.txt", Options.Titles);
  Theme.emplace_back("p1.bmp", GalleryBmp(728, 486));
  WriteFileBytes(Folder + "gallery/themes/test.zlb", MakeArchive(Theme, false));
}

void GallerySceneTest::SetUp() {
  GameSceneTest::SetUp();
  // Clears any config a previous test left loaded, so each test starts from a freshly loaded one.
  FreeGalleryConfig();
  WriteWordList();
}

void GallerySceneTest::WriteWordList() {
  std::string Words;
  // One word per CRLF line. The default 30 words are accepted, while a list of 29 is refused with
  // ERR003.
  for (const std::string& W : WordList) Words += W + "\r\n";
  // The levels member holds only the section header.
  WriteFileBytes(
      Inst->Path() + vx::res::kVxArchive,
      MakeArchive({{vx::res::kLevelsMember, "[levels]\r\n"}, {vx::res::kWordsMember, Words}}, false));
}

void GallerySceneTest::TearDown() {
  // Pending events are processed before the scene is deleted.
  vxtest::Pump();
  delete GalleryScene;
  // Reset so that Start's result and the tests' checks of GalleryScene begin from null in the next
  // test.
  GalleryScene = nullptr;
  FreeGalleryConfig();
  GameSceneTest::TearDown();
}

TGalleryScene* GallerySceneTest::Start(int Cols, int Rows, int MaxTimePerChar,
                                       const TGalleryContentOptions& Options) {
  // One level named poziom, with GameTime 300 and WordsCnt 60.
  WriteGalleryContent(Inst->Path(), GalleryXml({{"poziom", MaxTimePerChar, Cols, Rows, 300, 60}}), Options);
  // Written again so that WordList changes made after SetUp take effect.
  WriteWordList();
  LoadGalleryConfig();
  LoadGalleryThemes();
  TGalleryStart S;
  S.LevelIndex = 0;
  // With no theme loaded, an empty file name is passed on to StartGalleryGame.
  S.ThemeFile = GalleryThemes.empty() ? std::string() : GalleryThemes[0].FileName;
  S.AllowedLetters = "asdfjkl;";
  S.PreferredLetters = "as";
  S.TimerHost = &TimerHost;
  S.RealClock = false;
  // On refusal the scene pointer is not returned, and the reason is in Host->Messages.
  if (!StartGalleryGame(S)) return nullptr;
  return GalleryScene;
}

void GallerySceneTest::ClockTicks(int N) {
  for (int I = 0; I < N; ++I) {
    // Tick advances before each ClockTick, so the scene sees 100 ms per tick. With no scene, only
    // Tick moves.
    Tick += 100;
    if (GalleryScene) GalleryScene->ClockTick();
  }
}

void GallerySceneTest::Type(const std::string& Text) {
  vxtest::TypeText(Host->DX, Text);
}
void GallerySceneTest::Press(uint16_t Vk) {
  vxtest::KeyStroke(Host->DX, Vk);
}

std::vector<std::string> GallerySceneTest::GalleryRows() const {
  // Rows of the gallery table with the two columns. The tests compare them as "student|score".
  return Inst->Rows("gallery", "ID_STUDENT;SCORE");
}
