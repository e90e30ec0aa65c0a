/*
 * Runs the letter-bomber game: falling bomb sprites, explosion sprites and the scene that drives
 * them. A bomb falls in a town column until a matching typed letter (MatchTypedChar) or its
 * landing (DoMove) calls Explode. Explode swaps in the explosion picture, and the bomb is marked
 * dead after 200 of move time. StartBomberScene loads the town, interface, pictures and sounds and
 * then enables the frame timer. Each tick, FrameStep takes one queued key, may spawn a bomb, moves
 * and frees sprites, draws, checks for game over and flips, and may rest the timer until a key
 * wakes it. Keys arrive through KeyDownMessage and CharMessage, and EndBomberGame tears the scene
 * down once.
 */
#include "games/BomberScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "controls/ezrgnbtn.h"
#include "dx/dib.h"
#include "dx/dxdraws.h"
#include "dx/dximagelist.h"
#include "dx/dxsound.h"
#include "games/GameFiles.h"
#include "games/MessageSprite.h"
#include "games/TopTen.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "services/ZLIBArchive.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"

// Set by the starter. The destructor clears it only while it still points at the scene being
// destroyed.
TBomberScene* BomberScene = nullptr;

namespace {

// The frame timer's interval, and also the unit of each move: FrameStep moves the sprites by it
// times the lag count.
constexpr int kFrameInterval = 40;

// Under the default rounding mode nearbyint rounds halves to even, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double V) {
  return static_cast<int32_t>(std::nearbyint(V));
}

// A goes into the high 32 bits and B into the low ones. Casting B through uint32_t keeps a
// negative B from sign-extending into A's half, so Pack(330, 566) is 330 shifted left 32, ORed
// with 566.
uint64_t Pack(int A, int B) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(A)) << 32) | static_cast<uint32_t>(B);
}

// Extraction errors are rethrown naming the member, and an empty collection is an error too, so
// later Items(0) and Random(Count) always have a picture to take.
void LoadCollection(TZLBArchive& Archive, const char* Member, TDXImageList* List) {
  try {
    Archive.ExtractAndLoad(Member, [List](TStream* S) { List->Items()->LoadFromStream(S); });
  } catch (const Exception& E) {
    throw ETownError(std::string(Member) + ": " + E.Message());
  }
  if (List->Items()->Count() == 0)
    throw ETownError(std::string("The picture collection ") + Member + " is empty");
}

}  // namespace

// --- bombs -----------------------------------------------------------------------------------

TBombeSprite::TBombeSprite(TBomberScene* AScene, int AColumn, int PictureIndex)
    : TImageSprite(AScene->SpriteEngine->Engine()), Scene(AScene), Column(AColumn) {
  // PictureIndex comes from SpawnBomb's IndexByName lookup, so it names an existing picture.
  TPictureCollectionItem* Item = Scene->Bombs->Items()->Items(PictureIndex);
  SetImage(Item);
  // The bomb's letter is the first character of its picture's name, which MatchTypedChar compares
  // with typed codes. An unnamed picture gives 0.
  Letter = Item->Name().empty() ? 0 : static_cast<uint8_t>(Item->Name()[0]);
  const TTownColumn& C = Scene->Town.Columns[static_cast<size_t>(Column)];
  // Centred in its column, and starting one height above the top so it enters from off screen.
  X = C.Left + C.Width / 2 - Width / 2;
  // ExactY keeps the fractional position, so steps smaller than a pixel still add up. Y is only
  // its rounding.
  ExactY = -Height;
  Y = RoundEven(ExactY);
  SetZ(3);
  // Loops through every pattern of its picture; a bomb with more than one pattern keeps
  // StillPicture false.
  FrameCount = Item->PatternCount();
  FrameLooped = true;
  FrameSpeed = 0.015;
  FramePos = 0;
  PatternCollision = true;
  // Raised here and lowered in the destructor, so FrameStep's BombsMax cap also counts exploding
  // bombs until FreeDead frees them.
  ++Scene->LiveBombs;
}

TBombeSprite::~TBombeSprite() {
  --Scene->LiveBombs;
}

