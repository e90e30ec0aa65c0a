// The program started for real on an installation folder: the window modes by screen width, the
// start without a database, the first start on an empty database through the logon dialog, the
// automatic logon and its fall-back, and what the program leaves behind when it closes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/MainForm.h"
#include "app/logon.h"
#include "app/panel.h"
#include "app/tests/scenario.h"
#include "controls/chckfree.h"
#include "controls/vectors.h"
#include "controls/vxbutton.h"
#include "dbengine/storage/file_layer.h"
#include "dx/dxsound.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/core/random.h"
#include "platform/gui/testing.h"
#include "services/EFrm.h"
#include "tutor/DataModule.h"

using namespace scenario;

namespace {

TPrgReg Settings() {
  return TPrgReg(TPrgReg::DefaultFileName());
}

// The student stored for the next start.
int StoredLastStudent() {
  const TPrgReg R = Settings();
  return vx::setting::LastID_STUDENT.Read(&R);
}

TEST(StartupScenario, WindowModeFollowsTheScreenWidth) {
  const struct {
    int Width, Height;
    bool Borderless;
  } Cases[] = {{0, 0, true}, {800, 600, true}, {1024, 768, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Width);
    TInstallFolder Folder;
    const int S = Folder.AddStudent("Ala");
    TRunOptions O;
    O.ScreenWidth = C.Width;
    O.ScreenHeight = C.Height;
    O.Settings = QuietStart(S);
    const bool Borderless = C.Borderless;
    O.Steps = {WaitForMenu(),
               {"geometry", nullptr,
                [Borderless] {
                  SCN_CHECK_EQ(PanelForm->ClientWidth(), 800);
                  SCN_CHECK_EQ(PanelForm->ClientHeight(), 600);
                  SCN_CHECK_EQ(PanelForm->FullScreenCapable, Borderless);
                  SCN_CHECK_EQ(PanelForm->BorderStyle() == bsNone, Borderless);
                  if (Borderless) {
                    SCN_CHECK_EQ(PanelForm->Left(), 0);
                    SCN_CHECK_EQ(PanelForm->Top(), 0);
                  } else {
                    SCN_CHECK_EQ(PanelForm->Left(), (Screen->Width() - PanelForm->Width()) / 2);
                    SCN_CHECK_EQ(PanelForm->Top(), (Screen->Height() - PanelForm->Height()) / 2);
                  }
                  SCN_CHECK_EQ(PanelForm->Caption(), TInstallFolder::Message("AppCaptionDemo"));
                  SCN_CHECK_EQ(Application->Title(), TInstallFolder::Message("AppCaptionDemo"));
                  SCN_CHECK_EQ(DM->CurrentStudent, 1);
                }},
               CloseWithTheMenuButton()};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
    EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
  }
}

// Each start draws other numbers (the words and letters of the generated exercises, the gallery's
// theme, the bomber's town), not the same sequence every run.
TEST(StartupScenario, EachStartDrawsOtherRandomNumbers) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  const std::string Drawn = Folder.Path() + "drawn.txt";
  for (int Run = 0; Run < 2; ++Run) {
    TRunOptions O;
    O.Settings = QuietStart(S);
    O.Steps = {WaitForMenu(),
               {"draw", nullptr,
                [Drawn] {
                  std::ofstream Out(Drawn, std::ios::app);
                  for (int I = 0; I < 4; ++I) Out << Random(1000000000) << ' ';
                  Out << '\n';
                }},
               CloseWithTheMenuButton()};
    ExpectClean(RunProgram(Folder, O));
  }
  std::ifstream In(Drawn);
  std::string First, Second;
  std::getline(In, First);
  std::getline(In, Second);
  EXPECT_FALSE(First.empty());
  EXPECT_NE(First, Second);
}

TEST(StartupScenario, NarrowScreenSaysSoAndEnds) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.ScreenWidth = 640;
  O.ScreenHeight = 480;
  O.Settings = QuietStart(S);
  O.Steps = {{"MSG001", [] { return MessageDialog() != nullptr; },
              [] {
                TForm* D = MessageDialog();
                SCN_CHECK_EQ(MessageText(D), TInstallFolder::Message("MSG001"));
                PressKey(D, VK_RETURN);
              }}};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
}

