#pragma once
// What both game scenes share: they take the keys from the application's message hook, ahead of
// any control (so a space never clicks a button; the key that ends a game goes no further), leave
// the erasing of their window to the frame they draw, and store their score through one writer of
// the score tables without letting a database failure end the game.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/controls.h"

class TEzRgnBtn;
class TZLBArchive;

class TGameScene : public TWinControl {
 public:
  explicit TGameScene(TComponent* AOwner) : TWinControl(AOwner) {}
  ~TGameScene() override { RestoreHook(); }

  // The key handlers the hook calls: a key going down, and the character it typed.
  virtual void KeyDownMessage(uint16_t Key) = 0;
  virtual void CharMessage(uint8_t Code) = 0;

 protected:
  // Puts the scene in front of the application's message hook; RestoreHook gives the hook back.
  // Both may be called more than once.
  void HookKeys();
  void RestoreHook();
  void WndProc(TMessage& Message) override;
  // Stores the score through Save. A failure (a damaged table, a database this user cannot write)
  // is logged and kept for TellScoreProblem; the game ends as it would.
  void SaveScore(const std::function<void()>& Save);
  // Says why the score was not stored, once, when the score page is shown; nothing when it was.
  void TellScoreProblem();
  // Puts a scene's Button on Parent at X, Y with its pictures from Archive: "button-<Name>-zga.bmp"
  // at rest, "-zap.bmp" under the mouse and "-zap-in.bmp" pressed.
  static void LoadSceneButton(TEzRgnBtn* Button, TWinControl* Parent, int X, int Y, const std::string& Name,
                              TZLBArchive& Archive);
  // Adds the current student's Score to the game's score table (bomber.DAT, gallery.DAT).
  static void StoreScore(const std::string& TableName, int Score);

 private:
  void HookMessage(TMsg& Msg, bool& Handled);
  TMessageEvent SavedOnMessage;
  bool FHooked = false;
  std::string FScoreProblem;
};
