/*
 * Puts the program's standard controls on Qt widgets, or draws them itself on a canvas for the
 * graphic and custom controls. A native control makes its widget in its constructor, hands it to
 * ControlBridge::InitWinControl and later reaches it through Native<W>. Some state lives in the
 * widget (selection, check state, range) and some in the control's bridge data P (caption, colour,
 * tab stop). Item lists are MirroredStrings that copy themselves into the widget after each
 * change. Widget signals call back into the control, with program handlers run under GuardedCall.
 * Owner-drawn items go through OwnerDrawDelegate, and the functions at the end reach a few
 * properties by name.
 */
#include "platform/gui/stdctrls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

#include "platform/core/cp1250.h"
#include "platform/gui/controlimpl.h"

namespace {
// Casts the widget kept in the control's bridge data to W without any check, so W must be the
// class the control's constructor created, or a base of it.
template <class W>
W* Native(const TControl* c) {
  return static_cast<W*>(ControlBridge::P(c).widget.data());
}

// A string list that mirrors itself into a widget after every change.
class MirroredStrings : public TStringList {
 public:
  // Set by the owning control after the list is made. The owners' destructors clear it so that no
  // later change to the list reaches the widget.
  std::function<void()> sync;
  // Each change the list reports through OnChange runs sync, when one is set.
  MirroredStrings() {
    OnChange = [this](TObject*) {
      if (sync) sync();
    };
  }
};

// The background of an owner-drawn item of c: a disabled control of the window colour shows the
// button face, as its field does.
TColor ItemBackground(const TControl* c) {
  // A disabled control whose colour is clWindow gives clBtnFace. A disabled control with any other
  // colour keeps it, and an enabled control always gives its own colour.
  return !c->Enabled() && c->Color() == clWindow ? clBtnFace : c->Color();
}

// Prepares the canvas and state of an owner-drawn item of a disabled control: greyed text on the
// item background, no selection.
void PrepareDisabledItem(const TControl* c, TCanvas* canvas, TOwnerDrawState& st) {
  // For an enabled control the caller's state and canvas colours stay as they were.
  if (c->Enabled()) return;
  // Drops odSelected and odFocused and adds odDisabled, so a handler that tests for odSelected
  // draws the item unselected even when the list has it selected.
  st = (st & ~(odSelected | odFocused)) | odDisabled;
  canvas->Brush()->SetColor(ItemBackground(c));
  canvas->Font()->SetColor(clGrayText);
}

// Draws owner-drawn items through the control's OnDrawItem into a picture of the item.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // Both event and height are getters read on every paint and size query, so a handler assigned
  // later, a style change or a new item height takes effect without a new delegate.
  OwnerDrawDelegate(TWinControl* c, TCanvas* canvas, std::function<const TDrawItemEvent&()> ev,
                    std::function<int()> height, QObject* parent)
      : QStyledItemDelegate(parent),
        control_(c),
        canvas_(canvas),
        event_(std::move(ev)),
        height_(std::move(height)) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TDrawItemEvent& ev = event_();
    // With no handler set, the item gets the toolkit's own painting.
    if (!ev) return QStyledItemDelegate::paint(painter, option, index);
    QRect r = option.rect;
    // Each item is drawn into an image of its own size, filled with the item background first, so
    // a handler that draws nothing still leaves a clean item.
    QImage img(r.size(), QImage::Format_ARGB32);
    img.fill(ToArgb(ItemBackground(control_)));
    auto target = std::make_shared<TCanvasTarget>();
    target->image = &img;
    // The handler gets the item rectangle in the list's coordinates (tr below), and this origin
    // maps it onto the image. For an item at (0,34) of size 120x17, FillRect(tr) with tr =
    // (0,34,120,51) lands on image pixels (0,0)-(120,17).
    target->origin = -r.topLeft();
    target->bound = QRect(QPoint(0, 0), r.size());
    // The control's one canvas is attached to this item's image for the length of the handler call
    // and detached before the image is drawn, so it is only usable inside OnDrawItem.
    canvas_->Attach(target);
    canvas_->Font()->Assign(*control_->Font());
    canvas_->Brush()->SetColor(control_->Color());
    TOwnerDrawState st = 0;
    // The selection colours are set before PrepareDisabledItem, so a disabled control overrides
    // them with its greyed colours.
    if (option.state & QStyle::State_Selected) {
      st |= odSelected;
      canvas_->Brush()->SetColor(clHighlight);
      canvas_->Font()->SetColor(clHighlightText);
    }
    if (option.state & QStyle::State_HasFocus) st |= odFocused;
    PrepareDisabledItem(control_, canvas_, st);
    TWinControl* c = control_;
    int row = index.row();
    TRect tr = FromQRect(r);
    // An exception from the handler goes to the application's handler and not out through Qt's
    // paint code, so the canvas is still detached below.
    GuardedCall([&] { ev(c, row, tr, st); });
    canvas_->Detach();
    painter->drawImage(r.topLeft(), img);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Keeps the default width but takes the height from the control each time.
    return QSize(s.width(), height_());
  }

 private:
  TWinControl* control_;
  TCanvas* canvas_;
  std::function<const TDrawItemEvent&()> event_;
  std::function<int()> height_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The label shows its parent's colour and is not opaque, so where it draws nothing the parent
  // shows through.
  P->parentColor = true;
  P->style &= ~csOpaque;
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetAlignment(TAlignment a) {
  FAlignment = a;
  Invalidate();
}
void TLabel::SetLayout(TTextLayout l) {
  FLayout = l;
  Invalidate();
}
void TLabel::SetWordWrap(bool v) {
  FWordWrap = v;
  // Wrapping changes the measured height, so the bounds are worked out again before the repaint.
  AdjustBounds();
  Invalidate();
}
void TLabel::SetTransparent(bool v) {
  FTransparent = v;
  Invalidate();
}
void TLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustBounds();
}
void TLabel::SetShowAccelChar(bool v) {
  FShowAccelChar = v;
  AdjustBounds();
  Invalidate();
}
void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  // The canvas may not exist yet. When it does, it follows the new font at once so that a
  // measurement before the next paint uses it.
  if (FCanvas) FCanvas->Font()->Assign(*Font());
  AdjustBounds();
}

// Builds the DrawText flags that both AdjustBounds and Paint use, so the text is measured the way
// it is drawn. Left alignment adds no flag.
unsigned TLabel::DrawFlags() const {
  unsigned f = DT_EXPANDTABS;
  if (FWordWrap) f |= DT_WORDBREAK;
  if (!FShowAccelChar) f |= DT_NOPREFIX;
  if (FAlignment == taCenter)
    f |= DT_CENTER;
  else if (FAlignment == taRightJustify)
    f |= DT_RIGHT;
  // Right-to-left reading follows the application setting, not the label.
  if (Application && Application->UseRightToLeftReading()) f |= DT_RTLREADING;
  return f;
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  // Measures on a throwaway canvas attached to a 1x1 bitmap's target. The shared_ptr has a deleter
  // that does nothing, so the bitmap keeps ownership of its target.
  TCanvas c;
  TBitmap scratch;
  scratch.SetSize(1, 1);
  c.Attach(std::shared_ptr<TCanvasTarget>(scratch.Canvas()->Target(), [](TCanvasTarget*) {}));
  c.Font()->Assign(*Font());
  // With wrapping the width stays fixed and only the height is measured. Without it the
  // measurement starts from zero width and gives both.
  TRect r(0, 0, FWordWrap ? Width() : 0, 0);
  // An empty caption is measured as one blank, so an empty auto-sized label keeps the height of
  // one line.
  std::string text = Caption().empty() ? std::string(" ") : Caption();
  c.DrawText(text, r, DrawFlags() | DT_CALCRECT);
  int w = FWordWrap ? Width() : r.Width();
  int x = Left();
  // A right-justified label that does not wrap keeps its right edge. With Left 100, Width 65 and
  // text measuring 40, x becomes 125 and the right edge stays at 165.
  if (!FWordWrap && FAlignment == taRightJustify) x = Left() + Width() - w;
  SetBounds(x, Top(), w, r.Height());
}

// An accelerator key in the caption moves the focus to FocusControl when that control still exists
// and can take focus. Result 1 marks the key as used. Any other message, or a key that does not
// match, goes to the base class.
void TLabel::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR && FShowAccelChar && FocusControl && IsLive(FocusControl) &&
      IsAccel(char(m.WParam), Caption()) && FocusControl->CanFocus()) {
    FocusControl->SetFocus();
    m.Result = 1;
    return;
  }
  TGraphicControl::WndProc(m);
}

