// The display control and its display-mode settings.
#include <algorithm>
#include <climits>
#include <cstring>

#include "dx/dxdraws.h"

namespace {
// A window shows the desktop's format (true colour); full screen sets its own mode.
void UseDesktopMode(TDDSoftDevice* Device) {
  Device->SetDesktopMode({Screen->Width(), Screen->Height(), Screen->ColorBits()});
}
}  // namespace

// ---------------------------------------------------------------------------------------------
TDXDrawDisplay::TDXDrawDisplay(TCustomDXDraw* Owner) : FOwner(Owner) {}

// Copies only the six mode settings from another display; the cached mode list and the owner stay
// this object's own. Any other source type goes to the base class.
void TDXDrawDisplay::Assign(TPersistent* Source) {
  if (auto* d = dynamic_cast<TDXDrawDisplay*>(Source)) {
    FBitCount = d->FBitCount;
    FWidth = d->FWidth;
    FHeight = d->FHeight;
    FFixedBitCount = d->FFixedBitCount;
    FFixedRatio = d->FFixedRatio;
    FFixedSize = d->FFixedSize;
    return;
  }
  TPersistent::Assign(Source);
}

void TDXDrawDisplay::SetBitCount(int Value) {
  // Only the four depths 8, 16, 24 and 32 are accepted; any other value throws and leaves
  // FBitCount unchanged.
  if (Value != 8 && Value != 16 && Value != 24 && Value != 32) throw EDirectDrawError(SDXDisplayBits);
  FBitCount = Value;
}

// Fills FModes once and returns at once while FModesRead stays set. Without an owner device it
// builds a throwaway TDirectDraw in desktop mode, so modes can be listed before the control is
// initialized.
void TDXDrawDisplay::ReadModes() {
  if (FModesRead) return;
  std::vector<TDDDisplayMode> modes;
  if (FOwner && FOwner->DDraw()) {
    modes = FOwner->DDraw()->IDDraw()->EnumDisplayModes();
  } else {
    TDirectDraw temporary;
    UseDesktopMode(temporary.IDDraw());
    modes = temporary.IDDraw()->EnumDisplayModes();
  }
  FModes.clear();
  for (const TDDDisplayMode& m : modes) FModes.push_back({m.Width, m.Height, m.BitCount});
  // Ascending by width, then height, then depth, with stable_sort keeping the device's order among
  // equal entries. SearchMode depends on this order to take the smallest fitting size first.
  std::stable_sort(FModes.begin(), FModes.end(),
                   [](const TDXDrawDisplayMode& a, const TDXDrawDisplayMode& b) {
                     if (a.Width != b.Width) return a.Width < b.Width;
                     if (a.Height != b.Height) return a.Height < b.Height;
                     return a.BitCount < b.BitCount;
                   });
  FModesRead = true;
}

int TDXDrawDisplay::Count() {
  ReadModes();
  return static_cast<int>(FModes.size());
}

// Throws EListError for an index outside 0..Count()-1. The reference points into FModes, so it is
// invalidated whenever that vector is rebuilt.
const TDXDrawDisplayMode& TDXDrawDisplay::Modes(int Index) {
  ReadModes();
  if (Index < 0 || Index >= static_cast<int>(FModes.size()))
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FModes[static_cast<size_t>(Index)];
}

// Linear search for an exact width, height and depth match, -1 when absent; SearchMode uses it to
// prefer the requested depth at the size it chose.
int TDXDrawDisplay::IndexOf(int W, int H, int Bits) {
  ReadModes();
  for (size_t i = 0; i < FModes.size(); ++i)
    if (FModes[i].Width == W && FModes[i].Height == H && FModes[i].BitCount == Bits)
      return static_cast<int>(i);
  return -1;
}

// The new mode is recorded only when the device answers ddOK; without an owner or device, or on
// failure, it returns false with the stored size untouched.
bool TDXDrawDisplay::ChangeMode(int W, int H, int Bits) {
  if (!FOwner || !FOwner->DDraw()) return false;
  if (FOwner->DDraw()->IDDraw()->SetDisplayMode(W, H, Bits) != ddOK) return false;
  FWidth = W;
  FHeight = H;
  FBitCount = Bits;
  return true;
}

