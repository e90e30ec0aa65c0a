// The HTML viewer control: the road of a document from its source to the screen, scrolling,
// the mouse (links, selection, images), history and visited links.
#include "htmlview/htmlview.h"

#include <algorithm>

#include "htmlview/htmlbuilder.h"
#include "htmlview/htmlfonts.h"
#include "htmlview/htmlforms.h"
#include "htmlview/htmlimages.h"
#include "htmlview/htmlobjects.h"
#include "htmlview/imagecache.h"
#include "htmlview/readhtml.h"
#include "htmlview/urlsubs.h"
#include "platform/core/fileutils.h"
#include "platform/gui/controls.h"

namespace {

// Posted from PanelMouseMove and handled by WndProc, so the mouse handler returns before
// AutoScroll starts its loop. The AutoScroll flag keeps a second post from starting while one loop
// runs.
constexpr unsigned wm_AutoScroll = WM_USER + 102;
// Limits FScrollWidth in DoScrollBars, and so the horizontal scroll range. DrawPanel also uses it
// to cap the right edge of the painted rectangle.
constexpr int MaxScrollWidth = 6000;
// SmallV is the line step for the vertical bar arrows, the up/down keys and auto-scroll (8 *
// SmallV for the fast rate). SmallH is the step for the horizontal bar arrows and the left/right
// keys.
constexpr int SmallV = 16, SmallH = 15;

// The name before the first '#' and what follows it (with or without the '#').
void SplitDest(const std::string& S, std::string& Name, std::string& Dest, bool KeepHash) {
  // Only the first '#' splits. With KeepHash, "a.htm#top" gives Name "a.htm" and Dest "#top";
  // without it, Dest is "top". "a#b#c" gives Dest "b#c". A name without '#' gets an empty Dest.
  const size_t P = S.find('#');
  if (P == std::string::npos) {
    Name = S;
    Dest.clear();
  } else {
    Name = S.substr(0, P);
    Dest = S.substr(KeepHash ? P : P + 1);
  }
}

bool IsWordChar(char C) {
  // Counts ASCII digits and letters as word characters, plus every byte from 192 up. The unsigned
  // copy makes high bytes compare as 192..255 rather than as negatives. Spaces, punctuation and
  // '_' end a word.
  const unsigned char U = static_cast<unsigned char>(C);
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || U >= 192;
}

// The HTML of a document that shows one picture; the name is written as an attribute value.
std::string ImageDocument(const std::string& Name) {
  // The whole tag, including the escaped name, is cut to at most 255 characters.
  return ("<img src=\"" + HtmlEscape(Name) + "\">").substr(0, 255);
}

// Turns each known fault into its message. Any other value falls to the plain "Can't load:" text.
std::string DocumentErrorText(const std::string& Name, TDocumentFault Fault) {
  switch (Fault) {
    case TDocumentFault::Missing:
      return "Can't locate file: " + Name;
    case TDocumentFault::NotRegular:
      return "Can't load: " + Name + " (not a regular file)";
    case TDocumentFault::Outside:
      return "Can't load: " + Name + " (outside the document folders)";
    case TDocumentFault::WebAddress:
      return "Can't load: " + Name + " (a web address)";
    case TDocumentFault::TooBig:
      return "Can't load: " + Name + " (too large)";
    case TDocumentFault::Damaged:
      return "Can't load: " + Name + " (damaged)";
    default:
      return "Can't load: " + Name;
  }
}

}  // namespace

// Keeps the name and the fault beside the message, so FaultOf can read the fault back from a
// caught std::exception.
EDocumentError::EDocumentError(const std::string& AName, TDocumentFault AFault)
    : EfvLoadError(DocumentErrorText(AName, AFault)), Name(AName), Fault(AFault) {}

// An EDocumentError gives its own fault. Parse and layout errors map to Damaged. Any other
// exception maps to Unreadable.
TDocumentFault FaultOf(const std::exception& E) {
  if (const auto* D = dynamic_cast<const EDocumentError*>(&E)) return D->Fault;
  // A document the viewer cannot read to its end, or cannot lay out (a table of more columns than
  // it holds), cannot be shown.
  if (dynamic_cast<const EParseError*>(&E) || dynamic_cast<const EProcessError*>(&E))
    return TDocumentFault::Damaged;
  return TDocumentFault::Unreadable;
}

// Trims the value and drops one trailing slash or backslash, so "x\" becomes "x" but "x//" becomes
// "x/". An empty value stays empty.
std::string ServerRootOf(const std::string& Value) {
  std::string S = Trim(Value);
  if (!S.empty() && (S.back() == '\\' || S.back() == '/')) S.pop_back();
  return S;
}

// ---- drawing panel ------------------------------------------------------------------------------

TPaintPanel::TPaintPanel(TComponent* AOwner, THTMLViewer* AViewer) : TCustomControl(AOwner), Viewer(AViewer) {
  // Background erasing is off, so each Paint depends on DrawPanel alone. csDoubleClicks lets
  // DblClick reach PanelDblClick.
  SetEraseBackground(false);
  SetControlStyle(ControlStyle() | csDoubleClicks);
}
// All drawing goes through the viewer, which adds the horizontal scroll offset.
void TPaintPanel::Paint() {
  Viewer->DrawPanel(Canvas());
}
void TPaintPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The press of a double click belongs to the double click alone.
  if (Shift & ssDouble) return;
  // Each mouse event runs the base handler first and then the viewer's Panel* method, with
  // coordinates relative to the panel.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  Viewer->PanelMouseDown(Button, Shift, X, Y);
}
void TPaintPanel::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  Viewer->PanelMouseMove(Shift, X, Y);
}
void TPaintPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  Viewer->PanelMouseUp(Button, Shift, X, Y);
}
void TPaintPanel::DblClick() {
  TCustomControl::DblClick();
  Viewer->PanelDblClick();
}
void TPaintPanel::MouseLeave() {
  TCustomControl::MouseLeave();
  // HotSpotTimer checks this flag to drop hover state after the pointer has left. PanelMouseMove
  // clears it again.
  Viewer->FMouseOutside = true;
}
bool TPaintPanel::DoMouseWheel(TShiftState, int WheelDelta, TPoint) {
  // PanelWheel always returns true, so the wheel event counts as handled.
  return Viewer->PanelWheel(WheelDelta);
}

// ---- construction -------------------------------------------------------------------------------

