/*
 * Holds one paragraph as a byte string, with a break flag and a source offset for each character,
 * font runs keyed by start position, and pictures and form controls that stand in the text as
 * marker characters. The builder calls (AddToken, StartFontRun, StartLinkRun, AppendImage,
 * AppendFormControl) fill it; Complete then trims blanks and marks once and packs the source
 * offsets into SourceIndex. Arrange breaks the text into LineRec lines with FitChars and
 * FinishLine and places floats through the IndentManager. Paint, the hit tests, caret, copy and
 * search all read those lines. Cached widths and byte classes are reset when the text changes, and
 * FCanvasFont must be cleared whenever something else may have set the canvas font.
 */
#include "htmlview/htmlsection.h"

#include <algorithm>

#include "htmlview/htmlforms.h"
#include "platform/gui/graphics.h"

namespace {
// A canvas for measuring outside layout and painting (hit tests).
TCanvas* MeasureCanvas() {
  // Built once on first use; its 4 by 4 size is enough, since it only serves for measuring text.
  static TBitmap* B = [] {
    auto* Bmp = new TBitmap();
    Bmp->SetSize(4, 4);
    return Bmp;
  }();
  return B->Canvas();
}
}  // namespace

void TFontObj::SetVisited(bool Value) {
  if (Visited == Value) return;
  Visited = Value;
  // Calling SetHover again picks the link font that belongs to the new visited state.
  SetHover(Hover);
}

void TFontObj::SetHover(bool Value) {
  Hover = Value;
  // Runs that are not links only record the hover state; their font stays as it is.
  if (!LinkFonts) return;
  // Picks one of four link fonts by the visited and hover states. Clearing Measured makes the next
  // Measure read the new metrics.
  const ThtFontInfo& I = LinkFonts->Ar[Visited ? (Hover ? HVFont : VFont) : (Hover ? HLFont : LFont)];
  std::unique_ptr<TMyFont> F(FontFromInfo(I));
  TheFont.Assign(*F);
  Measured = false;
}

void TFontObj::Measure(TCanvas* Canvas) {
  // The metrics stay what they were until the font changes.
  if (Measured) return;
  Measured = true;
  Canvas->SetFont(TheFont);
  TTextMetric Tm = Canvas->GetTextMetrics();
  // FontHeight includes external leading, so lines built from it keep the font's gap.
  FontHeight = Tm.tmHeight + Tm.tmExternalLeading;
  Descent = Tm.tmDescent;
  Overhang = Tm.tmOverhang;
  MaxCharWidth = Tm.tmMaxCharWidth;
}

TFontObj* TFontList::GetFontObjAt(int Pos) const {
  // Runs are in position order: the last run starting at or before Pos, by bisection.
  if (Count() == 0) return nullptr;
  int Lo = 0, Hi = Count() - 1;
  while (Lo < Hi) {
    // Mid rounds up so that Lo = Mid always moves forward. With runs at 0, 5 and 9, position 7
    // ends at the run starting at 5; a position before the first run gets run 0.
    const int Mid = (Lo + Hi + 1) / 2;
    if (Items(Mid)->Pos <= Pos)
      Lo = Mid;
    else
      Hi = Mid - 1;
  }
  return Items(Lo);
}

TSection::TSection(TSectionList* ADocument, const TMyFont& AFont, uint8_t AAlignment, uint8_t AClearMode,
                   int ALineHeightSetting)
    : TSectionBase(ADocument),
      Alignment(AAlignment >= 1 && AAlignment <= 4 ? AAlignment : 1),
      ClearMode(AClearMode <= 3 ? AClearMode : 3),
      LineHeightSetting(ALineHeightSetting) {
  // The first run starts at position 0, so GetFontObjAt finds a run for every position from 0 on.
  Fonts.Add(new TFontObj(0, AFont));
  HasDoubleByteFont = IsDoubleByteCharSet(AFont.Charset());
}

TSection::TSection(TSectionList* ADocument, const TSection& Source)
    : TSectionBase(ADocument, Source),
      Text(Source.Text),
      BreakFlags(Source.BreakFlags),
      SourcePositions(Source.SourcePositions),
      SourceIndex(Source.SourceIndex),
      Alignment(Source.Alignment),
      ClearMode(Source.ClearMode),
      LineHeightSetting(Source.LineHeightSetting),
      Completed(Source.Completed),
      HasDoubleByteFont(Source.HasDoubleByteFont) {
  // Each run is copied into a new TFontObj, so the copy owns its own fonts; the copies are not
  // added to the document's link list. The form control pointers are copied as they are, so both
  // sections refer to the same controls.
  for (int I = 0; I < Source.Fonts.Count(); ++I) {
    const TFontObj* F = Source.Fonts[I];
    auto* Copy = new TFontObj(F->Pos, F->TheFont);
    Copy->Url = F->Url;
    Copy->Target = F->Target;
    Copy->SScript = F->SScript;
    Copy->LinkID = F->LinkID;
    if (F->LinkFonts) Copy->LinkFonts = std::make_unique<TFontInfoArray>(*F->LinkFonts);
    Fonts.Add(Copy);
  }
  for (int I = 0; I < Source.Images.Count(); ++I) Images.Add(Source.Images[I]->Clone(ADocument));
  FormControls = Source.FormControls;
}

TSection::~TSection() {
  // Links must drop this section's fonts before they are freed, or the document would keep
  // pointers to freed runs.
  DropLinks();
  if (HasAnchor && ParentSectionList) ParentSectionList->IDNameList.RemoveObject(this);
}

void TSection::DropLinks() {
  if (!ParentSectionList || ParentSectionList->Links.empty()) return;
  TSectionList* D = ParentSectionList;
  // Matches by pointer against this section's runs only.
  auto Mine = [this](TFontObj* F) {
    for (int I = 0; I < Fonts.Count(); ++I)
      if (Fonts[I] == F) return true;
    return false;
  };
  D->Links.erase(std::remove_if(D->Links.begin(), D->Links.end(), Mine), D->Links.end());
  // An active link among the removed runs would point at freed memory, so it is cleared too.
  if (D->ActiveLink && Mine(D->ActiveLink)) D->ActiveLink = nullptr;
}

void TSection::AddMarker(char Ch, int SourceOffset) {
  TokenObj T;
  T.AppendChar(Ch, SourceOffset);
  AddToken(T);
}

void TSection::AddBreakOpportunity() {
  if (BreakFlags.empty() || Preformatted()) return;
  // 'a' marks the last character as a place where a line may end after it. Preformatted text
  // ignores such marks.
  BreakFlags.back() = 'a';
  CachedMinWidth = CachedMaxWidth = -1;
}

void TSection::AddToken(const TokenObj& T) {
  // Text in a no-break stretch or in preformatted text gets 'n', so no line ends at its blanks.
  const char Flag = (NoBreak || Preformatted()) ? 'n' : 'y';
  for (int I = 0; I < T.Length(); ++I) {
    Text.push_back(T.Chars(I));
    BreakFlags.push_back(Flag);
    SourcePositions.push_back(T.Positions(I));
  }
  CachedMinWidth = CachedMaxWidth = -1;
}

void TSection::StartFontRun(const TMyFont& AFont) {
  if (IsDoubleByteCharSet(AFont.Charset())) HasDoubleByteFont = true;
  TFontObj* Last = Fonts.Last();
  // A run that would start where the last one starts replaces that run's font, so no two runs ever
  // share a start.
  if (Last && Last->Pos == Len()) {
    Last->TheFont.Assign(AFont);
    Last->Measured = false;
    return;
  }
  auto* F = new TFontObj(Len(), AFont);
  // The new run carries on the previous run's link, so a link keeps working across a change of
  // font.
  if (Last) {
    F->Url = Last->Url;
    F->Target = Last->Target;
    F->LinkID = Last->LinkID;
    if (Last->LinkFonts) F->LinkFonts = std::make_unique<TFontInfoArray>(*Last->LinkFonts);
  }
  Fonts.Add(F);
}

