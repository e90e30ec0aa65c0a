#include "app/TypingTable.h"

#include <algorithm>
#include <cmath>

#include "platform/core/sysutils.h"
#include "services/OptionsReg.h"
#include "services/fmELog.h"
#include "tutor/Dictionary.h"
#include "tutor/OwnText.h"

namespace {

// The characters kept in view before and after the caret when a line scrolls sideways (at most a
// quarter of the view each).
constexpr int kCharsKeptInView = 8;

std::string StripTrailingBlanks(const std::string& S) {
  std::size_t N = S.size();
  while (N > 0 && (S[N - 1] == ' ' || S[N - 1] == '\t')) --N;
  return S.substr(0, N);
}

}  // namespace

TShownChar ShownTypedChar(const std::string& Source, const std::string& Typed, std::size_t Index) {
  const char C = Typed[Index];
  if (Index < Source.size() && C == Source[Index]) return {C, true};
  if (C == vx::key::kBlank) return {vx::key::kWrongBlank, false};
  if (C == vx::key::kNone || C == vx::key::kEnter) return {vx::key::kEndOfLine, false};
  return {C, false};
}

TTypingTable::TTypingTable(TComponent* AOwner)
    : TCustomControl(AOwner),
      SourceLines(std::make_unique<TStringList>()),
      TypedLines(std::make_unique<TStringList>()) {
  SetTabStop(true);
  UseBackspace = vx::setting::UseBackspace.Read();
  WaitForCorrect = vx::setting::WaitForCorrect.Read();
  ScrollStyle = static_cast<TScrollStep>(vx::setting::ScrollStyle.Read());
  EndLineMode = static_cast<TEndLineMode>(vx::setting::EndLineMode.Read());
}

TTypingTable::~TTypingTable() {
  if (FCaretMade) DestroyCaret();
}

void TTypingTable::Clear() {
  FFinished = false;
  FTopLine = 0;
  FFontMetricsValid = false;
  SourceLines->Clear();
  TypedLines->Clear();
  FColumn = 0;
  FCurLine = 0;
  FScrollX = 0;
  FErrors = 0;
  FKeystrokes = 0;
  FProgress = 0;
  FTextLength = 0;
  FLineCount = 0;
  FNextChar = vx::key::kNone;
}

void TTypingTable::UpdateMetrics() {
  TCanvas* C = Canvas();
  C->SetFont(*Font());
  FTextMetrics = C->GetTextMetrics();
  FLineHeight = std::max(1, FTextMetrics.tmHeight);
  FRowPitch = std::max(1, static_cast<int>(std::lround(FLineHeight * 2.2)));
  RecreateCaret();
  // A tiny control or a font without an average width must still give a usable geometry.
  const int Ave = std::max(1, FTextMetrics.tmAveCharWidth);
  FCharsPerLine = std::max(1, ClientWidth() / Ave - 2);
  FVisibleRows = std::max(1, ClientHeight() / FRowPitch);
  FFontMetricsValid = true;
  PlaceCaret();
}

void TTypingTable::Resize() {
  TCustomControl::Resize();
  FFontMetricsValid = false;
}

int TTypingTable::LoadLessonText(const std::string& FileName) {
  // Read as the exercise selection checked it: a regular text file of bounded size, UTF-8 or
  // CP1250; anything else leaves nothing to type.
  return LoadLessonText(ReadOwnText(FileName));
}

int TTypingTable::LoadLessonText(const TOwnText& Read) {
  UpdateMetrics();
  int Result = 0;
  FileLines = std::make_unique<TStringList>();
  if (Read.Fault != TOwnTextFault::None) Result = -1;
  FLoadProblem = Read.Message;
  FileLines->SetText(Read.Text);
  std::string Text;
  for (int i = 0; i < FileLines->Count(); ++i) {
    std::string Line = FileLines->Strings(i);
    if (Line.size() <= 1 || Line[0] == '#') continue;
    // A tab cannot be typed as itself: it stands for a blank.
    std::replace(Line.begin(), Line.end(), '\t', ' ');
    Text += WrapText(Line, FCharsPerLine);
    Text += "\r\n";
  }
  SourceLines->SetText(Text);
  for (int i = 0; i < SourceLines->Count(); ++i)
    SourceLines->SetStrings(i, StripTrailingBlanks(SourceLines->Strings(i)));
  Prepare();
  return Result;
}

