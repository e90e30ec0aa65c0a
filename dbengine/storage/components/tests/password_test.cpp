// Encrypted tables and the session's passwords: without an OnPassword handler the session asks
// through its password dialog, whatever opens the table (the table, its definitions read while it
// is closed, a query's source), and the table opens once the user has given its password. The
// dialog is answered as a user would, through the windows' own input.
#include "dbengine/sql/vxdb_query.h"
#include "dbengine/storage/components/engine_bridge.h"
#include "dbengine/storage/components/tests/comp_fixture.h"
#include "dbengine/storage/components/vxdb_password_dialog.h"
#include "platform/gui/testing.h"

namespace comptest {
namespace {

constexpr const char* kNoRights =
    "VXDB Engine Error # 10498 Insufficient rights to table 'secret.DAT', a password is required";

class PasswordTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    // An application of the test's own, as the program has one.
    FSaved = Application;
    Application = new TApplication(nullptr);
    Application->Initialize();
    CreateTestTable(Path, "secret", {{"ID", etInteger, 0, kAutoInc}, {"S", etString, 10}}, {{"", {1}, true}},
                    "haslo");
    Session->AddPassword("haslo");
    TVXDBTable* T = NewTable("secret");
    T->Open();
    T->AppendRecord({Variant(), "ukryte"});
    T->Close();
    Session->RemoveAllPasswords();
  }
  void TearDown() override {
    vxtest::Pump();
    ComponentsTest::TearDown();
    delete Application;
    Application = FSaved;
    vxtest::Pump();
  }

  // The password dialog showing modally, or nullptr.
  static TVXDBPasswordDialog* ShowingDialog() {
    for (int I = 0; I < Screen->FormCount(); ++I)
      if (auto* D = dynamic_cast<TVXDBPasswordDialog*>(Screen->Forms(I)); D && D->Modal() && D->Visible())
        return D;
    return nullptr;
  }
  // Act answers the next dialog that shows (one answered before may still be closing: the call
  // waits its turn); Shown counts the dialogs answered.
  void WhenAsked(std::function<void(TVXDBPasswordDialog*)> Act, int Waits = 0) {
    Application->QueueCall([this, Act, Waits] {
      TVXDBPasswordDialog* D = ShowingDialog();
      if (D == nullptr || D->Tag() != 0) {
        ASSERT_LT(Waits, 10000) << "no dialog to answer";
        WhenAsked(Act, Waits + 1);
        return;
      }
      D->SetTag(1);
      ++Shown;
      Act(D);
    });
  }
  // Types the password and presses Enter (the default button, OK).
  void AnswerWith(const std::string& Password) {
    WhenAsked([Password](TVXDBPasswordDialog* D) {
      vxtest::TypeText(D->Edit, Password);
      vxtest::KeyStroke(D, VK_RETURN);
    });
  }
  // Escape: the cancel button.
  void Refuse() {
    WhenAsked([](TVXDBPasswordDialog* D) { vxtest::KeyStroke(D, VK_ESCAPE); });
  }

  int Shown = 0;

 private:
  TApplication* FSaved = nullptr;
};

