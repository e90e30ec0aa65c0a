/*
 * Runs the gallery typing game: a picture from a theme archive lies hidden behind a grid of cells,
 * and each word typed correctly uncovers the cell it is shown on. StartGalleryGame checks the
 * level and builds a TGalleryScene. PrepareGame then generates the words and loads the interface
 * and a picture, and NewGame resets the grid and starts the frame timer in the paused state. After
 * that, the frame timer draws through FrameStep and DrawScene, the clock timer counts time and
 * locks in ClockTick, and key messages drive CharMessage and KeyDownMessage. ExitGallery ends the
 * game, shows the next page and lets the application free the scene.
 */
#include "games/GalleryScene.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/ezrgnbtn.h"
#include "dx/dib.h"
#include "dx/dxdraws.h"
#include "dx/dximagelist.h"
#include "dx/dxsound.h"
#include "dx/sprites.h"
#include "games/GameFiles.h"
#include "games/MessageSprite.h"
#include "games/TopTen.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "platform/core/sysutils.h"
#include "services/ZLibPictures.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/Dictionary.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"

// The running scene, or nullptr when none runs. StartGalleryGame replaces it, and both ExitGallery
// and the destructor clear it when it points at their scene.
TGalleryScene* GalleryScene = nullptr;

namespace {

// Frame timer interval. After a game ends, the title bar moves Interval / 50 per frame, which is
// 0.8 at 40.
constexpr int kFrameInterval = 40;
// ClockTick also adds this amount to PlayTime and subtracts it from TimeLeft, so both count in the
// clock's unit.
constexpr int kClockInterval = 100;
// The key colour shown through on the frame and the title bar.
constexpr TColor kKeyGreen = 0x00FF00;
constexpr const char* kFrameItem = "obrazytlo.bmp";
constexpr const char* kBarItem = "bar.bmp";
constexpr const char* kPaintingItem = "Painting";

// With the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double V) {
  return static_cast<int32_t>(std::nearbyint(V));
}

void LoadBitmapItem(TZLBArchive& A, const std::string& Member, TPictureCollectionItem* Item) {
  auto Dib = std::make_unique<TDIB>();
  A.ExtractAndLoad(Member, [&](TStream* S) { Dib->LoadFromStream(S); });
  Item->Picture()->SetGraphic(std::move(Dib));
}

}  // namespace

TGalleryScene::TGalleryScene(TCustomDXDraw* ADXDraw, TCustomDXSound* ADXSound,
                             TCustomDXSpriteEngine* ASpriteEngine, TDXTimerHost* TimerHost, bool RealClock)
    : TGameScene(ADXDraw->Owner()),
      DXDraw(ADXDraw),
      DXSound(ADXSound),
      SpriteEngine(ASpriteEngine),
      FRealClock(RealClock) {
  // Both components will call Notification when they are removed, which nulls the pointers to
  // them.
  DXDraw->FreeNotification(this);
  SpriteEngine->FreeNotification(this);
  ImageList = new TDXImageList(this);
  ImageList->SetDXDraw(DXDraw);
  Timer = new TDXTimer(this, TimerHost);
  // The frame timer stays off until NewGame.
  Timer->SetEnabled(false);
  Timer->SetInterval(kFrameInterval);
  Timer->OnTimer = [this](TObject*, int LagCount) { FrameStep(LagCount); };
  Clock = new TTimer(this);
  Clock->SetEnabled(false);
  Clock->SetInterval(kClockInterval);
  Clock->OnTimer = [this](TObject*) { ClockTick(); };
  for (TEzRgnBtn** B : {&PauseButton, &EndButton, &NewButton, &RepeatButton}) {
    *B = new TEzRgnBtn(this);
    (*B)->SetVisible(false);
    // A space typed in the game must never click a button.
    (*B)->SetTabStop(false);
    // The window takes the shape of the picture, so the frame shows around it.
    (*B)->SetPaintMode(pmCrop);
  }
  PauseButton->OnClick = [this](TObject*) { TogglePause(); };
  EndButton->OnClick = [this](TObject*) { ExitGallery(); };
  NewButton->OnClick = [this](TObject*) { NewPictureClick(); };
  RepeatButton->OnClick = [this](TObject*) { NewGame(); };
  HookKeys();
  // Seeds the random choice of pictures, words and cells.
  Randomize();
}

