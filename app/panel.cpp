#include "app/panel.h"

#include <iostream>

#include "app/HTMLInstruction.h"
#include "app/logon.h"
#include "dx/dxdraws.h"
#include "dx/dxsound.h"
#include "dx/sprites.h"
#include "games/BomberStart.h"
#include "games/GalleryPage.h"
#include "games/GameServices.h"
#include "platform/core/fileutils.h"
#include "platform/core/finally.h"
#include "platform/gui/dialogs.h"
#include "services/MsgDialog.h"
#include "services/OptionsReg.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "skinpages/SkinPage.h"
#include "tutor/DataModule.h"
#include "tutor/KeybList.h"
#include "tutor/Levels.h"
#include "tutor/ResourceNames.h"

TPanelForm* PanelForm = nullptr;
std::string AppCaption;

namespace {
constexpr int kClientWidth = 800, kClientHeight = 600;
}

TPanelForm::TPanelForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("PanelForm");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetColor(clBlack);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(8);
  Font()->SetColor(clWhite);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetCaption("Zorbelin 2");
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);
  SetEraseBackground(false);

  ClearPanel = new TClearPanel(this);
  ClearPanel->SetName("ClearPanel");
  ClearPanel->SetParent(this);
  ClearPanel->SetBounds(0, 0, kClientWidth, kClientHeight);
  ClearPanel->SetColor(clBtnFace);

  DXDraw = new TDXDraw(this);
  DXDraw->SetName("DXDraw");
  DXDraw->SetAutoInitialize(true);
  DXDraw->Display()->SetWidth(kClientWidth);
  DXDraw->Display()->SetHeight(kClientHeight);
  DXDraw->Display()->SetBitCount(16);
  DXDraw->Display()->SetFixedRatio(true);
  DXDraw->Display()->SetFixedSize(true);
  DXDraw->Display()->SetFixedBitCount(false);
  DXDraw->SetOptions(Opts(doNoWindowChange, doWaitVBlank, doCenter, doRetainedMode, doHardware));
  DXDraw->SetParent(ClearPanel);
  DXDraw->SetBounds(0, 0, kClientWidth, kClientHeight);
  // Under the pages nobody sees it: it comes up (and initialises) when a game asks for it, and
  // the menu does not carry its surfaces and picture.
  DXDraw->SetVisible(false);
  DXDraw->SetSurfaceSize(kClientWidth, kClientHeight);
  DXDraw->OnInitialize = [](TObject*) { SetErrorSection("TPanelForm.DXDrawInitialize"); };
  DXDraw->OnInitializing = [](TObject*) { SetErrorSection("TPanelForm.DXDrawInitializing"); };
  DXDraw->OnFinalize = [](TObject*) { SetErrorSection("TPanelForm.DXDrawFinalize"); };

  DXSpriteEngine = new TDXSpriteEngine(this);
  DXSpriteEngine->SetName("DXSpriteEngine");
  DXSpriteEngine->SetDXDraw(DXDraw);

  DXSound = new TDXSound(this);
  DXSound->SetName("DXSound");
  DXSound->SetAutoInitialize(false);
  DXSound->SetOptions(soExclusive);
  DXSound->OnInitialize = [](TObject*) { SetErrorSection("TPanelForm.DXSoundInitialize"); };
  DXSound->OnInitializing = [](TObject*) { SetErrorSection("TPanelForm.DXSoundInitializing"); };
  DXSound->OnFinalize = [](TObject*) { SetErrorSection("TPanelForm.DXSoundFinalize"); };

  DXWaveList1 = new TDXWaveList(this);
  DXWaveList1->SetName("DXWaveList1");
  DXWaveList1->SetDXSound(DXSound);

  MainArchive = new TZLBArchive(this);
  MainArchive->SetName("MainArchive");
  // Every page and dialog takes its pictures and texts from it.
  SetPageArchive(MainArchive);

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  OnDestroy = [this](TObject* S) { FormDestroy(S); };
  SetPageHost(this);
}