void TSection::StartLinkRun(const TMyFont& AFont, const std::string& Url, const std::string& Target,
                            int LinkID, const TFontInfoArray* LinkFonts) {
  StartFontRun(AFont);
  TFontObj* F = Fonts.Last();
  F->Url = Url;
  F->Target = Target;
  // An empty Url turns the run into plain text: LinkID goes to 0 and the link fonts are dropped.
  F->LinkID = Url.empty() ? 0 : LinkID;
  if (LinkFonts && !Url.empty())
    F->LinkFonts = std::make_unique<TFontInfoArray>(*LinkFonts);
  else
    F->LinkFonts.reset();
  if (!Url.empty() && ParentSectionList) {
    auto& L = ParentSectionList->Links;
    // A run that is already last in the list is not added a second time.
    if (L.empty() || L.back() != F) L.push_back(F);
  }
}

void TSection::AppendImage(TFloatingObj* Obj, int SourceOffset) {
  // Pos is set before the marker is added, so it equals the marker's index.
  Obj->Pos = Len();
  Images.Add(Obj);
  AddMarker(ImgMark, SourceOffset);
}

void TSection::AppendFormControl(TFormControlObj* Control, int SourceOffset) {
  Control->Pos = Len();
  FormControls.push_back(Control);
  AddMarker(FmCtlMark, SourceOffset);
}

void TSection::RemoveChar(int I) {
  Text.erase(static_cast<size_t>(I), 1);
  BreakFlags.erase(static_cast<size_t>(I), 1);
  // After Complete the source offsets are cleared, so the erase only happens while the text is
  // being built.
  if (I < static_cast<int>(SourcePositions.size())) SourcePositions.erase(SourcePositions.begin() + I);
  for (int F = 0; F < Fonts.Count(); ++F)
    if (Fonts[F]->Pos > I) --Fonts[F]->Pos;
  Images.RemovePosition(I);
  for (TFormControlObj* C : FormControls)
    if (C->Pos > I) --C->Pos;
}

// Removes the marked characters in one pass (a text of many stays linear), with their break
// flags and source offsets; fonts, pictures and controls after them move back. Runs that now
// start at the same place: the later one applies.
void TSection::RemoveMarked(const std::vector<bool>& Drop) {
  std::string NewText, NewFlags;
  std::vector<int> NewSource;
  // An entry holds how many kept characters come before that old position, so a dropped character
  // maps to the next kept one. "a  b" with the third character dropped gives 0, 1, 2, 2, 3.
  std::vector<int> NewIndex(Text.size() + 1, 0);  // old position -> new position
  // After Complete, SourcePositions is empty and the source offsets are left alone.
  const bool HaveSource = SourcePositions.size() == Text.size();
  for (size_t I = 0; I < Text.size(); ++I) {
    NewIndex[I] = static_cast<int>(NewText.size());
    if (Drop[I]) continue;
    NewText.push_back(Text[I]);
    NewFlags.push_back(BreakFlags[I]);
    if (HaveSource) NewSource.push_back(SourcePositions[I]);
  }
  NewIndex[Text.size()] = static_cast<int>(NewText.size());
  for (int F = 0; F < Fonts.Count(); ++F)
    Fonts[F]->Pos = NewIndex[static_cast<size_t>(std::clamp(Fonts[F]->Pos, 0, Len()))];
  for (int F = 0; F < Images.Count(); ++F)
    Images[F]->Pos = NewIndex[static_cast<size_t>(std::clamp(Images[F]->Pos, 0, Len()))];
  for (TFormControlObj* C : FormControls)
    C->Pos = NewIndex[static_cast<size_t>(std::clamp(C->Pos, 0, Len()))];
  // The loop goes backwards, so Delete(F) never moves a run that has not been checked yet. When
  // two runs now start at the same place, the earlier one is removed and leaves the link list
  // first.
  for (int F = Fonts.Count() - 2; F >= 0; --F)
    if (Fonts[F]->Pos == Fonts[F + 1]->Pos && F + 1 < Fonts.Count()) {
      if (ParentSectionList) {
        auto& L = ParentSectionList->Links;
        L.erase(std::remove(L.begin(), L.end(), Fonts[F]), L.end());
        if (ParentSectionList->ActiveLink == Fonts[F]) ParentSectionList->ActiveLink = nullptr;
      }
      Fonts.Delete(F);
    }
  Text.swap(NewText);
  BreakFlags.swap(NewFlags);
  if (HaveSource) SourcePositions.swap(NewSource);
  // Byte classes depend on positions, so they are worked out anew on next use.
  FByteClasses.clear();
}

void TSection::Complete() {
  // Blanks are collapsed before non-breaking marks turn into blanks, so no-break spaces are never
  // merged away. Trailing blanks stay for now.
  if (!Preformatted()) {
    // Leading blanks go; of blanks standing together one stays (a non-breaking one gives way).
    std::vector<bool> Drop(Text.size(), false);
    int Last = -1;  // the last character kept so far
    for (size_t I = 0; I < Text.size(); ++I) {
      if (Text[I] == ' ') {
        if (Last < 0) {
          Drop[I] = true;
          continue;
        }
        if (Text[static_cast<size_t>(Last)] == ' ') {
          // "x␣␣" drops the second blank. When the kept blank is unbreakable, that blank is
          // dropped instead, and the new blank takes its place as Last.
          if (BreakFlags[static_cast<size_t>(Last)] != 'n') {
            Drop[I] = true;
            continue;
          }
          Drop[static_cast<size_t>(Last)] = true;
        }
      }
      Last = static_cast<int>(I);
    }
    RemoveMarked(Drop);
  }
  // A blank right after a floating picture is removed. The loop runs backwards, so RemoveChar's
  // shifts only touch characters already checked.
  if (!Preformatted() && Images.Count() > 0)
    for (int I = Len() - 2; I >= 0; --I)
      if (Text[I] == ImgMark && Text[I + 1] == ' ') {
        TFloatingObj* Obj = Images.FindAt(I);
        if (Obj && Obj->Floating()) RemoveChar(I + 1);
      }
  for (int I = 0; I < Len(); ++I)
    if (Text[I] == NbspMark) {
      Text[I] = ' ';
      BreakFlags[I] = 'n';
    }
  {
    // A soft hyphen is a character of a single-byte code page. In a run of double-byte text the
    // byte 0xAD is the trail byte of a pair (the hiragana ku is 0x82 0xAD in Shift-JIS) or,
    // alone, a character of its own (the half-width katakana small yu): it stays, and no pair is
    // ever cut.
    std::vector<bool> Drop(Text.size(), false);
    bool Any = false;
    for (int I = 0; I < Len(); ++I)
      if (Text[I] == SoftHyphen && ByteClass(I) == 0) {
        const TFontObj* F = Fonts.GetFontObjAt(I);
        Drop[static_cast<size_t>(I)] = !(F && IsDoubleByteCharSet(F->TheFont.Charset()));
        Any = Any || Drop[static_cast<size_t>(I)];
      }
    if (Any) RemoveMarked(Drop);
  }
  // Blanks next to a forced break are removed, first those before the break and then those after
  // it.
  for (int I = Len() - 1; I >= 1; --I)
    if (Text[I] == BrkMark && Text[I - 1] == ' ') RemoveChar(I - 1);
  for (int I = Len() - 2; I >= 0; --I)
    if (Text[I] == BrkMark && Text[I + 1] == ' ') RemoveChar(I + 1);
  SourceIndex.clear();
  for (int I = 0; I < static_cast<int>(SourcePositions.size()); ++I)
    if (I == 0 || SourcePositions[I] != SourcePositions[I - 1] + 1)
      SourceIndex.push_back({I, SourcePositions[I]});
  SourcePositions.clear();
  // The extra flag lets the line breaking read BreakFlags[P + 1] at the last character.
  BreakFlags.push_back('y');
  Completed = true;
  FByteClasses.clear();
  CachedMinWidth = CachedMaxWidth = -1;
}

