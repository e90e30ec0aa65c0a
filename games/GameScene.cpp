#include "games/GameScene.h"

#include "controls/ezrgnbtn.h"
#include "dbengine/storage/components/vxdb_table.h"
#include "services/ZLibPictures.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"

namespace {
constexpr unsigned kEraseBackgroundMessage = 0x0014;
}  // namespace

void TGameScene::HookKeys() {
  if (FHooked || !Application) return;
  SavedOnMessage = Application->OnMessage;
  Application->OnMessage = [this](TMsg& Msg, bool& Handled) { HookMessage(Msg, Handled); };
  FHooked = true;
}

void TGameScene::RestoreHook() {
  if (!FHooked) return;
  FHooked = false;
  if (Application) Application->OnMessage = SavedOnMessage;
}

void TGameScene::HookMessage(TMsg& Msg, bool& Handled) {
  if (Msg.message == WM_KEYDOWN) {
    KeyDownMessage(static_cast<uint16_t>(Msg.wParam));
    // A key that ended the game (the scene has given the hook back; it is freed only later, from
    // the message queue) is spent: it must not also press the button of the page that ending
    // showed, or the score page would close under the same Enter that brought it.
    if (!FHooked) Handled = true;
  } else if (Msg.message == WM_CHAR) {
    CharMessage(static_cast<uint8_t>(Msg.wParam));
  } else if (SavedOnMessage) {
    SavedOnMessage(Msg, Handled);
  }
}

void TGameScene::WndProc(TMessage& M) {
  if (M.Msg == kEraseBackgroundMessage) {
    M.Result = 1;
    return;
  }
  TWinControl::WndProc(M);
}

void TGameScene::SaveScore(const std::function<void()>& Save) {
  try {
    Save();
  } catch (const std::exception& E) {
    // The game ends as it would and its score page is shown; the learner is told there.
    LogAndContinue(E);
    FScoreProblem = TranslateFmt("ERR513", {DM ? DM->FailureReason(E) : std::string(E.what())});
  }
}

void TGameScene::TellScoreProblem() {
  if (FScoreProblem.empty()) return;
  const std::string Text = std::move(FScoreProblem);
  FScoreProblem.clear();
  HostMessage(Text, mtWarning);
}

void TGameScene::StoreScore(const std::string& TableName, int Score) {
  if (!DM) throw Exception("There is no database to store the score in");
  TVXDBTable Table(nullptr);
  Table.SetDatabaseName("db");
  Table.SetSessionName(DM->VXSession->SessionName());
  Table.SetTableName(TableName);
  Table.Open();
  Table.InsertRecord(std::vector<Variant>{Variant(DM->CurrentStudent), Variant(Score)});
  Table.Close();
}

void TGameScene::LoadSceneButton(TEzRgnBtn* Button, TWinControl* Parent, int X, int Y,
                                 const std::string& Name, TZLBArchive& Archive) {
  Button->SetParent(Parent);
  Button->SetLeft(X);
  Button->SetTop(Y);
  TPicture Pic;
  const std::string Base = "button-" + Name + "-";
  LoadPictureFromArchive(&Pic, Base + "zga.bmp", &Archive);
  Button->SetPicIdle(&Pic);
  LoadPictureFromArchive(&Pic, Base + "zap.bmp", &Archive);
  Button->SetPicUp(&Pic);
  LoadPictureFromArchive(&Pic, Base + "zap-in.bmp", &Archive);
  Button->SetPicDown(&Pic);
}
