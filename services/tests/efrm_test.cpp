// The error window and the error log as the application's exception handler: an exception thrown
// in an event handler shows the window, appends the report with the user's notes, and ends the
// application; the event loop itself never falls over.
#include "services/EFrm.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/gui/tests/gui_fixture.h"
#include "services/tests/test_archive.h"

namespace {

// The 79-character separator that closes every report.
const std::string Rule(79, '=');

// The error window that is showing modally, or nullptr.
TErrorForm* ShowingErrorForm() {
  // Only a TErrorForm that is both modal and visible counts as showing.
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (auto* F = dynamic_cast<TErrorForm*>(Screen->Forms(i)); F && F->Modal() && F->Visible()) return F;
  return nullptr;
}

// Visible labels only, in the parent's control order, so hidden labels drop out of the compared
// list.
std::vector<std::string> LabelsOn(TWinControl* Parent) {
  std::vector<std::string> V;
  for (int i = 0; i < Parent->ControlCount(); ++i)
    if (auto* L = dynamic_cast<TLabel*>(Parent->Controls(i)); L && L->Visible()) V.push_back(L->Caption());
  return V;
}

class ErrorFormTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Logger.SetLogFolder(Dir.Path());
    Logger.SetFileName("vx.log");
    Logger.SetTerminateAfterLogging(true);
    // A fixed time of 14:07 on 10 Dec 2026, which the reports print as "02:07 pm on 12/10/26".
    Logger.Clock = [] { return EncodeDate(2026, 12, 10) + EncodeTime(14, 7, 0, 0); };
    InstallErrorLog(&Logger);
  }
  void TearDown() override {
    // Cleared so that no later test sends exceptions to this fixture's logger once the logger is
    // destroyed.
    Application->OnException = nullptr;
    GuiTest::TearDown();
  }
  // A main form with a button whose click runs Handler; the button is clicked once the loop runs.
  TButton* MainWithButton(std::function<void()> Handler) {
    TForm* Main = nullptr;
    Application->CreateForm(Main);
    Main->SetBounds(0, 0, 200, 100);
    auto* Btn = new TButton(Main);
    Btn->SetName("StartBtn");
    Btn->SetParent(Main);
    Btn->SetBounds(10, 10, 80, 25);
    Btn->OnClick = [Handler](TObject*) { Handler(); };
    // The click is queued from OnShow, so it happens inside Application->Run's loop, where the
    // exception handler is active.
    Main->OnShow = [Btn](TObject*) { Application->QueueCall([Btn] { vxtest::Click(Btn, 5, 5); }); };
    return Btn;
  }

  TTempDir Dir;
  TfmELogger Logger;
};

TEST_F(ErrorFormTest, WindowHoldsTheFixedTextsAndOpensOnAnEmptyFocusedMemo) {
  std::unique_ptr<TErrorForm> F(new TErrorForm(nullptr));
  EXPECT_EQ(F->Caption(), "Internal Application Error");
  EXPECT_EQ(F->Position(), poScreenCenter);
  ASSERT_EQ(F->PageControl->PageCount(), 2);
  EXPECT_EQ(F->PageControl->Pages(0)->Caption(), "User");
  EXPECT_EQ(F->PageControl->Pages(1)->Caption(), "Error");
  EXPECT_EQ(LabelsOn(F->UserSheet),
            (std::vector<std::string>{"An Internal Application Error has occurred.",
                                      "In order to assist us in finding the cause of the error, please enter",
                                      "in the space below what you were doing at the time the error",
                                      "occurred."}));
  EXPECT_EQ(LabelsOn(F->ErrorSheet), (std::vector<std::string>{"Error Class:", "", "Error Message:", ""}));
  EXPECT_EQ(F->UserMemo->Parent(), F->UserSheet);
  EXPECT_EQ(F->OKBtn->Caption(), "&OK");
  EXPECT_TRUE(F->OKBtn->Default());
  EXPECT_EQ(F->OKBtn->ModalResult(), mrOk);
  EXPECT_TRUE(F->ErrMsgLabel->WordWrap());

  // Left on the other page with old notes: showing brings back the 'User' page, empty and focused.
  F->PageControl->SetActivePage(F->ErrorSheet);
  F->UserMemo->SetText("old notes");
  bool Checked = false;
  // Queued before ShowModal, so it runs inside the modal loop while the window is up.
  Application->QueueCall([&] {
    EXPECT_EQ(F->PageControl->ActivePage(), F->UserSheet);
    EXPECT_EQ(F->UserMemo->Text(), "");
    vxtest::Pump();  // the focus arrives with the window's activation
    EXPECT_TRUE(vxtest::HasFocus(F->UserMemo));
    Checked = true;
    // Enter reaches the Default OK button, whose mrOk result closes the window and ends ShowModal.
    vxtest::KeyStroke(F->OKBtn, VK_RETURN);
  });
  EXPECT_EQ(F->ShowModal(), mrOk);
  EXPECT_TRUE(Checked);
}