void TLabel::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  TRect r = ClientRect();
  if (!FTransparent) {
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(r);
  }
  c->Brush()->SetStyle(bsClear);
  unsigned flags = DrawFlags();
  // The text is measured on a copy of the rectangle, and the top is then moved down. With a client
  // height of 40 and text 16 high, tlBottom moves it by 24 and tlCenter by 12.
  if (FLayout != tlTop) {
    TRect calc = r;
    c->DrawText(Caption(), calc, flags | DT_CALCRECT);
    int dy = FLayout == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
    r.Top += dy;
  }
  // A disabled label is drawn embossed: a highlight copy one pixel down and right, then the text
  // itself in the shadow colour over it.
  if (!Enabled()) {
    TRect r2 = OffsetRect(r, 1, 1);
    c->Font()->SetColor(clBtnHighlight);
    c->DrawText(Caption(), r2, flags);
    c->Font()->SetColor(clBtnShadow);
  }
  c->DrawText(Caption(), r, flags);
}

// ---------------------------------------------------------------------------------------------
// TEdit

struct StdBridge {
  // Runs on every text change of the line edit, including one made by SetCaption, so FModified is
  // set and OnChange runs for program changes as well as for typing. The caption is stored first,
  // so Text() inside the handler gives the new text.
  static void EditChanged(TEdit* e, const QString& t) {
    ControlBridge::P(e).caption = FromQ(t);
    e->FModified = true;
    GuardedCall([e] { e->EditChange(); });
  }
};

// The colour and tab stop are set before ApplyPalette so the widget starts with the window colour.
TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, wkNative) {
  auto* le = new QLineEdit();
  ControlBridge::InitWinControl(this, le, false);
  P->color = clWindow;
  P->tabStop = true;
  le->setFocusPolicy(Qt::StrongFocus);
  ControlBridge::ApplyPalette(this);
  TEdit* self = this;
  QObject::connect(le, &QLineEdit::textChanged,
                   [self](const QString& t) { StdBridge::EditChanged(self, t); });
  SetBounds(0, 0, 121, 21);
}

// Returns the cached caption, which EditChanged keeps in step with the widget.
const std::string& TEdit::Text() const {
  return P->caption;
}
void TEdit::SetCaption(const std::string& s) {
  auto* le = Native<QLineEdit>(this);
  QString q = ToQ(s);
  // Setting text equal to what the widget already shows brings no change signal, so in that case
  // the caption is stored here. Otherwise the signal's handler stores it.
  if (le->text() != q)
    le->setText(q);
  else
    P->caption = s;
}
int TEdit::MaxLength() const {
  int m = Native<QLineEdit>(this)->maxLength();
  // 32767 is the widget's own default limit and stands for no limit, which reads back as 0 and is
  // what SetMaxLength gives for 0 or less.
  return m >= 32767 ? 0 : m;
}
void TEdit::SetMaxLength(int n) {
  Native<QLineEdit>(this)->setMaxLength(n <= 0 ? 32767 : n);
}
void TEdit::SetPasswordChar(char c) {
  FPasswordChar = c;
  auto* le = Native<QLineEdit>(this);
  le->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
  // The password character is a CP1250 byte. The style sheet takes its Unicode code, so the byte
  // is converted first. A zero character restores normal echo and clears the style sheet.
  le->setStyleSheet(c ? QStringLiteral("QLineEdit { lineedit-password-character: %1 }")
                            .arg(int(Cp1250ToUnicode(static_cast<unsigned char>(c))))
                      : QString());
}
bool TEdit::ReadOnly() const {
  return Native<QLineEdit>(this)->isReadOnly();
}
void TEdit::SetReadOnly(bool v) {
  Native<QLineEdit>(this)->setReadOnly(v);
}
int TEdit::SelStart() const {
  auto* le = Native<QLineEdit>(this);
  // The start of the selection when there is one, otherwise the cursor position.
  return le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
}
void TEdit::SetSelStart(int v) {
  Native<QLineEdit>(this)->setCursorPosition(v);
}
int TEdit::SelLength() const {
  return int(Native<QLineEdit>(this)->selectedText().size());
}
void TEdit::SetSelLength(int v) {
  auto* le = Native<QLineEdit>(this);
  // Selects v characters from the cursor, so SetSelStart is called first to fix where the
  // selection begins.
  le->setSelection(le->cursorPosition(), v);
}
void TEdit::EditChange() {
  if (OnChange) OnChange(this);
}
void TEdit::SelectAll() {
  Native<QLineEdit>(this)->selectAll();
}
void TEdit::SetAlignment(TAlignment a) {
  FAlignment = a;
  // Right-justification and right-to-left reading cancel each other out. Under right-to-left,
  // taLeftJustify gives AlignRight and taRightJustify gives AlignLeft, while taCenter is centred
  // either way.
  const bool rtl = Application && Application->UseRightToLeftReading();
  Qt::Alignment h = Qt::AlignLeft;
  if (a == taCenter)
    h = Qt::AlignHCenter;
  else if ((a == taRightJustify) != rtl)
    h = Qt::AlignRight;
  Native<QLineEdit>(this)->setAlignment(h | Qt::AlignVCenter);
}
void TEdit::SetTextMargins(int Left, int Right) {
  // Negative margins are taken as 0. The top and bottom margins are always 0.
  Native<QLineEdit>(this)->setTextMargins(std::max(0, Left), 0, std::max(0, Right), 0);
}

// ---------------------------------------------------------------------------------------------
// TMemo

struct TMemo::Impl {
  MirroredStrings lines;
  // Set while one side is being copied into the other, so the copy does not come back as a second
  // change and loop.
  bool syncing = false;
};

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, wkNative), FImpl(new Impl) {
  auto* te = new QPlainTextEdit();
  ControlBridge::InitWinControl(this, te, false);
  P->color = clWindow;
  P->tabStop = true;
  te->setFocusPolicy(Qt::StrongFocus);
  ControlBridge::ApplyPalette(this);
  TMemo* self = this;
  // Every line set through Lines ends in a line break, as a line of a string list does.
  FImpl->lines.sync = [self] {
    // Rebuilds the whole widget text from the list, each line followed by a break: the lines "a"
    // and "b" give "a\nb\n". setPlainText emits textChanged. That handler skips reparsing because
    // syncing is set, but it still runs OnChange.
    auto& im = *self->FImpl;
    if (im.syncing) return;
    im.syncing = true;
    QString t;
    for (int i = 0; i < im.lines.Count(); ++i) t += ToQ(im.lines.Strings(i)) + QLatin1Char('\n');
    Native<QPlainTextEdit>(self)->setPlainText(t);
    im.syncing = false;
  };
  // Copies the widget text back into Lines unless the change came from sync. OnChange runs in both
  // cases.
  QObject::connect(te, &QPlainTextEdit::textChanged, [self] {
    auto& im = *self->FImpl;
    if (!im.syncing) {
      im.syncing = true;
      // The empty line after a final line break is no line of its own.
      QStringList l = Native<QPlainTextEdit>(self)->toPlainText().split(QLatin1Char('\n'));
      // "a\nb\n" splits into "a", "b" and "", and the last piece is dropped. An empty text splits
      // into one empty piece, which leaves Lines empty. Split always gives at least one piece, so
      // back() has an element.
      if (l.back().isEmpty()) l.removeLast();
      // The list is rebuilt as one update. Any sync it triggers returns at once because syncing is
      // still set.
      im.lines.BeginUpdate();
      im.lines.Clear();
      for (auto& s : l) im.lines.Add(FromQ(s));
      im.lines.EndUpdate();
      im.syncing = false;
    }
    GuardedCall([self] {
      if (self->OnChange) self->OnChange(self);
    });
  });
  SetBounds(0, 0, 185, 89);
}
TMemo::~TMemo() {
  // Cleared first, so that nothing that changes the lines from here on writes into the widget.
  FImpl->lines.sync = nullptr;
}
TStrings* TMemo::Lines() const {
  return &FImpl->lines;
}
// Reads the widget and turns each line break into CR LF: "a\nb" gives "a\r\nb". Lines set to the
// single line "a" therefore reads back as "a\r\n".
std::string TMemo::Text() const {
  std::string s;
  for (char c : FromQ(Native<QPlainTextEdit>(this)->toPlainText())) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}
