// The frames viewer and its panels: framesets read from FRAMESET documents, frames that load
// their documents (or nested framesets), sizes from ROWS and COLS, link targets between frames,
// visited links and the histories of frames and of whole framesets.
#include "htmlview/framview.h"

#include <algorithm>

#include "htmlview/htmlsection.h"
#include "htmlview/htmlsym.h"
#include "htmlview/imagecache.h"
#include "platform/core/fileutils.h"

namespace {

// Rest keeps the separator: "a.htm#top" gives "a.htm" and "#top"; without C, Rest is empty.
void SplitAt(const std::string& S, char C, std::string& Name, std::string& Rest) {
  const size_t P = S.find(C);
  Name = P == std::string::npos ? S : S.substr(0, P);
  Rest = P == std::string::npos ? std::string() : S.substr(P);
}

// Found tells whether the attribute is present, since a present one may have empty text.
std::string Attr(const TAttributeList& A, Symb Sy, bool& Found) {
  TAttribute* T = nullptr;
  Found = A.Find(Sy, T);
  return Found ? T->Text : std::string();
}

// The lower-cased extension is cut to five characters before the comparison.
bool IsImageName(const std::string& S) {
  const std::string E = LowerCase(ExtractFileExt(S)).substr(0, 5);
  return E == ".gif" || E == ".jpg" || E == ".jpeg" || E == ".bmp" || E == ".png";
}
bool IsTextName(const std::string& S) {
  return LowerCase(ExtractFileExt(S)).substr(0, 5) == ".txt";
}
// A picture or a text file is read from the file itself, unless the program supplies the
// documents (request mode): then every source is asked for, whatever its name.
bool IsPlainSource(const TFrameViewer* FV, const std::string& S) {
  return !FV->RequestMode() && (IsImageName(S) || IsTextName(S));
}

// Null for no viewer and for a viewer whose owner is not a frame.
TfvFrame* FrameOf(THTMLViewer* V) {
  return V ? dynamic_cast<TfvFrame*>(V->Owner()) : nullptr;
}

// Kind 0 is a file name; LoadViewerFrom and RequestStream take 1 as a buffer, 2 as string lines
// and 3 as a stream.
TFrameSource FileSource(const std::string& Name) {
  TFrameSource S;
  S.Kind = 0;
  S.FileName = Name;
  return S;
}

// A size share that never divides by zero and is never negative.
int Share(int Value, int Numerator, int Denominator) {
  if (Denominator == 0) return 0;
  return std::max(0, MulDiv(Value, Numerator, Denominator));
}

}  // namespace

// Fills Dims from index 1 and returns the item count, at most MaxFrameDims. Pixels stay positive
// up to 5000, "*" weights become -1 to -99, and a percentage p becomes -(100 + p), at least -1000;
// a number 0 counts as 1. Example: "100, 2*, 25%" gives 100, -2, -125 and returns 3; empty text
// gives one "*".
int ParseFrameDimensions(const std::string& Text, std::array<int, MaxFrameDims + 1>& Dims) {
  int Count = 0;
  size_t I = 0;
  const size_t N = Text.size();
  auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  while (Count < MaxFrameDims) {
    // Every item is counted before it is read: after a comma there is one more, however
    // little follows it.
    while (I < N && Text[I] != '*' && Text[I] != ',' && !IsDigit(Text[I])) ++I;
    ++Count;
    int& D = Dims[static_cast<size_t>(Count)];
    if (I >= N || !IsDigit(Text[I])) {
      D = -1;
      if (I < N && Text[I] == '*') ++I;
    } else {
      int64_t V = 0;
      int Digits = 0;
      while (I < N && IsDigit(Text[I])) {
        // Digits stop adding once the value reaches 100000, so a long number cannot grow without
        // bound.
        if (Digits < 20 && V < 100000) V = V * 10 + (Text[I] - '0');
        ++Digits;
        ++I;
      }
      const int Num = static_cast<int>(std::max<int64_t>(1, V));
      while (I < N && Text[I] != '%' && Text[I] != '*' && Text[I] != ',') ++I;
      if (I < N && Text[I] == '*') {
        D = -std::min(99, Num);
        ++I;
      } else if (I < N && Text[I] == '%') {
        D = -std::min(1000, Num + 100);
        ++I;
      } else {
        D = std::min(5000, Num);
      }
    }
    while (I < N && Text[I] != ',') ++I;
    if (I >= N) break;
    ++I;  // the comma
  }
  return Count;
}

// Fixed pixels come first; percentages take their share of the extent, at most what is left; "*"
// items split the rest by weight. When fixed sizes fill the extent, they are scaled to it and the
// others get 0. Example: extent 500 with 100, -1, -125 gives 100, 275, 125; extent 100 with 150,
// 50, -1 gives 75, 25, 0.
std::vector<int> FrameSizes(const std::vector<int>& Dims, int Extent) {
  int Fixed = 0, Rel = 0, Pct = 0;
  for (int D : Dims) {
    if (D > 0)
      Fixed += D;
    else if (D >= -99)
      Rel += -D;
    else
      Pct += -D - 100;
  }
  std::vector<int> Sizes(Dims.size(), 0);
  const int Remain = Extent - Fixed;
  if (Remain > 0) {
    const int PctPix = std::min(Remain, Share(Extent, Pct, 100));
    const int Unit = Rel == 0 ? 0 : (Remain - PctPix) / Rel;
    for (size_t I = 0; I < Dims.size(); ++I) {
      const int D = Dims[I];
      // Each percentage item gets its part of PctPix in proportion to its percentage.
      Sizes[I] = D > 0 ? D : D >= -99 ? -D * Unit : Share(-D - 100, PctPix, Pct);
    }
  } else {
    for (size_t I = 0; I < Dims.size(); ++I) Sizes[I] = Dims[I] > 0 ? Share(Dims[I], Extent, Fixed) : 0;
  }
  return Sizes;
}

// ---- frame base ---------------------------------------------------------------------------------

TFrameBase::TFrameBase(TComponent* AOwner, TSubFrameSet* AOwnerSet, TFrameSet* AMaster)
    : TPanel(AOwner), LOwner(AOwnerSet), MasterSet(AMaster) {
  // No bevel and no caption, in the parent's colour; frames and framesets set their own bevels.
  SetBevelOuter(bvNone);
  SetCaption("");
  SetParentColor(true);
}

// ---- frames -------------------------------------------------------------------------------------

TfvFrame::TfvFrame(TSubFrameSet* AOwnerSet, TFrameSet* AMaster, const TAttributeList* Attributes,
                   const std::string& Path, const std::string& Base)
    : TFrameBase(AOwnerSet, AOwnerSet, AMaster) {
  // The frames viewer's margins are the defaults, replaced by the FRAME's own attributes below.
  TFrameViewer* FV = AMaster->FrameViewer;
  MarginWidth = FV->MarginWidth();
  MarginHeight = FV->MarginHeight();
  // The frame draws its frameset's lowered border, and Resize keeps the viewer inside it.
  if (AOwnerSet->FBorderWidth > 0) {
    SetBevelOuter(bvLowered);
    SetBevelWidth(AOwnerSet->FBorderWidth);
  }
  History.SetCaseSensitive(false);
  if (!Attributes) return;
  bool Found = false;
  std::string V = Attr(*Attributes, MarginWidthSy, Found);
  if (Found) MarginWidth = AttributeNumber(V);
  V = Attr(*Attributes, MarginHeightSy, Found);
  if (Found) MarginHeight = AttributeNumber(V);
  V = Attr(*Attributes, ScrollingSy, Found);
  if (Found && CompareText(V, "NO") == 0) NoScroll = true;
  Attr(*Attributes, NoResizeSy, Found);
  if (Found) NoResize = true;
  V = Attr(*Attributes, NameSy, Found);
  if (Found && !V.empty()) {
    WinName = V;
    const std::string Key = UpperCase(V);
    // Names are stored upper-cased in the master's list; the first frame to use a name keeps it.
    if (AMaster->FrameNames.IndexOf(Key) < 0) AMaster->FrameNames.AddObject(Key, this);
  }
  V = Attr(*Attributes, SrcSy, Found);
  if (Found) {
    std::string S;
    // Destination keeps the "#" fragment; the source is resolved without it.
    SplitAt(TrimText(V), '#', S, Destination);
    // Outside request mode server paths become file paths before anything else.
    if (!FV->RequestMode()) S = ServerPathToDos(S, FV->ServerRoot());
    if (FV->RequestMode()) {
      // The program supplies the documents by the names as written.
    } else if (!S.empty() && S.find(':') == std::string::npos && S[0] != '\\' && S[0] != '/') {
      // Against the frameset document's BASE when it has one (a relative BASE counts from the
      // document's own folder), else against the document's folder.
      if (Base.empty()) {
        S = ExpandFileName(ExtractFilePath(Path) + S);
      } else if (CompareText(Base, "DosPath") != 0) {
        std::string Folder = ExtractFilePath(UrlToDosPath(Base));
        const bool Rooted = !Folder.empty() &&
                            (Folder[0] == '\\' || Folder[0] == '/' || Folder.find(':') != std::string::npos);
        if (!Rooted) Folder = ExtractFilePath(Path) + Folder;
        S = ExpandFileName(Folder + S);
      } else {
        S = ExpandFileName(S);
      }
    } else if (!S.empty() && (S[0] == '\\' || S[0] == '/')) {
      S = ExpandFileName(S);
    }
    // OrigSource stays as read, so frLoadFromFile can take a nested frameset's frames back to it.
    Source = OrigSource = S;
  }
}

// Another frame may hold the same name, so the entry goes only when it points to this frame. The
// viewer leaves the frames viewer's list of busy viewers.
TfvFrame::~TfvFrame() {
  TFrameSet* M = MasterSet;
  const int I = M->FrameNames.IndexOf(UpperCase(WinName));
  if (!WinName.empty() && I >= 0 && M->FrameNames.Objects(I) == this) M->FrameNames.Delete(I);
  M->Frames.erase(std::remove(M->Frames.begin(), M->Frames.end(), this), M->Frames.end());
  if (Viewer) {
    M->Viewers.erase(std::remove(M->Viewers.begin(), M->Viewers.end(), Viewer), M->Viewers.end());
    if (M->FActive == Viewer) M->FActive = nullptr;
    M->FrameViewer->ViewerProcessing(Viewer, false);
  }
  // A nested frameset is deleted here; a null pointer makes this a no-op.
  delete FrameSet;
  FrameSet = nullptr;
}

