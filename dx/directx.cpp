/*
 * Walks a component's owner chain to the first owner that passes an installable test; with the GUI
 * built in, the default test matches forms.
 */
#include "dx/directx.h"

#ifdef VXDX_HAVE_GUI
#include "platform/gui/controls.h"
#endif

namespace {
TDXFormTest GFormTest = nullptr;
}

void SetDXFormTest(TDXFormTest Test) {
  GFormTest = Test;
}

TComponent* DXFindOwnerForm(const TComponent* Component) {
  if (Component == nullptr) return nullptr;
  TDXFormTest test = GFormTest;
#ifdef VXDX_HAVE_GUI
  if (test == nullptr) test = [](const TComponent* C) { return dynamic_cast<const TForm*>(C) != nullptr; };
#endif
  // With no test at all, the direct owner is returned unchecked.
  if (test == nullptr) return Component->Owner();
  for (TComponent* c = Component->Owner(); c != nullptr; c = c->Owner())
    if (test(c)) return c;
  return nullptr;
}
