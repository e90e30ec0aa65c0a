// The logon dialog of the running program: a student at work on another PC (a real process),
// that PC switched off, the editing rules of a shared database, a save without a group, and a
// delete while another PC changes the students list.
#include <filesystem>
#include <memory>

#include "app/MainForm.h"
#include "app/logon.h"
#include "app/panel.h"
#include "app/tests/scenario.h"
#include "controls/vxbutton.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/gui/testing.h"
#include "tutor/DataModule.h"
#include "tutor/tests/probe_process.h"

using namespace scenario;

namespace {

// Drives the running program through its logon dialog and checks what it leaves behind. Each test
// fills a TInstallFolder with students and configuration, sets start settings (always NoTips), and
// lists steps: named dialogs, awaited messages and their buttons, or triples of a name, a
// condition to wait for and an action. RunProgram then plays those steps against the program, and
// the test checks ExpectClean, the exit status (0 after closing from the menu, 1 after an Abort)
// and the database rows. A probe process standing for another PC lives in a global, so it is
// started in Before and released by a later step or AtEnd within the same test.
std::vector<TStartSetting> NoTips() {
  return {{vx::setting::ShowHintAtStartup, false}};
}

// Global so the step lambdas, which capture no probe, can reach it. Each test that starts it must
// reset it before the test ends, or the process would outlive the test.
std::unique_ptr<TProbeProcess> gOtherPc;

// Returns nullptr when no visible form has that name. The help test uses it both as the condition
// to wait for and as the check that Return closed the window.
TForm* HelpWindow() {
  for (int I = 0; I < Screen->FormCount(); ++I)
    if (TForm* F = Screen->Forms(I); F && F->Visible() && F->Name() == "PopUpHelpForm") return F;
  return nullptr;
}

// One session row is left by the probe's student before the kill. Afterwards only this program's
// row for S is in SESSIONS, and only its own session id is in locks, so a session whose process
// died no longer blocks the logon.
TEST(LogonScenario, StudentAtWorkElsewhereIsRefusedUntilThatPcDies) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala"), T = Folder.AddStudent("Ola");
  TRunOptions O;
  O.Settings = NoTips();
  O.Settings.emplace_back(vx::setting::ShowLogonAtStartup, false);
  O.Settings.emplace_back(vx::setting::LastID_STUDENT, S);
  const std::string Path = Folder.Path();
  O.Before = [Path, S] {
    // The probe logs student S on from a separate process. SCN_CHECK makes the scenario fail at
    // once if that logon did not happen.
    gOtherPc = std::make_unique<TProbeProcess>(VX_SESSION_PROBE, Path, -1, S);
    SCN_CHECK(gOtherPc->LoggedOn());
  };
  O.Steps = {
      // The automatic logon of Ala fails: she is at work on the other PC.
      LogonDialog("the logon dialog",
                  [] {
                    ChooseStudent("Ala");
                    ClickSkin(LogonForm->OkButton);
                  }),
      WaitForMessage("MSG008", "OK"),
      LogonDialog("still there",
                  [&Folder, T] {
                    SCN_CHECK_EQ(Folder.Rows("SESSIONS", "ID_STUDENT"), (std::vector<std::string>{"1"}));
                    // Killing the process stands for the power cut. The retry through Return in
                    // the list must then succeed without any new message.
                    gOtherPc->Kill();  // the other PC loses power
                    ChooseStudent("Ala");
                    PressKey(LogonForm->StudentsBox1, VK_RETURN);
                    (void)T;
                  }),
      WaitForMenu(),
      {"own rows only", nullptr,
       [&Folder, S] {
         SCN_CHECK_EQ(Folder.Rows("SESSIONS", "ID_STUDENT"), (std::vector<std::string>{std::to_string(S)}));
         SCN_CHECK_EQ(Folder.Rows("locks", "ID_SESSION"),
                      (std::vector<std::string>{std::to_string(DM->SessionId)}));
         // Released here, while the program is still running, so the probe never outlives the
         // test.
         gOtherPc.reset();
       }},
      CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  // 0 is what a close through the menu button yields.
  EXPECT_EQ(Run.Status, 0);
}

// Choosing Abort on the MSG008 refusal must end the program with status 1 and write no session of
// its own.
TEST(LogonScenario, AbortAfterARefusedLogonEndsWithoutASession) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = NoTips();
  const std::string Path = Folder.Path();
  O.Before = [Path, S] {
    gOtherPc = std::make_unique<TProbeProcess>(VX_SESSION_PROBE, Path, -1, S);
    SCN_CHECK(gOtherPc->LoggedOn());
  };
  O.Steps = {LogonDialog("the logon dialog", [] { ClickSkin(LogonForm->OkButton); }),
             WaitForMessage("MSG008", "Abort")};
  // Runs after the steps, so the check sees what the program left. The only row must be the one
  // the probe wrote.
  O.AtEnd = [&Folder] {
    SCN_CHECK_EQ(Folder.Rows("SESSIONS", "ID_STUDENT"),
                 (std::vector<std::string>{"1"}));  // the other PC's only
    gOtherPc.reset();
  };
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
}