// Takes the last entry at or before the section index and adds the distance to it. With entries
// {0, 10} and {3, 40}, index 4 gives 41. Outside the text, or with no index, the result is -1.
int TSection::DocToSource(int Pos) {
  int I = Pos - FirstPosition;
  if (I < 0 || I >= Len() || SourceIndex.empty()) return -1;
  const IndexObj* Best = &SourceIndex[0];
  for (const IndexObj& O : SourceIndex) {
    if (O.Pos > I) break;
    Best = &O;
  }
  return Best->Index + (I - Best->Pos);
}

int TSection::SourceToDoc(int Pos, bool Previous) {
  (void)Previous;
  // The first run whose source range holds Pos wins. With runs {0, 10} of length 3 and {3, 40},
  // source 41 gives FirstPosition + 4 and source 20 gives -1.
  for (size_t K = 0; K < SourceIndex.size(); ++K) {
    int RunEnd = K + 1 < SourceIndex.size() ? SourceIndex[K + 1].Pos : Len();
    int Offset = Pos - SourceIndex[K].Index;
    if (Offset >= 0 && SourceIndex[K].Pos + Offset < RunEnd)
      return FirstPosition + SourceIndex[K].Pos + Offset;
  }
  return -1;
}

// Returns the first position whose source offset is Src or later. In the runs above, Src 20 falls
// in a gap and gives the start of the second run, FirstPosition + 3.
int TSection::SourceAtOrAfter(int Src) const {
  for (size_t K = 0; K < SourceIndex.size(); ++K) {
    const int RunEnd = K + 1 < SourceIndex.size() ? SourceIndex[K + 1].Pos : Len();
    const int RunLen = RunEnd - SourceIndex[K].Pos;
    if (RunLen <= 0) continue;
    const int LastSrc = SourceIndex[K].Index + RunLen - 1;
    if (LastSrc < Src) continue;
    return FirstPosition + SourceIndex[K].Pos + std::max(0, Src - SourceIndex[K].Index);
  }
  return -1;
}

bool TSection::CharAt(int Pos, char& Ch, int& Font) {
  int I = Pos - FirstPosition;
  if (I < 0 || I >= Len()) return false;
  Ch = Text[I];
  TFontObj* F = Fonts.GetFontObjAt(I);
  // Font is the run's index in Fonts, or -1 when no run covers the position.
  Font = F ? Fonts.IndexOf(F) : -1;
  return true;
}

void TSection::UseFont(TCanvas* Canvas, const TFontObj* F) {
  // SetFont is skipped when the canvas already holds this run's font. This only holds while
  // nothing else touches the canvas, which is why callers reset FCanvasFont after drawing objects.
  if (!F || F == FCanvasFont) return;
  Canvas->SetFont(F->TheFont);
  FCanvasFont = F;
}

int TSection::ByteClass(int I) const {
  // Classes: 0 is a single byte, 1 is a lead byte and 2 is the byte after a lead, whatever its
  // value. The cache is rebuilt only when its size no longer matches the text.
  if (FByteClasses.size() != Text.size()) {
    FByteClasses.assign(Text.size(), 0);
    for (size_t K = 0; K < Text.size(); ++K) {
      if (K > 0 && FByteClasses[K - 1] == 1) {
        FByteClasses[K] = 2;
      } else {
        const TFontObj* F = Fonts.GetFontObjAt(static_cast<int>(K));
        FByteClasses[K] = F && IsLeadByte(F->TheFont.Charset(), Text[K]) ? 1 : 0;
      }
    }
  }
  return I >= 0 && I < static_cast<int>(FByteClasses.size()) ? FByteClasses[static_cast<size_t>(I)] : 0;
}

int TSection::CharBytes(int I, int End) const {
  // A lead byte counts as two only when its trail byte still lies before End.
  return I + 1 < End && ByteClass(I) == 1 ? 2 : 1;
}

int TSection::DoubleByteBreak(int Start, int N) const {
  const int Next = Start + N;
  // When the character after the fitted part is a marker or a lead byte, the line can end right
  // there without cutting anything.
  if (Next < Len() && (Text[Next] == FmCtlMark || Text[Next] == ImgMark || ByteClass(Next) == 1)) return N;
  for (int K = Next - 1; K >= Start; --K) {
    switch (ByteClass(K)) {
      case 0:
        // A single-byte blank or marker ends the line after itself; other single bytes keep the
        // search going backwards.
        if (Text[K] == FmCtlMark || Text[K] == ImgMark || Text[K] == ' ') return K + 1 - Start;
        break;
      case 1:
        // A pair is never cut: the line ends before its lead byte, or, when the pair starts the
        // line (a room narrower than one character), after the whole pair.
        return K > Start ? K - Start : std::min(K + 2, Len()) - Start;
      default:
        // A trail byte closes a pair, so the line can end after it.
        return K + 1 - Start;
    }
  }
  // With nothing to end at, the fitted count stands.
  return N;
}

static bool IsMarker(char C) {
  return C == FmCtlMark || C == ImgMark || C == BrkMark;
}

