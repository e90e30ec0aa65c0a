#include "htmlview/htmlbuilder.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "htmlview/docfiles.h"
#include "htmlview/htmlforms.h"
#include "htmlview/htmlobjects.h"
#include "htmlview/htmlpre.h"
#include "htmlview/htmltable.h"
#include "htmlview/readhtml.h"
#include "htmlview/stylepars.h"
#include "platform/core/classes.h"
#include "platform/core/fileutils.h"

namespace {

// ESC ( B and ESC ( J switch to single bytes, ESC $ @ and ESC $ B to pairs; the high bit of every
// byte is cleared; a pair (c1, c2) becomes its Shift-JIS lead and trail bytes.
std::string Iso2022JpToShiftJis(const std::string& S) {
  std::string R;
  R.reserve(S.size());
  bool Double = false;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '\x1b' && I + 2 < S.size()) {
      const char A = S[I + 1], B = S[I + 2];
      if (A == '(' && (B == 'B' || B == 'J')) {
        Double = false;
        I += 2;
        continue;
      }
      if (A == '$' && (B == '@' || B == 'B')) {
        Double = true;
        I += 2;
        continue;
      }
    }
    const int C1 = static_cast<unsigned char>(S[I]) & 0x7F;
    if (!Double || C1 < 33 || I + 1 >= S.size()) {
      R += static_cast<char>(C1);
      continue;
    }
    const int C2 = static_cast<unsigned char>(S[++I]) & 0x7F;
    // Rows 0x21-0x5E take the lead bytes 0x81-0x9F, rows 0x5F-0x7E those from 0xE0 on.
    const int Lead = C1 <= 94 ? (C1 + 1) / 2 + 112 : (C1 + 1) / 2 + 176;
    const int Trail = (C1 % 2 == 1) ? C2 + 31 + (C2 > 95 ? 1 : 0) : C2 + 126;
    R += static_cast<char>(Lead);
    R += static_cast<char>(Trail);
  }
  return R;
}

// The text the tokenizer reads for a document: ISO-2022-JP becomes Shift-JIS; pages in UTF-8,
// ISO-8859-2 and other declared sets become the program's own text; Shift-JIS and EUC-JP pages are
// read as Shift-JIS. ShiftJis tells whether the text is Shift-JIS, shown in fonts of that set.
std::string TokenizerText(const std::string& Source, bool& ShiftJis) {
  if (Source.find("\x1b$@") != std::string::npos || Source.find("\x1b$B") != std::string::npos) {
    ShiftJis = true;
    return Iso2022JpToShiftJis(Source);
  }
  const std::string Set = DeclaredCharset(Source);
  ShiftJis = IsShiftJisCharset(Set) || IsEucJpCharset(Set);
  return DocumentInCp1250(Source);
}

// The code page of Shift-JIS text: character references in it become its characters.
constexpr int ShiftJisCodePage = 932;

constexpr uint8_t ShiftJisCharSet = 128;
// The charset table marks EUC-JP with 30: such text is read as Shift-JIS, so its fonts take that set.
constexpr uint8_t EucJpMarker = 30;
uint8_t FontCharSet(uint8_t FromTable) {
  return FromTable == EucJpMarker ? ShiftJisCharSet : FromTable;
}

uint8_t AlignmentOf(const std::string& TextAlign) {
  const std::string A = LowerCase(TextAlign);
  if (A == "center") return 2;
  if (A == "right") return 3;
  if (A == "justify") return 4;
  return 1;
}

// The raw text of a SCRIPT element up to "</script>" (compared without case), line ends as CR LF;
// the tokenizer goes on after the end tag.
std::string ReadScriptText(THtmlTokenizer& Tok) {
  const bool Comments = Tok.CommentsEnabled;
  Tok.CommentsEnabled = false;
  std::string Text;
  static const std::string End = "</script";
  while (Tok.Ch != EofChar) {
    if (Tok.Ch == '\r')
      Text += "\r\n";
    else
      Text += Tok.Ch;
    Tok.ReadChar();
    if (Text.size() >= End.size() && LowerCase(Text.substr(Text.size() - End.size())) == End) {
      Text.resize(Text.size() - End.size());
      while (Tok.Ch != '>' && Tok.Ch != EofChar) Tok.ReadChar();
      break;
    }
  }
  Tok.CommentsEnabled = Comments;
  if (Tok.Ch == '>') Tok.GetCh();
  return Text;
}

class TBuilder {
 public:
  TBuilder(TSectionList* AList, const TMyFont& ABase, const TParseHandlers& AHandlers)
      : List(AList), Handlers(AHandlers) {
    TStyleList& Styles = List->Styles;
    if (!Styles.DefProp) {
      const double Points = ABase.Size() > 0 ? ABase.Size() : 12;
      Styles.Initialize(ABase.Name(), "Courier New", 10, 5, 1, true, 0x0000FF, 0x800080, 0xFF0000,
                        ColorToRGB(ABase.Color()) & 0xFFFFFF, Points);
    }
    auto* Base = new TProperties();
    Base->Copy(*Styles.DefProp);
    // The base font itself: its name, size and style stay what the caller gave.
    Base->Props[FontFamily] = ABase.Name();
    Base->Props[FontSize] = static_cast<double>(ABase.Size() > 0 ? ABase.Size() : 12);
    if (ABase.Style() & fsBold) Base->Props[FontWeight] = std::string("bold");
    if (ABase.Style() & fsItalic) Base->Props[FontStyle] = std::string("italic");
    Props.Add(Base);
    Tok.IDNameList = &List->IDNameList;
    Tok.OnInclude = Handlers.OnInclude;
  }

  // Plain text: every line a preformatted line, nothing recognised.
  void RunPlain(const std::string& Source) {
    PushProps("pre");
    InPre = true;
    TokenObj T;
    for (size_t I = 0; I <= Source.size(); ++I) {
      const char C = I < Source.size() ? Source[I] : '\n';
      if (C == '\n' || C == '\r') {
        if (C == '\r' && I + 1 < Source.size() && Source[I + 1] == '\n') ++I;
        Section()->AddToken(T);
        T.Clear();
        EndSection();
        continue;
      }
      T.AppendChar(C == '\t' ? ' ' : C, static_cast<int>(I));
      // Long lines go in pieces, so the buffer stays small.
      if (T.Length() >= 200) {
        Section()->AddToken(T);
        T.Clear();
      }
    }
    EndSection();
  }

  TBuilder(const TBuilder&) = delete;
  TBuilder& operator=(const TBuilder&) = delete;
  // A parse that ends with an error leaves the section it was filling; the tables it was reading
  // stay in the document, so that their links, anchors and controls are the document's.
  ~TBuilder() {
    delete Current;
    while (!Tables.empty()) {
      TableState& T = Tables.back();
      T.Outer->Add(T.Block.release());
      Tables.pop_back();
    }
  }

  void Run(const std::string& Source) {
    bool ShiftJis = false;
    Tok.Start(TokenizerText(Source, ShiftJis));
    if (ShiftJis) {
      Top().AssignCharSet(ShiftJisCharSet);
      FFont.reset();
      Tok.CodePage = ShiftJisCodePage;
    }
    Tok.GetToken();
    while (Tok.Sy != EofSy) {
      Symbol();
      if (Reuse)
        Reuse = false;
      else
        Tok.GetToken();
    }
    // A table left open ends with the document.
    while (!Tables.empty()) CloseTable();
    EndSection();
    if (PendingMap) PendingMap.reset();
  }

 private:
  using THandler = void (TBuilder::*)();