// A shared database of groups 1 and 2; this installation works with group 2.
void MakeShared(TInstallFolder& Folder, std::vector<TStartSetting>& Settings) {
  // The creator adds the configured group; group 1 is another class, and group 7 is one that was
  // removed since the installation was configured.
  Folder.Exec(
      {"INSERT INTO [group] (ID_GROUP, NAME) VALUES (1, '1a')", "DELETE FROM [group] WHERE ID_GROUP = 7"});
  // Adam belongs to the other class (group 1) and Beata to the configured group 2. The expected
  // rows at the end of the save test show Adam's sex defaulting to M.
  Folder.AddStudent("Adam", 1);
  Folder.AddStudent("Beata", 2, "W");
  // With DBLocal off, the program opens the database at DBPath, the folder's own data, as the
  // shared one.
  Settings.emplace_back(vx::setting::DBLocal, false);
  Settings.emplace_back(vx::setting::DBPath, Folder.DataPath());
}

TEST(LogonScenario, SharedDatabaseWithEditingSwitchedOff) {
  TInstallOptions IO;
  IO.SharedGroup = "2";
  IO.Config = {{"allow_edit", "0"}};
  TInstallFolder Folder(IO);
  TRunOptions O;
  O.Settings = NoTips();
  MakeShared(Folder, O.Settings);
  O.Steps = {LogonDialog("the logon dialog",
                         [] {
                           // Only Beata is listed, because she is the one student of group 2.
                           SCN_CHECK_EQ(LogonForm->StudentsBox1->Items()->Count(), 1);  // only group 2
                           SCN_CHECK(!LogonForm->ShowAtStartupCheckBox->Enabled());
                           SCN_CHECK(LogonForm->ShowAtStartupCheckBox->Checked());
                           // With allow_edit set to "0", Add answers MSG007 and Delete MSG006, and
                           // afterwards the dialog is back on page "0".
                           ClickSkin(LogonForm->AddButton);
                         }),
             WaitForMessage("MSG007", "OK"),
             LogonDialog("delete", [] { ClickSkin(LogonForm->DelButton); }),
             WaitForMessage("MSG006", "OK"),
             LogonDialog("logon",
                         [] {
                           SCN_CHECK_EQ(LogonForm->Notebook->ActivePage(), std::string("0"));
                           ClickSkin(LogonForm->OkButton);
                         }),
             WaitForMenu(),
             {"logged on in group 2", nullptr, [] { SCN_CHECK_EQ(DM->CurrentGroup, 2); }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  // Reads the settings file the run left behind, to show the group of the logon was stored.
  const TPrgReg Stored(TPrgReg::DefaultFileName());
  EXPECT_EQ(vx::setting::LastID_GROUP.Read(&Stored), 2);
  EXPECT_EQ(Folder.Rows("student", "NAME"), (std::vector<std::string>{"Adam", "Beata"}));  // nothing added
}

TEST(LogonScenario, SharedDatabaseSavesTheNewStudentInItsGroup) {
  TInstallOptions IO;
  IO.SharedGroup = "2";
  IO.Config = {{"allow_edit", ""}};  // absent: editing allowed
  TInstallFolder Folder(IO);
  TRunOptions O;
  O.Settings = NoTips();
  MakeShared(Folder, O.Settings);
  O.Steps = {LogonDialog("add", [] { ClickSkin(LogonForm->AddButton); }),
             LogonDialog("name",
                         [] {
                           // The blanks around the typed name are dropped. The expected row shows
                           // the name stored in the database's code page, in group 2, with the sex
                           // that RadioButton2 picks.
                           vxtest::TypeText(LogonForm->Edit1, "  Zo\xC5\xBA\x69\x61  ");  // blanks around go
                           ClickCenter(LogonForm->RadioButton2);
                           PressKey(LogonForm->Edit1, VK_RETURN);
                         }),
             WaitForMenu(), CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Folder.Rows("student", "NAME;ID_GROUP;SEX"),
            (std::vector<std::string>{"Adam|1|M", "Beata|2|W", "Zo\x9F\x69\x61|2|W"}));
}

// Builds the text of a message from the installation's message list, filled with the same
// arguments the program passes. That way WaitForText compares whole texts.
std::string Fmt(const std::string& Id, std::initializer_list<FormatArg> Args) {
  return Format(TInstallFolder::Message(Id), Args);
}

// Every group configuration a teacher can write that names no usable group: the list stays
// empty (never another class's students), the dialog says what is wrong, and a new student is
// saved nowhere, whether the user goes back (OK) or ends the program (Abort).
TEST(LogonScenario, AGroupConfigurationThatNamesNoGroupListsNobodyAndSaysWhy) {
  // Each case holds a group configuration, the expected text, and the picture file name given to
  // the first WaitForText. The text is built from the folder because the message names its data
  // path.
  const struct {
    std::vector<std::pair<std::string, std::string>> Config;
    std::function<std::string(const TInstallFolder&)> Text;
    const char* Png;
  } Cases[] = {
      {{{"id_group", "7"}, {"group", ""}},
       [](const TInstallFolder& F) {
         return Fmt("MSG207", {ExcludeTrailingPathDelimiter(F.DataPath()), 7, "id_group"});
       },
       "logon_group_missing.png"},
      {{{"id_group", "druga"}},
       [](const TInstallFolder& F) {
         return Fmt("MSG206", {ExcludeTrailingPathDelimiter(F.DataPath()), "id_group", "druga"});
       },
       "logon_group_not_a_number.png"},
      {{{"id_group", ""}, {"group", ""}},
       [](const TInstallFolder&) { return TInstallFolder::Message("MSG014"); },
       "logon_group_not_set.png"},
  };
  // Each case gets a fresh folder. The message must appear at the start, again after the new
  // student's name on OK, and once more after Return, where Abort ends the run. The student rows
  // must stay as MakeShared left them.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Png);
    TInstallOptions IO;
    IO.SharedGroup = "2";
    IO.Config = C.Config;
    TInstallFolder Folder(IO);
    TRunOptions O;
    O.Settings = NoTips();
    MakeShared(Folder, O.Settings);
    const std::string Text = C.Text(Folder);
    O.Steps = {WaitForText(Text, "OK", C.Png),
               LogonDialog("the logon dialog",
                           [] {
                             SCN_CHECK_EQ(LogonForm->StudentsBox1->Items()->Count(), 0);
                             ClickSkin(LogonForm->AddButton);
                           }),
               LogonDialog("name",
                           [] {
                             vxtest::TypeText(LogonForm->Edit1, "Jan");
                             PressKey(LogonForm->Edit1, VK_RETURN);
                           }),
               WaitForText(Text, "OK"),
               LogonDialog("again", [] { PressKey(LogonForm->Edit1, VK_RETURN); }),
               WaitForText(Text, "Abort")};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Folder.Rows("student", "NAME"), (std::vector<std::string>{"Adam", "Beata"}));
  }
}