TEST_F(ErrorFormTest, ClickHandlerExceptionShowsTheWindowAppendsTheReportAndTerminates) {
  // An earlier report stays in the file.
  std::ofstream(Dir.Path() + "/vx.log", std::ios::binary) << "earlier report\r\n";
  std::vector<std::string> Shown;
  MainWithButton([&] {
    Logger.SetSection("TMainForm.StartBtnClick");
    // Queued before the throw. It runs once the error window's modal loop starts pumping, then
    // types notes and presses OK.
    Application->QueueCall([&] {
      TErrorForm* F = ShowingErrorForm();
      ASSERT_NE(F, nullptr);
      Shown = {F->ErrClassLabel->Caption(), F->ErrMsgLabel->Caption(),
               F->PageControl->ActivePage()->Caption()};
      // Here the report goes to the configured folder, and the log file label stays hidden. The
      // fallback test below shows it.
      EXPECT_FALSE(F->LogFileLabel->Visible());
      vxtest::TypeText(F->UserMemo, "Kliknalem Start");
      // Enter in the memo splits the notes into two lines, which appear as two report lines.
      vxtest::KeyStroke(F->UserMemo, VK_RETURN);
      vxtest::TypeText(F->UserMemo, "i nic");
      vxtest::Click(F->OKBtn, 5, 5);
    });
    throw EConvertError("'abc' is not a valid integer value");
  });
  // Run returns only because the handler terminates the application after logging.
  Application->Run();

  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(ShowingErrorForm(), nullptr);
  EXPECT_EQ(Shown, (std::vector<std::string>{"Exception Class: EConvertError",
                                             "'abc' is not a valid integer value", "User"}));
  // The time comes from the fixture's clock, and the notes follow the empty line and "User
  // Notes:".
  EXPECT_EQ(ReadFileBytes(Dir.Path() + "/vx.log"),
            "earlier report\r\n"
            "Application Error at 02:07 pm on 12/10/26\r\n"
            "Section: TMainForm.StartBtnClick\r\n"
            "Exception Class: EConvertError\r\n"
            "Exception Message: 'abc' is not a valid integer value\r\n"
            "\r\n"
            "User Notes:\r\n"
            "Kliknalem Start\r\n"
            "i nic\r\n" +
                Rule + "\r\n");
}

TEST_F(ErrorFormTest, WithoutTheTerminateFlagTheLoopGoesOnAndEachExceptionIsReported) {
  // With the flag off, the handler must leave the loop running after each report.
  Logger.SetTerminateAfterLogging(false);
  int Windows = 0;
  auto CloseWindow = [&] {
    Application->QueueCall([&] {
      TErrorForm* F = ShowingErrorForm();
      ASSERT_NE(F, nullptr);
      ++Windows;
      // OK without typing, so neither report gets a notes block.
      vxtest::Click(F->OKBtn, 5, 5);  // no notes
    });
  };
  TButton* Btn = MainWithButton([&] {
    Logger.SetSection("TMainForm.StartBtnClick");
    CloseWindow();
    throw std::runtime_error("plain failure");
  });
  // Owned by the main form, so it is freed with it. Its 5 ms interval lets it fire while the loop
  // runs.
  auto* Timer = new TTimer(Btn->Owner());
  Timer->SetInterval(5);
  Timer->OnTimer = [&](TObject*) {
    // Disabled first, so the timer throws exactly once.
    Timer->SetEnabled(false);
    Logger.SetSection("TMainForm.Timer1Timer");
    CloseWindow();
    throw EInOutError("disk full");
  };
  // The loop is ended here only after both windows have been seen, and not by the handler.
  Application->OnIdle = [&](TObject*, bool& Done) {
    Done = true;
    if (Windows == 2) Application->Terminate();
  };
  Application->Run();
  EXPECT_EQ(Windows, 2);
  const std::string Log = ReadFileBytes(Dir.Path() + "/vx.log");
  const std::string ClickReport =
      "Application Error at 02:07 pm on 12/10/26\r\nSection: TMainForm.StartBtnClick\r\n"
      "Exception Class: std::runtime_error\r\nException Message: plain failure\r\n" +
      Rule + "\r\n";
  const std::string TimerReport =
      "Application Error at 02:07 pm on 12/10/26\r\nSection: TMainForm.Timer1Timer\r\n"
      "Exception Class: EInOutError\r\nException Message: disk full\r\n" +
      Rule + "\r\n";
  // The click and the timer can fire in either order, so both orders of the two reports are
  // accepted.
  EXPECT_TRUE(Log == ClickReport + TimerReport || Log == TimerReport + ClickReport) << Log;
}

TEST_F(ErrorFormTest, UnwritableProgramFolderSendsTheReportToTheStateFolderAndSaysSo) {
  // A plain file used as the log folder, so nothing can be created below it.
  const std::string Locked = Dir.Write("program", "a file, not a folder");
  const std::string State = Dir.Path() + "/state";
  const char* Old = std::getenv("XDG_STATE_HOME");
  const std::string Saved = Old ? Old : "";
  // Points the fallback at a folder inside the temporary directory. The old value is saved for
  // restoring.
  setenv("XDG_STATE_HOME", State.c_str(), 1);
  Logger.SetLogFolder(Locked);
  std::vector<std::string> Said;
  MainWithButton([&] {
    Application->QueueCall([&] {
      TErrorForm* F = ShowingErrorForm();
      ASSERT_NE(F, nullptr);
      Said = LabelsOn(F->ErrorSheet);
      vxtest::Click(F->OKBtn, 5, 5);
    });
    throw Exception("boom");
  });
  Application->Run();
  // Restored before the checks, so a failed expectation cannot leak the setting into later tests.
  if (Old)
    setenv("XDG_STATE_HOME", Saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  const std::string Fallback = State + "/vx/vx.log";
  // With the fallback in use, the window shows "Log File:" and the fallback path.
  EXPECT_EQ(Said, (std::vector<std::string>{"Error Class:", "Exception Class: Exception",
                                            "Error Message:", "boom", "Log File:", Fallback}));
  EXPECT_NE(ReadFileBytes(Fallback).find("Exception Message: boom\r\n"), std::string::npos);
  // Falling back does not stop the terminate-after-logging step.
  EXPECT_TRUE(Application->Terminated());
}

}  // namespace
