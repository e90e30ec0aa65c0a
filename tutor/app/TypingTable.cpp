/*
 * Implements the typing table's text setup, key checking and drawing. Lesson text, generated words
 * or generated letters fill SourceLines wrapped to the table's width; each loader runs
 * UpdateMetrics first so the width is current, and Prepare last, which resets TypedLines, the
 * cursor and the counters. TypingKeyPress compares each typed character with the expected one,
 * appends it to the current typed line, redraws only the changed cells through
 * RedrawCurrentTypedLine and moves on through NextLine. The measure of the current typed line
 * cached in FMeasuredLine, FMeasuredLength and FMeasuredWidth is shared by that redraw and
 * PlaceCaret, so a key usually needs no new measure of the whole line.
 */
#include "tutor/app/TypingTable.h"

#include <algorithm>
#include <cmath>

#include "platform/core/inifiles.h"
#include "platform/core/sysutils.h"
#include "services/OptionsReg.h"
#include "tutor/core/Dictionary.h"
#include "tutor/core/OwnText.h"

namespace {

constexpr unsigned char kPilcrow = 182;

// Drops blanks and tabs at the end only: "ab \t" gives "ab", and an all-blank line becomes empty.
std::string StripTrailingBlanks(const std::string& S) {
  std::size_t N = S.size();
  while (N > 0 && (S[N - 1] == ' ' || S[N - 1] == '\t')) --N;
  return S.substr(0, N);
}

}  // namespace

// The options come from PrgReg when it exists; otherwise the member defaults stay: backspace on,
// no waiting, scroll style 2, end-of-line mode 1.
TTypingTable::TTypingTable(TComponent* AOwner)
    : TCustomControl(AOwner),
      SourceLines(std::make_unique<TStringList>()),
      TypedLines(std::make_unique<TStringList>()) {
  SetTabStop(true);
  if (PrgReg) {
    UseBackspace = PrgReg->ReadBool("Options", "UseBackspace", true);
    WaitForCorrect = PrgReg->ReadBool("Options", "WaitForCorrect", false);
    ScrollStyle = PrgReg->ReadInteger("Options", "ScrollStyle", 2);
    EndLineMode = PrgReg->ReadInteger("Options", "EndLineMode", 1);
  }
}

TTypingTable::~TTypingTable() {
  // Only a caret this control created is destroyed.
  if (FCaretMade) DestroyCaret();
}

// Empties both line lists and zeroes position and counters; Errors and FileLines are left as they
// are.
void TTypingTable::Clear() {
  Finished = false;
  TopLine = 0;
  FontMetricsValid = false;
  SourceLines->Clear();
  TypedLines->Clear();
  Column = 0;
  CurLine = 0;
  Keystrokes = 0;
  TextLength = 0;
  LineCount = 0;
  NextChar = 0;
}

// Reads the font's metrics and derives the layout; rows are 2.2 line heights apart, so a 16-pixel
// font gives a pitch of 35 (lround of 35.2).
void TTypingTable::UpdateMetrics() {
  TCanvas* C = Canvas();
  C->SetFont(*Font());
  TextMetrics = C->GetTextMetrics();
  LineHeight = std::max(1, TextMetrics.tmHeight);
  RowPitch = std::max(1, static_cast<int>(std::lround(LineHeight * 2.2)));
  // The caret is rebuilt because its height follows LineHeight.
  RecreateCaret();
  // A tiny control or a font without an average width must still give a usable geometry.
  const int Ave = std::max(1, TextMetrics.tmAveCharWidth);
  // Two character widths are kept free: 800 pixels at an average width of 8 give 800 / 8 - 2 = 98
  // characters per line.
  CharsPerLine = std::max(1, ClientWidth() / Ave - 2);
  VisibleRows = std::max(1, ClientHeight() / RowPitch);
  FontMetricsValid = true;
  PlaceCaret();
}

// Only marks the geometry stale; the next paint or typed key recomputes it.
void TTypingTable::Resize() {
  TCustomControl::Resize();
  FontMetricsValid = false;
}