THTMLViewer::THTMLViewer(TComponent* AOwner) : TWinControl(AOwner) {
  InstallViewerCursors();
  // The 8x8 bitmap only supplies a canvas for text measurement in DoLayout; nothing is drawn on it
  // for display.
  FMeasure = std::make_unique<TBitmap>();
  FMeasure->SetSize(8, 8);
  // The border panel fills the client area and draws the frame. DoScrollBars shows it only when
  // the border style is not htNone.
  FBorderPanel = new TPanel(this);
  FBorderPanel->SetParent(this);
  FBorderPanel->SetBevelOuter(bvNone);
  FBorderPanel->SetParentColor(true);
  FBorderPanel->SetAlign(alClient);
  FPaintPanel = new TPaintPanel(this, this);
  FPaintPanel->SetParent(this);
  // These bounds only hold until the first DoScrollBars, which fits the panel between the border
  // and the scroll bars.
  FPaintPanel->SetBounds(1, 1, 100, 100);
  FVScrollBar = new TScrollBar(this);
  FVScrollBar->SetKind(sbVertical);
  FVScrollBar->SetSmallChange(SmallV);
  FVScrollBar->SetTabStop(false);
  FVScrollBar->SetParent(this);
  FVScrollBar->SetVisible(false);
  FVScrollBar->SetWidth(16);
  // Works out the new top from the current scroll, not from the bar. A page is the panel height
  // minus 16, at least 1: a 300-pixel panel at Y 100 pages down to 384. ScrollTo clamps the
  // result, and Pos receives the clamped value so the bar matches the document.
  FVScrollBar->OnScroll = [this](TObject*, TScrollCode Code, int& Pos) {
    int Y = FSectionList->ScrollY;
    switch (Code) {
      case scLineUp:
        Y -= SmallV;
        break;
      case scLineDown:
        Y += SmallV;
        break;
      case scPageUp:
        Y -= std::max(1, PanelHeight() - 16);
        break;
      case scPageDown:
        Y += std::max(1, PanelHeight() - 16);
        break;
      case scTop:
        Y = 0;
        break;
      case scBottom:
        // The top of the last full page. A document shorter than the panel gives a negative Y,
        // which ScrollTo turns into 0.
        Y = FDocHeight - PanelHeight();
        break;
      case scTrack:
      case scPosition:
        Y = Pos;
        break;
      default:
        break;
    }
    ScrollTo(Y);
    Pos = FSectionList->ScrollY;
  };
  FHScrollBar = new TScrollBar(this);
  FHScrollBar->SetKind(sbHorizontal);
  FHScrollBar->SetSmallChange(SmallH);
  FHScrollBar->SetTabStop(false);
  FHScrollBar->SetParent(this);
  FHScrollBar->SetVisible(false);
  // The default case covers tracking and position codes by taking Pos. A page step is LargeChange,
  // which DoScrollBars sets to the visible width minus 20. SetHScrollBarPosition clamps the result
  // before it is reported back.
  FHScrollBar->OnScroll = [this](TObject*, TScrollCode Code, int& Pos) {
    int X = FHScrollBar->Position();
    switch (Code) {
      case scLineUp:
        X -= SmallH;
        break;
      case scLineDown:
        X += SmallH;
        break;
      case scPageUp:
        X -= FHScrollBar->LargeChange();
        break;
      case scPageDown:
        X += FHScrollBar->LargeChange();
        break;
      case scTop:
        X = 0;
        break;
      case scBottom:
        X = FHScrollBar->Max();
        break;
      default:
        X = Pos;
    }
    SetHScrollBarPosition(X);
    Pos = FHScrollBar->Position();
  };
  // The section list is built after the drawing panel because it is given that panel to draw on.
  FSectionList = std::make_unique<TSectionList>(this, FPaintPanel);
  FSectionList->OnBackgroundChange = [this] {
    // Only the low 24 bits of the document background become the control colour.
    SetColor(static_cast<TColor>(FSectionList->Background & 0xFFFFFF));
  };
  // The submission is stored and a message is posted, so OnFormSubmit runs from WndProc after the
  // section list's own call has returned. Only the latest submission is kept.
  FSectionList->OnFormSubmit = [this](TObject*, const std::string& Action, const std::string& Target,
                                      const std::string& EncType, const std::string& Method,
                                      const std::vector<std::string>& Results) {
    FSubmit = TSubmit{Action, Target, EncType, Method, Results};
    PostMessage(wm_FormSubmit);
  };
  // Scrolls a focused form control to mid-panel when its top is above the view or within 20 pixels
  // of the bottom. Example: ScrollY 0, panel 400, Top 390 is beyond 380, so the view scrolls to
  // 190.
  FSectionList->OnControlEnter = [this](TFormControlObj* C) {
    const int Top = C->YPosition();
    const int Y = FSectionList->ScrollY;
    if (Top < Y || Top > Y + PanelHeight() - 20) ScrollTo(Top - PanelHeight() / 2);
  };
  // A document read from memory with no BASE has no folder to resolve against, so its names stay
  // as written.
  FSectionList->ExpandName = [this](const std::string& Name) {
    if (FCurrentFile.empty() && FBase.empty()) return Name;
    return HTMLExpandFilename(Name);
  };
  FSectionList->PrintTableBackground = true;
  // Visited entries match without regard to case, like the CompareText checks on file names.
  FVisited.SetCaseSensitive(false);
  // The 200 ms timer runs HotSpotTimer while the pointer is over a link (see PanelMouseMove) and
  // so clears the hover state after the pointer leaves.
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(200);
  FTimer->OnTimer = [this](TObject*) { HotSpotTimer(); };
  SetCursor(ThickIBeamCursor);
  SetColor(clBtnFace);
  SetTabStop(true);
  SetBounds(0, 0, 150, 150);
}

THTMLViewer::~THTMLViewer() {
  // The document goes first: its form controls and panels live on the drawing panel.
  FSectionList.reset();
}

// OnProcessing fires only on a real change. FProcessing is the guard that makes the load, Clear,
// Relayout and property setters return early while a document is being built.
void THTMLViewer::SetProcessing(bool Value) {
  if (FProcessing == Value) return;
  FProcessing = Value;
  if (OnProcessing) OnProcessing(this, Value);
}

// ---- loading ------------------------------------------------------------------------------------

void THTMLViewer::ApplyDefaults() {
  // Colours pass through ColorToRGB, so system colour constants reach the section list as plain
  // RGB. Links are underlined unless htNoLinkUnderline is set.
  FSectionList->SetDefaults(
      DefFontName, FPreFontName, FFontSize, ColorToRGB(DefFontColor), ColorToRGB(DefHotSpotColor),
      ColorToRGB(DefVisitedLinkColor), ColorToRGB(DefOverLinkColor), (FOptions & htOverLinksActive) != 0,
      ColorToRGB(FBackground), static_cast<uint8_t>(CharSet), (FOptions & htNoLinkUnderline) == 0);
}

void THTMLViewer::ResetDocument() {
  // The private cache is created only when no shared cache is set and none exists yet.
  // SetImageCache discards it.
  if (!FSharedCache && !FOwnCache) {
    FOwnCache = std::make_unique<TStringBitmapList>();
    FOwnCache->SetMaxAge(FImageCacheCount);
  }
  FSectionList->ImageCache = FSharedCache ? FSharedCache : FOwnCache.get();
  FSectionList->Clear();
  FSectionList->SetScroll(0);
  ApplyDefaults();
  FSectionList->MarginWidth = MarginWidth;
  FSectionList->MarginHeight = MarginHeight;
  FSectionList->PrintTableBackground = (FOptions & htPrintTableBackground) != 0;
}

// FileType 0 parses FDocumentSource as HTML with the event handlers below. Type 1 parses it as
// plain text. Type 2 ignores it and parses a one-tag document showing ImageName. All three start
// from the same default font.
void THTMLViewer::ParseSource(int FileType, const std::string& ImageName) {
  TMyFont Font;
  Font.SetName(DefFontName);
  Font.SetSize(FFontSize);
  Font.SetColor(ColorToRGB(DefFontColor));
  Font.SetCharset(CharSet);
  if (FileType == 1) {
    ParsePlainText(FDocumentSource, FSectionList.get(), Font);
    return;
  }
  if (FileType == 2) {
    ParseHtmlDocument(ImageDocument(ImageName), FSectionList.get(), Font);
    return;
  }
  TParseHandlers H;
  H.OnMeta = [this](const std::string& HttpEq, const std::string& Name, const std::string& Content) {
    MetaHandler(HttpEq, Name, Content);
  };
  // Each optional handler is installed only when its event is assigned; otherwise it stays empty
  // in H.
  if (OnSoundRequest)
    H.OnSoundRequest = [this](const std::string& Src, int Loop) { OnSoundRequest(this, Src, Loop, false); };
  if (OnInclude)
    H.OnInclude = [this](const std::string& Command, const std::vector<std::string>& Params,
                         std::string& Buffer) { OnInclude(this, Command, Params, Buffer); };
  if (OnScript)
    H.OnScript = [this](const std::string& Name, const std::string& Language, const std::string& Script) {
      OnScript(this, Name, Language, Script);
    };
  // Returns true with the sheet text and the base path its own relative names resolve against, or
  // false to skip the sheet. With OnhtStreamRequest assigned, the program is the only source, and
  // a null stream means no sheet.
  H.OnStyleSheet = [this](const std::string& Href, std::string& Sheet, std::string& BasePath) {
    if (OnhtStreamRequest) {
      // The program supplies the sheet, for the name the document's expansion gives it.
      const std::string Name = FSectionList->ExpandName ? FSectionList->ExpandName(Href) : Href;
      TStream* Stream = nullptr;
      OnhtStreamRequest(this, Name, Stream);
      if (!Stream) return false;
      Stream->SetPosition(0);
      // Reads the whole stream from its start, whatever position the program left it at.
      Sheet = Stream->ReadString(Stream->Size());
      BasePath = BaseOfUrl(Name);
      return true;
    }
    // A relative name of a document read from memory has no folder to be found in.
    const std::string Name = ServerPathToDos(TrimText(Href), FServerRoot);
    // The rooted test is made on the name after server-root conversion, the same form
    // HTMLExpandFilename starts from.
    const bool Absolute = !Name.empty() && (Name[0] == '\\' || Name[0] == '/');
    if (FCurrentFile.empty() && FBase.empty() && !Absolute) return false;
    const std::string Path = HTMLExpandFilename(Href);
    // The sheet passes the same checks as documents through ReadDocumentFile. Any fault skips the
    // sheet without an error.
    if (ReadDocumentFile(Path, Sheet) != TDocumentFault::None) return false;
    BasePath = ExtractFilePath(Path);
    return true;
  };
  ParseHtmlDocument(FDocumentSource, FSectionList.get(), Font, H);
}

