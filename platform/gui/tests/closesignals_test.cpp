// SIGTERM and SIGINT close the main form as its window's close does, after the dialogs open at the
// time have been cancelled and the code that showed them has gone on.
#include "platform/gui/closesignals.h"

#include <signal.h>

#include <string>
#include <vector>

#include "gui_fixture.h"

namespace {

class CloseSignalsTest : public GuiTest {
 protected:
  void TearDown() override {
    RemoveCloseOnSignals();
    GuiTest::TearDown();
  }
};

// Runs the loop until it ends, or gives up after a while so that a signal that was not heard
// fails the test instead of hanging it.
bool RunUntilTerminated() {
  bool GaveUp = false;
  TTimer Guard(nullptr);
  Guard.SetInterval(20000);
  Guard.OnTimer = [&](TObject*) {
    GaveUp = true;
    Application->Terminate();
  };
  Guard.SetEnabled(true);
  Application->Run();
  return !GaveUp;
}

TEST_F(CloseSignalsTest, ASignalCancelsTheOpenDialogsAndThenClosesTheMainForm) {
  for (int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Signal);
    delete Application;
    Application = new TApplication(nullptr);
    Application->Initialize();
    CloseMainFormOnSignals();
    EXPECT_FALSE(CloseSignalReceived());
    TForm* Main = nullptr;
    Application->CreateForm(Main);
    std::vector<std::string> Log;
    Main->OnClose = [&](TObject*, TCloseAction&) { Log.push_back("main closed"); };
    // A dialog over a dialog when the signal comes; the outer one's caller shows nothing more.
    Application->QueueCall([&, Signal] {
      TForm Outer(nullptr);
      Outer.OnShow = [&, Signal](TObject*) {
        Application->QueueCall([&, Signal] {
          TForm Inner(nullptr);
          Inner.OnShow = [Signal](TObject*) { Application->QueueCall([Signal] { ::raise(Signal); }); };
          Log.push_back("inner " + std::to_string(Inner.ShowModal()));
        });
      };
      Log.push_back("outer " + std::to_string(Outer.ShowModal()));
    });
    ASSERT_TRUE(RunUntilTerminated());
    const std::string Cancel = std::to_string(mrCancel);
    EXPECT_EQ(Log, (std::vector<std::string>{"inner " + Cancel, "outer " + Cancel, "main closed"}));
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(CloseSignalReceived());
    RemoveCloseOnSignals();
  }
  // Removed, the program's own disposition is back.
  struct sigaction Now {};
  ::sigaction(SIGTERM, nullptr, &Now);
  EXPECT_EQ(Now.sa_handler, SIG_DFL);
}

}  // namespace