TGalleryScene::~TGalleryScene() {
  // Timers are stopped before anything they use is torn down.
  SetClockEnabled(false);
  if (Timer) {
    Timer->SetEnabled(false);
    Timer->OnTimer = nullptr;
  }
  RemoveMessage();
  RestoreHook();
  ThemeArchive.CloseArchive();
  // The global is cleared only when it still refers to this scene, since a newer scene may have
  // replaced it.
  if (GalleryScene == this) GalleryScene = nullptr;
}

void TGalleryScene::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == SpriteEngine) {
    SpriteEngine = nullptr;
    Message = nullptr;  // the engine frees its sprites itself
  }
  if (AComponent == DXDraw) DXDraw = nullptr;
}

// With RealClock false the TTimer never runs, and only FClockOn records the state. ClockTick
// checks FClockOn, so ticks can be driven by hand.
void TGalleryScene::SetClockEnabled(bool On) {
  FClockOn = On;
  if (FRealClock && Clock) Clock->SetEnabled(On);
}

// A linear search by name that returns the first match, or nullptr when there is none.
TPictureCollectionItem* TGalleryScene::FindItem(const std::string& Name) const {
  TPictureCollection* Items = ImageList->Items();
  for (int I = 0; I < Items->Count(); ++I)
    if (Items->Items(I)->Name() == Name) return Items->Items(I);
  return nullptr;
}

bool TGalleryScene::PrepareGame() {
  SetErrorSection("TGalleryScene.PrepareGame");
  if (PageHost()) PageHost()->Ping(Translate("gallery"), AllowedLetters, AllowedLetters);
  Words.Clear();
  // At least 30 words must be generated; with fewer, the error message is shown and no game
  // starts.
  if (GenerateWords(&Words, AllowedLetters, PreferredLetters, WordsCnt, 0) < 30) {
    HostMessage(Translate("ERR003"));
    return false;
  }
  LoadInterface();
  const std::string TitlesFile =
      ReadingGameFile(ProgramPath(vx::res::kGalleryXml), [] { return GalleryParam("TitlesFile"); });
  ReadingGameFile(ThemeFile, [&] {
    ThemeArchive.CloseArchive();
    if (!ThemeArchive.OpenArchive(ThemeFile)) throw Exception("the archive has no name");
    TStringList Lines;
    ThemeArchive.ExtractToStrings(&Lines, TitlesFile);
    Titles = GalleryPictures(Lines);
    if (Titles.empty())
      throw Exception("The picture theme " + ExtractFileName(ThemeFile) + " has no pictures");
    // Chosen inside the same ReadingGameFile call, so a picture that fails to load is reported
    // against the theme file.
    ChoosePicture();
  });
  return true;
}

void TGalleryScene::NewPictureClick() {
  SetErrorSection("TGalleryScene.NewPictureClick");
  try {
    // NewGame runs only after a new picture has loaded.
    ReadingGameFile(ThemeFile, [this] { ChoosePicture(); });
  } catch (const EGameFileError& E) {
    // A picture that cannot be read leaves the game as it is; the learner is told which file.
    LogAndContinue(E);
    HostMessage(GameStartFailureText(E), mtWarning);
    return;
  }
  NewGame();
}

void TGalleryScene::LoadInterface() {
  const std::string File = ProgramPath(vx::res::kGalleryInterfaceArchive);
  TGameArchive Archive(File);
  ReadingGameFile(File, [&] { LoadInterfaceFrom(Archive.Archive); });
}