// A BASE from the document wins over FBaseEx. FLayingOut stays true during layout so that a paint
// in between skips UpdateBorder. It is reset before an exception propagates.
void THTMLViewer::FinishLoad() {
  FTitle = FSectionList->Title;
  FBase = !FSectionList->BaseURL.empty() ? FSectionList->BaseURL : FBaseEx;
  FBaseTarget = FSectionList->BaseTarget;
  FLayingOut = true;
  try {
    DoLayout();
  } catch (...) {
    FLayingOut = false;
    throw;
  }
  FLayingOut = false;
}

void THTMLViewer::MetaHandler(const std::string& HttpEq, const std::string& Name,
                              const std::string& Content) {
  // OnMeta sees every META tag. A refresh is parsed only when OnMetaRefresh is assigned, and it is
  // reported after the load finishes, not here.
  if (OnMeta) OnMeta(this, HttpEq, Name, Content);
  if (!OnMetaRefresh || CompareText(HttpEq, "refresh") != 0) return;
  int Delay = 0;
  std::string URL;
  if (!ParseRefreshContent(Content, Delay, URL)) return;
  FRefreshURL = URL;
  FRefreshDelay = Delay;
}

// Example: "5; URL=next.htm" gives Delay 5 and URL "next.htm". The "url=" search is on a
// lower-cased copy, so any case matches, and the URL keeps its original case. "0" yields Delay 1
// and "+3" yields 3. An empty number, "-2", non-digits, or 9 or more digits give false with Delay
// and URL untouched.
bool ParseRefreshContent(const std::string& Content, int& Delay, std::string& URL) {
  const std::string Num = Trim(Content.substr(0, Content.find(';')));
  // An integer, signed or not; a negative delay asks for no refresh.
  const size_t Digits = !Num.empty() && (Num[0] == '+' || Num[0] == '-') ? 1 : 0;
  // Allowing at most 8 digits keeps std::stoi within int range.
  if (Num.size() <= Digits || Num.size() - Digits >= 9 ||
      !std::all_of(Num.begin() + static_cast<std::ptrdiff_t>(Digits), Num.end(),
                   [](char C) { return C >= '0' && C <= '9'; }) ||
      Num[0] == '-')
    return false;
  // substr(Digits) skips a leading '+'.
  Delay = std::max(1, std::stoi(Num.substr(Digits)));
  const size_t U = LowerCase(Content).find("url=");
  URL = U == std::string::npos ? std::string() : Content.substr(U + 4);
  return true;
}

// Swaps the hourglass cursor in, splits off the '#' destination and remembers the scroll, so
// reloading the same file can return to the same place.
void THTMLViewer::LoadFile(const std::string& FileName, int FileType) {
  const TCursor OldCursor = Screen ? Screen->Cursor() : crDefault;
  if (Screen) Screen->SetCursor(crHourGlass);
  std::string Name, Dest;
  SplitDest(FileName, Name, Dest, false);
  // A destination is cut to at most 255 characters.
  Dest = Dest.substr(0, 255);
  FRefreshDelay = 0;
  const int OldY = FSectionList->ScrollY;
  SetProcessing(true);
  try {
    // Only a regular file inside the document folders is read, and nothing changes before.
    std::string Text;
    // An image document only needs its path checked: its picture is fetched by the image code, not
    // read into Text here.
    const TDocumentFault Fault = FileType == 2 ? DocumentPathFault(Name) : ReadDocumentFile(Name, Text);
    if (Fault != TDocumentFault::None) throw EDocumentError(Name, Fault);
    ResetDocument();
    FCaretPos = 0;
    FSelAnchor = -1;
    const std::string OldFile = FCurrentFile;
    // The stored name is absolute, so the comparisons with OldFile, the history entries and the
    // visited keys all see one form of the same file.
    FCurrentFile = ExpandFileName(Name);
    FFileType = FileType;
    if (FileType != 2) {
      FDocumentSource = std::move(Text);
      if (OnParseBegin) OnParseBegin(this, FDocumentSource);
    } else {
      FDocumentSource.clear();
    }
    // Only HTML files send this empty-name request here; LoadFromBuffer and Clear send it for
    // every document.
    if (FileType == 0 && OnSoundRequest) OnSoundRequest(this, "", 0, true);
    ParseSource(FileType, Name);
    FinishLoad();
    CheckVisitedLinks();
    // A destination that is found decides the scroll. Otherwise a different file opens at the
    // top-left, and the same file (compared case-insensitively) keeps its old vertical place.
    if (Dest.empty() || !PositionTo(Dest)) {
      if (CompareText(OldFile, FCurrentFile) != 0) {
        ScrollTo(0);
        SetHScrollBarPosition(0);
      } else {
        ScrollTo(OldY);
      }
    }
    FPaintPanel->Invalidate();
  } catch (...) {
    // When the failure comes after ResetDocument, the old document is already gone, yet the
    // cursor, the refresh delay and the processing flag are still restored before rethrowing.
    if (Screen) Screen->SetCursor(OldCursor);
    FRefreshDelay = 0;
    SetProcessing(false);
    throw;
  }
  if (Screen) Screen->SetCursor(OldCursor);
  SetProcessing(false);
  // Fires after processing ends, so a handler may load another document; LoadDocument ignores
  // calls while FProcessing is set.
  if (FRefreshDelay > 0 && OnMetaRefresh) OnMetaRefresh(this, FRefreshDelay, FRefreshURL);
}

void THTMLViewer::LoadDocument(const std::string& FileName, int FileType) {
  // Snapshots the page being left: its file, title, encoded position, type and form values.
  // History then gets that entry only when the file or type changed.
  if (FProcessing || FileName.empty()) return;
  const std::string OldFile = FCurrentFile, OldTitle = FTitle;
  const int OldPos = Position();
  const int OldType = FFileType;
  // Form values are saved before loading because the load clears the section list. Ownership goes
  // to AddHistory, or the vector is deleted here.
  auto* FormData = new std::vector<std::vector<std::string>>(FSectionList->SaveFormState());
  try {
    LoadFile(FileName, FileType);
  } catch (...) {
    delete FormData;
    throw;
  }
  if (OldFile != FCurrentFile || OldType != FFileType)
    AddHistory(OldFile, OldTitle, OldType, OldPos, FormData);
  else
    delete FormData;
}

void THTMLViewer::LoadFromFile(const std::string& FileName) {
  LoadDocument(FileName, 0);
}
void THTMLViewer::LoadTextFile(const std::string& FileName) {
  LoadDocument(FileName, 1);
}
void THTMLViewer::LoadImageDocument(const std::string& FileName) {
  LoadDocument(FileName, 2);
}

void THTMLViewer::LoadFromStrings(TStrings* Strings) {
  std::string Text;
  // Each line is followed by CR LF. A null list loads an empty document.
  if (Strings)
    for (int I = 0; I < Strings->Count(); ++I) Text += Strings->Strings(I) + "\r\n";
  LoadFromBuffer(Text.data(), static_cast<int>(Text.size()));
}