int TSection::FontRunEnd(int I) const {
  // The first run that starts after I (runs are in position order).
  int Lo = 0, Hi = Fonts.Count();
  while (Lo < Hi) {
    const int Mid = (Lo + Hi) / 2;
    if (Fonts[Mid]->Pos <= I)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  return Lo < Fonts.Count() ? Fonts[Lo]->Pos : Len();
}

TFormControlObj* TSection::ControlAt(int I) const {
  for (TFormControlObj* C : FormControls)
    if (C->Pos == I) return C;
  return nullptr;
}

int TSection::MarkerWidth(int I) const {
  if (Text[I] == ImgMark) {
    TFloatingObj* Obj = Images.FindAt(I);
    // Floats stand beside the text and take no room in the line; a missing object counts as 0.
    if (!Obj || Obj->Floating()) return 0;
    return Obj->ImageWidth + Obj->HSpaceL + Obj->HSpaceR;
  }
  if (Text[I] == FmCtlMark) {
    TFormControlObj* C = ControlAt(I);
    return C ? C->Width() + C->HSpaceL + C->HSpaceR : 0;
  }
  return 0;
}

// Measures the text one piece at a time, each piece in one font and free of markers, and takes off
// the font's overhang for each piece.
int TSection::MeasureRun(TCanvas* Canvas, int Start, int N) {
  int W = 0;
  int I = Start;
  const int End = Start + N;
  while (I < End) {
    if (IsMarker(Text[I])) {
      W += MarkerWidth(I);
      ++I;
      continue;
    }
    TFontObj* F = Fonts.GetFontObjAt(I);
    int J = I;
    const int Stop = std::min(End, FontRunEnd(I));
    while (J < Stop && !IsMarker(Text[J])) ++J;
    UseFont(Canvas, F);
    W += Canvas->TextWidth(Text.substr(static_cast<size_t>(I), static_cast<size_t>(J - I))) -
         (F ? F->Overhang : 0);
    I = J;
  }
  return W;
}

// Returns how many characters from Start fit into Room, with a forced break counted as one more. A
// break right at Start gives 1. Arrange sets FNextBreak to -1 so that the first call searches.
int TSection::FitChars(TCanvas* Canvas, int Start, int Remaining, int Room) {
  int N = Remaining;
  int Extra = 0;
  // The next forced break, found once and kept while the lines move towards it (a scan of the
  // rest of the paragraph for every line would make long paragraphs quadratic).
  if (FNextBreak < Start) {
    const size_t P = Text.find(BrkMark, static_cast<size_t>(Start));
    FNextBreak = P == std::string::npos ? Len() : static_cast<int>(P);
  }
  if (FNextBreak < Start + Remaining) {
    if (FNextBreak == Start) return 1;
    N = FNextBreak - Start;
    Extra = 1;
  }
  // Fast path: nothing to measure when even the widest characters fit.
  TFontObj* First = Fonts.GetFontObjAt(Start);
  // The fast path applies only to a section with one font and no objects, at Start 0. The 64-bit
  // product keeps a long text from overflowing.
  if (Start == 0 && Fonts.Count() == 1 && Images.Count() == 0 && FormControls.empty() && First &&
      First->MaxCharWidth > 0 && static_cast<int64_t>(First->MaxCharWidth) * N <= Room)
    return N + Extra;
  int Used = 0;
  int I = Start;
  const int End = Start + N;
  while (I < End) {
    if (IsMarker(Text[I])) {
      // An image or control that does not fit ends the line (the caller takes at least one).
      const int W = MarkerWidth(I);
      // A result of 0 is possible here; Arrange then moves down or takes one character.
      if (Used + W > Room) return I - Start;
      Used += W;
      ++I;
      continue;
    }
    int J = I;
    const int Stop = std::min(End, FontRunEnd(I));
    while (J < Stop && !IsMarker(Text[J])) ++J;
    // Largest prefix of the run within the room that is left: the bound doubles until the
    // prefix overflows, then bisection, so a line costs about its own length, not the run's.
    const int RunLen = J - I;
    // With RunLen 100 and 70 characters fitting: 32 fits, so Lo becomes 32 and Hi 64; 64 fits, so
    // Lo becomes 64 and Hi 100; the bisection then settles on 70.
    int Lo = 0, Hi = std::min(RunLen, 32);
    while (Hi < RunLen && Used + MeasureRun(Canvas, I, Hi) <= Room) {
      Lo = Hi;
      Hi = std::min(RunLen, Hi * 2);
    }
    while (Lo < Hi) {
      int Mid = (Lo + Hi + 1) / 2;
      if (Used + MeasureRun(Canvas, I, Mid) <= Room)
        Lo = Mid;
      else
        Hi = Mid - 1;
    }
    // Only part of the run fits, so the line ends inside it.
    if (Lo < J - I) return I + Lo - Start;
    Used += MeasureRun(Canvas, I, J - I);
    I = J;
  }
  return N + Extra;
}

int TSection::ClearanceHeight(IndentManager* IMgr, int Y) const {
  // ClearMode 1 clears the left floats, 2 the right ones and 3 both. Floats with an open bottom
  // are ignored.
  if (!IMgr || ClearMode == 0) return 0;
  auto Bottom = [](const TFreeList<IndentRec>& L) {
    int B = 0;
    for (int I = 0; I < L.Count(); ++I)
      if (L[I]->Bottom < IndentManagerBasic::OpenBottom) B = std::max(B, L[I]->Bottom);
    return B;
  };
  int Level = 0;
  if (ClearMode == 1 || ClearMode == 3) Level = std::max(Level, Bottom(IMgr->LeftList));
  if (ClearMode == 2 || ClearMode == 3) Level = std::max(Level, Bottom(IMgr->RightList));
  // With the lowest float ending at 120 and Y at 100, the result is 19. It is never negative.
  return std::max(0, Level - Y - 1);
}

void TSection::PlaceFloat(int I, int Y, IndentManager* IMgr) {
  TFloatingObj* Obj = Images.FindAt(I);
  if (!Obj || !Obj->Floating()) return;
  int Indent = 0;
  // AddImageFloat gives back the float's indent, and FloatX adds it to the manager's left edge,
  // less the left spacing.
  IMgr->AddImageFloat(Y, Obj->ObjAlign == ALeft, Obj->ObjAlign == ARight, Obj->ImageWidth, Obj->ImageHeight,
                      Obj->HSpaceL, Obj->HSpaceR, Obj->VSpaceT, Obj->VSpaceB, Indent);
  Obj->Indent = Indent;
  Obj->FloatX = IMgr->LeftEdge + Indent - Obj->HSpaceL;
  Obj->FloatY = Y;
  // FloatBottom keeps the lowest float's bottom, so PaintHeight can cover floats that reach below
  // the text.
  FloatBottom = std::max(FloatBottom, Y + Obj->ImageHeight + Obj->VSpaceT + Obj->VSpaceB);
}

void TSection::FinishLine(TCanvas* Canvas, int Start, int Count, bool LastLine, int X, int& Y,
                          IndentManager* IMgr) {
  LineRec L;
  L.Start = Start;
  L.CharCount = Count;
  bool MarkersOnly = true;
  for (int I = Start; I < Start + Count; ++I)
    if (!IsMarker(Text[I])) MarkersOnly = false;
  int TextHeight = 0, Descent = 0;
  for (int I = Start; I < Start + Count; ++I) {
    // A line made only of markers takes no text height, except for a lone break, which keeps an
    // empty line as tall as its font.
    if (MarkersOnly && !(Count == 1 && Text[I] == BrkMark)) break;
    TFontObj* F = Fonts.GetFontObjAt(I);
    if (!F) continue;
    TextHeight = std::max(TextHeight, F->FontHeight);
    Descent = std::max(Descent, F->Descent);
  }
  int Above = 0, Below = 0;
  // Room from the line height setting is split with the larger half below: a setting of 20 with
  // text 15 high gives 2 above and 3 below.
  if (TextHeight < LineHeightSetting) {
    int Diff = LineHeightSetting - TextHeight;
    Above = Diff / 2;
    Below = Diff - Above;
  }
  // Images and controls of the line make it taller by their alignment.
  bool HasObjects = false;
  for (int I = Start; I < Start + Count; ++I) {
    if (Text[I] != ImgMark && Text[I] != FmCtlMark) continue;
    int H = 0;
    uint8_t Align = ABaseline;
    if (Text[I] == ImgMark) {
      TFloatingObj* Obj = Images.FindAt(I);
      if (!Obj || Obj->Floating()) continue;
      H = Obj->ImageHeight + Obj->VSpaceT + Obj->VSpaceB;
      Align = Obj->ObjAlign;
    } else {
      TFormControlObj* C = ControlAt(I);
      if (!C) continue;
      H = C->Height();
      Align = C->FormAlign;
    }
    HasObjects = true;
    int TH = TextHeight, TD = Descent;
    if (MarkersOnly && Align == AMiddle) {
      // Only a middle alignment centres on the font at the line start; on a line without text
      // the others measure from a text height of 0, so that the line holds the whole object.
      TFontObj* F = Fonts.GetFontObjAt(Start);
      TH = F ? F->FontHeight : 0;
      TD = F ? F->Descent : 0;
    }
    // A top-aligned object grows the line below, a middle one on both sides, and any other
    // alignment above, by its height less the ascent. A picture 40 high on a baseline, with a font
    // 16 high and a descent of 4, gives Above = 28.
    switch (Align) {
      case ATop:
        Below = std::max(Below, H - TH);
        break;
      case AMiddle: {
        const int Excess = std::max(0, H - TH);
        Below = std::max(Below, Excess / 2);
        Above = std::max(Above, Excess - Excess / 2);
        break;
      }
      default:
        Above = std::max(Above, H - (TH - TD));
        break;
    }
  }
  // A line of objects alone gets no descent, so nothing is left under them.
  if (MarkersOnly && HasObjects && TextHeight == 0) Descent = 0;
  // Trailing breaks and blanks do not count for the placement of the line.
  int Visible = Count;
  while (Visible > 0 && (Text[Start + Visible - 1] == BrkMark || Text[Start + Visible - 1] == ' ')) --Visible;
  const int Measured = MeasureRun(Canvas, Start, Visible);
  const int LeftSide = IMgr->LeftEdgeAt(Y);
  const int RightSide = IMgr->RightEdgeAt(Y);
  L.LineWidth = RightSide - LeftSide;
  // 2 centres, 3 aligns right and 4 justifies; anything else aligns left. The last line is never
  // justified, and a line without blanks gets no extra room.
  switch (Alignment) {
    case 2:
      L.Indent = ((LeftSide + RightSide) - Measured) / 2 - X;
      break;
    case 3:
      L.Indent = RightSide - X - Measured;
      break;
    case 4:
      L.Indent = LeftSide - X;
      if (!LastLine) {
        L.Extra = std::max(0, L.LineWidth - Measured);
        // The last character is not counted, so a trailing blank takes no share of the extra room.
        for (int I = Start; I < Start + Count - 1; ++I)
          if (Text[I] == ' ') ++L.SpaceCount;
        if (L.SpaceCount == 0) L.Extra = 0;
      }
      break;
    default:
      L.Indent = LeftSide - X;
  }
  L.LineHeight = TextHeight;
  L.Descent = Descent;
  L.SpaceBefore += Above;
  L.SpaceAfter = Below;
  L.PaintHeight = TextHeight + Below + Above;
  L.PaintX = X + L.Indent;
  L.PaintY = Y;  // the document Y of the line's top
  Lines.push_back(L);
  // FlowHeight grows by the same amount as Y, with the space above stored in SpaceBefore.
  FlowHeight += TextHeight + Below + L.SpaceBefore;
  Y += TextHeight + Below + Above;
  // Floats met inside the line go below it.
  for (int I = Start; I < Start + Count; ++I)
    if (Text[I] == ImgMark) {
      TFloatingObj* Obj = Images.FindAt(I);
      // Only floats that are not placed yet count; Arrange marks all of them INT_MIN beforehand.
      if (Obj && Obj->Floating() && Obj->FloatY == INT_MIN) PlaceFloat(I, Y, IMgr);
    }
}

// Completes the text if needed, measures fonts and objects, and steps down past floats when
// ClearMode asks. It then fits one line after another until the text ends, and returns the height
// of the flow. MaxWidth starts from the room and grows with wider objects and with words longer
// than the room.
int TSection::Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr,
                      int& MaxWidth, int& Curs) {
  (void)AHeight;
  if (!Completed) Complete();
  IndentManager Local;
  if (!IMgr) {
    Local.Reset(X, X + AWidth);
    IMgr = &Local;
  }
  FirstPosition = Curs;
  ArrangeX = X;
  // -1 makes FitChars search again for the first forced break.
  FNextBreak = -1;
  TopY = ContentTopY = PaintTopY = Y;
  Lines.clear();
  FCanvasFont = nullptr;
  FlowHeight = 0;
  FloatBottom = 0;
  if (Len() == 0) {
    FlowHeight = ClearanceHeight(IMgr, Y);
    MaxWidth = 0;
  } else {
    for (int I = 0; I < Fonts.Count(); ++I) Fonts[I]->Measure(Canvas);
    FCanvasFont = nullptr;
    MaxWidth = std::min(IMgr->RightEdgeAt(Y) - IMgr->LeftEdgeAt(Y), AWidth);
    LineRoom = IMgr->RightEdgeAt(Y) - IMgr->LeftEdgeAt(Y);
    for (int I = 0; I < Images.Count(); ++I) {
      TFloatingObj* Obj = Images[I];
      Obj->Measure(Canvas, Fonts.GetFontObjAt(Obj->Pos), LineRoom);
      // INT_MIN marks a float that is not placed yet; it is placed when its line is reached.
      Obj->FloatY = INT_MIN;
      MaxWidth = std::max(MaxWidth, Obj->ImageWidth + Obj->HSpaceL + Obj->HSpaceR);
    }
    for (TFormControlObj* C : FormControls)
      MaxWidth = std::max(MaxWidth, C->Width() + C->HSpaceL + C->HSpaceR);
    FCanvasFont = nullptr;
    int Clear = ClearanceHeight(IMgr, Y);
    // A record that holds only a height moves the text below the floats being cleared.
    if (Clear > 0) {
      LineRec Step;
      Step.LineHeight = Clear;
      Step.PaintY = Y;
      Lines.push_back(Step);
      FlowHeight += Clear;
      Y += Clear;
    }
    int Start = 0;
    bool Last = false;
    while (!Last) {
      // A float at the start of a line is placed before the line is fitted beside it.
      if (Start < Len() && Text[Start] == ImgMark) {
        TFloatingObj* Obj = Images.FindAt(Start);
        if (Obj && Obj->Floating() && Obj->FloatY == INT_MIN) PlaceFloat(Start, Y, IMgr);
      }
      const int Remaining = Len() - Start;
      const int Room = IMgr->RightEdgeAt(Y) - IMgr->LeftEdgeAt(Y);
      int N;
      if (Preformatted()) {
        // Preformatted lines end only at their line breaks.
        N = 0;
        while (N < Remaining && Text[Start + N] != BrkMark) ++N;
        if (N < Remaining) ++N;
      } else {
        N = FitChars(Canvas, Start, Remaining, Room);
      }
      // When nothing fits, the text moves down to where the room gets wider. If there is no such
      // place, one character is forced onto the line so the loop always advances.
      if (N == 0) {
        const int NextY = IMgr->NextWiderY(Y);
        if (NextY > Y) {
          LineRec Step;
          Step.LineHeight = NextY - Y;
          Step.PaintY = Y;
          Lines.push_back(Step);
          FlowHeight += NextY - Y;
          Y = NextY;
          continue;
        }
        N = 1;
      }
      int Count = N;
      if (N >= Remaining) {
        Count = Remaining;
        Last = true;
      } else if (!Preformatted()) {
        const int P = Start + N - 1;
        const char C = Text[P];
        auto SkipBlanks = [&](int End) {
          while (End < Len() && Text[End] == ' ') ++End;
          return End;
        };
        // The line ends right after a marker, a blank that may break or a WBR mark, and takes the
        // blanks that follow with it.
        if (C == FmCtlMark || C == ImgMark || C == BrkMark || (C == ' ' && BreakFlags[P] != 'n') ||
            BreakFlags[P] == 'a') {
          Count = SkipBlanks(P + 1) - Start;
        } else if (HasDoubleByteFont) {
          Count = SkipBlanks(Start + DoubleByteBreak(Start, N)) - Start;
        } else if ((Text[P + 1] == FmCtlMark || Text[P + 1] == ImgMark) && BreakFlags[P + 1] != 'n') {
          Count = N;
        } else {
          // Searches back for the last place the line may end: after a blank, hyphen, '?', object
          // or WBR mark.
          int B = P;
          while (B >= Start) {
            const char D = Text[B];
            if (((D == FmCtlMark || D == ImgMark || D == ' ' || D == '-' || D == '?') &&
                 BreakFlags[B] != 'n') ||
                BreakFlags[B] == 'a')
              break;
            --B;
          }
          if (B >= Start) {
            Count = SkipBlanks(B + 1) - Start;
          } else {
            // The word is longer than the room: down past floats when they end lower, else whole.
            const int NextY = IMgr->NextWiderY(Y);
            if (NextY > Y) {
              LineRec Step;
              Step.LineHeight = NextY - Y;
              Step.PaintY = Y;
              Lines.push_back(Step);
              FlowHeight += NextY - Y;
              Y = NextY;
              continue;
            }
            // The overlong word runs on to a hyphen or '?' (kept with it), or up to a blank or
            // marker that may break. MaxWidth grows to that line's width.
            int E = P;
            while (E < Len()) {
              const char D = Text[E];
              if (D == '-' || D == '?') break;
              if (E + 1 < Len() &&
                  (Text[E + 1] == FmCtlMark || Text[E + 1] == ImgMark || Text[E + 1] == BrkMark ||
                   Text[E + 1] == ' ') &&
                  BreakFlags[E + 1] != 'n')
                break;
              ++E;
            }
            Count = SkipBlanks(std::min(E + 1, Len())) - Start;
            MaxWidth = std::max(MaxWidth, MeasureRun(Canvas, Start, Count));
          }
        }
        // Blanks taken at the end may reach the end of the text, which makes this the last line.
        if (Start + Count >= Len()) {
          Count = Len() - Start;
          Last = true;
        }
      }
      FinishLine(Canvas, Start, Count, Last, X, Y, IMgr);
      Start += Count;
      if (Start >= Len()) Last = true;
    }
    if (Preformatted()) {
      int Widest = 0;
      // Preformatted lines never wrap, so the widest line sets MaxWidth.
      for (const LineRec& L : Lines) Widest = std::max(Widest, MeasureRun(Canvas, L.Start, L.CharCount));
      MaxWidth = std::max(MaxWidth, Widest);
    }
  }
  Curs += Len();
  PositionCount = Len();
  // The document gets the first baseline once: only while its value is still 0, and only from a
  // line that holds characters.
  if (ParentSectionList && ParentSectionList->FirstLineBaseline && *ParentSectionList->FirstLineBaseline == 0)
    for (const LineRec& L : Lines)
      if (L.CharCount > 0) {
        *ParentSectionList->FirstLineBaseline = L.PaintY + L.SpaceBefore + L.LineHeight - L.Descent;
        break;
      }
  // PaintHeight covers floats that reach below the flow, while ContentBottomY follows the flow
  // alone.
  PaintHeight = std::max(FlowHeight, FloatBottom - TopY);
  ContentBottomY = TopY + FlowHeight;
  PaintBottomY = TopY + PaintHeight;
  return FlowHeight;
}

