// The control every exercise is typed in. It shows the exercise text line by line with what the
// learner typed under each source line (see ShownTypedChar for how a typed character is shown),
// checks every typed character against the expected one, counts keystrokes and errors, moves on
// to the next line and scrolls. Every checked key is reported through OnKey(Expected, Typed); the
// end of the exercise as OnKey(0, 0).
//
// End-of-line modes (Options\EndLineMode, TEndLineMode): Enter ends a line, the blank ends it, or
// either. A wrong key at the end of a line is an error whose expected key is the mode's end key
// (Enter when either ends it). Scroll styles (Options\ScrollStyle, TScrollStep): one line, a
// page, a page less one line.
// A line wider than the table (a long word that no wrap could break) scrolls sideways: the caret
// and the characters after it stay in view.
//
// Control characters other than backspace and Enter (Ctrl+letter, Esc, Tab) are no typed keys:
// they are neither counted nor reported, and the table keeps the focus and the Enter key, so no
// button of the page takes them. A backspace that removes nothing changes nothing. With
// UseBackspace off the backspace is ignored. An exercise with no line to type is reported by
// NothingToType(); its table takes no keys.
//
// The counters and the cursor are the table's own: others read them, only the keys change them.
//
// The owner may free the table's form from inside OnKey(0, 0) only through a deferred release:
// the table touches nothing after that call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "services/OptionsReg.h"
#include "tutor/OwnText.h"

// The character codes (code page 1250) the table checks, reports and draws.
namespace vx::key {
// No key: the expected key of a backspace and of the end, the typed key of an announcement.
inline constexpr char kNone = 0;
inline constexpr char kBackspace = 8;
inline constexpr char kEnter = 13;
inline constexpr char kBlank = 32;
// The pilcrow: the end of a line as NextChar names it (the keyboard layouts map it to Enter), and
// how a wrong end key is drawn.
inline constexpr char kEndOfLine = '\xB6';
// How a wrongly typed blank is drawn.
inline constexpr char kWrongBlank = '_';
}  // namespace vx::key

// How typed character Index of Typed is shown under its Source line: a right one (the source's
// character at the same place) as itself in the right colour; a wrong one in the error colour,
// where a blank shows as '_' and an end key (Enter, or nothing) as the pilcrow.
struct TShownChar {
  char Glyph;
  bool Right;
};
TShownChar ShownTypedChar(const std::string& Source, const std::string& Typed, std::size_t Index);

// The numbers are the stored settings' (Options\EndLineMode, Options\ScrollStyle).
enum class TEndLineMode { Enter = 1, Blank = 2, Either = 3 };
enum class TScrollStep { Line = 1, Page = 2, PageLessOneLine = 3 };

class TTypingTable : public TCustomControl {
 public:
  explicit TTypingTable(TComponent* AOwner);
  ~TTypingTable() override;
  std::string ClassName() const override { return "TTypingTable"; }

  // Set by the owner (the constructor reads the four options from the settings).
  bool UseBackspace = vx::setting::UseBackspace.Default;
  bool WaitForCorrect = vx::setting::WaitForCorrect.Default;
  TScrollStep ScrollStyle = static_cast<TScrollStep>(vx::setting::ScrollStyle.Default);
  TEndLineMode EndLineMode = static_cast<TEndLineMode>(vx::setting::EndLineMode.Default);
  TColor BcgColor = static_cast<TColor>(vx::setting::BcgColor.Default),
         TmpColor = static_cast<TColor>(vx::setting::TmpColor.Default),
         ErrColor = static_cast<TColor>(vx::setting::ErrColor.Default),
         CorColor = static_cast<TColor>(vx::setting::CorColor.Default);
  std::function<void(char Expected, char Typed)> OnKey;

  // The exercise text, one entry per displayed line (filled before Prepare), and what was typed
  // under each line.
  std::unique_ptr<TStringList> SourceLines;
  std::unique_ptr<TStringList> TypedLines;
  // The raw lines of the last lesson file loaded (nullptr before any), for its #inst lines.
  std::unique_ptr<TStringList> FileLines;