// The text as the edit shows it, one entry per screen line after wrapping, worked out even for a
// hidden control.
std::vector<std::string> TMemo::DisplayLines() const {
  auto* te = Native<QPlainTextEdit>(this);
  std::vector<std::string> out;
  const bool wrap = te->lineWrapMode() != QPlainTextEdit::NoWrap;
  // The text's room as the edit lays it out: its contents less a vertical scroll bar that is
  // always there, less the document's margins. Worked out from the control's own
  // size, which a hidden control has too (its viewport is placed only when it is shown).
  qreal room = te->contentsRect().width();
  if (te->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    room -= te->verticalScrollBar()->sizeHint().width();
  room -= 2 * te->document()->documentMargin();
  QTextOption option = te->document()->defaultTextOption();
  option.setWrapMode(te->wordWrapMode());
  for (QTextBlock b = te->document()->begin(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    // The empty block after a final line break ends the list. An empty first block is kept, so
    // "a\n" gives ["a"] and an empty memo gives [""].
    if (text.isEmpty() && b != te->document()->begin() && !b.next().isValid()) break;
    // Without wrapping, and for an empty line, a block is exactly one line.
    if (!wrap || text.isEmpty()) {
      out.push_back(FromQ(text));
      continue;
    }
    // A block the shown edit has laid out gives its own lines.
    if (const QTextLayout* shown = b.layout(); te->isVisible() && shown && shown->lineCount() > 0) {
      for (int i = 0; i < shown->lineCount(); ++i)
        out.push_back(FromQ(text.mid(shown->lineAt(i).textStart(), shown->lineAt(i).textLength())));
      continue;
    }
    // A control with no room for text, such as one of zero width, gives each block unwrapped.
    if (room <= 0) {
      out.push_back(FromQ(text));
      continue;
    }
    // Lays the block out again with the control's font and wrap mode, giving each line the whole
    // room, and cuts the text by each line's start and length.
    QTextLayout layout(text, te->font());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room);
      out.push_back(FromQ(text.mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
  }
  return out;
}
// Turns CR LF and a lone CR into LF: "a\r\nb\rc" becomes "a\nb\nc". The text goes straight to the
// widget, and Lines is rebuilt by its change handler.
void TMemo::SetText(const std::string& s) {
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    t += s[i] == '\r' ? '\n' : s[i];
  }
  Native<QPlainTextEdit>(this)->setPlainText(ToQ(t));
}
// Clearing goes through Lines, whose sync then empties the widget.
void TMemo::Clear() {
  FImpl->lines.Clear();
}
bool TMemo::ReadOnly() const {
  return Native<QPlainTextEdit>(this)->isReadOnly();
}
void TMemo::SetReadOnly(bool v) {
  Native<QPlainTextEdit>(this)->setReadOnly(v);
}
void TMemo::SetWordWrap(bool v) {
  FWordWrap = v;
  // Wrapping is at the widget's width, which is what DisplayLines measures.
  Native<QPlainTextEdit>(this)->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
void TMemo::SetScrollBars(TScrollStyle s) {
  FScrollBars = s;
  auto* te = Native<QPlainTextEdit>(this);
  // The scroll bars are either always shown or never shown, never shown as needed, which matches
  // DisplayLines taking a scroll bar's width off only for ScrollBarAlwaysOn.
  te->setVerticalScrollBarPolicy((s == ssVertical || s == ssBoth) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
  te->setHorizontalScrollBarPolicy((s == ssHorizontal || s == ssBoth) ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
}
int TMemo::SelStart() const {
  // With no selection, the start of the selection is the cursor position.
  return Native<QPlainTextEdit>(this)->textCursor().selectionStart();
}
void TMemo::SetSelStart(int v) {
  auto* te = Native<QPlainTextEdit>(this);
  QTextCursor c = te->textCursor();
  c.setPosition(v);
  te->setTextCursor(c);
}
int TMemo::SelLength() const {
  QTextCursor c = Native<QPlainTextEdit>(this)->textCursor();
  return c.selectionEnd() - c.selectionStart();
}
void TMemo::SetSelLength(int v) {
  auto* te = Native<QPlainTextEdit>(this);
  QTextCursor c = te->textCursor();
  // Anchors at the current selection start and extends by v, so a selection from 5 to 8 followed
  // by SetSelLength(2) becomes 5 to 7.
  c.setPosition(c.selectionStart());
  c.setPosition(c.selectionStart() + v, QTextCursor::KeepAnchor);
  te->setTextCursor(c);
}
bool TMemo::WantsKey(uint16_t key, TShiftState) {
  // Only Return is asked for, and only when FWantReturns is set. Every other key gives false.
  return key == VK_RETURN && FWantReturns;
}

// ---------------------------------------------------------------------------------------------
// TButton, TCheckBox, TRadioButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, wkNative) {
  auto* b = new QPushButton();
  ControlBridge::InitWinControl(this, b, false);
  P->tabStop = true;
  // Keeps the widget from taking the default-button role of its own when it gets the focus.
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::StrongFocus);
  TButton* self = this;
  // A press, by mouse or by the keyboard on the widget, runs Click under GuardedCall.
  QObject::connect(b, &QPushButton::clicked, [self] { GuardedCall([self] { self->Click(); }); });
  SetBounds(0, 0, 75, 25);
}
void TButton::SetCaption(const std::string& s) {
  TControl::SetCaption(s);
  Native<QPushButton>(this)->setText(ToQ(s));
}
void TButton::WndProc(TMessage& m) {
  // The accelerator presses the button at once, without moving the focus to it.
  if (m.Msg == CM_DIALOGCHAR && IsAccel(char(m.WParam), Caption()) && CanFocus()) {
    Click();
    m.Result = 1;
    return;
  }
  TWinControl::WndProc(m);
}

void TButton::Click() {
  // The parent form gets the modal result before the base Click, so an OnClick handler already
  // sees it set.
  if (FModalResult != 0)
    if (TForm* f = GetParentForm(this)) f->SetModalResult(FModalResult);
  TWinControl::Click();
}

namespace {
// The whole control is the button: a press anywhere in its bounds, also right of a caption shorter
// than the box, toggles it (the native widget on its own reacts only on its mark and its text).
class WholeCheckBox : public QCheckBox {
 protected:
  // The whole widget rectangle counts as the box.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
class WholeRadioButton : public QRadioButton {
 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
}  // namespace

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, wkNative) {
  auto* b = new WholeCheckBox();
  ControlBridge::InitWinControl(this, b, false);
  P->tabStop = true;
  b->setFocusPolicy(Qt::StrongFocus);
  TCheckBox* self = this;
  // Only user presses emit clicked. State set through SetState has the widget's signals blocked,
  // so it never runs Click.
  QObject::connect(b, &QCheckBox::clicked, [self] { GuardedCall([self] { self->Click(); }); });
  SetBounds(0, 0, 97, 17);
}
void TCheckBox::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR && IsAccel(char(m.WParam), Caption()) && CanFocus()) {
    SetFocus();
    // With AllowGrayed, the accelerator goes from unchecked to checked to grayed and back to
    // unchecked. Without it the box toggles. Click is called here because SetState blocks the
    // widget's signals.
    if (FAllowGrayed)
      SetState(State() == cbUnchecked ? cbChecked : State() == cbChecked ? cbGrayed : cbUnchecked);
    else
      SetChecked(!Checked());
    Click();
    m.Result = 1;
    return;
  }
  TWinControl::WndProc(m);
}

void TCheckBox::SetCaption(const std::string& s) {
  TControl::SetCaption(s);
  Native<QCheckBox>(this)->setText(ToQ(s));
}
bool TCheckBox::Checked() const {
  // Only a full check counts: a grayed box reads as not checked.
  return Native<QCheckBox>(this)->checkState() == Qt::Checked;
}
void TCheckBox::SetChecked(bool v) {
  SetState(v ? cbChecked : cbUnchecked);
}
TCheckBoxState TCheckBox::State() const {
  switch (Native<QCheckBox>(this)->checkState()) {
    case Qt::Checked:
      return cbChecked;
    case Qt::PartiallyChecked:
      return cbGrayed;
    default:
      return cbUnchecked;
  }
}
void TCheckBox::SetState(TCheckBoxState s) {
  auto* b = Native<QCheckBox>(this);
  // The widget's signals are blocked, so a program change does not look like a user press.
  QSignalBlocker block(b);
  b->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}
void TCheckBox::SetAllowGrayed(bool v) {
  FAllowGrayed = v;
  // The widget only offers the third, grayed state when AllowGrayed is on.
  Native<QCheckBox>(this)->setTristate(v);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner, wkNative) {
  auto* b = new WholeRadioButton();
  b->setAutoExclusive(false);  // grouping is ours: by parent, and a group may be left empty
  ControlBridge::InitWinControl(this, b, false);
  P->tabStop = true;
  b->setFocusPolicy(Qt::StrongFocus);
  TRadioButton* self = this;
  // A non-exclusive radio button unchecks itself when clicked while checked. That press is undone
  // with signals blocked and runs no Click. A press that checks the button clears its siblings
  // before Click runs.
  QObject::connect(b, &QRadioButton::clicked, [self](bool checked) {
    if (!checked) {
      // A click on the checked button leaves it checked.
      QSignalBlocker block(Native<QRadioButton>(self));
      Native<QRadioButton>(self)->setChecked(true);
      return;
    }
    self->UserChecked();
    GuardedCall([self] { self->Click(); });
  });
  SetBounds(0, 0, 113, 17);
}
void TRadioButton::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR && IsAccel(char(m.WParam), Caption()) && CanFocus()) {
    SetFocus();
    // Focuses the button, and checks it and runs Click only if it was not checked yet. The key is
    // used either way.
    if (!Checked()) {
      SetChecked(true);
      Click();
    }
    m.Result = 1;
    return;
  }
  TWinControl::WndProc(m);
}