// The viewer copies every setting from the frames viewer, stays hidden until set up, and joins the
// master's viewer list last.
void TfvFrame::CreateViewer() {
  TFrameViewer* FV = MasterSet->FrameViewer;
  Viewer = new THTMLViewer(this);
  THTMLViewer* V = Viewer;
  V->SetVisible(false);
  V->SetParent(this);
  if (MasterSet->FBorderWidth == 0) V->SetBorderStyle(htNone);
  if (NoScroll) V->SetScrollBars(ssNone);
  V->SetDefBackground(FV->DefBackground());
  V->CharSet = FV->CharSet();
  V->SetImageCache(FV->ImageCache());
  V->SetImageCacheCount(FV->ImageCacheCount());
  V->SetNoSelect(FV->NoSelect());
  V->DefFontColor = FV->DefFontColor();
  V->DefHotSpotColor = FV->DefHotSpotColor();
  V->DefVisitedLinkColor = FV->DefVisitedLinkColor();
  V->DefOverLinkColor = FV->DefOverLinkColor();
  V->SetDefFontSize(FV->DefFontSize());
  V->DefFontName = FV->DefFontName();
  V->SetDefPreFontName(FV->DefPreFontName());
  V->SetCursor(FV->Cursor());
  V->SetHistoryMaxCount(FV->HistoryMaxCount());
  V->SetVisitedMaxCount(0);  // the frames viewer keeps the visited list
  V->PrintMarginLeft = FV->PrintMarginLeft();
  V->PrintMarginRight = FV->PrintMarginRight();
  V->PrintMarginTop = FV->PrintMarginTop();
  V->PrintMarginBottom = FV->PrintMarginBottom();
  V->SetServerRoot(FV->ServerRoot());
  V->MarginWidth = MarginWidth;
  V->MarginHeight = MarginHeight;
  // Table backgrounds print unless the frames viewer's option is off; the other three options
  // start off.
  ThtmlViewerOptions O = htPrintTableBackground;
  const TFrameViewerOptions F = FV->fvOptions();
  if (F & fvOverLinksActive) O |= htOverLinksActive;
  if (F & fvNoLinkUnderline) O |= htNoLinkUnderline;
  if (F & fvShowVScroll) O |= htShowVScroll;
  if (!(F & fvPrintTableBackground)) O &= ~htPrintTableBackground;
  V->SetHtOptions(O);
  V->SetViewImages(FV->ViewImages());
  // Clicks, hovers and busy states go through the frames viewer, which picks the target frame.
  V->OnHotSpotClick = [FV](TObject* S, const std::string& U, bool& H) { FV->HotSpotClick(S, U, H); };
  V->OnHotSpotCovered = [FV](TObject* S, const std::string& U) { FV->HotSpotCovered(S, U); };
  V->OnProcessing = [FV, V](TObject*, bool On) { FV->ViewerProcessing(V, On); };
  // Entering a viewer makes it the active one, which ActiveViewer and HTMLExpandFilename use when
  // there are several.
  V->OnEnter = [this, V](TObject*) { MasterSet->FActive = V; };
  V->OnMeta = [FV](TObject* S, const std::string& H, const std::string& N, const std::string& C) {
    if (FV->OnMeta) FV->OnMeta(S, H, N, C);
  };
  // A META refresh in a frame's document is handled by the frame itself.
  V->OnMetaRefresh = [this](TObject*, int Delay, const std::string& URL) { MetaRefresh(Delay, URL); };
  V->OnPrintHeader = FV->OnPrintHeader();
  V->OnPrintFooter = FV->OnPrintFooter();
  FV->CopyEvents(V);
  FV->CopyDragEvents(V->PaintPanel());
  // In request mode the viewer's own stream requests are answered by the frames viewer's request
  // events.
  if (FV->RequestMode())
    V->OnhtStreamRequest = [FV](TObject*, const std::string& Src, TStream*& Stream) {
      Stream = FV->RequestStream(Src);
    };
  if (FV->OnSoundRequest) V->OnSoundRequest = FV->OnSoundRequest;
  // Sized before it is shown, so its first layout has the frame's size.
  Resize();
  V->SetVisible(true);
  V->SendToBack();
  V->SetTabStop(true);
  MasterSet->Viewers.push_back(V);
}

void TfvFrame::Resize() {
  TFrameBase::Resize();
  // The viewer leaves the frame's bevel free, so that the frameset's lines can be taken there.
  const int B = BevelOuter() != bvNone ? BevelWidth() : 0;
  // Example: a 200 x 100 frame with a 2-pixel bevel puts its viewer at (2, 2), 196 x 96; never
  // below 1 x 1.
  if (Viewer) Viewer->SetBounds(B, B, std::max(1, Width() - 2 * B), std::max(1, Height() - 2 * B));
}

// Presses go on in the frameset's coordinates, the frame's offset added, so the frameset can pick
// up a line between frames.
void TfvFrame::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TFrameBase::MouseDown(Button, Shift, X, Y);
  LOwner->MouseDown(Button, Shift, X + Left(), Y + Top());
}
void TfvFrame::MouseMove(TShiftState Shift, int X, int Y) {
  TFrameBase::MouseMove(Shift, X, Y);
  LOwner->MouseMove(Shift, X + Left(), Y + Top());
  // The frameset's cursor, such as a splitter over a line, shows over the frame too.
  SetCursor(LOwner->Cursor());
}
void TfvFrame::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TFrameBase::MouseUp(Button, Shift, X, Y);
  LOwner->MouseUp(Button, Shift, X + Left(), Y + Top());
}

// Needs the fvMetaRefresh option. Without a URL the frame reloads its own source; a target the
// document rules refuse starts no timer.
void TfvFrame::MetaRefresh(int Delay, const std::string& URL) {
  TFrameViewer* FV = MasterSet->FrameViewer;
  if (!(FV->fvOptions() & fvMetaRefresh)) return;
  RefreshFile = URL.empty() ? Source
                : Viewer    ? Viewer->HTMLExpandFilename(URL)
                            : FV->HTMLExpandFilename(URL, MasterSet);
  if (DocumentPathFault(RefreshFile) != TDocumentFault::None) return;
  if (!RefreshTimer) {
    RefreshTimer = new TTimer(this);
    RefreshTimer->OnTimer = [this](TObject*) { RefreshTick(); };
  }
  // Turning the timer off and on restarts the wait; the delay is capped at one day and turned from
  // seconds into milliseconds.
  RefreshTimer->SetEnabled(false);
  RefreshTimer->SetInterval(static_cast<unsigned>(std::min(Delay, 24 * 3600)) * 1000u);
  RefreshTimer->SetEnabled(true);
}

void TfvFrame::RefreshTick() {
  // One tick only: the timer stops here and starts again only on a new refresh.
  RefreshTimer->SetEnabled(false);
  if (UnLoaded) return;
  TFrameViewer* FV = MasterSet->FrameViewer;
  if (FV->Processing()) return;
  // With several viewers only this frame reloads; with one, the frame is the whole page, so a new
  // file goes through the frames viewer, history and title following, and the same file reloads
  // there.
  if (MasterSet->Viewers.size() > 1) {
    frLoadFromFile(RefreshFile, "", true, true);
  } else if (CompareText(RefreshFile, MasterSet->FCurrentFile) != 0) {
    // The frameset stays when the new document cannot be shown; the frame tells why.
    try {
      FV->LoadFromFile(RefreshFile);
    } catch (const std::exception& E) {
      ShowError(FaultOf(E), "");
    }
  } else {
    FV->Reload();
  }
}

void TfvFrame::LoadViewerFrom(const TFrameSource& Src, const std::string& Dest) {
  // The frameset's BASE is given to the viewer before each load.
  Viewer->SetBaseEx(MasterSet->FBase);
  switch (Src.Kind) {
    case 1:
      Viewer->LoadFromBuffer(Src.Buffer, static_cast<int>(Src.Length));
      break;
    case 2: {
      TStringList L;
      // The supplied lines are copied into a local list for loading.
      L.Assign(Src.Strings);
      Viewer->LoadFromStrings(&L);
      break;
    }
    case 3:
      Viewer->LoadFromStream(Src.Stream);
      break;
    default:
      // A file is loaded with the fragment on its name and PositionTo is skipped; the other kinds
      // load first and then move to Dest.
      Viewer->LoadFromFile(Src.FileName + Dest);
      return;
  }
  Viewer->PositionTo(Dest);
}

void TfvFrame::LoadViewer(const std::string& Name, const std::string& Dest) {
  Viewer->SetBaseEx(MasterSet->FBase);
  // Outside request mode a picture or text file is shown by name; anything else goes through
  // DocumentSource.
  const bool Plain = IsPlainSource(MasterSet->FrameViewer, Name);
  if (Plain && IsImageName(Name)) {
    Viewer->LoadImageDocument(Name);
  } else if (Plain) {
    Viewer->LoadTextFile(Name);
  } else {
    bool Answered = false;
    LoadViewerFrom(MasterSet->FrameViewer->DocumentSource(Name, Answered), Dest);
  }
}

void TfvFrame::ShowError(TDocumentFault Fault, const std::string& Back) {
  // A frame that held a nested frameset, or nothing, gets a viewer first.
  if (!Viewer) CreateViewer();
  Viewer->ShowDocumentError(Source, Fault, Back);
}

// The nested frameset fills the frame and takes over its border, so the frame drops its bevel. It
// is parsed from the frame's source, then its frames load, sizes are reckoned, fixed lines marked
// and any refresh started, in that order.
void TfvFrame::LoadNestedFrameset() {
  FrameSet = new TSubFrameSet(this, LOwner, MasterSet);
  FrameSet->FBorderWidth = MasterSet->FBorderWidth;
  FrameSet->SetParent(this);
  FrameSet->SetAlign(alClient);
  SetBevelOuter(bvNone);
  bool Answered = false;
  TSubFrameSet* Set = FrameSet;
  const std::string Src = Source;
  std::string Title, Base;
  ParseFrameDocument(MasterSet->FrameViewer, static_cast<TSubFrameSet*>(FrameSet),
                     MasterSet->FrameViewer->DocumentSource(Source, Answered), &Title, &Base,
                     &FrameSet->FBaseTarget, MasterSet->FrameViewer->FramesetHandlers(Set, Src));
  if (!Base.empty()) FrameSet->FBase = Base;
  for (TFrameBase* F : FrameSet->List) F->LoadFiles();
  FrameSet->CalcSizes();
  bool Lower = false, Upper = false;
  FrameSet->CheckNoResize(Lower, Upper);
  FrameSet->StartRefresh();
}