  struct Open {
    Symb Sym;
    TCellBasic* Cell;
    int PropDepth;
    int ListCount;
    std::string ListType = {};  // an OL's TYPE: the marker kind of its items that give none
  };
  TSectionList* List;
  const TParseHandlers& Handlers;
  THtmlTokenizer Tok;
  TPropStack Props;
  std::map<std::string, int> SkippedProps;  // pushes refused at the depth limit, by tag
  // The properties of the last element refused at the depth limit: its own, for what it makes of
  // itself (a rule's colour, a cell's background), kept off the stack so that they never reach the
  // element it stands in, nor the text after it.
  std::unique_ptr<TProperties> Unpushed;
  std::map<int, int> SkippedBlocks;  // blocks refused at the depth limit, by symbol
  std::unique_ptr<TMyFont> FFont;    // the font of the top properties, made on demand
  std::vector<Open> Stack;           // open block elements
  TSection* Current = nullptr;
  // The symbol in hand was read ahead (after a paragraph) and is handled next, without a new read.
  bool Reuse = false;
  int ListLevel = 0;
  bool InPre = false;
  // A line end that directly follows a P or BR inside PRE is not a line of its own: set by
  // those two, looked at by the symbol that follows.
  bool PreBreakTaken = false;
  bool AfterPreBreak = false;
  bool InTitle = false;
  bool NoBreak = false;
  bool InLink = false;
  std::string LinkUrl, LinkTarget;
  int LinkID = 0;
  int LinkIDs = 0;
  int BaseFontSize = 3;
  std::unique_ptr<TMapItem> PendingMap;
  int MapStray = 0;
  std::vector<std::string> PendingAnchors;
  std::map<size_t, bool> PlainList;  // open lists (by stack size at their level) shown without markers
  struct TableState {
    std::unique_ptr<TTableBlock> Block;  // the table's box; joins the cell around it when it ends
    ThtmlTable* Table = nullptr;         // the table inside the box
    TCellBasic* Outer;                   // the cell the table stands in
    size_t Depth;                        // size of Stack when the table opened
    int OuterPropDepth;                  // properties before "table"
    int PropDepth;                       // properties up to and with "table" (when it had room)
    int RowPropDepth;                    // properties up to and with the open row's "tr"
    bool RowOpen = false;                // a row takes cells (until TR, </TR>, CAPTION or </TABLE>)
    std::vector<int> SpanLeft;           // per column: rows still covered by a cell above
    int RowWidth = 0;                    // columns of the open row, those spanned into it included
    bool NoBreak = false;                // the no-break state outside the table
    uint8_t RowVAlign = 2;               // VALIGN of the open row
  };
  std::vector<TableState> Tables;
  int SkippedTables = 0;

  // ---- properties ----

  TProperties& Top() { return *Props.Last(); }
  // Opens the properties of an element and returns them: the element's own settings (ALIGN,
  // COLOR, ...) go there. Past the depth limit the stack keeps its top, and the element's own
  // properties live outside it until the next refusal.
  TProperties& PushProps(const std::string& Tag, const std::string& Pseudo = "") {
    const bool Refused = Props.Count() >= MaxPropertyDepth;
    auto* P = new TProperties();
    P->Inherit(Top());
    if (Refused) {
      ++SkippedProps[Tag];
      Unpushed.reset(P);
    } else {
      Props.Add(P);
      FFont.reset();
    }
    TProperties* StyleAttr = Tok.Attributes.StyleProperties();
    P->Combine(List->Styles, Tag, Tok.Attributes.ClassValue(), Tok.Attributes.IdValue(), Pseudo, StyleAttr,
               Props, Refused ? Props.Count() : Props.Count() - 1);
    return *P;
  }
  // Opens the properties of an element that sets nothing of its own: only its content takes them.
  void OpenProps(const std::string& Tag, const std::string& Pseudo = "") {
    if (Props.Count() < MaxPropertyDepth)
      PushProps(Tag, Pseudo);
    else
      ++SkippedProps[Tag];
  }
  // Removes the topmost entry of Tag, wherever it stands (the base entry stays): an end tag of an
  // inline element ends it even inside a block opened after it. The entries above it follow their
  // new parent; the blocks and tables opened above it keep their place in the stack.
  void PopProps(const std::string& Tag) {
    auto Skipped = SkippedProps.find(Tag);
    if (Skipped != SkippedProps.end() && Skipped->second > 0) {
      --Skipped->second;
      return;
    }
    for (int I = Props.Count() - 1; I >= 1; --I)
      if (Props[I]->PropTag == Tag) {
        Props.Delete(I);
        for (int J = I; J < Props.Count(); ++J) Props[J]->Update(*Props[J - 1], List->Styles, Props, J);
        for (Open& O : Stack)
          if (O.PropDepth > I) --O.PropDepth;
        for (TableState& T : Tables) {
          if (T.OuterPropDepth > I) --T.OuterPropDepth;
          if (T.PropDepth > I) --T.PropDepth;
          if (T.RowPropDepth > I) --T.RowPropDepth;
        }
        FFont.reset();
        return;
      }
  }
  void PopTo(int Depth) {
    if (Props.Count() > Depth && Depth >= 1) {
      while (Props.Count() > Depth) Props.Delete(Props.Count() - 1);
      FFont.reset();
    }
  }
  const TMyFont& Font() {
    if (!FFont) FFont.reset(Top().GetFont());
    return *FFont;
  }
  void AlignAttribute(TProperties& Own) {
    TAttribute* A = nullptr;
    if (!Tok.Attributes.Find(AlignSy, A)) return;
    std::string V = LowerCase(Trim(A->Text));
    if (V == "middle") V = "center";
    if (V == "left" || V == "center" || V == "right" || V == "justify") Own.AssignProp(V, TextAlign);
  }
  std::string AttrText(Symb Sy) {
    TAttribute* A = nullptr;
    return Tok.Attributes.Find(Sy, A) ? A->Text : std::string();
  }
  bool HasAttr(Symb Sy) {
    TAttribute* A = nullptr;
    return Tok.Attributes.Find(Sy, A);
  }
  int AttrValue(Symb Sy, int Default) {
    TAttribute* A = nullptr;
    return Tok.Attributes.Find(Sy, A) ? A->Value : Default;
  }

  // ---- sections ----

  TCellBasic* Cell() { return Stack.empty() ? static_cast<TCellBasic*>(List) : Stack.back().Cell; }

  TSection* Section() {
    if (!Current) {
      TProperties& P = Top();
      const uint8_t Align = AlignmentOf(PropString(P.Props[TextAlign]));
      const int LineHeight = P.GetLineHeight(0);
      if (InPre)
        Current = new TPreFormated(List, Font(), Align, 0, LineHeight);
      else
        Current = new TSection(List, Font(), Align, 0, LineHeight);
      Current->NoBreak = NoBreak;
      if (InLink) Current->StartLinkRun(Font(), LinkUrl, LinkTarget, LinkID, Top().LinkFonts());
    }
    return Current;
  }
  void EndSection() {
    if (!Current) return;
    Current->CompleteForCell();
    if (!PendingAnchors.empty() && !Current->EmptyForCell()) {
      for (const std::string& Name : PendingAnchors) List->IDNameList.AddObject(Name, Current);
      Current->HasAnchor = true;
      PendingAnchors.clear();
    }
    Cell()->Add(Current);
    Current = nullptr;
  }
  void FontChanged() {
    FFont.reset();
    if (!Current) return;
    if (InLink)
      Current->StartLinkRun(Font(), LinkUrl, LinkTarget, LinkID, Top().LinkFonts());
    else
      Current->StartLinkRun(Font(), "", "", 0, nullptr);
    // The innermost SUB or SUP decides the vertical shift of the run.
    int Shift = 0;
    for (int I = Props.Count() - 1; I >= 1 && Shift == 0; --I)
      Shift = Props[I]->PropTag == "sub" ? 1 : Props[I]->PropTag == "sup" ? 2 : 0;
    Current->Fonts.Last()->SScript = Shift;
  }

  // ---- blocks ----