void TRadioButton::SetCaption(const std::string& s) {
  TControl::SetCaption(s);
  Native<QRadioButton>(this)->setText(ToQ(s));
}
bool TRadioButton::Checked() const {
  return Native<QRadioButton>(this)->isChecked();
}
// Signals are blocked so no Click runs. Checking clears the siblings. Unchecking leaves them as
// they are, so a group can end with none checked.
void TRadioButton::SetChecked(bool v) {
  {
    QSignalBlocker block(Native<QRadioButton>(this));
    Native<QRadioButton>(this)->setChecked(v);
  }
  if (v) UserChecked();
}
// The group is every radio button with the same parent, and only direct children of that parent
// count. A button without a parent has no group.
void TRadioButton::UserChecked() {
  if (!Parent()) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i));
    if (r && r != this && r->Checked()) {
      QSignalBlocker block(Native<QRadioButton>(r));
      // The sibling is unchecked with signals blocked, so its handler does not run.
      Native<QRadioButton>(r)->setChecked(false);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TPanel, TGroupBox

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  SetBounds(0, 0, 185, 41);
}
void TPanel::SetBevelOuter(TBevelCut b) {
  FBevelOuter = b;
  Invalidate();
}
void TPanel::SetBevelInner(TBevelCut b) {
  FBevelInner = b;
  Invalidate();
}
void TPanel::SetBevelWidth(int w) {
  FBevelWidth = w;
  Invalidate();
}
void TPanel::SetBorderStyle(TBorderStyle b) {
  FBorderStyle = b;
  Invalidate();
}
void TPanel::SetAlignment(TAlignment a) {
  FAlignment = a;
  Invalidate();
}

void TPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  // A single border is a one-pixel frame in clWindowFrame, and everything after it is drawn inside
  // that frame.
  if (FBorderStyle == bsSingleBorder) {
    c->Brush()->SetColor(clWindowFrame);
    c->FrameRect(r);
    r = InflateRect(r, -1, -1);
  }
  auto bevel = [&](TBevelCut b) {
    // The outer bevel is drawn first, then the inner one, then the rest of r is filled with the
    // panel colour.
    if (b == bvNone) return;
    TColor top = b == bvLowered ? clBtnShadow : clBtnHighlight;
    TColor bottom = b == bvLowered ? clBtnHighlight : clBtnShadow;
    // A bvSpace bevel draws both edges in the panel colour, leaving a band of FBevelWidth the
    // colour of the face.
    if (b == bvSpace) top = bottom = Color();
    c->Frame3D(r, top, bottom, FBevelWidth);
  };
  bevel(FBevelOuter);
  bevel(FBevelInner);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  if (!Caption().empty()) {
    c->Font()->Assign(*Font());
    c->Brush()->SetStyle(bsClear);
    // The caption is one line, vertically centred, and left-aligned when neither centre nor right
    // is chosen.
    unsigned f = DT_VCENTER | DT_SINGLELINE |
                 (FAlignment == taCenter         ? DT_CENTER
                  : FAlignment == taRightJustify ? DT_RIGHT
                                                 : 0);
    c->DrawText(Caption(), r, f);
  }
  // OnPaint runs after the panel's own drawing, so the handler draws over it.
  if (OnPaint) OnPaint(this);
}

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  int h = c->TextHeight("0");
  // The frame's top line sits at half the text height, so it runs through the middle of the
  // caption. Text 16 high puts it at y 7.
  TRect r(0, h / 2 - 1, Width(), Height());
  c->Brush()->SetColor(clBtnHighlight);
  // An etched line: a highlight frame one pixel down and right, with the shadow frame drawn over
  // it, both one pixel short of the right and bottom edges.
  c->FrameRect(OffsetRect(TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1), 1, 1));
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect(TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1));
  // The caption stands in a gap of the frame line a blank wide on either side. Translated
  // captions come trimmed from their ini files, so the blanks are the box's own, not the text's.
  const std::string caption = Trim(Caption());
  if (!caption.empty()) {
    const std::string shown = " " + caption + " ";
    // The caption rectangle starts 8 pixels in. DT_CALCRECT gives its width, the rectangle is
    // filled with the box colour to cut the gap in the line, and then the text is drawn into it.
    TRect tr(8, 0, 0, h);
    c->DrawText(shown, tr, DT_SINGLELINE | DT_CALCRECT);
    c->Brush()->SetColor(Color());
    c->FillRect(tr);
    c->DrawText(shown, tr, DT_SINGLELINE);
  }
}

// ---------------------------------------------------------------------------------------------
// TListBox