// A database folder that is not there to open: the first thing the learner sees is a message in
// Polish that names the folder and says what to do; then the program ends through the error window
// and the log, as every start that cannot open its database does.
TEST(StartupScenario, ADatabaseThatIsNotThereIsToldInPolishFirstAndEndsTheProgram) {
  enum TPlace { kNoLocalData, kNoShare, kAFile, kAnEmptyMountPoint };
  const struct {
    const char* What;
    TPlace Place;
    const char* Message;
    const char* Section;
    const char* Class;  // of the report, "" when the engine's own
    const char* Png;
  } Cases[] = {
      {"an installation without its data folder", kNoLocalData, "ERR517", "TDM.DataModuleCreate",
       "EDBNotExists", ""},
      {"a shared folder that is not there", kNoShare, "ERR515", "TDM.DataModuleCreate", "EDBNotExists",
       "startup_no_shared_folder.png"},
      {"a DBPath that names a file", kAFile, "ERR516", "TDM.DataModuleCreate", "EDBNotExists", ""},
      {"the empty mount point of a share that is not mounted", kAnEmptyMountPoint, "ERR518", "TDM.Open", "",
       ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TInstallOptions IO;
    IO.Data = C.Place != kNoLocalData;
    TInstallFolder Folder(IO);
    TRunOptions O;
    std::string Dir = Folder.Path() + "data";
    if (C.Place != kNoLocalData) {
      Dir = Folder.Path() + (C.Place == kNoShare ? "pracownia/vx" : "pracownia");
      if (C.Place == kAFile) std::ofstream(Dir) << "not a folder";
      if (C.Place == kAnEmptyMountPoint) std::filesystem::create_directory(Dir);
      O.Settings = {{vx::setting::DBLocal, false}, {vx::setting::DBPath, Dir}};
    }
    const std::string Text = Format(TInstallFolder::Message(C.Message), {Dir});
    const std::string Class = C.Class;
    O.Steps = {
        {"the message", [] { return MessageDialog() != nullptr || VisibleForm("TErrorForm") != nullptr; },
         [Text, Png = std::string(C.Png)] {
           SCN_CHECK(VisibleForm("TErrorForm") == nullptr);  // the message comes first
           TForm* D = MessageDialog();
           SCN_CHECK(D != nullptr);
           if (!D) return;
           SCN_CHECK_EQ(MessageText(D), Text);
           if (!Png.empty()) vxtest::SaveGrabPng(D, std::string(VX_TEST_OUTPUT_DIR) + "/" + Png);
           Press(D, "OK");
         }},
        {"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
         [Class] {
           auto* E = dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"));
           if (!Class.empty()) SCN_CHECK_EQ(E->ErrClassLabel->Caption(), "Exception Class: " + Class);
           ClickCenter(E->OKBtn);
         }}};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 1);
    // The report lies beside the program and names the step that failed.
    const std::string Log = ProgramLog(Folder);
    EXPECT_NE(Log.find(std::string("Section: ") + C.Section), std::string::npos) << Log;
    if (!Class.empty()) {
      EXPECT_NE(Log.find("Exception Class: " + Class), std::string::npos) << Log;
    }
  }
}

// An installation this user cannot write (as under /usr) gets the user's own database in
// $XDG_DATA_HOME/vx/data; when even that folder cannot be made, the error window names it and
// says why, and the program ends.
TEST(StartupScenario, AUsersDatabaseThatCannotBeMadeIsNamedAndEndsTheProgram) {
  TInstallFolder Folder;
  namespace fs = std::filesystem;
  const fs::perms Write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const auto& F : fs::directory_iterator(Folder.DataPath()))
    fs::permissions(F.path(), Write, fs::perm_options::remove);
  fs::permissions(Folder.DataPath(), Write, fs::perm_options::remove);
  const std::string Data = Folder.Path() + "home-data";  // the user's data folder, read-only too
  fs::create_directory(Data);
  fs::permissions(Data, Write, fs::perm_options::remove);
  std::unique_ptr<TNoFileOverride> AsAStudent;
  TRunOptions O;
  O.Before = [&AsAStudent, Data] {
    setenv("XDG_DATA_HOME", Data.c_str(), 1);
    AsAStudent = std::make_unique<TNoFileOverride>();
  };
  const std::string Text = Format(
      TInstallFolder::Message("ERR200"),
      {Data + "/vx/data", Data + ": " + Format(TInstallFolder::Message("MSG211"), {GetUserNameStr()})});
  O.Steps = {{"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
              [Text] {
                auto* E = dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"));
                SCN_CHECK_EQ(E->ErrMsgLabel->Caption(), Text);
                E->PageControl->SetActivePage(E->ErrorSheet);
                vxtest::Pump();
                vxtest::SaveGrabPng(E, std::string(VX_TEST_OUTPUT_DIR) + "/startup_no_user_database.png");
                E->PageControl->SetActivePage(E->UserSheet);  // the OK button is on that page
                vxtest::Pump();
                ClickCenter(E->OKBtn);
              }}};
  const TRun Run = RunProgram(Folder, O);
  fs::permissions(Folder.DataPath(), fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(Data, fs::perms::owner_all, fs::perm_options::add);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_FALSE(fs::exists(Data + "/vx"));
}

