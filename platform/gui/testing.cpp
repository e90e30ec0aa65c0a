/*
 * Lets tests drive the GUI by sending synthetic Qt input events straight to widgets and then
 * reading back what they show. Key helpers map virtual-key codes with QtKeyOfVk and deliver to
 * KeyTarget. Mouse helpers go through SendMouse, which imitates the window system's routing and
 * remembers the pressed widget in g_pressedWidget from press to release. Further helpers answer
 * popup menus and file dialogs, grab widget pictures into TBitmaps, count pixels and window shows.
 * TNoFileOverride clears the file-permission override capabilities from the process's effective
 * set for its lifetime.
 */
#include "platform/gui/testing.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include "platform/core/cp1250.h"
#include "platform/gui/controlimpl.h"

namespace vxtest {

namespace {

// Letters, digits and F-keys map by offset: 'C' gives Qt::Key_A + 2, VK_F5 gives Qt::Key_F1 + 4.
// Codes not listed fall back to the upper-cased text when it is a single character, else 0.
int QtKeyOfVk(uint16_t vk, const QString& text) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_BACK:
      return Qt::Key_Backspace;
    case VK_TAB:
      return Qt::Key_Tab;
    case VK_RETURN:
      return Qt::Key_Return;
    case VK_SHIFT:
      return Qt::Key_Shift;
    case VK_CONTROL:
      return Qt::Key_Control;
    case VK_MENU:
      return Qt::Key_Alt;
    case VK_PAUSE:
      return Qt::Key_Pause;
    case VK_ESCAPE:
      return Qt::Key_Escape;
    case VK_SPACE:
      return Qt::Key_Space;
    case VK_PRIOR:
      return Qt::Key_PageUp;
    case VK_NEXT:
      return Qt::Key_PageDown;
    case VK_END:
      return Qt::Key_End;
    case VK_HOME:
      return Qt::Key_Home;
    case VK_LEFT:
      return Qt::Key_Left;
    case VK_UP:
      return Qt::Key_Up;
    case VK_RIGHT:
      return Qt::Key_Right;
    case VK_DOWN:
      return Qt::Key_Down;
    case VK_INSERT:
      return Qt::Key_Insert;
    case VK_DELETE:
      return Qt::Key_Delete;
    case VK_OEM_COMMA:
      return Qt::Key_Comma;
    case VK_OEM_PERIOD:
      return Qt::Key_Period;
    case VK_OEM_MINUS:
      return Qt::Key_Minus;
    case VK_OEM_1:
      return Qt::Key_Semicolon;
    case VK_OEM_2:
      return Qt::Key_Slash;
    default:
      break;
  }
  if (text.size() == 1) return text[0].toUpper().unicode();
  return 0;
}

Qt::KeyboardModifiers ModsOf(TShiftState s, bool altGr) {
  Qt::KeyboardModifiers m;
  if (s & ssShift) m |= Qt::ShiftModifier;
  if (s & ssCtrl) m |= Qt::ControlModifier;
  if (s & ssAlt) m |= Qt::AltModifier;
  // AltGr is passed as the group-switch modifier rather than as Ctrl+Alt.
  if (altGr) m |= Qt::GroupSwitchModifier;
  return m;
}

// An explicit control wins; without one the focused widget, then the active window, is used. It
// may return null, and callers then drop the event.
QWidget* KeyTarget(TWinControl* c) {
  if (c) return ControlBridge::P(c).widget;
  QWidget* w = QApplication::focusWidget();
  if (!w) w = QApplication::activeWindow();
  return w;
}

// The windowed control that receives mouse input for c, and the offset of c inside it.
QWidget* MouseTarget(TControl* c, QPoint& offset) {
  offset = QPoint();
  auto& p = ControlBridge::P(c);
  if (p.windowed) return p.widget;
  // A graphic control has no widget of its own, so its parent's widget receives the event, with x
  // and y shifted by the control's top-left corner.
  offset = p.bounds.topLeft();
  return p.parent ? ControlBridge::P(p.parent).widget.data() : nullptr;
}

Qt::MouseButton QtButton(TMouseButton b) {
  return b == mbRight ? Qt::RightButton : b == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
}

// A QPointer, so a widget destroyed between press and release leaves null here instead of a
// dangling pointer.
QPointer<QWidget> g_pressedWidget;