  bool BlockRefused(Symb Sym) {
    if (static_cast<int>(Stack.size()) < MaxBlockDepth) return false;
    ++SkippedBlocks[Sym];
    return true;
  }
  void OpenBlock(Symb Sym, TBlock* B, int PropDepth) {
    EndSection();
    Cell()->Add(B);
    Stack.push_back({Sym, &B->Content, PropDepth, 0});
  }
  // Opens a block styled by the cascade for Tag.
  TBlock* StyledBlock(Symb Sym, const std::string& Tag, bool Align = true) {
    EndSection();
    const int Depth = Props.Count();
    TProperties& Own = PushProps(Tag);
    if (Align) AlignAttribute(Own);
    auto* B = new TBlock(List, Own, Cell(), Tag);
    OpenBlock(Sym, B, Depth);
    return B;
  }
  // Closes the innermost open block of symbol Sym (with everything opened inside it).
  void CloseBlock(Symb Sym) {
    auto Skipped = SkippedBlocks.find(Sym);
    if (Skipped != SkippedBlocks.end() && Skipped->second > 0) {
      --Skipped->second;
      return;
    }
    const size_t Floor = Tables.empty() ? 0 : Tables.back().Depth;
    for (size_t I = Stack.size(); I-- > Floor;)
      if (Stack[I].Sym == Sym) {
        EndSection();
        PopTo(Stack[I].PropDepth);
        while (Stack.size() > I) PopStack();
        return;
      }
  }
  // Leaves the innermost open element; its cell is complete.
  void PopStack() {
    const Symb Sym = Stack.back().Sym;
    if (Sym == OLSy || Sym == ULSy) --ListLevel;
    if (Sym == PreSy) {
      // However the PRE ends, the text after it is flowed text again.
      InPre = false;
      PreBreakTaken = false;
      Tok.KeepWhiteSpace = false;
    }
    DropLastBottomMargin(*Stack.back().Cell);
    Stack.pop_back();
  }
  void CloseParagraph() {
    if (!Stack.empty() && Stack.back().Sym == PSy) CloseBlock(PSy);
  }
  // A heading holds inline content and paragraphs only: a list, rule, PRE, table or division met
  // inside it ends it and follows it.
  void CloseHeading() {
    CloseParagraph();
    if (!Stack.empty() && Stack.back().Sym == HeadingSy) CloseBlock(HeadingSy);
  }
  // HR and PRE end a list item and are not shown inside a list (only in a block the item opens).
  bool SkippedInList() {
    CloseParagraph();
    if (Stack.empty()) return false;
    const Symb Sym = Stack.back().Sym;
    if (Sym == LISy) {
      CloseBlock(LISy);
      return true;
    }
    return Sym == OLSy || Sym == ULSy || Sym == DLSy;
  }

  // ---- tables ----

  // Closes open elements down to the table's own level (the open row's properties go too).
  void CloseToTable() {
    EndSection();
    TableState& T = Tables.back();
    NoBreak = T.NoBreak;
    while (Stack.size() > T.Depth) PopStack();
    PopTo(T.PropDepth);
    T.RowPropDepth = T.PropDepth;
    T.RowOpen = false;
  }
  uint8_t VAlignAttribute(uint8_t Default) {
    const std::string V = LowerCase(Trim(AttrText(VAlignSy)));
    if (V == "top" || V == "baseline") return 1;
    if (V == "middle") return 2;
    if (V == "bottom") return 3;
    return Default;
  }
  // A new row: TR with its attributes, or (Explicit false) the row a cell without TR starts.
  void StartRow(bool Explicit) {
    TableState& T = Tables.back();
    TProperties& Own = PushProps("tr");
    if (Explicit) AlignAttribute(Own);
    T.RowVAlign = Explicit ? VAlignAttribute(2) : 2;
    T.RowPropDepth = Props.Count();
    T.RowOpen = true;
    // The row's background colour and picture, from its attributes and its style; the cells
    // without their own take them when the table is laid out.
    static const TAttributeList None;
    T.Table->Rows.Add(new TCellList(Explicit ? Tok.Attributes : None, &Own));
    T.RowWidth = 0;
    for (int& S : T.SpanLeft)
      if (S > 0 && --S > 0) ++T.RowWidth;
  }
  int RowColumns(TCellList* Row) {
    int Col = 0;
    for (int I = 0; I < Row->Count(); ++I) Col += Row->Items(I) ? Row->Items(I)->ColSpan : 1;
    return Col;
  }
  // Spanned places of the current row are filled with empty entries up to the next free column.
  void SkipSpannedColumns() {
    TableState& T = Tables.back();
    TCellList* Row = T.Table->Rows.Last();
    int Col = RowColumns(Row);
    while (Col < static_cast<int>(T.SpanLeft.size()) && T.SpanLeft[Col] > 0) {
      Row->Add(nullptr);
      ++Col;
    }
  }
  // Leaves the open cell (and whatever it opened); the row's properties stay for the next cell.
  void EndCell() {
    EndSection();
    TableState& T = Tables.back();
    NoBreak = T.NoBreak;
    while (Stack.size() > T.Depth) PopStack();
    PopTo(T.RowPropDepth);
  }
  void StartCell(bool Header) {
    EndCell();
    TableState& T = Tables.back();
    if (!T.RowOpen) StartRow(false);
    SkipSpannedColumns();
    TCellList* Row = T.Table->Rows.Last();
    const int Col = RowColumns(Row);
    // A row wider than the layout can hold makes the page one the viewer cannot show, however its
    // width comes about: cells, their spans, or cells above spanning rows into it.
    const int ColSpan = std::max(AttrValue(ColSpanSy, 1), 1);
    if (ColSpan > MaxTableColumns - T.RowWidth) throw EProcessError("Table has too many Columns");
    T.RowWidth += ColSpan;
    const int RowSpan = std::clamp(AttrValue(RowSpanSy, 1), 1, 10000);
    auto* C = new TCellObj(List, ColSpan, RowSpan);
    C->Cell.OwnerTag = Header ? "th" : "td";
    C->VertAlign = VAlignAttribute(T.RowVAlign);
    Row->Add(C);
    if (static_cast<int>(T.SpanLeft.size()) < Col + ColSpan)
      T.SpanLeft.resize(static_cast<size_t>(Col + ColSpan), 0);
    for (int K = Col; K < Col + ColSpan; ++K) T.SpanLeft[K] = std::max(T.SpanLeft[K], RowSpan);
    const int Depth = Props.Count();
    TProperties& Own = PushProps(Header ? "th" : "td");
    C->TakeAttributes(Tok.Attributes, Own);
    if (PropString(Own.Props[TextAlign]) == "none")
      Own.Props[TextAlign] = std::string(Header ? "center" : "left");
    // NOWRAP keeps the cell's lines whole, unless the cell has a width in pixels.
    if (HasAttr(NoWrapSy) && !(C->WantedWidth > 0 && !C->WantedWidthPercent)) NoBreak = true;
    AlignAttribute(Own);
    Stack.push_back({Header ? THSy : TDSy, &C->Cell, Depth, 0});
  }
  // The table ends: it joins the cell around it after whatever was read before its first cell.
  void CloseTable() {
    CloseToTable();
    TableState& T = Tables.back();
    PopTo(T.OuterPropDepth);
    TCellBasic* Outer = T.Outer;
    TTableBlock* Block = T.Block.release();
    Tables.pop_back();
    Outer->Add(Block);
  }
  bool InTable() const { return !Tables.empty() && SkippedTables == 0; }

  // ---- lists ----