// Picks the smallest acceptable mode and then the best depth at that size. Example: asking
// 800x600x16 from 640x480x16, 800x600x8, 800x600x16, 800x600x32, 1024x768x16 skips 640x480 (too
// small) and 800x600x8 (palette depth below 16), accepts 800x600x16 then 800x600x32, skips
// 1024x768 as wider than the best, and finally picks 16 bits again because IndexOf finds
// 800x600x16.
bool TDXDrawDisplay::SearchMode(int W, int H, int Bits, bool KeepRatio) {
  ReadModes();
  int bestW = INT_MAX, bestH = INT_MAX, bestBits = 0;
  bool found = false;
  for (const TDXDrawDisplayMode& m : FModes) {
    // Since modes come in ascending order, anything wider or taller than the best so far is
    // skipped; later modes of the same size still pass and can raise the depth.
    if (m.Width > bestW || m.Height > bestH) continue;
    // The ratios are compared as exact doubles; from SetSize, H is at least 1 so the division is
    // defined.
    if (KeepRatio && static_cast<double>(m.Width) / m.Height != static_cast<double>(W) / H) continue;
    // A fixed size demands exactly W x H; otherwise the mode must be at least as large in both
    // directions.
    if (FFixedSize ? (m.Width != W || m.Height != H) : (m.Width < W || m.Height < H)) continue;
    if (FFixedBitCount) {
      if (m.BitCount != Bits) continue;
    } else if (m.BitCount != Bits && (m.BitCount <= 8 || Bits <= 8) && m.BitCount < Bits) {
      continue;
    }
    bestW = m.Width;
    bestH = m.Height;
    bestBits = m.BitCount;
    found = true;
  }
  if (!found) return false;
  if (bestBits != Bits && IndexOf(bestW, bestH, Bits) >= 0) bestBits = Bits;
  return ChangeMode(bestW, bestH, bestBits);
}

// Tries the exact mode first, then the nearest mode of the same ratio when FFixedRatio is set,
// then the nearest mode of any ratio; sizes below 1 or unsupported depths return false at once.
bool TDXDrawDisplay::SetSize(int W, int H, int Bits) {
  if (W < 1 || H < 1 || (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)) return false;
  if (ChangeMode(W, H, Bits)) return true;
  if (FFixedRatio && SearchMode(W, H, Bits, true)) return true;
  return SearchMode(W, H, Bits, false);
}

// ---------------------------------------------------------------------------------------------
// Drivers: create the device, the primary and back surfaces, clipper and palette.
class TDXDrawDriver {
 public:
  // Constructing a driver gives the control a new device in desktop mode and routes the device's
  // present and cooperative-level callbacks back to the control. The lambdas hold the raw control
  // pointer; the destructor deletes the device, and the callbacks with it, before the driver goes.
  explicit TDXDrawDriver(TCustomDXDraw* Control) : FDXDraw(Control) {
    Control->FDDraw = new TDirectDraw(nullptr, (Control->FOptions & Opt(doDirectX7Mode)) != 0);
    UseDesktopMode(Control->FDDraw->IDDraw());
    Control->FDDraw->IDDraw()->OnPresent = [Control](TDDSoftSurface* P) { Control->Present(P); };
    // Exclusive full-screen mode is the form's full-screen window. A control whose parent is gone
    // is being freed with its form and leaves the form alone.
    Control->FDDraw->IDDraw()->OnCooperativeLevel = [Control](bool Full) {
      if (Control->FForm && Control->Parent()) Control->FForm->SetFullScreen(Full);
    };
  }
  // The order matters: surfaces, clipper and palette are freed first, then the device is returned
  // to normal cooperation if it was full screen, and only then is the device deleted and the
  // control's pointer cleared.
  virtual ~TDXDrawDriver() {
    Finalize();
    // Releasing the device ends exclusive mode: the window leaves full screen with it.
    TDDSoftDevice* dev = FDXDraw->FDDraw->IDraw();
    if (dev && (dev->CooperativeLevel() & DDSCL_FULLSCREEN)) dev->SetCooperativeLevel(DDSCL_NORMAL);
    delete FDXDraw->FDDraw;
    FDXDraw->FDDraw = nullptr;
  }
  // The presented picture is taken while the primary still exists, since TakePresented ignores a
  // surface that is no longer the primary's. Each pointer is nulled after deletion so the
  // control's checks see the objects gone.
  virtual void Finalize() {
    TCustomDXDraw* c = FDXDraw;
    // The picture on the control stays as it was last presented.
    c->TakePresented();
    delete c->FClipper;
    c->FClipper = nullptr;
    delete c->FPalette;
    c->FPalette = nullptr;
    delete c->FSurface;
    c->FSurface = nullptr;
    delete c->FPrimary;
    c->FPrimary = nullptr;
  }
  // The base driver presents nothing and refuses resizing; a false SetSize makes SetSurfaceSize
  // keep the old size and notify no listener.
  virtual void Flip() {}
  virtual void Initialize() {}
  virtual bool SetSize(int, int) { return false; }
  // Restores both surfaces and clears them to zero; false when either is missing or fails, in
  // which case TCustomDXDraw::Restore skips its palette reload and notifications.
  bool Restore() {
    TCustomDXDraw* c = FDXDraw;
    if (!c->FPrimary || !c->FSurface) return false;
    if (!c->FPrimary->Restore() || !c->FSurface->Restore()) return false;
    c->FPrimary->Fill(0);
    c->FSurface->Fill(0);
    return true;
  }