struct TListBox::Impl {
  MirroredStrings items;
  // The canvas that owner-drawn items draw on, attached to each item's image only while it is
  // drawn.
  TCanvas canvas;
  bool syncing = false;
};

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner, wkNative), FImpl(new Impl) {
  auto* lw = new QListWidget();
  ControlBridge::InitWinControl(this, lw, false);
  P->color = clWindow;
  P->tabStop = true;
  lw->setFocusPolicy(Qt::StrongFocus);
  // Every row takes the size of the first, which fits the one height the delegate gives for all
  // items.
  lw->setUniformItemSizes(true);
  ControlBridge::ApplyPalette(this);
  TListBox* self = this;
  // Rebuilds all widget items with signals blocked, so no Click runs. The current row is kept if
  // it still exists. If current was row 3 and only 2 items remain, no row is current.
  FImpl->items.sync = [self] {
    auto* w = Native<QListWidget>(self);
    QSignalBlocker block(w);
    int cur = w->currentRow();
    w->clear();
    for (int i = 0; i < self->FImpl->items.Count(); ++i) w->addItem(ToQ(self->FImpl->items.Strings(i)));
    if (cur >= 0 && cur < w->count()) w->setCurrentRow(cur);
  };
  // A change of current row, by mouse or by keyboard, runs Click. SetItemIndex and sync block
  // signals, so program changes do not.
  QObject::connect(lw, &QListWidget::currentRowChanged,
                   [self](int) { GuardedCall([self] { self->Click(); }); });
  QObject::connect(lw, &QListWidget::itemDoubleClicked,
                   [self](QListWidgetItem*) { GuardedCall([self] { self->DblClick(); }); });
  lw->setItemDelegate(new OwnerDrawDelegate(
      this, &FImpl->canvas, [self]() -> const TDrawItemEvent& { return self->OnDrawItem; },
      [self] {
        // Standard lists use the font height plus 2 pixels. Every other style uses ItemHeight.
        return self->FStyle == lbStandard ? QFontMetrics(ToQFont(*self->Font())).height() + 2
                                          : self->FItemHeight;
      },
      lw));
  SetBounds(0, 0, 121, 97);
}
TListBox::~TListBox() {
  FImpl->items.sync = nullptr;
}
TStrings* TListBox::Items() const {
  return &FImpl->items;
}
int TListBox::ItemIndex() const {
  return Native<QListWidget>(this)->currentRow();
}
void TListBox::SetItemIndex(int i) {
  auto* w = Native<QListWidget>(this);
  QSignalBlocker block(w);
  // An index out of range leaves no current row and no selection. Signals are blocked, so Click
  // does not run.
  if (i < 0 || i >= w->count()) {
    w->setCurrentRow(-1);
    w->clearSelection();
  } else {
    w->setCurrentRow(i);
  }
}
void TListBox::Clear() {
  FImpl->items.Clear();
}
void TListBox::SetStyle(TListBoxStyle s) {
  FStyle = s;
  // Lays the items out again so that the delegate is asked for the new height.
  Native<QListWidget>(this)->doItemsLayout();
}
void TListBox::SetItemHeight(int h) {
  FItemHeight = h;
  Native<QListWidget>(this)->doItemsLayout();
}
bool TListBox::MultiSelect() const {
  // Both multiple and extended selection count as multi-select.
  return Native<QListWidget>(this)->selectionMode() != QAbstractItemView::SingleSelection;
}
void TListBox::SetMultiSelect(bool v) {
  Native<QListWidget>(this)->setSelectionMode(
      v ? (FExtendedSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::MultiSelection)
        : QAbstractItemView::SingleSelection);
}
void TListBox::SetExtendedSelect(bool v) {
  FExtendedSelect = v;
  // Extended selection only changes the widget's mode while multi-select is on. Otherwise it is
  // stored until SetMultiSelect(true) reads it.
  if (MultiSelect()) SetMultiSelect(true);
}
bool TListBox::Selected(int i) const {
  auto* w = Native<QListWidget>(this);
  // Raises EListError for an index outside the items, the same as SetSelected.
  if (i < 0 || i >= w->count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  return w->item(i)->isSelected();
}
void TListBox::SetSelected(int i, bool v) {
  auto* w = Native<QListWidget>(this);
  if (i < 0 || i >= w->count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  QSignalBlocker block(w);
  w->item(i)->setSelected(v);
}
int TListBox::SelCount() const {
  return int(Native<QListWidget>(this)->selectedItems().size());
}
int TListBox::TopIndex() const {
  auto* w = Native<QListWidget>(this);
  // The row under a point just inside the viewport's top left corner is the first visible one. An
  // empty list gives 0.
  QListWidgetItem* it = w->itemAt(2, 2);
  return it ? w->row(it) : 0;
}
void TListBox::SetTopIndex(int i) {
  auto* w = Native<QListWidget>(this);
  if (i >= 0 && i < w->count()) w->scrollToItem(w->item(i), QAbstractItemView::PositionAtTop);
}
TRect TListBox::ItemRect(int i) const {
  auto* w = Native<QListWidget>(this);
  // An index out of range gives an empty rectangle. Otherwise the item's viewport rectangle is
  // moved by the viewport's offset inside the widget, so the result is in control coordinates.
  if (i < 0 || i >= w->count()) return TRect();
  QRect r = w->visualItemRect(w->item(i));
  QPoint o = w->viewport()->mapTo(w, QPoint(0, 0));
  return FromQRect(r.translated(o));
}
int TListBox::ItemAtPos(TPoint p, bool existing) const {
  auto* w = Native<QListWidget>(this);
  // p is in control coordinates and is mapped into the viewport first. With no item there,
  // existing gives -1, otherwise the count, the position after the last item.
  QPoint vp = w->viewport()->mapFrom(w, QPoint(p.X, p.Y));
  QListWidgetItem* it = w->itemAt(vp);
  if (it) return w->row(it);
  return existing ? -1 : w->count();
}
bool TListBox::Sorted() const {
  return FImpl->items.Sorted();
}
void TListBox::SetSorted(bool v) {
  FImpl->items.SetSorted(v);
}
TCanvas* TListBox::Canvas() const {
  return &FImpl->canvas;
}

// ---------------------------------------------------------------------------------------------
// TComboBox

namespace {
// Combo box whose closed face is drawn by the program in owner-draw styles.
class VxComboBox : public QComboBox {
 public:
  // Cleared by the TComboBox destructor, after which the box paints as a plain combo box.
  TComboBox* control = nullptr;
  std::function<void()> onPopup;

 protected:
  void showPopup() override {
    // OnDropDown runs before the list opens, so the handler can still fill the items.
    if (onPopup) onPopup();
    QComboBox::showPopup();
  }
  void paintEvent(QPaintEvent* e) override {
    // Falls back to the plain face unless the style is owner-drawn, a handler is set and an item
    // is current.
    if (!control || (control->Style() != csOwnerDrawFixed && control->Style() != csOwnerDrawVariable) ||
        !control->OnDrawItem || currentIndex() < 0) {
      QComboBox::paintEvent(e);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Draws the frame and arrow without text or icon, and leaves the edit field's area to the
    // handler.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    QRect r = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // At least 1x1, so an edit field with no area still gives an image to attach to.
    QImage img(r.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    img.fill(ToArgb(ItemBackground(control)));
    auto target = std::make_shared<TCanvasTarget>();
    target->image = &img;
    target->origin = -r.topLeft();
    target->bound = QRect(QPoint(0, 0), img.size());
    TCanvas* c = control->Canvas();
    c->Attach(target);
    c->Font()->Assign(*control->Font());
    c->Brush()->SetColor(control->Color());
    // odComboBoxEdit marks the closed face. A focused box draws it focused and selected, in the
    // highlight colours.
    TOwnerDrawState st = odComboBoxEdit;
    if (hasFocus()) st |= odFocused | odSelected;
    if (st & odSelected) {
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
    }
    PrepareDisabledItem(control, c, st);
    int idx = currentIndex();
    TRect tr = FromQRect(r);
    TComboBox* ctl = control;
    GuardedCall([&] { ctl->OnDrawItem(ctl, idx, tr, st); });
    c->Detach();
    painter.drawImage(r.topLeft(), img);
  }
};
}  // namespace

struct TComboBox::Impl {
  MirroredStrings items;
  TCanvas canvas;
};

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner, wkNative), FImpl(new Impl) {
  auto* cb = new VxComboBox();
  cb->control = this;
  // Editable from the start. SetStyle switches editing on and off to match the style.
  cb->setEditable(true);
  ControlBridge::InitWinControl(this, cb, false);
  P->color = clWindow;
  P->tabStop = true;
  cb->setFocusPolicy(Qt::StrongFocus);
  ControlBridge::ApplyPalette(this);
  TComboBox* self = this;
  // Refills the widget with signals blocked. The index is kept if it is still in range, otherwise
  // none is current. An editable box then shows the kept item's text, or else the text it showed
  // before, so text typed before a refill stays.
  FImpl->items.sync = [self] {
    auto* w = Native<QComboBox>(self);
    QSignalBlocker block(w);
    int cur = w->currentIndex();
    QString text = w->currentText();
    w->clear();
    for (int i = 0; i < self->FImpl->items.Count(); ++i) w->addItem(ToQ(self->FImpl->items.Strings(i)));
    if (cur >= 0 && cur < w->count())
      w->setCurrentIndex(cur);
    else
      w->setCurrentIndex(-1);
    if (w->isEditable()) w->setEditText(cur >= 0 && cur < w->count() ? w->currentText() : text);
  };
  // Runs when the user picks an item: caption, then Click, then OnChange. OnChange only runs if
  // the control still exists after Click.
  QObject::connect(cb, QOverload<int>::of(&QComboBox::activated), [self](int) {
    ControlBridge::P(self).caption = FromQ(Native<QComboBox>(self)->currentText());
    GuardedCall([self] { self->Click(); });
    if (!IsLive(self)) return;
    GuardedCall([self] {
      if (self->OnChange) self->OnChange(self);
    });
  });
  // The field's text as it is now: a handler of the typing may have replaced what was typed.
  QObject::connect(cb, &QComboBox::editTextChanged, [self](const QString&) {
    ControlBridge::P(self).caption = FromQ(Native<QComboBox>(self)->currentText());
  });
  // Has to run again each time the box becomes editable, since that makes a new line edit.
  ConnectEditField();
  cb->onPopup = [self] {
    GuardedCall([self] {
      if (self->OnDropDown) self->OnDropDown(self);
    });
  };
  cb->setItemDelegate(new OwnerDrawDelegate(
      this, &FImpl->canvas,
      [self]() -> const TDrawItemEvent& {
        static const TDrawItemEvent none;
        // List items are drawn by the handler only in the owner-draw styles. In the others the
        // empty event gives default painting.
        return (self->FStyle == csOwnerDrawFixed || self->FStyle == csOwnerDrawVariable) ? self->OnDrawItem
                                                                                         : none;
      },
      [self] {
        // The owner-draw styles use ItemHeight. The others use the font height plus 2 pixels.
        return (self->FStyle == csOwnerDrawFixed || self->FStyle == csOwnerDrawVariable)
                   ? self->FItemHeight
                   : QFontMetrics(ToQFont(*self->Font())).height() + 2;
      },
      cb));
  SetBounds(0, 0, 145, 21);
}
TComboBox::~TComboBox() {
  FImpl->items.sync = nullptr;
  // The widget is the VxComboBox made in the constructor, so the cast holds.
  static_cast<VxComboBox*>(Native<QComboBox>(this))->control = nullptr;
}
TStrings* TComboBox::Items() const {
  return &FImpl->items;
}
int TComboBox::ItemIndex() const {
  return Native<QComboBox>(this)->currentIndex();
}
void TComboBox::SetItemIndex(int i) {
  auto* w = Native<QComboBox>(this);
  QSignalBlocker block(w);
  // An index out of range leaves no item current. The caption follows the text the box then shows.
  w->setCurrentIndex(i >= 0 && i < w->count() ? i : -1);
  P->caption = FromQ(w->currentText());
}
const std::string& TComboBox::Text() const {
  return P->caption;
}
void TComboBox::SetCaption(const std::string& s) {
  auto* w = Native<QComboBox>(this);
  QSignalBlocker block(w);
  P->caption = s;
  // findText matches the whole text, case-sensitively.
  int i = w->findText(ToQ(s));
  if (w->isEditable()) {
    // An editable box shows s and keeps it as the caption whether or not it is in the list.
    w->setEditText(ToQ(s));
  } else {
    w->setCurrentIndex(i);
    // A box without editing selects the matching item. With no match, nothing is selected and the
    // caption becomes empty.
    P->caption = i >= 0 ? s : std::string();
  }
}
void TComboBox::SetStyle(TComboBoxStyle s) {
  FStyle = s;
  auto* w = Native<QComboBox>(this);
  // Only csDropDown and csSimple are editable. A change of editing gives the box a new line edit,
  // so its handlers are connected again.
  const bool editable = s == csDropDown || s == csSimple;
  if (editable != w->isEditable()) {
    w->setEditable(editable);
    ConnectEditField();
  }
  w->update();
}
// The edit field of an editable combo box is made anew each time it becomes editable. It keeps
// what is typed as it is typed: the toolkit's completion would write the rest of an item's name
// into it at the first letter.
void TComboBox::ConnectEditField() {
  auto* w = Native<QComboBox>(this);
  QLineEdit* edit = w->lineEdit();
  if (!edit) return;
  // Removing the completer keeps what is typed as it was typed.
  w->setCompleter(nullptr);
  TComboBox* self = this;
  // textEdited comes only from typing, so OnChange runs for the user's edits but not when the
  // program sets the text.
  QObject::connect(edit, &QLineEdit::textEdited, [self](const QString& t) {
    ControlBridge::P(self).caption = FromQ(t);
    GuardedCall([self] { self->EditTextChanged(); });
  });
}
void TComboBox::EditTextChanged() {
  if (OnChange) OnChange(this);
}
void TComboBox::SetItemHeight(int h) {
  FItemHeight = h;
  Native<QComboBox>(this)->view()->doItemsLayout();
}
void TComboBox::SetDropDownCount(int n) {
  FDropDownCount = n;
  // At least one item is visible in the open list.
  Native<QComboBox>(this)->setMaxVisibleItems(std::max(1, n));
}
bool TComboBox::DroppedDown() const {
  return Native<QComboBox>(this)->view()->isVisible();
}
void TComboBox::SetDroppedDown(bool v) {
  if (v)
    Native<QComboBox>(this)->showPopup();
  else
    Native<QComboBox>(this)->hidePopup();
}
bool TComboBox::Sorted() const {
  return FImpl->items.Sorted();
}
void TComboBox::SetSorted(bool v) {
  FImpl->items.SetSorted(v);
}
// Clears the items, the caption and the typed text. The edit text is cleared with signals blocked.
void TComboBox::Clear() {
  FImpl->items.Clear();
  P->caption.clear();
  auto* w = Native<QComboBox>(this);
  QSignalBlocker block(w);
  if (w->isEditable()) w->setEditText(QString());
}
TCanvas* TComboBox::Canvas() const {
  return &FImpl->canvas;
}

// ---------------------------------------------------------------------------------------------
// TNotebook

TPage::TPage(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  // A page takes its notebook's colour.
  SetParentColor(true);
}

TNotebook::TNotebook(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  SetBounds(0, 0, 150, 150);
  // A new notebook has one page, "Default", and shows it.
  AddPage("Default");
  SetPageIndex(0);
}

TPage* TNotebook::AddPage(const std::string& name) {
  auto* p = new TPage(this);
  p->SetCaption(name);
  // Pages start hidden and fill the notebook. SetPageIndex shows only the current one.
  p->SetVisible(false);
  p->SetParent(this);
  p->SetParentColor(true);
  p->SetAlign(alClient);
  FPages.push_back(p);
  return p;
}

void TNotebook::SetPageNames(const std::vector<std::string>& names) {
  // Deletes every page. The index is reset to -1 so that SetPageIndex(0) below is not skipped as
  // no change.
  for (TPage* p : FPages) delete p;
  FPages.clear();
  FPageIndex = -1;
  for (auto& n : names) AddPage(n);
  // An empty list of names leaves no pages and no current page.
  if (!FPages.empty()) SetPageIndex(0);
}

TPage* TNotebook::Pages(int i) const {
  return (i >= 0 && i < PageCount()) ? FPages[size_t(i)] : nullptr;
}
TPage* TNotebook::PageByName(const std::string& name) const {
  // Matches captions exactly, case included. An unknown name gives null.
  for (TPage* p : FPages)
    if (p->Caption() == name) return p;
  return nullptr;
}
std::string TNotebook::ActivePage() const {
  TPage* p = Pages(FPageIndex);
  return p ? p->Caption() : std::string();
}
// An unknown name leaves the current page as it is.
void TNotebook::SetActivePage(const std::string& name) {
  for (int i = 0; i < PageCount(); ++i)
    if (FPages[size_t(i)]->Caption() == name) {
      SetPageIndex(i);
      return;
    }
}
void TNotebook::SetPageIndex(int i) {
  // The same index or one out of range does nothing, so OnPageChanged runs only on a real change.
  // The new page is shown and raised before the old one is hidden.
  if (i == FPageIndex || i < 0 || i >= PageCount()) return;
  TPage* old = Pages(FPageIndex);
  FPageIndex = i;
  FPages[size_t(i)]->SetVisible(true);
  FPages[size_t(i)]->BringToFront();
  if (old) old->SetVisible(false);
  if (OnPageChanged) OnPageChanged(this);
}

// ---------------------------------------------------------------------------------------------
// TPageControl

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  SetVisible(false);
}
TTabSheet::~TTabSheet() {
  // A sheet that is destroyed removes itself from its page control if that control still exists.
  if (FPageControl && IsLive(FPageControl)) FPageControl->RemovePage(this);
}
void TTabSheet::SetPageControl(TPageControl* pc) {
  // Moving a sheet takes it out of its old control before adding it to the new one. null just
  // takes it out.
  if (pc == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  FPageControl = pc;
  if (pc) pc->InsertPage(this);
}
int TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  // The position among its control's pages, or -1 when the sheet has no control.
  for (int i = 0; i < FPageControl->PageCount(); ++i)
    if (FPageControl->Pages(i) == this) return i;
  return -1;
}
void TTabSheet::SetTabVisible(bool v) {
  FTabVisible = v;
  if (FPageControl) FPageControl->Invalidate();
}
void TTabSheet::SetCaption(const std::string& s) {
  TControl::SetCaption(s);
  if (FPageControl) FPageControl->Invalidate();
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 289, 193);
}
TPageControl::~TPageControl() {
  // The sheets forget this control, so their destructors and SetPageControl do not call back into
  // it.
  for (TTabSheet* p : FPages) p->FPageControl = nullptr;
}
TTabSheet* TPageControl::Pages(int i) const {
  return (i >= 0 && i < PageCount()) ? FPages[size_t(i)] : nullptr;
}
// The sheet goes last, is parented and sized, and becomes the active page when none is active yet.
void TPageControl::InsertPage(TTabSheet* p) {
  FPages.push_back(p);
  p->SetParent(this);
  PlacePages();
  if (!FActive) SetActivePage(p);
  Invalidate();
}
void TPageControl::RemovePage(TTabSheet* p) {
  FPages.erase(std::remove(FPages.begin(), FPages.end(), p), FPages.end());
  // When the active sheet goes, the first remaining one becomes active. When none remain, none is
  // active.
  if (FActive == p) {
    FActive = nullptr;
    if (!FPages.empty()) SetActivePage(FPages.front());
  }
  // No repaint is asked for while the control itself is being destroyed.
  if (!ControlBridge::P(this).destroying) Invalidate();
}
int TPageControl::ActivePageIndex() const {
  for (int i = 0; i < PageCount(); ++i)
    if (FPages[size_t(i)] == FActive) return i;
  return -1;
}
void TPageControl::SetActivePageIndex(int i) {
  SetActivePage(Pages(i));
}
void TPageControl::SetActivePage(TTabSheet* p) {
  // A sheet of another page control is ignored. null hides the current sheet and leaves none
  // active. OnChange is not run from here.
  if (p == FActive || (p && p->FPageControl != this)) return;
  TTabSheet* old = FActive;
  FActive = p;
  if (p) {
    p->SetVisible(true);
    p->BringToFront();
  }
  if (old) old->SetVisible(false);
  Invalidate();
}
void TPageControl::SetActivePageByName(const std::string& name) {
  for (TTabSheet* p : FPages)
    if (AnsiSameText(p->Caption(), name) || AnsiSameText(p->Name(), name)) {
      SetActivePage(p);
      return;
    }
}
// Measured on a scratch bitmap, so it works outside painting: the height of "Wg" in the control's
// font plus 6 pixels.
int TPageControl::TabHeight() const {
  TBitmap b;
  b.SetSize(1, 1);
  b.Canvas()->Font()->Assign(*Font());
  return b.Canvas()->TextHeight("Wg") + 6;
}
// Tabs run left to right from x 2, each its caption's width plus 12, and hidden tabs take no room.
// With captions 30 and 50 wide, tab 0 is (2,2,44,h) and tab 1 is (44,2,106,h). A hidden or missing
// tab gives an empty rectangle.
TRect TPageControl::TabRect(int i) {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  int x = 2, h = TabHeight();
  for (int k = 0; k < PageCount(); ++k) {
    if (!FPages[size_t(k)]->TabVisible()) continue;
    int w = c->TextWidth(FPages[size_t(k)]->Caption()) + 12;
    if (k == i) return TRect(x, 2, x + w, h);
    x += w;
  }
  return TRect();
}
void TPageControl::PlacePages() {
  int h = TabHeight();
  // Each sheet fills the body under the tabs, 4 pixels in at the sides. Sizes do not go below 0.
  // With 289x193 and tabs 20 high, a sheet is at (4,22), 281 by 167.
  for (TTabSheet* p : FPages) p->SetBounds(4, h + 2, std::max(0, Width() - 8), std::max(0, Height() - h - 6));
}
void TPageControl::Resize() {
  // The sheets are laid out before the base Resize runs any resize handler.
  PlacePages();
  TCustomControl::Resize();
}
void TPageControl::Paint() {
  TCanvas* c = Canvas();
  int h = TabHeight();
  TRect body(0, h, Width(), Height());
  // Two nested 3D frames around the body under the tabs.
  c->Frame3D(body, clBtnHighlight, cl3DDkShadow, 1);
  c->Frame3D(body, cl3DLight, clBtnShadow, 1);
  c->Font()->Assign(*Font());
  for (int i = 0; i < PageCount(); ++i) {
    if (!FPages[size_t(i)]->TabVisible()) continue;
    TRect r = TabRect(i);
    // The active tab is 2 pixels wider on each side and higher, and 1 pixel deeper, so it covers
    // the body's top edge below it.
    if (FPages[size_t(i)] == FActive) r = TRect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 1);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    TRect fr = r;
    c->Frame3D(fr, clBtnHighlight, cl3DDkShadow, 1);
    c->Brush()->SetStyle(bsClear);
    c->DrawText(FPages[size_t(i)]->Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}
void TPageControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  for (int i = 0; i < PageCount(); ++i)
    if (FPages[size_t(i)]->TabVisible() && TabRect(i).Contains(x, y) && FPages[size_t(i)] != FActive) {
      SetActivePage(FPages[size_t(i)]);
      if (OnChange) OnChange(this);
      break;
    }
  TCustomControl::MouseDown(b, s, x, y);
}

// ---------------------------------------------------------------------------------------------
// TShape, TProgressBar, TScrollBar, TImage, TPaintBox

TShape::TShape(TComponent* AOwner) : TGraphicControl(AOwner), FBrush(new TBrush), FPen(new TPen) {
  // Any change to the shape's pen or brush repaints it.
  FBrush->OnChange = [this](TObject*) { Invalidate(); };
  FPen->OnChange = [this](TObject*) { Invalidate(); };
  SetBounds(0, 0, 65, 65);
}
TShape::~TShape() = default;
void TShape::SetShape(TShapeType s) {
  FShape = s;
  Invalidate();
}
void TShape::Paint() {
  TCanvas* c = Canvas();
  c->Pen()->Assign(*FPen);
  c->Brush()->Assign(*FBrush);
  int pw = FPen->Width();
  // The shape is inset by half the pen width so that a thick outline stays inside the bounds. A
  // 65x65 shape gives x 0 and width 65 with pen 1, x 1 and width 63 with pen 3, and width 64 with
  // pen 0.
  int x = pw / 2, y = x;
  int w = Width() - pw + 1, h = Height() - pw + 1;
  if (pw == 0) {
    --w;
    --h;
  }
  // Squares and circles use the shorter side and are centred along the longer one: a circle in 100
  // by 60 gives x += 20 and width 60.
  if (w < h) {
    if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
      y += (h - w) / 2;
      h = w;
    }
  } else if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    x += (w - h) / 2;
    w = h;
  }
  switch (FShape) {
    case stRectangle:
    case stSquare:
      c->Rectangle(x, y, x + w, y + h);
      break;
    case stRoundRect:
    case stRoundSquare:
      // The corner size is a quarter of the shorter side.
      c->RoundRect(x, y, x + w, y + h, std::min(w, h) / 4, std::min(w, h) / 4);
      break;
    default:
      // stEllipse and stCircle, and any other shape type, are drawn as ellipses.
      c->Ellipse(x, y, x + w, y + h);
  }
}

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner, wkNative) {
  auto* pb = new QProgressBar();
  // Starts at 0 in a range of 0 to 100, with no text shown.
  pb->setTextVisible(false);
  pb->setRange(0, 100);
  pb->setValue(0);
  ControlBridge::InitWinControl(this, pb, false);
  SetBounds(0, 0, 150, 16);
}
int TProgressBar::Min() const {
  return Native<QProgressBar>(this)->minimum();
}
void TProgressBar::SetMin(int v) {
  Native<QProgressBar>(this)->setMinimum(v);
}
int TProgressBar::Max() const {
  return Native<QProgressBar>(this)->maximum();
}
void TProgressBar::SetMax(int v) {
  Native<QProgressBar>(this)->setMaximum(v);
}
int TProgressBar::Position() const {
  return Native<QProgressBar>(this)->value();
}
void TProgressBar::SetPosition(int v) {
  auto* pb = Native<QProgressBar>(this);
  // A position outside the range is pulled to its nearer end.
  pb->setValue(std::clamp(v, pb->minimum(), pb->maximum()));
}
void TProgressBar::StepIt() {
  StepBy(FStep);
}
void TProgressBar::StepBy(int d) {
  auto* pb = Native<QProgressBar>(this);
  int v = pb->value() + d;
  // Going past the maximum starts again from the minimum by the overshoot: min 0, max 100, value
  // 95 and a step of 10 give 5. Anything still out of range is clamped by SetPosition.
  if (v > pb->maximum()) v = pb->minimum() + (v - pb->maximum());
  SetPosition(v);
}

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner, wkNative) {
  auto* sb = new QScrollBar(Qt::Horizontal);
  sb->setRange(0, 100);
  sb->setSingleStep(1);
  // The default page step is 1.
  sb->setPageStep(1);
  ControlBridge::InitWinControl(this, sb, false);
  P->tabStop = true;
  TScrollBar* self = this;
  // Maps the slider action to a scroll code. The slider position already reflects the action when
  // this runs.
  QObject::connect(sb, &QScrollBar::actionTriggered, [self](int action) {
    auto* s = Native<QScrollBar>(self);
    TScrollCode code = scPosition;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        code = scLineDown;
        break;
      case QAbstractSlider::SliderSingleStepSub:
        code = scLineUp;
        break;
      case QAbstractSlider::SliderPageStepAdd:
        code = scPageDown;
        break;
      case QAbstractSlider::SliderPageStepSub:
        code = scPageUp;
        break;
      case QAbstractSlider::SliderToMinimum:
        code = scTop;
        break;
      case QAbstractSlider::SliderToMaximum:
        code = scBottom;
        break;
      case QAbstractSlider::SliderMove:
        code = scTrack;
        break;
      default:
        code = scPosition;
    }
    int pos = s->sliderPosition();
    if (self->OnScroll) {
      GuardedCall([&] { self->OnScroll(self, code, pos); });
      // A handler that changes pos moves the slider there, provided the control still exists after
      // the handler.
      if (IsLive(self) && pos != s->sliderPosition()) s->setSliderPosition(pos);
    }
  });
  // OnChange runs on every value change, SetParams included.
  QObject::connect(sb, &QScrollBar::valueChanged, [self](int) {
    GuardedCall([self] {
      if (self->OnChange) self->OnChange(self);
    });
  });
  SetBounds(0, 0, 121, 17);
}
void TScrollBar::SetKind(TScrollBarKind k) {
  FKind = k;
  Native<QScrollBar>(this)->setOrientation(k == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
}
// The Windows scroll bar's maximum includes the page; Qt's excludes it.
int TScrollBar::Min() const {
  return Native<QScrollBar>(this)->minimum();
}
int TScrollBar::Max() const {
  // Kept apart from the widget, whose maximum has the page taken off.
  return FMax;
}
int TScrollBar::Position() const {
  return Native<QScrollBar>(this)->value();
}
void TScrollBar::SetMin(int v) {
  SetParams(Position(), v, FMax);
}
void TScrollBar::SetMax(int v) {
  SetParams(Position(), Min(), v);
}
void TScrollBar::SetPosition(int v) {
  SetParams(v, Min(), FMax);
}
void TScrollBar::SetParams(int position, int min, int max) {
  // Raises EInvalidOperation when max is below min, before anything changes.
  if (max < min) throw EInvalidOperation("Scroll bar property out of range");
  auto* s = Native<QScrollBar>(this);
  FMax = max;
  // The widget's maximum is max - PageSize + 1, never below min: min 0, max 100 and page 10 give
  // 91, and page 0 gives 100. The 64-bit difference keeps a very low max from overflowing.
  int qmax = std::max(min, FPageSize > 0 ? int(std::max<int64_t>(min, int64_t(max) - FPageSize + 1)) : max);
  s->setRange(min, qmax);
  s->setValue(std::clamp(position, min, qmax));
}
int TScrollBar::SmallChange() const {
  return Native<QScrollBar>(this)->singleStep();
}
void TScrollBar::SetSmallChange(int v) {
  Native<QScrollBar>(this)->setSingleStep(v);
}
int TScrollBar::LargeChange() const {
  return Native<QScrollBar>(this)->pageStep();
}
void TScrollBar::SetLargeChange(int v) {
  Native<QScrollBar>(this)->setPageStep(v);
}
int TScrollBar::PageSize() const {
  return FPageSize;
}
void TScrollBar::SetPageSize(int v) {
  FPageSize = std::max(0, v);
  // A positive page size becomes the page step too. A zero page size leaves LargeChange as it was.
  if (v > 0) Native<QScrollBar>(this)->setPageStep(v);
  SetParams(Position(), Min(), FMax);
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(new TPicture) {
  // Picture changes resize and repaint the image. The destructor clears this handler first.
  FPicture->OnChange = [this](TObject*) { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}
TImage::~TImage() {
  FPicture->OnChange = nullptr;
}
void TImage::SetStretch(bool v) {
  FStretch = v;
  Invalidate();
}
void TImage::SetCenter(bool v) {
  FCenter = v;
  Invalidate();
}
void TImage::SetTransparent(bool v) {
  FTransparent = v;
  Invalidate();
}
void TImage::SetAutoSize(bool v) {
  FAutoSize = v;
  PictureChanged();
}
void TImage::SetProportional(bool v) {
  FProportional = v;
  Invalidate();
}
void TImage::PictureChanged() {
  // Auto size only takes a picture with a positive size, so an empty picture keeps the bounds.
  if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
    SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
  Invalidate();
}
void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  // Nothing is drawn without a picture, so a transparent image shows only its parent.
  if (!g || g->Empty()) return;
  TRect r = ClientRect();
  int w = g->Width(), h = g->Height();
  if (FStretch) {
    if (FProportional) {
      // A proportional stretch scales by the smaller ratio and centres the result. A 50x50 picture
      // in a 200x100 image gives k 2, drawn 100x100 at (50,0). A stretch without proportion fills
      // the whole client rectangle.
      double k = std::min(double(Width()) / w, double(Height()) / h);
      w = int(w * k);
      h = int(h * k);
      r = Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
    }
  } else if (FCenter) {
    r = Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
  } else {
    r = Bounds(0, 0, w, h);
  }
  // The image's Transparent setting applies only to this draw. The graphic's own setting is
  // restored afterwards.
  bool was = g->Transparent();
  if (FTransparent != was) g->SetTransparent(FTransparent);
  Canvas()->StretchDraw(r, g);
  if (FTransparent != was) g->SetTransparent(was);
}

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 105, 105);
}
void TPaintBox::Paint() {
  // OnPaint finds the canvas already set to the control's font and colour.
  Canvas()->Font()->Assign(*Font());
  Canvas()->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}