// Routes like the window system: to the widget holding the mouse (grab or the widget pressed
// last), else to the child of the window under the point, which honours window shapes.
void SendMouse(TControl* c, QEvent::Type t, int x, int y, TMouseButton b, TShiftState shift, bool press) {
  QPoint off;
  QWidget* w = MouseTarget(c, off);
  if (!w) return;
  QPoint global = w->mapToGlobal(QPoint(x + off.x(), y + off.y()));
  QWidget* target = QWidget::mouseGrabber();
  // Moves and releases follow the widget pressed last, as a real implicit grab does; presses and
  // double clicks always hit-test afresh.
  if (!target && g_pressedWidget && t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick)
    target = g_pressedWidget;
  if (!target) {
    QWidget* win = w->window();
    QWidget* child = win->childAt(win->mapFromGlobal(global));
    target = child ? child : win;
  }
  QPointF pos = target->mapFromGlobal(QPointF(global));
  // Moves carry no button of their own; ssLeft in shift adds the left button to the held set, so
  // MouseMove with ssLeft reports a drag.
  Qt::MouseButton btn = t == QEvent::MouseMove ? Qt::NoButton : QtButton(b);
  Qt::MouseButtons buttons = press ? Qt::MouseButtons(QtButton(b)) : Qt::MouseButtons(Qt::NoButton);
  if (shift & ssLeft) buttons |= Qt::LeftButton;
  // The pressed widget is recorded only after the target was chosen, so a press never routes to
  // the previous press's widget.
  if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) g_pressedWidget = target;
  if (t == QEvent::MouseButtonRelease) g_pressedWidget = nullptr;
  QMouseEvent e(t, pos, QPointF(global), btn, buttons, ModsOf(shift, false));
  QCoreApplication::sendEvent(target, &e);
}

}  // namespace

void Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) Application->ProcessMessages();
}

void KeyDown(TWinControl* target, uint16_t vk, const std::string& text, TShiftState shift, bool altGr) {
  EnsureQtApp();
  QString t = QString::fromUtf8(text.data(), int(text.size()));
  QWidget* w = KeyTarget(target);
  if (!w) return;
  QKeyEvent e(QEvent::KeyPress, QtKeyOfVk(vk, t), ModsOf(shift, altGr), t);
  QCoreApplication::sendEvent(w, &e);
}

void KeyUp(TWinControl* target, uint16_t vk, TShiftState shift) {
  EnsureQtApp();
  QWidget* w = KeyTarget(target);
  if (!w) return;
  // A release carries no text, so keys outside the table map to 0 here.
  QKeyEvent e(QEvent::KeyRelease, QtKeyOfVk(vk, QString()), ModsOf(shift, false));
  QCoreApplication::sendEvent(w, &e);
}

void KeyStroke(TWinControl* target, uint16_t vk, const std::string& text, TShiftState shift, bool altGr) {
  KeyDown(target, vk, text, shift, altGr);
  KeyUp(target, vk, shift);
}

void TypeText(TWinControl* target, const std::string& utf8) {
  QString s = QString::fromUtf8(utf8.data(), int(utf8.size()));
  // Each character becomes one keystroke on the key of its base letter: a character that
  // decomposes into a letter plus accent is sent on that letter's key with AltGr, upper-case
  // characters add Shift, and characters with no key code are sent as code 0 carrying only their
  // text.
  for (QChar ch : s) {
    QString one(ch);
    std::string u = one.toUtf8().toStdString();
    QString d = ch.decomposition();
    QChar base = d.isEmpty() ? ch : d[0];
    if (ch == QChar(0x142) || ch == QChar(0x141)) base = QLatin1Char('l');
    bool altGr = base != ch;
    char16_t up = base.toUpper().unicode();
    uint16_t vk = (up >= 'A' && up <= 'Z') || (up >= '0' && up <= '9') ? uint16_t(up) : 0;
    if (ch == QLatin1Char(' ')) vk = VK_SPACE;
    if (ch == QLatin1Char(',')) vk = VK_OEM_COMMA;
    if (ch == QLatin1Char('.')) vk = VK_OEM_PERIOD;
    TShiftState sh = ch.isUpper() ? ssShift : 0;
    KeyStroke(target, vk, u, sh, altGr);
  }
}