// Turns collisions off so a bomb cannot explode twice. The new picture is centred on the old box:
// a 40x40 bomb becoming a 60x60 explosion moves 10 left and 10 up.
void TBombeSprite::Explode() {
  SetCollidable(false);
  PhaseTime = 0;
  Phase = TBombPhase::Exploding;
  const int OldW = Width, OldH = Height;
  SetImage(Scene->BombExplosions->Items()->ItemByName("Explosion"));
  X += (OldW - Width) / 2;
  Y += (OldH - Height) / 2;
  // Without a picture the explosion runs a single frame.
  FrameCount = Image() ? Image()->PatternCount() : 1;
  FrameLooped = false;
  FrameSpeed = 0.015;
  FramePos = 0;
}

// Only a falling bomb reacts; Done stops the engine checking it against further sprites.
void TBombeSprite::DoCollision(TSprite*, bool& Done) {
  if (Phase != TBombPhase::Falling) return;
  Explode();
  Done = true;
}

// The base class animates first; the phase logic follows and PhaseTime then grows by the move, in
// every phase.
void TBombeSprite::DoMove(int MoveCount) {
  TImageSprite::DoMove(MoveCount);
  if (Phase == TBombPhase::Falling && Scene->State == TBomberState::Playing) {
    // Speed is in pixels per second of move time: Speed 50 and MoveCount 40 give 2 pixels.
    ExactY += MoveCount * Scene->Speed / 1000;
    Y = RoundEven(ExactY);
    TTownColumn& C = Scene->Town.Columns[static_cast<size_t>(Column)];
    const int HitLine = C.HitLine();
    const int H = Height;
    // Landed once the bomb's bottom passes the column's hit line.
    if (Y > HitLine - H) {
      // A landing costs the error penalty, but the score never drops below the floor fixed at the
      // last level change.
      Scene->Score -= Scene->ErrorPenalty;
      if (Scene->Score < Scene->ScoreFloor) Scene->Score = Scene->ScoreFloor;
      TExplodeSprite* E;
      // A column that has already lost a building gets the big explosion at ground level (sound
      // 2); an untouched one gets the middle explosion at the hit line (sound 1).
      if (C.RemainingCount != C.BuildingCount) {
        E = new TExplodeSprite(Scene, Scene->BigExplosions);
        E->Y = Scene->Town.Ground - E->Height;
        Scene->PlaySound(2);
      } else {
        E = new TExplodeSprite(Scene, Scene->MidExplosions);
        E->Y = HitLine - H;
        Scene->PlaySound(1);
      }
      // A column with no buildings left still costs points but destroys nothing. With 3 buildings,
      // RemainingCount goes 3 to 2 and picture 2 is drawn at its top.
      if (C.RemainingCount > 0) {
        --C.RemainingCount;
        const size_t R = static_cast<size_t>(C.RemainingCount);
        // The ruin stays in the town picture for the rest of the game.
        TPictureCollectionItem* Town = Scene->TownSprite ? Scene->TownSprite->Image : nullptr;
        if (Town && C.BuildingPicture[R] && Town->PatternSurface(0))
          C.BuildingPicture[R]->Draw(Town->PatternSurface(0), C.Left, C.BuildingTop[R], 0);
        // FrameStep ends the game when this reaches the town's total.
        ++Scene->Town.DestroyedBuildings;
      }
      // Placed before Explode, which changes the bomb's Width.
      E->X = X + (Width - E->Width) / 2;
      Explode();
      // Shown on the panel as the landed count.
      ++Scene->Landed;
    }
  } else if (Phase == TBombPhase::Falling) {
    CheckCollisions();
  } else if (Phase == TBombPhase::Exploding) {
    // The explosion keeps drifting down at the falling speed.
    Y += MoveCount / 1000.0 * Scene->Speed;
    // Hidden and marked dead; FreeDead in the frame step deletes it, which lowers LiveBombs.
    if (PhaseTime > 200) {
      PhaseTime = 0;
      Phase = TBombPhase::Finished;
      SetVisible(false);
      MarkDead();
    }
  }
  PhaseTime += MoveCount;
}

// --- explosions ------------------------------------------------------------------------------

TExplodeSprite::TExplodeSprite(TBomberScene* AScene, TDXImageList* AFrames)
    : TImageSprite(AScene->SpriteEngine->Engine()), Scene(AScene), Frames(AFrames) {
  // The first picture's size becomes the box of every later frame.
  SetImage(Frames->Items()->Items(0));
  // Below the bombs (Z 3) and above the town and panel backgrounds (Z -2).
  SetZ(2);
  FrameCount = 1;
  FrameLooped = false;
  FrameSpeed = 0.015;
  PatternCollision = true;
}

