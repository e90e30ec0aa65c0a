// Pop-up menus: items with captions, checks and clicks, shown at a point of the screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/gui/controls.h"

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;
  std::string ClassName() const override { return "TMenuItem"; }
  std::string Caption;  // "-" is a separator line
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  TNotifyEvent OnClick;
  virtual void Click();

  // The items of a submenu, owned by this one.
  void Add(TMenuItem* Item);
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int Index) const { return FItems[static_cast<size_t>(Index)]; }

 private:
  std::vector<TMenuItem*> FItems;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  std::string ClassName() const override { return "TPopupMenu"; }
  // The menu's items (the root item is the menu's own).
  TMenuItem* Items() const { return FItems.get(); }
  // Whether the control that has the menu opens it by itself.
  bool AutoPopup = true;
  // The control that opened the menu: a press on it that closes the menu goes no further, so that
  // the click that closes a button's menu does not press the button again.
  TControl* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
  // Shows the menu with its top-left corner at X, Y of the screen and returns when it closes; a
  // chosen item's click runs after that. The form that is active is told that a menu of it opens
  // (WM_INITMENU to its window hooks).
  void Popup(int X, int Y);

 private:
  std::unique_ptr<TMenuItem> FItems;
};