void THTMLViewer::LoadFromStream(TStream* Stream) {
  std::string Text;
  // The whole stream is copied from position 0; with a count of 0, CopyFrom copies the entire
  // source. A null stream loads an empty document.
  if (Stream) {
    TMemoryStream M;
    Stream->SetPosition(0);
    M.CopyFrom(Stream, 0);
    Text.assign(reinterpret_cast<const char*>(M.Memory()), static_cast<size_t>(M.Size()));
  }
  LoadFromBuffer(Text.data(), static_cast<int>(Text.size()));
}

// A buffer document gets no file name and no history entry, and relative names in it are not
// expanded (see ExpandName). A null buffer or a size of 0 or less loads an empty document.
void THTMLViewer::LoadFromBuffer(const char* Buffer, int BufSize) {
  if (FProcessing) return;
  SetProcessing(true);
  FRefreshDelay = 0;
  try {
    ResetDocument();
    FCaretPos = 0;
    FSelAnchor = -1;
    if (OnSoundRequest) OnSoundRequest(this, "", 0, true);
    FDocumentSource.assign(Buffer ? Buffer : "", Buffer && BufSize > 0 ? static_cast<size_t>(BufSize) : 0);
    if (OnParseBegin) OnParseBegin(this, FDocumentSource);
    FCurrentFile.clear();
    FFileType = 0;
    ParseSource(0, "");
    FinishLoad();
    ScrollTo(0);
    SetHScrollBarPosition(0);
    FPaintPanel->Invalidate();
  } catch (...) {
    SetProcessing(false);
    throw;
  }
  SetProcessing(false);
  if (FRefreshDelay > 0 && OnMetaRefresh) OnMetaRefresh(this, FRefreshDelay, FRefreshURL);
}

// The history and visited lists survive. A private image cache is emptied; a shared one is left
// alone.
void THTMLViewer::Clear() {
  if (FProcessing) return;
  FTimer->SetEnabled(false);
  FSectionList->Clear();
  FSectionList->SetScroll(0);
  if (FOwnCache) FOwnCache->Clear();
  ApplyDefaults();
  FBase.clear();
  FBaseEx.clear();
  FBaseTarget.clear();
  FTitle.clear();
  FCurrentFile.clear();
  FDocumentSource.clear();
  FDocHeight = 0;
  FScrollWidth = 0;
  // The vertical range is zeroed before DoScrollBars recomputes the bars for an empty document.
  FVScrollBar->SetParams(0, 0, 0);
  FVScrollBar->SetVisible(false);
  FHScrollBar->SetVisible(false);
  DoScrollBars();
  FCaretPos = 0;
  FSelAnchor = -1;
  if (OnSoundRequest) OnSoundRequest(this, "", 0, true);
  FPaintPanel->Invalidate();
}

bool THTMLViewer::PositionTo(std::string Dest) {
  // One leading '#' is dropped. The name is upper-cased for a lookup that also ignores case.
  if (!Dest.empty() && Dest[0] == '#') Dest.erase(0, 1);
  if (Dest.empty()) return false;
  const int I = FSectionList->IDNameList.IndexOf(UpperCase(Dest));
  if (I < 0) return false;
  // An entry without an object still counts as found: the view does not scroll vertically, but it
  // resets horizontally and is recorded as visited.
  if (TIDObject* Obj = FSectionList->IDNameList.Objects(I)) ScrollTo(Obj->YPosition());
  SetHScrollBarPosition(0);
  AddVisited(FCurrentFile + "#" + Dest);
  return true;
}

void THTMLViewer::Relayout() {
  if (FProcessing) return;
  SetProcessing(true);
  // Position and SetPosition keep the reader at the same text even when the new layout moves
  // sections up or down.
  const int Pos = Position();
  try {
    DoLayout();
  } catch (...) {
    SetProcessing(false);
    throw;
  }
  SetPosition(Pos);
  SetProcessing(false);
  FPaintPanel->Invalidate();
}

// ---- positions and scrolling --------------------------------------------------------------------

int THTMLViewer::Position() {
  const int Y = FSectionList->ScrollY;
  int Top = 0, Index = 0;
  // Encodes (section index + 1) in the high 16 bits and the offset into that section in the low
  // 16. Example: Y 1250 in section 3, whose top is 1200, gives (4 << 16) + 50 = 262194. Without a
  // section, the plain Y is returned.
  if (FSectionList->SectionAtY(Y, Top, Index)) return ((Index + 1) << 16) + ((Y - Top) & 0xFFFF);
  return Y;
}

void THTMLViewer::SetPosition(int Value) {
  // A zero high part means a plain Y. Otherwise the section's current YPosition plus the stored
  // offset is used, so the place follows the section after a relayout. An index out of range
  // leaves the scroll unchanged.
  const int High = (Value >> 16) & 0xFFFF;
  if (High == 0) {
    ScrollTo(Value);
    return;
  }
  const size_t Index = static_cast<size_t>(High - 1);
  if (Index < FSectionList->PositionList.size())
    ScrollTo(FSectionList->PositionList[Index]->YPosition() + (Value & 0xFFFF));
}

int THTMLViewer::VScrollBarPosition() const {
  return FSectionList->ScrollY;
}

void THTMLViewer::SetVScrollBarPosition(int Value) {
  // Uses the same clamp as ScrollTo and scrolls only on a change, so setting the current value
  // does no repaint.
  Value = std::clamp(Value, 0, std::max(0, FDocHeight - PanelHeight()));
  if (Value != FSectionList->ScrollY) ScrollTo(Value);
}

int THTMLViewer::HScrollBarPosition() const {
  return FHScrollBar->Position();
}

void THTMLViewer::SetHScrollBarPosition(int Value) {
  // The range is 0 to content width minus panel width. The panel is always repainted, because
  // DrawPanel applies the horizontal offset.
  const int Max = std::max(0, FScrollWidth - PanelWidth());
  FHScrollBar->SetPosition(std::clamp(Value, 0, Max));
  FPaintPanel->Invalidate();
}

int THTMLViewer::PanelHeight() const {
  return FPaintPanel->Height();
}
int THTMLViewer::PanelWidth() const {
  return FPaintPanel->Width();
}

void THTMLViewer::ScrollTo(int Y) {
  // Keeps the last page full: with a 1000-pixel document and a 300-pixel panel, Y stays within
  // 0..700. A document shorter than the panel always sits at 0.
  Y = std::clamp(Y, 0, std::max(0, FDocHeight - PanelHeight()));
  FVScrollBar->SetPosition(Y);
  FSectionList->SetScroll(Y);
  FPaintPanel->Invalidate();
}

void THTMLViewer::DoLayout() {
  FScrollWidth = 0;
  // The usable width loses 1 or 3 pixels for the border, plus the vertical bar's width when
  // vertical bars are allowed, and is never below 1. Arrange returns the document height and
  // reports the widest line in MaxWidth.
  int W = Width() - (FBorderStyle == htNone ? 1 : 3);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) W -= FVScrollBar->Width();
  int Curs = 0, MaxWidth = 0;
  FDocHeight = FSectionList->Arrange(FMeasure->Canvas(), 0, Curs, MaxWidth, 0, std::max(W, 1));
  FScrollWidth = MaxWidth;
  DoScrollBars();
  // After a layout the plain I-beam cursor is replaced by the thick one.
  if (Cursor() == crIBeam) SetCursor(ThickIBeamCursor);
}