void TExplodeSprite::DoMove(int MoveCount) {
  TImageSprite::DoMove(MoveCount);
  // Every picture of the set is shown for one frame: the sprite dies on the move after its last.
  if (FrameIndex >= Frames->Items()->Count()) {
    MarkDead();
    return;
  }
  // The frames are placed in the box of the first; the image setter would resize the sprite.
  const int W = Width, H = Height;
  SetImage(Frames->Items()->Items(FrameIndex));
  Width = W;
  Height = H;
  ++FrameIndex;
}

// --- the scene -------------------------------------------------------------------------------

TBomberScene::TBomberScene(TCustomDXDraw* ADXDraw, TCustomDXSound* ADXSound,
                           TCustomDXSpriteEngine* ASpriteEngine, TDXTimerHost* TimerHost)
    : TGameScene(ADXDraw->Owner()), DXDraw(ADXDraw), DXSound(ADXSound), SpriteEngine(ASpriteEngine) {
  // Registers for Notification, which drops these pointers when the components are freed.
  DXDraw->FreeNotification(this);
  SpriteEngine->FreeNotification(this);
  if (DXSound) DXSound->FreeNotification(this);
  // Six picture lists owned by the scene and bound to the display.
  for (TDXImageList** L :
       {&TownImages, &BigExplosions, &MidExplosions, &BombExplosions, &Bombs, &InterfaceImages}) {
    *L = new TDXImageList(this);
    (*L)->SetDXDraw(DXDraw);
  }
  // Stays off until StartBomberScene has loaded everything.
  Timer = new TDXTimer(this, TimerHost);
  Timer->SetEnabled(false);
  // Each tick runs one frame with the timer's lag count.
  Timer->OnTimer = [this](TObject*, int LagCount) { FrameStep(LagCount); };
  PauseButton = new TEzRgnBtn(this);
  EndButton = new TEzRgnBtn(this);
  for (TEzRgnBtn* B : {PauseButton, EndButton}) {
    B->SetVisible(false);
    // A space typed in the game must never click a button.
    B->SetTabStop(false);
    // Shaped like its picture: the key colour around it is neither drawn nor clickable.
    B->SetPaintMode(pmCrop);
  }
  PauseButton->OnClick = [this](TObject*) { PauseClick(); };
  EndButton->OnClick = [this](TObject*) { EndBomberGame(); };
  // LoadSounds fills the list only with an initialised sound component; otherwise SoundOn and
  // SoundAvailable stay false, PlaySound does nothing and F2 is ignored.
  WaveList = new TDXWaveList(this);
  LoadSounds();
  // The town and panel backgrounds, set up in StartBomberScene.
  TownSprite = new TBackgroundSprite(SpriteEngine->Engine());
  PanelSprite = new TBackgroundSprite(SpriteEngine->Engine());
  // Routes key messages to KeyDownMessage and CharMessage; RestoreHook undoes it in the destructor
  // and in EndBomberGame.
  HookKeys();
}

TBomberScene::~TBomberScene() {
  // Sprites first: bombs count themselves out of the scene and point at its pictures.
  FreeSprites();
  // Unhooked so a late tick cannot reach a scene being destroyed.
  if (Timer) Timer->OnTimer = nullptr;
  RestoreHook();
  if (BomberScene == this) BomberScene = nullptr;
}

void TBomberScene::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == SpriteEngine) {
    // The engine frees its sprites itself.
    SpriteEngine = nullptr;
    TownSprite = PanelSprite = nullptr;
    Message = nullptr;
  }
  if (AComponent == DXDraw) {
    // The message sprites' surfaces belong to the display: they go before it does.
    FreeSprites();
    DXDraw = nullptr;
  }
  if (AComponent == DXSound) DXSound = nullptr;
}

// FClearing tells a dying message's callback not to schedule an end while the engine clears.
// Bombs' destructors lower LiveBombs during the clear.
void TBomberScene::FreeSprites() {
  if (!SpriteEngine) return;
  FClearing = true;
  SpriteEngine->Engine()->Clear();
  FClearing = false;
  Message = nullptr;
  TownSprite = PanelSprite = nullptr;
}