// Returns the block's bottom in window coordinates; a block wholly outside ARect is not painted.
int TSection::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) {
  (void)IMgr, (void)XRef;
  const int Top = TopY - YRef;
  if (Len() == 0 || Top > ARect.Bottom || Top + PaintHeight < ARect.Top) return Top + FlowHeight;
  PaintLeft = X;
  const int DX = X - ArrangeX;  // a block painted away from where it was arranged (relative positions)
  FCanvasFont = nullptr;
  TSectionList* Doc = ParentSectionList;
  const bool Printing = Doc && Doc->Printing;
  for (LineRec& L : Lines) {
    const int LineTop = L.PaintY - YRef + L.SpaceBefore;
    // Lines without characters only hold height. The 2 pixels of slack keep the edge of a line
    // just above ARect from being missed.
    if (L.CharCount == 0 || LineTop + L.LineHeight + L.SpaceAfter < ARect.Top - 2 ||
        LineTop - L.SpaceBefore > ARect.Bottom)
      continue;
    if (Printing) {
      // A line that would cross the page's bottom starts the next page, unless it is taller
      // than a page (then it is cut).
      const int DocTop = L.PaintY, DocBottom = L.PaintY + L.SpaceBefore + L.LineHeight + L.SpaceAfter;
      // Take a page bottom of 1000 and a line from 980 to 1010, starting below YRef and shorter
      // than a page: the page bottom moves up to 980 and painting stops, so that line starts the
      // next page.
      if (DocTop > YRef && DocBottom > Doc->PrintPageBottom && DocTop < Doc->PrintPageBottom &&
          DocBottom - DocTop < ARect.Bottom - ARect.Top) {
        Doc->PrintPageBottom = DocTop;
        break;
      }
      if (DocTop >= Doc->PrintPageBottom) break;
    }
    const int Baseline = LineTop + L.LineHeight - L.Descent;
    int CX = L.PaintX + DX;
    int I = L.Start;
    const int End = L.Start + L.CharCount;
    // Justification shares the extra room among the blanks of the line.
    int SpacesLeft = L.SpaceCount, ExtraLeft = L.Extra;
    auto SpaceExtra = [&]() {
      if (SpacesLeft <= 0) return 0;
      const int E = ExtraLeft / SpacesLeft;
      ExtraLeft -= E;
      --SpacesLeft;
      return E;
    };
    while (I < End) {
      if (Text[I] == ImgMark) {
        TFloatingObj* Obj = Images.FindAt(I);
        if (Obj) {
          TFontObj* F = Fonts.GetFontObjAt(I);
          if (Obj->Floating()) {
            // Floats are drawn where PlaceFloat put them, and CX stays as it is.
            Obj->Draw(Canvas, Obj->FloatX + DX + Obj->HSpaceL, Obj->FloatY - YRef, Baseline, F);
          } else {
            Obj->Draw(Canvas, CX + Obj->HSpaceL, LineTop - L.SpaceBefore, Baseline, F);
            CX += Obj->ImageWidth + Obj->HSpaceL + Obj->HSpaceR;
          }
          // Drawing an object may change the canvas font.
          FCanvasFont = nullptr;
        }
        ++I;
        continue;
      }
      if (Text[I] == FmCtlMark) {
        if (TFormControlObj* C = ControlAt(I)) {
          const int H = C->Height();
          int CY;
          switch (C->FormAlign) {
            case ATop:
              CY = LineTop;
              break;
            case AMiddle:
              CY = LineTop + (L.LineHeight - H) / 2;
              break;
            default:
              CY = Baseline - H;
              break;
          }
          if (Printing)
            C->PrintLook(Canvas, CX + C->HSpaceL, CY);
          else
            C->ShowAt(CX + C->HSpaceL, CY, CY + YRef);
          if (C->Active && !Printing &&
              (dynamic_cast<TCheckBoxFormControlObj*>(C) || dynamic_cast<TRadioButtonFormControlObj*>(C))) {
            Canvas->Brush()->SetColor(clWhite);
            // The focus frame is a fixed square from 2 pixels before the control to 15 pixels
            // after it.
            Canvas->DrawFocusRect(TRect(CX + C->HSpaceL - 2, CY - 2, CX + C->HSpaceL + 15, CY + 15));
          }
          CX += C->Width() + C->HSpaceL + C->HSpaceR;
          FCanvasFont = nullptr;
        }
        ++I;
        continue;
      }
      if (Text[I] == BrkMark) {
        ++I;
        continue;
      }
      TFontObj* F = Fonts.GetFontObjAt(I);
      int J = I;
      // Justified lines go one word at a time, so the extra room can be added after each blank.
      if (L.Extra > 0) {
        // Justified: one word (with its blank) at a time.
        while (J < End && !IsMarker(Text[J]) && Fonts.GetFontObjAt(J) == F && Text[J] != ' ') ++J;
        if (J < End && Text[J] == ' ' && Fonts.GetFontObjAt(J) == F) ++J;
      } else {
        const int Stop = std::min(End, FontRunEnd(I));
        while (J < Stop && !IsMarker(Text[J])) ++J;
      }
      if (Doc && Doc->SelEnd > Doc->SelStart) {
        // A run is drawn in two looks where the selection starts or ends inside it (never
        // between the two bytes of a character).
        int SelS = Doc->SelStart - FirstPosition, SelE = Doc->SelEnd - FirstPosition;
        // A selection edge that falls on a trail byte moves past it, so the run is split only
        // between whole characters.
        if (ByteClass(SelS) == 2) ++SelS;
        if (ByteClass(SelE) == 2) ++SelE;
        if (I < SelS && J > SelS) J = SelS;
        if (I < SelE && J > SelE) J = SelE;
      }
      const std::string S = Text.substr(static_cast<size_t>(I), static_cast<size_t>(J - I));
      UseFont(Canvas, F);
      if (Printing && !Doc->PrintTableBackground && (F->TheFont.Color() & 0xE0E0) == 0xE0E0) {
        // Very light text stood on a background that is not printed: grey stays readable on paper.
        Canvas->Font()->SetColor(0xA0A0A0);
        FCanvasFont = nullptr;
      }
      const bool Selected = Doc && Doc->SelEnd > Doc->SelStart && FirstPosition + I >= Doc->SelStart &&
                            FirstPosition + I < Doc->SelEnd;
      if (Selected) {
        Canvas->Brush()->SetStyle(bsSolid);
        // Selected text swaps its colours: the text colour becomes the background, and the text
        // takes the background colour, or the inverse of its own colour when the background is
        // transparent.
        Canvas->Brush()->SetColor(static_cast<TColor>(F->TheFont.Color() & 0xFFFFFF));
        Canvas->Font()->SetColor(F->TheFont.bgColor == Transparent
                                     ? static_cast<TColor>(~F->TheFont.Color() & 0xFFFFFF)
                                     : static_cast<TColor>(F->TheFont.bgColor & 0xFFFFFF));
        FCanvasFont = nullptr;
      } else if (F->TheFont.bgColor != Transparent) {
        Canvas->Brush()->SetStyle(bsSolid);
        Canvas->Brush()->SetColor(static_cast<TColor>(F->TheFont.bgColor & 0xFFFFFF));
      } else {
        Canvas->Brush()->SetStyle(bsClear);
      }
      int Shift = 0;
      // SScript 2 raises the text by a third of its height; SScript 1 lowers it by half its
      // descent plus 1.
      if (F->SScript == 2) Shift = -(F->FontHeight / 3);
      if (F->SScript == 1) Shift = F->Descent / 2 + 1;
      // Text is placed by its top; the line's baseline lies one font ascent below.
      Canvas->TextOut(CX, Baseline - (F->FontHeight - F->Descent) + Shift, S);
      CX += Canvas->TextWidth(S) - F->Overhang;
      // A blank at the line's end gets no share of the extra room.
      if (L.Extra > 0 && S.back() == ' ' && J < End) CX += SpaceExtra();
      I = J;
    }
    if (Doc && Doc->CaretShown && !Printing) PaintCaret(Canvas, L, Baseline, DX, &L == &Lines.back());
  }
  return Top + FlowHeight;
}