 protected:
  // Builds the device palette from the control's ColorTable with every entry marked PC_NOCOLLAPSE;
  // the palette registers itself with the device, whose destructor deletes it if it is still
  // alive.
  void MakePalette(uint32_t Caps) {
    TCustomDXDraw* c = FDXDraw;
    c->FPalette = new TDirectDrawPalette(c->FDDraw);
    std::array<TDDPaletteEntry, 256> e{};
    for (size_t i = 0; i < 256; ++i)
      e[i] = TDDPaletteEntry{c->ColorTable[i].rgbRed, c->ColorTable[i].rgbGreen, c->ColorTable[i].rgbBlue,
                             PC_NOCOLLAPSE};
    c->FPalette->CreatePalette(Caps, e.data());
  }
  TCustomDXDraw* FDXDraw;
};

// Draws into a separate off-screen surface and copies it onto the control-sized primary on each
// Flip, stretching or placing it as the options say.
class TDXDrawDriverBlt : public TDXDrawDriver {
 public:
  using TDXDrawDriver::TDXDrawDriver;
  void Initialize() override {
    TCustomDXDraw* c = FDXDraw;
    TDDSoftDevice* dev = c->FDDraw->IDDraw();
    // The primary takes the control's size, at least 1x1 even for a control with zero width or
    // height.
    dev->SetPrimarySize(std::max(c->Width(), 1), std::max(c->Height(), 1));
    c->FPrimary = new TDirectDrawSurface(c->FDDraw);
    TDDSurfaceDesc d;
    d.Caps = DDSCAPS_PRIMARYSURFACE;
    if (!c->FPrimary->CreateSurface(d)) throw EDXDrawError(Format(SDXCannotMake, {SDXNamePrimarySurface}));
    c->FSurface = new TDirectDrawSurface(c->FDDraw);
    c->FClipper = new TDirectDrawClipper(c->FDDraw);
    // Binding the clipper to the control makes blits onto the primary clip to the control's client
    // size; SetBounds re-binds it after a resize.
    c->FClipper->SetHandle(c);
    c->FPrimary->SetClipper(c->FClipper);
    MakePalette(DDPCAPS_8BIT | DDPCAPS_INITIALIZE |
                ((c->FNowOptions & Opt(doAllowPalette256)) ? DDPCAPS_ALLOW256 : 0));
    c->FPrimary->SetPalette(c->FPalette);
    InitializeSurface();
  }
  // Recreates the back surface at the stored surface size, at least 1x1, retrying in system memory
  // when the first attempt fails; it throws only when both attempts fail. The doSystemMemory flag
  // in FNowOptions is cleared first and then set from where the surface really ended up.
  void InitializeSurface() {
    TCustomDXDraw* c = FDXDraw;
    c->FSurface->SetISurface(nullptr);
    c->FNowOptions &= static_cast<TDXDrawOptions>(~Opt(doSystemMemory));
    TDDSurfaceDesc d;
    d.Width = std::max(c->FSurfaceWidth, 1);
    d.Height = std::max(c->FSurfaceHeight, 1);
    d.Caps = DDSCAPS_OFFSCREENPLAIN | ((c->FOptions & Opt(doSystemMemory)) ? DDSCAPS_SYSTEMMEMORY : 0);
    if (!c->FSurface->CreateSurface(d)) {
      d.Caps |= DDSCAPS_SYSTEMMEMORY;
      if (!c->FSurface->CreateSurface(d)) throw EDXDrawError(Format(SDXCannotMake, {SDXNameSurface}));
    }
    if (c->FSurface->ISurface()->Caps() & DDSCAPS_SYSTEMMEMORY) c->FNowOptions |= Opt(doSystemMemory);
    c->FSurface->SetPalette(c->FPalette);
    c->FSurface->Fill(0);
  }
  // Places the back surface on the control. Example: control 640x480, surface 320x240 with
  // doCenter gives (160,120,480,360); without doCenter or doStretch it sits at the top left, and a
  // larger surface with doCenter gets negative offsets.
  void Flip() override {
    TCustomDXDraw* c = FDXDraw;
    TRect r;
    const int sw = c->FSurface->Width(), sh = c->FSurface->Height();
    if (c->FNowOptions & Opt(doStretch)) {
      r = TRect(0, 0, c->Width(), c->Height());
    } else {
      int x = 0, y = 0;
      if (c->FNowOptions & Opt(doCenter)) {
        x = (c->Width() - sw) / 2;
        y = (c->Height() - sh) / 2;
      }
      r = TRect(x, y, x + sw, y + sh);
    }
    // Waiting for the vertical blank is left to the toolkit's own frame pacing.
    c->FPrimary->Blt(r, c->FSurface->ClientRect(), DDBLT_WAIT, nullptr, c->FSurface);
  }
  // Resizes by rebuilding the back surface. Listeners and OnFinalizeSurface hear the old surface
  // go, then the new one arrive. DoFinalizeSurface runs only if DoInitializeSurface had run,
  // keeping the handler calls paired. FOffNotifyRestore stays raised throughout, so a listener
  // registering meanwhile is not sent dnRestore.
  bool SetSize(int W, int H) override {
    TCustomDXDraw* c = FDXDraw;
    c->FSurfaceWidth = std::max(W, 1);
    c->FSurfaceHeight = std::max(H, 1);
    ++c->FOffNotifyRestore;
    c->NotifyListeners(dnFinalizeSurface);
    if (c->FCalledDoInitializeSurface) {
      c->FCalledDoInitializeSurface = false;
      c->DoFinalizeSurface();
    }
    InitializeSurface();
    c->NotifyListeners(dnInitializeSurface);
    c->FCalledDoInitializeSurface = true;
    c->DoInitializeSurface();
    --c->FOffNotifyRestore;
    return true;
  }
};