void TGalleryScene::LoadInterfaceFrom(TZLBArchive& Archive) {
  ImageList->Items()->Clear();
  TPictureCollectionItem* Frame = ImageList->Items()->Add();
  Frame->SetName(kFrameItem);
  LoadBitmapItem(Archive, kFrameItem, Frame);
  Frame->SetTransparent(true);
  Frame->SetTransparentColor(kKeyGreen);
  TPictureCollectionItem* Bar = ImageList->Items()->Add();
  Bar->SetName(kBarItem);
  LoadBitmapItem(Archive, kBarItem, Bar);
  Bar->SetTransparent(true);
  Bar->SetTransparentColor(kKeyGreen);
  // The bar bitmap holds three pieces side by side, used by DrawTitleBar as patterns 0, 1 and 2
  // (left end, middle and right end).
  Bar->SetPatternWidth(Bar->Picture()->Width() / 3);
  Bar->SetPatternHeight(Bar->Picture()->Height());
  Bar->SetSystemMemory(true);
  // Each button's position on the host and the name it is loaded under.
  struct {
    TEzRgnBtn* Button;
    int X, Y;
    const char* Name;
  } Buttons[] = {{PauseButton, 640, 541, "pauza"},
                 {EndButton, 640, 571, "koniec"},
                 {NewButton, 0, 541, "nowy"},
                 {RepeatButton, 0, 571, "powtorz"}};
  TWinControl* Host = DXDraw->Parent();
  for (const auto& B : Buttons) {
    LoadSceneButton(B.Button, Host, B.X, B.Y, B.Name, Archive);
    // Loaded hidden; NewGame shows all four.
    B.Button->SetVisible(false);
  }
}

void TGalleryScene::ChoosePicture() {
  SetErrorSection("TGalleryScene.ChoosePicture");
  if (Titles.empty()) throw Exception("The picture theme has no pictures");
  // A uniform pick among the titled pictures.
  const TGalleryPicture& P = Titles[static_cast<size_t>(Random(static_cast<int32_t>(Titles.size())))];
  PictureFile = P.Member;
  PictureTitle = P.Title;
  TPicture Pic;
  LoadPictureFromArchive(&Pic, PictureFile, &ThemeArchive);
  // The previous painting is deleted first, so at most one item carries this name.
  if (TPictureCollectionItem* Old = FindItem(kPaintingItem)) ImageList->Items()->Delete(Old->Index());
  TPictureCollectionItem* Item = ImageList->Items()->Add();
  Item->SetName(kPaintingItem);
  Item->Picture()->SetGraphic(Pic.Graphic());
  Item->SetSystemMemory(true);
  // Cells are drawn on the black-cleared display, where a black pixel looks the same drawn or
  // keyed out; drawn opaque they cost a plain copy.
  Item->SetTransparent(false);
}