TEST_F(PasswordTest, TheDialogsButtonsFollowItsEditAndAddedPasswords) {
  TVXDBPasswordDialog D(Application, Session);
  D.Show();
  vxtest::Pump();
  EXPECT_EQ(D.Caption(), "Enter password");
  EXPECT_EQ(D.ClientWidth(), 273);
  EXPECT_EQ(D.ClientHeight(), 132);
  EXPECT_EQ(D.GroupBox1->Caption(), "Password");
  EXPECT_EQ(D.Edit->PasswordChar(), '*');
  struct TState {
    bool Add, Remove, OK;
  };
  auto State = [&] {
    return TState{D.AddButton->Enabled(), D.RemoveButton->Enabled(), D.OKButton->Enabled()};
  };
  auto Expect = [&](const char* What, TState Want) {
    SCOPED_TRACE(What);
    const TState Got = State();
    EXPECT_EQ(Got.Add, Want.Add);
    EXPECT_EQ(Got.Remove, Want.Remove);
    EXPECT_EQ(Got.OK, Want.OK);
  };
  Expect("at first", {false, false, false});
  EXPECT_TRUE(D.RemoveAllButton->Enabled());
  vxtest::TypeText(D.Edit, "haslo");
  Expect("with text", {true, true, true});
  EXPECT_EQ(D.Edit->Text(), "haslo");
  vxtest::SaveGrabPng(&D, std::string(VX_TEST_OUTPUT_DIR) + "/password_dialog.png");
  vxtest::Click(D.AddButton, 3, 3);
  EXPECT_EQ(D.Edit->Text(), "");
  EXPECT_TRUE(D.PasswordAdded());
  // After one password was added OK stays usable with the edit empty.
  Expect("added, edit empty", {false, false, true});
  vxtest::TypeText(D.Edit, "x");
  vxtest::KeyStroke(D.Edit, VK_BACK);
  Expect("added, edit emptied again", {false, false, true});
  D.Close();
  // The password added reaches the session: the table opens without asking.
  Session->OnPassword = [](TObject*, bool& Continue) {
    ADD_FAILURE() << "asked for a password the session holds";
    Continue = false;
  };
  TVXDBTable* T = NewTable("secret");
  T->Open();
  EXPECT_EQ(Column(T, "S"), std::vector<std::string>{"ukryte"});
}

TEST_F(PasswordTest, WithoutAHandlerTheSessionAsksThroughItsDialog) {
  TVXDBTable* T = NewTable("secret");
  // Cancelled: the table stays closed with the engine's error.
  Refuse();
  EXPECT_EQ(RaisedMessage([&] { T->Open(); }), kNoRights);
  EXPECT_EQ(Shown, 1);
  EXPECT_FALSE(T->Active());
  // A wrong password added with Add and the right one with OK: the table is tried again and opens.
  WhenAsked([](TVXDBPasswordDialog* D) {
    vxtest::TypeText(D->Edit, "zle");
    vxtest::Click(D->AddButton, 3, 3);
    vxtest::TypeText(D->Edit, "haslo");
    vxtest::Click(D->OKButton, 3, 3);
  });
  T->Open();
  EXPECT_EQ(Shown, 2);
  EXPECT_EQ(Column(T, "S"), std::vector<std::string>{"ukryte"});
  T->Close();
  // OK with a wrong password alone: asked again until the right one comes.
  Session->RemoveAllPasswords();
  AnswerWith("zle");
  AnswerWith("haslo");
  T->Open();
  EXPECT_EQ(Shown, 4);
  EXPECT_EQ(T->RecordCount(), 1);
}

// The definitions of a closed encrypted table, and a query over it, ask as the table itself does.
TEST_F(PasswordTest, DefinitionsOfAClosedTableAndQuerySourcesAskToo) {
  TVXDBTable* T = NewTable("secret");
  AnswerWith("haslo");
  T->IndexDefs()->Update();
  EXPECT_EQ(Shown, 1);
  ASSERT_EQ(T->IndexDefs()->Count(), 1);
  EXPECT_EQ(T->IndexDefs()->Items(0)->Fields, "ID");
  EXPECT_FALSE(T->Active());

  Session->RemoveAllPasswords();
  AnswerWith("haslo");
  T->FieldDefs()->Update();
  EXPECT_EQ(Shown, 2);
  ASSERT_EQ(T->FieldDefs()->Count(), 2);
  EXPECT_EQ(T->FieldDefs()->Items(1)->Name, "S");
  EXPECT_FALSE(T->Active());

  Session->RemoveAllPasswords();
  auto* Q = new TVXDBQuery(Owner);
  Q->SetSessionName(Session->SessionName());
  Q->SetDatabaseName("db");
  Q->SQL()->SetText("SELECT S FROM secret");
  Refuse();
  EXPECT_EQ(RaisedMessage([&] { Q->Open(); }), kNoRights);
  EXPECT_EQ(Shown, 3);
  AnswerWith("haslo");
  Q->Open();
  EXPECT_EQ(Shown, 4);
  EXPECT_EQ(Column(Q, "S"), std::vector<std::string>{"ukryte"});
}

}  // namespace
}  // namespace comptest