void TfvFrame::LoadFiles() {
  // NestLevel counts on the master across all nested framesets, so a frameset that includes itself
  // stops at MaxFrameNesting with the frame left empty.
  if (Source.empty() || MasterSet->NestLevel >= MaxFrameNesting) return;
  ++MasterSet->NestLevel;
  try {
    bool Answered = false;
    const bool Plain = IsPlainSource(MasterSet->FrameViewer, Source);
    const TFrameSource Src =
        Plain ? FileSource(Source) : MasterSet->FrameViewer->DocumentSource(Source, Answered);
    // Only a file source is checked against the document rules; a document the program supplied is
    // used as given.
    const TDocumentFault Fault = Src.Kind == 0 ? DocumentPathFault(Src.FileName) : TDocumentFault::None;
    if (Fault != TDocumentFault::None) throw EDocumentError(Source, Fault);
    if (!Plain && IsFramesetDocument(Src)) {
      LoadNestedFrameset();
      // The history gets the source at position 0 for a frameset, at the viewer's position
      // otherwise.
      History.InsertObject(0, Source, nullptr);
      PositionHistory.insert(PositionHistory.begin(), 0);
    } else {
      CreateViewer();
      if (Plain)
        LoadViewer(Source, Destination);
      else
        LoadViewerFrom(Src, Destination);
      History.InsertObject(0, Source, nullptr);
      PositionHistory.insert(PositionHistory.begin(), Viewer->Position());
    }
  } catch (const std::exception& E) {
    // Loading errors never leave the frame: it shows why instead.
    delete FrameSet;
    FrameSet = nullptr;
    // The error page links back to BackSource, set only for the first load of a single-frame page.
    ShowError(FaultOf(E), BackSource);
  }
  // Decremented after the catch, so a failed load still gives up its level.
  --MasterSet->NestLevel;
}

void TfvFrame::UnloadFiles() {
  if (RefreshTimer) RefreshTimer->SetEnabled(false);
  if (FrameSet) {
    FrameSet->UnloadFiles();
  } else if (Viewer) {
    // Position and form data are kept for ReloadFiles to put back.
    FStoredPosition = Viewer->Position();
    FStoredFormData.reset(Viewer->TakeFormData());
    Viewer->Clear();
    Viewer->OnSoundRequest = nullptr;
  }
  // UnLoaded makes a pending refresh tick do nothing until the frame is reloaded.
  UnLoaded = true;
}

void TfvFrame::ReloadFiles(int APosition) {
  if (FrameSet) {
    FrameSet->ReloadFiles(APosition);
  } else if (Viewer) {
    try {
      LoadViewer(Source, "");
      // A negative APosition means the position UnloadFiles stored.
      Viewer->SetPosition(APosition < 0 ? FStoredPosition : APosition);
      Viewer->ReplaceFormData(FStoredFormData.get());
    } catch (const std::exception& E) {
      ShowError(FaultOf(E), "");
    }
    // Stored form data is used once and dropped, even when loading failed.
    FStoredFormData.reset();
  }
  UnLoaded = false;
}

bool TfvFrame::CheckNoResize(bool& Lower, bool& Upper) {
  // A fixed frame fixes the lines on both sides of it; a nested frameset marks the lines inside it
  // itself.
  Lower = Upper = NoResize;
  if (FrameSet) {
    bool L = false, U = false;
    FrameSet->CheckNoResize(L, U);
  }
  return NoResize;
}

// Entry 0 is the newest, so entries before HistoryIndex are forward ones. The old position is
// saved into the current entry, then the forward entries of every frame go. Example: at
// HistoryIndex 2 the two newest entries are removed and the new name becomes entry 0.
void TfvFrame::BumpHistory(const std::string& NewName, int NewPos, int OldPos) {
  if (HistoryIndex < static_cast<int>(PositionHistory.size()))
    PositionHistory[static_cast<size_t>(HistoryIndex)] = OldPos;
  // Forward entries of every frame are dropped: a new document starts a new branch.
  for (TfvFrame* F : MasterSet->Frames) {
    for (int K = 0; K < F->HistoryIndex; ++K) {
      F->History.Delete(0);
      F->PositionHistory.erase(F->PositionHistory.begin());
    }
    F->HistoryIndex = 0;
  }
  History.InsertObject(0, NewName, nullptr);
  PositionHistory.insert(PositionHistory.begin(), NewPos);
  MasterSet->FrameViewer->FrameHistoryChanged();
}

// Loads Name into this frame, or moves within the current document when Name is empty. Bump
// records a history entry; Reload reloads the same document in place.
void TfvFrame::frLoadFromFile(const std::string& Name, const std::string& Dest, bool Bump, bool Reload) {
  TFrameViewer* FV = MasterSet->FrameViewer;
  if (RefreshTimer) RefreshTimer->SetEnabled(false);
  const std::string OldName = Source;
  if (!Name.empty()) Source = Name;
  Destination = Dest;
  const bool SameName = CompareText(Source, OldName) == 0;
  const bool Plain = IsPlainSource(FV, Source);
  bool IsFrameset = false;
  // A document that cannot be shown is told in the frame, in place of the one it replaces.
  TDocumentFault Fault = TDocumentFault::None;
  // A file is checked against the document rules before anything is torn down; supplied documents
  // are not.
  if (!Plain) {
    bool Answered = false;
    const TFrameSource Src = FV->DocumentSource(Source, Answered);
    if (Src.Kind == 0) Fault = DocumentPathFault(Src.FileName);
    if (Fault == TDocumentFault::None) IsFrameset = IsFramesetDocument(Src);
  } else {
    Fault = DocumentPathFault(Source);
  }
  // A document that cannot be shown never counts as the same one, so it reaches the error page
  // below.
  const bool Same = SameName && Fault == TDocumentFault::None;
  if (Same && FrameSet) {
    // Back to the nested frameset's first state.
    for (TFrameBase* B : FrameSet->List)
      if (auto* F = dynamic_cast<TfvFrame*>(B); F && CompareText(F->Source, F->OrigSource) != 0)
        F->frLoadFromFile(F->OrigSource, "", true, false);
    return;
  }
  if (Same && Viewer && !IsFrameset) {
    if (Reload) {
      // Reloading keeps the scroll position; a plain move records history only when the position
      // changed.
      const int Pos = Viewer->Position();
      try {
        LoadViewer(Source, "");
        Viewer->SetPosition(Pos);
      } catch (const std::exception& E) {
        ShowError(FaultOf(E), "");
      }
    } else {
      const int OldPos = Viewer->Position();
      Viewer->PositionTo(Dest);
      if (Bump && OldPos != Viewer->Position()) BumpHistory(Source, Viewer->Position(), OldPos);
    }
    // The fragment is part of the visited name.
    FV->AddVisitedLink(Source + Dest);
    return;
  }
  // A new viewer or nested frameset is built when the frame has no viewer or the new document is a
  // frameset.
  if (!Viewer || IsFrameset) {
    TSubFrameSet* OldSet = FrameSet;
    THTMLViewer* OldViewer = Viewer;
    FrameSet = nullptr;
    Viewer = nullptr;
    // The old frameset's frames, names and viewers leave the master's lists before the new content
    // is made, so targets and histories no longer reach them.
    if (OldSet) MasterSet->Detach(OldSet);
    try {
      if (Fault != TDocumentFault::None) throw EDocumentError(Source, Fault);
      if (IsFrameset) {
        LoadNestedFrameset();
      } else {
        CreateViewer();
        LoadViewer(Source, Dest);
      }
    } catch (const std::exception& E) {
      delete FrameSet;
      FrameSet = nullptr;
      ShowError(FaultOf(E), OldName);
    }
    // Bumped even after an error, so the history holds the name the frame tried.
    BumpHistory(Source, Viewer ? Viewer->Position() : 0, 0);
    if (OldSet) {
      // The click that led here may come from a viewer inside the old frameset.
      OldSet->SetVisible(false);
      // Hidden and handed to ReleaseObject rather than deleted here.
      Application->ReleaseObject(OldSet);
    }
    if (OldViewer) {
      // The old viewer leaves the master's lists before it is handed on.
      MasterSet->Viewers.erase(std::remove(MasterSet->Viewers.begin(), MasterSet->Viewers.end(), OldViewer),
                               MasterSet->Viewers.end());
      if (MasterSet->FActive == OldViewer) MasterSet->FActive = nullptr;
      OldViewer->SetVisible(false);
      Application->ReleaseObject(OldViewer);
    }
    return;
  }
  // Otherwise the current viewer loads the new document in place.
  const int OldPos = Viewer->Position();
  try {
    if (Fault != TDocumentFault::None) throw EDocumentError(Source, Fault);
    LoadViewer(Source, Dest);
  } catch (const std::exception& E) {
    // On failure the error page links back to the old name, and no history or visited entry is
    // made.
    ShowError(FaultOf(E), OldName);
    return;
  }
  FV->AddVisitedLink(Source + Dest);
  // In a page of several frames the frame's own history grows; with one viewer the page itself
  // changed, so the master takes the viewer's file, title, BASE and target, and the frameset
  // history records the old file.
  if (Bump && MasterSet->Viewers.size() > 1) BumpHistory(Source, Viewer->Position(), OldPos);
  if (Bump && MasterSet->Viewers.size() == 1) {
    const std::string OldFile = MasterSet->FCurrentFile, OldTitle = MasterSet->FTitle;
    MasterSet->FCurrentFile = Viewer->CurrentFile();
    MasterSet->FTitle = Viewer->DocumentTitle();
    MasterSet->FBase = Viewer->Base();
    MasterSet->FBaseTarget = Viewer->BaseTarget();
    FV->RecordFramesetHistory(OldFile, OldTitle, OldPos);
  }
}

// ---- framesets ----------------------------------------------------------------------------------

TSubFrameSet::TSubFrameSet(TComponent* AOwner, TSubFrameSet* AOwnerSet, TFrameSet* AMaster)
    : TFrameBase(AOwner, AOwnerSet, AMaster) {
  // A nested frameset takes the master's border width.
  if (AMaster) FBorderWidth = AMaster->FBorderWidth;
}