void MouseDown(TControl* c, int x, int y, TMouseButton b, TShiftState shift) {
  SendMouse(c, QEvent::MouseButtonPress, x, y, b, shift, true);
}
void MouseUp(TControl* c, int x, int y, TMouseButton b, TShiftState shift) {
  SendMouse(c, QEvent::MouseButtonRelease, x, y, b, shift, false);
}
void MouseMove(TControl* c, int x, int y, TShiftState shift) {
  SendMouse(c, QEvent::MouseMove, x, y, mbLeft, shift, false);
}
void Click(TControl* c, int x, int y) {
  // Liveness is checked again before the release because a handler run by the press may destroy
  // the control.
  if (!IsLive(c)) return;
  MouseDown(c, x, y);
  if (IsLive(c)) MouseUp(c, x, y);
}
void DoubleClick(TControl* c, int x, int y) {
  // The order press, release, double click, release follows what Qt delivers for a real double
  // click.
  Click(c, x, y);
  if (!IsLive(c)) return;
  SendMouse(c, QEvent::MouseButtonDblClick, x, y, mbLeft, 0, true);
  if (IsLive(c)) MouseUp(c, x, y);
}
void PointerCrossing(TWinControl* c, bool enter) {
  QPoint off;
  QWidget* w = MouseTarget(c, off);
  if (!w) return;
  if (enter) {
    QEnterEvent e(QPointF(0, 0), QPointF(0, 0), QPointF(w->mapToGlobal(QPoint(0, 0))));
    QCoreApplication::sendEvent(w, &e);
  } else {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
  }
}
void Wheel(TControl* c, int x, int y, int delta) {
  QPoint off;
  QWidget* w = MouseTarget(c, off);
  if (!w) return;
  QPointF pos(x + off.x(), y + off.y());
  // The delta is the vertical angle delta; no pixel delta is sent.
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

// The files are dropped at the widget's centre; the drop is sent only when the enter event was
// accepted, and the result is whether the drop itself was accepted.
bool DropFiles(TWinControl* c, const std::vector<std::string>& names) {
  QWidget* w = ControlBridge::P(c).widget.data();
  if (!w) return false;
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& n : names) urls << QUrl::fromLocalFile(ToQ(n));
  data.setUrls(urls);
  const QPointF at(w->width() / 2, w->height() / 2);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &drop);
  return drop.isAccepted();
}

// Separators are skipped here as in ChoosePopupMenuItem, so an index in items chooses the same
// entry there.
bool ShownPopupMenu(TPoint* at, std::vector<std::string>* items) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return false;
  if (at) *at = TPoint(menu->pos().x(), menu->pos().y());
  if (items) {
    items->clear();
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) items->push_back(FromQ(a->text()));
  }
  return true;
}

bool ChoosePopupMenuItem(int index) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return false;
  QList<QAction*> actions;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) actions << a;
  // An index out of range triggers nothing, but the menu is still closed.
  if (index >= 0 && index < actions.size()) actions[index]->trigger();
  menu->close();
  return true;
}

void ActivateForm(TForm* f) {
  auto& p = ControlBridge::P(f);
  QWidget* top = p.shell ? p.shell.data() : p.widget.data();
  if (!top) return;
  top->activateWindow();
  Pump();
}

void AnnounceFontsChanged() {
  emit qGuiApp->fontDatabaseChanged();
}

bool AnswerFileDialog(const std::string& fileName, std::string* mode) {
  auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!dlg) return false;
  if (mode) *mode = dlg->acceptMode() == QFileDialog::AcceptSave ? "save" : "open";
  // An empty file name cancels the dialog, and true is still returned.
  if (fileName.empty()) {
    dlg->reject();
    return true;
  }
  dlg->selectFile(ToQ(fileName));
  QMetaObject::invokeMethod(dlg, "accept");
  return true;
}

void Grab(TWinControl* c, TBitmap* out) {
  Pump();
  auto& p = ControlBridge::P(c);
  if (!p.widget) return;
  c->Update();
  // The size is at least 1 by 1, and the fill makes every area the widget leaves unpainted opaque
  // black, so grabs compare reliably.
  QImage img(p.widget->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
  img.fill(0xFF000000u);
  p.widget->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  out->SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(out->ScanLine(y), img.constScanLine(y), size_t(img.width()) * 4);
}

// The control is left disabled afterwards.
void GrabEnabledAndDisabled(TWinControl* form, TControl* c, TBitmap* on, TBitmap* off) {
  c->SetEnabled(true);
  Grab(form, on);
  c->SetEnabled(false);
  Grab(form, off);
}

// Right and Bottom are excluded: the rectangle (0,0,2,2) checks 4 pixels.
int CountPixels(const TBitmap& bitmap, const TRect& r, TColor color) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += bitmap.PixelColor(x, y) == color;
  return n;
}