// A new game always starts paused, showing "press space"; the first key resumes it.
void TGalleryScene::NewGame() {
  SetErrorSection("TGalleryScene.NewGame");
  Paused = true;
  State = TGalleryState::Paused;
  CellsDone = PlayTime = CorrectKeys = TimeLeft = CellsLost = Lock = 0;
  Score = 0;
  SpeedText.clear();
  std::fill(std::begin(CellState), std::end(CellState), TCellState::Covered);
  // Nothing of the previous game may reach the new one: a finished game leaves no current cell,
  // and a stale word or lock would write to it.
  Word.clear();
  WordLength = 0;
  Position = 1;
  CurrentCell = -1;
  SetClockEnabled(false);
  // The grid size is clamped to 1..kMaxCells. Cell sizes come from integer division, so any
  // remainder of the area is not covered by cells.
  Rows = std::clamp(RowCnt, 1, kMaxCells);
  Cols = std::clamp(ColCnt, 1, kMaxCells);
  CellWidth = kAreaWidth / Cols;
  CellHeight = kAreaHeight / Rows;
  TPictureCollectionItem* Painting = ImageList->Items()->ItemByName(kPaintingItem);
  Painting->SetPatternWidth(CellWidth);
  Painting->SetPatternHeight(CellHeight);
  // Counts how many whole cells the picture holds across and down. If the picture is smaller than
  // the area, CellPattern reports the cells beyond it as having no pattern.
  PatternColumns = Painting->Picture()->Width() / CellWidth;
  PatternRows = Painting->Picture()->Height() / CellHeight;
  // Surfaces are initialized only on a ready display; Restore then runs either way.
  if (DXDraw && DXDraw->Initialized()) ImageList->Items()->Initialize(DXDraw);
  ImageList->Items()->Restore();
  DXDraw->SetVisible(true);
  for (TEzRgnBtn* B : {PauseButton, EndButton, NewButton, RepeatButton}) B->SetVisible(true);
  TPictureCollectionItem* Bar = FindItem(kBarItem);
  // The title starts just above the top edge, one bar height up, and slides down once the game
  // ends.
  TitleY = -(Bar ? Bar->PatternHeight() : 0);
  if (DXDraw->CanFocus()) DXDraw->SetFocus();
  FResting = false;
  Timer->SetEnabled(true);
  ShowMessage(Translate("press space"));
}

// Example: with Cols 4 and PatternColumns 4, cell 6 is row 1, column 2, which is pattern 6. With
// PatternColumns 3, cell 3 lies in column 3 and gets -1, so it is never drawn.
int TGalleryScene::CellPattern(int I) const {
  const int Row = I / Cols, Col = I % Cols;
  if (Col >= PatternColumns || Row >= PatternRows) return -1;
  return Row * PatternColumns + Col;
}

TPoint TGalleryScene::CellOrigin(int I) const {
  return TPoint{kAreaLeft + (I % Cols) * CellWidth, kAreaTop + (I / Cols) * CellHeight};
}

// Only uncovered cells count. For example, 12 cells with 9 done and 3 of them lost give 50.
int TGalleryScene::Percent() const {
  return (CellsDone - CellsLost) * 100 / (Rows * Cols);
}

void TGalleryScene::NewWord() {
  const int32_t Count = Words.Count();
  Word = Count == 0 ? std::string("error") : Words.Strings(Random(Count - 1));
  WordLength = static_cast<int32_t>(Word.size());
  // The word's time budget. For example, 5 letters at 1000 per letter give 5000, which ClockTick
  // counts down.
  TimeLeft = MaxTimePerChar * WordLength;
  WordStart = GetTickCount();
  const int32_t N = Rows * Cols;
  const int32_t K = Random(N - 1) + 1;
  int32_t I = 0;
  for (int32_t Step = 0; Step < K && I >= 0; ++Step) {
    int32_t Tried = 0;
    do {
      I = I + 1 == N ? 0 : I + 1;
      ++Tried;
    } while (CellState[I] != TCellState::Covered && Tried < N);
    // When no cell is covered any more, -1 stops the walk. CharMessage and DrawScene treat -1 as
    // no current word.
    if (CellState[I] != TCellState::Covered) I = -1;
  }
  CurrentCell = I;
  Position = 1;
}

void TGalleryScene::CheckFinished() {
  if (CellsDone == Rows * Cols) Finish();
}

void TGalleryScene::Finish() {
  State = TGalleryState::Finished;
  CurrentCell = -1;
  SetClockEnabled(false);
  // The score is stored through SaveScore.
  SaveScore([this] { SaveGalleryScore(); });
}