// Returns -1 for a refused or unreadable file but still runs Prepare on whatever text was read, so
// the table is reset either way.
int TTypingTable::LoadLessonText(const std::string& FileName) {
  UpdateMetrics();
  int Result = 0;
  FileLines = std::make_unique<TStringList>();
  // Read as the exercise selection checked it: a regular text file of bounded size, UTF-8 or
  // CP1250; anything else leaves nothing to type.
  const TOwnText Own = ReadOwnText(FileName);
  if (Own.Fault != TOwnTextFault::None) Result = -1;
  FileLines->SetText(Own.Text);
  std::string Text;
  for (int i = 0; i < FileLines->Count(); ++i) {
    std::string Line = FileLines->Strings(i);
    // Lines of zero or one character and lines starting with '#', such as the #inst lines kept in
    // FileLines, never reach the exercise.
    if (Line.size() <= 1 || Line[0] == '#') continue;
    // A tab cannot be typed as itself: it stands for a blank.
    std::replace(Line.begin(), Line.end(), '\t', ' ');
    // Each kept line is wrapped to CharsPerLine and ended with CRLF, so one file line may become
    // several source lines.
    Text += WrapText(Line, CharsPerLine);
    Text += "\r\n";
  }
  SourceLines->SetText(Text);
  // Trailing blanks are removed so the end-of-line key is expected right after the line's last
  // visible character.
  for (int i = 0; i < SourceLines->Count(); ++i)
    SourceLines->SetStrings(i, StripTrailingBlanks(SourceLines->Strings(i)));
  Prepare();
  return Result;
}

int TTypingTable::SetWords(const std::string& Allowed, const std::string& Emphasis, int Count) {
  UpdateMetrics();
  // The generator writes straight into SourceLines at the current width; Prepare then starts the
  // exercise whatever the generator returned.
  const int R = GenerateWords(SourceLines.get(), Allowed, Emphasis, Count, CharsPerLine);
  Prepare();
  return R;
}

int TTypingTable::SetLetters(const std::string& Allowed, const std::string& Emphasis, int Count) {
  UpdateMetrics();
  const int R = GenerateLetters(SourceLines.get(), Allowed, Emphasis, Count, CharsPerLine);
  Prepare();
  return R;
}

bool TTypingTable::Prepare() {
  TypedLines->Clear();
  // One empty typed line per source line keeps TypedLines indexable by every source line number.
  for (int i = 0; i < SourceLines->Count(); ++i) TypedLines->Add("");
  TextLength = 0;
  // Each line counts with two extra characters for its line break: lines "abc" and "de" give 5 + 4
  // = 9.
  for (int i = 0; i < SourceLines->Count(); ++i)
    TextLength += static_cast<int>(SourceLines->Strings(i).size()) + 2;
  LineCount = SourceLines->Count();
  CurLine = 0;
  Column = 0;
  TopLine = 0;
  if (LineCount == 0) {
    // Nothing to type: no key is ever checked, so nothing can index a missing line.
    NextChar = 0;
    Finished = true;
    Invalidate();
    return false;
  }
  Finished = false;
  SetNextCharAtCursor();
  // Announces the first expected character with a typed value of 0.
  if (OnKey) OnKey(NextChar, 0);
  PlaceCaret();
  if (FCaretMade) ShowCaret();
  Invalidate();
  return true;
}

std::string TTypingTable::CurrentSource() const {
  // An out-of-range line gives an empty string, so callers never index past SourceLines.
  return CurLine >= 0 && CurLine < SourceLines->Count() ? SourceLines->Strings(CurLine) : std::string();
}

void TTypingTable::SetNextCharAtCursor() {
  const std::string Src = CurrentSource();
  // At or past the end of the line NextChar is the mode's end character: column 3 of "abc" gives
  // the pilcrow, or a blank in mode 2.
  NextChar = Column >= 0 && static_cast<std::size_t>(Column) < Src.size()
                 ? Src[static_cast<std::size_t>(Column)]
                 : EndChar();
}

void TTypingTable::KeyPress(char& Key) {
  TypingKeyPress(Key);
  Key = 0;
}

void TTypingTable::KeyDown(uint16_t&, TShiftState) {}
void TTypingTable::KeyUp(uint16_t&, TShiftState) {}

bool TTypingTable::WantsKey(uint16_t Key, TShiftState) {
  // Claims Enter, Tab, Esc and Left for the control while it has the focus, so the page's buttons
  // do not act on them.
  return Key == VK_RETURN || Key == VK_TAB || Key == VK_ESCAPE || Key == VK_LEFT;
}

void TTypingTable::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) {
    SetFocus();
    RecreateCaret();
    PlaceCaret();
    ShowCaret();
  }
}

bool TTypingTable::DoMouseWheel(TShiftState, int, TPoint) {
  // The wheel is reported as handled and does nothing else.
  return true;
}

