/*
 * Maps a component-style control tree (parents, children, bounds, colours, fonts, hints, messages)
 * onto Qt widgets. Windowed controls own a QWidget registered in a widget-to-control map, while
 * window-less graphic controls draw into their custom parent's back buffer through a canvas
 * target. Custom widgets collect dirty regions and post a paint-pass event that runs the program's
 * Paint handlers outside Qt's paint event; paintEvent then only copies the buffer to the screen.
 * Mouse events are routed to the capture control, the pressed control or the window-less child
 * under the cursor, and keys go through a pipeline of application hook, previewing forms, the
 * control, dialog keys and accelerators. A live set with serial numbers lets queued calls, timers
 * and handlers find out that a control was freed, and most handler calls are followed by such a
 * check.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/cp1250.h"
#include "platform/gui/controlimpl.h"
#include "platform/gui/stdctrls.h"

// ---------------------------------------------------------------------------------------------
// Registries

namespace {
// Maps each registered widget to its windowed control; InitWinControl adds entries and the
// TWinControl destructor removes them. A function-local static, so the map exists before the first
// control is built.
std::unordered_map<QWidget*, TWinControl*>& WidgetMap() {
  static std::unordered_map<QWidget*, TWinControl*> m;
  return m;
}
// Live objects with a serial number each, so that a queued call for a freed object cannot hit
// a new object that happens to get the same address.
std::unordered_map<const TObject*, uint64_t>& LiveSet() {
  static std::unordered_map<const TObject*, uint64_t> s;
  return s;
}
// Source of the serials; it is pre-incremented, so a live object never holds serial 0 and 0 can
// stand for "not live".
uint64_t g_serial = 0;
// The control holding the mouse capture, or null; ReleaseCapture clears it before touching the
// control.
TControl* g_capture = nullptr;
}  // namespace

// True only for a non-null object that is in the live set; the destructor erases the entry, so a
// freed object fails here even if its memory is still readable.
bool IsLive(const TObject* o) {
  return o && LiveSet().count(o) != 0;
}
// Gives 0 for an object that is not live, so comparing a saved serial with this value catches both
// a freed object and a new object at the same address.
uint64_t LiveSerial(const TObject* o) {
  auto it = LiveSet().find(o);
  return it == LiveSet().end() ? 0 : it->second;
}
// Each call with live set hands out a fresh serial: an object marked at serial 5, freed and
// replaced at the same address, now reads 6, so snapshots holding 5 no longer match.
void MarkLive(const TObject* o, bool live) {
  if (live)
    LiveSet()[o] = ++g_serial;
  else
    LiveSet().erase(o);
}

// Overwrites any control stored earlier for the same widget.
void RegisterWidget(QWidget* w, TWinControl* c) {
  WidgetMap()[w] = c;
}
void UnregisterWidget(QWidget* w) {
  WidgetMap().erase(w);
}

// Sends msg synchronously to each registered windowed control, wrapping each Perform in
// GuardedCall.
void BroadcastToWindows(unsigned msg) {
  // A window a handler frees is skipped (the snapshot keeps serials, not just addresses).
  std::vector<std::pair<TWinControl*, uint64_t>> windows;
  // The snapshot is taken before any handler runs, because a handler may create or destroy widgets
  // and change the map during iteration.
  for (const auto& [widget, control] : WidgetMap()) windows.emplace_back(control, LiveSerial(control));
  // A serial of 0 means the control was not live when snapshotted; controls under destruction
  // (themselves or an ancestor) are skipped as well.
  for (const auto& [window, serial] : windows)
    if (serial && LiveSerial(window) == serial && !ControlBridge::BeingDestroyed(window))
      GuardedCall([control = window, msg] { control->Perform(msg); });
}

// With exact false, walks up the widget parents until a registered one is found, so a Qt child
// inside a control's widget maps to that control; with exact true only the widget itself is looked
// up. Null when nothing matches.
TWinControl* ControlOfWidget(QWidget* w, bool exact) {
  auto& m = WidgetMap();
  while (w) {
    auto it = m.find(w);
    if (it != m.end()) return it->second;
    if (exact) return nullptr;
    w = w->parentWidget();
  }
  return nullptr;
}

// Builds the shift-state bit set from Qt modifiers and buttons; several bits can be set at once,
// and AltGr sets both Ctrl and Alt.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::GroupSwitchModifier) s |= ssCtrl | ssAlt;  // AltGr is Ctrl+Alt, as on Windows
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Several cursor constants share one shape (hour glass and SQL wait both give the wait cursor);
// any constant not listed, crDefault among them, gives the arrow.
Qt::CursorShape CursorShapeOf(TCursor c) {
  switch (c) {
    case crNone:
      return Qt::BlankCursor;
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
      return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag:
      return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo:
      return Qt::ForbiddenCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), P(new TControlPrivate) {
  // EnsureQtApp runs before the font or any widget-related member is touched.
  EnsureQtApp();
  // Marked live first, so the serial exists before anything can queue a call for this control.
  MarkLive(this, true);
  P->self = this;
  P->font = std::make_unique<TFont>();
  // A font change made while updatingFont is set (by SyncFont) keeps ParentFont on; any other
  // change is the control's own font and turns ParentFont off.
  P->font->OnChange = [this](TObject*) {
    if (!P->updatingFont) P->parentFont = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // Marks this control and its children as destroying before anything else, so their widgets'
  // event handlers stop calling into them; then the control leaves the live set, drops the capture
  // and detaches from its parent's list and hover/pressed pointers.
  ControlBridge::MarkDestroying(this);
  MarkLive(this, false);
  if (g_capture == this) ReleaseCapture();
  if (P->parent) {
    TWinControl* par = P->parent;
    ControlBridge::ChildRemoved(par, this);
    P->parent = nullptr;
  }
}

int TControl::Left() const {
  return P->bounds.x();
}
int TControl::Top() const {
  return P->bounds.y();
}
int TControl::Width() const {
  return P->bounds.width();
}
int TControl::Height() const {
  return P->bounds.height();
}
// Each of these setters passes the other three current values through SetBounds, so every geometry
// change takes the single path through BoundsSet.
void TControl::SetLeft(int v) {
  SetBounds(v, Top(), Width(), Height());
}
void TControl::SetTop(int v) {
  SetBounds(Left(), v, Width(), Height());
}
void TControl::SetWidth(int v) {
  SetBounds(Left(), Top(), v, Height());
}
void TControl::SetHeight(int v) {
  SetBounds(Left(), Top(), Width(), v);
}
TRect TControl::BoundsRect() const {
  return FromQRect(P->bounds);
}

// Negative sizes are clamped: SetBounds(10, 10, -5, 20) stores a 0x20 rectangle at (10, 10).
// BoundsSet returns at once when the rectangle is unchanged.
void TControl::SetBounds(int l, int t, int w, int h) {
  ControlBridge::BoundsSet(this, QRect(l, t, std::max(0, w), std::max(0, h)));
}

// Screen position of the control's top-left: a windowed control with a widget asks Qt; a
// window-less one adds its Left/Top to its parent's origin, recursively. E.g. a graphic control at
// (5, 7) in a parent whose origin is (100, 200) gives (105, 207); with neither widget nor parent
// it is just (Left, Top).
TPoint TControl::ClientOrigin() const {
  if (P->windowed && P->widget) {
    QPoint g = P->widget->mapToGlobal(QPoint(0, 0));
    return TPoint(g.x(), g.y());
  }
  if (P->parent) {
    TPoint o = P->parent->ClientOrigin();
    return TPoint(o.X + Left(), o.Y + Top());
  }
  return TPoint(Left(), Top());
}
// Both conversions are plain offsets by ClientOrigin, so they are exact inverses.
TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return TPoint(p.X + o.X, p.Y + o.Y);
}
TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return TPoint(p.X - o.X, p.Y - o.Y);
}

TAlign TControl::Align() const {
  return P->align;
}
// Only a real change makes the parent realign, which places all aligned siblings again.
void TControl::SetAlign(TAlign a) {
  if (a == P->align) return;
  P->align = a;
  if (P->parent) P->parent->Realign();
}

bool TControl::Visible() const {
  return P->visible;
}
// The old area is repainted in the parent either way; an aligned control makes the parent realign
// because Realign gives hidden controls no space. VisibleChanged runs before CM_VISIBLECHANGED,
// whose WParam is 1 for shown and 0 for hidden.
void TControl::SetVisible(bool v) {
  if (v == P->visible) return;
  P->visible = v;
  if (P->parent) {
    ControlBridge::InvalidateArea(P->parent, P->bounds);
    if (P->align != alNone) P->parent->Realign();
  }
  VisibleChanged();
  Perform(CM_VISIBLECHANGED, v ? 1 : 0);
}

// True only when this control and each ancestor are visible and the topmost one has a visible
// widget; a window-less control with no parent never shows.
bool TControl::Showing() const {
  if (!P->visible) return false;
  if (P->parent) return P->parent->Showing();
  if (P->windowed && P->widget) return P->widget->isVisible();
  return false;
}

bool TControl::Enabled() const {
  return P->enabled;
}
// An unchanged value does nothing; otherwise the EnabledChanged hook does the work.
void TControl::SetEnabled(bool v) {
  if (v == P->enabled) return;
  P->enabled = v;
  EnabledChanged();
}
// Windowed controls pass the state to their widget; window-less ones only repaint.
// CM_ENABLEDCHANGED is sent last.
void TControl::EnabledChanged() {
  if (P->windowed && P->widget) P->widget->setEnabled(P->enabled);
  Invalidate();
  Perform(CM_ENABLEDCHANGED);
}

TWinControl* TControl::Parent() const {
  return P->parent;
}

// Order matters: the control leaves the old parent's list before joining the new one, takes font
// and colour from the new parent only while it still follows them, and gets geometry and graphic
// target updated before its area in the new parent is invalidated. A null parent detaches and
// applies geometry but invalidates nothing. Only self-parenting is refused here; deeper cycles are
// checked by TWinControl::SetParent.
void TControl::SetParent(TWinControl* p) {
  if (p == P->parent) return;
  if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (P->parent) ControlBridge::ChildRemoved(P->parent, this);
  P->parent = p;
  if (p) ControlBridge::ChildAdded(p, this);
  if (P->parentFont && p) ControlBridge::SyncFont(this);
  if (P->parentColor && p) {
    P->color = p->Color();
    ColorChanged();
  }
  ControlBridge::ApplyGeometry(this);
  ControlBridge::UpdateGraphicTarget(this);
  if (p) {
    ControlBridge::InvalidateArea(p, P->bounds);
    if (P->align != alNone) p->Realign();
  }
}

TColor TControl::Color() const {
  return P->color;
}
void TControl::SetColor(TColor c) {
  if (c == P->color) return;
  P->color = c;
  // An explicit colour stops following the parent.
  P->parentColor = false;
  ColorChanged();
}
// A windowed control updates its palette and pushes the colour into each child that still follows
// it; that child's ColorChanged does the same for its own children, so the change travels down the
// tree. Then it repaints and sends CM_COLORCHANGED.
void TControl::ColorChanged() {
  if (P->windowed) {
    ControlBridge::ApplyPalette(static_cast<TWinControl*>(this));
    for (TControl* ch : P->children)
      if (ch->P->parentColor) {
        ch->P->color = P->color;
        ch->ColorChanged();
      }
  }
  Invalidate();
  Perform(CM_COLORCHANGED);
}
bool TControl::ParentColor() const {
  return P->parentColor;
}
// Turning it on copies the parent's colour at once; turning it off keeps the current colour.
void TControl::SetParentColor(bool v) {
  P->parentColor = v;
  if (v && P->parent) {
    P->color = P->parent->Color();
    ColorChanged();
  }
}

TFont* TControl::Font() const {
  return P->font.get();
}
bool TControl::ParentFont() const {
  return P->parentFont;
}
// Turning it on copies the parent's font through SyncFont, which does nothing without a parent;
// turning it off keeps the current font.
void TControl::SetParentFont(bool v) {
  P->parentFont = v;
  if (v) ControlBridge::SyncFont(this);
}
// For a windowed control the palette (and Qt font of a standard widget) is reapplied, children
// following the font are resynced, and the font is copied into the buffer canvas so later drawing
// uses it; then a repaint and CM_FONTCHANGED follow.
void TControl::FontChanged() {
  if (P->windowed) {
    ControlBridge::ApplyPalette(static_cast<TWinControl*>(this));
    for (TControl* ch : P->children)
      if (ch->P->parentFont) ControlBridge::SyncFont(ch);
  }
  if (P->windowed && P->canvas) P->canvas->Font()->Assign(*P->font);
  Invalidate();
  Perform(CM_FONTCHANGED);
}

const std::string& TControl::Caption() const {
  return P->caption;
}
// An unchanged caption does nothing; otherwise the TextChanged hook runs before the repaint and
// CM_TEXTCHANGED.
void TControl::SetCaption(const std::string& s) {
  if (s == P->caption) return;
  P->caption = s;
  TextChanged();
  Invalidate();
  Perform(CM_TEXTCHANGED);
}

const std::string& TControl::Hint() const {
  return P->hint;
}
// The tooltip is reapplied even when the text is unchanged.
void TControl::SetHint(const std::string& s) {
  P->hint = s;
  ControlBridge::ApplyHint(this);
}
// With ParentShowHint on, the value comes from the nearest ancestor that has it off, or from the
// topmost control's own flag; e.g. a control whose parent has ShowHint true shows hints even if
// its own flag is false.
bool TControl::ShowHint() const {
  if (P->parentShowHint && P->parent) return P->parent->ShowHint();
  return P->showHint;
}
void TControl::SetShowHint(bool v) {
  // An explicit value stops inheriting from the parent.
  P->showHint = v;
  P->parentShowHint = false;
  ControlBridge::ApplyHint(this);
}
bool TControl::ParentShowHint() const {
  return P->parentShowHint;
}
void TControl::SetParentShowHint(bool v) {
  P->parentShowHint = v;
  ControlBridge::ApplyHint(this);
}
TCursor TControl::Cursor() const {
  return P->cursor;
}
void TControl::SetCursor(TCursor c) {
  P->cursor = c;
  ControlBridge::ApplyCursor(this);
}
unsigned TControl::ControlStyle() const {
  return P->style;
}
// Only stores the flags; the mouse code reads csClickEvents and csDoubleClicks from them.
void TControl::SetControlStyle(unsigned s) {
  P->style = s;
}

// Marks the control's rectangle dirty in the parent, whose coordinates the bounds are in; without
// a parent nothing happens. TWinControl has its own version.
void TControl::Invalidate() {
  if (P->parent) ControlBridge::InvalidateArea(P->parent, P->bounds);
}
// Invalidates and then has the parent paint its dirty region at once instead of on the queued
// pass.
void TControl::Repaint() {
  if (P->parent) {
    ControlBridge::InvalidateArea(P->parent, P->bounds);
    P->parent->Update();
  }
}
void TControl::Update() {
  if (P->parent) P->parent->Update();
}

// The end of the parent's child list is the top of the z-order: painting walks the list from the
// front and hit testing from the back. A control without a parent only raises its widget.
void TControl::BringToFront() {
  if (!P->parent) {
    if (P->windowed && P->widget) P->widget->raise();
    return;
  }
  auto& ch = P->parent->P->children;
  ch.erase(std::remove(ch.begin(), ch.end(), this), ch.end());
  ch.push_back(this);
  if (P->windowed && P->widget) P->widget->raise();
  Invalidate();
}

// Mirror of BringToFront: the control moves to the start of the list, the bottom of the z-order.
void TControl::SendToBack() {
  if (!P->parent) {
    if (P->windowed && P->widget) P->widget->lower();
    return;
  }
  auto& ch = P->parent->P->children;
  ch.erase(std::remove(ch.begin(), ch.end(), this), ch.end());
  ch.insert(ch.begin(), this);
  if (P->windowed && P->widget) P->widget->lower();
  Invalidate();
}

// Delivers synchronously through the virtual WndProc and returns whatever Result the handlers left
// in the message.
intptr_t TControl::Perform(unsigned msg, intptr_t w, intptr_t l) {
  TMessage m;
  m.Msg = msg;
  m.WParam = w;
  m.LParam = l;
  WndProc(m);
  return m.Result;
}

namespace {
// A message posted and not yet delivered; taken off the queue, it is not delivered.
struct TPostedMessage {
  TControl* control;
  // The control's live serial when posted; delivery compares it again.
  uint64_t serial;
  TMessage message;
  // Set by RemovePostedMessage, so the queued call, which still holds this record through its
  // shared pointer, skips it.
  bool removed = false;
};
// Records still pending, in posting order; kept only so RemovePostedMessage can find them.
std::list<std::shared_ptr<TPostedMessage>>& PostedMessages() {
  static std::list<std::shared_ptr<TPostedMessage>> queue;
  return queue;
}
}  // namespace

// The record lives both in the list and in the queued lambda. When the call runs it leaves the
// list first and delivers only if the control still has the saved serial, so a control freed, or
// replaced at the same address, in between gets nothing.
void TControl::PostMessage(unsigned msg, intptr_t w, intptr_t l) {
  auto posted = std::make_shared<TPostedMessage>(TPostedMessage{this, LiveSerial(this), {msg, w, l, 0}});
  PostedMessages().push_back(posted);
  Application->QueueCall([posted] {
    if (posted->removed) return;
    PostedMessages().remove(posted);
    if (LiveSerial(posted->control) == posted->serial)
      posted->control->Perform(posted->message.Msg, posted->message.WParam, posted->message.LParam);
  });
}

// Takes the oldest pending message with this id for this control (same serial), copies it into
// removed if given and returns true; later ones with the same id stay queued. False when none is
// pending.
bool TControl::RemovePostedMessage(unsigned msg, TMessage* removed) {
  auto& queue = PostedMessages();
  const uint64_t serial = LiveSerial(this);
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    TPostedMessage& p = **it;
    if (p.control != this || p.serial != serial || p.message.Msg != msg) continue;
    p.removed = true;
    if (removed) *removed = p.message;
    queue.erase(it);
    return true;
  }
  return false;
}

// CM_RELEASE deletes the control, so nothing may touch the object after Perform returns for that
// message. Other messages get no default handling here.
void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSEENTER:
      MouseEnter();
      break;
    case CM_MOUSELEAVE:
      MouseLeave();
      break;
    case CM_RELEASE:
      delete this;
      break;
    default:
      break;
  }
}

// By default any point inside the bounds hits; GraphicChildAt asks this with child-local
// coordinates and tries the next child down when it refuses.
bool TControl::HitTest(int, int) {
  return true;
}

bool TControl::MouseCapture() const {
  return g_capture == this;
}
// Passing false releases the capture only when this control holds it.
void TControl::SetMouseCapture(bool v) {
  if (v)
    SetCaptureControl(this);
  else if (g_capture == this)
    ReleaseCapture();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, s, x, y);
}
void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
// Gives the handled flag the handler set; without a handler the wheel is unhandled.
bool TControl::DoMouseWheel(TShiftState s, int delta, TPoint pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, s, delta, pos, handled);
  return handled;
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}
// Empty hook that BoundsSet calls after a change, unless the control was freed in Resize.
void TControl::BoundsChanged() {}

// ---------------------------------------------------------------------------------------------
// Capture and key state

void SetCaptureControl(TControl* c) {
  // Any previous capture is released first. A windowed control grabs the mouse on its own widget;
  // a window-less one makes its parent's widget grab it and becomes the parent's pressed control,
  // so the parent's move and release events reach it. A window-less control without a parent is
  // only recorded.
  if (g_capture == c) return;
  ReleaseCapture();
  g_capture = c;
  if (!c) return;
  auto& p = ControlBridge::P(c);
  if (p.windowed) {
    if (p.widget) p.widget->grabMouse();
  } else if (p.parent) {
    auto& pp = ControlBridge::P(p.parent);
    pp.pressed = c;
    if (pp.widget) pp.widget->grabMouse();
  }
}

TControl* GetCaptureControl() {
  return g_capture;
}

// The global is cleared first, so a reentrant call sees no capture; a control that is no longer
// live is only forgotten. The widget lets go only if Qt reports it as the current grabber, since
// another widget may have grabbed since.
void ReleaseCapture() {
  TControl* c = g_capture;
  g_capture = nullptr;
  if (!c || !IsLive(c)) return;
  auto& p = ControlBridge::P(c);
  QWidget* w = p.windowed ? p.widget.data() : (p.parent ? ControlBridge::P(p.parent).widget.data() : nullptr);
  if (!p.windowed && p.parent) ControlBridge::P(p.parent).pressed = nullptr;
  if (w && QWidget::mouseGrabber() == w) w->releaseMouse();
}

namespace {
// Virtual key codes KeyPipeline has seen pressed and not yet released.
std::unordered_set<int>& KeysDown() {
  static std::unordered_set<int> s;
  return s;
}
}  // namespace

// Gives 0x8000 for down and 0 for up; no toggle state is reported. Shift, Ctrl and Alt come from
// Qt and also count as down when the pipeline recorded them; mouse buttons come from Qt alone;
// other keys only from the pipeline's record, so a key whose press did not pass through
// KeyPipeline reads as up.
int16_t GetKeyState(int vk) {
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
    Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    bool down = (vk == VK_SHIFT && (m & Qt::ShiftModifier)) ||
                (vk == VK_CONTROL && (m & Qt::ControlModifier)) || (vk == VK_MENU && (m & Qt::AltModifier));
    if (down || KeysDown().count(vk)) return int16_t(0x8000);
    return 0;
  }
  if (vk == VK_LBUTTON) return (QGuiApplication::mouseButtons() & Qt::LeftButton) ? int16_t(0x8000) : 0;
  if (vk == VK_RBUTTON) return (QGuiApplication::mouseButtons() & Qt::RightButton) ? int16_t(0x8000) : 0;
  return KeysDown().count(vk) ? int16_t(0x8000) : 0;
}

void MessageBeep(unsigned) {
  QApplication::beep();
}

// Finds the first single '&' and compares the next character with key, case-insensitively in
// CP1250; "&&" is a literal ampersand and is skipped. E.g. "Save && &Exit" with key 'e' skips the
// pair at 5 and matches at the 'E' after index 8. No '&', or only a trailing one, gives false.
bool IsAccel(char key, const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return Cp1250UpCase(caption[i + 1]) == Cp1250UpCase(key);
  }
  return false;
}

TForm* GetParentForm(const TControl* c) {
  // The outermost form: an embedded page belongs to the window that hosts it.
  TForm* f = nullptr;
  // Walks up to the root and keeps the last form met; null when no ancestor is a form.
  for (const TControl* p = c; p; p = p->Parent())
    if (auto* ff = dynamic_cast<TForm*>(const_cast<TControl*>(p))) f = ff;
  return f;
}

// ---------------------------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
  // The target starts detached; UpdateGraphicTarget later points it at the parent's buffer. Bounds
  // start empty.
  P->graphicTarget = std::make_shared<TCanvasTarget>();
  P->bounds = QRect(0, 0, 0, 0);
}
TGraphicControl::~TGraphicControl() = default;

// Created on first use with the control's font and colour as brush; later font or colour changes
// are not copied by this method.
TCanvas* TGraphicControl::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    FCanvas->Attach(P->graphicTarget);
    FCanvas->Font()->Assign(*Font());
    FCanvas->Brush()->SetColor(Color());
  }
  return FCanvas.get();
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, wkCustom) {}

TWinControl::TWinControl(TComponent* AOwner, TWidgetKind kind) : TControl(AOwner) {
  P->windowed = true;
  // wkCustom gets a VxWidget set up as a buffered custom widget; other kinds create no widget
  // here.
  if (kind == wkCustom) ControlBridge::InitWinControl(this, new VxWidget(this, nullptr), true);
}

TWinControl::~TWinControl() {
  // Order: mark destroying, drop the capture, stop timers, free children, then the widget.
  // Children are taken from the back and detached before deletion, so their destructors leave this
  // list alone; windowed children's widgets are unparented, so deleting this widget does not
  // delete them a second time.
  ControlBridge::MarkDestroying(this);
  if (g_capture == this) ReleaseCapture();
  // The timers may be delivering the very tick that frees this control: let Qt free them later.
  auto dropTimer = [](QTimer* t) {
    t->stop();
    QObject::disconnect(t, nullptr, nullptr, nullptr);
    t->deleteLater();
  };
  for (auto& t : P->timers) dropTimer(t.second);
  P->timers.clear();
  if (P->caretTimer) dropTimer(P->caretTimer);
  P->caretTimer = nullptr;
  // Child controls go with their parent, whoever owns them.
  while (!P->children.empty()) {
    TControl* c = P->children.back();
    P->children.pop_back();
    auto& cp = ControlBridge::P(c);
    cp.parent = nullptr;
    if (cp.windowed && cp.widget) cp.widget->setParent(nullptr);
    delete c;
  }
  if (P->widget) {
    QWidget* w = P->widget.data();
    // The signals of a widget being deleted (selection cleared, text emptied) would reach handlers
    // of a control whose own parts are already gone.
    QObject::disconnect(w, nullptr, nullptr, nullptr);
    UnregisterWidget(w);
    // Clearing the widget's control pointer makes every VxWidget handler return early for events
    // Qt still sends during deletion.
    if (auto* vx = dynamic_cast<VxWidget*>(w)) vx->control = nullptr;
    P->widget = nullptr;
    delete w;
  }
}

int TWinControl::ControlCount() const {
  return int(P->children.size());
}
TControl* TWinControl::Controls(int i) const {
  // Valid indices are 0 to ControlCount()-1, in z-order from back to front; others throw
  // EListError naming the index.
  if (i < 0 || i >= ControlCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  return P->children[size_t(i)];
}
// True for this control itself and any descendant, found by walking up from c.
bool TWinControl::ContainsControl(const TControl* c) const {
  for (const TControl* p = c; p; p = p->Parent())
    if (p == this) return true;
  return false;
}

bool TWinControl::Focused() const {
  return P->widget && P->widget->hasFocus();
}
// Only visibility and enabled state of the control and its ancestors are checked, not whether the
// widget accepts focus.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}
void TWinControl::SetFocus() {
  if (!P->widget) return;
  // A widget with NoFocus is switched to ClickFocus before focusing it.
  if (P->widget->focusPolicy() == Qt::NoFocus) P->widget->setFocusPolicy(Qt::ClickFocus);
  P->widget->setFocus(Qt::OtherFocusReason);
}
bool TWinControl::TabStop() const {
  return P->tabStop;
}
void TWinControl::SetTabStop(bool v) {
  P->tabStop = v;
  // Only custom widgets change policy: StrongFocus takes Tab and click, ClickFocus only click.
  // Standard widgets keep their own policy.
  if (P->widget && P->custom) P->widget->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}
int TWinControl::TabOrder() const {
  return P->tabOrder;
}
void TWinControl::SetTabOrder(int v) {
  // Only stores the value.
  P->tabOrder = v;
}

void TWinControl::KeyDown(uint16_t& key, TShiftState s) {
  if (OnKeyDown) OnKeyDown(this, key, s);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState s) {
  if (OnKeyUp) OnKeyUp(this, key, s);
}
void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
// By default Return, Escape and Tab are not wanted, so KeyPipeline sends them to dialog handling
// and the focus chain.
bool TWinControl::WantsKey(uint16_t, TShiftState) {
  return false;
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

int TWinControl::AddWindowHook(std::function<void(TMessage& Message)> hook) {
  // Ids start at 1 and only increase, so an id is never reused within one control.
  const int id = ++P->nextWindowHook;
  P->windowHooks[id] = std::move(hook);
  return id;
}
void TWinControl::RemoveWindowHook(int id) {
  P->windowHooks.erase(id);
}
void TWinControl::CallWindowHooks(TMessage& Message) {
  // A hook may remove itself or another one while it runs.
  std::vector<int> ids;
  for (const auto& h : P->windowHooks) ids.push_back(h.first);
  for (int id : ids) {
    auto it = P->windowHooks.find(id);
    if (it == P->windowHooks.end()) continue;
    // The hook is copied, so removing it during the call does not destroy the function while it
    // runs.
    auto hook = it->second;
    GuardedCall([&] { hook(Message); });
  }
}

bool TWinControl::AcceptsFiles() const {
  return P->acceptFiles;
}
void TWinControl::DragAcceptFiles(bool accept) {
  P->acceptFiles = accept;
  // A custom widget takes no drops of its own; an edit field does (text), and keeps doing so.
  if (P->widget && accept) P->widget->setAcceptDrops(true);
}

void TWinControl::SetWindowRegion(const TRegion* rgn) {
  if (!P->widget) return;
  // A null region clears the mask so the whole widget shows again.
  if (rgn)
    P->widget->setMask(rgn->impl()->r);
  else
    P->widget->clearMask();
}

// One QTimer per id; calling again restarts it with the new interval, which is at least 1 ms. Each
// tick sends WM_TIMER with the id in WParam, only while the control is live.
void TWinControl::SetTimer(int id, int ms) {
  QTimer*& t = P->timers[id];
  if (!t) {
    t = new QTimer();
    TWinControl* self = this;
    QObject::connect(t, &QTimer::timeout, [self, id] {
      GuardedCall([&] {
        if (IsLive(self)) self->Perform(WM_TIMER, id, 0);
      });
    });
  }
  t->start(std::max(1, ms));
}

// An unknown id is ignored; the timer is deleted later rather than now, since this may run inside
// its own timeout.
void TWinControl::KillTimer(int id) {
  auto it = P->timers.find(id);
  if (it == P->timers.end()) return;
  it->second->stop();
  QObject::disconnect(it->second, nullptr, nullptr, nullptr);
  it->second->deleteLater();
  P->timers.erase(it);
}

// Replaces any existing caret, keeps its position and makes it at least 1x1. It starts hidden
// (show count 0) until ShowCaret; the blink timer flips the phase every 530 ms and repaints only
// the caret rectangle.
void TWinControl::CreateCaret(int width, int height) {
  DestroyCaret();
  P->caretCreated = true;
  P->caretShow = 0;
  P->caret = QRect(P->caret.topLeft(), QSize(std::max(1, width), std::max(1, height)));
  if (!P->caretTimer) {
    P->caretTimer = new QTimer();
    TWinControl* self = this;
    QObject::connect(P->caretTimer, &QTimer::timeout, [self] {
      auto& p = ControlBridge::P(self);
      p.caretOn = !p.caretOn;
      if (p.widget) p.widget->update(p.caret);
    });
  }
  P->caretTimer->start(530);
}

// Stops blinking and repaints the old caret area so it disappears; the timer is kept for a later
// CreateCaret.
void TWinControl::DestroyCaret() {
  if (!P->caretCreated) return;
  P->caretCreated = false;
  if (P->caretTimer) P->caretTimer->stop();
  if (P->widget) P->widget->update(P->caret);
}

// The caret shows only while the count is above 0. ShowCaret raises it by 1 up to 1 and HideCaret
// lowers it without limit: from a shown caret (1), two hides give -1 and two shows are needed
// again, while three shows in a row still leave 1. The phase is set on so the caret appears at
// once.
void TWinControl::ShowCaret() {
  if (!P->caretCreated) return;
  ++P->caretShow;
  if (P->caretShow > 1) P->caretShow = 1;
  P->caretOn = true;
  if (P->widget) P->widget->update(P->caret);
}

void TWinControl::HideCaret() {
  if (!P->caretCreated) return;
  --P->caretShow;
  if (P->widget) P->widget->update(P->caret);
}

// Repaints both the old and the new area; works without a caret too, and CreateCaret keeps the
// stored position.
void TWinControl::SetCaretPos(int x, int y) {
  if (P->widget) P->widget->update(P->caret);
  P->caret.moveTo(x, y);
  P->caretOn = true;
  if (P->widget) P->widget->update(P->caret);
}

// False when no caret exists; the position is in widget coordinates.
bool TWinControl::GetCaretPos(TPoint& p) const {
  if (!P->caretCreated) return false;
  p = TPoint(P->caret.x(), P->caret.y());
  return true;
}

// Read by PaintPass: when set, the dirty rectangles are filled with the control's colour before
// Paint runs.
bool TWinControl::EraseBackground() const {
  return P->erase;
}
void TWinControl::SetEraseBackground(bool v) {
  P->erase = v;
}

TCanvas* TWinControl::BufferCanvas() const {
  return P->canvas.get();
}

void TWinControl::InvalidateRect(const TRect& r) {
  // Goes through InvalidateArea, so the rectangle is clipped to the client area and merged into
  // the dirty region.
  ControlBridge::InvalidateArea(this, ToQRect(r));
}

// Works on the control's own widget, unlike TControl::Invalidate which marks the parent: custom
// widgets mark their whole client area dirty and get a queued pass, standard widgets ask Qt to
// repaint.
void TWinControl::Invalidate() {
  if (!P->widget) return;
  if (P->custom)
    ControlBridge::InvalidateArea(this, QRect(QPoint(0, 0), P->bounds.size()));
  else
    P->widget->update();
}

// Paints the pending dirty area synchronously for a visible custom widget; does nothing during a
// running pass or for standard widgets. The dirty region is emptied before the pass, so areas
// invalidated during Paint are collected anew.
void TWinControl::Update() {
  if (!P->widget) return;
  if (P->custom && !P->dirty.isEmpty() && P->widget->isVisible() && !P->painting) {
    QRegion area = P->dirty;
    P->dirty = QRegion();
    ControlBridge::PaintPass(this, area);
  }
}

// For a hidden widget the dirty region simply waits; the Show event schedules a pass for it.
void TWinControl::Repaint() {
  if (!P->widget) return;
  if (P->custom) {
    P->dirty |= QRect(QPoint(0, 0), P->bounds.size());
    Update();
  } else {
    P->widget->update();
  }
}

void TWinControl::ScrollBy(int dx, int dy) {
  // Only custom widgets with a canvas; the buffer contents inside the client rectangle are moved
  // by (dx, dy).
  if (!P->custom || !P->canvas) return;
  TRect r(0, 0, Width(), Height());
  P->canvas->ScrollRect(dx, dy, r, r);
}

// Flushes pending painting first, renders the widget and its Qt children onto an image filled with
// the control's colour, copies it row by row into a TBitmap at 4 bytes per pixel, and draws that
// at (x, y) on c.
void TWinControl::PaintTo(TCanvas* c, int x, int y) {
  if (!P->widget || !c) return;
  Update();
  QImage img(P->bounds.size(), QImage::Format_ARGB32);
  img.fill(ToArgb(P->color));
  P->widget->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  TBitmap b;
  b.SetSize(img.width(), img.height());
  for (int yy = 0; yy < img.height(); ++yy)
    std::memcpy(b.ScanLine(yy), img.constScanLine(yy), size_t(img.width()) * 4);
  c->Draw(x, y, &b);
}

void TWinControl::SetParent(TWinControl* p) {
  if (p == Parent()) return;
  // A descendant cannot become the parent, e.g. a panel's own child, because that would close a
  // loop in the tree.
  if (p && ContainsControl(p)) throw EInvalidOperation("A control cannot be the parent of its own parent");
  TControl::SetParent(p);
  if (!P->widget) return;
  QWidget* pw = p ? ControlBridge::P(p).widget.data() : nullptr;
  // A null parent makes the widget top-level. Qt hides a widget when it is reparented, so a child
  // widget's visibility is set again afterwards; a top-level one stays hidden here.
  P->widget->setParent(pw);
  ControlBridge::ApplyGeometry(this);
  if (pw) P->widget->setVisible(P->visible);
}

// Only a widget that has a parent is shown or hidden here; a top-level widget's visibility is not
// changed. Hiding a focused widget also clears its focus.
void TWinControl::SetVisible(bool v) {
  bool was = P->visible;
  TControl::SetVisible(v);
  if (was == v || !P->widget) return;
  if (P->parent) P->widget->setVisible(v);
  if (!v && P->widget->hasFocus()) P->widget->clearFocus();
}

void TWinControl::SetBounds(int l, int t, int w, int h) {
  TControl::SetBounds(l, t, w, h);
}

// Key messages carry the key in WParam and the shift state in LParam; the handlers may change the
// key, and Result is 1 when they zeroed it, 0 otherwise.
void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      uint16_t k = uint16_t(m.WParam);
      KeyDown(k, TShiftState(m.LParam));
      m.Result = k == 0;
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      uint16_t k = uint16_t(m.WParam);
      KeyUp(k, TShiftState(m.LParam));
      m.Result = k == 0;
      return;
    }
    case WM_CHAR: {
      char ch = char(m.WParam);
      KeyPress(ch);
      m.Result = ch == 0;
      return;
    }
    default:
      TControl::WndProc(m);
  }
}

// Lays out visible aligned children in strips taken off the remaining client rectangle, in the
// order top, bottom, left, right, client. The realigning flag blocks reentry, as a child's
// BoundsSet may call back here. E.g. in 200x100, a top control 20 high gets (0,0,200,20), a left
// one 30 wide then (0,20,30,80), and a client one fills (30,20,170,80).
void TWinControl::Realign() {
  if (P->realigning) return;
  P->realigning = true;
  QRect client(0, 0, P->bounds.width(), P->bounds.height());
  auto place = [&](TAlign a) {
    std::vector<TControl*> list;
    for (TControl* c : P->children)
      if (c->Align() == a && c->Visible()) list.push_back(c);
    // Within one alignment the current position decides order, and ties keep child-list order; for
    // bottom and right the control lying furthest out comes first and goes to the very edge.
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop:
          return x->Top() < y->Top();
        case alBottom:
          return x->Top() + x->Height() > y->Top() + y->Height();
        case alLeft:
          return x->Left() < y->Left();
        case alRight:
          return x->Left() + x->Width() > y->Left() + y->Width();
        default:
          return false;
      }
    });
    for (TControl* c : list) {
      QRect b;
      switch (a) {
        case alTop:
          // Aligned controls keep their height (top/bottom) or width (left/right) and take the
          // full size of the other axis.
          b = QRect(client.left(), client.top(), client.width(), c->Height());
          client.setTop(client.top() + c->Height());
          break;
        case alBottom:
          // QRect's bottom() and right() are inclusive, hence the +1: with client rows 0..99 and a
          // height of 20 the control starts at row 80.
          b = QRect(client.left(), client.bottom() + 1 - c->Height(), client.width(), c->Height());
          client.setBottom(client.bottom() - c->Height());
          break;
        case alLeft:
          b = QRect(client.left(), client.top(), c->Width(), client.height());
          client.setLeft(client.left() + c->Width());
          break;
        case alRight:
          b = QRect(client.right() + 1 - c->Width(), client.top(), c->Width(), client.height());
          client.setRight(client.right() - c->Width());
          break;
        default:
          // The client rectangle is not reduced by a client-aligned child, so several of them
          // overlap on the same remaining area.
          b = client;
      }
      // Strips can overrun the client rectangle and give negative sizes, which are clamped to 0.
      ControlBridge::BoundsSet(c, QRect(b.topLeft(), QSize(std::max(0, b.width()), std::max(0, b.height()))));
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
  P->realigning = false;
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {
  // Tab stop on by default, which gives the custom widget StrongFocus.
  SetTabStop(true);
}

// ---------------------------------------------------------------------------------------------
// Bridge internals

TFont* ControlBridge::EffectiveFont(const TControl* c) {
  // The control's own font, which SyncFont keeps equal to the parent's while ParentFont is on.
  return c->P->font.get();
}

// Without a parent nothing changes and ParentFont keeps its value. updatingFont stops the font's
// OnChange from turning ParentFont off during the copy, while the FontChanged that OnChange still
// calls repaints and resyncs this control's own children.
void ControlBridge::SyncFont(TControl* c) {
  if (!c->P->parent) return;
  c->P->updatingFont = true;
  c->P->font->Assign(*c->P->parent->Font());
  c->P->updatingFont = false;
  c->P->parentFont = true;
}

void ControlBridge::ChildAdded(TWinControl* parent, TControl* child) {
  // The new child goes to the top of the z-order; its hint is reapplied because ShowHint may
  // inherit from the new parent.
  parent->P->children.push_back(child);
  ApplyHint(child);
}

// Clears hover and pressed pointers that would otherwise dangle, and repaints the vacated area
// unless the parent itself is being destroyed.
void ControlBridge::ChildRemoved(TWinControl* parent, TControl* child) {
  auto& ch = parent->P->children;
  ch.erase(std::remove(ch.begin(), ch.end(), child), ch.end());
  if (parent->P->hover == child) parent->P->hover = nullptr;
  if (parent->P->pressed == child) parent->P->pressed = nullptr;
  if (!parent->P->destroying) InvalidateArea(parent, child->P->bounds);
}

// For a window-less control in a custom parent, the canvas target draws into the parent's buffer
// with its origin at the control's top-left, so child point (0,0) lands at bounds.topLeft();
// buffer size and lazy creation are asked of the parent, and changed rectangles become widget
// updates while the parent is live. Otherwise image and callbacks are cleared. ApplyGeometry and
// PaintPass rerun this after bounds or parent change.
void ControlBridge::UpdateGraphicTarget(TControl* c) {
  auto& p = *c->P;
  if (p.windowed || !p.graphicTarget) return;
  if (p.parent && p.parent->P->custom) {
    p.graphicTarget->image = &p.parent->P->buffer;
    p.graphicTarget->origin = p.bounds.topLeft();
    p.graphicTarget->bound = p.bounds;
    TWinControl* par = p.parent;
    p.graphicTarget->pending = [par] { return ControlBridge::BufferSize(par); };
    p.graphicTarget->realize = [par] { ControlBridge::MakeBuffer(par); };
    p.graphicTarget->changed = [par](const QRect& r) {
      if (IsLive(par) && par->P->widget) par->P->widget->update(r);
    };
  } else {
    p.graphicTarget->image = nullptr;
    p.graphicTarget->changed = nullptr;
    p.graphicTarget->pending = nullptr;
    p.graphicTarget->realize = nullptr;
  }
}

// Registers the widget and hides it until the control is placed and shown. A custom widget gets a
// canvas on its back buffer, which is created only when drawing needs it; opaque-paint attributes
// because paintEvent covers every pixel of its region; mouse tracking for hover and button-less
// moves; and click focus.
void ControlBridge::InitWinControl(TWinControl* w, QWidget* widget, bool custom) {
  auto& p = *w->P;
  p.widget = widget;
  p.custom = custom;
  RegisterWidget(widget, w);
  widget->hide();
  if (custom) {
    p.target = std::make_shared<TCanvasTarget>();
    p.target->image = &p.buffer;
    p.target->pending = [w] { return BufferSize(w); };
    p.target->realize = [w] { MakeBuffer(w); };
    p.target->changed = [w](const QRect& r) {
      if (IsLive(w) && w->P->widget) w->P->widget->update(r);
    };
    p.canvas = std::make_unique<TCanvas>();
    p.canvas->Attach(p.target);
    p.canvas->Font()->Assign(*p.font);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->setMouseTracking(true);
    widget->setFocusPolicy(Qt::ClickFocus);
  }
  ApplyPalette(w);
}

// Custom widgets only take the colour as the canvas brush. Standard widgets get the Qt font and a
// palette from the font and control colours for the active and inactive groups; the edit
// background (Base) is left to the style when the colour is the button face.
void ControlBridge::ApplyPalette(TWinControl* w) {
  auto& p = *w->P;
  if (!p.widget) return;
  if (p.custom) {
    if (p.canvas) p.canvas->Brush()->SetColor(p.color);
    return;
  }
  p.widget->setFont(ToQFont(*p.font));
  QPalette pal = p.widget->palette();
  const QColor text = ToQColor(p.font->Color()), back = ToQColor(p.color);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::WindowText, text);
    pal.setColor(g, QPalette::Text, text);
    pal.setColor(g, QPalette::ButtonText, text);
    pal.setColor(g, QPalette::Window, back);
    if (p.color != clBtnFace) pal.setColor(g, QPalette::Base, back);
  }
  // Disabled, the text is greyed halfway towards what lies behind it, whatever the control's own
  // colours, and an edit field of the window colour turns to the button face.
  pal.setColor(QPalette::Disabled, QPalette::Window, back);
  if (p.color != clBtnFace)
    pal.setColor(QPalette::Disabled, QPalette::Base, p.color == clWindow ? ToQColor(clBtnFace) : back);
  // Channel average: black text (0,0,0) on white (255,255,255) gives (127,127,127).
  auto halfway = [](const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
  };
  pal.setColor(QPalette::Disabled, QPalette::WindowText, halfway(text, back));
  pal.setColor(QPalette::Disabled, QPalette::Text,
               halfway(text, pal.color(QPalette::Disabled, QPalette::Base)));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText,
               halfway(text, pal.color(QPalette::Disabled, QPalette::Button)));
  p.widget->setPalette(pal);
}

// crDefault unsets the widget cursor, so Qt uses the parent widget's cursor. Window-less controls
// get their cursor through SetHover.
void ControlBridge::ApplyCursor(TControl* c) {
  auto& p = *c->P;
  if (p.windowed && p.widget) {
    if (p.cursor == crDefault)
      p.widget->unsetCursor();
    else
      p.widget->setCursor(QtCursorOf(p.cursor));
  }
}

// Recurses into the children of windowed controls because their ShowHint may inherit; window-less
// controls get tooltips from VxWidget's ToolTip handling instead.
void ControlBridge::ApplyHint(TControl* c) {
  auto& p = *c->P;
  if (p.windowed && p.widget) p.widget->setToolTip(c->ShowHint() ? ToQ(p.hint) : QString());
  if (p.windowed)
    for (TControl* ch : p.children) ApplyHint(ch);
}

// Window-less controls only refresh their graphic target. Child widgets and non-form top-level
// widgets take the bounds as geometry; a top-level form is moved and then fixed in size for
// single, dialog and borderless styles or resized otherwise, and a full-screen form is left alone.
void ControlBridge::ApplyGeometry(TControl* c) {
  auto& p = *c->P;
  if (!p.windowed) {
    UpdateGraphicTarget(c);
    return;
  }
  if (!p.widget) return;
  if (p.parent || !dynamic_cast<TForm*>(c)) {
    p.widget->setGeometry(p.bounds);
  } else {
    auto* f = static_cast<TForm*>(c);
    if (f->FullScreen()) return;
    p.widget->move(p.bounds.topLeft());
    if (f->BorderStyle() == bsSingle || f->BorderStyle() == bsDialog || f->BorderStyle() == bsNone)
      p.widget->setFixedSize(p.bounds.size());
    else
      p.widget->resize(p.bounds.size());
  }
}

// Central geometry path: stores and applies the new bounds, repaints the old and new areas of a
// window-less control, and on a size change resizes the back buffer, realigns children and calls
// Resize. If Resize frees the control nothing more runs. Last, an aligned control makes its parent
// realign unless the parent is already realigning, which is the case when Realign itself called
// here.
void ControlBridge::BoundsSet(TControl* c, QRect b) {
  auto& p = *c->P;
  QRect old = p.bounds;
  if (b == old) return;
  p.bounds = b;
  ApplyGeometry(c);
  if (!p.windowed && p.parent) {
    InvalidateArea(p.parent, old);
    InvalidateArea(p.parent, b);
  }
  if (b.size() != old.size()) {
    if (p.windowed) {
      auto* w = static_cast<TWinControl*>(c);
      if (p.custom) ResizeBuffer(w);
      w->Realign();
    }
    GuardedCall([c] { c->Resize(); });
    if (!IsLive(c)) return;
  }
  c->BoundsChanged();
  if (p.parent && p.align != alNone && !p.parent->P->realigning) p.parent->Realign();
}

QSize ControlBridge::BufferSize(const TWinControl* w) {
  // At least 1x1, e.g. bounds of 0x40 give 1x40, so a created buffer is never a null image.
  return w->P->bounds.size().expandedTo(QSize(1, 1));
}

// Until something draws into it a control's buffer is only its colour, which the paint event
// fills in by itself: controls that paint nothing (hosts, panels under other controls) never
// hold a picture of their own.
void ControlBridge::MakeBuffer(TWinControl* w) {
  auto& p = *w->P;
  // An existing buffer is kept as it is; size changes go through ResizeBuffer.
  if (!p.buffer.isNull()) return;
  QImage n(BufferSize(w), QImage::Format_ARGB32);
  n.fill(ToArgb(p.color));
  p.buffer = n;
}

// Without a buffer the whole area is only marked dirty and a pass scheduled. Otherwise, when the
// size differs, a new image filled with the colour gets the overlapping top-left part of the old
// one, e.g. from 100x50 to 80x60 the top-left 80x50 is kept, and the whole area is marked dirty
// for repainting.
void ControlBridge::ResizeBuffer(TWinControl* w) {
  auto& p = *w->P;
  QSize s = p.bounds.size();
  if (p.buffer.isNull()) {
    p.dirty = QRegion(QRect(QPoint(0, 0), s));
    SchedulePass(w);
    return;
  }
  if (p.buffer.size() == BufferSize(w)) return;
  QImage n(s.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
  n.fill(ToArgb(p.color));
  if (!p.buffer.isNull()) {
    int rows = std::min(n.height(), p.buffer.height());
    int bytes = std::min(n.width(), p.buffer.width()) * 4;
    for (int y = 0; y < rows; ++y) std::memcpy(n.scanLine(y), p.buffer.constScanLine(y), size_t(bytes));
  }
  p.buffer = n;
  p.dirty = QRegion(QRect(QPoint(0, 0), s));
  SchedulePass(w);
}

// The rectangle is in the control's client coordinates; null, freed or widgetless controls are
// ignored. For custom widgets it is clipped and merged into the dirty region, e.g. (-10,-10,30x30)
// on a 100x100 control becomes (0,0,20x20); an area empty after clipping schedules nothing.
void ControlBridge::InvalidateArea(TWinControl* w, const QRect& r) {
  if (!w || !IsLive(w)) return;
  auto& p = *w->P;
  if (!p.widget) return;
  if (!p.custom) {
    p.widget->update(r);
    return;
  }
  QRect area = r.intersected(QRect(QPoint(0, 0), p.bounds.size()));
  if (area.isEmpty()) return;
  p.dirty |= area;
  SchedulePass(w);
}

void ControlBridge::SchedulePass(TWinControl* w) {
  auto& p = *w->P;
  // The passQueued flag makes all invalidations before the event arrives share one pass; the event
  // handler clears it.
  if (p.passQueued || !p.widget) return;
  p.passQueued = true;
  QCoreApplication::postEvent(p.widget, new QEvent(kPaintPassEvent));
}

// Paints the program's picture of the area into the back buffer: background, Paint, then the
// window-less children in z-order. Runs from a queued event or from Repaint/Update, never
// inside Qt's paint event, so handlers may open modal windows.
void ControlBridge::PaintPass(TWinControl* w, QRegion region) {
  auto& p = *w->P;
  if (!p.custom || !p.canvas) return;
  if (p.painting) {
    // A handler of this pass is still running (it may show a modal dialog): paint the rest
    // when it has finished.
    p.dirty |= region;
    return;
  }
  // The buffer may lag behind the bounds (e.g. after a resize from outside) and is brought to size
  // before painting.
  if (!p.buffer.isNull() && p.buffer.size() != BufferSize(w)) ResizeBuffer(w);
  region &= QRect(QPoint(0, 0), BufferSize(w));
  if (region.isEmpty()) return;
  // The canvases are clipped to the areas themselves: what lies between them is neither painted
  // nor flushed to the window.
  auto ClipOf = [&region](QPoint offset) {
    TRegion r;
    for (const QRect& q : region) r = r.United(TRegion(FromQRect(q.translated(offset))));
    return r;
  };
  // While set, new invalidations of this control collect in dirty and Update and the pass event do
  // not start a nested pass.
  p.painting = true;
  TCanvas* c = p.canvas.get();
  int saved = c->SaveDC();
  const TRegion clip = ClipOf(QPoint());
  c->SelectClipRegion(&clip);
  // Erasing only touches an existing buffer; with none, paintEvent fills the colour by itself.
  if (p.erase && !p.buffer.isNull()) {
    QPainter painter(&p.buffer);
    for (const QRect& q : region) painter.fillRect(q, ToQColor(p.color));
  }
  GuardedCall([w] { w->Paint(); });
  // If Paint freed the control, nothing of it may be touched, including its canvas and flags.
  if (!IsLive(w)) return;
  c->RestoreDC(saved);
  // The children are copied because a Paint handler may add, remove or reorder them.
  std::vector<TControl*> kids = p.children;
  for (TControl* ch : kids) {
    // Only live, visible, window-less children that overlap the region paint, in z-order from back
    // to front so later ones cover earlier ones.
    if (!IsLive(ch) || ch->P->windowed || !ch->P->visible || !region.intersects(ch->P->bounds)) continue;
    UpdateGraphicTarget(ch);
    auto* g = static_cast<TGraphicControl*>(ch);
    TCanvas* gc = g->Canvas();
    int s = gc->SaveDC();
    // The region is shifted into child coordinates, since the child's canvas origin is its own
    // top-left.
    const TRegion childClip = ClipOf(-ch->P->bounds.topLeft());
    gc->SelectClipRegion(&childClip);
    GuardedCall([ch] { ch->Paint(); });
    if (IsLive(ch)) gc->RestoreDC(s);
    if (!IsLive(w)) return;
  }
  p.painting = false;
  // Only the painted region is flushed to the screen; invalidations that came in during the pass
  // get a new queued pass.
  if (p.widget) p.widget->update(region);
  if (!p.dirty.isEmpty()) SchedulePass(w);
}

// Searched topmost first; hidden or disabled children are skipped. HitTest gets child-local
// coordinates: point (50,30) over a child at (40,20) is asked as (10,10), and a child that refuses
// lets the one below be tried.
TControl* ControlBridge::GraphicChildAt(TWinControl* w, QPoint pt) {
  auto& ch = w->P->children;
  for (auto it = ch.rbegin(); it != ch.rend(); ++it) {
    TControl* c = *it;
    auto& cp = *c->P;
    if (cp.windowed || !cp.visible || !cp.enabled || !cp.bounds.contains(pt)) continue;
    if (c->HitTest(pt.x() - cp.bounds.x(), pt.y() - cp.bounds.y())) return c;
  }
  return nullptr;
}

// The old control hears CM_MOUSELEAVE before the new one hears CM_MOUSEENTER. The widget shows the
// hovered child's cursor unless it is crDefault, then the control's own; with no hovered child the
// control's own cursor is restored.
void ControlBridge::SetHover(TWinControl* w, TControl* c) {
  auto& p = *w->P;
  if (p.hover == c) return;
  TControl* old = p.hover;
  p.hover = c;
  if (old && IsLive(old)) GuardedCall([old] { old->Perform(CM_MOUSELEAVE); });
  if (c && IsLive(c)) {
    GuardedCall([c] { c->Perform(CM_MOUSEENTER); });
    if (IsLive(w) && p.widget) {
      TCursor cur = (IsLive(c) && c->Cursor() != crDefault) ? c->Cursor() : w->Cursor();
      if (cur == crDefault)
        p.widget->unsetCursor();
      else
        p.widget->setCursor(QtCursorOf(cur));
    }
  } else if (IsLive(w) && p.widget) {
    ApplyCursor(w);
  }
}

// True when the control or any ancestor is marked destroying, either by MarkDestroying or by its
// component state.
bool ControlBridge::BeingDestroyed(const TControl* c) {
  for (const TControl* p = c; p; p = p->Parent())
    if (p->P->destroying || p->HasState(csDestroying)) return true;
  return false;
}

// Destroying() is called on each visit, but the flag stops repeated visits from walking the
// children again.
void ControlBridge::MarkDestroying(TControl* c) {
  c->Destroying();
  if (c->P->destroying) return;
  c->P->destroying = true;
  for (TControl* ch : c->P->children) MarkDestroying(ch);
}

// Records the control as the active control of the nearest enclosing form (not the outermost one
// GetParentForm gives), then runs OnEnter.
void ControlBridge::FocusIn(TWinControl* c) {
  if (BeingDestroyed(c)) return;
  for (TControl* p = c->Parent(); p; p = p->Parent())
    if (auto* f = dynamic_cast<TForm*>(p)) {
      ControlBridge::P(f).activeControl = c;
      break;
    }
  GuardedCall([c] { c->DoEnter(); });
}

void ControlBridge::FocusOut(TWinControl* c) {
  if (BeingDestroyed(c)) return;
  GuardedCall([c] { c->DoExit(); });
}

// ---------------------------------------------------------------------------------------------
// Keyboard

namespace {

// Letters, digits and function keys map by offset, e.g. Key_F5 gives VK_F1 + 4. Shifted
// punctuation maps to the virtual key of its unshifted key on a US layout, e.g. '!' gives '1' and
// ':' gives VK_OEM_1. Keys not recognised fall to the scan-code table and then the text; 0 means
// no virtual key.
uint16_t VkOfKey(int key, const QString& text, quint32 scanCode) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint16_t('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint16_t('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint16_t(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return VK_MENU;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Print:
      return VK_SNAPSHOT;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Meta:
      return VK_LWIN;
    case Qt::Key_Menu:
      return VK_APPS;
    case Qt::Key_NumLock:
      return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
      return VK_SCROLL;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return VK_OEM_7;
    case Qt::Key_Exclam:
      return '1';
    case Qt::Key_At:
      return '2';
    case Qt::Key_NumberSign:
      return '3';
    case Qt::Key_Dollar:
      return '4';
    case Qt::Key_Percent:
      return '5';
    case Qt::Key_AsciiCircum:
      return '6';
    case Qt::Key_Ampersand:
      return '7';
    case Qt::Key_Asterisk:
      return '8';
    case Qt::Key_ParenLeft:
      return '9';
    case Qt::Key_ParenRight:
      return '0';
    default:
      break;
  }
  // Letters with diacritics (AltGr on the Polish layout): on X11 the physical key tells which
  // letter key was pressed (AltGr+X gives ź); elsewhere the base letter stands in for it.
  if (scanCode >= 10 && scanCode <= 65) {
    static const char kRows[] =
        "1234567890\xBD\xBB\x08\x09QWERTYUIOP\xDB\xDD\x0D\x00"
        "ASDFGHJKL\xBA\xDE\xC0\x00\xDCZXCVBNM\xBC\xBE\xBF\x00\x00\x00 ";
    // The table is indexed from scan code 10; only entries that are ASCII letters or digits are
    // taken, any other entry falls through to the text.
    unsigned char v = static_cast<unsigned char>(kRows[scanCode - 10]);
    if ((v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9')) return v;
  }
  // A letter with a diacritic decomposes into its base letter first, e.g. 'ą' into 'a' and a
  // combining mark, and the upper-cased base gives the key 'A'.
  if (text.size() == 1) {
    QChar ch = text[0];
    if (ch == QChar(0x0142) || ch == QChar(0x0141)) return 'L';  // ł has no decomposition
    QString d = ch.decomposition();
    QChar base = d.isEmpty() ? ch : d[0];
    char16_t u = base.toUpper().unicode();
    if (u >= 'A' && u <= 'Z') return uint16_t(u);
    if (u >= '0' && u <= '9') return uint16_t(u);
  }
  return 0;
}

// The character messages one key press produces: control keys as Windows gives them, text as
// CP1250 bytes, characters outside the code page dropped.
std::vector<char> CharsOf(const QKeyEvent* k) {
  std::vector<char> out;
  const int key = k->key();
  const Qt::KeyboardModifiers m = k->modifiers();
  switch (key) {
    case Qt::Key_Backspace:
      out.push_back(8);
      return out;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      out.push_back(13);
      return out;
    case Qt::Key_Escape:
      out.push_back(27);
      return out;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      out.push_back(9);
      return out;
    default:
      break;
  }
  // Ctrl alone turns A..Z into control codes 1..26, e.g. Ctrl+C gives 3, and other Ctrl
  // combinations give no character; Ctrl together with Alt or AltGr is treated as text.
  const bool ctrl = (m & Qt::ControlModifier) && !(m & Qt::AltModifier) && !(m & Qt::GroupSwitchModifier);
  if (ctrl) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) out.push_back(char(1 + key - Qt::Key_A));
    return out;
  }
  const QString t = k->text();
  for (int i = 0; i < t.size(); ++i) {
    char32_t u = t[i].unicode();
    // A surrogate pair is joined into one code point before conversion, so a character outside the
    // basic plane is looked up whole and dropped when it has no byte.
    if (t[i].isHighSurrogate() && i + 1 < t.size()) {
      u = QChar::surrogateToUcs4(t[i], t[i + 1]);
      ++i;
    }
    // Control characters in the text are skipped, since the special keys above already produced
    // theirs.
    if (u < 32 || u == 127) continue;
    int b = UnicodeToCp1250Byte(u);
    if (b >= 0) out.push_back(char(b));
  }
  return out;
}

// Only unmodified keys take part. Return on a focused button clicks it; otherwise each showing
// form from the control outward is offered DialogKey until one takes it.
bool DialogKeyChain(TWinControl* c, uint16_t key, TShiftState shift) {
  if (shift & (ssShift | ssCtrl | ssAlt)) return false;
  if (key == VK_RETURN) {
    if (auto* b = dynamic_cast<TButton*>(c)) {
      GuardedCall([b] { b->Click(); });
      return true;
    }
  }
  for (TControl* p = c; p; p = p->Parent()) {
    auto* f = dynamic_cast<TForm*>(p);
    if (!f || !f->Showing()) continue;
    if (f->DialogKey(key, shift)) return true;
  }
  return false;
}

// Innermost form first; c itself is left out when it is a form, since it handles its own keys.
std::vector<TForm*> PreviewForms(TWinControl* c) {
  std::vector<TForm*> v;
  for (TControl* p = c; p; p = p->Parent())
    if (auto* f = dynamic_cast<TForm*>(p))
      if (f != c && f->KeyPreview()) v.push_back(f);
  return v;
}

// Offers a character to the accelerators of the form's controls, topmost form first.
bool DialogChar(TWinControl* c, char ch) {
  // Depth first through the children in z-order from back to front; a control that returns
  // non-zero for CM_DIALOGCHAR takes the character. The child list is copied because a handler may
  // change it.
  std::function<bool(TWinControl*)> offer = [&](TWinControl* w) -> bool {
    std::vector<TControl*> kids = ControlBridge::P(w).children;
    for (TControl* k : kids) {
      if (!IsLive(k) || !k->Visible() || !k->Enabled()) continue;
      intptr_t r = 0;
      GuardedCall([&] { r = k->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(ch)); });
      if (r) return true;
      if (auto* wk = dynamic_cast<TWinControl*>(k); wk && IsLive(wk) && offer(wk)) return true;
    }
    return false;
  };
  TForm* f = GetParentForm(c);
  return f && f->Showing() && offer(f);
}

// The application's OnMessage sees the message first and may change its wParam; true means it
// handled the message and the control hears nothing.
bool HookSees(TMsg& m) {
  if (!Application || !Application->OnMessage) return false;
  bool handled = false;
  GuardedCall([&] { Application->OnMessage(m, handled); });
  return handled;
}

}  // namespace

// True means the event is consumed and the widget's own Qt handling must not see it; custom
// widgets consume every key. replaced and replacement report that a handler changed a typed
// character, with the new character as Unicode, or empty for a code below 32.
bool ControlBridge::KeyPipeline(TWinControl* c, QEvent* e, bool& replaced, QString& replacement) {
  auto* k = static_cast<QKeyEvent*>(e);
  const bool custom = c->P->custom;
  const TShiftState shift = ShiftOf(k->modifiers());
  const quint32 scan = QGuiApplication::platformName() == QLatin1String("xcb") ? k->nativeScanCode() : 0;
  const uint16_t vk = VkOfKey(k->key(), k->text(), scan);
  if (e->type() == QEvent::KeyRelease) {
    // Auto-repeat releases are ignored, so one key-up follows a run of repeated key-downs.
    if (k->isAutoRepeat()) return custom;
    // Releases of keys without a virtual key pass straight through to a standard widget.
    if (!vk) return custom;
    KeysDown().erase(vk);
    TMsg m{c, WM_KEYUP, vk, intptr_t(shift)};
    if (HookSees(m)) return true;
    uint16_t key = uint16_t(m.wParam);
    for (TForm* f : PreviewForms(c)) {
      if (!key) break;
      GuardedCall([&] {
        if (f->OnKeyUp) f->OnKeyUp(f, key, shift);
      });
    }
    // A preview form that zeroes the key stops both the later forms and the control from seeing
    // it.
    if (key && IsLive(c)) GuardedCall([&] { c->KeyUp(key, shift); });
    return custom || key == 0;
  }
  // A press without a virtual key skips the key-down stage and goes straight to the characters.
  if (vk) {
    KeysDown().insert(vk);
    TMsg m{c, WM_KEYDOWN, vk, intptr_t(shift)};
    if (HookSees(m)) return true;
    if (!IsLive(c)) return true;
    uint16_t key = uint16_t(m.wParam);
    for (TForm* f : PreviewForms(c)) {
      if (!key) break;
      GuardedCall([&] {
        if (f->OnKeyDown) f->OnKeyDown(f, key, shift);
      });
      if (!IsLive(c)) return true;
    }
    if (key) GuardedCall([&] { c->KeyDown(key, shift); });
    if (!IsLive(c)) return true;
    if (key == 0) return true;
    // Return and Escape go to the dialog chain unless the control wants them; when no form takes
    // them they still produce their characters below.
    if ((key == VK_RETURN || key == VK_ESCAPE) && !c->WantsKey(key, shift)) {
      if (DialogKeyChain(c, key, shift)) return true;
      if (!IsLive(c)) return true;
    }
    // Returning false lets Qt move the focus; no Tab character is produced then.
    if (key == VK_TAB && !c->WantsKey(key, shift)) return false;  // focus moves to the next control
  }
  const std::vector<char> chars = CharsOf(k);
  bool allConsumed = true;
  for (char ch : chars) {
    TMsg m{c, WM_CHAR, intptr_t(static_cast<unsigned char>(ch)), intptr_t(shift)};
    if (HookSees(m)) continue;
    if (!IsLive(c)) return true;
    char key = char(m.wParam);
    // Alt without Ctrl offers the character to accelerators first and never types it; controls
    // that do not want characters also offer each printable one to accelerators before typing.
    const bool accelFirst = (shift & ssAlt) && !(shift & ssCtrl);
    if ((accelFirst || !c->WantsChars()) && key >= 32) {
      if (DialogChar(c, key)) continue;
      if (!IsLive(c)) return true;
      if (accelFirst) continue;  // Alt+key is never typed text
    }
    for (TForm* f : PreviewForms(c)) {
      if (!key) break;
      GuardedCall([&] {
        if (f->OnKeyPress) f->OnKeyPress(f, key);
      });
      if (!IsLive(c)) return true;
    }
    if (key) GuardedCall([&] { c->KeyPress(key); });
    if (!IsLive(c)) return true;
    if (key) {
      allConsumed = false;
      // The handler changed the character, e.g. a KeyPress that turns 'a' into 'A' makes the
      // replacement "A".
      if (key != ch) {
        replaced = true;
        unsigned char b = static_cast<unsigned char>(key);
        replacement = b < 32 ? QString() : QString(QChar(char16_t(Cp1250ToUnicode(b))));
      }
    }
  }
  // For standard widgets: no characters at all lets Qt handle the key; otherwise it is consumed
  // only when each character was eaten by a hook, accelerator or handler.
  if (custom) return true;
  if (chars.empty()) return false;
  return allConsumed;
}

// ---------------------------------------------------------------------------------------------
// VxWidget

VxWidget::VxWidget(TWinControl* c, QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f), control(c) {}

bool VxWidget::event(QEvent* e) {
  // A null control means the owning control has let go of this widget; only plain QWidget handling
  // remains.
  if (!control) return QWidget::event(e);
  TWinControl* c = control;
  auto& p = ControlBridge::P(c);
  if (ControlBridge::BeingDestroyed(c)) {
    // Qt keeps its own bookkeeping; the control, half torn down, hears nothing more.
    switch (int(e->type())) {
      case kPaintPassEvent:
        // The queued flag is still reset so that no stale flag outlives the pass that will never
        // run.
        p.passQueued = false;
        return true;
      case QEvent::Paint:
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Close:
      case QEvent::ToolTip:
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        e->ignore();
        return true;
      default:
        return QWidget::event(e);
    }
  }
  switch (int(e->type())) {
    case kPaintPassEvent: {
      p.passQueued = false;
      // Passes skip hidden widgets and nested passes; the dirty region then waits for the next
      // pass, e.g. the one the Show event below schedules.
      if (!p.dirty.isEmpty() && isVisible() && !p.painting) {
        QRegion area = p.dirty;
        p.dirty = QRegion();
        ControlBridge::PaintPass(c, area);
      }
      return true;
    }
    case QEvent::Show:
      if (!p.dirty.isEmpty()) ControlBridge::SchedulePass(c);
      break;
    case QEvent::ToolTip: {
      auto* he = static_cast<QHelpEvent*>(e);
      // The hint comes from the window-less child under the cursor when there is one, otherwise
      // from the control itself; an empty or disabled hint hides any shown tooltip.
      TControl* g = ControlBridge::GraphicChildAt(c, he->pos());
      TControl* src = g ? g : c;
      if (src->ShowHint() && !src->Hint().empty())
        QToolTip::showText(he->globalPos(), ToQ(src->Hint()), this);
      else
        QToolTip::hideText();
      return true;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (auto* f = dynamic_cast<TForm*>(c))
        ControlBridge::WindowActivate(f, e->type() == QEvent::WindowActivate);
      break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab ||
          static_cast<QKeyEvent*>(e)->key() == Qt::Key_Backtab) {
        // When the control wants Tab, the event is taken here so Qt's focus chain does not move
        // focus away.
        if (c->WantsKey(VK_TAB, ShiftOf(static_cast<QKeyEvent*>(e)->modifiers()))) {
          e->accept();
          return true;
        }
      }
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

// Only copies the buffer to the screen and never calls program code; pending dirty areas are
// handed to a queued pass. The Source mode copies pixels as they are instead of blending them.
void VxWidget::paintEvent(QPaintEvent* e) {
  if (!control) return;
  auto& p = ControlBridge::P(control);
  if (!p.dirty.isEmpty() && !p.painting) ControlBridge::SchedulePass(control);
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // A visible caret needs a buffer to invert, so one is created even for a control that has drawn
  // nothing.
  if (p.caretCreated && p.caretShow > 0 && p.caretOn) ControlBridge::MakeBuffer(control);
  if (p.buffer.isNull()) {
    for (const QRect& r : e->region()) painter.fillRect(r, ToQColor(p.color));
    return;
  }
  for (const QRect& r : e->region()) painter.drawImage(r, p.buffer, r);
  if (p.caretCreated && p.caretShow > 0 && p.caretOn) {
    QRect cr = p.caret.intersected(p.buffer.rect());
    if (!cr.isEmpty()) {
      QImage part = p.buffer.copy(cr);
      // The caret is the buffer's pixels under it with RGB inverted, e.g. white under the caret
      // shows black.
      part.invertPixels(QImage::InvertRgb);
      painter.drawImage(cr.topLeft(), part);
    }
  }
}

// Resizes matching the bounds, such as those ApplyGeometry makes, are ignored. Unlike BoundsSet,
// this path neither calls BoundsChanged nor realigns the parent.
void VxWidget::resizeEvent(QResizeEvent*) {
  if (!control) return;
  auto& p = ControlBridge::P(control);
  if (size() != p.bounds.size()) {
    // Resized from outside (window manager, full screen): take the new client size.
    QRect b(p.bounds.topLeft(), size());
    QRect old = p.bounds;
    p.bounds = b;
    if (p.custom) ControlBridge::ResizeBuffer(control);
    control->Realign();
    TWinControl* c = control;
    if (old.size() != b.size()) GuardedCall([c] { c->Resize(); });
  }
}

// Only top-level windows record their position; a full-screen form keeps its bounds.
void VxWidget::moveEvent(QMoveEvent*) {
  if (!control || !isWindow()) return;
  auto& p = ControlBridge::P(control);
  if (auto* f = dynamic_cast<TForm*>(control); f && f->FullScreen()) return;
  p.bounds.moveTopLeft(pos());
}

namespace {
// Any button other than right or middle counts as left.
TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return mbRight;
  if (b == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}
// A window-less child gets the point shifted into its own coordinates; the control itself, or any
// windowed target, gets it unchanged.
QPoint LocalTo(TControl* target, TWinControl* w, QPoint p) {
  if (target == w) return p;
  auto& tp = ControlBridge::P(target);
  if (!tp.windowed) return p - tp.bounds.topLeft();
  return p;
}
}  // namespace

// The target, the topmost window-less child under the point or else the control, is recorded as
// pressed so moves and the release reach it. A left click takes focus only on the control's own
// area, with tab stop set and the control focusable.
void VxWidget::mousePressEvent(QMouseEvent* e) {
  if (!control) return;
  TWinControl* w = control;
  auto& p = ControlBridge::P(w);
  QPoint pos = e->position().toPoint();
  TControl* target = ControlBridge::GraphicChildAt(w, pos);
  if (!target) target = w;
  p.pressed = target;
  TShiftState s = ShiftOf(e->modifiers(), e->buttons());
  QPoint lp = LocalTo(target, w, pos);
  if (e->button() == Qt::LeftButton && target == w && p.tabStop && w->CanFocus() && !hasFocus())
    setFocus(Qt::MouseFocusReason);
  GuardedCall([&] { target->MouseDown(ButtonOf(e->button()), s, lp.x(), lp.y()); });
  e->accept();
}

// Qt reports press, release, double click, release; this handles the third. DblClick runs only for
// csDoubleClicks and is followed by a MouseDown with ssDouble, and the flag makes the following
// release skip Click.
void VxWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!control) return;
  TWinControl* w = control;
  auto& p = ControlBridge::P(w);
  QPoint pos = e->position().toPoint();
  TControl* target = ControlBridge::GraphicChildAt(w, pos);
  if (!target) target = w;
  p.pressed = nullptr;  // the release after a double click is no click
  TShiftState s = ShiftOf(e->modifiers(), e->buttons()) | ssDouble;
  QPoint lp = LocalTo(target, w, pos);
  if (e->button() == Qt::LeftButton && (target->ControlStyle() & csDoubleClicks)) {
    GuardedCall([&] { target->DblClick(); });
    if (!IsLive(target)) return;
  }
  GuardedCall([&] { target->MouseDown(ButtonOf(e->button()), s, lp.x(), lp.y()); });
  if (IsLive(w)) ControlBridge::P(w).pressed = target;
  doubleReleasePending_ = true;
  e->accept();
}

// Target priority: a window-less capture child of this control, then the pressed control while a
// button is down, otherwise the control under the cursor with hover tracking.
void VxWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!control) return;
  TWinControl* w = control;
  auto& p = ControlBridge::P(w);
  QPoint pos = e->position().toPoint();
  TControl* target = nullptr;
  if (g_capture && g_capture != w && !ControlBridge::P(g_capture).windowed &&
      ControlBridge::P(g_capture).parent == w)
    target = g_capture;
  else if (e->buttons() != Qt::NoButton && p.pressed && IsLive(p.pressed))
    target = p.pressed;
  if (!target) {
    TControl* hit = ControlBridge::GraphicChildAt(w, pos);
    ControlBridge::SetHover(w, hit);
    if (!IsLive(w)) return;
    target = hit ? hit : w;
  }
  QPoint lp = LocalTo(target, w, pos);
  TShiftState s = ShiftOf(e->modifiers(), e->buttons());
  GuardedCall([&] { target->MouseMove(s, lp.x(), lp.y()); });
}

// The capture child overrides the pressed control, and with neither the control under the point is
// used. E.g. pressing a 50x20 button and releasing at local (60,5) gives no Click, but MouseUp
// still runs; a capture held by the target ends after MouseUp.
void VxWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!control) return;
  TWinControl* w = control;
  auto& p = ControlBridge::P(w);
  QPoint pos = e->position().toPoint();
  TControl* target = p.pressed && IsLive(p.pressed) ? p.pressed : nullptr;
  if (g_capture && !ControlBridge::P(g_capture).windowed && ControlBridge::P(g_capture).parent == w)
    target = g_capture;
  if (!target) {
    target = ControlBridge::GraphicChildAt(w, pos);
    if (!target) target = w;
  }
  p.pressed = nullptr;
  const bool wasDouble = doubleReleasePending_;
  doubleReleasePending_ = false;
  QPoint lp = LocalTo(target, w, pos);
  TShiftState s = ShiftOf(e->modifiers(), e->buttons());
  const bool inside = lp.x() >= 0 && lp.y() >= 0 && lp.x() < target->Width() && lp.y() < target->Height();
  if (e->button() == Qt::LeftButton && !wasDouble && inside && (target->ControlStyle() & csClickEvents)) {
    GuardedCall([&] { target->Click(); });
    if (!IsLive(target)) return;
  }
  GuardedCall([&] { target->MouseUp(ButtonOf(e->button()), s, lp.x(), lp.y()); });
  if (g_capture == target && IsLive(target)) ReleaseCapture();
}

// Goes to the control itself, never to a window-less child; the delta is Qt's vertical angle (120
// per notch) and the point is in screen coordinates. An unhandled wheel is ignored so Qt passes it
// to the parent widget.
void VxWidget::wheelEvent(QWheelEvent* e) {
  if (!control) return;
  TWinControl* w = control;
  QPoint pos = e->position().toPoint();
  TShiftState s = ShiftOf(e->modifiers(), e->buttons());
  bool handled = false;
  int delta = e->angleDelta().y();
  QPoint g = e->globalPosition().toPoint();
  GuardedCall([&] { handled = w->DoMouseWheel(s, delta, TPoint(g.x(), g.y())); });
  (void)pos;
  if (handled)
    e->accept();
  else
    e->ignore();
}

void VxWidget::enterEvent(QEnterEvent*) {
  if (!control) return;
  TWinControl* w = control;
  GuardedCall([w] { w->Perform(CM_MOUSEENTER); });
}

// The hovered child gets its leave before the control gets CM_MOUSELEAVE.
void VxWidget::leaveEvent(QEvent*) {
  if (!control) return;
  TWinControl* w = control;
  ControlBridge::SetHover(w, nullptr);
  if (IsLive(w)) GuardedCall([w] { w->Perform(CM_MOUSELEAVE); });
}

// Accepting keeps Qt from passing unhandled keys on to the parent widget.
void VxWidget::keyPressEvent(QKeyEvent* e) {
  e->accept();
}
void VxWidget::keyReleaseEvent(QKeyEvent* e) {
  e->accept();
}

// Qt never closes the window by itself; a form gets the request through CloseRequest and decides
// there.
void VxWidget::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (!control) return;
  if (auto* f = dynamic_cast<TForm*>(control)) ControlBridge::CloseRequest(f);
}

bool VxWidget::focusNextPrevChild(bool next) {
  return QWidget::focusNextPrevChild(next);
}
