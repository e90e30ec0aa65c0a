/*
 * Reads gallery.xml into the program-wide GalleryConfig document and answers questions about it:
 * parameters under Gallery/Params, the level elements and one level's values, and the default
 * level and theme. Root loads the document on first use, so the accessors work before any explicit
 * load. LoadGalleryThemes scans the theme archives named by ThemeMask into GalleryThemes.
 * CheckGalleryContent reloads all of this and collects readable problem messages instead of
 * stopping at the first one.
 */
#include "games/GalleryConfig.h"

#include <memory>

#include "controls/xmlreader.h"
#include "games/GameFiles.h"
#include "games/XmlValue.h"
#include "platform/core/classes.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "platform/gui/graphics.h"
#include "services/ZLIBArchive.h"
#include "services/ZLibPictures.h"
#include "services/fmELog.h"
#include "tutor/ResourceNames.h"

TXMLNode* GalleryConfig = nullptr;
std::vector<TThemeItem> GalleryThemes;

namespace {

// Loads the document on first use, so each accessor below can be called before LoadGalleryConfig.
const TXMLNode* Root() {
  if (!GalleryConfig) LoadGalleryConfig();
  return XmlChild(GalleryConfig, "Gallery");
}

}  // namespace

void LoadGalleryConfig() {
  const std::string Path = ProgramPath(vx::res::kGalleryXml);
  std::string Text;
  try {
    TFileStream F(Path, fmOpenRead);
    // Sized to the file so the whole file is read in one call; an empty file skips the read.
    Text.resize(static_cast<size_t>(F.Size()));
    if (!Text.empty() &&
        F.Read(Text.data(), static_cast<int64_t>(Text.size())) != static_cast<int64_t>(Text.size()))
      throw Exception("short read");
  } catch (const Exception& E) {
    // Errors from opening and reading the file become EGameFileError naming the path.
    throw EGameFileError(Path, E.Message());
  }
  TXMLNode* Doc = nullptr;
  try {
    TXMLStringReader Reader(std::move(Text));
    Doc = Reader.ReadDocument();
  } catch (const Exception& E) {
    // Parser errors are reported the same way, naming the file rather than the XML position alone.
    throw EGameFileError(Path, E.Message());
  }
  // The old document is freed only after the new one has parsed, so a failed reload keeps the
  // previous configuration.
  delete GalleryConfig;
  GalleryConfig = Doc;
}

void FreeGalleryConfig() {
  delete GalleryConfig;
  GalleryConfig = nullptr;
  // The themes are cleared together with the document, so the next caller reloads both.
  GalleryThemes.clear();
}

std::string GalleryParam(const std::string& Name) {
  return XmlLeaf(XmlChild(Root(), "Params"), Name);
}
int GalleryIntParam(const std::string& Name) {
  return XmlLeafInt(XmlChild(Root(), "Params"), Name);
}

// Gallery/Levels is tried first; Gallery/Params/Levels is used only when the first is absent.
const TXMLNode* GalleryLevelsNode() {
  const TXMLNode* R = Root();
  if (const TXMLNode* L = R->FindChild("Levels")) return L;
  if (const TXMLNode* P = R->FindChild("Params"))
    if (const TXMLNode* L = P->FindChild("Levels")) return L;
  throw Exception("Node \"Gallery\" has no child \"Levels\"");
}

std::vector<const TXMLNode*> GalleryLevelNodes() {
  std::vector<const TXMLNode*> Out;
  const TXMLNode* L = GalleryLevelsNode();
  // Only element children count, so any other child node of the container never becomes a level.
  for (int I = 0; I < L->ChildCount(); ++I)
    if (L->GetChild(I)->Kind == nkElement) Out.push_back(L->GetChild(I));
  return Out;
}

// The level list is rebuilt on every call, and Index counts element children only.
TGalleryLevel ReadGalleryLevel(int Index) {
  const std::vector<const TXMLNode*> Levels = GalleryLevelNodes();
  if (Index < 0 || Index >= static_cast<int>(Levels.size()))
    throw Exception("The gallery has no level " + std::to_string(Index));
  const TXMLNode* N = Levels[static_cast<size_t>(Index)];
  TGalleryLevel L;
  L.Name = XmlLeaf(N, "Name");
  L.MaxTimePerChar = XmlLeafInt(N, "MaxTimePerChar");
  L.ColCnt = XmlLeafInt(N, "ColCnt");
  L.RowCnt = XmlLeafInt(N, "RowCnt");
  L.GameTime = XmlLeafInt(N, "GameTime");
  L.WordsCnt = XmlLeafInt(N, "WordsCnt");
  return L;
}

// Example: with 3 levels, a DefLevel of 5 becomes 2, and a missing DefLevel gives 0. With no
// levels, Count - 1 is -1, which the last line turns into 0.
int GalleryDefaultLevel() {
  const int Count = static_cast<int>(GalleryLevelNodes().size());
  int D = 0;
  try {
    D = GalleryIntParam("DefLevel");
  } catch (const Exception&) {
    D = 0;  // no default given: the first level
  }
  if (D >= Count) D = Count - 1;
  return D < 0 ? 0 : D;
}

// If several themes are marked, the last one wins.
int GalleryDefaultTheme() {
  int D = 0;
  for (size_t I = 0; I < GalleryThemes.size(); ++I)
    if (GalleryThemes[I].IsDefault) D = static_cast<int>(I);
  return D;
}