TPanelForm::~TPanelForm() {
  // The pages have no owner: the host frees those still alive before its own controls go.
  std::map<TPageId, TForm*> Live;
  Live.swap(FPages);
  FReturnPage = nullptr;
  if (ClearPanel) ClearPanel->SetClientForm(nullptr);
  for (auto& [Id, Page] : Live)
    if (Page) {
      Page->RemoveFreeNotification(this);
      delete Page;
    }
  if (PageHost() == this) SetPageHost(nullptr);
  if (PageArchive() == MainArchive) SetPageArchive(nullptr);
  if (PanelForm == this) PanelForm = nullptr;
}

void TPanelForm::FormCreate(TObject*) {
  SetErrorSection("TPanelForm.FormCreate:00");
  MainArchive->SetArchiveName(ProgramPath(vx::res::kInterfaceArchive));
  SetErrorSection("TPanelForm.FormCreate:01");
  MainArchive->Activate();
  SetErrorSection("TPanelForm.FormCreate:02");
  MainArchive->ExtractAndLoad(vx::res::kMessagesMember, [](TStream* S) { Translations->LoadFromStream(S); });
  SetErrorSection("TPanelForm.FormCreate:03");
  AppCaption = Translate("AppCaptionDemo");
  SetErrorSection("TPanelForm.FormCreate:04");
  TellSettingsHeldBack();
  try {
    DM->Open();
  } catch (const std::exception& E) {
    // A database that cannot be opened ends the program through the error window, which reports
    // it as it is; the user is told first, in his words, what is missing or which table, and what
    // to do: a missing database folder is most often a classroom share that is not mounted.
    const std::string NoDatabase = DM->NoDatabaseReason();
    if (!NoDatabase.empty())
      TellDatabaseNotOpened(NoDatabase);
    else if (!DM->UnopenedTable.empty())
      TellDatabaseNotOpened(TranslateFmt("ERR510", {DM->DatabaseFolder(), DM->OpenFailureReason(E)}));
    throw;
  }
  // A log of commits set aside: the tables are whole, but the last saves before it may be missing.
  // The program goes on; the teacher is told what to check.
  if (const std::string Kept = DM->KeptJournalsMessage(); !Kept.empty())
    TranslatedMessageDlg(Kept, mtWarning, MsgDlgButton(mbOK), 0);
  SetCaption(AppCaption);
  Application->SetTitle(Caption());
  if (Screen->Width() < kClientWidth) {
    TranslatedMessageDlg(Translate("MSG001"), mtInformation, MsgDlgButton(mbOK), 0);
    Application->Terminate();
  }
  SetErrorSection("TPanelForm.FormCreate:05");
  try {
    DXSound->Initialize();
  } catch (const std::exception&) {
    // No sound device: the program runs silent (the lesson checks the sound's state).
  }
  FullScreenCapable = Screen->Width() == kClientWidth;
  SetErrorSection("TPanelForm.FormCreate:06");
  ApplyWindowMode();
  delete KeybList;
  KeybList = new TKeybList();
  SetErrorSection("TPanelForm.FormCreate:07");
  LoadTowns();
  RegisterGamePages();
  SetErrorSection("TPanelForm.FormCreate:08");
  if (!Application->Terminated()) TellUnreadableArchives();
}

void TPanelForm::TellUnreadableArchives() {
  // The program runs without them; the log has the details, the user is told once what is missing.
  std::string Text;
  auto Add = [&Text](const char* Id, const char* Archive) {
    Text += (Text.empty() ? "" : "\r\n\r\n") + TranslateFmt(Id, {ProgramPath(Archive)});
  };
  if (KeybList && !KeybList->LoadError().empty()) {
    LogAndContinue(Exception(std::string(vx::res::kKeyboardsArchive) + ": " + KeybList->LoadError()));
    Add("ERR610", vx::res::kKeyboardsArchive);
  }
  if (!LevelsProblem().empty()) Add("ERR611", vx::res::kVxArchive);  // logged when it was read
  if (DXSound->Initialized()) {
    TZLBArchive Sounds;
    try {
      Sounds.OpenArchive(ProgramPath(vx::res::kSoundsArchive));
      Sounds.CloseArchive();
    } catch (const std::exception& E) {
      // Opening checks the whole archive; the lessons then run silent.
      LogAndContinue(Exception(std::string(vx::res::kSoundsArchive) + ": " + E.what()));
      Add("ERR612", vx::res::kSoundsArchive);
    }
  }
  if (!Text.empty()) TranslatedMessageDlg(Text, mtWarning, MsgDlgButton(mbOK), 0);
}