void TSection::PaintCaret(TCanvas* Canvas, const LineRec& L, int Baseline, int DX, bool LastLine) {
  // The caret stands before the character at its position (after the last one at the end).
  const int I = ParentSectionList->CaretPos - FirstPosition, End = L.Start + L.CharCount;
  // A position at a line's end belongs to the next line's start, except on the last line.
  if (I < L.Start || I > End || (I == End && !LastLine)) return;
  // At the end of the text, the font of the last character sizes the caret.
  const TFontObj* F = Fonts.GetFontObjAt(std::min(I, std::max(0, Len() - 1)));
  if (!F) return;
  FCanvasFont = nullptr;
  const int X = L.PaintX + DX + MeasureRun(Canvas, L.Start, I - L.Start);
  FCanvasFont = nullptr;
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetColor(static_cast<TColor>(F->TheFont.Color()));
  Canvas->MoveTo(X, Baseline + F->Descent);
  Canvas->LineTo(X, Baseline + F->Descent - F->FontHeight);
}

// Returns the caret position nearest X: a point in a character's right half gives the position
// after it. A character at CX 100 and 10 wide, hit at X 106, gives I + N. Pairs are stepped over
// as one character.
int TSection::CharInLine(TCanvas* Canvas, const LineRec& L, int X, bool& InText) {
  FCanvasFont = nullptr;
  int CX = L.PaintX;
  InText = X >= CX;
  if (X < CX) return L.Start;
  int SpacesLeft = L.SpaceCount, ExtraLeft = L.Extra;
  const int End = L.Start + L.CharCount;
  for (int I = L.Start; I < End;) {
    const int N = CharBytes(I, End);
    int W = IsMarker(Text[I]) ? MarkerWidth(I) : MeasureRun(Canvas, I, N);
    if (L.Extra > 0 && Text[I] == ' ' && SpacesLeft > 0) {
      const int E = ExtraLeft / SpacesLeft;
      ExtraLeft -= E;
      --SpacesLeft;
      W += E;
    }
    if (X < CX + W) return X >= CX + W / 2 ? I + N : I;
    CX += W;
    I += N;
  }
  InText = false;
  return End;
}