// A shared database this user cannot write (a folder of another account, a share mounted
// read-only): the logon and a new student each say so, naming the folder and the reason, and
// never the "working on another computer" message.
TEST(LogonScenario, AnUnwritableDatabaseIsNamedAtTheFirstWriteThatFails) {
  TInstallOptions IO;
  IO.SharedGroup = "2";
  TInstallFolder Folder(IO);
  TRunOptions O;
  O.Settings = NoTips();
  MakeShared(Folder, O.Settings);
  namespace fs = std::filesystem;
  // Write permission is taken from every file first and from the folder last. Only the folder gets
  // it back after the run, which is enough to let its files be removed.
  for (const auto& F : fs::directory_iterator(Folder.DataPath()))
    fs::permissions(F.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  fs::permissions(Folder.DataPath(),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::unique_ptr<TNoFileOverride> AsAStudent;
  // Created in Before and owned by AsAStudent, so it stays in force for the whole run and lasts
  // until the test ends.
  O.Before = [&AsAStudent] { AsAStudent = std::make_unique<TNoFileOverride>(); };
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder.DataPath());
  // The reason names the current user, and the MSG200 and MSG201 texts embed it together with the
  // folder.
  const std::string Reason = Fmt("MSG211", {GetUserNameStr()});
  O.Steps = {
      LogonDialog("the logon dialog", [] { ClickSkin(LogonForm->OkButton); }),
      WaitForText(Fmt("MSG200", {Dir, Reason}), "OK", "logon_read_only.png"),
      LogonDialog("add", [] { ClickSkin(LogonForm->AddButton); }),
      LogonDialog("name",
                  [] {
                    vxtest::TypeText(LogonForm->Edit1, "Jan");
                    PressKey(LogonForm->Edit1, VK_RETURN);
                  }),
      WaitForText(Fmt("MSG201", {Dir, Reason}), "OK", "new_student_read_only.png"),
      LogonDialog("still on the name", [] { SCN_CHECK_EQ(LogonForm->Edit1->Text(), std::string("Jan")); }),
      LogonDialog("end", [] { ClickSkin(LogonForm->CancelButton); }),
      LogonDialog("abort", [] { ClickSkin(LogonForm->OkButton); }),
      WaitForText(Fmt("MSG200", {Dir, Reason}), "Abort")};
  const TRun Run = RunProgram(Folder, O);
  fs::permissions(Folder.DataPath(), fs::perms::owner_all, fs::perm_options::add);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Folder.Rows("student", "NAME"), (std::vector<std::string>{"Adam", "Beata"}));
  // No session row may exist: the first write that failed was the logon's own.
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_STUDENT").empty());
}