// ---------------------------------------------------------------------------------------------
// Properties by name

namespace {
struct PropAccess {
  // pkNone when the name is unknown. get, setText and setInt are closures over the component for
  // string and integer properties. list is set only for pkStrings.
  TPropKind kind = pkNone;
  std::function<std::string()> get;
  std::function<void(const std::string&)> setText;
  std::function<void(int)> setInt;
  TStrings* list = nullptr;
};

// Names match without regard to case. Type-specific properties are tried first, then those of any
// control, then Tag for any component. "Text" is the caption for every control except where a type
// earlier in the list claims it.
PropAccess Lookup(TComponent* obj, const std::string& name) {
  PropAccess a;
  auto is = [&](const char* n) { return AnsiSameText(name, n); };
  auto intProp = [&](std::function<int()> g, std::function<void(int)> s) {
    a.kind = pkInteger;
    // Integers are read as decimal text.
    a.get = [g] { return std::to_string(g()); };
    a.setInt = std::move(s);
  };
  auto strProp = [&](std::function<std::string()> g, std::function<void(const std::string&)> s) {
    a.kind = pkString;
    a.get = std::move(g);
    a.setText = std::move(s);
  };
  if (auto* m = dynamic_cast<TMemo*>(obj); m && is("Lines")) {
    a.kind = pkStrings;
    a.list = m->Lines();
    return a;
  }
  if (auto* l = dynamic_cast<TListBox*>(obj); l && is("Items")) {
    a.kind = pkStrings;
    a.list = l->Items();
    return a;
  }
  if (auto* cb = dynamic_cast<TComboBox*>(obj); cb && is("Items")) {
    a.kind = pkStrings;
    a.list = cb->Items();
    return a;
  }
  if (auto* nb = dynamic_cast<TNotebook*>(obj); nb && is("ActivePage")) {
    strProp([nb] { return nb->ActivePage(); }, [nb](const std::string& v) { nb->SetActivePage(v); });
    return a;
  }
  if (auto* e = dynamic_cast<TEdit*>(obj); e && is("MaxLength")) {
    intProp([e] { return e->MaxLength(); }, [e](int v) { e->SetMaxLength(v); });
    return a;
  }
  if (auto* t = dynamic_cast<TTimer*>(obj); t && is("Interval")) {
    intProp([t] { return int(t->Interval()); }, [t](int v) { t->SetInterval(unsigned(v)); });
    return a;
  }
  if (auto* c = dynamic_cast<TControl*>(obj)) {
    if (is("Caption") || is("Text")) {
      strProp([c] { return c->Caption(); }, [c](const std::string& v) { c->SetCaption(v); });
      return a;
    }
    if (is("Hint")) {
      strProp([c] { return c->Hint(); }, [c](const std::string& v) { c->SetHint(v); });
      return a;
    }
    if (is("Left")) {
      intProp([c] { return c->Left(); }, [c](int v) { c->SetLeft(v); });
      return a;
    }
    if (is("Top")) {
      intProp([c] { return c->Top(); }, [c](int v) { c->SetTop(v); });
      return a;
    }
    if (is("Width")) {
      intProp([c] { return c->Width(); }, [c](int v) { c->SetWidth(v); });
      return a;
    }
    if (is("Height")) {
      intProp([c] { return c->Height(); }, [c](int v) { c->SetHeight(v); });
      return a;
    }
    if (is("Color")) {
      // The colour goes both ways as a plain int.
      intProp([c] { return int(c->Color()); }, [c](int v) { c->SetColor(v); });
      return a;
    }
  }
  if (is("Tag")) {
    intProp([obj] { return int(obj->Tag()); }, [obj](int v) { obj->SetTag(v); });
    return a;
  }
  return a;
}
}  // namespace