int TSection::CursorAt(int X, int Y) {
  for (const LineRec& L : Lines) {
    if (L.CharCount == 0) continue;
    if (Y >= L.PaintY && Y < L.PaintY + L.SpaceBefore + L.LineHeight + L.SpaceAfter) {
      bool InText = false;
      // Hit tests happen outside painting, so the shared measuring canvas is used.
      int I = CharInLine(MeasureCanvas(), L, X, InText);
      // A position after the line's last character stays on the line.
      int LastChar = L.Start + L.CharCount;
      while (LastChar > L.Start && (Text[LastChar - 1] == BrkMark)) --LastChar;
      // A click past a line's end lands before its trailing break, not after it.
      I = std::min(I, LastChar);
      return FirstPosition + I;
    }
  }
  return -1;
}

bool TSection::LinkAt(int X, int Y, TUrlTarget*& UrlTarget, int& FormControl) {
  int IX = 0, IY = 0;
  TImageObj* Img = nullptr;
  // Pictures come before text. An image button takes the click point and counts as a control; then
  // an image map's area; then the run's link, where ISMAP adds the point, as in "url?12,30" for
  // the point (12, 30).
  if (Images.HitImage(X, Y, IX, IY, Img)) {
    // A form's image button acts as a link: a click on it submits the form with the point.
    if (TImageFormControlObj* Button = ParentSectionList ? ParentSectionList->ImageButtonOf(Img) : nullptr) {
      Button->PendingX = IX;
      Button->PendingY = IY;
      ParentSectionList->ActiveImageButton = Button;
      FormControl = 1;
      return true;
    }
    TFontObj* F = Fonts.GetFontObjAt(Img->Pos);
    if (Img->HasUseMap && ParentSectionList) {
      for (int I = 0; I < ParentSectionList->MapList.Count(); ++I) {
        TMapItem* M = ParentSectionList->MapList[I];
        if (M->Name == Img->MapName) return M->UrlAt(IX, IY, UrlTarget);
      }
    }
    if (F && !F->Url.empty()) {
      UrlTarget = new TUrlTarget();
      UrlTarget->Assign(Img->IsMap ? F->Url + "?" + IntToStr(IX) + "," + IntToStr(IY) : F->Url, F->Target);
      UrlTarget->ID = F->LinkID;
      if (ParentSectionList) ParentSectionList->ActiveLink = F;
      return true;
    }
    return false;
  }
  for (const LineRec& L : Lines) {
    if (L.CharCount == 0) continue;
    if (Y >= L.PaintY && Y < L.PaintY + L.SpaceBefore + L.LineHeight + L.SpaceAfter) {
      bool InText = false;
      // The character whose box holds X (not the nearest caret position).
      int CX = L.PaintX;
      if (X < CX) return false;
      FCanvasFont = nullptr;
      const int End = L.Start + L.CharCount;
      for (int I = L.Start, N = 1; I < End; I += N) {
        N = CharBytes(I, End);
        const int W = IsMarker(Text[I]) ? MarkerWidth(I) : MeasureRun(MeasureCanvas(), I, N);
        if (X < CX + W) {
          if (Text[I] == ImgMark || Text[I] == FmCtlMark) return false;
          TFontObj* F = Fonts.GetFontObjAt(I);
          if (!F || F->Url.empty()) return false;
          UrlTarget = new TUrlTarget();
          UrlTarget->Assign(F->Url, F->Target);
          UrlTarget->ID = F->LinkID;
          if (ParentSectionList) ParentSectionList->ActiveLink = F;
          return true;
        }
        // Each blank of a justified line counts an even share of the extra room here.
        CX += W + (L.Extra > 0 && Text[I] == ' ' && L.SpaceCount > 0 ? L.Extra / L.SpaceCount : 0);
      }
      (void)InText;
      return false;
    }
  }
  return false;
}