void THTMLViewer::DoScrollBars() {
  const int B = FBorderStyle != htNone ? 1 : 0;
  const int SBW = FVScrollBar->Width();
  const int W = Width(), H = Height();
  // Keeps FScrollWidth within MaxScrollWidth.
  FScrollWidth = std::min(FScrollWidth, MaxScrollWidth);
  FBorderPanel->SetVisible(B == 1);
  const bool VAllowed = FScrollBars == ssVertical || FScrollBars == ssBoth;
  const bool HAllowed = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
  const bool ShowV = (FOptions & htShowVScroll) != 0;
  bool VNeeded = false, VShown = false, HNeeded = false;
  if (VAllowed) {
    // No vertical bar is needed only when the document is shorter than the height minus 2, and
    // also fits beside a horizontal bar unless the content is narrow enough for no horizontal bar.
    // Example: H 400, SBW 16, document 390 and wide content: 390 < 398 but not < 382, so VNeeded
    // is true.
    VNeeded = !(FDocHeight < H - 2 && (!HAllowed || FDocHeight < H - 2 - SBW || FScrollWidth <= W - SBW));
    VShown = VNeeded || ShowV;
    // A shown vertical bar narrows the panel, so content wider than W - SBW then needs a
    // horizontal bar as well.
    HNeeded = HAllowed && (W < FScrollWidth || (VShown && W - SBW < FScrollWidth));
  } else {
    HNeeded = HAllowed && W < FScrollWidth;
  }
  const int EW = VShown ? W - SBW : W;
  // The panel sits inside the border, narrowed by the shown vertical bar, shortened by a needed
  // horizontal bar, and is never smaller than 1x1.
  FPaintPanel->SetBounds(B, B, std::max(1, EW - 2 * B), std::max(1, H - 2 * B - (HNeeded ? SBW : 0)));
  FHScrollBar->SetVisible(HNeeded);
  FHScrollBar->SetBounds(B, H - SBW - B, std::max(1, EW - 2 * B), SBW);
  FHScrollBar->SetPageSize(std::max(1, PanelWidth()));
  FHScrollBar->SetParams(FHScrollBar->Position(), 0, std::max(FScrollWidth, EW - 2 * B));
  FHScrollBar->SetLargeChange(std::max(1, EW - 20));
  FVScrollBar->SetBounds(W - SBW - B, B, SBW, std::max(1, H - 2 * B));
  // With htShowVScroll the bar stays visible when it is not needed, disabled.
  FVScrollBar->SetVisible(VAllowed && (VShown || ShowV));
  FVScrollBar->SetEnabled(VNeeded || !ShowV);
  // The page size is one more than the panel height.
  FVScrollBar->SetPageSize(PanelHeight() + 1);
  FVScrollBar->SetParams(FSectionList->ScrollY, 0, std::max(0, FDocHeight));
  FVScrollBar->SetLargeChange(std::max(1, PanelHeight() - 16));
}

// Calls that arrive before FSectionList exists get only the base behaviour. While processing, only
// the bars are refitted. Otherwise the document is laid out again at the kept place, and both
// positions are clamped to the new sizes.
void THTMLViewer::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (!FSectionList) return;
  if (FProcessing) {
    DoScrollBars();
  } else {
    const int Pos = Position();
    DoLayout();
    SetPosition(Pos);
  }
  ScrollTo(FSectionList->ScrollY);
  SetHScrollBarPosition(FHScrollBar->Position());
}

// ---- painting -----------------------------------------------------------------------------------

void THTMLViewer::UpdateBorder() {
  // htSingle always shows the frame. htFocused shows it only while the control has focus.
  const bool Show = FBorderStyle == htSingle || (FBorderStyle == htFocused && FFocused);
  FBorderPanel->SetBorderStyle(Show ? bsSingleBorder : bsNoBorder);
}

void THTMLViewer::DrawPanel(TCanvas* Canvas) {
  if (!FLayingOut) UpdateBorder();
  // Moving the window origin by the horizontal position lets the section list paint in document x.
  // The clip rectangle is shifted by the same amount, and its right edge is capped at
  // MaxScrollWidth.
  const int HP = FHScrollBar->Position();
  const TRect R(0, 0, PanelWidth(), PanelHeight());
  Canvas->SetWindowOrg(HP, 0);
  // The caret is handed over before each paint, so a caret moved by the mouse is drawn at its new
  // place.
  FSectionList->CaretPos = FCaretPos;
  FSectionList->PaintDocument(Canvas,
                              TRect(R.Left + HP, R.Top, std::min(R.Right, MaxScrollWidth) + HP, R.Bottom));
  Canvas->SetWindowOrg(0, 0);
}

void THTMLViewer::DoEnter() {
  FFocused = true;
  TWinControl::DoEnter();
  UpdateBorder();
}

void THTMLViewer::DoExit() {
  FFocused = false;
  TWinControl::DoExit();
  UpdateBorder();
}

// ---- keys and mouse -----------------------------------------------------------------------------

bool THTMLViewer::WantsKey(uint16_t Key, TShiftState Shift) {
  // Arrow and paging keys are claimed so that they scroll the document and do not move focus.
  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
      return true;
    default:
      return TWinControl::WantsKey(Key, Shift);
  }
}

void THTMLViewer::KeyDown(uint16_t& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  // Any key during middle-button scrolling only ends that mode.
  if (FMiddleScroll) {
    FMiddleScroll = false;
    FPaintPanel->SetCursor(Cursor());
    return;
  }
  int Y = FSectionList->ScrollY;
  const int Large = std::max(1, PanelHeight() - 16);
  switch (Key) {
    case VK_PRIOR:
      Y -= Large;
      break;
    case VK_NEXT:
      Y += Large;
      break;
    case VK_HOME:
      Y = 0;
      break;
    case VK_END:
      // End passes the full height; ScrollTo clamps it to the top of the last page.
      Y = FDocHeight;
      break;
    case VK_UP:
      Y -= SmallV;
      break;
    case VK_DOWN:
      Y += SmallV;
      break;
    case VK_LEFT:
      SetHScrollBarPosition(FHScrollBar->Position() - SmallH);
      return;
    case VK_RIGHT:
      SetHScrollBarPosition(FHScrollBar->Position() + SmallH);
      return;
    default:
      return;
  }
  ScrollTo(std::max(0, Y));
}

bool THTMLViewer::PanelWheel(int WheelDelta) {
  // Scrolls by half the wheel delta: one notch of 120 moves 60 pixels.
  ScrollTo(FSectionList->ScrollY - WheelDelta / 2);
  return true;
}

void THTMLViewer::PanelMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
  FLastX = X;
  FLastY = Y;
  // FLinkClicked is reset here, so a double click that follows an ordinary press can still select
  // a word.
  if (CanFocus()) SetFocus();
  FLinkClicked = false;
  // Any press while middle-button mode is on only ends the mode. A middle press starts it, with
  // FMiddleY as the neutral line.
  if (FMiddleScroll) {
    FMiddleScroll = false;
    FPaintPanel->SetCursor(Cursor());
    return;
  }
  if (Button == mbMiddle) {
    FMiddleScroll = true;
    FMiddleY = Y;
    FPaintPanel->SetCursor(UpDownCursor);
    return;
  }
  if (Button != mbLeft) return;
  FClickPending = true;
  FLeftButtonDown = true;
  // PositionAt and LinkAt take document x but panel y. ObjectAt is given y with ScrollY added.
  FSelAnchor = FSectionList->PositionAt(X + FHScrollBar->Position(), Y);
  if (FSelAnchor >= 0) {
    // An existing selection is repainted away before it collapses to the new anchor.
    if (SelLength() > 0) FPaintPanel->Invalidate();
    FSectionList->SelStart = FSectionList->SelEnd = FSelAnchor;
    FCaretPos = FSelAnchor;
  }
}