void TBomberScene::LoadSounds() {
  if (!DXSound || !DXSound->Initialized()) return;
  const std::string File = ProgramPath(vx::res::kBomberSoundArchive);
  TGameArchive A(File);
  ReadingGameFile(File, [&] {
    // This order fixes PlaySound's indices: 0 a hit, 1 a landing on an untouched column, 2 a
    // landing on a damaged one, 3 a wrong key.
    for (const char* Name : {"exp0.wav", "exp1.wav", "exp2.wav", "error0.wav"}) {
      TWaveCollectionItem* Item = WaveList->Items()->Add();
      Item->SetName(Name);
      A.Archive.ExtractAndLoad(Name, [Item](TStream* S) { Item->Wave().LoadFromStream(S); });
    }
  });
  // Joining an initialised sound component gives the new items their buffers; the sound device
  // itself (shared with the lessons) stays open.
  WaveList->SetDXSound(DXSound);
  SoundOn = SoundAvailable = true;
}

// An index beyond the loaded waves is ignored.
void TBomberScene::PlaySound(int I) {
  if (!SoundOn || !DXSound || !DXSound->Initialized() || I >= WaveList->Items()->Count()) return;
  WaveList->Items()->Items(I)->Play(false);
}

void TBomberScene::StartBomberScene() {
  SetErrorSection("TBomberScene.StartBomberScene");
  if (PageHost())
    PageHost()->Ping(Translations ? Translations->Lookup("bomber") : "bomber", LevelRec.AllowedLetters,
                     LevelRec.AllowedLetters);
  Timer->SetInterval(kFrameInterval);
  // Seeds the random numbers used for letters and columns.
  Randomize();
  TStringList* Towns = TownList();
  // With the index in range, the town's file is named for load errors.
  const bool Listed = Towns && LevelRec.TownIndex >= 0 && LevelRec.TownIndex < Towns->Count();
  if (Listed)
    ReadingGameFile(static_cast<const TTownItem*>(Towns->Objects(LevelRec.TownIndex))->FileName,
                    [&] { LoadTown(Town, TownImages->Items(), LevelRec.TownIndex); });
  else
    LoadTown(Town, TownImages->Items(), LevelRec.TownIndex);  // says there is no such town
  const std::string InterfaceFile = ProgramPath(vx::res::kBomberInterfaceArchive);
  TGameArchive Interface(InterfaceFile);
  ReadingGameFile(InterfaceFile, [&] {
    TZLBArchive& Archive = Interface.Archive;
    struct {
      TEzRgnBtn* Button;
      int X, Y;
      const char* Name;
    } Buttons[] = {{PauseButton, 655, 528, "pauza"}, {EndButton, 655, 558, "koniec"}};
    TWinControl* Host = DXDraw->Parent();
    for (const auto& B : Buttons) LoadSceneButton(B.Button, Host, B.X, B.Y, B.Name, Archive);
    // The panel is an opaque picture. Restore and BuildColorTable prepare the list's surfaces
    // after the new item.
    auto Panel = std::make_unique<TDIB>();
    Archive.ExtractAndLoad("panel.bmp", [&](TStream* S) { Panel->LoadFromStream(S); });
    TPictureCollectionItem* Item = InterfaceImages->Items()->Add();
    Item->SetName("panel");
    Item->Picture()->SetGraphic(std::move(Panel));
    Item->SetTransparent(false);
    InterfaceImages->Items()->Restore();
    InterfaceImages->Items()->BuildColorTable();
  });
  const std::string BomberFile = ProgramPath(vx::res::kBomberArchive);
  TGameArchive Bomber(BomberFile);
  ReadingGameFile(BomberFile, [&] {
    LoadCollection(Bomber.Archive, "BIGEXPLOSION.DXG", BigExplosions);
    LoadCollection(Bomber.Archive, "MIDEXPLOSION.DXG", MidExplosions);
    LoadCollection(Bomber.Archive, "BOMBEXPLOSION.DXG", BombExplosions);
    LoadCollection(Bomber.Archive, "BOMBS.DXG", Bombs);
    // Explode takes this item without checking, so its absence stops the start here.
    if (!BombExplosions->Items()->ItemByName("Explosion"))
      throw ETownError("The picture collection BOMBEXPLOSION.DXG has no item Explosion");
  });
  TPictureCollectionItem* Background = TownImages->Items()->ItemByName("background");
  TownSprite->SetMapSize(1, 1);
  TownSprite->Image = Background;
  TownSprite->SetZ(-2);
  // The panel sits directly under the town background; both stay below every other sprite.
  PanelSprite->Y = Background ? Background->Height() : 0;
  PanelSprite->SetMapSize(1, 1);
  PanelSprite->Image = InterfaceImages->Items()->ItemByName("panel");
  PanelSprite->SetZ(-2);

  // Level 1 takes the record's values as they are; NextBomberLevel scales them.
  Speed = LevelRec.Speed;
  Level = 1;
  ShowDebug = false;
  SpawnInterval = LevelRec.Interval;
  BombsLeft = LevelRec.LevelCount;
  Landed = Errors = Hits = 0;
  // LastSpawn stays put while waiting for the start, so once the wait exceeds SpawnInterval the
  // first bomb falls on the first frame of play.
  Now = LastSpawn = GetTickCount();
  NextColumn = Random(Town.ColumnCount);
  Score = ScoreFloor = 0;
  // Larger letter sets score more: the weight is the number of allowed letters, or of bomb
  // pictures when none are given.
  LetterWeight = LevelRec.AllowedLetters.empty() ? Bombs->Items()->Count()
                                                 : static_cast<int32_t>(LevelRec.AllowedLetters.size());
  // Percent of the weight, with zero turned into 1: weight 10 and BombScore1 50 give 5, and
  // ErrorScore 0 gives a penalty of 1.
  auto Factor = [this](int32_t V) {
    const double F = LetterWeight * V / 100.0;
    return F == 0 ? 1.0 : F;
  };
  HitScoreHigh = Factor(LevelRec.BombScore1);
  HitScoreLow = Factor(LevelRec.BombScore2);
  ErrorPenalty = Factor(LevelRec.ErrorScore);

  PauseButton->SetVisible(true);
  EndButton->SetVisible(true);
  State = TBomberState::WaitingForStart;
  DXDraw->SetVisible(true);
  // Keys go to the display, which does nothing with them, so no control of a hidden page (or
  // a game button) reacts to the typing.
  if (DXDraw->CanFocus()) DXDraw->SetFocus();
  Timer->SetEnabled(true);
  // Removed when space or return starts the play.
  ShowMessage(Translate("press space"), 24, -1);
}

