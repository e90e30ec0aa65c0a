/*
 * Shows one borderless form at a time over the panel's whole client area. SetClientForm swaps
 * pages by hiding the old form and re-parenting and sizing the new one. A free notification clears
 * the stored pointer when the shown form is freed elsewhere.
 */
#include "app/CPanel.h"

TClearPanel::TClearPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks);
  SetBounds(0, 0, 185, 41);
  SetEraseBackground(false);
}

TClearPanel::~TClearPanel() {
  // The form may outlive the panel, so its notification link back to the panel is dropped here.
  if (FClientForm) FClientForm->RemoveFreeNotification(this);
}

void TClearPanel::SetClientForm(TForm* F) {
  // A double click whose first click brought the new page does not click on it as well.
  if (F && F != FClientForm && Application) Application->DropDoubleClickTail();
  if (FClientForm) FClientForm->Hide();
  if (!F) return;
  // The replaced form stays alive but hidden, and loses its link to the panel.
  if (FClientForm && FClientForm != F) FClientForm->RemoveFreeNotification(this);
  FClientForm = F;
  F->FreeNotification(this);
  F->SetBorderStyle(bsNone);
  F->SetParent(this);
  // The page takes the panel's client size as it is at this moment.
  F->SetBounds(0, 0, ClientWidth(), ClientHeight());
  F->Show();
  F->BringToFront();
}

void TClearPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FClientForm) FClientForm = nullptr;
}