// Uses a complex primary with one attached back buffer; the control's back surface wraps that
// buffer, and Flip swaps the two while the form is active.
class TDXDrawDriverFlip : public TDXDrawDriver {
 public:
  using TDXDrawDriver::TDXDrawDriver;
  void Initialize() override {
    TCustomDXDraw* c = FDXDraw;
    TDDSoftDevice* dev = c->FDDraw->IDDraw();
    dev->SetPrimarySize(std::max(c->Width(), 1), std::max(c->Height(), 1));
    c->FPrimary = new TDirectDrawSurface(c->FDDraw);
    TDDSurfaceDesc d;
    d.Caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.BackBufferCount = 1;
    if (!c->FPrimary->CreateSurface(d)) throw EDXDrawError(Format(SDXCannotMake, {SDXNamePrimarySurface}));
    c->FSurface = new TDirectDrawSurface(c->FDDraw);
    // The no-op deleter means this shared_ptr owns nothing; the aliasing constructor below hands
    // out the back buffer under that same empty ownership, so releasing FSurface never frees
    // memory the primary manages.
    std::shared_ptr<TDDSoftSurface> prim(c->FPrimary->ISurface(), [](TDDSoftSurface*) {});
    // The back buffer belongs to the primary; the back surface object only borrows it.
    c->FSurface->SetISurface(
        std::shared_ptr<TDDSoftSurface>(prim, c->FPrimary->ISurface()->AttachedBackBuffer()));
    c->FNowOptions &= static_cast<TDXDrawOptions>(~Opt(doSystemMemory));
    if (c->FSurface->ISurface()->Caps() & DDSCAPS_SYSTEMMEMORY) c->FNowOptions |= Opt(doSystemMemory);
    // Unlike the blit driver, the clipper here is neither bound to the control nor attached to the
    // primary.
    c->FClipper = new TDirectDrawClipper(c->FDDraw);
    MakePalette(DDPCAPS_8BIT | ((c->FOptions & Opt(doAllowPalette256)) ? DDPCAPS_ALLOW256 : 0));
    c->FPrimary->SetPalette(c->FPalette);
    c->FSurface->SetPalette(c->FPalette);
  }
  void Finalize() override {
    TCustomDXDraw* c = FDXDraw;
    // The back surface goes before the primary that owns its memory.
    delete c->FSurface;
    c->FSurface = nullptr;
    TDXDrawDriver::Finalize();
  }
  // While the form is inactive no swap happens, and the primary's result is set to dxOK so anyone
  // reading it after Flip sees success.
  void Flip() override {
    TCustomDXDraw* c = FDXDraw;
    if (c->FForm && c->FForm->Active())
      c->FPrimary->ISurface()->Flip();
    else
      c->FPrimary->SetDXResult(dxOK);
  }
};

// ---------------------------------------------------------------------------------------------
namespace {
// The twenty fixed colours of a palette display (first ten and last ten entries).
const TRGBQuad kSystemColors[20] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0},
    {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {240, 202, 166, 0},
    {240, 251, 255, 0}, {164, 160, 160, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},
    {0, 255, 255, 0},   {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0}};
}  // namespace

// Fills the palette table with the twenty fixed colours at entries 0-9 and 246-255 and black
// elsewhere; DefaultColorTable keeps this copy, which Restore loads while listeners redraw.
// FOptions keeps all six requested flags, but with neither doFullScreen nor do3D, FNowOptions ends
// with only doWaitVBlank and doCenter.
TCustomDXDraw::TCustomDXDraw(TComponent* AOwner) : TCustomControl(AOwner) {
  FDisplay = std::make_unique<TDXDrawDisplay>(this);
  ColorTable = TRGBQuads{};
  for (int i = 0; i < 10; ++i) {
    ColorTable[static_cast<size_t>(i)] = kSystemColors[i];
    ColorTable[static_cast<size_t>(246 + i)] = kSystemColors[10 + i];
  }
  DefaultColorTable = ColorTable;
  SetOptions(Opts(doAllowReboot, doWaitVBlank, doCenter, doDirectX7Mode, doHardware, doSelectDriver));
  SetEraseBackground(false);
}

// The form hook is removed first so no form message reaches the control during teardown;
// finalization follows, and the remaining listeners are then told dnDestroying.
TCustomDXDraw::~TCustomDXDraw() {
  if (FForm && FFormHook) FForm->RemoveWindowHook(FFormHook);
  Finalize();
  NotifyListeners(dnDestroying);
}