void TBomberScene::ShowMessage(const std::string& Text, int Size, int Lifetime, bool EndsGame) {
  // Any message on screen goes first.
  RemoveMessage();
  Message = new TMessageSprite(DXDraw, SpriteEngine, Text, Size, "Arial", fsBold, Lifetime,
                               [this, EndsGame](TMessageSprite* Gone) {
                                 // Clears the pointer only if it still names this message, since a
                                 // newer one may already have replaced it.
                                 if (Message == Gone) Message = nullptr;
                                 // Never end from inside the engine's loops: the frame step does
                                 // it when it is done with the sprites.
                                 if (EndsGame && !FClearing && !FEnded) FEndPending = true;
                               });
}

// The pointer is cleared before the delete, so the dying message's callback finds no match.
void TBomberScene::RemoveMessage() {
  TMessageSprite* M = Message;
  Message = nullptr;
  delete M;
}

uint8_t TBomberScene::ChooseLetter() {
  const std::string& P = LevelRec.PreferredLetters;
  const std::string& A = LevelRec.AllowedLetters;
  // About half the time the letter comes from the preferred ones; otherwise it comes from the
  // allowed ones, or from any bomb picture.
  if (Random(2) != 0 && !P.empty())
    return static_cast<uint8_t>(P[static_cast<size_t>(Random(static_cast<int32_t>(P.size())))]);
  if (!A.empty()) return static_cast<uint8_t>(A[static_cast<size_t>(Random(static_cast<int32_t>(A.size())))]);
  TPictureCollectionItem* Item = Bombs->Items()->Items(Random(Bombs->Items()->Count()));
  return Item->Name().empty() ? 0 : static_cast<uint8_t>(Item->Name()[0]);
}

