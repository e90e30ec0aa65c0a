/*
 * Shows a TPopupMenu by building a modal Qt menu from its item tree on each Popup call and running
 * it until it closes. Fill turns visible items into separators, submenus or actions, and records
 * the triggered leaf through a reference to Popup's local. NoReplayFilter watches presses on the
 * open menu. The chosen item's Click runs only after exec returns.
 */
#include "platform/gui/menus.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "platform/gui/controlimpl.h"

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
TMenuItem::~TMenuItem() = default;

void TMenuItem::Click() {
  // A disabled item also ignores a direct call, not only a choice from the menu.
  if (Enabled && OnClick) OnClick(this);
}

void TMenuItem::Add(TMenuItem* Item) {
  // Null is ignored; the same item can be added twice.
  if (Item) FItems.push_back(Item);
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}
TPopupMenu::~TPopupMenu() {
  // The items added to the root belong to it.
  for (int i = FItems->Count() - 1; i >= 0; --i) delete FItems->Items(i);
}

namespace {

// Builds the Qt menu of an item's children; Chosen becomes the item whose action was triggered.
void Fill(QMenu* menu, const TMenuItem* parent, TMenuItem*& chosen) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible) continue;
    if (item->Caption == "-") {
      menu->addSeparator();
      continue;
    }
    // An item with children becomes a submenu, so its own OnClick is never reached from the menu.
    if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(ToQ(item->Caption));
      sub->setEnabled(item->Enabled);
      Fill(sub, item, chosen);
      continue;
    }
    QAction* a = menu->addAction(ToQ(item->Caption));
    a->setEnabled(item->Enabled);
    a->setCheckable(item->Checked);
    a->setChecked(item->Checked);
    // chosen is captured by reference, which holds only because exec in Popup blocks until the
    // menu closes while that local still exists.
    QObject::connect(a, &QAction::triggered, [item, &chosen] { chosen = item; });
  }
}

// Keeps the press that closes the menu from reaching the control that opened it.
class NoReplayFilter : public QObject {
 public:
  NoReplayFilter(QMenu* menu, const TControl* owner) : menu_(menu), owner_(owner) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // IsLive guards against an owner destroyed while the menu was open.
    if (o == menu_ && e->type() == QEvent::MouseButtonPress && owner_ && IsLive(owner_)) {
      const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      const TPoint origin = owner_->ClientToScreen(TPoint(0, 0));
      // A press outside the menu but inside the owner's screen rectangle sets WA_NoMouseReplay, so
      // Qt does not resend that press to the owner after closing.
      const QRect r(origin.X, origin.Y, owner_->Width(), owner_->Height());
      if (!menu_->rect().contains(menu_->mapFromGlobal(at)) && r.contains(at))
        menu_->setAttribute(Qt::WA_NoMouseReplay);
    }
    // Returning false lets the press go on to the menu, which closes as usual.
    return false;
  }

 private:
  QMenu* menu_;
  const TControl* owner_;
};

}  // namespace

void TPopupMenu::Popup(int X, int Y) {
  EnsureQtApp();
  // OnPopup runs before the Qt menu is built, so changes it makes to the items show in this
  // opening.
  if (OnPopup) OnPopup(this);
  if (TForm* f = Screen ? Screen->ActiveForm() : nullptr) {
    TMessage m{WM_INITMENU, 0, 0, 0};
    f->CallWindowHooks(m);
  }
  TMenuItem* chosen = nullptr;
  QMenu menu;
  Fill(&menu, FItems.get(), chosen);
  NoReplayFilter filter(&menu, PopupComponent);
  menu.installEventFilter(&filter);
  menu.exec(QPoint(X, Y));
  menu.removeEventFilter(&filter);
  // The click runs through GuardedCall only after the menu has closed and the filter is removed.
  if (chosen) GuardedCall([chosen] { chosen->Click(); });
}