// Each Do* method only forwards to its handler when one is set; the FCalledDo* flags around their
// calls ensure a finalize handler runs only after its initialize handler did.
void TCustomDXDraw::DoFinalize() {
  if (OnFinalize) OnFinalize(this);
}
void TCustomDXDraw::DoFinalizeSurface() {
  if (OnFinalizeSurface) OnFinalizeSurface(this);
}
void TCustomDXDraw::DoInitialize() {
  if (OnInitialize) OnInitialize(this);
}
void TCustomDXDraw::DoInitializeSurface() {
  if (OnInitializeSurface) OnInitializeSurface(this);
}
void TCustomDXDraw::DoInitializing() {
  if (OnInitializing) OnInitializing(this);
}
void TCustomDXDraw::DoRestoreSurface() {
  if (OnRestoreSurface) OnRestoreSurface(this);
}

// FOptions always keeps the requested set, and FNowOptions is the set in effect. While
// initialized, only doWaitVBlank, doStretch and doCenter change live; before that, the set is
// reduced to a consistent combination.
void TCustomDXDraw::SetOptions(TDXDrawOptions Value) {
  FOptions = Value;
  if (FInitialized) {
    const TDXDrawOptions live = Opts(doWaitVBlank, doStretch, doCenter);
    FNowOptions = static_cast<TDXDrawOptions>((FNowOptions & ~live) | (Value & live));
    if (!(FNowOptions & Opt(do3D)))
      FNowOptions &=
          static_cast<TDXDrawOptions>(~Opts(doRetainedMode, doHardware, doSelectDriver, doZBuffer));
    return;
  }
  TDXDrawOptions o = Value;
  // Flags that only mean something full screen are dropped for a windowed control.
  if (!(o & Opt(doFullScreen)))
    o &= static_cast<TDXDrawOptions>(~Opts(doNoWindowChange, doAllowReboot, doAllowPalette256, doFlip));
  if (!(o & Opt(do3D)))
    o &= static_cast<TDXDrawOptions>(
        ~Opts(doDirectX7Mode, doRetainedMode, doHardware, doSelectDriver, doZBuffer));
  // doSystemMemory wins over doFlip: doFullScreen|doFlip|doSystemMemory becomes
  // doFullScreen|doSystemMemory, and Initialize then picks the blit driver.
  if (o & Opt(doSystemMemory)) o &= static_cast<TDXDrawOptions>(~Opt(doFlip));
  if (o & Opt(doDirectX7Mode)) o &= static_cast<TDXDrawOptions>(~Opt(doRetainedMode));
  // doHardware is cleared on this path in every case, whatever was asked.
  o &= static_cast<TDXDrawOptions>(~Opt(doHardware));
  FNowOptions = o;
}

// Moves the window hook from the old form to the new one. No hook is added at design time, and a
// null parent leaves the control with no form.
void TCustomDXDraw::SetParent(TWinControl* P) {
  TCustomControl::SetParent(P);
  if (FForm && FFormHook) FForm->RemoveWindowHook(FFormHook);
  FFormHook = 0;
  FForm = P ? GetParentForm(this) : nullptr;
  if (FForm && !HasState(csDesigning))
    FFormHook = FForm->AddWindowHook([this](TMessage& M) { FormMessage(M); });
}

// Deactivation (WM_ACTIVATE with a low word of zero) or a menu opening returns a full-screen flip
// chain to the GDI surface; anything else, or an uninitialized control, is ignored.
void TCustomDXDraw::FormMessage(TMessage& Message) {
  const bool Leaving =
      (Message.Msg == WM_ACTIVATE && (Message.WParam & 0xFFFF) == 0) || Message.Msg == WM_INITMENU;
  if (!Leaving || !FInitialized) return;
  if ((FNowOptions & Opt(doFullScreen)) && (FNowOptions & Opt(doFlip)) && FPrimary && FPrimary->ISurface())
    FPrimary->ISurface()->FlipToGDISurface();
}

// After streaming, an auto-sized control takes its surface size from its bounds and listeners are
// told the size. Automatic initialization happens here only when no form is known yet; with a
// form, Paint does it on first show.
void TCustomDXDraw::Loaded() {
  TCustomControl::Loaded();
  if (FAutoSize) {
    FSurfaceWidth = Width();
    FSurfaceHeight = Height();
  }
  NotifyListeners(dnSetSurfaceSize);
  if (FAutoInitialize && !FForm) Initialize();
}