bool TSection::ObjectAt(int X, int Y, void*& Obj) {
  int IX = 0, IY = 0;
  TImageObj* Img = nullptr;
  if (!Images.HitImage(X, Y, IX, IY, Img)) return false;
  Obj = Img;
  return true;
}

bool TSection::CaretPoint(int Pos, int& X, int& Y) {
  const int I = Pos - FirstPosition;
  if (I < 0 || I > Len()) return false;
  for (const LineRec& L : Lines) {
    if (L.CharCount == 0) continue;
    // A position at a line boundary matches the end of the earlier line first.
    if (I >= L.Start && I <= L.Start + L.CharCount) {
      FCanvasFont = nullptr;
      X = L.PaintX + MeasureRun(MeasureCanvas(), L.Start, I - L.Start);
      Y = L.PaintY + L.SpaceBefore;
      return true;
    }
  }
  return false;
}

int TSection::SearchText(const std::string& S, bool MatchCase, int Start) {
  if (S.empty()) return -1;
  const int From = std::max(0, Start - FirstPosition);
  if (From >= Len()) return -1;
  size_t P;
  if (MatchCase) {
    P = Text.find(S, static_cast<size_t>(From));
  } else {
    // Without case matching, the pattern is cut to 255 characters and the whole text is lowercased
    // on each call.
    P = LowerCase(Text).find(LowerCase(S.substr(0, 255)), static_cast<size_t>(From));
  }
  return P == std::string::npos ? -1 : FirstPosition + static_cast<int>(P);
}

void TSection::ShiftY(int DY) {
  TSectionBase::ShiftY(DY);
  for (LineRec& L : Lines) L.PaintY += DY;
  for (int I = 0; I < Images.Count(); ++I)
    if (Images[I]->Floating() && Images[I]->FloatY != INT_MIN) Images[I]->FloatY += DY;
}

void TSection::CopySelection() {
  TSectionList* D = ParentSectionList;
  if (!D) return;
  for (const LineRec& L : Lines) {
    if (L.CharCount == 0) continue;
    const int LineStart = FirstPosition + L.Start, LineEnd = LineStart + L.CharCount;
    const int From = std::max(LineStart, D->SelStart), To = std::min(LineEnd, D->SelEnd);
    if (From >= To) continue;
    // A line copied from its start keeps its indent as groups of three blanks.
    if (From == LineStart)
      for (int I = 0; I < (L.PaintX - ArrangeX) / 35; ++I) D->CopyBuffer += "   ";
    for (int I = From; I < To; ++I) {
      const char C = Text[I - FirstPosition];
      if (C != BrkMark && C != ImgMark && C != FmCtlMark) D->CopyBuffer += C;
    }
    // Only a line selected up to its end gets a line break.
    if (To == LineEnd) D->CopyBuffer += "\r\n";
  }
}

void TSection::Register() {
  TSectionBase::Register();
}

bool TSection::MinWidthAtMost(TCanvas* Canvas, int Width) {
  // A cached minimum answers at once, but not when there are pictures, whose size may have changed
  // since it was cached.
  if (CachedMinWidth >= 0 && Images.Count() == 0) return CachedMinWidth <= Width;
  if (Images.Count() > 0 || !FormControls.empty() || Preformatted())
    return TSectionBase::MinWidthAtMost(Canvas, Width);
  if (!Completed) Complete();
  // The longest word in characters times the widest character of any run is an upper bound.
  int Longest = 0, Run = 0;
  // The count is a word's length in bytes; each blank, hyphen, '?' or break that may end a line
  // starts a new word.
  for (int I = 0; I < Len(); ++I) {
    const char C = Text[I];
    if (BreakFlags[I] == 'a') {
      // The character stays with its word; the line may end after it.
      Longest = std::max(Longest, ++Run);
      Run = 0;
    } else if ((C == ' ' || C == '-' || C == '?' || C == BrkMark) && BreakFlags[I] != 'n') {
      Run = 0;
    } else {
      Longest = std::max(Longest, ++Run);
    }
  }
  int Widest = 0;
  for (int F = 0; F < Fonts.Count(); ++F) {
    Fonts[F]->Measure(Canvas);
    Widest = std::max(Widest, Fonts[F]->MaxCharWidth);
  }
  // A word of 12 characters with a widest character of 10 needs at most 120 pixels, so a width of
  // 150 is known to be enough without measuring text.
  if (Widest > 0 && static_cast<int64_t>(Longest) * Widest <= Width) return true;
  return TSectionBase::MinWidthAtMost(Canvas, Width);
}

// Max is the widest piece between forced breaks, without trailing blanks, plus the width of all
// floats. Min is the widest of any word, any inline picture whose width is not a percentage, and
// all floats together. Pictures are measured with a width of 0.
void TSection::WidthRange(TCanvas* Canvas, int& Min, int& Max) {
  if (CachedMinWidth >= 0 && Images.Count() == 0) {
    Min = CachedMinWidth;
    Max = CachedMaxWidth;
    return;
  }
  if (!Completed) Complete();
  FCanvasFont = nullptr;
  int FloatTotal = 0, ImageMin = 0;
  for (int I = 0; I < Images.Count(); ++I) {
    TFloatingObj* Obj = Images[I];
    Obj->Measure(Canvas, Fonts.GetFontObjAt(Obj->Pos), 0);
    auto* Img = dynamic_cast<TImageObj*>(Obj);
    if (Obj->Floating())
      FloatTotal += Obj->ImageWidth + Obj->HSpaceL + Obj->HSpaceR;
    else if (!(Img && Img->WidthIsPercent))
      ImageMin = std::max(ImageMin, Obj->ImageWidth + Obj->HSpaceL + Obj->HSpaceR);
  }
  FCanvasFont = nullptr;
  Max = 0;
  for (int I = 0; I < Len();) {
    int J = I;
    while (J < Len() && Text[J] != BrkMark) ++J;
    int E = J;
    while (E > I && Text[E - 1] == ' ') --E;
    Max = std::max(Max, MeasureRun(Canvas, I, E - I));
    I = J + 1;
  }
  Max += FloatTotal;
  Min = ImageMin;
  auto IsCut = [&](int I) {
    const char C = Text[I];
    return ((C == ImgMark || C == BrkMark || C == ' ' || C == '-' || C == '?') && BreakFlags[I] != 'n') ||
           BreakFlags[I] == 'a';
  };
  for (int I = 0; I < Len();) {
    int J = I;
    if (HasDoubleByteFont && ByteClass(J) == 1) {
      // Every pair of double-byte text is a word of its own.
      J = std::min(Len(), J + 2);
    } else {
      while (J < Len() && !IsCut(J) && !(HasDoubleByteFont && ByteClass(J) == 1)) ++J;
    }
    // A character a line may end after (WBR) is measured with the word it ends.
    const int Word = J - I + (J < Len() && BreakFlags[J] == 'a' ? 1 : 0);
    Min = std::max(Min, MeasureRun(Canvas, I, Word));
    I = J;
    while (I < Len() && IsCut(I)) ++I;
  }
  Min = std::max(Min, FloatTotal);
  // Max is never below Min; both values are cached for the next call.
  Max = std::max(Max, Min);
  CachedMinWidth = Min;
  CachedMaxWidth = Max;
}