int TTypingTable::SetWords(const std::string& Allowed, const std::string& Emphasis, int Count) {
  UpdateMetrics();
  const int R = GenerateWords(SourceLines.get(), Allowed, Emphasis, Count, FCharsPerLine);
  Prepare();
  return R;
}

int TTypingTable::SetLetters(const std::string& Allowed, const std::string& Emphasis, int Count) {
  UpdateMetrics();
  const int R = GenerateLetters(SourceLines.get(), Allowed, Emphasis, Count, FCharsPerLine);
  Prepare();
  return R;
}

bool TTypingTable::Prepare() {
  TypedLines->Clear();
  for (int i = 0; i < SourceLines->Count(); ++i) TypedLines->Add("");
  FTextLength = 0;
  for (int i = 0; i < SourceLines->Count(); ++i)
    FTextLength += static_cast<int>(SourceLines->Strings(i).size()) + 2;
  FLineCount = SourceLines->Count();
  FCurLine = 0;
  FColumn = 0;
  FTopLine = 0;
  FScrollX = 0;
  FProgress = 0;
  if (FLineCount == 0) {
    // Nothing to type: no key is ever checked, so nothing can index a missing line.
    FNextChar = vx::key::kNone;
    FFinished = true;
    Invalidate();
    return false;
  }
  FFinished = false;
  SetNextCharAtCursor();
  if (OnKey) OnKey(FNextChar, vx::key::kNone);
  PlaceCaret();
  if (FCaretMade) ShowCaret();
  Invalidate();
  return true;
}

std::string TTypingTable::CurrentSource() const {
  return FCurLine >= 0 && FCurLine < SourceLines->Count() ? SourceLines->Strings(FCurLine) : std::string();
}

void TTypingTable::SetNextCharAtCursor() {
  const std::string Src = CurrentSource();
  FNextChar = FColumn >= 0 && static_cast<std::size_t>(FColumn) < Src.size()
                  ? Src[static_cast<std::size_t>(FColumn)]
                  : EndChar();
}

void TTypingTable::KeyPress(char& Key) {
  SetErrorSection("TTypingTable.KeyPress");
  TypingKeyPress(Key);
  Key = 0;
}

void TTypingTable::KeyDown(uint16_t&, TShiftState) {}
void TTypingTable::KeyUp(uint16_t&, TShiftState) {}

bool TTypingTable::WantsKey(uint16_t Key, TShiftState) {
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
  return true;
}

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
  CreateCaret(2, std::max(1, FLineHeight));
  FCaretMade = true;
}

void TTypingTable::PlaceCaret() {
  int X = 0;
  if (FCurLine >= 0 && FCurLine < TypedLines->Count() && FColumn > 0) {
    const std::string Typed = TypedLines->Strings(FCurLine);
    const std::size_t N = std::min<std::size_t>(Typed.size(), static_cast<std::size_t>(FColumn));
    if (FMeasuredLine == FCurLine && FMeasuredLength == N) {
      X = FMeasuredWidth;
    } else {
      TCanvas* C = Canvas();
      C->SetFont(*Font());
      X = C->TextWidth(Typed.substr(0, N));
    }
  }
  ScrollToShow(X);
  if (FCaretMade) SetCaretPos(X - FScrollX, (FCurLine - FTopLine) * FRowPitch + FLineHeight);
}

void TTypingTable::ScrollToShow(int CaretX) {
  const int View = ClientWidth();
  const int Kept = std::min(kCharsKeptInView * std::max(1, FTextMetrics.tmAveCharWidth), View / 4);
  int Scroll = FScrollX;
  // Out of the kept room on either side: the caret moves to the middle of the view, so a long line
  // scrolls once per half a view, not at every key.
  if (CaretX - Scroll > View - Kept || (Scroll > 0 && CaretX - Scroll < Kept)) Scroll = CaretX - View / 2;
  Scroll = std::max(0, Scroll);
  if (Scroll == FScrollX) return;
  FScrollX = Scroll;
  Invalidate();
}