// A component that holds a container, as the program's windows and data module may, and frees it
// with itself.
class TVectorHolder : public TComponent {
 public:
  explicit TVectorHolder(TComponent* Owner) : TComponent(Owner) {}
  ~TVectorHolder() override { delete FVector; }

 private:
  TPointerVector* FVector = new TPointerVector();
};

// The leak report at the program's end comes after the windows and the data module are freed:
// what they held is gone by then and nobody is asked about it. A container that nothing frees is
// still reported (the question answered No, so nothing is written beside the test).
TEST(StartupScenario, TheLeakReportComesAfterTheWindowsAndTheDataAreFreedAndStillNamesALeak) {
  for (const bool Leak : {false, true}) {
    SCOPED_TRACE(Leak ? "a container left alive" : "everything freed");
    TInstallFolder Folder;
    const int S = Folder.AddStudent("Ala");
    const std::string Asked = Folder.Path() + "asked.txt";
    TRunOptions O;
    O.Settings = QuietStart(S);
    O.Steps = {WaitForMenu(),
               {"containers", nullptr,
                [Leak] {
                  new TVectorHolder(PanelForm);
                  new TVectorHolder(DM);
                  if (Leak) new TPointerVector();
                }},
               CloseWithTheMenuButton()};
    O.AtEnd = [Asked] {
      CheckFreeConfirm = [Asked](const std::string& Text, const std::string& Caption) {
        std::ofstream(Asked, std::ios::app) << Caption << ": " << Text << "\n";
        return false;
      };
    };
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
    const std::string Question = FileExists(Asked) ? ReadFileBytes(Asked) : "";
    if (Leak) {
      EXPECT_EQ(Question.rfind(
                    "Warning: CheckFree has found some objects were not freed.\rAdd report to log file '", 0),
                0u)
          << Question;
      EXPECT_NE(Question.find("free_err.log'?\n"), std::string::npos) << Question;
      EXPECT_EQ(std::count(Question.begin(), Question.end(), '\n'), 1);
    } else {
      EXPECT_EQ(Question, "");
    }
  }
}