void TGalleryScene::ClockTick() {
  SetErrorSection("TGalleryScene.ClockTick");
  if (!FClockOn || State != TGalleryState::Playing) return;
  // A wrong key sets Lock to 5, so the fifth tick after it marks the cell lost, moves on to a new
  // word and may finish the game.
  if (Lock >= 1) {
    --Lock;
    if (Lock == 0 && CurrentCell >= 0) {
      ++CellsDone;
      ++CellsLost;
      CellState[CurrentCell] = TCellState::Lost;
      NewWord();
      CheckFinished();
    }
  } else if (TimeLeft < 0) {
    NewWord();  // the old cell stays covered and may come again
  }
  // Checked again because CheckFinished may have ended the game during this tick, after which time
  // no longer counts.
  if (State == TGalleryState::Playing) {
    PlayTime += kClockInterval;
    TimeLeft -= kClockInterval;
  }
}

void TGalleryScene::CharMessage(uint8_t Code) {
  SetErrorSection("TGalleryScene.CharMessage");
  // Keys are ignored while paused, locked, finished or without a current cell.
  if (State != TGalleryState::Playing || Lock != 0 || Paused || Word.empty() || CurrentCell < 0) return;
  // Space is left to KeyDownMessage, which uses it to pause.
  if (Code == ' ') return;
  if (PlayTime > 0) {
    // Correct keys per minute before this key: 120 keys in 60000 give "120.00".
    SpeedText = FloatToStrF(CorrectKeys * 60000.0 / PlayTime, ffFixed, 5, 2);
  }
  // Position is 1-based, so it compares the letter that is due next.
  if (Code == static_cast<uint8_t>(Word[static_cast<size_t>(Position - 1)])) {
    Lock = 0;
    ++CorrectKeys;
    if (Position != WordLength) {
      ++Position;
    } else {
      // A word typed within the clock's resolution counts as one millisecond.
      const uint32_t Elapsed = std::max<uint32_t>(GetTickCount() - WordStart, 1);
      // Adds the word's letters per minute. For example, 6 letters in 3000 give 120.
      Score += WordLength * 60000.0 / Elapsed;
      ++CellsDone;
      CellState[CurrentCell] = TCellState::Uncovered;
      NewWord();
      CheckFinished();
    }
  } else {
    // The lock blocks further letters until ClockTick has counted it down.
    Lock = 5;
  }
}

void TGalleryScene::KeyDownMessage(uint16_t Key) {
  SetErrorSection("TGalleryScene.KeyDownMessage");
  // Wakes first, so a resting scene draws again after any key.
  Wake();
  if (State != TGalleryState::Finished) {
    if (Key == VK_PAUSE || Key == VK_F10 || Key == VK_SPACE) {
      TogglePause();
    } else if (Key == VK_ESCAPE) {
      ExitGallery();
    } else if (Key == VK_RETURN) {
    } else if (State == TGalleryState::Paused) {
      TogglePause();
    }
  } else if (Key == VK_RETURN || Key == VK_ESCAPE || Key == VK_SPACE) {
    ExitGallery();
  }
}

void TGalleryScene::TogglePause() {
  SetErrorSection("TGalleryScene.TogglePause");
  // A finished game cannot be paused or resumed.
  if (State != TGalleryState::Playing && State != TGalleryState::Paused) return;
  Wake();
  if (Paused) {
    SetClockEnabled(true);
    State = TGalleryState::Playing;
    Paused = false;
    RemoveMessage();
  } else {
    SetClockEnabled(false);
    State = TGalleryState::Paused;
    Paused = true;
    RemoveMessage();
    ShowMessage(Translate("PAUSE"));
  }
}

void TGalleryScene::ShowMessage(const std::string& Text) {
  RemoveMessage();
  if (!SpriteEngine) return;
  // When the sprite goes by itself, the callback clears Message, but only if Message still refers
  // to that sprite.
  Message =
      new TMessageSprite(DXDraw, SpriteEngine, Text, 24, "Arial", fsBold, -1, [this](TMessageSprite* Gone) {
        if (Message == Gone) Message = nullptr;
      });
}

void TGalleryScene::RemoveMessage() {
  TMessageSprite* M = Message;
  // Cleared before the delete, so the sprite's callback finds Message no longer equal to it and
  // leaves it alone.
  Message = nullptr;
  delete M;
}