void TPanelForm::TellSettingsHeldBack() {
  // A settings file far beyond a real one, or one this account cannot read, was left unread, and
  // no write replaces it. Said before the database opens: the defaults choose it, and a classroom's
  // shared database named in the file is not the one the program now uses.
  if (!PrgReg) return;
  const std::string File = FromOsPath(PrgReg->FileName());
  std::string Text;
  if (PrgReg->TooBig()) {
    LogAndContinue(Exception(PrgReg->FileName() + ": above " + std::to_string(kMaxSettingsFileSize) +
                             " bytes, not read"));
    Text = TranslateFmt("ERR630", {File});
  } else if (PrgReg->Unreadable()) {
    LogAndContinue(Exception(PrgReg->FileName() + ": cannot be read (" + PrgReg->ReadProblem() +
                             "), the defaults apply and the file is never written"));
    Text = TranslateFmt("ERR635", {File, GetUserNameStr()});
  }
  if (!Text.empty()) TranslatedMessageDlg(Text, mtWarning, MsgDlgButton(mbOK), 0);
}

void TPanelForm::TellDatabaseNotOpened(const std::string& Text) {
  // The report names the step that failed, whatever runs while the message is up.
  const std::string Section = ELogger ? ELogger->Section() : std::string();
  TranslatedMessageDlg(Text, mtError, MsgDlgButton(mbOK), 0);
  SetErrorSection(Section);
}

TDXDraw* TPanelForm::Display() {
  if (!DXDraw->Visible()) DXDraw->Show();
  if (!DXDraw->Initialized()) InitializeDisplay();
  return DXDraw;
}

TDXSpriteEngine* TPanelForm::SpriteEngine() {
  Display();
  return DXSpriteEngine;
}

void TPanelForm::InitializeDisplay() {
  // The display initialises itself only on its first paint, which never comes while pages cover
  // it; the games need it ready.
  try {
    DXDraw->Initialize();
  } catch (const std::exception& E) {
    // The pages work without it; a game started later says that there is no display.
    LogAndContinue(E);
  }
  DXDraw->SendToBack();
}

void TPanelForm::FormShow(TObject*) {
  SetErrorSection("TPanelForm.FormShow");
  ShowMainPage();
}

void TPanelForm::FormClose(TObject*, TCloseAction&) {
  SetErrorSection("TPanelForm.FormClose");
  if (!Application->Terminated()) FClosedByUser = true;
  SettleKeptExercises();
  if (DM) DM->Close();
}

void TPanelForm::FormDestroy(TObject*) {
  SetErrorSection("TPanelForm.FormDestroy");
  delete KeybList;
  KeybList = nullptr;
}

void TPanelForm::ShowPage(TPageId Page) {
  TForm*& Slot = FPages[Page];
  if (!Slot) {
    const TPageFactory* Make = FindPageFactory(Page);
    if (!Make) {
      std::cerr << "vx: the page " << PageClassName(Page) << " is not part of this build\n";
      return;
    }
    Slot = (*Make)();
    if (!Slot) return;
    Slot->FreeNotification(this);
    Slot->SetBounds(0, 0, ClientWidth(), ClientHeight());
  }
  ClearPanel->SetClientForm(Slot);
}

TForm* TPanelForm::FindPage(TPageId Page) const {
  auto It = FPages.find(Page);
  return It == FPages.end() ? nullptr : It->second;
}

void TPanelForm::SetReturnPage(TForm* Page) {
  FReturnPage = Page;
  if (Page) Page->FreeNotification(this);
}

void TPanelForm::ShowReturnPage() {
  if (FReturnPage) ClearPanel->SetClientForm(FReturnPage);
}

void TPanelForm::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FReturnPage) FReturnPage = nullptr;
  for (auto& [Id, Page] : FPages)
    if (Page == AComponent) Page = nullptr;
}

void TPanelForm::Ping(const std::string& Info1, const std::string& Info2, const std::string& Info3) {
  if (DM) DM->Ping(true, Info1, Info2, Info3);
}