TPropKind PropertyKind(TComponent* obj, const std::string& name) {
  return obj ? Lookup(obj, name).kind : pkNone;
}

std::string GetPropertyText(TComponent* obj, const std::string& name) {
  if (!obj) return std::string();
  PropAccess a = Lookup(obj, name);
  // Lists are joined with CR LF. An unknown name gives an empty string.
  if (a.kind == pkStrings) {
    std::string s;
    for (int i = 0; i < a.list->Count(); ++i) {
      if (i) s += "\r\n";
      s += a.list->Strings(i);
    }
    return s;
  }
  return a.get ? a.get() : std::string();
}

bool SetPropertyText(TComponent* obj, const std::string& name, const std::string& value,
                     const std::string& separator) {
  if (!obj) return false;
  PropAccess a = Lookup(obj, name);
  switch (a.kind) {
    case pkString:
      a.setText(value);
      return true;
    case pkInteger:
      // The text is converted with StrToInt before it is set.
      a.setInt(StrToInt(value));
      return true;
    case pkStrings: {
      // A blank separator means a comma.
      std::string sep = Trim(separator).empty() ? std::string(",") : separator;
      a.list->BeginUpdate();
      a.list->Clear();
      // Each piece is trimmed. Empty pieces between separators are kept, but an empty last piece
      // is not, so "a, b,,c," gives "a", "b", "" and "c".
      size_t start = 0;
      for (;;) {
        size_t p = value.find(sep, start);
        if (p == std::string::npos) {
          std::string last = Trim(value.substr(start));
          if (!last.empty()) a.list->Add(last);
          break;
        }
        a.list->Add(Trim(value.substr(start, p - start)));
        start = p + sep.size();
      }
      a.list->EndUpdate();
      return true;
    }
    default:
      // An unknown property is not set and gives false.
      return false;
  }
}

// Walks a dotted path from root with FindComponent, keeping the current component when a part
// names the component itself. The part after the last dot goes to prop. For "Form1.Edit1.Text"
// with root named Form1, the result is Edit1 and prop is "Text". A part that matches nothing gives
// null. A path with no dot gives root and the trimmed path.
TComponent* ResolvePropertyPath(TComponent* root, const std::string& path, std::string& prop) {
  std::string rest = Trim(path);
  TComponent* cur = root;
  size_t dot;
  while (cur && (dot = rest.find('.')) != std::string::npos) {
    std::string part = Trim(rest.substr(0, dot));
    rest = rest.substr(dot + 1);
    TComponent* next = cur->FindComponent(part);
    if (!next && cur->Name() == part) next = cur;
    cur = next;
  }
  prop = Trim(rest);
  return cur;
}