void TSubFrameSet::AddFrame(const TAttributeList& Attributes, const std::string& Path,
                            const std::string& Base) {
  // FRAME tags past MaxFrameDims are ignored.
  if (static_cast<int>(List.size()) >= MaxFrameDims) return;
  auto* F = new TfvFrame(this, MasterSet, &Attributes, Path, Base);
  F->SetParent(this);
  // Until CalcSizes the frame fills the area inside the border.
  F->SetBounds(BorderSize, BorderSize, std::max(1, Width() - 2 * BorderSize),
               std::max(1, Height() - 2 * BorderSize));
  List.push_back(F);
  MasterSet->Frames.push_back(F);
}

// Past the limit the frameset is still made, parented and returned, but stays out of List.
TSubFrameSet* TSubFrameSet::CreateSubFrameset() {
  auto* S = new TSubFrameSet(this, this, MasterSet);
  S->SetParent(this);
  if (static_cast<int>(List.size()) >= MaxFrameDims) {
    // Read but never shown: the frameset has no room for another child.
    S->SetVisible(false);
    return S;
  }
  S->SetBounds(BorderSize, BorderSize, std::max(1, Width() - 2 * BorderSize),
               std::max(1, Height() - 2 * BorderSize));
  List.push_back(S);
  return S;
}

// COLS counts only when ROWS gave at most one item, so a frameset with both splits into rows.
void TSubFrameSet::DoAttributes(const TAttributeList& Attributes) {
  bool Found = false;
  std::string V = Attr(Attributes, RowsSy, Found);
  if (Found) {
    Rows = true;
    NumDims = ParseFrameDimensions(V, Dim);
  }
  V = Attr(Attributes, ColsSy, Found);
  if (Found && NumDims <= 1) {
    Rows = false;
    NumDims = ParseFrameDimensions(V, Dim);
  }
  // Borders are read only on the top frameset and only without fvNoBorder; BORDER wins over
  // FRAMEBORDER. The bevel narrows as the border widens: 0 gives a 2-pixel lowered bevel, 1 gives
  // 1 pixel, 2 or more none.
  if (this == MasterSet && !(MasterSet->FrameViewer->fvOptions() & fvNoBorder)) {
    bool B1 = false, B2 = false;
    const std::string Border = Attr(Attributes, BorderSy, B1);
    const std::string FrameBorder = Attr(Attributes, FrameBorderSy, B2);
    if (B1 || B2) {
      FBorderWidth = std::max(0, AttributeNumber(B1 ? Border : FrameBorder));
      SetBevelWidth(std::max(2 - FBorderWidth, 0));
      SetBevelOuter(2 - FBorderWidth >= 1 ? bvLowered : bvNone);
    }
  }
}

// Children without a dimension get one "*" share, and dimensions without a child get an empty
// frame. Example: COLS="100,*,*" with one FRAME adds two empty frames; ROWS="*" with three FRAMEs
// makes all three "*".
void TSubFrameSet::EndFrameset() {
  const int N = static_cast<int>(List.size());
  for (int I = NumDims + 1; I <= std::min(N, MaxFrameDims); ++I) Dim[static_cast<size_t>(I)] = -1;
  NumDims = std::max(NumDims, std::min(N, MaxFrameDims));
  while (static_cast<int>(List.size()) < NumDims) {
    auto* F = new TfvFrame(this, MasterSet, nullptr, "");
    F->SetParent(this);
    List.push_back(F);
    MasterSet->Frames.push_back(F);
  }
  // Only the top frameset sizes itself here; nested ones are sized once their frames are loaded.
  if (this == MasterSet) CalcSizes();
}

void TSubFrameSet::CalcSizes() {
  const int W = std::max(0, Width() - 2 * BorderSize), H = std::max(0, Height() - 2 * BorderSize);
  std::vector<int> Dims;
  for (size_t I = 0; I < List.size() && static_cast<int>(I) < NumDims; ++I) Dims.push_back(Dim[I + 1]);
  DimF = FrameSizes(Dims, Rows ? H : W);
  DimFTot = 0;
  for (int S : DimF) DimFTot += S;
  ResizeChildren();
}

// Lines starts at the border and gets the far edge of each child, so Lines[I] and Lines[I + 1]
// bound child I.
void TSubFrameSet::ResizeChildren() {
  const int W = std::max(0, Width() - 2 * BorderSize), H = std::max(0, Height() - 2 * BorderSize);
  const int Extent = Rows ? H : W;
  FSizedWidth = Width();
  FSizedHeight = Height();
  Lines.assign(1, BorderSize);
  int Pos = BorderSize;
  for (size_t I = 0; I < List.size(); ++I) {
    // Each child keeps its share of the extent; the last one takes what rounding left, so that
    // the children always fill the frameset.
    const int Size = I < DimF.size() ? DimF[I] : 0;
    int S = Share(Size, Extent, DimFTot);
    // Example: DimF 100 and 200 (total 300) in an extent of 600 give the first child 200 and the
    // last the remaining 400.
    if (I + 1 == DimF.size() && DimFTot > 0) S = std::max(0, BorderSize + Extent - Pos);
    if (Rows)
      List[I]->SetBounds(BorderSize, Pos, W, S);
    else
      List[I]->SetBounds(Pos, BorderSize, S, H);
    Pos += S;
    Lines.push_back(Pos);
    // A nested frameset that has sizes is rescaled; one without works them out.
    if (auto* Sub = dynamic_cast<TSubFrameSet*>(List[I])) {
      if (Sub->DimFTot > 0)
        Sub->ResizeChildren();
      else
        Sub->CalcSizes();
    }
  }
}

void TSubFrameSet::Resize() {
  TPanel::Resize();
  if (List.empty()) return;
  // The top frameset sizes its frames from ROWS and COLS again when its size changes; a nested
  // one, and a frameset whose lines were dragged, keeps its proportions.
  const bool SizeChanged = Width() != FSizedWidth || Height() != FSizedHeight;
  if (DimFTot <= 0 || (this == MasterSet && SizeChanged))
    CalcSizes();
  else
    ResizeChildren();
}

void TSubFrameSet::LoadFiles() {
  for (TFrameBase* F : List) F->LoadFiles();
}

// Each child reloads at APosition, then any refresh starts again.
void TSubFrameSet::ReloadFiles(int APosition) {
  for (TFrameBase* F : List) F->ReloadFiles(APosition);
  UnLoaded = false;
  StartRefresh();
}

// Each META goes to the program's handler when there is one; only a refresh META does more, and
// only with fvMetaRefresh.
void TSubFrameSet::FrameMeta(const std::string& HttpEq, const std::string& Name, const std::string& Content,
                             const std::string& Source) {
  TFrameViewer* FV = MasterSet->FrameViewer;
  if (FV->OnMeta) FV->OnMeta(FV, HttpEq, Name, Content);
  if (!(FV->fvOptions() & fvMetaRefresh) || CompareText(HttpEq, "refresh") != 0) return;
  int Delay = 0;
  std::string URL;
  if (!ParseRefreshContent(Content, Delay, URL)) return;
  RefreshDelay = Delay;
  // Without a URL the frameset's own document (already a path) is loaded again.
  FRefreshURL = URL;
  // A URL is resolved only in StartRefresh, which runs once the frames are loaded.
  RefreshFile = URL.empty() ? Source : std::string();
}

// Needs a positive delay; the URL is resolved against the active viewer's or the frameset's base,
// and a file the document rules refuse starts no timer.
void TSubFrameSet::StartRefresh() {
  if (RefreshDelay <= 0) return;
  if (RefreshFile.empty()) RefreshFile = MasterSet->FrameViewer->HTMLExpandFilename(FRefreshURL, MasterSet);
  if (DocumentPathFault(RefreshFile) != TDocumentFault::None) return;
  if (!RefreshTimer) {
    RefreshTimer = new TTimer(this);
    RefreshTimer->OnTimer = [this](TObject*) { RefreshTick(); };
  }
  RefreshTimer->SetEnabled(false);
  RefreshTimer->SetInterval(static_cast<unsigned>(std::min(RefreshDelay, 24 * 3600)) * 1000u);
  RefreshTimer->SetEnabled(true);
}

void TSubFrameSet::RefreshTick() {
  RefreshTimer->SetEnabled(false);
  TFrameViewer* FV = MasterSet->FrameViewer;
  if (UnLoaded || FV->Processing()) return;
  if (this == MasterSet) {
    // Only the frameset on show may reload the page; one no longer shown does nothing.
    if (FV->CurFrameSet() != MasterSet) return;
    try {
      FV->LoadFromFile(RefreshFile);
    } catch (const std::exception& E) {
      // Errors show as a page in place of the frameset.
      FV->ShowLoadError(RefreshFile, E);
    }
  } else if (auto* Frame = dynamic_cast<TfvFrame*>(Owner())) {
    // A nested frameset reloads through the frame that holds it.
    Frame->frLoadFromFile(RefreshFile, "", true, true);
  }
}

void TSubFrameSet::UnloadFiles() {
  if (RefreshTimer) RefreshTimer->SetEnabled(false);
  for (TFrameBase* F : List) F->UnloadFiles();
  // The same call, with an empty source, that LoadFromFileInternal makes before loading.
  if (MasterSet->FrameViewer->OnSoundRequest)
    MasterSet->FrameViewer->OnSoundRequest(MasterSet->FrameViewer, "", 0, true);
  UnLoaded = true;
}

// Rebuilds LineNoResize from the children; a frameset never reports itself fixed to its parent.
bool TSubFrameSet::CheckNoResize(bool& Lower, bool& Upper) {
  Lower = Upper = false;
  LineNoResize.fill(false);
  for (size_t I = 0; I < List.size() && I < MaxFrameDims; ++I) {
    bool L = false, U = false;
    if (List[I]->CheckNoResize(L, U)) {
      // A frame that may not be resized fixes the lines on both of its sides.
      LineNoResize[I] = true;
      LineNoResize[I + 1] = true;
    }
  }
  return false;
}

int TSubFrameSet::LineAt(int P) const {
  int Best = 0, BestDist = 6;
  for (size_t I = 1; I + 1 < Lines.size() && I < LineNoResize.size(); ++I) {
    const int D = std::abs(Lines[I] - P);
    // Ties go to the line at or before the pointer.
    if (D < BestDist || (D == BestDist && Lines[I] <= P)) {
      Best = static_cast<int>(I);
      BestDist = D;
    }
  }
  if (Best == 0 || BestDist > 5 || LineNoResize[static_cast<size_t>(Best)]) return 0;
  return Best;
}

// Within 4 pixels of any side.
bool TSubFrameSet::NearEdge(int X, int Y) const {
  return X < 4 || Y < 4 || X >= Width() - 4 || Y >= Height() - 4;
}