// Gaining the focus rebuilds the caret and shows it at the typing position; DoExit hides it again.
void TTypingTable::DoEnter() {
  TCustomControl::DoEnter();
  RecreateCaret();
  PlaceCaret();
  ShowCaret();
}

void TTypingTable::DoExit() {
  TCustomControl::DoExit();
  if (FCaretMade) HideCaret();
}

void TTypingTable::RecreateCaret() {
  if (FCaretMade) DestroyCaret();
  // Any earlier caret is destroyed first; the new one is 2 pixels wide and one line tall, at least
  // 1 pixel.
  CreateCaret(2, std::max(1, LineHeight));
  FCaretMade = true;
}

// Puts the caret after the typed part of the current line, on the typed row under its source row.
void TTypingTable::PlaceCaret() {
  if (!FCaretMade) return;
  int X = 0;
  if (CurLine >= 0 && CurLine < TypedLines->Count() && Column > 0) {
    const std::string Typed = TypedLines->Strings(CurLine);
    const std::size_t N = std::min<std::size_t>(Typed.size(), static_cast<std::size_t>(Column));
    // The cached width is used when it was measured for this line and this length, which avoids
    // measuring the text on every key.
    if (FMeasuredLine == CurLine && FMeasuredLength == N) {
      X = FMeasuredWidth;
    } else {
      TCanvas* C = Canvas();
      C->SetFont(*Font());
      X = C->TextWidth(Typed.substr(0, N));
    }
  }
  // The row's offset from TopLine times RowPitch, plus LineHeight for the typed row: the third
  // visible row with pitch 35 and height 16 sits at 2 * 35 + 16 = 86.
  SetCaretPos(X, (CurLine - TopLine) * RowPitch + LineHeight);
}

// Redraws the current typed line after one change; when that line is scrolled out of view it only
// drops the cached measure.
void TTypingTable::RedrawCurrentTypedLine(bool ClearRest) {
  if (CurLine < TopLine || CurLine >= TopLine + VisibleRows) {
    FMeasuredLine = -1;
    return;
  }
  TCanvas* C = Canvas();
  C->SetFont(*Font());
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(BcgColor);
  const int Y = (CurLine - TopLine) * RowPitch + LineHeight;
  const std::string Typed = TypedLines->Strings(CurLine);
  // Only what changed is drawn: the character just typed, or after a backspace the cleared rest
  // of the row. A character typed after the last one measured is placed at the width measured
  // before (the lesson font is fixed-pitch), so a key measures one character, not its line.
  const int PrevLine = FMeasuredLine;
  // The cache is dropped before drawing so a path that cannot measure leaves no stale width
  // behind.
  FMeasuredLine = -1;
  // For example, with a cached length of 4 and width 40, a fifth character is drawn at x 40 and
  // the cache becomes length 5 with width 40 plus that character's width.
  if (!ClearRest && PrevLine == CurLine && !Typed.empty() && FMeasuredLength + 1 == Typed.size()) {
    const std::size_t I = Typed.size() - 1;
    const std::string Src = CurrentSource();
    char Ch = Typed[I];
    const bool Right = I < Src.size() && Ch == Src[I];
    // A wrong blank is drawn as '_' and a wrong end of line (0 or 13) as the pilcrow, so the error
    // is visible.
    if (!Right && Ch == ' ') Ch = '_';
    if (!Right && (Ch == 0 || Ch == 13)) Ch = static_cast<char>(kPilcrow);
    C->Font()->SetColor(Right ? CorColor : ErrColor);
    const int X = FMeasuredWidth;
    C->TextOut(X, Y, Ch);
    FMeasuredLine = CurLine;
    FMeasuredLength = Typed.size();
    // The width grows by the typed character itself, not by the '_' or pilcrow drawn in its place.
    FMeasuredWidth = X + C->TextWidth(std::string(1, Typed[I]));
    return;
  }
  int Fit = 0;
  FExtents.clear();
  // -1 sets no fit limit, so FExtents gets one cumulative extent per character of the typed line.
  if (!Typed.empty()) C->GetTextExtentExPoint(Typed, -1, &Fit, &FExtents);
  // When the extents do not cover every character the whole line is redrawn instead, and with
  // ClearRest the row is cleared after the width drawn.
  if (FExtents.size() < Typed.size()) {
    const int W = DrawTypedLine(C, 0, 1, CurrentSource(), Typed, Y);
    if (ClearRest && W >= 0) C->FillRect(TRect(W, Y, ClientWidth(), Y + LineHeight));
    return;
  }
  // W is the width of the whole typed line, taken from its last cumulative extent.
  const int W = Typed.empty() ? 0 : FExtents[Typed.size() - 1];
  if (ClearRest) {
    C->FillRect(TRect(W, Y, ClientWidth(), Y + LineHeight));
  } else if (!Typed.empty()) {
    const std::size_t I = Typed.size() - 1;
    const std::string Src = CurrentSource();
    char Ch = Typed[I];
    const bool Right = I < Src.size() && Ch == Src[I];
    if (!Right && Ch == ' ') Ch = '_';
    if (!Right && (Ch == 0 || Ch == 13)) Ch = static_cast<char>(kPilcrow);
    C->Font()->SetColor(Right ? CorColor : ErrColor);
    // The changed character starts at the extent of the one before it, or at 0 when it is the
    // first.
    C->TextOut(I == 0 ? 0 : FExtents[I - 1], Y, Ch);
  }
  FMeasuredLine = CurLine;
  FMeasuredLength = Typed.size();
  FMeasuredWidth = W;
}

