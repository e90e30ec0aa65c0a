/*
 * Builds the password form in code: a group box with a masked edit and Add, Remove and Remove all
 * buttons, and OK and Cancel below it. The edit's change handler enables Add and Remove only while
 * text is typed, and OK while text is typed or once a password has been added. Each button hands
 * the edit's text to the session's password calls. PasswordDialog shows the form modally and
 * reports whether it ended with OK.
 */
#include "dbengine/storage/components/vxdb_password_dialog.h"

#include <memory>

#include "dbengine/storage/components/vxdb_session.h"

namespace {

// The button is owned by Form, which frees it, but shown inside Parent; every button gets the same
// 75 by 25 size.
TButton* AddButtonTo(TForm* Form, TWinControl* Parent, const char* Name, const char* Caption, int Left,
                     int Top) {
  auto* B = new TButton(Form);
  B->SetName(Name);
  B->SetParent(Parent);
  B->SetCaption(Caption);
  B->SetBounds(Left, Top, 75, 25);
  return B;
}

}  // namespace

TVXDBPasswordDialog::TVXDBPasswordDialog(TComponent* AOwner, TVXDBSession* Session)
    : TForm(AOwner), FSession(Session) {
  SetName("VXDBPasswordDialog");
  SetCaption("Enter password");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(273);
  SetClientHeight(132);

  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetName("GroupBox1");
  GroupBox1->SetParent(this);
  GroupBox1->SetCaption("Password");
  GroupBox1->SetBounds(8, 6, 257, 87);

  Edit = new TEdit(this);
  Edit->SetName("Edit");
  Edit->SetParent(GroupBox1);
  Edit->SetPasswordChar('*');
  Edit->SetBounds(12, 20, 233, 21);
  Edit->OnChange = [this](TObject* Sender) { EditChange(Sender); };

  AddButton = AddButtonTo(this, GroupBox1, "AddButton", "&Add", 12, 52);
  // Add, Remove and OK start disabled because the edit starts empty and nothing has been added
  // yet; EditChange keeps them in step from then on.
  AddButton->SetEnabled(false);
  AddButton->OnClick = [this](TObject* Sender) { AddButtonClick(Sender); };
  RemoveButton = AddButtonTo(this, GroupBox1, "RemoveButton", "&Remove", 91, 52);
  RemoveButton->SetEnabled(false);
  RemoveButton->OnClick = [this](TObject* Sender) { RemoveButtonClick(Sender); };
  RemoveAllButton = AddButtonTo(this, GroupBox1, "RemoveAllButton", "Re&move all", 170, 52);
  RemoveAllButton->OnClick = [this](TObject* Sender) { RemoveAllButtonClick(Sender); };

  OKButton = AddButtonTo(this, this, "OKButton", "&OK", 109, 101);
  OKButton->SetDefault(true);
  OKButton->SetEnabled(false);
  OKButton->SetModalResult(mrOk);
  OKButton->OnClick = [this](TObject* Sender) { OKButtonClick(Sender); };
  CancelButton = AddButtonTo(this, this, "CancelButton", "Cancel", 190, 101);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);

  SetActiveControl(Edit);
}

void TVXDBPasswordDialog::EditChange(TObject*) {
  const bool HasText = !Edit->Text().empty();
  AddButton->SetEnabled(HasText);
  RemoveButton->SetEnabled(HasText);
  // After an Add the edit is empty, yet OK stays enabled, so the user can close with only the
  // passwords already given to the session.
  OKButton->SetEnabled(HasText || FPasswordAdded);
}

void TVXDBPasswordDialog::AddButtonClick(TObject*) {
  FSession->AddPassword(Edit->Text());
  FPasswordAdded = true;
  Edit->Clear();
  // Clearing an empty edit changes nothing, so the buttons are set here as well.
  EditChange(Edit);
  Edit->SetFocus();
}

void TVXDBPasswordDialog::RemoveButtonClick(TObject*) {
  // FPasswordAdded is not reset here, so OK stays enabled after Remove even if the removed
  // password was the one added.
  FSession->RemovePassword(Edit->Text());
  Edit->Clear();
  EditChange(Edit);
  Edit->SetFocus();
}

// The edit and the button states are left as they are.
void TVXDBPasswordDialog::RemoveAllButtonClick(TObject*) {
  FSession->RemoveAllPasswords();
  Edit->SetFocus();
}

void TVXDBPasswordDialog::OKButtonClick(TObject*) {
  // The session adds nothing for an empty text.
  FSession->AddPassword(Edit->Text());
}

bool PasswordDialog(TVXDBSession* Session) {
  // The unique_ptr frees the form when the function returns, also when ShowModal raises.
  std::unique_ptr<TVXDBPasswordDialog> Dialog(new TVXDBPasswordDialog(Application, Session));
  return Dialog->ShowModal() == mrOk;
}