  void ListItem(const std::string& Tag) {
    const bool SameItem = !Stack.empty() && (Stack.back().Sym == LISy);
    if (SameItem) CloseBlock(LISy);
    CloseParagraph();
    if (!Stack.empty() && Stack.back().Sym == LISy) CloseBlock(LISy);
    if (BlockRefused(LISy)) return;
    const bool InList =
        !Stack.empty() && (Stack.back().Sym == OLSy || Stack.back().Sym == ULSy || Stack.back().Sym == DLSy);
    const Symb ListSym = InList ? Stack.back().Sym : (Tag == "li" ? ULSy : DLSy);
    const int Number = InList ? ++Stack.back().ListCount : 1;
    // An item's own TYPE wins over its list's.
    std::string TypeText = Trim(AttrText(TypeSy)).substr(0, 1);
    if (TypeText.empty() && InList) TypeText = Stack.back().ListType;
    EndSection();
    const int Depth = Props.Count();
    TProperties& Own = PushProps(Tag);
    TMarginArray VM;
    Own.GetMarginArray(VM);
    const std::string ListTag = ListSym == OLSy ? "ol" : ListSym == DLSy ? "dl" : "ul";
    auto* Li = new TBlockLI(List, BoxFromStyle(VM, 400, Own.EmSize, Own.ExSize), Cell(), ListTag, TypeText,
                            Number, std::max(ListLevel, 1), InList && PlainList.count(Stack.size()) > 0);
    Li->MarkerColor = Font().Color() & 0xFFFFFF;
    Li->MarkerFont.Assign(Font());
    Li->SetMarkerImage(Own.GetListStyleImage());
    // list-style-type from the style replaces what TYPE and the nesting gave.
    static const std::map<int, TListMarker> Markers = {{lbCircle, TListMarker::Circle},
                                                       {lbDecimal, TListMarker::Decimal},
                                                       {lbDisc, TListMarker::Disc},
                                                       {lbLowerAlpha, TListMarker::LowerAlpha},
                                                       {lbLowerRoman, TListMarker::LowerRoman},
                                                       {lbNone, TListMarker::None},
                                                       {lbSquare, TListMarker::Square},
                                                       {lbUpperAlpha, TListMarker::UpperAlpha},
                                                       {lbUpperRoman, TListMarker::UpperRoman}};
    const auto M = Markers.find(Own.GetListStyleType());
    if (M != Markers.end()) Li->Marker = M->second;
    OpenBlock(LISy, Li, Depth);
  }

  void OpenList(Symb Sym, const std::string& Tag) {
    CloseParagraph();
    if (BlockRefused(Sym)) return;
    TBlock* B = StyledBlock(Sym, Tag, false);
    if (Sym != DLSy) B->ListIndent = true;
    if (Sym == OLSy) {
      // START counts from 0 up; anything else numbers from 1.
      const int Start = AttrValue(StartSy, 1);
      Stack.back().ListCount = (Start >= 0 ? Start : 1) - 1;
      const std::string Type = Trim(AttrText(TypeSy));
      Stack.back().ListType = Type.empty() ? "1" : Type.substr(0, 1);
    }
    if (Sym == ULSy && HasAttr(PlainSy)) PlainList[Stack.size()] = true;
    if (Sym == OLSy || Sym == ULSy) ++ListLevel;
  }
  void CloseList(Symb Sym) {
    PlainList.erase(Stack.size());
    CloseBlock(Sym);
  }

  // ---- inline ----

  void InlineEnd(const std::string& Tag) {
    PopProps(Tag);
    FontChanged();
  }
  void EndLink() {
    InLink = false;
    LinkUrl.clear();
    LinkTarget.clear();
    PopProps("a");
    FontChanged();
  }
  void ReadSelect(TSelectFormControlObj* Sel) {
    bool InOpt = false;
    std::string Text, Value;
    bool Selected = false, HasValue = false;
    auto Finish = [&] {
      if (InOpt && Sel) Sel->AddOption(Trim(Text), HasValue ? Value : Trim(Text), Selected);
      InOpt = false;
    };
    for (;;) {
      Tok.GetToken();
      if (Tok.Sy == OptionSy) {
        Finish();
        InOpt = true;
        Text.clear();
        TAttribute* A = nullptr;
        HasValue = Tok.Attributes.Find(ValueSy, A);
        Value = HasValue ? A->Text : "";
        Selected = Tok.Attributes.Find(SelectedSy, A);
      } else if (Tok.Sy == TextSy) {
        if (InOpt) Text += Tok.Buff.AsString();
      } else if (Tok.Sy == OptionEndSy) {
        Finish();
      } else if (Tok.Sy == SelectEndSy) {
        Finish();
        return;
      } else if (Tok.Sy == EofSy || Tok.Sy == PSy || Tok.Sy == InputSy || Tok.Sy == TableSy ||
                 Tok.Sy == TableEndSy || Tok.Sy == TDSy || Tok.Sy == TRSy || Tok.Sy == TDEndSy) {
        Finish();
        // The structural symbol is handled as if it came after the list.
        Symbol();
        return;
      }
    }
  }
  void ReadTextArea(TTextAreaFormControlObj* Area) {
    std::string Line;
    for (;;) {
      Tok.GetTextAreaToken();
      if (Tok.Sy == TextAreaEndTagSy || Tok.Sy == EofSy) break;
      if (Tok.Sy == EolSy) {
        if (Area) Area->AddText(Line + "\r\n");
        Line.clear();
      } else {
        Line += Tok.Buff.AsString();
      }
    }
    if (Area && !Line.empty()) Area->AddText(Line);
  }

  // ---- the symbols: each tag, or kind of tag, has one handler ----

  // What a symbol leaves open inside PRE: text, the inline elements, forms, maps, paragraphs and
  // what ends the PRE; any other tag there is ignored.
  static bool ActsInPre(Symb Sy) {
    static const std::array<bool, 256> Acts = [] {
      std::array<bool, 256> A{};
      for (Symb S : {TextSy,  EolSy,   FontSy,   BaseFontSy, FontEndSy, ASy,       AEndSy, ImageSy,
                     PanelSy, InputSy, SelectSy, TextAreaSy, FormSy,    FormEndSy, PSy,    PEndSy,
                     MapSy,   PageSy,  ScriptSy, BRSy,       PreEndSy,  TDEndSy,   THEndSy})
        A[S] = true;
      for (Symb S : StyleTags) {
        A[S] = true;
        A[EndSymbolOf(S)] = true;
      }
      return A;
    }();
    return Acts[Sy];
  }
  // The inline elements that only change the font (their end tags end them).
  static constexpr Symb StyleTags[] = {BSy,   ISy,    EmSy, StrongSy, USy,    CiteSy, VarSy,   TTSy,  CodeSy,
                                       KbdSy, SampSy, SSy,  StrikeSy, SpanSy, BigSy,  SmallSy, SubSy, SupSy};