void TTypingTable::TypingKeyPress(char TypedChar) {
  if (Finished || LineCount == 0) return;
  const unsigned char T = static_cast<unsigned char>(TypedChar);
  // Ctrl+letter, Esc, Tab and the like are no typed characters.
  if (T < 32 && T != 8 && T != 13) return;
  if (!FontMetricsValid) UpdateMetrics();

  // Backspace removes the last typed character of the line, or at column 0 steps back to the end
  // of the previous line; Keystrokes drops by one in both cases while Errors stays as it is.
  if (T == 8) {
    if (!UseBackspace) return;
    if (Column >= 1) {
      --Column;
      std::string Typed = TypedLines->Strings(CurLine);
      if (!Typed.empty()) Typed.pop_back();
      TypedLines->SetStrings(CurLine, Typed);
      if (FCaretMade) HideCaret();
      // ClearRest erases the removed cell and everything after it on the row.
      RedrawCurrentTypedLine(true);
      --Keystrokes;
    } else if (CurLine > 0) {
      // When the current line is the top of the view, stepping back scrolls the view up one line.
      if (TopLine == CurLine && TopLine > 0) {
        --TopLine;
        Invalidate();
      }
      --CurLine;
      Column = static_cast<int>(TypedLines->Strings(CurLine).size());
      // Undoes the counted key that ended that line.
      --Keystrokes;
    } else {
      // At the very start there is nothing to take back.
      return;
    }
    SetNextCharAtCursor();
    PlaceCaret();
    if (FCaretMade) ShowCaret();
    // A backspace is reported as expected 0, typed 8.
    if (OnKey) OnKey(0, 8);
    return;
  }

  if (FCaretMade) HideCaret();
  const std::string Src = CurrentSource();
  const bool EndOfLine = Column < 0 || static_cast<std::size_t>(Column) >= Src.size();
  unsigned char E = EndOfLine ? 0 : static_cast<unsigned char>(Src[static_cast<std::size_t>(Column)]);
  unsigned char S = T;
  if (EndOfLine) {
    // An accepted end key is stored as nothing (S = 0): the typed line gets no character for it,
    // but the column still moves past the end.
    const bool Accepted = (EndLineMode == 1 && T == 13) || (EndLineMode == 2 && T == 32) ||
                          (EndLineMode != 1 && EndLineMode != 2 && (T == 32 || T == 13));
    if (Accepted) S = 0;
    // For example in mode 3, a typed blank makes the expected key 32 with no error, while a typed
    // 'x' makes it 13 and counts one error.
    if (EndLineMode == 1)
      E = 13;
    else if (EndLineMode == 2)
      E = 32;
    else
      E = (T == 32 || T == 13) ? T : 13;  // a wrong key at the end of a line expected Enter
  }
  // Errors counts every mismatch, also when WaitForCorrect holds the cursor; Keystrokes counts
  // every checked key.
  if (E != T) ++Errors;
  ++Keystrokes;

  bool LineDone = false;
  // With WaitForCorrect a wrong key is counted but neither stored nor drawn, and the cursor stays
  // put.
  if (!WaitForCorrect || E == T) {
    ++Column;
    if (S != 0) TypedLines->SetStrings(CurLine, TypedLines->Strings(CurLine) + static_cast<char>(S));
    const int Len = static_cast<int>(Src.size());
    // Only the key after the end character pushes Column past the length: on "abc", Column 3 after
    // 'c' expects the end character, and the next key makes it 4 > 3 and completes the line.
    if (Len == Column)
      NextChar = EndChar();
    else if (Len < Column)
      LineDone = true;
    else
      NextChar = Src[static_cast<std::size_t>(Column)];
    RedrawCurrentTypedLine(false);
  }

  // Completing the last line ends the exercise instead of moving on.
  if (LineDone && CurLine >= LineCount - 1) {
    // The keystroke that completes the exercise is reported like every other, then the end.
    PlaceCaret();
    if (FCaretMade) ShowCaret();
    Finished = true;
    // The handler is copied first, so both reports call the same function even if the first call
    // assigns a new OnKey.
    const auto Report = OnKey;
    if (Report) {
      Report(static_cast<char>(E), static_cast<char>(T));
      Report(0, 0);
    }
    return;
  }
  if (LineDone) NextLine();
  PlaceCaret();
  if (FCaretMade) ShowCaret();
  if (OnKey) OnKey(static_cast<char>(E), static_cast<char>(T));
}