void THTMLViewer::PanelMouseMove(TShiftState Shift, int X, int Y) {
  FLastX = X;
  FLastY = Y;
  FMouseOutside = false;
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
  if (FMiddleScroll) {
    // Middle-button scrolling starts once the pointer moves more than 20 pixels from where the
    // button was pressed.
    if (std::abs(Y - FMiddleY) > 20 && !FAutoScrolling) PostMessage(wm_AutoScroll);
    return;
  }
  const int HP = FHScrollBar->Position();
  TCursor C = crArrow;
  std::string Url, Tgt;
  TUrlTarget* UT = nullptr;
  int FC = -1;
  // A returned UT is deleted here once its fields are copied.
  const bool OverLink = FSectionList->LinkAt(X + HP, Y, UT, FC);
  if (OverLink) C = HandCursor;  // a link, or a form's image button
  if (OverLink && UT) {
    Url = UT->URL;
    Tgt = UT->Target;
  }
  delete UT;
  if (OnImageOver || OnImageClick) {
    void* Obj = nullptr;
    if (FSectionList->ObjectAt(X + HP, Y + FSectionList->ScrollY, Obj)) {
      // A picture that is not a link shows the arrow.
      if (!OverLink) C = crArrow;
      if (OnImageOver) OnImageOver(this, Obj, Shift, X, Y);
    }
  }
  // Over text that is not a link, the control's own cursor (the I-beam) is used.
  if (!OverLink && FSectionList->PositionAt(X + HP, Y) >= 0) C = Cursor();
  FPaintPanel->SetCursor(C);
  // The timer runs while over a link or while a hovered link is still active, so HotSpotTimer can
  // clear it after the pointer leaves.
  FTimer->SetEnabled(C == HandCursor || FSectionList->ActiveLink != nullptr);
  // OnHotSpotCovered fires only when the link or target changes, with an empty URL on leaving a
  // link.
  if (Url != FURL || Tgt != FTarget) {
    FURL = Url;
    FTarget = Tgt;
    if (OnHotSpotCovered) OnHotSpotCovered(this, Url);
  }
  if (FLeftButtonDown) {
    // Dragging above or below the panel starts auto-scroll, which keeps extending the selection.
    if ((Y < 1 || Y >= PanelHeight()) && !FAutoScrolling) PostMessage(wm_AutoScroll);
    if (!FNoSelect) ExtendSelection(X, Y);
  }
}

void THTMLViewer::ExtendSelection(int X, int Y) {
  if (!FLeftButtonDown || FSelAnchor < 0) return;
  // Y is clamped to the panel, so dragging past an edge selects up to the visible edge. AutoScroll
  // then scrolls further.
  Y = std::clamp(Y, 0, std::max(0, PanelHeight() - 1));
  const int Pos = FSectionList->PositionAt(X + FHScrollBar->Position(), Y);
  if (Pos < 0) return;
  if (!FNoSelect) {
    // The selection is ordered by position, so dragging backwards works too. The caret follows the
    // pointer even with FNoSelect set.
    FSectionList->SelStart = std::min(FSelAnchor, Pos);
    FSectionList->SelEnd = std::max(FSelAnchor, Pos);
    FPaintPanel->Invalidate();
  }
  FCaretPos = Pos;
}

void THTMLViewer::PanelMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
  if (FMiddleScroll) {
    // Releasing the middle button at the height where it was pressed keeps the mode on, so pointer
    // moves go on scrolling; any other release ends it.
    if (!(Button == mbMiddle && Y == FMiddleY)) {
      FMiddleScroll = false;
      FPaintPanel->SetCursor(Cursor());
    }
    return;
  }
  const int HP = FHScrollBar->Position();
  void* Obj = nullptr;
  // The object under the pointer is looked up for either event, because the right-click parameters
  // need the picture too.
  if (OnImageClick || OnRightClick) {
    if (FSectionList->ObjectAt(X + HP, Y + FSectionList->ScrollY, Obj) && OnImageClick)
      OnImageClick(this, Obj, Button, Shift, X, Y);
  }
  if (Button == mbRight && OnRightClick) {
    TRightClickParameters P;
    P.Image = Obj;
    if (auto* Img = static_cast<TImageObj*>(Obj)) {
      // The pointer within the picture.
      P.ImageX = X + HP - Img->DrawX;
      P.ImageY = Y + FSectionList->ScrollY - Img->DrawYY;
    }
    TUrlTarget* UT = nullptr;
    int FC = -1;
    if (FSectionList->LinkAt(X + HP, Y, UT, FC) && UT) {
      P.URL = UT->URL;
      P.Target = UT->Target;
    }
    delete UT;
    int S = 0, E = 0;
    P.ClickWord = WordAt(X, Y, S, E);
    // The hover timer is paused while OnRightClick runs and restarted afterwards.
    FTimer->SetEnabled(false);
    OnRightClick(this, P);
    FTimer->SetEnabled(true);
  } else if (Button == mbLeft) {
    ExtendSelection(X, Y);
    FLeftButtonDown = false;
    TUrlTarget* UT = nullptr;
    int FC = -1;
    // A link fires only if this press began a click and no text is selected, so a drag that
    // selected text does not follow the link. An image button under the pointer takes precedence
    // over a URL.
    const bool OverLink = FClickPending && SelLength() == 0 && FSectionList->LinkAt(X + HP, Y, UT, FC);
    if (OverLink && FSectionList->ActiveImageButton) {
      delete UT;
      FSectionList->ActiveImageButton->ImageClicked();
    } else if (OverLink && UT) {
      FURL = UT->URL;
      FTarget = UT->Target;
      delete UT;
      FLinkClicked = true;
      LinkClick();
    } else {
      delete UT;
    }
  }
  FClickPending = false;
}

// Starts from the character under the point and grows in both directions over word characters of
// the same section. For "hello world", a click on the first 'l' gives "hello", with End one past
// the 'o'. With no word there, Start and End stay -1 and "" is returned. The caret moves to the
// point either way.
std::string THTMLViewer::WordAt(int X, int Y, int& Start, int& End) {
  const int Pos = FSectionList->PositionAt(X + FHScrollBar->Position(), Y);
  Start = End = -1;
  if (Pos < 0) return "";
  FCaretPos = Pos;
  // A character counts only when it comes from the same section as the first one.
  auto SectionOf = [this](int P) {
    for (size_t K = 0; K < FSectionList->PositionList.size(); ++K) {
      const TSectionBase* S = FSectionList->PositionList[K];
      // A section counts as holding at least one position, even when its PositionCount is 0.
      if (P >= S->FirstPosition && P < S->FirstPosition + std::max(1, S->PositionCount))
        return static_cast<int>(K);
    }
    return -1;
  };
  auto WordChar = [this](int P, char& C) {
    int Font = 0;
    return P >= 0 && FSectionList->CharAt(P, C, Font) && IsWordChar(C);
  };
  char Ch = 0;
  if (!WordChar(Pos, Ch)) return "";
  const int Section = SectionOf(Pos);
  std::string W(1, Ch);
  Start = Pos;
  while (WordChar(Start - 1, Ch) && SectionOf(Start - 1) == Section) {
    --Start;
    W.insert(W.begin(), Ch);
  }
  End = Pos + 1;
  while (WordChar(End, Ch) && SectionOf(End) == Section) {
    ++End;
    W += Ch;
  }
  return W;
}

void THTMLViewer::PanelDblClick() {
  // Ignored while processing, or when the last mouse up followed a link.
  if (FProcessing || FLinkClicked) return;
  int S = 0, E = 0;
  if (!FNoSelect && !WordAt(FLastX, FLastY, S, E).empty()) {
    FSectionList->SelStart = S;
    FSectionList->SelEnd = E;
    FCaretPos = S;
    FPaintPanel->Invalidate();
  }
  if (OnMouseDouble) OnMouseDouble(this, mbLeft, 0, FLastX, FLastY);
}

void THTMLViewer::HotSpotTimer() {
  // Acts only after the pointer has left the panel. It clears the hover state, stops the timer and
  // reports an empty hot spot once.
  if (!FMouseOutside) return;
  FSectionList->ClearHover();
  FTimer->SetEnabled(false);
  if (!FURL.empty()) {
    FURL.clear();
    FTarget.clear();
    if (OnHotSpotCovered) OnHotSpotCovered(this, "");
  }
}

void THTMLViewer::WndProc(TMessage& Message) {
  // The two posted messages are handled here; everything else goes to the base class.
  if (Message.Msg == wm_FormSubmit) {
    if (OnFormSubmit)
      OnFormSubmit(this, FSubmit.Action, FSubmit.Target, FSubmit.EncType, FSubmit.Method, FSubmit.Results);
    return;
  }
  if (Message.Msg == wm_AutoScroll) {
    AutoScroll();
    return;
  }
  TWinControl::WndProc(Message);
}