// Always tears down any previous state first. It picks the flip or blit driver (which creates the
// device), sets the cooperative level, changes the display mode when full screen, sizes and builds
// the surfaces; any failure finalizes and rethrows. Only then are listeners and handlers told, in
// the order size, initialize, initialize-surface.
void TCustomDXDraw::Initialize() {
  // Set before anything can throw, so Paint makes no second automatic attempt after a failed one.
  FInitialized2 = true;
  Finalize();
  if (!FForm) FForm = GetParentForm(this);
  if (!FForm) throw EDXDrawError(SDXFormNotFound);
  try {
    DoInitializing();
    // While FUpdating is set, Flip, Restore, CheckSurfaces and SetSurfaceSize do nothing, so
    // nothing touches the half-built surfaces.
    FUpdating = true;
    FStarted = true;
    NotifyListeners(dnInitializing);
    if (FNowOptions & Opt(doFlip))
      FDriver = std::make_unique<TDXDrawDriverFlip>(this);
    else
      FDriver = std::make_unique<TDXDrawDriverBlt>(this);
    uint32_t level = DDSCL_NORMAL;
    if (FNowOptions & Opt(doFullScreen)) {
      // Full screen takes exclusive cooperation; the two options below add their own flags only in
      // that case.
      level = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWMODEX;
      if (FNowOptions & Opt(doNoWindowChange)) level |= DDSCL_NOWINDOWCHANGES;
      if (FNowOptions & Opt(doAllowReboot)) level |= DDSCL_ALLOWREBOOT;
    }
    FDDraw->IDDraw()->SetCooperativeLevel(level);
    if (FNowOptions & Opt(doFullScreen)) {
      // The stored display mode is asked for, with SetSize falling back to same-ratio and then
      // nearest modes; if none works, Initialize throws and finalizes.
      if (!FDisplay->SetSize(FDisplay->Width(), FDisplay->Height(), FDisplay->BitCount()))
        throw EDXDrawError(
            Format(SDXModeCannotChange, {FDisplay->Width(), FDisplay->Height(), FDisplay->BitCount()}));
    }
    // Auto-size takes the control's size at this point, after any display mode change.
    if (FAutoSize) {
      FSurfaceWidth = Width();
      FSurfaceHeight = Height();
    }
    FDriver->Initialize();
  } catch (...) {
    FUpdating = false;
    Finalize();
    throw;
  }
  FUpdating = false;
  FInitialized = true;
  // While raised, a listener registering from inside these notifications is not sent dnRestore;
  // the Restore at the end sends it to everyone.
  ++FOffNotifyRestore;
  try {
    NotifyListeners(dnSetSurfaceSize);
    NotifyListeners(dnInitialize);
    FCalledDoInitialize = true;
    DoInitialize();
    NotifyListeners(dnInitializeSurface);
    FCalledDoInitializeSurface = true;
    DoInitializeSurface();
  } catch (...) {
    --FOffNotifyRestore;
    throw;
  }
  --FOffNotifyRestore;
  // Clears both surfaces, loads the palettes and sends dnRestore with OnRestoreSurface, now that
  // the listeners know the new surfaces.
  Restore();
}

// Does nothing unless Initialize got past its start. The current surface size is saved first, so
// SurfaceWidth and SurfaceHeight still report it after the surface is gone and a later Initialize
// rebuilds at that size. Surface handlers and listeners hear of the end before the general
// finalize, each handler only if its initialize counterpart ran.
void TCustomDXDraw::Finalize() {
  if (!FStarted) return;
  FSurfaceWidth = SurfaceWidth();
  FSurfaceHeight = SurfaceHeight();
  FDisplay->ClearModes();
  FUpdating = true;
  try {
    if (FCalledDoInitializeSurface) {
      FCalledDoInitializeSurface = false;
      DoFinalizeSurface();
    }
    NotifyListeners(dnFinalizeSurface);
    if (FCalledDoInitialize) {
      FCalledDoInitialize = false;
      DoFinalize();
    }
    NotifyListeners(dnFinalize);
  } catch (...) {
    // The same reset as below runs when a handler or listener throws, so the control is never left
    // half started.
    FStarted = false;
    FInitialized = false;
    SetOptions(FOptions);
    FDriver.reset();
    FUpdating = false;
    throw;
  }
  FStarted = false;
  FInitialized = false;
  // With FInitialized now false, SetOptions recomputes FNowOptions from FOptions as for a fresh
  // start.
  SetOptions(FOptions);
  // Destroying the driver frees the surfaces, clipper, palette and the device.
  FDriver.reset();
  FUpdating = false;
}

// Presents only when initialized, not mid-change, and with surfaces present or successfully
// restored.
void TCustomDXDraw::Flip() {
  if (FInitialized && !FUpdating && CheckSurfaces()) FDriver->Flip();
}

bool TCustomDXDraw::ReadyToDraw() {
  return FInitialized && !FUpdating && FSurface && FSurface->ISurface() && CheckSurfaces();
}

