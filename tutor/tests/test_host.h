// The host window of the tests of the pages and the games: a form that shows one page at a time
// over its client area (pages made by their registered factories), keeps the return page, and
// records everything the pages and games ask of the world around them: activity reports, message
// boxes and questions, help documents, print dialogs, sounds, game steps and finished course
// steps. The display, sprite engine and sound are the test's own (none unless it sets them).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "tutor/PageHost.h"

class TTestHost : public TForm, public TPageHost {
 public:
  // Installs itself as the page host; the destructor frees the pages still alive and uninstalls it.
  explicit TTestHost(TComponent* AOwner = nullptr);
  ~TTestHost() override;

  void ShowPage(TPageId Page) override;
  TForm* FindPage(TPageId Page) const override;
  void SetReturnPage(TForm* Page) override;
  void ShowReturnPage() override;
  TForm* ReturnPage() const override { return FReturn; }
  TForm* HostForm() override { return this; }
  TDXDraw* Display() override { return DX; }
  TDXSpriteEngine* SpriteEngine() override { return Sprites; }
  TDXSound* Sound() override { return SoundComponent; }
  TDXWaveList* WaveList() override { return nullptr; }
  void Ping(const std::string& Info1, const std::string& Info2 = "", const std::string& Info3 = "") override;
  int CurrentStudent() const override;
  int CurrentGroup() const override;
  bool InFullScreen() const override { return false; }
  void EnterFullScreenIfNot() override {}
  void LeaveFullScreenIfSet() override {}
  void Message(const std::string& Text, TMsgDlgType Type) override;
  bool Question(const std::string& Text) override;
  void ShowHelp(const std::string& Document) override;
  bool ExecutePrintDialog(TPrintDialog& Dialog) override;
  void PlayWave(TDXWaveList* Waves, int Index) override;
  bool StartGameStep(TGameKind Game, const std::string& Allowed, const std::string& Preferred,
                     int Level) override;
  void StepDone() override;

  // The page on view, or nullptr.
  TForm* Shown() const { return FShown; }

  // The display, sprite engine and sound the games draw and play on.
  TDXDraw* DX = nullptr;
  TDXSpriteEngine* Sprites = nullptr;
  TDXSound* SoundComponent = nullptr;

  // Every page asked for, in order; how often the return page was asked for.
  std::vector<TPageId> ShownPages;
  int ReturnShown = 0;
  // Info1|Info2|Info3 of every activity report (also passed on to the data module).
  std::vector<std::string> Pings;
  // The texts of the message boxes and questions, in order, and the type of each message box.
  std::vector<std::string> Messages;
  std::vector<TMsgDlgType> MessageTypes;
  // The answer to every question.
  bool QuestionAnswer = true;
  // The help documents asked for.
  std::vector<std::string> Helps;
  // The print dialog: how often it ran and the user's answer to it.
  int PrintDialogs = 0;
  int PrintDialogMaxPage = 0;  // the page limit it offered the last time
  bool PrintConfirm = false;
  TPrintRange PrintRange = prAllPages;
  int PrintFrom = 0, PrintTo = 0;
  // The waves played.
  std::vector<int> Waves;
  // The game steps started ("Bomber|allowed|preferred|level"), whether they start, and whether the
  // game ends at once (reporting its end while it starts).
  std::vector<std::string> GameSteps;
  bool GameStepStarts = true;
  bool GameStepEndsAtOnce = false;
  // Runs while a message box, question, help window or print dialog is up over the page.
  std::function<void()> DuringModal;
  // Finished course steps; OnStepDone runs after the course screen has had each one.
  int StepsDone = 0;
  std::function<void()> OnStepDone;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Present(TForm* Page);
  std::map<TPageId, TForm*> FPages;
  TForm* FReturn = nullptr;
  TForm* FShown = nullptr;
};
