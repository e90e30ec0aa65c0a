// Actions: what a user can do, with its caption, check, enabled state and picture, executed by the
// controls linked to it; a change of the action reaches every control linked to it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/core/classes.h"

class TImageList;

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TBasicAction"; }
  TNotifyEvent OnExecute;
  // Fires OnExecute; false when there is none.
  virtual bool Execute();
  // The controls linked to the action hear its changes; the id is for RemoveChangeHandler.
  int AddChangeHandler(std::function<void()> Handler);
  void RemoveChangeHandler(int Id);

 protected:
  void Change();

 private:
  std::map<int, std::function<void()>> FHandlers;
  int FNextHandler = 0;
};

// The actions of a form, with the image list their ImageIndex points into.
class TActionList : public TComponent {
 public:
  explicit TActionList(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TActionList"; }
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* V) { FImages = V; }

 private:
  TImageList* FImages = nullptr;
};

class TCustomAction : public TBasicAction {
 public:
  explicit TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  std::string ClassName() const override { return "TCustomAction"; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& V);
  bool Checked() const { return FChecked; }
  void SetChecked(bool V);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool V);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& V);
  bool Visible() const { return FVisible; }
  void SetVisible(bool V);
  // The action's picture in its list's images; -1 for none.
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int V);
  TActionList* ActionList() const { return FActionList; }
  void SetActionList(TActionList* V);
  // A disabled action does nothing.
  bool Execute() override;

 private:
  std::string FCaption, FHint;
  bool FChecked = false, FEnabled = true, FVisible = true;
  int FImageIndex = -1;
  TActionList* FActionList = nullptr;
};