// Converts through screen coordinates into LOwner's client coordinates.
TPoint TSubFrameSet::ToEnclosing(int X, int Y) const {
  return LOwner->ScreenToClient(ClientToScreen(TPoint(X, Y)));
}

void TSubFrameSet::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TFrameBase::MouseDown(Button, Shift, X, Y);
  // Near the edge of a nested frameset the press belongs to the lines of the one around it.
  if (this != MasterSet && LOwner && NearEdge(X, Y)) {
    // The flag sends the following moves and the release outward as well.
    FPassedOutward = true;
    const TPoint P = ToEnclosing(X, Y);
    LOwner->MouseDown(Button, Shift, P.X, P.Y);
    return;
  }
  // Only the left button starts a drag; FDragLine 0 means no drag.
  if (Button != mbLeft) return;
  FDragLine = LineAt(Rows ? Y : X);
  FDragPos = Rows ? Y : X;
  if (FDragLine > 0) ShowDragBar();
}

void TSubFrameSet::ShowDragBar() {
  // A 2-pixel line across the frameset follows the pointer until the button is released.
  if (!FDragBar) {
    FDragBar = new TPanel(this);
    FDragBar->SetBevelOuter(bvNone);
    FDragBar->SetCaption("");
    FDragBar->SetParentColor(false);
    FDragBar->SetColor(clGray);
    FDragBar->SetParent(this);
  }
  // Two pixels thick, centred on FDragPos, across the whole frameset.
  if (Rows)
    FDragBar->SetBounds(0, FDragPos - 1, Width(), 2);
  else
    FDragBar->SetBounds(FDragPos - 1, 0, 2, Height());
  FDragBar->SetVisible(true);
  FDragBar->BringToFront();
}

void TSubFrameSet::MouseMove(TShiftState Shift, int X, int Y) {
  TFrameBase::MouseMove(Shift, X, Y);
  // Moves go outward while a press went outward, or near the edge when nothing is dragged here.
  if (this != MasterSet && LOwner && FDragLine == 0 && (FPassedOutward || NearEdge(X, Y))) {
    const TPoint Q = ToEnclosing(X, Y);
    LOwner->MouseMove(Shift, Q.X, Q.Y);
    SetCursor(LOwner->Cursor());
    return;
  }
  const int P = Rows ? Y : X;
  if (FDragLine > 0) {
    // The line stays between its neighbours, one pixel inside each.
    const size_t I = static_cast<size_t>(FDragLine);
    // Example: neighbours at 100 and 300 keep the line within 101 to 299; the max keeps the range
    // valid when they are a pixel apart.
    FDragPos = std::clamp(P, Lines[I - 1] + 1, std::max(Lines[I - 1] + 1, Lines[I + 1] - 1));
    ShowDragBar();
    return;
  }
  // A splitter cursor shows over a draggable line.
  SetCursor(LineAt(P) > 0 ? (Rows ? crVSplit : crHSplit) : MasterSet->FrameViewer->Cursor());
}

void TSubFrameSet::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TFrameBase::MouseUp(Button, Shift, X, Y);
  if (FPassedOutward) {
    FPassedOutward = false;
    const TPoint P = ToEnclosing(X, Y);
    LOwner->MouseUp(Button, Shift, P.X, P.Y);
    return;
  }
  if (FDragLine <= 0) return;
  // One last move puts FDragPos at the release point.
  MouseMove(Shift, X, Y);
  if (FDragBar) FDragBar->SetVisible(false);
  const size_t I = static_cast<size_t>(FDragLine);
  FDragLine = 0;
  Lines[I] = FDragPos;
  // The children take the proportions of the new lines, and keep them through later resizes.
  const int Total = DimFTot, Last = Lines.back() - Lines.front();
  for (size_t K = 1; K < Lines.size() && K <= DimF.size(); ++K)
    DimF[K - 1] = Share(Lines[K] - Lines[K - 1], Total, Last);
  DimFTot = 0;
  for (int D : DimF) DimFTot += D;
  ResizeChildren();
  Invalidate();
}

void TSubFrameSet::ClearFrames() {
  std::vector<TFrameBase*> Old;
  // List is empty before any frame is deleted, so it never holds a freed frame while the
  // destructors run.
  Old.swap(List);
  for (TFrameBase* F : Old) delete F;
  NumDims = 0;
  Dim.fill(0);
}

// The top frameset is its own master with no frameset around it; its border follows fvNoBorder.
TFrameSet::TFrameSet(TComponent* AOwner, TFrameViewer* AViewer)
    : TSubFrameSet(AOwner, nullptr, nullptr), FrameViewer(AViewer) {
  MasterSet = this;
  LOwner = nullptr;
  FBorderWidth = (AViewer->fvOptions() & fvNoBorder) ? 0 : 2;
  FrameNames.SetCaseSensitive(false);
  // Sorted and case-insensitive, searched with upper-cased names.
  FrameNames.SetSorted(true);
}

TFrameSet::~TFrameSet() {
  // The frames go while the lists they leave still exist.
  Clear();
}

// A frame, viewer or name counts as inside when Set is among its owners; names are removed from
// the end so deleting skips none.
void TFrameSet::Detach(TSubFrameSet* Set) {
  auto Inside = [Set](const TComponent* C) {
    for (; C; C = C->Owner())
      if (C == Set) return true;
    return false;
  };
  for (int I = FrameNames.Count() - 1; I >= 0; --I)
    if (Inside(static_cast<TfvFrame*>(FrameNames.Objects(I)))) FrameNames.Delete(I);
  Frames.erase(std::remove_if(Frames.begin(), Frames.end(), Inside), Frames.end());
  Viewers.erase(std::remove_if(Viewers.begin(), Viewers.end(), Inside), Viewers.end());
  if (FActive && Inside(FActive)) FActive = nullptr;
}

void TFrameSet::Clear() {
  ClearFrames();
  // Framesets read but never shown (beyond the frame limit) go as well.
  // (The refresh timer stays: a refresh of the same file clears the frames from its own tick.)
  for (int I = ComponentCount() - 1; I >= 0; --I)
    if (!IsHelper(Components(I))) delete Components(I);
  // The lists are emptied after the frames, whose destructors take themselves out of them.
  FrameNames.Clear();
  Viewers.clear();
  Frames.clear();
  FTitle.clear();
  FCurrentFile.clear();
  FBaseTarget.clear();
  FActive = nullptr;
  if (RefreshTimer) RefreshTimer->SetEnabled(false);
  RefreshDelay = 0;
  RefreshFile.clear();
}

// A frameset document is parsed into this frameset; any other document becomes one frame filling
// it. Either way the frames load and the fixed lines are marked.
void TFrameSet::LoadFromFile(const std::string& FName, const std::string& Dest, const std::string& Back) {
  Clear();
  NestLevel = 0;
  const bool Plain = IsPlainSource(FrameViewer, FName);
  bool Answered = false;
  const TFrameSource Src = Plain ? FileSource(FName) : FrameViewer->DocumentSource(FName, Answered);
  // A document the program supplied keeps its name as given, and so does a web address (which
  // the frame then refuses).
  FCurrentFile = Answered || IsWebAddress(FName) ? FName : ExpandFileName(FName);
  // Supplied documents are tested as supplied, files by their expanded name.
  if (!Plain && IsFramesetDocument(Answered ? Src : FileSource(FCurrentFile))) {
    std::string Title, Base, BaseTarget;
    const std::string Self = FCurrentFile;
    try {
      ParseFrameDocument(FrameViewer, static_cast<TSubFrameSet*>(this),
                         Answered ? Src : FileSource(FCurrentFile), &Title, &Base, &BaseTarget,
                         FrameViewer->FramesetHandlers(this, Self));
    } catch (const EParseError&) {
      // A frameset document that breaks off (a comment never closed) is a document that cannot
      // be loaded, as one that cannot be read.
      throw EDocumentError(FCurrentFile, TDocumentFault::Damaged);
    }
    FTitle = Title;
    FBase = Base;
    FBaseTarget = BaseTarget;
    for (TFrameBase* F : List) F->LoadFiles();
    CalcSizes();
    StartRefresh();
  } else {
    auto* F = new TfvFrame(this, this, nullptr, "");
    F->SetParent(this);
    F->Source = F->OrigSource = FCurrentFile;
    F->Destination = Dest;
    // BackSource serves only this first load's error page and is cleared at once.
    F->BackSource = Back;
    List.push_back(F);
    Frames.push_back(F);
    EndFrameset();
    CalcSizes();
    F->LoadFiles();
    F->BackSource.clear();
    if (F->Viewer) {
      FTitle = F->Viewer->DocumentTitle();
      FBaseTarget = F->Viewer->BaseTarget();
    }
  }
  bool Lower = false, Upper = false;
  CheckNoResize(Lower, Upper);
}

// Replaces everything with one frame showing the error page for Name, and makes Name the current
// file.
void TFrameSet::ShowError(const std::string& Name, TDocumentFault Fault) {
  Clear();
  FCurrentFile = Name;
  auto* F = new TfvFrame(this, this, nullptr, "");
  F->SetParent(this);
  F->Source = F->OrigSource = Name;
  List.push_back(F);
  Frames.push_back(F);
  EndFrameset();
  CalcSizes();
  F->ShowError(Fault, "");
}

// ---- the frames viewer --------------------------------------------------------------------------

TFrameViewer::TFrameViewer(TComponent* AOwner) : TFrameViewerBase(AOwner) {
  // One picture cache for all frames, kept for FImageCacheCount documents.
  FImageCache = std::make_unique<TStringBitmapList>();
  FImageCache->SetMaxAge(FImageCacheCount);
  FVisited.SetCaseSensitive(false);
  SetCursor(ThickIBeamCursor);
  SetColor(clBtnFace);
  SetBounds(0, 0, 150, 150);
  // An empty frameset fills the viewer from the start, so there is always a current one.
  FCurFrameSet = new TFrameSet(this, this);
  FCurFrameSet->SetParent(this);
  FCurFrameSet->SetAlign(alClient);
  FCurFrameSet->BorderSize = 2;
  FCurFrameSet->SetBevelWidth(2);
  FCurFrameSet->SetBevelOuter(bvLowered);
}

TFrameViewer::~TFrameViewer() {
  // The framesets (and their viewers) go while the lists and the image cache they use still exist.
  for (int I = ComponentCount() - 1; I >= 0; --I) delete Components(I);
  FCurFrameSet = nullptr;
}

