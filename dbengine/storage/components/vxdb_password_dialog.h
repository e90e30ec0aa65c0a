// The password dialog a session shows when a table it opens is encrypted and none of the session's
// passwords is the table's, and no OnPassword handler answers instead. The user adds passwords to
// the session (or removes them); OK adds what the edit holds as well and asks for the table to be
// tried again with the session's passwords.
#pragma once

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"

class TVXDBSession;

class TVXDBPasswordDialog : public TForm {
 public:
  // Session: the session component whose passwords the dialog adds and removes.
  TVXDBPasswordDialog(TComponent* AOwner, TVXDBSession* Session);
  std::string ClassName() const override { return "TVXDBPasswordDialog"; }

  TGroupBox* GroupBox1;  // "Password"
  TEdit* Edit;           // shows '*' for each character
  TButton* AddButton;    // "&Add"
  TButton* RemoveButton;
  TButton* RemoveAllButton;
  TButton* OKButton;  // default, modal result OK
  TButton* CancelButton;

  TVXDBSession* Session() const { return FSession; }
  // A password was added with AddButton since the dialog was made.
  bool PasswordAdded() const { return FPasswordAdded; }

  void EditChange(TObject* Sender);
  void AddButtonClick(TObject* Sender);
  void RemoveButtonClick(TObject* Sender);
  void RemoveAllButtonClick(TObject* Sender);
  void OKButtonClick(TObject* Sender);

 private:
  TVXDBSession* FSession;
  bool FPasswordAdded = false;
};

// Shows the dialog for Session modally (owned by the application while it shows) and frees it:
// true when it ended with OK.
bool PasswordDialog(TVXDBSession* Session);
