#include "games/BomberStart.h"

#include <memory>

#include "dx/dxdraws.h"
#include "dx/dxsound.h"
#include "dx/sprites.h"
#include "games/BomberScene.h"
#include "games/GameFiles.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"

bool StartBomberGame(const TBomberStart& Start) {
  TPageHost* Host = PageHost();
  auto Fail = [](const std::string& Text) {
    HostMessage(Text, mtWarning);
    return false;
  };
  if (!Host || !Host->Display() || !Host->SpriteEngine()) return Fail(Translate("ERR602"));
  if (Start.Difficulty < 1 || Start.Difficulty > 3)
    return Fail(Format(Translate("MSG300"), {std::to_string(Start.Difficulty)}));
  if (!TownList() || Start.TownIndex < 0 || Start.TownIndex >= TownList()->Count()) {
    const std::exception* Why = TownListProblem();
    return Fail(Why ? GameStartFailureText(*Why) : Translate("There is no town to play in"));
  }
  delete BomberScene;
  // Held here until it runs; from then on it frees itself when the game ends.
  std::unique_ptr<TBomberScene> Scene;
  try {
    Scene =
        std::make_unique<TBomberScene>(Host->Display(), Host->Sound(), Host->SpriteEngine(), Start.TimerHost);
    BomberScene = Scene.get();
    ReadingGameFile(ProgramPath(vx::res::kBomberArchive), [] { LoadBomberLevels(); });
    Scene->LevelRec = BomberLevels[static_cast<size_t>(Start.Difficulty)];
    Scene->LevelRec.PreferredLetters = Start.PreferredLetters;
    Scene->LevelRec.AllowedLetters = Start.AllowedLetters;
    Scene->LevelRec.TownIndex = Start.TownIndex;
    Scene->SetParent(Host->HostForm());
    Scene->StartBomberScene();
    Scene->SetVisible(true);
    Scene.release();
    return true;
  } catch (const std::exception& E) {
    // The learner stays on the page and is told which file is damaged; the scene's destructor
    // frees its sprites and puts the application's key hook back.
    LogAndContinue(E);
    Scene.reset();
    return Fail(GameStartFailureText(E));
  }
}

bool StartBomberCourseStep(const std::string& Allowed, const std::string& Preferred, int Difficulty) {
  TBomberStart S;
  S.Difficulty = Difficulty;
  S.AllowedLetters = Allowed;
  S.PreferredLetters = Preferred;
  S.TownIndex = TownList() && TownList()->Count() > 0 ? Random(TownList()->Count()) : -1;
  // A step that cannot start is the course's to handle (it stays on the step): no end is reported.
  return StartBomberGame(S);
}