void THTMLViewer::AutoScroll() {
  // Runs while a selection is dragged above or below the panel, or while the middle-button mode
  // points more than 20 pixels away from where it started; one step every 100 ms.
  if (FAutoScrolling || !Application) return;
  FAutoScrolling = true;
  auto Active = [this] {
    return (FLeftButtonDown && (FLastY < 1 || FLastY >= PanelHeight())) ||
           (FMiddleScroll && std::abs(FLastY - FMiddleY) > 20);
  };
  // Last starts 100 ms back, so the first step happens at once. Unsigned subtraction keeps the
  // interval right when the tick count wraps.
  uint32_t Last = GetTickCount() - 100;
  while (Active() && !Application->Terminated()) {
    const uint32_t Now = GetTickCount();
    if (Now - Last >= 100) {
      Last = Now;
      const int Y = FLastY, H = PanelHeight();
      int Step = 0;
      if (FMiddleScroll) {
        const int D = Y - FMiddleY;
        // Middle mode: D of -30 steps -8, -100 steps -32, 30 steps 8, and 100 steps 32. The cursor
        // shows the direction.
        Step = D < -60 ? -32 : D < -20 ? -8 : D > 60 ? 32 : 8;
        FPaintPanel->SetCursor(Step < 0 ? UpOnlyCursor : DownOnlyCursor);
      } else {
        // Dragging: Y below -15 scrolls -128, Y from -15 to 0 scrolls -16, below H + 15 scrolls
        // 16, and further down scrolls 128. Example: H 300 and Y 320 gives 128.
        Step = Y < -15 ? -8 * SmallV : Y < 1 ? -SmallV : Y < H + 15 ? SmallV : 8 * SmallV;
      }
      ScrollTo(FSectionList->ScrollY + Step);
      if (FLeftButtonDown && !FNoSelect) ExtendSelection(FLastX, Y);
      FPaintPanel->Repaint();
    }
    // Pumping messages lets pointer moves update FLastY and a button release end the loop. Sleep
    // keeps the loop from spinning at full speed.
    for (int I = 0; I < 4 && Active(); ++I) Application->ProcessMessages();
    Sleep(5);
  }
  FAutoScrolling = false;
  // If middle mode is still on, the neutral up/down cursor returns.
  if (FMiddleScroll) FPaintPanel->SetCursor(UpDownCursor);
}

// ---- links, history, visited --------------------------------------------------------------------

std::string THTMLViewer::HTMLExpandFilename(const std::string& Filename) {
  // A singly rooted path is expanded as is, and a drive or UNC path is returned as is. A base of
  // "DosPath" leaves every name unchanged. Otherwise the name is joined to the folder of the base,
  // or of the current file when there is no base.
  std::string Name = ServerPathToDos(TrimText(Filename), FServerRoot);
  if (!Name.empty() && (Name[0] == '\\' || Name[0] == '/') && !(Name.size() > 1 && Name[1] == '\\'))
    return ExpandFileName(Name);
  const bool Drive = Name.size() > 1 && Name[1] == ':';
  const bool Unc = Name.rfind("\\\\", 0) == 0;
  if (Drive || Unc || CompareText(FBase, "DosPath") == 0) return Name;
  if (!FBase.empty()) return ExpandFileName(ExtractFilePath(UrlToDosPath(FBase)) + Name);
  return ExpandFileName(ExtractFilePath(FCurrentFile) + Name);
}

void THTMLViewer::LinkClick() {
  bool Handled = false;
  // A handler that sets Handled takes over the link completely.
  if (OnHotSpotClick) OnHotSpotClick(this, FURL, Handled);
  if (Handled) return;
  const int Pos = Position();
  const std::string S = FURL;
  // For a link within the page, history records the place before the jump, so going back returns
  // there.
  if (!S.empty() && S[0] == '#') {
    if (PositionTo(S)) {
      AddHistory(FCurrentFile, FTitle, FFileType, Pos, nullptr);
      AddVisited(FCurrentFile + S);
    }
    return;
  }
  std::string Name, Dest;
  SplitDest(S, Name, Dest, true);
  // A link whose document cannot be shown shows why, in place of the page it was on.
  const std::string Back = FCurrentFile;
  // Web addresses are never fetched; an error page replaces the document instead.
  if (IsWebAddress(Name)) {
    ShowDocumentError(Name, TDocumentFault::WebAddress, Back);
    return;
  }
  const std::string Path = HTMLExpandFilename(Name);
  // The extension is upper-cased and cut to 5 characters. Files with other extensions are neither
  // loaded nor reported.
  const std::string Ext = UpperCase(ExtractFileExt(Path)).substr(0, 5);
  try {
    if (Ext == ".HTM" || Ext == ".HTML") {
      // A different file is loaded with its '#' destination attached. For the same file, the view
      // only scrolls and a history entry is added.
      if (CompareText(Path, FCurrentFile) != 0) {
        LoadFromFile(Path + Dest);
        AddVisited(Path + Dest);
      } else if (PositionTo(Dest)) {
        AddHistory(FCurrentFile, FTitle, 0, Pos, nullptr);
        AddVisited(Path + Dest);
      }
    } else if (Ext == ".BMP" || Ext == ".GIF" || Ext == ".JPG" || Ext == ".JPEG" || Ext == ".PNG") {
      LoadImageDocument(Path);
    }
  } catch (const std::exception& E) {
    // A failed load becomes an error page that names the page the link was on.
    ShowLoadError(Path, E, Back);
  }
}

void THTMLViewer::ShowDocumentError(const std::string& Name, TDocumentFault Fault, const std::string& Back) {
  // The error page goes through LoadFromBuffer, so it has no file name and adds no history entry.
  const std::string Page = DocumentErrorPage(Name, Fault, Back);
  LoadFromBuffer(Page.data(), static_cast<int>(Page.size()));
}

void THTMLViewer::AddHistory(const std::string& File, const std::string& Title, int FileType, int Pos,
                             std::vector<std::vector<std::string>>* FormData) {
  // Takes ownership of FormData on every path. Entry 0 of the history is always the current
  // document.
  std::unique_ptr<std::vector<std::vector<std::string>>> Data(FormData);
  if (FHistoryMaxCount < 1 || FCurrentFile.empty()) return;
  // No entry is made when nothing moved: same file, same type and same encoded position.
  if (File == FCurrentFile && FileType == FFileType && Pos == Position()) return;
  if (FHistory.Count() > 0 && !File.empty()) {
    // The slot at FHistoryIndex is overwritten with the page being left, and the entries before it
    // are dropped before the current document goes in at 0.
    const int I = FHistoryIndex;
    FHistory.SetStrings(I, File);
    FTitleHist.SetStrings(I, Title);
    PositionObj& P = *FPositionHistory[static_cast<size_t>(I)];
    P.Pos = Pos;
    P.FileType = static_cast<uint8_t>(FileType);
    // Form values are kept only when the page being left is a different file.
    if (File != FCurrentFile) P.FormData = std::move(Data);
    for (int K = 0; K < I; ++K) {
      FHistory.Delete(0);
      FTitleHist.Delete(0);
      FPositionHistory.erase(FPositionHistory.begin());
    }
  }
  FHistoryIndex = 0;
  FHistory.Insert(0, FCurrentFile);
  FTitleHist.Insert(0, FTitle);
  auto P = std::make_unique<PositionObj>();
  P->Pos = Position();
  P->FileType = static_cast<uint8_t>(FFileType);
  FPositionHistory.insert(FPositionHistory.begin(), std::move(P));
  // The oldest entries beyond FHistoryMaxCount are removed from all three lists together, which
  // keeps their indexes aligned.
  while (FHistory.Count() > FHistoryMaxCount) {
    FHistory.Delete(FHistory.Count() - 1);
    FTitleHist.Delete(FTitleHist.Count() - 1);
    FPositionHistory.pop_back();
  }
  if (OnHistoryChange) OnHistoryChange(this);
}