// FUpdating blocks re-entry, so a CheckSurfaces called by a listener during the restore returns
// false instead of restoring again. The default palette is loaded while listeners and
// OnRestoreSurface redraw, and ColorTable is put back afterwards.
void TCustomDXDraw::Restore() {
  if (!FInitialized || FUpdating) return;
  FUpdating = true;
  try {
    if (FDriver->Restore()) {
      FPrimary->SetPalette(FPalette);
      FSurface->SetPalette(FPalette);
      UpdatePalette(DefaultColorTable);
      NotifyListeners(dnRestore);
      DoRestoreSurface();
      UpdatePalette(ColorTable);
    }
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

// Returns true at once when neither surface is lost; otherwise it makes one restore attempt and
// checks again. While updating it returns false, which also covers a call made from inside
// Restore.
bool TCustomDXDraw::CheckSurfaces() {
  if (!FInitialized || FUpdating || !FPrimary) return false;
  if (!FPrimary->IsLost() && !(FSurface && FSurface->IsLost())) return true;
  Restore();
  return !FPrimary->IsLost() && !(FSurface && FSurface->IsLost());
}

// Unless doAllowPalette256 is in effect, the first and last ten entries are forced to the fixed
// colours whatever Table holds; a table with red at entry 0 still gives black there.
void TCustomDXDraw::UpdatePalette(const TRGBQuads& Table) {
  if (!FInitialized || !FPalette) return;
  std::array<TDDPaletteEntry, 256> e{};
  for (size_t i = 0; i < 256; ++i)
    e[i] = TDDPaletteEntry{Table[i].rgbRed, Table[i].rgbGreen, Table[i].rgbBlue, 0};
  if (!(FNowOptions & Opt(doAllowPalette256)))
    for (size_t i = 0; i < 10; ++i) {
      e[i] = TDDPaletteEntry{kSystemColors[i].rgbRed, kSystemColors[i].rgbGreen, kSystemColors[i].rgbBlue, 0};
      e[246 + i] = TDDPaletteEntry{kSystemColors[10 + i].rgbRed, kSystemColors[10 + i].rgbGreen,
                                   kSystemColors[10 + i].rgbBlue, 0};
    }
  for (auto& x : e) x.peFlags = 0x40;
  FPalette->SetEntries(0, 256, e.data());
}

// The live surface's size when one exists, else the stored size, so the values hold before
// initialization and after Finalize.
int TCustomDXDraw::SurfaceWidth() const {
  return FSurface && FSurface->ISurface() ? FSurface->Width() : FSurfaceWidth;
}
int TCustomDXDraw::SurfaceHeight() const {
  return FSurface && FSurface->ISurface() ? FSurface->Height() : FSurfaceHeight;
}
// While streaming only the field changes; the surface is built at that size when Initialize runs.
void TCustomDXDraw::SetSurfaceWidth(int V) {
  if (HasState(csLoading) || HasState(csReading))
    FSurfaceWidth = V;
  else
    SetSurfaceSize(V, SurfaceHeight());
}
void TCustomDXDraw::SetSurfaceHeight(int V) {
  if (HasState(csLoading) || HasState(csReading))
    FSurfaceHeight = V;
  else
    SetSurfaceSize(SurfaceWidth(), V);
}

// Ignored when the size is unchanged or during an update. Once initialized, the driver rebuilds
// the surface; the flip driver refuses, leaving the size unchanged and listeners unnotified.
// Before initialization only the fields change. dnSetSurfaceSize follows only a change that took.
void TCustomDXDraw::SetSurfaceSize(int W, int H) {
  if ((W == SurfaceWidth() && H == SurfaceHeight()) || FUpdating) return;
  if (FInitialized) {
    if (!FDriver->SetSize(W, H)) return;
  } else {
    FSurfaceWidth = W;
    FSurfaceHeight = H;
  }
  NotifyListeners(dnSetSurfaceSize);
}

// Turning auto-size on resizes the surface to the control at once; turning it off keeps the
// current surface size.
void TCustomDXDraw::SetAutoSize(bool V) {
  if (V == FAutoSize) return;
  FAutoSize = V;
  if (V) SetSurfaceSize(Width(), Height());
}

// The clipper is re-bound so it takes the new client size; auto-size follows the new bounds except
// while FUpdating is set.
void TCustomDXDraw::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FClipper) FClipper->SetHandle(this);
  if (FAutoSize && !FUpdating) SetSurfaceSize(AWidth, AHeight);
}

// Registering the same Data again replaces the old entry, which first hears its finalize
// notifications. The new listener is brought up to the present state: size always; initialize if
// initialized; initialize-surface if that handler has run; restore unless FOffNotifyRestore is
// above zero.
void TCustomDXDraw::RegisterListener(void* Data, TDXDrawNotifyEvent Callback) {
  UnregisterListener(Data);
  FNotifyEventList.push_back({Data, Callback});
  Callback(this, dnSetSurfaceSize);
  if (FInitialized) {
    Callback(this, dnInitialize);
    if (FCalledDoInitializeSurface) Callback(this, dnInitializeSurface);
    if (FOffNotifyRestore == 0) Callback(this, dnRestore);
  }
}

// Moves Client's subscription from the control in Field to Value. Field already points to the new
// control when the new registration replays its state to Callback. Either side may be null.
void TCustomDXDraw::Rebind(TComponent* Client, TCustomDXDraw*& Field, TCustomDXDraw* Value,
                           TDXDrawNotifyEvent Callback) {
  if (Field) {
    Field->UnregisterListener(Client);
    Field->RemoveFreeNotification(Client);
  }
  Field = Value;
  if (Field) {
    Field->FreeNotification(Client);
    Field->RegisterListener(Client, std::move(Callback));
  }
}