int TPanelForm::CurrentStudent() const {
  return DM && DM->SessionId != -1 ? DM->CurrentStudent : -1;
}
int TPanelForm::CurrentGroup() const {
  return DM && DM->SessionId != -1 ? DM->CurrentGroup : -1;
}

void TPanelForm::ApplyWindowMode() {
  // The place is set here; showing the window must not centre it again.
  SetPosition(poDesigned);
  if (FullScreenCapable) {
    SetBorderStyle(bsNone);
    SetBounds(0, 0, kClientWidth, kClientHeight);
  } else {
    SetBorderStyle(bsSingle);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    SetLeft((Screen->Width() - Width()) / 2);
    SetTop((Screen->Height() - Height()) / 2);
  }
  SetFormStyle(fsNormal);
  InFullScreenMode = false;
}

void TPanelForm::EnterFullScreen() {
  SetPosition(poDesigned);
  if (!DXDraw->Visible()) DXDraw->Show();
  SetBorderStyle(bsNone);
  SetLeft(0);
  SetTop(0);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);
  DXDraw->Finalize();
  DXDraw->SetOptions(static_cast<TDXDrawOptions>(DXDraw->Options() | Opt(doFullScreen)));
  try {
    DXDraw->Initialize();
    InFullScreenMode = true;
  } catch (const std::exception& E) {
    // The display mode cannot be had: stay in the window rather than in a half-switched state.
    LogAndContinue(E);
    DXDraw->SetOptions(static_cast<TDXDrawOptions>(DXDraw->Options() & ~Opt(doFullScreen)));
    ApplyWindowMode();
    InitializeDisplay();
  }
  SetFormStyle(fsNormal);
}

void TPanelForm::EnterFullScreenIfNot() {
  if (InFullScreenMode || FSwitchingMode) return;
  FSwitchingMode = true;
  TFinally Done([this] { FSwitchingMode = false; });
  EnterFullScreen();
}

void TPanelForm::LeaveFullScreenIfSet() {
  if (!InFullScreenMode || FSwitchingMode) return;
  FSwitchingMode = true;
  TFinally Done([this] { FSwitchingMode = false; });
  // The window's own border is recorded while it is still full screen, so that leaving maps it
  // once, already as it will stay: setting it afterwards would unmap and map the window again in
  // quick succession, which a window manager can answer by leaving it unmapped.
  SetBorderStyle(FullScreenCapable ? bsNone : bsSingle);
  // Leaving means the display gives up exclusive mode too; only then is the window a window again.
  DXDraw->Finalize();
  DXDraw->SetOptions(static_cast<TDXDrawOptions>(DXDraw->Options() & ~Opt(doFullScreen)));
  ApplyWindowMode();
  if (DXDraw->Visible()) InitializeDisplay();
}

void TPanelForm::Message(const std::string& Text, TMsgDlgType Type) {
  TranslatedMessageDlg(Text, Type, MsgDlgButton(mbOK), 0);
}

bool TPanelForm::Question(const std::string& Text) {
  return TranslatedMessageDlg(Text, mtWarning, mbOKCancel, 0) == mrOk;
}

void TPanelForm::ShowHelp(const std::string& Document) {
  ShowPopUpHelp(Document);
}

bool TPanelForm::ExecutePrintDialog(TPrintDialog& Dialog) {
  return Dialog.Execute();
}

void TPanelForm::PlayWave(TDXWaveList* Waves, int Index) {
  if (!Waves) return;
  try {
    TWaveCollection* Items = Waves->Items();
    if (Items->Initialized() && Index >= 0 && Index < Items->Count()) Items->Items(Index)->Play(false);
  } catch (const std::exception& E) {
    // A sound that cannot be played is left out; what it accompanies goes on.
    LogAndContinue(E);
  }
}

bool TPanelForm::StartGameStep(TGameKind Game, const std::string& Allowed, const std::string& Preferred,
                               int Level) {
  return Game == TGameKind::Bomber ? StartBomberCourseStep(Allowed, Preferred, Level)
                                   : StartGalleryCourseStep(Allowed, Preferred, Level);
}