// OnProcessing is raised only when Processing() changes, not on every call.
void TFrameViewer::SetProcessing(bool Value) {
  FProcessing = Value;
  const bool Now = Processing();
  if (Now != FReportedProcessing) {
    FReportedProcessing = Now;
    if (OnProcessing) OnProcessing(this, Now);
  }
}

// Keeps each busy viewer once in FProcessList, then re-reckons the state with FProcessing
// unchanged.
void TFrameViewer::ViewerProcessing(THTMLViewer* Viewer, bool On) {
  auto It = std::find(FProcessList.begin(), FProcessList.end(), Viewer);
  if (On && It == FProcessList.end()) FProcessList.push_back(Viewer);
  if (!On && It != FProcessList.end()) FProcessList.erase(It);
  SetProcessing(FProcessing);
}

// With several viewers the active one is the last entered, and may be null.
THTMLViewer* TFrameViewer::ActiveViewer() const {
  if (FCurFrameSet->Viewers.size() == 1) return FCurFrameSet->Viewers.front();
  return FCurFrameSet->FActive;
}

void TFrameViewer::SetFocus() {
  THTMLViewer* V = ActiveViewer();
  if (V && V->CanFocus())
    V->SetFocus();
  else
    TFrameViewerBase::SetFocus();
}

// Ignored while a load is under way. The document rules are checked before anything changes, so a
// refused name throws and leaves the current page.
void TFrameViewer::LoadFromFile(const std::string& Name) {
  if (Processing()) return;
  std::string S, Dest;
  SplitAt(Name, '#', S, Dest);
  const TDocumentFault Fault = DocumentPathFault(S);
  if (Fault != TDocumentFault::None) throw EDocumentError(S, Fault);
  LoadFromFileInternal(S, Dest);
}

void TFrameViewer::ShowLoadError(const std::string& Name, const std::exception& E) {
  if (Processing()) return;
  FCurFrameSet->ShowError(Name, FaultOf(E));
}

void TFrameViewer::LoadFromFileInternal(const std::string& Name, const std::string& Dest,
                                        const std::string& Back) {
  // Processing stays on throughout and is turned off on every exit, thrown or not, before the
  // exception goes on.
  SetProcessing(true);
  try {
    const std::string OldFile = FCurFrameSet->FCurrentFile;
    FProcessList.clear();
    if (OnSoundRequest) OnSoundRequest(this, "", 0, true);
    const int OldPos = FCurFrameSet->Viewers.size() == 1 ? FCurFrameSet->Viewers.front()->Position() : 0;
    // A different file gets a new frameset, built behind the one on show so the old page stays
    // until the new one is ready; a failed load deletes it and keeps the old page.
    if (CompareText(ExpandFileName(Name), OldFile) != 0) {
      auto* FS = new TFrameSet(this, this);
      FS->SetVisible(false);
      FS->SetParent(this);
      FS->SetAlign(alClient);
      FS->BorderSize = FCurFrameSet->BorderSize;
      FS->SetBevelWidth(FCurFrameSet->BevelWidth());
      FS->SetBevelOuter(FCurFrameSet->BevelOuter());
      FS->SendToBack();
      CopyDragEvents(FS);
      FS->SetVisible(true);
      try {
        FS->LoadFromFile(Name, Dest, Back);
      } catch (...) {
        delete FS;
        throw;
      }
      // Only after success is the old frameset unloaded, the new one raised and the old one
      // recorded in the history.
      FCurFrameSet->UnloadFiles();
      FS->BringToFront();
      TFrameSet* Old = FCurFrameSet;
      FCurFrameSet = FS;
      Old->SetVisible(false);
      AddFrameSetHistory(Old, OldPos);
    } else {
      // The same file loads again into the current frameset.
      FCurFrameSet->LoadFromFile(Name, Dest);
      AddFrameSetHistory(nullptr, OldPos);
    }
    // Visited names carry the fragment; files are expanded, supplied names kept as written.
    AddVisitedLink((RequestMode() ? Name : ExpandFileName(Name)) + Dest);
    CheckVisitedLinks();
  } catch (...) {
    SetProcessing(false);
    throw;
  }
  SetProcessing(false);
}

void TFrameViewer::AddFrameSetHistory(TFrameSet* Old, int OldPos) {
  // The history keeps names, titles and places; a replaced frameset is freed, since nothing
  // moves back into it.
  const std::string OldFile = Old ? Old->FCurrentFile : std::string();
  const std::string OldTitle = Old ? Old->FTitle : std::string();
  if (Old) Application->ReleaseObject(Old);
  AddHistoryEntry(Old != nullptr, OldFile, OldTitle, OldPos);
}

void TFrameViewer::RecordFramesetHistory(const std::string& OldFile, const std::string& OldTitle,
                                         int OldPos) {
  AddHistoryEntry(true, OldFile, OldTitle, OldPos);
}

void TFrameViewer::AddHistoryEntry(bool Replaced, const std::string& OldFile, const std::string& OldTitle,
                                   int OldPos) {
  // No history with a maximum below 1 or without a current file. With Replaced, the current entry
  // first takes the old file, title and position. Forward entries go, the new file becomes entry 0
  // at position 0, and the oldest entries past the maximum are dropped. Example: [C, B, A] at
  // index 1, loading D, gives [D, B, A].
  if (FHistoryMaxCount < 1 || FCurFrameSet->FCurrentFile.empty()) return;
  if (FHistory.Count() > 0 && Replaced) {
    FHistory.SetStrings(FHistoryIndex, OldFile);
    FTitleHistory.SetStrings(FHistoryIndex, OldTitle);
    FPosHistory[static_cast<size_t>(FHistoryIndex)] = OldPos;
  }
  for (int K = 0; K < FHistoryIndex; ++K) {
    FHistory.Delete(0);
    FTitleHistory.Delete(0);
    FPosHistory.erase(FPosHistory.begin());
  }
  FHistoryIndex = 0;
  FHistory.Insert(0, FCurFrameSet->FCurrentFile);
  FTitleHistory.Insert(0, FCurFrameSet->FTitle);
  FPosHistory.insert(FPosHistory.begin(), 0);
  while (FHistory.Count() > FHistoryMaxCount) {
    FHistory.Delete(FHistory.Count() - 1);
    FTitleHistory.Delete(FTitleHistory.Count() - 1);
    FPosHistory.pop_back();
  }
  if (OnHistoryChange) OnHistoryChange(this);
}

void TFrameViewer::FrameHistoryChanged() {
  if (OnHistoryChange) OnHistoryChange(this);
}

void TFrameViewer::ClearHistory() {
  // The change event fires only when some history was there.
  bool Had = FHistory.Count() > 0;
  FHistory.Clear();
  FTitleHistory.Clear();
  FPosHistory.clear();
  FHistoryIndex = 0;
  for (TfvFrame* F : FCurFrameSet->Frames) {
    Had = Had || F->History.Count() > 0;
    F->History.Clear();
    F->PositionHistory.clear();
    F->HistoryIndex = 0;
  }
  if (Had && OnHistoryChange) OnHistoryChange(this);
}

// True when the page's history or any frame's has entries newer than its index.
bool TFrameViewer::FwdButtonEnabled() const {
  if (FHistoryIndex >= 1) return true;
  for (TfvFrame* F : FCurFrameSet->Frames)
    if (F->HistoryIndex >= 1) return true;
  return false;
}

// Count - 2 >= index means an entry older than the current one exists. Example: 3 entries at index
// 1 give true; 1 entry at index 0 gives false.
bool TFrameViewer::BackButtonEnabled() const {
  if (FHistory.Count() - 2 >= FHistoryIndex) return true;
  for (TfvFrame* F : FCurFrameSet->Frames)
    if (F->History.Count() - 2 >= F->HistoryIndex) return true;
  return false;
}

// Tags each loaded viewer with the sides of the frameset it touches within 2 pixels, as l, t, r
// and b; the left of two columns gets "ltb". The list is the frames viewer's own, rebuilt on each
// call.
TStringList* TFrameViewer::ViewerEdges() {
  FEdges.Clear();
  const TPoint Origin = FCurFrameSet->ClientOrigin();
  const int W = FCurFrameSet->Width(), H = FCurFrameSet->Height();
  for (THTMLViewer* V : FCurFrameSet->Viewers) {
    if (V->IsEmpty()) continue;
    auto* Frame = FrameOf(V);
    if (!Frame) continue;
    const TPoint P = Frame->ClientOrigin();
    const int L = P.X - Origin.X, T = P.Y - Origin.Y, R = L + Frame->Width(), B = T + Frame->Height();
    std::string E;
    if (L <= 2) E += 'l';
    if (T <= 2) E += 't';
    if (R >= W - 2) E += 'r';
    if (B >= H - 2) E += 'b';
    FEdges.AddObject(E, V);
  }
  return &FEdges;
}

// Every frame is unloaded and loaded again at its stored position, and visited marks are applied
// again.
void TFrameViewer::Reload() {
  SetProcessing(true);
  FProcessList.clear();
  FCurFrameSet->UnloadFiles();
  FCurFrameSet->ReloadFiles(-1);
  CheckVisitedLinks();
  SetProcessing(false);
}

// Parser callbacks; the handle is a TSubFrameSet passed as void*.
void TFrameViewer::AddFrame(void* Frameset, const TAttributeList& Attributes, const std::string& Path,
                            const std::string& Base) {
  static_cast<TSubFrameSet*>(Frameset)->AddFrame(Attributes, Path, Base);
}
void* TFrameViewer::CreateSubFrameset(void* Frameset) {
  return static_cast<TSubFrameSet*>(Frameset)->CreateSubFrameset();
}
void TFrameViewer::DoAttributes(void* Frameset, const TAttributeList& Attributes) {
  static_cast<TSubFrameSet*>(Frameset)->DoAttributes(Attributes);
}
void TFrameViewer::EndFrameset(void* Frameset) {
  static_cast<TSubFrameSet*>(Frameset)->EndFrameset();
}

void TFrameViewer::HotSpotCovered(TObject* Sender, const std::string& URL) {
  auto* V = dynamic_cast<THTMLViewer*>(Sender);
  if (OnHotSpotTargetCovered) OnHotSpotTargetCovered(Sender, V ? V->Target() : std::string(), URL);
}