void TBomberScene::SpawnBomb() {
  const uint8_t S = ChooseLetter();
  // A letter without a bomb picture (a course or a letter set may give '=' or a blank) drops no
  // bomb; the next frame chooses again.
  const int Index = Bombs->Items()->IndexByName(std::string(1, static_cast<char>(S)));
  if (Index < 0) return;
  const int Column = NextColumn;
  // Advances 1 to 3 columns with wrap: with 8 columns, column 6 and Random(3) = 2 give (6 + 3) % 8
  // = 1. With more than three columns two bombs in a row never share one.
  NextColumn = (NextColumn + Random(3) + 1) % Town.ColumnCount;
  new TBombeSprite(this, Column, Index);
  // Only a real spawn restarts the wait, so a letter without a picture is retried on the next
  // frame.
  LastSpawn = Now;
}

void TBomberScene::MatchTypedChar(uint8_t Code) {
  TSprite* Root = SpriteEngine->Engine();
  for (int I = 0; I < Root->Count(); ++I) {
    // The first falling bomb with the letter, in engine order, takes the key; one key explodes at
    // most one bomb.
    auto* B = dynamic_cast<TBombeSprite*>(Root->Items(I));
    if (!B || B->Letter != Code || B->Phase != TBombPhase::Falling) continue;
    const TTownColumn& C = Town.Columns[static_cast<size_t>(B->Column)];
    const int Limit = (C.HitLine() - B->Height) / 2;
    Score += B->Y < Limit ? HitScoreHigh : HitScoreLow;
    B->Explode();
    PlaySound(0);
    ++Hits;
    --BombsLeft;
    if (BombsLeft < 1) NextBomberLevel();
    return;
  }
  // No falling bomb has the letter: a wrong key.
  ++Errors;
  Score -= ErrorPenalty;
  if (Score < ScoreFloor) Score = ScoreFloor;
  PlaySound(3);
}

void TBomberScene::NextBomberLevel() {
  const double L = Level;
  // Level still holds the finished level, so level 2 repeats level 1's values. Finishing level 2
  // with LevelDelta 0.5 and LevelCount 20 gives round(1.414 × 20) = 28 bombs.
  BombsLeft = RoundEven(std::pow(L, LevelRec.LevelDelta) * LevelRec.LevelCount);
  Speed = std::pow(L, LevelRec.SpeedDelta) * LevelRec.Speed;
  SpawnInterval = RoundEven(std::pow(L, LevelRec.IntervalDelta) * LevelRec.Interval);
  Score += static_cast<double>(LevelRec.LevelScore) * LetterWeight;
  // Later penalties cannot take back the level bonus.
  ScoreFloor = Score;
  ++Level;
  ShowMessage(Translate("LEVEL") + " " + std::to_string(Level), 36, 100);
  TSprite* Root = SpriteEngine->Engine();
  // Bombs still falling explode unscored, so none lands and costs points.
  for (int I = 0; I < Root->Count(); ++I)
    if (auto* B = dynamic_cast<TBombeSprite*>(Root->Items(I)); B && B->Phase == TBombPhase::Falling)
      B->Explode();
}

void TBomberScene::FrameStep(int LagCount) {
  SetErrorSection("TBomberScene.FrameStep");
  // Nothing happens once ended, without display or engine, or while the display cannot draw.
  if (FEnded || !DXDraw || !SpriteEngine || !DXDraw->ReadyToDraw()) return;
  Now = GetTickCount();
  if (State == TBomberState::Playing) {
    // One key per frame; faster typing waits in the queue.
    if (!KeyQueue.empty()) {
      const uint8_t Code = KeyQueue.front();
      KeyQueue.pop_front();
      MatchTypedChar(Code);
    }
    // The unsigned difference cast to int32_t stays right when the tick count wraps.
    if (LiveBombs < LevelRec.BombsMax && static_cast<int32_t>(Now - LastSpawn) >= SpawnInterval) SpawnBomb();
  } else if (State == TBomberState::Paused && !Message) {
    ShowMessage(Translate("PAUSE"), 36, -1);
  }
  SpriteEngine->Move(Timer->Interval() * LagCount);
  SpriteEngine->FreeDead();
  DrawFrame();
  ++FrameCount;
  // Game over once all buildings are gone. The message's end sets FEndPending, and space or return
  // ends the game sooner.
  if (Town.DestroyedBuildings == Town.TotalBuildings && State != TBomberState::Over) {
    State = TBomberState::Over;
    ShowMessage(Translate("GAME OVER"), 36, 100, true);
    SaveScore([this] { SaveBomberScore(); });
  }
  DXDraw->Flip();
  // After Flip, so the last frame is on screen before the scene goes.
  if (FEndPending) {
    EndBomberGame();
    return;
  }
  // The frame just shown stays as it is until a key or a button changes something.
  if (StillPicture()) {
    FResting = true;
    Timer->SetEnabled(false);
  }
}