  static const std::array<THandler, 256>& HandlerTable() {
    static const std::array<THandler, 256> Table = [] {
      std::array<THandler, 256> T{};
      auto On = [&T](std::initializer_list<Symb> Symbols, THandler H) {
        for (Symb S : Symbols) T[S] = H;
      };
      On({TextSy}, &TBuilder::OnText);
      On({EolSy}, &TBuilder::OnLineEnd);
      On({TitleSy}, &TBuilder::OnTitle);
      On({ScriptSy}, &TBuilder::OnScript);
      On({MetaSy}, &TBuilder::OnMeta);
      On({LinkSy}, &TBuilder::OnLinkedStyleSheet);
      On({BgSoundSy}, &TBuilder::OnBgSound);
      On({StyleSy}, &TBuilder::OnStyleSheet);
      On({BodySy}, &TBuilder::OnBody);
      On({BaseSy}, &TBuilder::OnBase);
      On({MapSy}, &TBuilder::OnMap);
      On({PreSy}, &TBuilder::OnPre);
      On({PreEndSy}, &TBuilder::OnPreEnd);
      On({BRSy}, &TBuilder::OnBreak);
      On({WbrSy}, &TBuilder::OnWordBreak);
      for (Symb S : StyleTags) {
        T[S] = &TBuilder::OnStyleTag;
        T[EndSymbolOf(S)] = &TBuilder::OnStyleEnd;
      }
      On({FontSy, BaseFontSy}, &TBuilder::OnFont);
      On({FontEndSy}, &TBuilder::OnStyleEnd);
      On({ASy}, &TBuilder::OnAnchor);
      On({AEndSy}, &TBuilder::OnAnchorEnd);
      On({NoBrSy, NoBrEndSy}, &TBuilder::OnNoBreak);
      On({ImageSy}, &TBuilder::OnImage);
      On({PanelSy}, &TBuilder::OnPanel);
      On({InputSy, SelectSy, TextAreaSy}, &TBuilder::OnFormControl);
      On({FormSy}, &TBuilder::OnForm);
      On({FormEndSy}, &TBuilder::OnFormEnd);
      On({PSy}, &TBuilder::OnParagraph);
      On({PEndSy}, &TBuilder::OnParagraphEnd);
      On({HeadingSy}, &TBuilder::OnHeading);
      On({HeadingEndSy}, &TBuilder::OnHeadingEnd);
      On({DivSy, CenterSy, BlockQuoteSy, AddressSy}, &TBuilder::OnBlock);
      On({DivEndSy, CenterEndSy, BlockQuoteEndSy, AddressEndSy}, &TBuilder::OnBlockEnd);
      On({ULSy, DirSy, MenuSy, OLSy, DLSy}, &TBuilder::OnList);
      On({ULEndSy, DirEndSy, MenuEndSy, OLEndSy, DLEndSy}, &TBuilder::OnListEnd);
      On({LISy, DDSy, DTSy}, &TBuilder::OnListItem);
      On({HRSy}, &TBuilder::OnRule);
      On({PageSy}, &TBuilder::OnPageBreak);
      On({TableSy}, &TBuilder::OnTable);
      On({TRSy}, &TBuilder::OnRow);
      On({TDSy, THSy}, &TBuilder::OnCell);
      On({CaptionSy}, &TBuilder::OnCaption);
      On({TDEndSy, THEndSy, CaptionEndSy}, &TBuilder::OnCellEnd);
      On({TREndSy}, &TBuilder::OnRowEnd);
      On({TableEndSy}, &TBuilder::OnTableEnd);
      return T;
    }();
    return Table;
  }

  void Symbol() {
    if (InTitle) {
      if (Tok.Sy == TextSy) {
        List->Title += Tok.Buff.AsString();
        return;
      }
      InTitle = false;
      if (Tok.Sy == TitleEndSy) return;
    }
    if (PendingMap) {
      if (Tok.Sy == AreaSy) {
        PendingMap->AddArea(Tok.Attributes);
        return;
      }
      if (Tok.Sy == MapEndSy) {
        List->MapList.Add(PendingMap.release());
        return;
      }
      if (Tok.Sy == TextSy) return;
      if (++MapStray < 3) return;
      PendingMap.reset();  // a map without its end is dropped
    }
    AfterPreBreak = std::exchange(PreBreakTaken, false);
    if (InPre && !ActsInPre(Tok.Sy)) return;
    const THandler Handler = HandlerTable()[Tok.Sy];
    if (Handler) (this->*Handler)();
  }