void DrawUnicodeText(TBitmap* bitmap, const TFont& font, int x, int y, const std::string& utf8) {
  QImage* image = bitmap->Canvas()->Target()->Image();
  if (!image || image->isNull()) return;
  const QFont f = ToQFont(font);
  QPainter p(image);
  // Without antialiasing every glyph pixel is exactly the font colour, so CountPixels can count
  // them.
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setFont(f);
  p.setPen(ToQColor(font.Color()));
  // y is the top of the text; drawText takes a baseline, hence the ascent added.
  p.drawText(QPoint(x, y + QFontMetrics(f).ascent()), QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

bool SaveBitmapPng(const TBitmap& b, const std::string& fileName) {
  QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < b.Height(); ++y) std::memcpy(img.scanLine(y), b.ScanLine(y), size_t(b.Width()) * 4);
  return img.save(QString::fromStdString(fileName), "PNG");
}

bool SaveGrabPng(TWinControl* c, const std::string& fileName) {
  TBitmap b;
  Grab(c, &b);
  return SaveBitmapPng(b, fileName);
}

bool HasFocus(TWinControl* c) {
  return c && c->Focused();
}

int WindowShows(TForm* f, const std::function<void()>& action) {
  struct Counter : QObject {
    int shows = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      // Only non-spontaneous Show events on windows count, that is shows caused by the program
      // rather than by the window system.
      if (e->type() == QEvent::Show && !e->spontaneous() && static_cast<QWidget*>(o)->isWindow()) ++shows;
      return false;
    }
  } counter;
  // If the action destroys the form, the QPointer turns null and removing the filter is skipped.
  QPointer<QWidget> w = ControlBridge::P(f).widget.data();
  if (w) w->installEventFilter(&counter);
  action();
  Pump();
  if (w) w->removeEventFilter(&counter);
  return counter.shows;
}

int DoubleClickIntervalMs() {
  EnsureQtApp();
  return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

bool WindowOnScreen(TForm* f) {
  // A form placed inside another control never counts as a window on screen.
  if (!IsLive(f) || f->Parent()) return false;
  auto& p = ControlBridge::P(f);
  QWidget* top = p.shell ? p.shell.data() : p.widget.data();
  if (!top || !top->isVisible() || !top->isWindow() || top->isMinimized()) return false;
  // With a shell around the form, the form's own widget must be visible too.
  if (p.shell && !p.widget->isVisible()) return false;
  QWindow* wh = top->windowHandle();
  // Exposed means the window system actually displays the window, which visibility alone does not
  // prove.
  return wh && wh->isExposed();
}

}  // namespace vxtest

namespace {
// Capabilities that let a process pass file read, write, search and owner checks; all lie below
// bit 32, so only the first data word carries them.
constexpr unsigned kOverrideCaps =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Raw capget or capset with a version 3 header and pid 0, meaning the calling thread; two data
// words cover 64 capability bits.
bool Caps(bool Set, __user_cap_data_struct (&Data)[2]) {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(Set ? SYS_capset : SYS_capget, &Header, Data) == 0;
}
}  // namespace

TNoFileOverride::TNoFileOverride() {
  __user_cap_data_struct Data[2] = {};
  // If the query fails or none of the three is effective, it returns before FDropped is set.
  if (!Caps(false, Data) || (Data[0].effective & kOverrideCaps) == 0) return;
  FEffective[0] = Data[0].effective;
  FEffective[1] = Data[1].effective;
  Data[0].effective &= ~kOverrideCaps;
  // Only the effective set is reduced; the permitted set is kept, which is what lets the
  // destructor raise them again.
  FDropped = Caps(true, Data);
}

TNoFileOverride::~TNoFileOverride() {
  if (!FDropped) return;
  __user_cap_data_struct Data[2] = {};
  if (!Caps(false, Data)) return;
  // The saved effective sets are written over freshly read state; a failure here is ignored.
  Data[0].effective = FEffective[0];
  Data[1].effective = FEffective[1];
  Caps(true, Data);
}
