#include "games/GalleryPage.h"

#include "games/GalleryConfig.h"
#include "games/GalleryScene.h"
#include "games/GameFiles.h"
#include "games/XmlValue.h"
#include "platform/core/random.h"
#include "platform/core/sysutils.h"
#include "platform/gui/stdctrls.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/PageHost.h"

TGalleryPageTimers GalleryPageTimers;

namespace {

bool Report(const std::string& Text) {
  HostMessage(Text, mtWarning);
  return false;
}

// The configuration and the themes, read when they are not yet; false after the message that says
// which file could not be read.
bool EnsureLoaded() {
  try {
    if (!GalleryConfig) LoadGalleryConfig();
    if (GalleryThemes.empty()) LoadGalleryThemes();
    return true;
  } catch (const std::exception& E) {
    // No game starts; the learner stays where he is and is told which file is damaged.
    LogAndContinue(E);
    return Report(GameStartFailureText(E));
  }
}

// A game on Theme, unless its archive could not be read (then the message naming it).
bool StartOnTheme(TGalleryStart S, const TThemeItem& Theme) {
  if (!Theme.Problem.empty())
    return Report(GameStartFailureText(EGameFileError(Theme.FileName, Theme.Problem)));
  S.ThemeFile = Theme.FileName;
  return StartGalleryGame(S);
}

}  // namespace

void FillGalleryPageLists(TComboBox* Levels, TComboBox* Themes) {
  Levels->Items()->Clear();
  Themes->Items()->Clear();
  try {
    LoadGalleryConfig();
    for (const TXMLNode* L : GalleryLevelNodes()) Levels->Items()->Add(XmlLeaf(L, "Name"));
    Levels->SetItemIndex(Levels->Items()->Count() > 0 ? GalleryDefaultLevel() : -1);
    if (GalleryThemes.empty()) LoadGalleryThemes();
    for (const TThemeItem& T : GalleryThemes) Themes->Items()->Add(T.Name);
    Themes->SetItemIndex(GalleryThemes.empty() ? -1 : GalleryDefaultTheme());
  } catch (const std::exception& E) {
    // The lists stay empty; starting the gallery says which file could not be read.
    LogAndContinue(E);
  }
}

bool StartGalleryFromGamePage(int LevelIndex, int ThemeIndex, const std::string& Allowed,
                              const std::string& Preferred) {
  if (!EnsureLoaded()) return false;
  if (ThemeIndex < 0 || ThemeIndex >= static_cast<int>(GalleryThemes.size()))
    return Report(Translate("There is no picture theme to play with"));
  TGalleryStart S;
  S.LevelIndex = LevelIndex;
  S.AllowedLetters = Allowed;
  S.PreferredLetters = Preferred;
  S.TimerHost = GalleryPageTimers.TimerHost;
  S.RealClock = GalleryPageTimers.RealClock;
  return StartOnTheme(S, GalleryThemes[static_cast<size_t>(ThemeIndex)]);
}

bool StartGalleryCourseStep(const std::string& Allowed, const std::string& Emphasised,
                            const std::string& Level, TDXTimerHost* TimerHost, bool RealClock) {
  int32_t N = 0;
  if (!TryStrToInt(Trim(Level), N)) return Report(Format(Translate("MSG300"), {Level}));
  return StartGalleryCourseStep(Allowed, Emphasised, static_cast<int>(N), TimerHost, RealClock);
}

bool StartGalleryCourseStep(const std::string& Allowed, const std::string& Emphasised, int Level,
                            TDXTimerHost* TimerHost, bool RealClock) {
  if (!EnsureLoaded()) return false;
  if (GalleryThemes.empty()) return Report(Translate("There is no picture theme to play with"));
  // The game's start says when the gallery has no such level.
  TGalleryStart S;
  S.LevelIndex = Level - 1;
  S.AllowedLetters = Allowed;
  S.PreferredLetters = Emphasised;
  S.TimerHost = TimerHost;
  S.RealClock = RealClock;
  return StartOnTheme(S,
                      GalleryThemes[static_cast<size_t>(Random(static_cast<int32_t>(GalleryThemes.size())))]);
}