// Removes the first entry with this Data and tells its callback the finalize notifications that
// match the current state; with no match nothing happens.
void TCustomDXDraw::UnregisterListener(void* Data) {
  for (auto it = FNotifyEventList.begin(); it != FNotifyEventList.end(); ++it)
    if (it->Data == Data) {
      TDXDrawNotifyEvent cb = it->Callback;
      FNotifyEventList.erase(it);
      if (FCalledDoInitializeSurface) cb(this, dnFinalizeSurface);
      if (FInitialized) cb(this, dnFinalize);
      return;
    }
}

void TCustomDXDraw::NotifyListeners(TDXDrawNotifyType Code) {
  // A copy: a listener may unregister itself while being told.
  const std::vector<TListener> list = FNotifyEventList;
  // The newest listener hears first.
  for (auto it = list.rbegin(); it != list.rend(); ++it) it->Callback(this, Code);
}

// Called by the device on each present. During Paint only the surface is remembered and the paint
// converts it. Otherwise only the changed tiles are converted now and invalidated, and
// FPresentPaint tells the coming Paint not to present again.
void TCustomDXDraw::Present(TDDSoftSurface* P) {
  if (!P) return;
  FPresentedFrom = P;
  if (FInPaint) return;
  std::vector<TRect> Changed;
  TakePresented(&Changed);
  if (Changed.empty()) return;
  FPresentPaint = true;
  for (const TRect& R : Changed) InvalidateRect(R);
}

// Converts the remembered surface into FPresented at most once per present: FPresentedFrom is
// cleared on entry, so a second call before another present changes nothing. With the same 640x480
// true-colour primary and two changed tiles, only the rows of those two tiles are converted.
void TCustomDXDraw::TakePresented(std::vector<TRect>* Changed) const {
  const TDDSoftSurface* p = FPresentedFrom;
  FPresentedFrom = nullptr;
  // Only the primary's own memory, should the primary have been released meanwhile.
  if (!p || !FPrimary || FPrimary->ISurface() != p) return;
  const int W = p->Width(), H = p->Height();
  // Only the tiles the primary changed since the last present are converted and repainted: a
  // frame in which a few sprites moved shows those and leaves the rest of the picture alone.
  // Indexed pixels depend on the palette as well as on their bytes: those are taken whole.
  const bool Whole = p != FPresentedSurface || p->PixelFormat().Indexed || FPresented.Width() != W ||
                     FPresented.Height() != H;
  if (Whole) FPresented.SetSize(W, H);
  const std::vector<TRect> Tiles =
      Whole ? std::vector<TRect>{TRect(0, 0, W, H)} : p->ChangedSince(FPresentedStamp);
  FPresentedSurface = p;
  // The stamp taken here is what the next call's ChangedSince counts from.
  FPresentedStamp = p->Stamp();
  for (const TRect& R : Tiles)
    for (int y = R.Top; y < R.Bottom; ++y) p->RowToARGB(y, FPresented.ScanLine(y), R.Left, R.Right);
  if (Changed) Changed->insert(Changed->end(), Tiles.begin(), Tiles.end());
}

// Brings the cached picture up to date from any pending present before returning it.
const TBitmap& TCustomDXDraw::Presented() const {
  TakePresented();
  return FPresented;
}

void TCustomDXDraw::Paint() {
  // FInitialized2 limits this to one attempt, successful or not.
  if (FAutoInitialize && !FInitialized2 && FForm) {
    // Automatic initialisation once the form is first shown.
    try {
      Initialize();
    } catch (const Exception&) {
      // Not initialised, the control paints nothing; whoever needs the display initialises it.
    }
  }
  FInPaint = true;
  // A paint that a present asked for shows what that present took; any other one (the window
  // uncovered, say) presents the back surface again first.
  if (FInitialized && FDriver && !FPresentPaint) {
    // doWaitVBlank is dropped for this one flip only and restored right after.
    const TDXDrawOptions saved = FNowOptions;
    FNowOptions &= static_cast<TDXDrawOptions>(~Opt(doWaitVBlank));
    // FInPaint is set, so the present this flip causes only records its surface, and TakePresented
    // below converts it.
    Flip();
    FNowOptions = saved;
  }
  FPresentPaint = false;
  FInPaint = false;
  TCanvas* c = Canvas();
  TakePresented();
  // Black where the picture does not reach.
  c->Brush()->SetColor(clBlack);
  const int PW = FPresented.Empty() ? 0 : FPresented.Width(),
            PH = FPresented.Empty() ? 0 : FPresented.Height();
  // Black covers the strip right of the picture and the strip below it: a 320x240 picture in a
  // 640x480 control fills (320,0,640,480) and (0,240,320,480).
  if (PW < Width()) c->FillRect(TRect(PW, 0, Width(), Height()));
  if (PH < Height()) c->FillRect(TRect(0, PH, std::min(PW, Width()), Height()));
  // Part by part: a paint of a few tiles copies those tiles, not the whole picture under a clip.
  if (!FPresented.Empty())
    for (const TRect& R : c->ClipRects()) {
      const TRect Part = IntersectRect(R, TRect(0, 0, PW, PH));
      if (!Part.IsEmpty()) c->CopyRect(Part, FPresented.Canvas(), Part);
    }
}