// Swallowed while loading. The target comes from the link, then the viewer's BASE TARGET, then the
// BASE TARGETs of the framesets around the frame, going outward.
void TFrameViewer::HotSpotClick(TObject* Sender, const std::string& URL, bool& Handled) {
  if (Processing()) {
    Handled = true;
    return;
  }
  auto* V = dynamic_cast<THTMLViewer*>(Sender);
  TfvFrame* Frame = FrameOf(V);
  std::string Target = V ? V->Target() : std::string();
  if (Target.empty() && V) Target = V->BaseTarget();
  for (TSubFrameSet* S = Frame ? Frame->LOwner : nullptr; Target.empty() && S; S = S->LOwner)
    Target = S->FBaseTarget;
  // A program handler that sets Handled takes the click entirely.
  if (OnHotSpotTargetClick) {
    OnHotSpotTargetClick(this, Target, URL, Handled);
    if (Handled) return;
  }
  Handled = true;
  std::string Rest, Dest, Name, Query;
  // The fragment is split off first, then the query: "a.htm?x=1#top" gives a.htm, ?x=1 and #top.
  SplitAt(URL, '#', Rest, Dest);
  SplitAt(Rest, '?', Name, Query);
  // A web address stays as written: its frame tells that it is not shown here.
  if (!Name.empty() && V && !RequestMode() && !IsWebAddress(Name)) Name = V->HTMLExpandFilename(Name);
  TfvFrame* DestFrame = nullptr;
  bool Top = false;
  int Found = -1;
  // Frame names are looked up before _top and _parent; a name found nowhere goes to the program as
  // a blank-window request, or is dropped.
  if (Target.empty() || CompareText(Target, "_self") == 0) {
    DestFrame = Frame;
    if (!DestFrame) return;
  } else if ((Found = FCurFrameSet->FrameNames.IndexOf(UpperCase(Target))) >= 0) {
    DestFrame = static_cast<TfvFrame*>(FCurFrameSet->FrameNames.Objects(Found));
  } else if (CompareText(Target, "_top") == 0) {
    Top = true;
  } else if (CompareText(Target, "_parent") == 0) {
    // The frame that holds the frameset of the viewer's frame, or the top frameset.
    for (TComponent* C = Frame ? Frame->LOwner : nullptr; C && !DestFrame && !Top; C = C->Owner()) {
      if (dynamic_cast<TFrameSet*>(C)) Top = true;
      DestFrame = dynamic_cast<TfvFrame*>(C);
    }
    Top = Top || !DestFrame;
  } else {
    if (OnBlankWindowRequest) {
      AddVisitedLink(Name + Query + Dest);
      CheckVisitedLinks();
      OnBlankWindowRequest(this, Target, URL);
    }
    return;
  }
  SetProcessing(true);
  const std::string Back = V ? V->CurrentFile() : std::string();
  try {
    // With one viewer the frame is the whole page, so a new file goes to the top and the page
    // history follows.
    if (DestFrame && FCurFrameSet->Viewers.size() == 1 && !Name.empty() &&
        CompareText(Name, FCurFrameSet->FCurrentFile) != 0)
      Top = true;
    if (Top) {
      if (!Name.empty()) LoadFromFileInternal(Name, Dest, Back);
    } else {
      DestFrame->frLoadFromFile(Name, Dest, true, false);
    }
    // A query is remembered in the visited list together with the name.
    if (!Query.empty()) AddVisitedLink(Name + Query + Dest);
    CheckVisitedLinks();
  } catch (const std::exception& E) {
    // Whatever broke, the click ends here: the viewer clicked in tells why.
    SetProcessing(false);
    // The error shows in the viewer that was clicked, linking back to its file.
    if (V) V->ShowLoadError(Name, E, Back);
    return;
  }
  SetProcessing(false);
}

// Outside request mode the name is a file, untouched. In request mode the events are asked in
// turn, strings, stream, buffer, then file, and the first answer wins.
TFrameSource TFrameViewer::DocumentSource(const std::string& Name, bool& Answered) {
  Answered = false;
  TFrameSource S = FileSource(Name);
  if (!RequestMode()) return S;
  Answered = true;
  TStrings* Strings = nullptr;
  if (OnStringsRequest) OnStringsRequest(this, Name, Strings);
  if (Strings) {
    S.Kind = 2;
    S.Strings = Strings;
    return S;
  }
  TStream* Stream = nullptr;
  if (OnStreamRequest) OnStreamRequest(this, Name, Stream);
  if (Stream) {
    S.Kind = 3;
    S.Stream = Stream;
    return S;
  }
  const char* Buffer = nullptr;
  int Size = 0;
  if (OnBufferRequest) OnBufferRequest(this, Name, Buffer, Size);
  if (Buffer && Size > 0) {
    // Kept here while the frame reads it.
    FRequestBuffer.assign(Buffer, static_cast<size_t>(Size));
    // The copy lasts until the next buffer answer replaces it.
    S.Kind = 1;
    S.Buffer = FRequestBuffer.data();
    S.Length = FRequestBuffer.size();
    return S;
  }
  std::string NewName;
  if (OnFileRequest) OnFileRequest(this, Name, NewName);
  if (!NewName.empty()) {
    S.FileName = NewName;
    return S;
  }
  // Unanswered: the name is a file after all.
  Answered = false;
  // Resolved as a file against the current page.
  S.FileName = HTMLExpandFilename(Name);
  return S;
}

// Any answer is copied into one memory stream and rewound; each call overwrites it. A file answer
// obeys the document rules and gives null when refused.
TStream* TFrameViewer::RequestStream(const std::string& Name) {
  bool Answered = false;
  const TFrameSource Src = DocumentSource(Name, Answered);
  FRequestStream.Clear();
  switch (Src.Kind) {
    case 1:
      FRequestStream.Write(Src.Buffer, static_cast<int64_t>(Src.Length));
      break;
    case 2: {
      const std::string Text = Src.Strings->Text();
      FRequestStream.Write(Text.data(), static_cast<int64_t>(Text.size()));
      break;
    }
    case 3:
      Src.Stream->SetPosition(0);
      FRequestStream.CopyFrom(Src.Stream, 0);
      break;
    default: {
      // A file the events named (or, unanswered, the name itself): a document the viewer may read.
      std::string Text;
      if (ReadDocumentFile(Src.FileName, Text) != TDocumentFault::None) return nullptr;
      FRequestStream.Write(Text.data(), static_cast<int64_t>(Text.size()));
      break;
    }
  }
  FRequestStream.SetPosition(0);
  return &FRequestStream;
}

// A name with a drive letter or starting with two backslashes is returned as it is. Otherwise the
// active viewer's BASE, or the frameset's, decides: "DosPath" keeps the name, another BASE gives
// its folder, and with none the viewer or the frameset's file resolves it.
std::string TFrameViewer::HTMLExpandFilename(const std::string& Filename, TFrameSet* Set) {
  if (!Set) Set = FCurFrameSet;
  std::string S = ServerPathToDos(TrimText(Filename), FServerRoot);
  if ((S.size() > 1 && S[1] == ':') || S.rfind("\\\\", 0) == 0) return S;
  THTMLViewer* A = Set->Viewers.size() == 1 ? Set->Viewers.front() : Set->FActive;
  const std::string Base = A ? A->Base() : Set->FBase;
  if (CompareText(Base, "DosPath") == 0) return S;
  if (!Base.empty()) return ExpandFileName(ExtractFilePath(UrlToDosPath(Base)) + S);
  if (A) return A->HTMLExpandFilename(S);
  return ExpandFileName(ExtractFilePath(Set->FCurrentFile) + S);
}

// Most recent first: an entry already first stays, one further down moves to the front, and the
// oldest past the maximum go; at a maximum of 0 nothing is kept.
void TFrameViewer::AddVisitedLink(const std::string& S) {
  if (FVisitedMaxCount == 0) return;
  const int I = FVisited.IndexOf(S);
  if (I == 0) return;
  if (I > 0) FVisited.Delete(I);
  FVisited.Insert(0, S);
  while (FVisited.Count() > FVisitedMaxCount) FVisited.Delete(FVisited.Count() - 1);
}

// Only sets visited marks and clears none; each viewer repaints afterwards.
void TFrameViewer::CheckVisitedLinks() {
  if (FVisited.Count() == 0) return;
  for (THTMLViewer* V : FCurFrameSet->Viewers) {
    // Documents that the request events supply go by their names as written, so a link's target
    // is the link itself (a link within the document: the frame's source and the link); a file's
    // link is resolved against the viewer's file.
    const TfvFrame* Frame = RequestMode() ? FrameOf(V) : nullptr;
    for (TFontObj* F : V->SectionList()->Links) {
      if (F->Url.empty()) continue;
      const std::string Target = !RequestMode()              ? V->LinkTarget(F->Url)
                                 : F->Url[0] == '#' && Frame ? Frame->Source + F->Url
                                                             : F->Url;
      if (FVisited.IndexOf(Target) >= 0) F->SetVisited(true);
    }
    V->PaintPanel()->Invalidate();
  }
}

// Negative counts as 0, which also clears every visited mark on show.
void TFrameViewer::SetVisitedMaxCount(int Value) {
  Value = std::max(Value, 0);
  if (Value == FVisitedMaxCount) return;
  FVisitedMaxCount = Value;
  while (FVisited.Count() > Value) FVisited.Delete(FVisited.Count() - 1);
  if (Value == 0)
    for (THTMLViewer* V : FCurFrameSet->Viewers) {
      for (TFontObj* F : V->SectionList()->Links) F->SetVisited(false);
      V->PaintPanel()->Invalidate();
    }
}

// Negative values are ignored; a new maximum clears all history, the viewers' own included.
void TFrameViewer::SetHistoryMaxCount(int Value) {
  if (Value < 0 || Value == FHistoryMaxCount) return;
  ClearHistory();
  FHistoryMaxCount = Value;
  for (THTMLViewer* V : FCurFrameSet->Viewers) {
    V->ClearHistory();
    V->SetHistoryMaxCount(Value);
  }
}

// A border change reaches the current frameset only, and frames already made keep their bevels.
// The four shared flags are replaced in every viewer, its other options kept.
void TFrameViewer::SetFvOptions(TFrameViewerOptions Value) {
  if ((Value & fvNoBorder) != (FOptions & fvNoBorder)) {
    if (Value & fvNoBorder) {
      FCurFrameSet->BorderSize = 0;
      FCurFrameSet->SetBevelOuter(bvNone);
    } else {
      FCurFrameSet->BorderSize = 2;
      FCurFrameSet->SetBevelWidth(2);
      FCurFrameSet->SetBevelOuter(bvLowered);
    }
    FCurFrameSet->FBorderWidth = (Value & fvNoBorder) ? 0 : 2;
  }
  FOptions = Value;
  for (THTMLViewer* V : FCurFrameSet->Viewers) {
    ThtmlViewerOptions O =
        V->htOptions() & ~(htOverLinksActive | htNoLinkUnderline | htPrintTableBackground | htShowVScroll);
    if (Value & fvOverLinksActive) O |= htOverLinksActive;
    if (Value & fvNoLinkUnderline) O |= htNoLinkUnderline;
    if (Value & fvPrintTableBackground) O |= htPrintTableBackground;
    if (Value & fvShowVScroll) O |= htShowVScroll;
    V->SetHtOptions(O);
  }
}