  // Text; inside PRE its line ends become forced breaks.
  void OnText() {
    if (!InPre) {
      Section()->AddToken(Tok.Buff);
      return;
    }
    TokenObj T;
    int I = 0;
    if (AfterPreBreak && Tok.Buff.Length() > 0 && Tok.Buff.Chars(0) == '\r') I = 1;
    for (; I < Tok.Buff.Length(); ++I)
      T.AppendChar(Tok.Buff.Chars(I) == '\r' ? BrkMark : Tok.Buff.Chars(I), Tok.Buff.Positions(I));
    Section()->AddToken(T);
  }
  void OnLineEnd() {
    if (InPre && !AfterPreBreak) Section()->AddMarker(BrkMark, Tok.ChPos);
  }
  void OnTitle() { InTitle = true; }
  // SCRIPT: the raw text, handed to the viewer.
  void OnScript() {
    const std::string Name = AttrText(NameSy), Language = AttrText(LanguageSy);
    const std::string Text = ReadScriptText(Tok);
    if (Handlers.OnScript) Handlers.OnScript(Name, Language, Text);
  }
  void OnMeta() {
    const std::string HttpEq = AttrText(HttpEqSy), Name = AttrText(NameSy), Content = AttrText(ContentSy);
    uint8_t CharSet = 0;
    if (SameText(HttpEq, "content-type") && CharsetFromText(LowerCase(Content), CharSet)) {
      Top().AssignCharSet(FontCharSet(CharSet));
      FFont.reset();
      if (FontCharSet(CharSet) == ShiftJisCharSet) Tok.CodePage = ShiftJisCodePage;
    }
    if (Handlers.OnMeta) Handlers.OnMeta(HttpEq, Name, Content);
  }
  void OnLinkedStyleSheet() {
    const std::string Rel = LowerCase(Trim(HasAttr(RelSy) ? AttrText(RelSy) : AttrText(RevSy)));
    const std::string Href = AttrText(HrefSy);
    if (Rel != "stylesheet" || Href.empty() || !Handlers.OnStyleSheet) return;
    std::string Sheet, Base;
    if (!Handlers.OnStyleSheet(Href, Sheet, Base) || Sheet.empty()) return;
    size_t I = 0;
    auto Next = [&]() -> char {
      // A line end (CR, LF or the pair) and a tab read as one blank: a value or selector that goes
      // on in the next line keeps its words apart.
      if (I >= Sheet.size()) return EofChar;
      const char C = Sheet[I++];
      if (C == '\r' && I < Sheet.size() && Sheet[I] == '\n') ++I;
      return C == '\t' || C == '\r' || C == '\n' ? ' ' : C;
    };
    char Ch = Next();
    // A sheet that stops at a stray "<" goes on after it.
    while (Ch != EofChar) {
      ReadStyleSheet(List->Styles, Ch, Next, Base);
      if (Ch != EofChar) Ch = Next();
    }
  }
  void OnBgSound() {
    if (Handlers.OnSoundRequest && HasAttr(SrcSy))
      Handlers.OnSoundRequest(AttrText(SrcSy), AttrValue(LoopSy, 1));
  }
  void OnStyleSheet() {
    char Ch = Tok.Ch;
    ReadStyleSheet(
        List->Styles, Ch,
        [this]() {
          Tok.ReadChar();
          return Tok.Ch;
        },
        "", [this](size_t Ahead) { return Tok.PeekChar(Ahead); });
    // The tokenizer goes on at the "<" of the end tag.
  }
  // Blanks and processing instructions ("<?xml ...?>", which the tokenizer hands on as text): the
  // prolog of an XHTML page, nothing the page shows on purpose.
  static bool OnlyBlanksAndDeclarations(const std::string& Text) {
    for (size_t I = 0;;) {
      I = Text.find_first_not_of(' ', I);
      if (I == std::string::npos) return true;
      if (Text.compare(I, 2, "<?") != 0) return false;
      const size_t End = Text.find("?>", I + 2);
      if (End == std::string::npos) return false;
      I = End + 2;
    }
  }
  static bool CellEmpty(const TCellObj* C) { return !C || C->Cell.Count() == 0; }
  // Nothing shown yet: no block or section kept in the body, in an open cell or in a cell of an
  // open table (the page's first table joins the body only at its end), and the section being
  // filled holds no more than blanks and the XML declaration.
  bool BodyEmpty() const {
    if (List->Count() != 0) return false;
    for (const Open& O : Stack)
      if (O.Cell->Count() != 0) return false;
    for (const TableState& T : Tables) {
      if (T.Outer->Count() != 0 || (T.Table->Caption && !CellEmpty(T.Table->Caption.get()))) return false;
      for (int R = 0; R < T.Table->Rows.Count(); ++R) {
        const TCellList* Row = T.Table->Rows[R];
        for (int C = 0; C < Row->Count(); ++C)
          if (!CellEmpty(Row->Items(C))) return false;
      }
    }
    return !Current || (Current->ClearMode == 0 && OnlyBlanksAndDeclarations(Current->Text));
  }
  // The properties of BODY. Inside the page's first table they go beneath the table's own, so
  // that the cells and the page after the table take them too.
  TProperties& PushBodyProps() {
    if (Tables.empty() || Props.Count() >= MaxPropertyDepth) return PushProps("body");
    auto* P = new TProperties();
    P->Inherit(*Props[0]);
    Props.Insert(1, P);
    P->Combine(List->Styles, "body", Tok.Attributes.ClassValue(), Tok.Attributes.IdValue(), "",
               Tok.Attributes.StyleProperties(), Props, 1);
    for (int J = 2; J < Props.Count(); ++J) Props[J]->Update(*Props[J - 1], List->Styles, Props, J);
    for (Open& O : Stack) ++O.PropDepth;
    for (TableState& T : Tables) {
      ++T.OuterPropDepth;
      ++T.PropDepth;
      ++T.RowPropDepth;
    }
    FFont.reset();
    return *P;
  }
  // BODY counts only before the page shows anything; a later one (a second page pasted after the
  // first) changes neither its colours nor its margins.
  void OnBody() {
    if (!BodyEmpty()) return;
    // The XML declaration before it is no text of the page: the page begins with its body.
    if (Current && Current->Text.find("<?") != std::string::npos) {
      delete Current;
      Current = nullptr;
    }
    TProperties& Body = PushBodyProps();
    TAttribute* A = nullptr;
    if (Tok.Attributes.Find(MarginWidthSy, A)) List->MarginWidth = std::clamp(A->Value, 0, 200);
    if (Tok.Attributes.Find(MarginHeightSy, A)) List->MarginHeight = std::clamp(A->Value, 0, 200);
    int32_t C;
    if (Tok.Attributes.Find(TextSy, A) && ColorFromString(A->Text, false, C)) {
      Body.AssignProp(static_cast<int>(C | PaletteRelative), Color);
      // The elements opened inside the table follow their parent's new colour.
      if (const int At = Props.IndexOf(&Body); At >= 1)
        for (int J = At + 1; J < Props.Count(); ++J) Props[J]->Update(*Props[J - 1], List->Styles, Props, J);
    }
    if (Tok.Attributes.Find(BGColorSy, A) && ColorFromString(A->Text, false, C))
      List->SetBackgroundColour(C & 0xFFFFFF);
    const int32_t StyleBg = Body.GetBackgroundColor();
    if (StyleBg != Transparent) List->SetBackgroundColour(StyleBg & 0xFFFFFF);
    if (Tok.Attributes.Find(BackgroundSy, A)) List->SetBackgroundName(A->Text);
    List->SetBodyBlock(std::make_unique<TBodyBlock>(Body));
    // The link colours of the page: the rules every later link takes its colours from (OLINK also
    // makes the document show links under the pointer in their hover colour).
    static const std::pair<Symb, const char*> LinkColours[] = {
        {LinkSy, "::link"}, {VLinkSy, "::visited"}, {OLinkSy, "::hover"}};
    for (const auto& [Attribute, Key] : LinkColours)
      if (Tok.Attributes.Find(Attribute, A)) List->Styles.AddModifyProp(Key, "color", A->Text);
    FFont.reset();
    FontChanged();
  }
  void OnBase() {
    if (HasAttr(HrefSy)) List->BaseURL = AttrText(HrefSy);
    if (HasAttr(TargetSy)) List->BaseTarget = AttrText(TargetSy);
  }
  void OnMap() {
    MapStray = 0;
    PendingMap = std::make_unique<TMapItem>();
    PendingMap->Name = UpperCase(AttrText(NameSy));
  }
  void OnPre() {
    CloseHeading();
    if (SkippedInList()) return;
    EndSection();
    if (BlockRefused(PreSy)) return;
    StyledBlock(PreSy, "pre", false);
    InPre = true;
    Tok.KeepWhiteSpace = true;
    Section();
  }
  void OnPreEnd() {
    if (InPre) CloseBlock(PreSy);
  }
  void OnBreak() {
    if (HasAttr(ClearSy)) {
      // The next text starts below the floats on that side.
      EndSection();
      const std::string C = LowerCase(AttrText(ClearSy));
      Section()->ClearMode = C == "left" ? 1 : C == "right" ? 2 : 3;
    } else {
      Section()->AddMarker(BrkMark, Tok.ChPos);
    }
    PreBreakTaken = InPre;
  }
  // WBR: a place where a line may end inside a no-break run.
  void OnWordBreak() {
    if (NoBreak && Current) Current->AddBreakOpportunity();
  }
  void OnStyleTag() {
    OpenProps(StyleTagName(Tok.Sy));
    FontChanged();
  }
  void OnStyleEnd() { InlineEnd(Tok.Sy == FontEndSy ? "font" : StyleTagName(Tok.Sy)); }
  static const std::string& StyleTagName(Symb Sy) {
    static const std::array<std::string, 256> Names = [] {
      std::array<std::string, 256> N;
      for (Symb S : StyleTags) N[S] = N[EndSymbolOf(S)] = TagName(S);
      return N;
    }();
    return Names[Sy];
  }
  void OnFont() {
    const bool Base = Tok.Sy == BaseFontSy;
    TProperties& Own = PushProps("font");
    TAttribute* A = nullptr;
    if (Tok.Attributes.Find(SizeSy, A)) {
      const std::string T = Trim(A->Text);
      int N = AttrValue(SizeSy, 3);
      if (!T.empty() && (T[0] == '+' || T[0] == '-')) N = BaseFontSize + N;
      N = std::clamp(N, 1, 7);
      if (Base) BaseFontSize = N;
      static const int Text[7] = {8, 10, 12, 14, 18, 24, 36};
      static const int Pre[7] = {7, 8, 10, 12, 15, 20, 30};
      const double Def = List->Styles.DefPointSize;
      Own.AssignProp(Def * (InPre ? Pre : Text)[N - 1] / 12.0, FontSize);
    }
    if (Tok.Attributes.Find(ColorSy, A)) {
      int32_t C;
      if (ColorFromString(A->Text, false, C)) Own.AssignProp(static_cast<int>(C | PaletteRelative), Color);
    }
    if (!Base && Tok.Attributes.Find(FaceSy, A)) {
      const std::string F = FirstAvailableFont(A->Text);
      if (!F.empty()) Own.AssignProp(F, FontFamily);
    }
    uint8_t CharSet = 0;
    if (Tok.Attributes.Find(CharSetSy, A) && CharsetFromText(LowerCase(A->Text), CharSet))
      Own.AssignCharSet(FontCharSet(CharSet));
    FFont.reset();
    FontChanged();
  }
  void OnAnchor() {
    TAttribute* A = nullptr;
    const bool Href = Tok.Attributes.Find(HrefSy, A);
    if (Href) {
      if (InLink) EndLink();
      LinkUrl = A->Text;
      LinkTarget = AttrText(TargetSy);
      LinkID = ++LinkIDs;
      InLink = true;
    }
    OpenProps("a", Href ? "link" : "");
    if (Tok.Attributes.Find(NameSy, A)) {
      std::string Name = UpperCase(Trim(A->Text));
      if (!Name.empty() && Name[0] == '#') Name.erase(0, 1);
      // The anchor names the section that holds the next character (entered when the section is
      // kept; an empty one passes its anchors on to the next).
      if (!Name.empty()) PendingAnchors.push_back(Name);
    }
    FontChanged();
  }
  void OnAnchorEnd() {
    if (InLink)
      EndLink();
    else
      InlineEnd("a");
  }
  void OnNoBreak() {
    NoBreak = Tok.Sy == NoBrSy;
    if (Current) Current->NoBreak = NoBreak;
  }
  void OnImage() {
    TSection* S = Section();
    TProperties& Own = PushProps("img");
    auto* Img = new TImageObj(List, S->Len(), Tok.Attributes);
    Img->ApplyStyle(Own);
    S->AppendImage(Img, Tok.ChPos);
    PopProps("img");
  }
  void OnPanel() {
    TSection* S = Section();
    OpenProps("panel");
    S->AppendImage(new TPanelObj(List, S->Len(), Tok.Attributes), Tok.ChPos);
    PopProps("panel");
  }
  void OnFormControl() {
    const Symb Sy = Tok.Sy;
    TSection* S = Section();
    const std::string Tag = TagName(Sy);
    TProperties& Own = PushProps(Tag);
    TFormControlObj* C = CreateFormControl(List, Sy, S->Len(), Tok.Attributes, Own);
    if (C) {
      if (auto* Image = dynamic_cast<TImageFormControlObj*>(C)) {
        S->AppendImage(Image->MyImage, Tok.ChPos);
      } else if (!dynamic_cast<THiddenFormControlObj*>(C)) {
        S->AppendFormControl(C, Tok.ChPos);
      }
    }
    if (Sy == SelectSy) ReadSelect(dynamic_cast<TSelectFormControlObj*>(C));
    if (Sy == TextAreaSy) ReadTextArea(dynamic_cast<TTextAreaFormControlObj*>(C));
    if (C) C->ResetToValue();
    PopProps(Tag);
  }
  void OnForm() {
    CloseHeading();
    List->CurrentForm = new ThtmlForm(List, Tok.Attributes);
    if (!BlockRefused(FormSy)) StyledBlock(FormSy, "form");
  }
  void OnFormEnd() {
    CloseBlock(FormSy);
    List->CurrentForm = nullptr;
  }
  // P: one paragraph for a run of P and </P> tags that follow one another; the last P's
  // attributes count. The symbol after the run is read ahead and handled next.
  void OnParagraph() {
    CloseParagraph();
    TAttributeList Last;
    Last.Swap(Tok.Attributes);
    for (Tok.GetToken(); Tok.Sy == PSy || Tok.Sy == PEndSy; Tok.GetToken())
      if (Tok.Sy == PSy) Last.Swap(Tok.Attributes);
    Reuse = true;
    Tok.Attributes.Swap(Last);
    if (!BlockRefused(PSy)) StyledBlock(PSy, "p");
    Tok.Attributes.Swap(Last);
    PreBreakTaken = InPre;
  }
  void OnParagraphEnd() { CloseParagraph(); }
  // H1-H6; a heading of another level (H7, a bare H) is no heading at all.
  void OnHeading() {
    if (Tok.HeadingLevel < 1 || Tok.HeadingLevel > 6) return;
    CloseHeading();
    if (BlockRefused(HeadingSy)) return;
    StyledBlock(HeadingSy, "h" + std::to_string(Tok.HeadingLevel));
  }
  void OnHeadingEnd() {
    if (Tok.HeadingLevel >= 1 && Tok.HeadingLevel <= 6) CloseBlock(HeadingSy);
  }
  // A CENTER in a heading centres it; the other blocks end it.
  void OnBlock() {
    if (Tok.Sy == CenterSy)
      CloseParagraph();
    else
      CloseHeading();
    if (BlockRefused(Tok.Sy)) return;
    StyledBlock(Tok.Sy, TagName(Tok.Sy), Tok.Sy == DivSy);
  }
  void OnBlockEnd() { CloseBlock(StartSymbolOf(Tok.Sy)); }
  static Symb StartSymbolOf(Symb End) { return static_cast<Symb>(End - HtmlEndSy + HtmlSy); }
  // DIR and MENU are read as UL.
  static Symb ListSymbolOf(Symb Start) { return Start == DirSy || Start == MenuSy ? ULSy : Start; }
  void OnList() {
    CloseHeading();
    OpenList(ListSymbolOf(Tok.Sy), TagName(Tok.Sy));
  }
  void OnListEnd() { CloseList(ListSymbolOf(StartSymbolOf(Tok.Sy))); }
  void OnListItem() {
    CloseHeading();
    ListItem(TagName(Tok.Sy));
  }
  void OnRule() {
    CloseHeading();
    if (SkippedInList()) return;
    EndSection();
    if (BlockRefused(HRSy)) return;
    const int Depth = Props.Count();
    TProperties& Own = PushProps("hr");
    auto* Blk = new TBlock(List, Own, Cell(), "hr");
    TAttribute* A = nullptr;
    const int Size = Tok.Attributes.Find(SizeSy, A) ? A->Value : 0;
    const std::string Align = Tok.Attributes.Find(AlignSy, A) ? A->Text : "";
    const bool NoShade = Tok.Attributes.Find(NoShadeSy, A);
    // COLOR is the rule's colour unless a style rule or the STYLE attribute gives one; a colour
    // the rule only inherits (the text colour around it) leaves it etched.
    int32_t C;
    if (Tok.Attributes.Find(ColorSy, A) && ColorFromString(A->Text, false, C))
      Own.AssignProp(static_cast<int>(C | PaletteRelative), Color);
    const int32_t Colour = Own.GetFontColor();
    if (Tok.Attributes.Find(WidthSy, A) && A->Value >= 1 && Blk->StyleBoxValues) {
      // A narrower rule stands left, right or (the default) centred in the room.
      TMarginArray& VM = *Blk->StyleBoxValues;
      const bool Percent = A->Text.find('%') != std::string::npos;
      if (!Percent || A->Value <= 100) {
        VM[MI(WidthProp)] = Percent ? TPropValue(std::to_string(A->Value) + "%") : TPropValue(A->Value);
        const std::string Al = LowerCase(Trim(Align));
        if (Al != "left") VM[MI(MarginLeft)] = std::string("auto");
        if (Al != "left" && Al != "right") VM[MI(MarginRight)] = std::string("auto");
      }
    }
    Blk->Content.Add(new THorzLine(List, Size, Align, NoShade, Colour));
    Cell()->Add(Blk);
    PopTo(Depth);
  }
  // A page break only breaks the printed page: the paragraph it stands in goes on after it.
  void OnPageBreak() {
    EndSection();
    Cell()->Add(new TPageBreak(List));
  }
  void OnTable() {
    if (static_cast<int>(Tables.size()) >= MaxTableDepth) {
      ++SkippedTables;  // its cells flow into the enclosing cell
      return;
    }
    CloseHeading();
    EndSection();
    // ALIGN=CENTER centres the table; without an ALIGN of its own it follows the text around
    // it (<center>, a centred or right-aligned division).
    const std::string Own = LowerCase(Trim(AttrText(AlignSy)));
    const std::string Around = LowerCase(PropString(Top().Props[TextAlign]));
    const uint8_t BlockAlign = Own == "center"      ? ACenter
                               : !Own.empty()       ? ANone
                               : Around == "center" ? ACenter
                               : Around == "right"  ? ARight
                                                    : ANone;
    TableState S;
    S.OuterPropDepth = Props.Count();
    TProperties& TableProps = PushProps("table");
    S.Table = new ThtmlTable(List, Tok.Attributes);
    S.Block = std::make_unique<TTableBlock>(List, TableProps, Cell(), Tok.Attributes, S.Table, BlockAlign);
    S.Outer = Cell();
    S.Depth = Stack.size();
    S.PropDepth = S.RowPropDepth = Props.Count();
    S.NoBreak = NoBreak;
    Tables.push_back(std::move(S));
  }
  void OnRow() {
    if (!InTable()) return;
    CloseToTable();
    StartRow(true);
  }
  void OnCell() {
    if (InTable()) StartCell(Tok.Sy == THSy);
  }
  void OnCaption() {
    if (!InTable()) return;
    CloseToTable();
    ThtmlTable* T = Tables.back().Table;
    if (T->Caption) return;
    T->Caption = std::make_unique<TCellObj>(List);
    T->Caption->Cell.OwnerTag = "caption";
    T->CaptionOnTop = LowerCase(Trim(AttrText(AlignSy))) != "bottom";
    const int Depth = Props.Count();
    OpenProps("caption");
    Stack.push_back({CaptionSy, &T->Caption->Cell, Depth, 0});
  }
  // </TD>, </TH> end a PRE left open in the cell, then the cell; </CAPTION> ends the caption.
  void OnCellEnd() {
    if (InPre) CloseBlock(PreSy);
    if (InTable()) EndCell();
  }
  void OnRowEnd() {
    if (InTable()) CloseToTable();
  }
  void OnTableEnd() {
    if (SkippedTables > 0)
      --SkippedTables;
    else if (!Tables.empty())
      CloseTable();
  }
};

}  // namespace