TEST(LogonScenario, DeleteRemovesTheChosenStudentWhileAnotherPcAddsOne) {
  TInstallFolder Folder;
  Folder.AddStudent("A");
  Folder.AddStudent("B");
  Folder.AddStudent("C");
  TRunOptions O;
  O.Settings = NoTips();
  O.Steps = {
      LogonDialog("choose B",
                  [] {
                    ChooseStudent("B");
                    ClickSkin(LogonForm->DelButton);
                  }),
      {"confirm", [] { return MessageDialog() != nullptr; },
       [&Folder] {
         TForm* D = MessageDialog();
         SCN_CHECK_EQ(MessageText(D), TInstallFolder::Message("MSG005"));
         // Meanwhile another PC adds a student who comes first in the list's order.
         Folder.AddStudent("AA", -5);
         Press(D, "Yes");
       }},
      LogonDialog("after the delete",
                  [&Folder] {
                    // Only B is gone, and the new row is kept. The deletion must hit the chosen
                    // student, not whoever now stands at that place in the list.
                    SCN_CHECK_EQ(Folder.Rows("student", "NAME"), (std::vector<std::string>{"A", "C", "AA"}));
                    SCN_CHECK_EQ(LogonForm->StudentsBox1->Items()->Count(), 3);
                    ChooseStudent("A");
                    ClickSkin(LogonForm->OkButton);
                  }),
      WaitForMenu(),
      CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

TEST(LogonScenario, TheLastStudentCannotBeDeleted) {
  TInstallFolder Folder;
  Folder.AddStudent("A");
  TRunOptions O;
  O.Settings = NoTips();
  // Deleting the last student is refused with MSG004. Then the help button must open a page
  // containing "Logowanie", and Return must close that page before the logon goes on.
  O.Steps = {LogonDialog("delete", [] { ClickSkin(LogonForm->DelButton); }),
             WaitForMessage("MSG004", "OK"),
             LogonDialog("help", [] { ClickSkin(LogonForm->HelpButton); }),
             {"the help window", [] { return HelpWindow() != nullptr; },
              [] {
                SCN_CHECK(DocumentShown(HelpWindow()).find("Logowanie") != std::string::npos);
                PressKey(HelpWindow(), VK_RETURN);
              }},
             LogonDialog("logon",
                         [] {
                           SCN_CHECK(HelpWindow() == nullptr);
                           ClickSkin(LogonForm->OkButton);
                         }),
             WaitForMenu(),
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Folder.Rows("student", "NAME"), (std::vector<std::string>{"A"}));
}

}  // namespace