// Only the viewers on show; viewers made later take the settings in CreateViewer.
void TFrameViewer::ForEachViewer(const std::function<void(THTMLViewer*)>& Fn) {
  if (FCurFrameSet)
    for (THTMLViewer* V : FCurFrameSet->Viewers) Fn(V);
}

// Ignored while a load is under way.
void TFrameViewer::SetViewImages(bool Value) {
  if (Value == FViewImages || Processing()) return;
  FViewImages = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->SetViewImages(Value); });
}
void TFrameViewer::SetImageCacheCount(int Value) {
  // Clamped to 0 through 20, and ignored while loading.
  Value = std::clamp(Value, 0, 20);
  if (Value == FImageCacheCount || Processing()) return;
  FImageCacheCount = Value;
  // The frames share one cache: pictures stay in it for this many documents after their last use.
  FImageCache->SetMaxAge(Value);
  ForEachViewer([Value](THTMLViewer* V) { V->SetImageCacheCount(Value); });
}
void TFrameViewer::SetNoSelect(bool Value) {
  if (Value == FNoSelect) return;
  FNoSelect = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->SetNoSelect(Value); });
}
void TFrameViewer::SetDefBackground(TColor Value) {
  if (Value == FDefBackground) return;
  FDefBackground = Value;
  SetColor(Value);
  ForEachViewer([Value](THTMLViewer* V) { V->SetDefBackground(Value); });
}
void TFrameViewer::SetDefFontName(const std::string& Value) {
  // Font names compare without case.
  if (CompareText(Value, FDefFontName) == 0) return;
  FDefFontName = Value;
  ForEachViewer([&Value](THTMLViewer* V) { V->DefFontName = Value; });
}
void TFrameViewer::SetDefPreFontName(const std::string& Value) {
  if (CompareText(Value, FDefPreFontName) == 0) return;
  FDefPreFontName = Value;
  ForEachViewer([&Value](THTMLViewer* V) { V->SetDefPreFontName(Value); });
}
// Applied even when unchanged.
void TFrameViewer::SetDefFontSize(int Value) {
  FDefFontSize = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->SetDefFontSize(Value); });
}
void TFrameViewer::SetDefFontColor(TColor Value) {
  FDefFontColor = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->DefFontColor = Value; });
}
void TFrameViewer::SetDefHotSpotColor(TColor Value) {
  FDefHotSpotColor = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->DefHotSpotColor = Value; });
}
void TFrameViewer::SetDefVisitedLinkColor(TColor Value) {
  if (Value == FDefVisitedLinkColor) return;
  FDefVisitedLinkColor = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->DefVisitedLinkColor = Value; });
}
void TFrameViewer::SetDefOverLinkColor(TColor Value) {
  FDefOverLinkColor = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->DefOverLinkColor = Value; });
}
void TFrameViewer::SetCharSet(int Value) {
  if (Value == FCharSet) return;
  FCharSet = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->CharSet = Value; });
}
void TFrameViewer::SetMarginWidth(int Value) {
  if (Value == FMarginWidth) return;
  FMarginWidth = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->MarginWidth = Value; });
}
void TFrameViewer::SetMarginHeight(int Value) {
  if (Value == FMarginHeight) return;
  FMarginHeight = Value;
  ForEachViewer([Value](THTMLViewer* V) { V->MarginHeight = Value; });
}
void TFrameViewer::SetPrintMargins(double Left, double Top, double Right, double Bottom) {
  FPrintMargins = {Left, Top, Right, Bottom};
  ForEachViewer([&](THTMLViewer* V) {
    V->PrintMarginLeft = Left;
    V->PrintMarginTop = Top;
    V->PrintMarginRight = Right;
    V->PrintMarginBottom = Bottom;
  });
}

void TFrameViewer::SetCursor(TCursor Value) {
  if (Value == Cursor()) return;
  TFrameViewerBase::SetCursor(Value);
  ForEachViewer([Value](THTMLViewer* V) { V->SetCursor(Value); });
}

void TFrameViewer::SetOnPrintHeader(TPrintEvent E) {
  FOnPrintHeader = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnPrintHeader = FOnPrintHeader; });
}

void TFrameViewer::SetOnPrintFooter(TPrintEvent E) {
  FOnPrintFooter = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnPrintFooter = FOnPrintFooter; });
}

// Handlers are cleared first, so removing the program's handler removes them here as well; the
// wrappers report the frames viewer as the sender.
void TFrameViewer::CopyDragEvents(TControl* C) {
  C->OnDragDrop = nullptr;
  C->OnDragOver = nullptr;
  if (FOnDragDrop)
    C->OnDragDrop = [this](TObject*, TObject* Source, int X, int Y) {
      // Checked again at the call, since the program may have removed its handler in between.
      if (FOnDragDrop) FOnDragDrop(this, Source, X, Y);
    };
  if (FOnDragOver)
    C->OnDragOver = [this](TObject*, TObject* Source, int X, int Y, TDragState State, bool& Accept) {
      if (FOnDragOver) FOnDragOver(this, Source, X, Y, State, Accept);
    };
}

// The frameset on show and every viewer's paint panel take the new handler; new viewers get it in
// CreateViewer.
void TFrameViewer::SetOnDragDrop(TDragDropEvent E) {
  FOnDragDrop = std::move(E);
  CopyDragEvents(FCurFrameSet);
  ForEachViewer([this](THTMLViewer* V) { CopyDragEvents(V->PaintPanel()); });
}

void TFrameViewer::SetOnDragOver(TDragOverEvent E) {
  FOnDragOver = std::move(E);
  CopyDragEvents(FCurFrameSet);
  ForEachViewer([this](THTMLViewer* V) { CopyDragEvents(V->PaintPanel()); });
}

void TFrameViewer::SetServerRoot(const std::string& Value) {
  FServerRoot = ServerRootOf(Value);
}

// Handlers for parsing a frameset document: META tags go to Set with Source, so a refresh without
// a URL reloads that file; the others are set only when the program has them.
TParseHandlers TFrameViewer::FramesetHandlers(TSubFrameSet* Set, const std::string& Source) {
  TParseHandlers H;
  H.OnMeta = [Set, Source](const std::string& HttpEq, const std::string& Name, const std::string& Content) {
    Set->FrameMeta(HttpEq, Name, Content, Source);
  };
  if (OnSoundRequest)
    H.OnSoundRequest = [this](const std::string& Src, int Loop) { OnSoundRequest(this, Src, Loop, false); };
  if (FOnScript)
    H.OnScript = [this](const std::string& Name, const std::string& Language, const std::string& Script) {
      FOnScript(this, Name, Language, Script);
    };
  if (FOnInclude)
    H.OnInclude = [this](const std::string& Command, const std::vector<std::string>& Params,
                         std::string& Buffer) { FOnInclude(this, Command, Params, Buffer); };
  return H;
}

// New viewers get the program's handlers here; the setters below pass later changes to viewers
// already made.
void TFrameViewer::CopyEvents(THTMLViewer* V) const {
  V->OnImageClick = FOnImageClick;
  V->OnImageOver = FOnImageOver;
  V->OnRightClick = FOnRightClick;
  V->OnMouseDouble = FOnMouseDouble;
  V->OnInclude = FOnInclude;
  V->OnScript = FOnScript;
  V->OnParseBegin = FOnParseBegin;
  V->OnFormSubmit = FOnFormSubmit;
  V->SetOnBitmapRequest(FOnBitmapRequest);
  V->SetOnImageRequest(FOnImageRequest);
  V->SetOnObjectClick(FOnObjectClick);
  V->SetOnPanelCreate(FOnPanelCreate);
  V->SetOnPanelDestroy(FOnPanelDestroy);
}
void TFrameViewer::SetOnImageClick(decltype(THTMLViewer::OnImageClick) E) {
  FOnImageClick = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnImageClick = FOnImageClick; });
}
void TFrameViewer::SetOnImageOver(decltype(THTMLViewer::OnImageOver) E) {
  FOnImageOver = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnImageOver = FOnImageOver; });
}
void TFrameViewer::SetOnRightClick(decltype(THTMLViewer::OnRightClick) E) {
  FOnRightClick = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnRightClick = FOnRightClick; });
}
void TFrameViewer::SetOnMouseDouble(TMouseEvent E) {
  FOnMouseDouble = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnMouseDouble = FOnMouseDouble; });
}
void TFrameViewer::SetOnInclude(decltype(THTMLViewer::OnInclude) E) {
  FOnInclude = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnInclude = FOnInclude; });
}
void TFrameViewer::SetOnScript(decltype(THTMLViewer::OnScript) E) {
  FOnScript = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnScript = FOnScript; });
}
void TFrameViewer::SetOnParseBegin(decltype(THTMLViewer::OnParseBegin) E) {
  FOnParseBegin = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnParseBegin = FOnParseBegin; });
}
void TFrameViewer::SetOnFormSubmit(decltype(THTMLViewer::OnFormSubmit) E) {
  FOnFormSubmit = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->OnFormSubmit = FOnFormSubmit; });
}
void TFrameViewer::SetOnBitmapRequest(TBitmapRequestEvent E) {
  FOnBitmapRequest = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->SetOnBitmapRequest(FOnBitmapRequest); });
}
void TFrameViewer::SetOnImageRequest(TImageRequestEvent E) {
  FOnImageRequest = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->SetOnImageRequest(FOnImageRequest); });
}
void TFrameViewer::SetOnObjectClick(TObjectClickEvent E) {
  FOnObjectClick = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->SetOnObjectClick(FOnObjectClick); });
}
void TFrameViewer::SetOnPanelCreate(decltype(TSectionList::OnPanelCreate) E) {
  FOnPanelCreate = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->SetOnPanelCreate(FOnPanelCreate); });
}
void TFrameViewer::SetOnPanelDestroy(decltype(TSectionList::OnPanelDestroy) E) {
  FOnPanelDestroy = std::move(E);
  ForEachViewer([this](THTMLViewer* V) { V->SetOnPanelDestroy(FOnPanelDestroy); });
}