void TTypingTable::RedrawCurrentTypedLine(bool ClearRest) {
  if (FCurLine < FTopLine || FCurLine >= FTopLine + FVisibleRows) {
    FMeasuredLine = -1;
    return;
  }
  TCanvas* C = Canvas();
  C->SetFont(*Font());
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(BcgColor);
  const int Y = (FCurLine - FTopLine) * FRowPitch + FLineHeight;
  const std::string Typed = TypedLines->Strings(FCurLine);
  // Only what changed is drawn: the character just typed, or after a backspace the cleared rest
  // of the row. A character typed after the last one measured is placed at the width measured
  // before (the lesson font is fixed-pitch), so a key measures one character, not its line.
  const int PrevLine = FMeasuredLine;
  FMeasuredLine = -1;
  // The last typed character, drawn at X as the rule shows it.
  auto DrawLast = [&](int X) {
    const TShownChar Shown = ShownTypedChar(CurrentSource(), Typed, Typed.size() - 1);
    C->Font()->SetColor(Shown.Right ? CorColor : ErrColor);
    C->TextOut(X - FScrollX, Y, Shown.Glyph);
  };
  if (!ClearRest && PrevLine == FCurLine && !Typed.empty() && FMeasuredLength + 1 == Typed.size()) {
    const int X = FMeasuredWidth;
    DrawLast(X);
    FMeasuredLine = FCurLine;
    FMeasuredLength = Typed.size();
    FMeasuredWidth = X + C->TextWidth(std::string(1, Typed.back()));
    return;
  }
  int Fit = 0;
  FExtents.clear();
  if (!Typed.empty()) C->GetTextExtentExPoint(Typed, -1, &Fit, &FExtents);
  if (FExtents.size() < Typed.size()) {
    const int W = DrawTypedLine(C, -FScrollX, 1, CurrentSource(), Typed, Y);
    if (ClearRest && W >= 0) C->FillRect(TRect(W - FScrollX, Y, ClientWidth(), Y + FLineHeight));
    return;
  }
  const int W = Typed.empty() ? 0 : FExtents[Typed.size() - 1];
  if (ClearRest) {
    C->FillRect(TRect(W - FScrollX, Y, ClientWidth(), Y + FLineHeight));
  } else if (!Typed.empty()) {
    const std::size_t I = Typed.size() - 1;
    DrawLast(I == 0 ? 0 : FExtents[I - 1]);
  }
  FMeasuredLine = FCurLine;
  FMeasuredLength = Typed.size();
  FMeasuredWidth = W;
}