TEST(StartupScenario, FirstStartOnAnEmptyDatabaseAddsTheStudentAndLogsHimOn) {
  TInstallFolder Folder;
  TRunOptions O;
  O.Settings = {{vx::setting::ShowHintAtStartup, false}};
  O.Steps = {{"the logon dialog", [] { return VisibleForm("TLogonForm") != nullptr && !MessageDialog(); },
              [] { PressKey(LogonForm, VK_RETURN); }},
             WaitForMessage("MSG011", "OK"),
             {"back in the dialog", [] { return !MessageDialog() && VisibleForm("TLogonForm"); },
              [] {
                SCN_CHECK_EQ(LogonForm->Notebook->ActivePage(), std::string("0"));
                ClickSkin(LogonForm->AddButton);
              }},
             {"the new student page", [] { return LogonForm && LogonForm->Notebook->ActivePage() == "1"; },
              [] {
                vxtest::TypeText(LogonForm->Edit1,
                                 "\xC5\x81ukasz");  // typed with AltGr for the Polish letter
                vxtest::Pump();
                SCN_CHECK_EQ(LogonForm->Edit1->Text(), std::string("\xA3ukasz"));
                PressKey(LogonForm->Edit1, VK_RETURN);
              }},
             WaitForMenu(),
             {"logged on", nullptr,
              [&Folder] {
                SCN_CHECK_EQ(Folder.Rows("student", "ID_STUDENT;ID_GROUP;NAME;COURSE;SEX"),
                             (std::vector<std::string>{"1|-1|\xA3ukasz|-1|M"}));
                SCN_CHECK_EQ(Folder.Rows("SESSIONS", "ID_STUDENT;INFO1"),
                             (std::vector<std::string>{"1|" + TInstallFolder::Message("menu")}));
                SCN_CHECK_EQ(Folder.Rows("locks", "ID_STUDENT"), (std::vector<std::string>{"1"}));
                SCN_CHECK(LogonForm == nullptr);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  TPrgReg R = Settings();
  EXPECT_TRUE(vx::setting::ShowLogonAtStartup.Read(&R));
  EXPECT_EQ(vx::setting::LastID_STUDENT.Read(&R), 1);
  EXPECT_TRUE(R.ValueExists(vx::setting::LastID_GROUP.Section, vx::setting::LastID_GROUP.Name));
  EXPECT_EQ(vx::setting::LastID_GROUP.Read(&R), -1);
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
  EXPECT_TRUE(Folder.Rows("locks", "ID_SESSION").empty());
}

TEST(StartupScenario, AutoLogonOfADeletedStudentFallsBackToTheDialog) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S + 5);  // a student removed since the last start
  O.Steps = {{"the logon dialog", [] { return VisibleForm("TLogonForm") != nullptr && !MessageDialog(); },
              [] {
                SCN_CHECK_EQ(LogonForm->StudentsBox1->Items()->Count(), 1);
                SCN_CHECK_EQ(LogonForm->StudentsBox1->Text(), std::string("Ala"));
                ClickSkin(LogonForm->OkButton);
              }},
             WaitForMenu(),
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(StoredLastStudent(), S);
}

// The end of a desktop session: the program closes as its window's close does, also from under a
// dialog, and says it ended in order.
TEST(StartupScenario, SigtermAndSigintCloseTheProgramAsItsWindowDoes) {
  enum TWhere { AtTheMenu, UnderTheAboutBox, InTheLogonDialog };
  const struct {
    int Signal;
    TWhere Where;
  } Cases[] = {{SIGTERM, AtTheMenu}, {SIGINT, UnderTheAboutBox}, {SIGTERM, InTheLogonDialog}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Where);
    TInstallFolder Folder;
    const int S = Folder.AddStudent("Ala");
    TRunOptions O;
    O.Settings = QuietStart(S + 5);  // the logon dialog comes, and the student logged on is stored anew
    const int Signal = C.Signal;
    const TStep Logon = {"the logon dialog",
                         [] { return VisibleForm("TLogonForm") != nullptr && !MessageDialog(); },
                         [] { ClickSkin(LogonForm->OkButton); }};
    const TStep Raise = {"the signal", nullptr, [Signal] { ::raise(Signal); }};
    if (C.Where == InTheLogonDialog) {
      // The dialog ends as its Cancel would: no one was logged on, nothing is stored.
      O.Steps = {{Logon.What, Logon.Ready, Raise.Act}};
    } else {
      O.Steps = {Logon, WaitForMenu(), {"logged on", nullptr, [&Folder] {
                                          SCN_CHECK_EQ(Folder.Rows("SESSIONS", "ID_STUDENT").size(), 1u);
                                        }}};
      if (C.Where == UnderTheAboutBox) {
        O.Steps.push_back({"about", nullptr,
                           [] { ClickSkin(dynamic_cast<TMainForm*>(VisibleForm("TMainForm"))->AboutBtn); }});
        O.Steps.push_back({"the about box",
                           [] {
                             for (int I = 0; I < Screen->FormCount(); ++I)
                               if (TForm* F = Screen->Forms(I);
                                   F && F->Modal() && F->Name() == "MessageForm2")
                                 return true;
                             return false;
                           },
                           Raise.Act});
      } else {
        O.Steps.push_back(Raise);
      }
    }
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
    EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
    EXPECT_TRUE(Folder.Rows("locks", "ID_SESSION").empty());
    EXPECT_EQ(StoredLastStudent(), C.Where == InTheLogonDialog ? S + 5 : S);
  }
}

TEST(StartupScenario, LeavingTheLogonDialogWithoutALogonEndsTheProgram) {
  TInstallFolder Folder;
  Folder.AddStudent("Ala");
  TRunOptions O;
  O.Steps = {
      {"the logon dialog", [] { return VisibleForm("TLogonForm") != nullptr; }, [] { LogonForm->Close(); }}};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  TPrgReg R = Settings();
  EXPECT_FALSE(R.ValueExists(vx::setting::LastID_STUDENT.Section, vx::setting::LastID_STUDENT.Name));
  // No tip after the end.
  EXPECT_FALSE(R.ValueExists(vx::setting::HintNumber.Section, vx::setting::HintNumber.Name));
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
}

TEST(StartupScenario, MissingMainArchiveIsReportedAndEndsTheProgram) {
  TInstallFolder Folder;
  Folder.AddStudent("Ala");
  std::remove((Folder.Path() + "interface.zlb").c_str());
  TRunOptions O;
  O.Steps = {{"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
              [] { ClickCenter(dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"))->OKBtn); }}};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  const std::string Log = ProgramLog(Folder);
  EXPECT_NE(Log.find("Section: TPanelForm.FormCreate:01"), std::string::npos) << Log;
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
}

TEST(StartupScenario, AnErrorInTheLoopIsReportedAndEndsWithStatusOne) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Steps = {
      WaitForMenu(),
      {"a fault in a handler", nullptr,
       [] { Application->QueueCall([] { throw EConvertError("'x' is not a valid integer value"); }); }},
      {"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
       [] { ClickCenter(dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"))->OKBtn); }}};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  // The session is logged out on the way down all the same.
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
  EXPECT_TRUE(Folder.Rows("locks", "ID_SESSION").empty());
}

// The program runs without its levels, keyboard layouts and sounds; it says so once, at the start,
// naming each file, and the log has the details.
TEST(StartupScenario, MissingLevelsKeyboardsAndSoundsAreSaidOnceAndTheProgramRuns) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  for (const char* F : {"vx.zlb", "keyboards.zlb"}) std::remove((Folder.Path() + F).c_str());
  std::ofstream(Folder.Path() + "sounds.zlb", std::ios::binary) << "not an archive";
  TRunOptions O;
  O.Settings = QuietStart(S);
  const std::string P = Folder.Path();
  O.Steps = {{"the message", [] { return MessageDialog() != nullptr; },
              [P] {
                std::string Text = Format(TInstallFolder::Message("ERR610"), {P + "keyboards.zlb"}) +
                                   "\r\n\r\n" + Format(TInstallFolder::Message("ERR611"), {P + "vx.zlb"});
                // The sounds are read only where the sound device works.
                if (PanelForm->DXSound->Initialized())
                  Text += "\r\n\r\n" + Format(TInstallFolder::Message("ERR612"), {P + "sounds.zlb"});
                SCN_CHECK_EQ(MessageText(MessageDialog()), Text);
                Press(MessageDialog(), "OK");
              }},
             WaitForMenu(),
             {"said once", nullptr, [] { SCN_CHECK(MessageDialog() == nullptr); }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  const std::string Log = ProgramLog(Folder);
  EXPECT_NE(Log.find("vx.zlb"), std::string::npos) << Log;
  EXPECT_NE(Log.find("keyboards.zlb"), std::string::npos) << Log;
}

// A settings file far beyond any real one (50 MB of keys would hold the start for minutes) is not
// read: the user is told which file it is and what to do, the program runs on its defaults (so the
// logon dialog comes), and the file is left exactly as it was, though the run writes settings.
TEST(StartupScenario, ASettingsFileFarBeyondARealOneIsNamedAndLeftAsItIs) {
  TInstallOptions IO;
  IO.Hints = false;
  TInstallFolder Folder(IO);
  const int S = Folder.AddStudent("Ala");
  const std::string Ini = Folder.Path() + "config/Velmora/VX2.ini";
  std::filesystem::create_directories(Folder.Path() + "config/Velmora");
  std::string Content =
      "[Options]\nShowLogonAtStartup=0\nShowHintAtStartup=0\nLastID_STUDENT=" + std::to_string(S) +
      "\nHintNumber=4\n";
  for (int I = 0; Content.size() <= kMaxSettingsFileSize; ++I)
    Content += "Klucz" + std::to_string(I) + "=1\n";
  std::ofstream(Ini, std::ios::binary) << Content;
  TRunOptions O;
  O.Steps = {
      WaitForText(Format(TInstallFolder::Message("ERR630"), {Ini}), "OK", "startup_settings_too_big.png"),
      LogonDialog("the logon dialog of the defaults",
                  [] {
                    ChooseStudent("Ala");
                    ClickSkin(LogonForm->OkButton);
                  }),
      WaitForMenu(), CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_TRUE(ReadFileBytes(Ini) == Content);
  const std::string Log = ProgramLog(Folder);
  EXPECT_NE(Log.find(Ini), std::string::npos) << Log;
}

// A settings file this account cannot read: one a run as root left behind, 0600 and root's (here
// another account's file, read without the superuser's override), or a folder in its place. It
// names the class's shared database, which the program cannot know: the start says which file it
// is and what to do, runs on the defaults (the local database, the logon dialog), and the file is
// left exactly as it was, though the logon and the close write settings.
TEST(StartupScenario, ASettingsFileThatCannotBeReadIsNamedAndNeverWritten) {
  namespace fs = std::filesystem;
  for (const bool AFolder : {false, true}) {
    SCOPED_TRACE(AFolder ? "a folder in its place" : "a file this account may not read");
    TInstallOptions IO;
    IO.Hints = false;
    TInstallFolder Folder(IO);
    Folder.AddStudent("Ala");
    const std::string Ini = Folder.Path() + "config/Velmora/VX2.ini";
    fs::create_directories(Folder.Path() + "config/Velmora");
    const std::string Content = "[DbOptions]\nDBLocal=0\nDBPath=" + Folder.Path() +
                                "share\n\n[Options]\nShowLogonAtStartup=0\nShowHintAtStartup=0\n";
    if (AFolder) {
      fs::create_directory(Ini);
    } else {
      std::ofstream(Ini, std::ios::binary) << Content;
      ASSERT_EQ(::chown(Ini.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(Ini.c_str(), 0600), 0);
    }
    std::unique_ptr<TNoFileOverride> AsAStudent;
    TRunOptions O;
    O.Before = [&AsAStudent] { AsAStudent = std::make_unique<TNoFileOverride>(); };
    const std::string Local = ExcludeTrailingPathDelimiter(Folder.DataPath());
    O.Steps = {WaitForText(Format(TInstallFolder::Message("ERR635"), {Ini, GetUserNameStr()}), "OK",
                           AFolder ? "" : "startup_settings_unreadable.png"),
               LogonDialog("the logon dialog of the defaults",
                           [Local] {
                             SCN_CHECK(DM->DBLocal);
                             SCN_CHECK_EQ(DM->DatabaseFolder(), Local);
                             ChooseStudent("Ala");
                             ClickSkin(LogonForm->OkButton);
                           }),
               WaitForMenu(), CloseWithTheMenuButton()};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
    struct stat St;
    ASSERT_EQ(::lstat(Ini.c_str(), &St), 0);
    if (AFolder) {
      EXPECT_TRUE(S_ISDIR(St.st_mode));
      EXPECT_TRUE(fs::is_empty(Ini));
    } else {
      EXPECT_TRUE(S_ISREG(St.st_mode));
      EXPECT_EQ(St.st_uid, 65534u);
      EXPECT_EQ(St.st_mode & 07777, 0600u);
      EXPECT_TRUE(ReadFileBytes(Ini) == Content);
    }
    // Nothing was left beside it either (a half-written replacement).
    EXPECT_EQ(
        std::distance(fs::directory_iterator(Folder.Path() + "config/Velmora"), fs::directory_iterator()), 1);
    const std::string Log = ProgramLog(Folder);
    EXPECT_NE(Log.find(Ini + ": cannot be read"), std::string::npos) << Log;
  }
}

// A table damaged on the disk (practice.DAT cut short, as a crash or a full disk leaves it, or its
// index emptied) cannot be opened. The user is told first, in Polish, which table of which folder
// and the command that repairs it, never the engine's English words; then the error window reports
// it in its own words, as every failure the program cannot handle, and the program ends.
TEST(StartupScenario, ATableThatCannotBeOpenedIsNamedWithItsRepairBeforeTheProgramEnds) {
  const struct {
    const char* File;
    bool Emptied;  // else cut short by three bytes
    const char* Png;
  } Cases[] = {{"practice.DAT", false, "startup_damaged_table.png"}, {"practice.IDX", true, ""}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    TInstallFolder Folder;
    const int S = Folder.AddStudent("Ala");
    Folder.Exec({"INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM) VALUES (1, -1, 100)",
                 "INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM) VALUES (1, -1, 120)"});
    const std::string Table = Folder.DataPath() + C.File;
    std::filesystem::resize_file(Table, C.Emptied ? 0 : std::filesystem::file_size(Table) - 3);
    TRunOptions O;
    O.Settings = QuietStart(S);
    const std::string Dir = ExcludeTrailingPathDelimiter(Folder.DataPath());
    const std::string Text =
        Format(TInstallFolder::Message("ERR510"),
               {Dir, Format(TInstallFolder::Message("ERR500"), {"practice", C.File, Dir})});
    const std::string File = C.File;
    O.Steps = {WaitForText(Text, "OK", C.Png),
               {"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
                [File] {
                  auto* E = dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"));
                  SCN_CHECK_EQ(E->Caption(), std::string("Internal Application Error"));
                  SCN_CHECK_EQ(E->ErrClassLabel->Caption(), std::string("Exception Class: EVXDBEngineError"));
                  SCN_CHECK(E->ErrMsgLabel->Caption().find(File) != std::string::npos);
                  ClickCenter(E->OKBtn);
                }}};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 1);
    const std::string Log = ProgramLog(Folder);
    EXPECT_NE(Log.find("Section: TDM.Open\r\nException Class: EVXDBEngineError"), std::string::npos) << Log;
    EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
  }
}

// Bits flipped in the header of statcalc.DAT left it counting 3 of the table's 15 records. The
// start names the table with its repair, in Polish, as for a table that cannot be read, instead of
// going on with a fifth of the table.
TEST(StartupScenario, ATableWhoseHeaderCountsFewerRecordsThanItsFileIsNamedWithItsRepair) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  std::vector<std::string> Rows;
  for (int I = 1; I <= 15; ++I)
    Rows.push_back("INSERT INTO statcalc (ID_PRACTICE, [KEY], CPM, ID_STUDENT) VALUES (" + std::to_string(I) +
                   ", 65, 100, 1)");
  Folder.Exec(Rows);
  {
    std::fstream F(Folder.DataPath() + "statcalc.DAT", std::ios::in | std::ios::out | std::ios::binary);
    const uint32_t Next = 4;  // records 1 to 3
    F.seekp(13).write(reinterpret_cast<const char*>(&Next), 4);
  }
  TRunOptions O;
  O.Settings = QuietStart(S);
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder.DataPath());
  const std::string Text =
      Format(TInstallFolder::Message("ERR510"),
             {Dir, Format(TInstallFolder::Message("ERR500"), {"statcalc", "statcalc.DAT", Dir})});
  O.Steps = {WaitForText(Text, "OK", "startup_miscounted_table.png"),
             {"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
              [] { ClickCenter(dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"))->OKBtn); }}};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_NE(ProgramLog(Folder).find("statcalc.DAT"), std::string::npos);
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_SESSION").empty());
}

// The log of commits as a copy from before saves that came after it holds it: its header names
// another start of the machine than this one (the PCs restarted since), its checksum made anew.
std::string AsWrittenBeforeARestart(std::string Log) {
  for (size_t I = 44; I < 60; ++I) Log[I] = '\x5A';
  uint32_t C = 0xFFFFFFFFu;
  for (size_t I = 0; I < 60; ++I) {
    C ^= static_cast<uint8_t>(Log[I]);
    for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
  }
  C = ~C;
  for (size_t I = 0; I < 4; ++I) Log[60 + I] = static_cast<char>(C >> (8 * I));
  return Log;
}

// A log of commits that is not what it should be is set aside by the first table the program
// opens: no log at all, or the folder's own log from before the last saves, put back from a copy
// after the PCs restarted. The teacher is told at the start, in Polish, what it is and what to do,
// and the program goes on with its tables as they are, every save in them.
TEST(StartupScenario, ALogOfCommitsSetAsideIsNamedToTheTeacherAndTheProgramGoesOn) {
  for (const bool Older : {false, true}) {
    SCOPED_TRACE(Older ? "an older log put back after a restart" : "no log at all");
    TInstallFolder Folder;
    const int S = Folder.AddStudent("Ala");
    const std::string Insert = "INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM) VALUES (1, -1, ";
    std::string Log(1000, 'q');
    std::vector<std::string> Saved = {"100"};
    if (!Older) {
      Folder.Exec({Insert + "100)"});
    } else {
      TFolderSession Class(Folder.DataPath());
      Class.Exec({Insert + "100)"});
      Log = AsWrittenBeforeARestart(ReadFileBytes(Folder.DataPath() + "VXDB.JNL"));
      ASSERT_GT(Log.size(), 512u);
      Class.Exec({Insert + "110)", Insert + "120)"});
      Saved = {"100", "110", "120"};
    }
    std::ofstream(Folder.DataPath() + "VXDB.JNL", std::ios::binary | std::ios::trunc) << Log;
    TRunOptions O;
    O.Settings = QuietStart(S);
    const std::string Dir = ExcludeTrailingPathDelimiter(Folder.DataPath());
    const std::string Text = Format(TInstallFolder::Message("ERR520"), {Dir, "VXDB.JNL.damaged-1", Dir});
    O.Steps = {WaitForText(Text, "OK", Older ? "startup_kept_older_log.png" : "startup_kept_log.png"),
               WaitForMenu(), CloseWithTheMenuButton()};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
    EXPECT_TRUE(std::filesystem::exists(Folder.DataPath() + "VXDB.JNL.damaged-1"));
    EXPECT_EQ(Folder.Rows("practice", "CPM"), Saved);
  }
}

// Saves that a class made in a program of its own, each acknowledged, whose writes in place a
// power cut then lost: the folder's log alone holds them.
void SavesLostToAPowerCut(const std::string& Dir, const std::vector<std::string>& Statements) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    KeepUnsyncedWrites(true);
    // The program never closes: the cut ends it.
    auto* Class = new TFolderSession(Dir);
    Class->Exec(Statements);
    DropUnsyncedWrites();
    _exit(0);
  }
  int Status = -1;
  ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
}

// After a power cut the class's folder is copied (cp -a), packed with the README's tar backup or
// moved before any PC starts, and the copy is what the program opens: every save the class made
// before the cut is there, and the start says nothing of a log set aside.
TEST(StartupScenario, AFolderCopiedOrRestoredAfterAPowerCutKeepsTheSavesBeforeTheCut) {
  const struct {
    const char* What;
    const char* AfterTheCut;  // in the installation folder, before any program opens the database
    const char* BeforeTheStart;
  } Cases[] = {
      {"a copy made with cp -a put in place of the folder", "cp -a data kopia",
       "mv data data-stare && cp -a kopia data"},
      {"the README's tar backup unpacked in place of the folder", "tar -czf vx-kopia.tar.gz data",
       "mv data data-stare && tar -xzf vx-kopia.tar.gz"},
      {"the folder moved away and back", "mv data gdzie-indziej", "mv gdzie-indziej data"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TInstallFolder Folder;
    const int S = Folder.AddStudent("Ala");
    const std::string Insert = "INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM) VALUES (1, -1, ";
    std::vector<std::string> Saves, Saved;
    for (int Cpm = 100; Cpm < 130; Cpm += 2) {
      Saves.push_back(Insert + std::to_string(Cpm) + ")");
      Saved.push_back(std::to_string(Cpm));
    }
    SavesLostToAPowerCut(Folder.DataPath(), Saves);
    for (const char* Command : {C.AfterTheCut, C.BeforeTheStart})
      ASSERT_EQ(std::system(("cd " + Folder.Path() + " && " + Command).c_str()), 0) << Command;
    TRunOptions O;
    O.Settings = QuietStart(S);
    O.Steps = {WaitForMenu(), CloseWithTheMenuButton()};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
    EXPECT_FALSE(std::filesystem::exists(Folder.DataPath() + "VXDB.JNL.damaged-1"));
    EXPECT_EQ(Folder.Rows("practice", "CPM"), Saved);
  }
}

// The student table's files are another table's (a restore gone wrong put netstat's in their place).
// The start says which table lacks which field, and the command that checks it, instead of ending
// later on "Field 'COURSE' not found".
TEST(StartupScenario, ATableWithAnotherTablesFieldsIsNamedAtTheStartWithItsCheck) {
  TInstallFolder Folder;
  namespace fs = std::filesystem;
  for (const char* Ext : {".DAT", ".IDX"})
    fs::copy_file(Folder.DataPath() + "netstat" + Ext, Folder.DataPath() + "student" + Ext,
                  fs::copy_options::overwrite_existing);
  TRunOptions O;
  O.Settings = QuietStart(1);
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder.DataPath());
  const std::string Text =
      Format(TInstallFolder::Message("ERR510"),
             {Dir, Format(TInstallFolder::Message("ERR504"), {"student", "ID_GROUP", "student.DAT", Dir})});
  O.Steps = {WaitForText(Text, "OK", "startup_foreign_table.png"),
             {"the error window", [] { return VisibleForm("TErrorForm") != nullptr; },
              [] { ClickCenter(dynamic_cast<TErrorForm*>(VisibleForm("TErrorForm"))->OKBtn); }}};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_NE(ProgramLog(Folder).find("student.DAT has no field ID_GROUP"), std::string::npos);
}

}  // namespace
