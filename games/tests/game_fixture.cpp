/*
 * Writes binary test content for the games: BMP, picture-collection (DXG) and WAV bytes, town and
 * level texts, and whole folders of game archives. The byte builders return strings that are
 * packed into archives with MakeArchive and written to disk with WriteFileBytes.
 * WriteBomberContent combines all of these into the bomber folder from one TBomberContent
 * description.
 */
#include "games/tests/game_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "dx/dib.h"
#include "dx/dximagelist.h"
#include "platform/core/fileutils.h"
#include "services/tests/test_archive.h"
#include "tutor/tests/install_fixture.h"

std::string BmpBytes(int W, int H, uint32_t Colour) {
  return MakeTestBmp(W, H, Colour, false);
}

std::string DxgBytes(const std::vector<TTestPicture>& Pictures) {
  TPictureCollection Items(nullptr);
  for (const TTestPicture& P : Pictures) {
    auto D = std::make_unique<TDIB>();
    // Each picture's Patterns frames sit side by side in one DIB. Setting the pattern width to P.W
    // lets the collection split the DIB back into those frames.
    D->SetSize(P.W * P.Patterns, P.H, 24);
    for (int Y = 0; Y < P.H; ++Y)
      for (int X = 0; X < P.W * P.Patterns; ++X) D->SetPixels(X, Y, P.Colour);
    TPictureCollectionItem* It = Items.Add();
    It->SetName(P.Name);
    It->Picture()->SetGraphic(std::move(D));
    It->SetPatternWidth(P.W);
    It->SetPatternHeight(P.H);
  }
  TMemoryStream S;
  // The collection is serialized into memory and then copied out as the archive member's bytes.
  Items.SaveToStream(&S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

std::string WorkedLevels() {
  // The whole text of levels.ini, with three comma-separated values on each key line.
  return "Speed=100,60,80\r\nSpeedDelta=0,10,25\r\nInterval=1000,1600,1300\r\nIntervalDelta=0,-130,-140\r\n"
         "LevelCount=2,20,25\r\nLevelDelta=0,15,20\r\nBombsMax=1,4,6\r\nBombScore1=100,100,100\r\n"
         "BombScore2=50,50,50\r\nLevelScore=10,20,30\r\nErrorScore=20,30,40\r\nMaxTime=0,300,300\r\n";
}

std::string TownArchive(const std::string& Name, const std::string& Ground, const std::string& Layout,
                        const std::vector<TTestBuilding>& Buildings) {
  std::vector<TTestMember> M;
  // info.txt names the town and its Ground value. The layout text goes into town.ini unchanged.
  M.emplace_back("info.txt", "name=" + Name + "\r\nGround=" + Ground + "\r\n");
  M.emplace_back("town.ini", Layout);
  M.emplace_back("background.bmp", BmpBytes(800, 520, 0x608040));
  // Each building's bitmap is stored under the member name the layout refers to.
  for (const TTestBuilding& B : Buildings) M.emplace_back(B.Member, BmpBytes(B.W, B.H, B.Colour));
  return MakeArchive(M, false);
}

std::string WorkedTown(const std::string& Name) {
  return TownArchive(Name, "500", "#,2\r\n@,c0,100,50\r\nb0.bmp,100,50\r\n@,c1,100,50\r\nb1.bmp,100,50\r\n",
                     {{"b0.bmp", 400, 100, 0x3030C0}, {"b1.bmp", 400, 100, 0xC03030}});
}

void WriteFileBytes(const std::string& Path, const std::string& Bytes) {
  // Parent folders are created first, so nested paths such as gallery/themes/ can be written into
  // an empty installation.
  ForceDirectories(ExtractFileDir(Path));
  // Binary mode keeps CRLF and high bytes exactly as given. An existing file is truncated.
  std::ofstream F(ToOsPath(Path), std::ios::binary);
  F << Bytes;
}

std::string WaveBytes(int Samples) {
  auto U32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
  auto U16 = [](uint32_t V) { return std::string{char(V), char(V >> 8)}; };
  // PCM (format 1), one channel, 22050 Hz, one byte per sample, so the byte rate equals the sample
  // rate. Fmt is 16 bytes.
  const std::string Fmt = U16(1) + U16(1) + U32(22050) + U32(22050) + U16(1) + U16(8);
  std::string Data(static_cast<size_t>(Samples), '\x80');
  // Unsigned 8-bit silence is 0x80. Every 8th sample is 0xC0, so the data is not all silence.
  for (size_t I = 0; I < Data.size(); I += 8) Data[I] = '\xC0';
  const std::string Body = "WAVEfmt " + U32(static_cast<uint32_t>(Fmt.size())) + Fmt + "data" +
                           U32(static_cast<uint32_t>(Data.size())) + Data;
  // The RIFF size counts everything after itself. Example: Samples = 100 gives Body = 4 + 8 + 16 +
  // 8 + 100 = 136 and a file of 144 bytes.
  return "RIFF" + U32(static_cast<uint32_t>(Body.size())) + Body;
}

void WriteBomberContent(const std::string& Folder, const TBomberContent& C) {
  std::vector<TTestMember> Bomber;
  Bomber.emplace_back("config.ini", C.Config);
  Bomber.emplace_back("levels.ini", C.Levels);
  std::vector<TTestPicture> Bombs;
  // Each letter becomes a two-frame 20 x 20 bomb picture named after the letter.
  for (const std::string& L : C.Letters) Bombs.push_back({L, 20, 20, 0x20C0E0, 2});
  // Leaving BOMBS.DXG out gives content without the bombs member.
  if (C.Bombs) Bomber.emplace_back("BOMBS.DXG", DxgBytes(Bombs));
  Bomber.emplace_back("BOMBEXPLOSION.DXG", DxgBytes({{"Explosion", 30, 30, 0x2080F0, 4}}));
  Bomber.emplace_back("MIDEXPLOSION.DXG", DxgBytes(C.Mid));
  Bomber.emplace_back(
      "BIGEXPLOSION.DXG",
      DxgBytes({{"g0", 120, 90, 0x10A0FF}, {"g1", 120, 90, 0x1070FF}, {"g2", 120, 90, 0x1040FF}}));
  WriteFileBytes(Folder + "bomber/bomber.zlb", MakeArchive(Bomber, false));
  std::vector<TTestMember> Ui;
  Ui.emplace_back("panel.bmp", BmpBytes(800, 80, 0x505050));
  for (const char* B : {"pauza", "koniec"})
    for (const char* S : {"zga", "zap", "zap-in"})
      Ui.emplace_back(std::string("button-") + B + "-" + S + ".bmp", BmpBytes(120, 26, 0x808080));
  WriteFileBytes(Folder + "bomber/interface.zlb", MakeArchive(Ui, false));
  if (C.Sounds) {
    std::vector<TTestMember> Sounds;
    for (const char* W : {"exp0.wav", "exp1.wav", "exp2.wav", "error0.wav"})
      Sounds.emplace_back(W, WaveBytes());
    WriteFileBytes(Folder + "bomber/sound.zlb", MakeArchive(Sounds, false));
  } else {
    // Removed when sounds are off, so a sound archive from an earlier write to the same folder
    // cannot remain. The call returns false without error when there is no such file.
    std::filesystem::remove(ToOsPath(Folder + "bomber/sound.zlb"));
  }
  // Each town is written under its given file name in bomber/towns/.
  for (const auto& [Name, Bytes] : C.Towns) WriteFileBytes(Folder + "bomber/towns/" + Name, Bytes);
}