void THTMLViewer::ClearHistory() {
  // OnHistoryChange fires only when there was history to clear.
  const bool Had = FHistory.Count() > 0;
  FHistory.Clear();
  FTitleHist.Clear();
  FPositionHistory.clear();
  FHistoryIndex = 0;
  if (Had && OnHistoryChange) OnHistoryChange(this);
}

std::string THTMLViewer::LinkTarget(const std::string& Link) {
  // Gives the key that visited entries are stored under: a link within the page is prefixed with
  // the current file, and any other link is expanded to a path.
  if (!Link.empty() && Link[0] == '#') return FCurrentFile + Link;
  return HTMLExpandFilename(Link);
}

void THTMLViewer::AddVisited(const std::string& S) {
  if (FVisitedMaxCount <= 0) return;
  // The most recent entry is kept first. An entry already first changes nothing. One found further
  // down moves to the front, and its links are already marked. A new one marks every matching
  // link.
  const int I = FVisited.IndexOf(S);
  if (I == 0) return;
  if (I > 0) {
    FVisited.Delete(I);
  } else {
    for (TFontObj* F : FSectionList->Links)
      if (!F->Url.empty() && CompareText(LinkTarget(F->Url), S) == 0) F->SetVisited(true);
  }
  FVisited.Insert(0, S);
  while (FVisited.Count() > FVisitedMaxCount) FVisited.Delete(FVisited.Count() - 1);
  FPaintPanel->Invalidate();
}

void THTMLViewer::CheckVisitedLinks() {
  // Marks the new document's links whose target is already in the visited list.
  if (FVisited.Count() == 0) return;
  for (TFontObj* F : FSectionList->Links)
    if (!F->Url.empty() && FVisited.IndexOf(LinkTarget(F->Url)) >= 0) F->SetVisited(true);
}

// ---- properties ---------------------------------------------------------------------------------

void THTMLViewer::SetSelection(int Start, int Length) {
  // A negative start becomes 0, and a negative length gives an empty selection. Example: Start -5
  // and Length 10 give SelStart 0 and SelEnd 5.
  FSectionList->SelStart = std::max(0, Start);
  FSectionList->SelEnd = std::max(FSectionList->SelStart, Start + Length);
  FCaretPos = FSectionList->SelStart;
  FPaintPanel->Invalidate();
}

void THTMLViewer::SelectAll() {
  // The end of the last section, the largest first position plus count, bounds the selection.
  int Last = 0;
  for (TSectionBase* S : FSectionList->PositionList)
    Last = std::max(Last, S->FirstPosition + S->PositionCount);
  SetSelection(0, Last);
}

void THTMLViewer::SetDefBackground(TColor Value) {
  if (FProcessing) return;
  FBackground = Value;
  FSectionList->SetBackgroundColour(ColorToRGB(Value));
  SetColor(Value);
  FPaintPanel->Invalidate();
}

void THTMLViewer::SetDefPreFontName(const std::string& Value) {
  // The name is compared without case and stored cut to 33 characters.
  if (CompareText(Value, FPreFontName) != 0) FPreFontName = Value.substr(0, 33);
}

void THTMLViewer::SetVisitedMaxCount(int Value) {
  Value = std::max(Value, 0);
  if (Value == FVisitedMaxCount) return;
  FVisitedMaxCount = Value;
  // A limit of 0 empties the list and unmarks every link. A smaller limit drops the oldest
  // entries.
  if (Value == 0) {
    FVisited.Clear();
    for (TFontObj* F : FSectionList->Links) F->SetVisited(false);
    FPaintPanel->Invalidate();
  }
  while (FVisited.Count() > Value) FVisited.Delete(FVisited.Count() - 1);
}

void THTMLViewer::SetHistoryMaxCount(int Value) {
  // Negative values are ignored. Lowering the limit clears the whole history instead of trimming
  // it.
  if (Value < 0 || Value == FHistoryMaxCount) return;
  if (Value < FHistoryMaxCount) ClearHistory();
  FHistoryMaxCount = Value;
}

void THTMLViewer::SetImageCacheCount(int Value) {
  // The cache age is kept within 0..20 and passed on to a private cache.
  FImageCacheCount = std::clamp(Value, 0, 20);
  if (FOwnCache) FOwnCache->SetMaxAge(FImageCacheCount);
}

void THTMLViewer::SetViewImages(bool Value) {
  // Nothing happens while processing or when the setting does not change.
  if (FProcessing || Value == FSectionList->ImagesShown) return;
  FSectionList->ImagesShown = Value;
  if (!IsEmpty()) {
    // The built document is laid out again, its pictures measured (and fetched) anew; nothing is
    // read or parsed again, so no event repeats and the form values stay. The place is kept.
    for (TImageObj* Image : FSectionList->ImageObjects) Image->ImagesShownChanged();
    const int Pos = Position();
    SetProcessing(true);
    try {
      DoLayout();
    } catch (...) {
      SetProcessing(false);
      throw;
    }
    SetProcessing(false);
    SetPosition(Pos);
  }
  FPaintPanel->Invalidate();
}

void THTMLViewer::SetNoSelect(bool Value) {
  FNoSelect = Value;
  if (Value) {
    FSectionList->SelStart = FSectionList->SelEnd = 0;
    FPaintPanel->Invalidate();
  }
}

void THTMLViewer::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  // While processing, the style is only stored, and the next layout uses it.
  if (FProcessing) return;
  SetProcessing(true);
  DoLayout();
  SetProcessing(false);
  FPaintPanel->Invalidate();
}

void THTMLViewer::SetBorderStyle(THTMLBorderStyle Value) {
  FBorderStyle = Value;
  UpdateBorder();
  if (!FProcessing) {
    DoLayout();
    FPaintPanel->Invalidate();
  }
}

void THTMLViewer::SetServerRoot(const std::string& Value) {
  FServerRoot = ServerRootOf(Value);
}

void THTMLViewer::SetHtOptions(ThtmlViewerOptions Value) {
  // The options reach the section list at once. The bars are refitted for htShowVScroll unless
  // processing.
  FOptions = Value;
  FSectionList->HoverLinks = (Value & htOverLinksActive) != 0;
  FSectionList->PrintTableBackground = (Value & htPrintTableBackground) != 0;
  FSectionList->CaretShown = (Value & htShowDummyCaret) != 0;
  if (!FProcessing) DoScrollBars();
}

void THTMLViewer::SetOnDragDrop(TDragDropEvent E) {
  FOnDragDrop = std::move(E);
  // The panel's handler is cleared first, then installed only when an event is set. It reports the
  // viewer as the sender.
  FPaintPanel->OnDragDrop = nullptr;
  if (FOnDragDrop)
    FPaintPanel->OnDragDrop = [this](TObject*, TObject* Source, int X, int Y) {
      if (FOnDragDrop) FOnDragDrop(this, Source, X, Y);
    };
}

void THTMLViewer::SetOnDragOver(TDragOverEvent E) {
  FOnDragOver = std::move(E);
  FPaintPanel->OnDragOver = nullptr;
  if (FOnDragOver)
    FPaintPanel->OnDragOver = [this](TObject*, TObject* Source, int X, int Y, TDragState State,
                                     bool& Accept) {
      if (FOnDragOver) FOnDragOver(this, Source, X, Y, State, Accept);
    };
}

void THTMLViewer::SetImageCache(TStringBitmapList* Cache) {
  // A shared cache replaces and frees the private one. A null argument makes ResetDocument create
  // a new private cache at the next load.
  FSharedCache = Cache;
  FOwnCache.reset();
  FSectionList->ImageCache = Cache;
}

std::vector<std::vector<std::string>>* THTMLViewer::TakeFormData() {
  // The caller owns the returned vector, as AddHistory does for the one it receives.
  return new std::vector<std::vector<std::string>>(FSectionList->SaveFormState());
}

void THTMLViewer::ReplaceFormData(std::vector<std::vector<std::string>>* Data) {
  // A null pointer is ignored; the caller keeps ownership of Data.
  if (Data) FSectionList->RestoreFormState(*Data);
}