// A line "a.bmp=Sunset=x" gives member "a.bmp" and title "Sunset"; the text after a second '=' is
// dropped. "a.bmp=Sunset" gives the same pair. A line starting with '=' gives an empty member.
std::vector<TGalleryPicture> GalleryPictures(const TStrings& Titles) {
  std::vector<TGalleryPicture> Out;
  for (int I = 0; I < Titles.Count(); ++I) {
    const std::string Line = Titles.Strings(I);
    if (Line.empty() || Line[0] == '#') continue;
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos) continue;
    const size_t End = Line.find('=', Eq + 1);
    Out.push_back({Line.substr(0, Eq),
                   Line.substr(Eq + 1, End == std::string::npos ? std::string::npos : End - Eq - 1)});
  }
  return Out;
}

void LoadGalleryThemes() {
  GalleryThemes.clear();
  std::string Mask, TitlesFile, DefTheme;
  // All three parameters are read before any archive is opened. A missing parameter therefore
  // stops the scan with GalleryThemes already cleared and nothing added.
  ReadingGameFile(ProgramPath(vx::res::kGalleryXml), [&] {
    Mask = GalleryParam("ThemeMask");
    TitlesFile = GalleryParam("TitlesFile");
    DefTheme = GalleryParam("DefTheme");
  });
  std::vector<TThemeItem> List;
  for (const TGameFile& F : GameFilesOf(Mask)) {
    TThemeItem Item;
    Item.FileName = F.Path;
    try {
      TStringList Titles;
      {
        TGameArchive A(Item.FileName);
        A.Archive.ExtractToStrings(&Titles, TitlesFile);
      }
      Item.Name = Titles.Values("#ThemeName");
    } catch (const std::exception& E) {
      // The other themes can still be played; this one is listed by its file name.
      LogAndContinue(E);
      Item.Name = F.Name;
      Item.Problem = E.what();
    }
    // Unlike the bomber's default town, this comparison counts case.
    Item.IsDefault = F.Name == DefTheme;
    List.push_back(std::move(Item));
  }
  // Replaced in one step after the scan, so GalleryThemes never holds a partial list after a scan
  // that completes.
  GalleryThemes = std::move(List);
}

// Each problem becomes one message. The check stops early only when the configuration or its level
// container cannot be read.
std::vector<std::string> CheckGalleryContent() {
  std::vector<std::string> P;
  try {
    // Forces a fresh read of gallery.xml even when a document is already loaded.
    LoadGalleryConfig();
  } catch (const Exception& E) {
    P.push_back(E.Message());
    return P;
  }
  size_t Levels = 0;
  try {
    Levels = GalleryLevelNodes().size();
    if (Levels == 0) P.push_back("gallery.xml: no levels");
    for (size_t I = 0; I < Levels; ++I) {
      try {
        const TGalleryLevel L = ReadGalleryLevel(static_cast<int>(I));
        if (L.ColCnt < 1 || L.ColCnt > 29 || L.RowCnt < 1 || L.RowCnt > 29)
          P.push_back("gallery.xml: level " + L.Name + " has a grid outside 1..29");
        if (L.MaxTimePerChar < 1) P.push_back("gallery.xml: level " + L.Name + " gives no time per letter");
        if (L.WordsCnt < 29) P.push_back("gallery.xml: level " + L.Name + " asks for fewer than 30 words");
      } catch (const Exception& E) {
        P.push_back("gallery.xml: level " + std::to_string(I) + ": " + E.Message());
      }
    }
    // Here DefLevel is required, unlike in GalleryDefaultLevel, which falls back to 0. A missing
    // or non-numeric value lands in the outer catch and ends the check.
    const int D = GalleryIntParam("DefLevel");
    if (D < 0 || static_cast<size_t>(D) >= Levels)
      P.push_back("gallery.xml: DefLevel " + std::to_string(D) + " is no level");
    // Themes are rescanned so the checks below see the archives that are present now.
    LoadGalleryThemes();
  } catch (const Exception& E) {
    P.push_back(E.Message());
    return P;
  }
  // GalleryParam is read only after the configuration loaded, so it names the mask that was used.
  if (GalleryThemes.empty()) P.push_back("gallery: no theme archives match " + GalleryParam("ThemeMask"));
  bool Default = false;
  for (const TThemeItem& T : GalleryThemes) {
    Default = Default || T.IsDefault;
    const std::string Where = ExtractFileName(T.FileName);
    if (!T.Problem.empty()) {
      P.push_back(Where + ": " + T.Problem);
      continue;
    }
    if (T.Name.empty()) P.push_back(Where + ": no #ThemeName");
    try {
      // Each theme archive is opened again so every listed picture can actually be loaded, not
      // just listed.
      TGameArchive A(T.FileName);
      TStringList Titles;
      A.Archive.ExtractToStrings(&Titles, GalleryParam("TitlesFile"));
      const std::vector<TGalleryPicture> Pictures = GalleryPictures(Titles);
      if (Pictures.empty()) P.push_back(Where + ": no pictures");
      for (const TGalleryPicture& Pic : Pictures) {
        try {
          TPicture Picture;
          LoadPictureFromArchive(&Picture, Pic.Member, &A.Archive);
          // Every picture must be exactly 728 x 486.
          if (Picture.Width() != 728 || Picture.Height() != 486)
            P.push_back(Where + ": " + Pic.Member + " is " + std::to_string(Picture.Width()) + "x" +
                        std::to_string(Picture.Height()) + ", not 728x486");
        } catch (const Exception& E) {
          P.push_back(Where + ": " + Pic.Member + ": " + E.Message());
        }
        if (Pic.Title.empty()) P.push_back(Where + ": " + Pic.Member + " has no title");
      }
    } catch (const Exception& E) {
      P.push_back(Where + ": " + E.Message());
    }
  }
  // Reported only when themes exist, since an empty list already has its own message.
  if (!GalleryThemes.empty() && !Default)
    P.push_back("gallery: DefTheme " + GalleryParam("DefTheme") + " is no theme archive");
  return P;
}