void TBomberScene::DrawFrame() {
  TSpriteEngine* Engine = SpriteEngine->Engine();
  // The figures are rebuilt each frame and FPanelAreas is sized to match. Turning the debug lines
  // on or off shifts the indices, and PanelLook remeasures the entries that no longer match.
  const std::vector<TPanelText> Texts = PanelTexts();
  std::vector<TSpriteLook> Looks;
  FPanelAreas.resize(Texts.size(), {TPanelText{0, 0, std::string()}, TRect()});
  for (size_t I = 0; I < Texts.size(); ++I) Looks.push_back(PanelLook(I, Texts[I]));
  Engine->SetOverlay(std::move(Looks));
  SpriteEngine->Draw();
  if (TDirectDrawSurface* Surface = DXDraw->Surface()) {
    // The canvas is taken only when a figure must be drawn: most frames change none.
    TCanvas* C = nullptr;
    for (size_t I = 0; I < Texts.size(); ++I) {
      // Only figures the engine reports as due are drawn again.
      if (!Engine->OverlayDue(I)) continue;
      if (!C) {
        C = Surface->Canvas();
        SetPanelFont(C);
      }
      C->TextOut(Texts[I].X, Texts[I].Y, Texts[I].Text);
    }
    if (C) {
      Surface->ReleaseCanvas();
      // Tells the engine the due figures are on the surface.
      Engine->OverlayDrawn();
    }
  }
}

std::vector<TBomberScene::TPanelText> TBomberScene::PanelTexts() const {
  std::vector<TPanelText> T;
  if (ShowDebug) {
    T.push_back({100, 0, "FPS: " + std::to_string(Timer->FrameRate())});
    T.push_back({100, 30, "Memory Blocks: " + std::to_string(SpriteEngine->Engine()->AllCount())});
  }
  // Score, hits, errors, landed and level sit at fixed panel places.
  T.push_back({330, 566, std::to_string(RoundEven(Score))});
  T.push_back({330, 533, std::to_string(Hits)});
  T.push_back({470, 533, std::to_string(Errors)});
  T.push_back({470, 566, std::to_string(Landed)});
  T.push_back({34, 559, std::to_string(Level)});
  return T;
}

void TBomberScene::SetPanelFont(TCanvas* C) const {
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetColor(0xFFFFFF);
  C->Font()->SetSize(12);
  C->Font()->SetStyle(fsBold);
  // Each figure is centred on its X with its top at Y.
  C->SetTextAlign(TA_CENTER | TA_TOP);
}

TSpriteLook TBomberScene::PanelLook(size_t I, const TPanelText& T) {
  // Measured when it changes: a figure stays the same for many frames.
  auto& [Was, Area] = FPanelAreas[I];
  // Remeasured when place or text change, or when the entry is new with an empty area.
  if (Was.X != T.X || Was.Y != T.Y || Was.Text != T.Text || Area.IsEmpty()) {
    TCanvas* C = FPanelMeasure.Canvas();
    SetPanelFont(C);
    Was = T;
    Area = C->TextOutRect(T.X, T.Y, T.Text);
  }
  TSpriteLook L;
  L.Area = Area;
  // Its pixels follow from the place (in the area) and the text, kept whole in the key; a text
  // too long for the key is drawn in every frame.
  constexpr size_t kKeyBytes = sizeof(L.Key) - sizeof(L.Key[0]);
  L.Repeatable = T.Text.size() <= kKeyBytes;
  L.Key[0] = Pack(T.X, T.Y);
  std::memcpy(&L.Key[1], T.Text.data(), std::min(T.Text.size(), kKeyBytes));
  return L;
}

