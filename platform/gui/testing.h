// Helpers for tests and tools: drive forms headless through the same input path as real
// input, and look at what they show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/controls.h"

namespace vxtest {

// Handles pending events (queued calls, paint passes, deferred frees) a few rounds.
void Pump(int rounds = 4);

// Key events go to the control's window (the focused widget when target is nullptr).
// text is UTF-8: what the keyboard layout produced for the key (empty for function keys).
void KeyDown(TWinControl* target, uint16_t vk, const std::string& text = "", TShiftState shift = 0,
             bool altGr = false);
void KeyUp(TWinControl* target, uint16_t vk, TShiftState shift = 0);
// Down and up of one key.
void KeyStroke(TWinControl* target, uint16_t vk, const std::string& text = "", TShiftState shift = 0,
               bool altGr = false);
// Types UTF-8 text character by character (letters, digits, blanks, punctuation; Polish letters
// as AltGr presses).
void TypeText(TWinControl* target, const std::string& utf8);

// Mouse input at client coordinates of the control (a window-less control's parent receives it).
void MouseDown(TControl* c, int x, int y, TMouseButton b = mbLeft, TShiftState shift = 0);
void MouseUp(TControl* c, int x, int y, TMouseButton b = mbLeft, TShiftState shift = 0);
void MouseMove(TControl* c, int x, int y, TShiftState shift = 0);
void Click(TControl* c, int x, int y);
void DoubleClick(TControl* c, int x, int y);
void Wheel(TControl* c, int x, int y, int delta);
// The pointer crossing into (enter) or out of the window of c, as the window system reports it.
// While a mouse button is held the pressed window keeps the pointer and no crossing comes; the
// leave comes after the release, when the pointer is outside then.
void PointerCrossing(TWinControl* c, bool enter);

// Files dragged from the desktop and dropped on the window of c (names in program text): what a
// drag-and-drop of the file manager delivers. True when the window took the drop.
bool DropFiles(TWinControl* c, const std::vector<std::string>& names);

// The pop-up menu shown now: where its top-left corner is on the screen and its items' captions;
// false when none is shown.
bool ShownPopupMenu(TPoint* at = nullptr, std::vector<std::string>* items = nullptr);
// Chooses item index (of the visible ones) of the menu shown now, or closes it without a choice
// (-1), as a user would. False when no menu is shown.
bool ChoosePopupMenuItem(int index);

// Makes the form the active window (the one before is deactivated), as a click on it does.
void ActivateForm(TForm* f);

// What the desktop announces when fonts are installed or removed.
void AnnounceFontsChanged();

// Answers the file dialog shown modally now with fileName (empty: cancels it), as a user would;
// mode becomes "open" or "save", what it asked for. False when no file dialog is shown.
bool AnswerFileDialog(const std::string& fileName, std::string* mode = nullptr);

// What the control shows on screen (its buffer and its windowed children), painted first.
void Grab(TWinControl* c, TBitmap* out);
bool SaveGrabPng(TWinControl* c, const std::string& fileName);
// The bitmap as a PNG file, to be looked at.
bool SaveBitmapPng(const TBitmap& b, const std::string& fileName);
// What the form shows with c enabled (on) and then disabled (off); c stays disabled.
void GrabEnabledAndDisabled(TWinControl* form, TControl* c, TBitmap* on, TBitmap* off);
// The pixels of bitmap inside r that have the colour color.
int CountPixels(const TBitmap& bitmap, const TRect& r, TColor color);
// Text given in UTF-8, drawn by the toolkit from Unicode into the bitmap in font (its colour), the
// top left of its cell at x, y: what text a canvas draws from code-page bytes is compared with.
void DrawUnicodeText(TBitmap* bitmap, const TFont& font, int x, int y, const std::string& utf8);
// True when the window of c holds the keyboard focus.
bool HasFocus(TWinControl* c);
// True when the top-level form f is on the screen: its window (the full-screen one while it is
// full screen) shown and mapped by the window system.
bool WindowOnScreen(TForm* f);
// How many times the top-level form f's window is shown (mapped anew) while action runs.
int WindowShows(TForm* f, const std::function<void()>& action);
// The longest time between the two presses of a double click, in milliseconds.
int DoubleClickIntervalMs();

}  // namespace vxtest

// While it lives, this thread's file access follows the permission bits even for the superuser
// (its override capabilities are taken out of the effective set and given back at the end), so a
// test run as root meets a read-only folder as an ordinary user does.
class TNoFileOverride {
 public:
  TNoFileOverride();
  ~TNoFileOverride();
  TNoFileOverride(const TNoFileOverride&) = delete;
  TNoFileOverride& operator=(const TNoFileOverride&) = delete;

 private:
  bool FDropped = false;
  unsigned FEffective[2] = {0, 0};
};