void TTypingTable::TypingKeyPress(char TypedChar) {
  using namespace vx::key;
  if (FFinished || FLineCount == 0) return;
  const char T = TypedChar;
  // Ctrl+letter, Esc, Tab and the like are no typed characters.
  if (static_cast<unsigned char>(T) < kBlank && T != kBackspace && T != kEnter) return;
  if (!FFontMetricsValid) UpdateMetrics();

  if (T == kBackspace) {
    if (!UseBackspace) return;
    if (FColumn >= 1) {
      --FColumn;
      std::string Typed = TypedLines->Strings(FCurLine);
      if (!Typed.empty()) Typed.pop_back();
      TypedLines->SetStrings(FCurLine, Typed);
      if (FCaretMade) HideCaret();
      RedrawCurrentTypedLine(true);
      --FKeystrokes;
      --FProgress;
    } else if (FCurLine > 0) {
      if (FTopLine == FCurLine && FTopLine > 0) {
        --FTopLine;
        Invalidate();
      }
      --FCurLine;
      FColumn = static_cast<int>(TypedLines->Strings(FCurLine).size());
      // Undoes the counted key that ended that line.
      --FKeystrokes;
      --FProgress;
    } else {
      // At the very start there is nothing to take back.
      return;
    }
    SetNextCharAtCursor();
    PlaceCaret();
    if (FCaretMade) ShowCaret();
    if (OnKey) OnKey(kNone, kBackspace);
    return;
  }

  if (FCaretMade) HideCaret();
  const std::string Src = CurrentSource();
  const bool EndOfLine = FColumn < 0 || static_cast<std::size_t>(FColumn) >= Src.size();
  // The expected key, and what is appended to the typed line (nothing for an accepted end key).
  char E = EndOfLine ? kNone : Src[static_cast<std::size_t>(FColumn)];
  char S = T;
  if (EndOfLine) {
    const bool EndKey = T == kBlank || T == kEnter;
    const bool Enter = EndLineMode == TEndLineMode::Enter, Blank = EndLineMode == TEndLineMode::Blank;
    const bool Accepted = (Enter && T == kEnter) || (Blank && T == kBlank) || (!Enter && !Blank && EndKey);
    if (Accepted) S = kNone;
    if (Enter)
      E = kEnter;
    else if (Blank)
      E = kBlank;
    else
      E = EndKey ? T : kEnter;  // a wrong key at the end of a line expected Enter
  }
  if (E != T) ++FErrors;
  ++FKeystrokes;

  bool LineDone = false;
  if (!WaitForCorrect || E == T) {
    ++FColumn;
    ++FProgress;
    if (S != kNone) TypedLines->SetStrings(FCurLine, TypedLines->Strings(FCurLine) + S);
    const int Len = static_cast<int>(Src.size());
    if (Len == FColumn)
      FNextChar = EndChar();
    else if (Len < FColumn)
      LineDone = true;
    else
      FNextChar = Src[static_cast<std::size_t>(FColumn)];
    RedrawCurrentTypedLine(false);
  }

  if (LineDone && FCurLine >= FLineCount - 1) {
    // The keystroke that completes the exercise is reported like every other, then the end.
    PlaceCaret();
    if (FCaretMade) ShowCaret();
    FFinished = true;
    const auto Report = OnKey;
    if (Report) {
      Report(E, T);
      Report(kNone, kNone);
    }
    return;
  }
  if (LineDone) NextLine();
  PlaceCaret();
  if (FCaretMade) ShowCaret();
  if (OnKey) OnKey(E, T);
}

void TTypingTable::NextLine() {
  ++FCurLine;
  if (FTopLine + FVisibleRows <= FCurLine) {
    const int Rows = std::max(1, FVisibleRows);
    if (ScrollStyle == TScrollStep::Line)
      FTopLine += 1;
    else if (ScrollStyle == TScrollStep::PageLessOneLine)
      FTopLine += std::max(1, Rows - 1);  // with one visible row, a page less one line is still one line
    else
      FTopLine += Rows;
    if (FTopLine > FLineCount) FTopLine -= Rows;
    if (FTopLine < 0) FTopLine = 0;
    // Whatever the style, the line being typed stays in view.
    if (FCurLine < FTopLine || FCurLine >= FTopLine + Rows) FTopLine = FCurLine;
    Invalidate();
  }
  FColumn = 0;
  SetNextCharAtCursor();
}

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
  auto Right = [&](std::size_t i) { return ShownTypedChar(Source, Typed, i).Right; };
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
  for (std::size_t i = 0; i < Typed.size(); ++i) {
    const TShownChar Shown = ShownTypedChar(Source, Typed, i);
    if (!Shown.Right) C->TextOut(XOf(i), Y, Shown.Glyph);
  }
  return Dx.back();
}

void TTypingTable::Paint() {
  TCanvas* C = Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(BcgColor);
  C->FillRect(ClientRect());
  if (!FFontMetricsValid) UpdateMetrics();
  C->SetFont(*Font());
  C->Brush()->SetColor(BcgColor);
  for (int R = 0; R < FVisibleRows; ++R) {
    const int L = FTopLine + R;
    if (L < 0 || L >= SourceLines->Count()) break;
    const int Y = R * FRowPitch;
    // Every row at the sideways scroll of the line being typed.
    if (L < TypedLines->Count())
      DrawTypedLine(C, -FScrollX, 1, SourceLines->Strings(L), TypedLines->Strings(L), Y + FLineHeight);
    C->Font()->SetColor(TmpColor);
    C->TextOut(-FScrollX, Y, SourceLines->Strings(L));
  }
}