void TGalleryScene::FrameStep(int LagCount) {
  SetErrorSection("TGalleryScene.FrameStep");
  // Nothing is drawn after leaving the game or while the display, its surface or the sprite engine
  // is missing.
  if (FExited || !DXDraw || !SpriteEngine || !DXDraw->ReadyToDraw() || !DXDraw->Surface()) return;
  DXDraw->Surface()->Fill(0);
  if (State == TGalleryState::Finished && TitleY < 24) TitleY += static_cast<double>(Timer->Interval()) / 50;
  DrawScene();
  // Sprites move by the time of every frame due, including frames missed through lag.
  SpriteEngine->Move(Timer->Interval() * LagCount);
  SpriteEngine->FreeDead();
  SpriteEngine->Draw();
  DXDraw->Flip();
  // The frame just shown stays as it is until a key comes: no frames are drawn meanwhile.
  if (StillPicture()) {
    FResting = true;
    Timer->SetEnabled(false);
  }
}

bool TGalleryScene::StillPicture() const {
  // A paused scene rests once there is no message or the message's amplitude has settled to 1 or
  // less. A finished scene rests once the message is gone and the bar has reached 24.
  if (State == TGalleryState::Paused) return !Message || Message->Amplitude() <= 1;
  return State == TGalleryState::Finished && !Message && TitleY >= 24;
}

void TGalleryScene::Wake() {
  // Restarts the frame timer only if FrameStep had stopped it, and never after leaving the game.
  if (!FResting || FExited) return;
  FResting = false;
  Timer->SetEnabled(true);
}

// Uncovered cells are drawn first, the frame over them, and then the counters and the current
// word.
void TGalleryScene::DrawScene() {
  TDirectDrawSurface* Surface = DXDraw->Surface();
  TPictureCollectionItem* Painting = FindItem(kPaintingItem);
  const int N = Rows * Cols;
  if (Painting)
    for (int I = 0; I < N; ++I) {
      if (CellState[I] != TCellState::Uncovered) continue;
      const int P = CellPattern(I);
      if (P < 0) continue;
      const TPoint O = CellOrigin(I);
      Painting->Draw(Surface, O.X, O.Y, P);
    }
  if (TPictureCollectionItem* Frame = FindItem(kFrameItem)) Frame->Draw(Surface, 0, 0, 0);
  TCanvas* C = Surface->Canvas();
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetSize(10);
  C->Font()->SetStyle(fsBold);
  C->Font()->SetColor(0xFFFFFF);
  C->Font()->SetCharset(238);
  C->SetTextAlign(TA_RIGHT | TA_TOP);
  // From left to right and top to bottom: percent uncovered, rounded score, typing speed and lost
  // cells.
  C->TextOut(403, 553, std::to_string(Percent()));
  C->TextOut(543, 553, std::to_string(RoundEven(Score)));
  C->TextOut(403, 575, SpeedText);
  C->TextOut(543, 575, std::to_string(CellsLost));
  if (CurrentCell >= 0 && CurrentCell < N) {
    C->Font()->SetSize(12);
    C->SetTextAlign(TA_LEFT | TA_TOP);
    const TSize Ext = C->TextExtent(Word);
    const TPoint O = CellOrigin(CurrentCell);
    // The word is centred on its cell, then pushed back inside the picture area wherever it would
    // stick out.
    int X = O.X + (CellWidth - Ext.cx) / 2;
    if (X < kAreaLeft)
      X = kAreaLeft;
    else if (X + Ext.cx > kAreaLeft + kAreaWidth)
      X = kAreaLeft + kAreaWidth - Ext.cx;
    int Y = O.Y + (CellHeight - Ext.cy) / 2;
    if (Y < kAreaTop)
      Y = kAreaTop;
    else if (Y + Ext.cy > kAreaTop + kAreaHeight)
      Y = kAreaTop + kAreaHeight - Ext.cy;
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(0);
    C->FillRect(TRect(X, Y, X + Ext.cx, Y + Ext.cy));
    C->Brush()->SetStyle(bsClear);
    C->TextOut(X, Y, Word);
    // The number of letters already typed correctly, kept within 0..WordLength.
    const size_t Typed = static_cast<size_t>(std::clamp(Position - 1, 0, WordLength));
    // During a lock, the typed letters plus the wrong one are drawn in one colour. The typed
    // letters are then drawn over in another colour, so only the failing letter keeps the first
    // colour.
    if (Lock > 0) {
      C->Font()->SetColor(255);
      C->TextOut(X, Y, Word.substr(0, std::min(Typed + 1, Word.size())));
    }
    if (Typed > 0) {
      C->Font()->SetColor(0xFF0000);
      C->TextOut(X, Y, Word.substr(0, Typed));
    }
  }
  Surface->ReleaseCanvas();
  if (State == TGalleryState::Finished) DrawTitleBar(PictureTitle, Surface->Width() / 2, RoundEven(TitleY));
}