  // Geometry of the lesson font on this control.
  const TTextMetric& TextMetrics() const { return FTextMetrics; }
  int CharsPerLine() const { return FCharsPerLine; }  // the wrap width in characters
  int LineHeight() const { return FLineHeight; }
  int RowPitch() const { return FRowPitch; }  // a source line and its typed line
  int VisibleRows() const { return FVisibleRows; }
  // The cursor: the first line shown, the line being typed and the characters accepted on it.
  int TopLine() const { return FTopLine; }
  int CurLine() const { return FCurLine; }
  int Column() const { return FColumn; }
  // How far the rows are scrolled sideways, in pixels (0 unless the current line is too wide).
  int ScrollX() const { return FScrollX; }
  int LineCount() const { return FLineCount; }
  bool Finished() const { return FFinished; }
  char NextChar() const { return FNextChar; }
  // Keystrokes whose character differed from the expected one (a backspace never takes one back).
  int Errors() const { return FErrors; }
  // Checked keystrokes less backspaces.
  int Keystrokes() const { return FKeystrokes; }
  // The keys of the text typed so far: every key that moved the cursor on, less backspaces. A key
  // that the wait for the correct letter refused counts among the keystrokes, not here.
  int Progress() const { return FProgress; }
  // The length of the text with a two-character line break per line (the progress bar's maximum).
  int TextLength() const { return FTextLength; }

  // Empties the table for the next exercise: lines, cursor and counters.
  void Clear();
  virtual void UpdateMetrics();
  // 0, or -1 when the file is refused or cannot be read (ReadOwnText): the table then has nothing to
  // type and LoadProblem says why, naming the file.
  int LoadLessonText(const std::string& FileName);
  // The same for a file the caller has read already with ReadOwnText.
  int LoadLessonText(const TOwnText& Read);
  const std::string& LoadProblem() const { return FLoadProblem; }
  // Fill the lines through the word or letter generator at the table's width; the generator's
  // result.
  int SetWords(const std::string& Allowed, const std::string& Emphasis, int Count);
  int SetLetters(const std::string& Allowed, const std::string& Emphasis, int Count);
  // Starts the exercise on SourceLines: announces the first key as OnKey(NextChar, 0). False when
  // there is nothing to type (no line): nothing is announced and keys are ignored.
  bool Prepare();
  bool NothingToType() const { return FLineCount == 0; }

  // The check of one typed character (what a character message runs).
  void TypingKeyPress(char Typed);
  // Draws Typed under Source at (X0, Y); the width drawn, or -1 when it cannot be measured.
  int DrawTypedLine(TCanvas* Canvas, int X0, int FirstColumn, const std::string& Source,
                    const std::string& Typed, int Y);

  void Paint() override;
  void KeyPress(char& Key) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  bool WantsKey(uint16_t Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void DoEnter() override;
  void DoExit() override;
  void Resize() override;

 private:
  // The end-of-line character NextChar names in the current mode.
  char EndChar() const { return EndLineMode == TEndLineMode::Blank ? vx::key::kBlank : vx::key::kEndOfLine; }
  // NextChar for the cursor at Column of the current line, bounds-checked.
  void SetNextCharAtCursor();
  // Moves to the next line (the last one is handled by the caller).
  void NextLine();
  // Places the caret after the typed characters of the current line, scrolling the rows sideways
  // first when it or the characters next to it would leave the view.
  void PlaceCaret();
  void ScrollToShow(int CaretX);
  void RecreateCaret();
  void RedrawCurrentTypedLine(bool ClearRest);
  std::string CurrentSource() const;

  bool FFontMetricsValid = false;
  TTextMetric FTextMetrics;
  int FCharsPerLine = 1;
  int FLineHeight = 0;
  int FRowPitch = 1;
  int FTopLine = 0;
  int FLineCount = 0;
  int FVisibleRows = 1;
  int FCurLine = 0;
  int FColumn = 0;
  int FScrollX = 0;
  bool FFinished = false;
  int FErrors = 0;
  int FKeystrokes = 0;
  int FProgress = 0;
  int FTextLength = 0;
  std::string FLoadProblem;
  char FNextChar = 0;

  bool FCaretMade = false;
  // The width of the current typed line as last measured, so the caret needs no second measure.
  int FMeasuredLine = -1;
  std::size_t FMeasuredLength = 0;
  int FMeasuredWidth = 0;
  std::vector<int> FExtents;
};