void ParseHtmlDocument(const std::string& Source, TSectionList* List, const TMyFont& BaseFont,
                       const TParseHandlers& Handlers) {
  TBuilder Builder(List, BaseFont, Handlers);
  try {
    Builder.Run(Source);
  } catch (...) {
    List->CurrentForm = nullptr;
    throw;
  }
  List->CurrentForm = nullptr;
}

void ParsePlainText(const std::string& Source, TSectionList* List, const TMyFont& BaseFont) {
  TParseHandlers None;
  TBuilder Builder(List, BaseFont, None);
  Builder.RunPlain(Source);
}

// ---- frameset documents ----

namespace {

bool LoadFrameSource(const TFrameSource& Source, std::string& Text) {
  switch (Source.Kind) {
    case 0:
      // Only a document the viewer may show is read (never a FIFO or a device).
      return ReadDocumentFile(Source.FileName, Text) == TDocumentFault::None;
    case 1:
      if (!Source.Buffer) return false;
      Text.assign(Source.Buffer, Source.Length);
      return true;
    case 2:
      if (!Source.Strings) return false;
      Text = Source.Strings->Text();
      return true;
    case 3: {
      if (!Source.Stream) return false;
      Source.Stream->SetPosition(0);
      const int64_t Size = Source.Stream->Size();
      Text.resize(static_cast<size_t>(std::max<int64_t>(0, Size)));
      if (!Text.empty()) Text.resize(static_cast<size_t>(Source.Stream->Read(Text.data(), Size)));
      return true;
    }
    default:
      return false;
  }
}

// The elements that make a document a page rather than a frameset.
bool IsContentSymbol(Symb Sy) {
  switch (Sy) {
    case BodySy:
    case PSy:
    case HeadingSy:
    case HRSy:
    case OLSy:
    case ULSy:
    case DirSy:
    case MenuSy:
    case DLSy:
    case AddressSy:
    case BlockQuoteSy:
    case PreSy:
    case ImageSy:
    case TableSy:
    case FormSy:
      return true;
    default:
      return false;
  }
}

void SkipTo(THtmlTokenizer& Tok, Symb End) {
  while (Tok.Sy != End && Tok.Sy != EofSy) Tok.GetToken();
}

class TFrameReader {
 public:
  TFrameReader(TFrameViewerBase* AViewer, const std::string& APath, const TParseHandlers& AHandlers)
      : Viewer(AViewer), Path(APath), Handlers(AHandlers) {}
  THtmlTokenizer Tok;
  TFrameViewerBase* Viewer;
  std::string Path;
  std::string Base;  // what BASE gave so far: the frames' sources are resolved against it
  const TParseHandlers& Handlers;
  int Depth = 0;