void TGalleryScene::DrawTitleBar(const std::string& Title, int CenterX, int Y) {
  TPictureCollectionItem* Bar = FindItem(kBarItem);
  if (!Bar) return;
  const int W = Bar->PatternWidth();
  if (W <= 0) return;  // a bar too narrow to hold its three pieces
  TDirectDrawSurface* Surface = DXDraw->Surface();
  TCanvas* C = Surface->Canvas();
  C->Font()->SetSize(10);
  C->Font()->SetStyle(0);
  C->Font()->SetColor(0xFFFFFF);
  C->Font()->SetCharset(238);
  const TSize Ext = C->TextExtent(Title);
  // The canvas is given back before the bar pieces are drawn onto the surface, and taken again for
  // the text.
  Surface->ReleaseCanvas();
  // N + 1 middle pieces between the two ends cover the text. Example: pieces 20 wide and text 65
  // wide give N = 3, so 6 pieces 120 wide start at CenterX - 60.
  const int N = Ext.cx / W;
  int X = CenterX - (W * (N + 3)) / 2;
  Bar->Draw(Surface, X, Y, 0);
  for (int I = 0; I < N + 1; ++I) {
    X += W;
    Bar->Draw(Surface, X, Y, 1);
  }
  X += W;
  Bar->Draw(Surface, X, Y, 2);
  C = Surface->Canvas();
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetSize(10);
  C->Font()->SetStyle(0);
  C->Font()->SetColor(0xFFFFFF);
  C->Font()->SetCharset(238);
  C->SetTextAlign(TA_CENTER | TA_TOP);
  C->TextOut(CenterX, Y + (Bar->PatternHeight() - Ext.cy) / 2, Title);
  Surface->ReleaseCanvas();
}

void TGalleryScene::FreeSprites() {
  RemoveMessage();
  if (!SpriteEngine) return;
  FClearing = true;
  SpriteEngine->Engine()->Clear();
  FClearing = false;
  // The engine frees its sprites itself, so the pointer is only forgotten here.
  Message = nullptr;
}