// Moves to the next line and scrolls when that line falls below the view.
void TTypingTable::NextLine() {
  ++CurLine;
  if (TopLine + VisibleRows <= CurLine) {
    const int Rows = std::max(1, VisibleRows);
    if (ScrollStyle == 1)
      TopLine += 1;
    else if (ScrollStyle == 3)
      TopLine += std::max(1, Rows - 1);  // with one visible row, a page less one line is still one line
    else
      TopLine += Rows;
    // A jump past the last line is taken back by one page, then clamped at 0; the last check below
    // puts the current line on top if it is still out of view.
    if (TopLine > LineCount) TopLine -= Rows;
    if (TopLine < 0) TopLine = 0;
    // Whatever the style, the line being typed stays in view.
    if (CurLine < TopLine || CurLine >= TopLine + Rows) TopLine = CurLine;
    Invalidate();
  }
  Column = 0;
  SetNextCharAtCursor();
}

// Returns the full typed width, which is the last cumulative extent, 0 for an empty line, or -1
// when the extents do not cover every character.
int TTypingTable::DrawTypedLine(TCanvas* C, int X0, int FirstColumn, const std::string& Source,
                                const std::string& Typed, int Y) {
  (void)FirstColumn;
  if (Typed.empty()) return 0;
  std::vector<int> Dx;
  int Fit = 0;
  // No limit on the extent: a typed line may run past its source line.
  C->GetTextExtentExPoint(Typed, -1, &Fit, &Dx);
  if (Dx.size() < Typed.size()) return -1;
  auto XOf = [&](std::size_t i) { return X0 + (i == 0 ? 0 : Dx[i - 1]); };
  auto Right = [&](std::size_t i) { return i < Source.size() && Typed[i] == Source[i]; };
  // Right characters in runs (one text call per run, placed at the run's first extent), then
  // every wrong one on its own at its extent.
  C->Font()->SetColor(CorColor);
  for (std::size_t i = 0; i < Typed.size();) {
    if (!Right(i)) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < Typed.size() && Right(j)) ++j;
    C->TextOut(XOf(i), Y, Typed.substr(i, j - i));
    i = j;
  }
  C->Font()->SetColor(ErrColor);
  // Wrong characters are drawn one by one after all the right runs, each at its own extent.
  for (std::size_t i = 0; i < Typed.size(); ++i) {
    if (Right(i)) continue;
    char Ch = Typed[i];
    if (Ch == ' ') Ch = '_';
    if (Ch == 0 || Ch == 13) Ch = static_cast<char>(kPilcrow);
    C->TextOut(XOf(i), Y, Ch);
  }
  return Dx.back();
}

// Clears the whole client area, then draws each visible row: the typed line one LineHeight below
// the row's top and the source line in TmpColor at the top.
void TTypingTable::Paint() {
  TCanvas* C = Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(BcgColor);
  C->FillRect(ClientRect());
  if (!FontMetricsValid) UpdateMetrics();
  C->SetFont(*Font());
  C->Brush()->SetColor(BcgColor);
  for (int R = 0; R < VisibleRows; ++R) {
    const int L = TopLine + R;
    // Rows beyond the last source line stay blank.
    if (L < 0 || L >= SourceLines->Count()) break;
    const int Y = R * RowPitch;
    if (L < TypedLines->Count())
      DrawTypedLine(C, 0, 1, SourceLines->Strings(L), TypedLines->Strings(L), Y + LineHeight);
    C->Font()->SetColor(TmpColor);
    C->TextOut(0, Y, SourceLines->Strings(L));
  }
}
