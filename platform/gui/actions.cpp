/*
 * Runs an action's OnExecute and tells the linked controls about property changes. Controls
 * register callbacks by id, and every Set... of TCustomAction that changes a value calls Change,
 * which calls each registered callback once.
 */
#include "platform/gui/actions.h"

#include <vector>

bool TBasicAction::Execute() {
  // With no OnExecute handler, Execute returns false and nothing runs.
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

int TBasicAction::AddChangeHandler(std::function<void()> Handler) {
  // Ids start at 1 and only increase.
  const int Id = ++FNextHandler;
  FHandlers[Id] = std::move(Handler);
  return Id;
}

void TBasicAction::RemoveChangeHandler(int Id) {
  FHandlers.erase(Id);
}

void TBasicAction::Change() {
  // A handler may unlink its control (and so remove itself) while the others run.
  std::vector<int> Ids;
  // The handlers are walked from a copy of the ids. One added during this walk is not called, and
  // one removed before its turn is skipped.
  for (const auto& H : FHandlers) Ids.push_back(H.first);
  for (int Id : Ids) {
    auto It = FHandlers.find(Id);
    if (It == FHandlers.end()) continue;
    // The handler is copied, so it survives even if it erases its own entry while it runs.
    auto Handler = It->second;
    Handler();
  }
}

// Setting the same value again does not call Change.
#define VX_ACTION_SETTER(Name, Type, Field) \
  void TCustomAction::Set##Name(Type V) {   \
    if (V == Field) return;                 \
    Field = V;                              \
    Change();                               \
  }
VX_ACTION_SETTER(Caption, const std::string&, FCaption)
VX_ACTION_SETTER(Checked, bool, FChecked)
VX_ACTION_SETTER(Enabled, bool, FEnabled)
VX_ACTION_SETTER(Hint, const std::string&, FHint)
VX_ACTION_SETTER(Visible, bool, FVisible)
VX_ACTION_SETTER(ImageIndex, int, FImageIndex)
VX_ACTION_SETTER(ActionList, TActionList*, FActionList)
#undef VX_ACTION_SETTER

bool TCustomAction::Execute() {
  // A disabled action returns false without calling OnExecute.
  return FEnabled && TBasicAction::Execute();
}