void TGalleryScene::ExitGallery() {
  SetErrorSection("TGalleryScene.ExitGallery");
  // Runs once; the key, the button and the course runner may all ask to leave.
  if (FExited) return;
  FExited = true;
  SetVisible(false);
  FreeSprites();
  Timer->SetEnabled(false);
  // Nothing may count on after the player left: a pending lock would otherwise finish the last
  // cell and save a score.
  SetClockEnabled(false);
  if (DXDraw && DXDraw->ReadyToDraw() && DXDraw->Surface()) {
    DXDraw->Surface()->Fill(0);
    DXDraw->Flip();
  }
  for (TEzRgnBtn* B : {PauseButton, EndButton, NewButton, RepeatButton}) B->SetVisible(false);
  RestoreHook();
  // The scene is freed later; from now on it is not the running game, so a game started from
  // here on (the next course step) does not free it a second time.
  if (Application) Application->ReleaseObject(this);
  if (GalleryScene == this) GalleryScene = nullptr;
  if (TPageHost* Host = PageHost()) {
    // A finished game shows the top-ten page with its rounded score; a game left early shows the
    // return page.
    if (State == TGalleryState::Finished) {
      Host->ShowPage(TPageId::GalleryTopTen);
      if (auto* Page = dynamic_cast<TGalleryTopTenForm*>(Host->FindPage(TPageId::GalleryTopTen)))
        Page->SetResult(RoundEven(Score));
    } else {
      Host->ShowReturnPage();
    }
    TellScoreProblem();
    Host->StepDone();
  }
}

void TGalleryScene::SaveGalleryScore() {
  SetErrorSection("TGalleryScene.SaveGalleryScore");
  // The stored score is rounded the same way as the displayed one.
  StoreScore("gallery.DAT", static_cast<int>(RoundEven(Score)));
}

bool StartGalleryGame(const TGalleryStart& Start) {
  TPageHost* Host = PageHost();
  auto Fail = [](const std::string& Text) {
    HostMessage(Text, mtWarning);
    return false;
  };
  if (!Host || !Host->Display() || !Host->SpriteEngine()) return Fail(Translate("ERR602"));
  if (Start.ThemeFile.empty()) return Fail(Translate("There is no picture theme to play with"));
  const std::string Xml = ProgramPath(vx::res::kGalleryXml);
  size_t Levels = 0;
  try {
    Levels = ReadingGameFile(Xml, [] { return GalleryLevelNodes().size(); });
  } catch (const EGameFileError& E) {
    // No game starts; the learner stays where he is and is told which file is damaged.
    LogAndContinue(E);
    return Fail(GameStartFailureText(E));
  }
  // The message counts levels from 1, as course steps do.
  if (Start.LevelIndex < 0 || static_cast<size_t>(Start.LevelIndex) >= Levels)
    return Fail(Format(Translate("MSG300"), {std::to_string(Start.LevelIndex + 1)}));
  // Any previous scene is freed before the new one is built.
  delete GalleryScene;
  GalleryScene = nullptr;
  // Held here until it runs; from then on it frees itself when the game ends.
  std::unique_ptr<TGalleryScene> Scene;
  try {
    const TGalleryLevel L = ReadingGameFile(Xml, [&] { return ReadGalleryLevel(Start.LevelIndex); });
    Scene = std::make_unique<TGalleryScene>(Host->Display(), Host->Sound(), Host->SpriteEngine(),
                                            Start.TimerHost, Start.RealClock);
    Scene->AllowedLetters = Start.AllowedLetters;
    Scene->PreferredLetters = Start.PreferredLetters;
    Scene->ThemeFile = Start.ThemeFile;
    Scene->MaxTimePerChar = L.MaxTimePerChar;
    Scene->ColCnt = L.ColCnt;
    Scene->RowCnt = L.RowCnt;
    Scene->GameTime = L.GameTime;
    Scene->WordsCnt = L.WordsCnt;
    // If preparation fails, the unique_ptr frees the scene, and its destructor puts the key hook
    // back.
    if (!Scene->PrepareGame()) return false;
    // Set before NewGame so the scene is the running game while it starts.
    GalleryScene = Scene.get();
    Scene->SetParent(Host->HostForm());
    Scene->NewGame();
    Scene->SetVisible(true);
    // Ownership passes to the scene itself, which releases itself in ExitGallery.
    Scene.release();
    return true;
  } catch (const std::exception& E) {
    // The learner stays on the page and is told which file is damaged; the scene's destructor puts
    // the application's key hook back.
    LogAndContinue(E);
    Scene.reset();
    return Fail(GameStartFailureText(E));
  }
}