bool TBomberScene::StillPicture() const {
  if (State != TBomberState::WaitingForStart && State != TBomberState::Paused) return false;
  // An absent pause message keeps the frames going until the frame step shows it.
  if (State == TBomberState::Paused && !Message) return false;  // the next frame puts "PAUSE" up
  if (Message && Message->Amplitude() > 1) return false;
  TSprite* Root = SpriteEngine ? SpriteEngine->Engine() : nullptr;
  for (int I = 0; Root && I < Root->Count(); ++I) {
    TSprite* S = Root->Items(I);
    // Any explosion sprite, any bomb not falling, or any animated bomb keeps the timer running.
    if (dynamic_cast<TExplodeSprite*>(S)) return false;
    if (auto* B = dynamic_cast<TBombeSprite*>(S); B && (B->Phase != TBombPhase::Falling || B->FrameCount > 1))
      return false;
  }
  return true;
}

void TBomberScene::Wake() {
  // Only a resting scene that has not ended restarts its timer.
  if (!FResting || FEnded) return;
  FResting = false;
  Timer->SetEnabled(true);
}

void TBomberScene::KeyDownMessage(uint16_t Key) {
  SetErrorSection("TBomberScene.KeyDownMessage");
  // Any key wakes a resting scene first.
  Wake();
  SuppressChar = false;
  // Space also toggles pause. While waiting, PauseClick does nothing and the next block starts
  // play; while playing it pauses; while paused it resumes. In each case the char message that
  // follows is not queued as a typed letter.
  if (Key == VK_PAUSE || Key == VK_F10 || Key == VK_SPACE) {
    PauseClick();
    SuppressChar = true;
  }
  if (Key == VK_SPACE || Key == VK_RETURN) {
    if (State == TBomberState::WaitingForStart) {
      State = TBomberState::Playing;
      RemoveMessage();
      SuppressChar = true;
    } else if (State == TBomberState::Over) {
      EndBomberGame();
      return;
    }
  }
  if (Key == VK_ESCAPE) {
    EndBomberGame();
    return;
  }
  if (Key == VK_F3) ShowDebug = !ShowDebug;
  if (Key == VK_F2 && SoundAvailable) SoundOn = !SoundOn;
}

void TBomberScene::CharMessage(uint8_t Code) {
  SetErrorSection("TBomberScene.CharMessage");
  // Letters are queued only during play. The flag is cleared after every char message, so it
  // swallows exactly one.
  if (State == TBomberState::Playing && !SuppressChar) KeyQueue.push_back(Code);
  SuppressChar = false;
}

void TBomberScene::PauseClick() {
  SetErrorSection("TBomberScene.PauseClick");
  Wake();
  // Waiting or over, a pause does nothing.
  if (State == TBomberState::Playing) {
    State = TBomberState::Paused;
  } else if (State == TBomberState::Paused) {
    State = TBomberState::Playing;
    RemoveMessage();
  }
}

void TBomberScene::EndBomberGame() {
  SetErrorSection("TBomberScene.EndBomberGame");
  // Runs once: whatever ends the game first (game over message, Escape, the end button, or a key
  // after game over) ends it.
  if (FEnded) return;
  FEnded = true;
  FEndPending = false;
  SetVisible(false);
  Timer->SetEnabled(false);
  // The display is blanked so no frame of the game stays on it.
  if (DXDraw && DXDraw->ReadyToDraw() && DXDraw->Surface()) {
    DXDraw->Surface()->Fill(0);
    DXDraw->Flip();
  }
  FreeSprites();
  PauseButton->SetVisible(false);
  EndButton->SetVisible(false);
  RestoreHook();
  // The scene is freed later, not here, since this may run inside its own handlers.
  if (Application) Application->ReleaseObject(this);
  if (TPageHost* Host = PageHost()) {
    Host->ShowPage(TPageId::BomberTopTen);
    if (auto* Page = dynamic_cast<TBomberTopTenForm*>(Host->FindPage(TPageId::BomberTopTen)))
      Page->SetResult(Level, RoundEven(Score));
    TellScoreProblem();
    Host->StepDone();
  }
}

void TBomberScene::SaveBomberScore() {
  SetErrorSection("TBomberScene.SaveBomberScore");
  // Rounded half to even, like the panel's figure.
  StoreScore("bomber.DAT", static_cast<int>(RoundEven(Score)));
}