  std::string Attr(Symb Sy, bool& Found) const {
    TAttribute* A = nullptr;
    Found = Tok.Attributes.Find(Sy, A);
    return Found ? A->Text : std::string();
  }
  void Script() {
    bool Found = false;
    const std::string Name = Attr(NameSy, Found), Language = Attr(LanguageSy, Found);
    const std::string Text = ReadScriptText(Tok);
    if (Handlers.OnScript) Handlers.OnScript(Name, Language, Text);
  }

  // The FRAMESET tag is the current symbol; reads up to its end tag.
  void ReadFrameset(void* Frameset) {
    Viewer->DoAttributes(Frameset, Tok.Attributes);
    Tok.GetToken();
    while (Tok.Sy != FrameSetEndSy && Tok.Sy != EofSy) {
      switch (Tok.Sy) {
        case FrameSetSy:
          if (Depth < MaxBlockDepth) {
            ++Depth;
            ReadFrameset(Viewer->CreateSubFrameset(Frameset));
            --Depth;
          }
          break;
        case FrameSy:
          Viewer->AddFrame(Frameset, Tok.Attributes, Path, Base);
          break;
        case NoFramesSy:
          SkipTo(Tok, NoFramesEndSy);
          break;
        case ScriptSy:
          Script();
          break;
        default:
          break;
      }
      if (Tok.Sy != EofSy) Tok.GetToken();
    }
    Viewer->EndFrameset(Frameset);
  }
};

}  // namespace

bool IsFramesetDocument(const TFrameSource& Source) {
  std::string Text;
  if (!LoadFrameSource(Source, Text)) return false;
  THtmlTokenizer Tok;
  bool ShiftJis = false;
  Tok.Start(TokenizerText(Text, ShiftJis));
  try {
    for (Tok.GetToken(); Tok.Sy != EofSy; Tok.GetToken()) {
      if (Tok.Sy == FrameSetSy) return true;
      if (IsContentSymbol(Tok.Sy)) return false;
      if (Tok.Sy == ScriptSy) SkipTo(Tok, ScriptEndSy);
    }
  } catch (const EParseError&) {
    return false;
  }
  return false;
}

void ParseFrameDocument(TFrameViewerBase* Viewer, void* TopFrameset, const TFrameSource& Source,
                        std::string* Title, std::string* Base, std::string* BaseTarget,
                        const TParseHandlers& Handlers) {
  std::string Text;
  if (!Viewer || !LoadFrameSource(Source, Text)) return;
  TFrameReader R(Viewer, Source.Kind == 0 ? Source.FileName : std::string(), Handlers);
  THtmlTokenizer& Tok = R.Tok;
  Tok.OnInclude = Handlers.OnInclude;
  bool ShiftJis = false;
  Tok.Start(TokenizerText(Text, ShiftJis));
  if (ShiftJis) Tok.CodePage = ShiftJisCodePage;
  Tok.GetToken();
  while (Tok.Sy != EofSy && !IsContentSymbol(Tok.Sy)) {
    bool Found = false;
    switch (Tok.Sy) {
      case TitleSy: {
        std::string T;
        for (Tok.GetToken(); Tok.Sy == TextSy; Tok.GetToken()) T += Tok.Buff.AsString();
        if (Title) *Title = T;
        continue;  // the symbol that ended the title is read as any other
      }
      case BaseSy: {
        const std::string Href = R.Attr(HrefSy, Found);
        if (Found) R.Base = Href;
        if (Base && Found) *Base = Href;
        const std::string Target = R.Attr(TargetSy, Found);
        if (BaseTarget && Found) *BaseTarget = Target;
        break;
      }
      case MetaSy:
        if (Handlers.OnMeta) {
          const std::string HttpEq = R.Attr(HttpEqSy, Found), Name = R.Attr(NameSy, Found);
          Handlers.OnMeta(HttpEq, Name, R.Attr(ContentSy, Found));
        }
        break;
      case BgSoundSy: {
        const std::string Src = R.Attr(SrcSy, Found);
        TAttribute* Loop = nullptr;
        if (Found && Handlers.OnSoundRequest)
          Handlers.OnSoundRequest(Src, Tok.Attributes.Find(LoopSy, Loop) ? Loop->Value : 1);
        break;
      }
      case NoFramesSy:
        SkipTo(Tok, NoFramesEndSy);
        break;
      case ScriptSy:
        R.Script();
        break;
      case FrameSetSy:
        R.ReadFrameset(TopFrameset);
        break;
      default:
        break;
    }
    if (Tok.Sy == EofSy) break;
    Tok.GetToken();
  }
}
