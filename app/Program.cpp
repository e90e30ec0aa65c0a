#include "app/Program.h"

#include "app/Pages.h"
#include "app/ViewerDocuments.h"
#include "app/panel.h"
#include "controls/chckfree.h"
#include "controls/ctlutils.h"
#include "htmlview/htmlfonts.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "platform/gui/closesignals.h"
#include "services/EFrm.h"
#include "services/OptionsReg.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/Levels.h"

namespace {

bool gEndedByErrorLog = false;

// The desktop entry's name (share/applications/NAME.desktop) and the icon beside the program.
constexpr char kDesktopEntry[] = "org.example.zorbelin.vx";
constexpr char kIconFile[] = "vx.svg";

void FreeAll() {
  // The pages go with the host window, then the data module (it closes its tables even when the
  // host never closed), then the settings store.
  // OnDestroy must run while each form is still whole, before its own destructor takes the
  // derived parts away.
  if (PanelForm) PanelForm->BeforeDestruction();
  delete PanelForm;
  PanelForm = nullptr;
  if (ErrorForm) ErrorForm->BeforeDestruction();
  delete ErrorForm;
  ErrorForm = nullptr;
  delete DM;
  DM = nullptr;
  FreePrgReg();
}

}  // namespace

int VxProgramMain(const TProgramHooks& Hooks) {
  int Status = 1;
  try {
    // The unit initialisations that read files: the log goes beside a program run in place, into
    // the user's state folder for one installed under a prefix (never written); the levels.
    if (ELogger) ELogger->SetLogFolder(InstalledUnderPrefix() ? UserStateDir() + "vx" : ProgramPath(""));
    LoadLevels();
    // The words, letters, gallery theme and bomber town drawn differ from run to run. A test that
    // needs known numbers injects its own random source, which the seed leaves alone.
    Randomize();
    Application->Initialize();
    // The viewer's font-family lists and FONT FACE fall back to the families this computer has.
    UseInstalledFonts();
    UseProgramDocumentRules();
    // A desktop session that ends (SIGTERM, or SIGINT from a terminal) closes the host window.
    CloseMainFormOnSignals();
    // The desktop matches the windows with the menu entry, and shows the entry's icon.
    Application->SetDesktopEntry(kDesktopEntry);
    if (FileExists(ProgramPath(kIconFile))) Application->SetIconFile(ProgramPath(kIconFile));
    if (Hooks.Started) Hooks.Started();
    InstallErrorLog();
    UseMessageBoxForCheckFree();
    {
      auto Previous = ELogger ? ELogger->OnTerminate : std::function<void()>();
      if (ELogger)
        ELogger->OnTerminate = [Previous] {
          gEndedByErrorLog = true;
          if (Previous) Previous();
        };
    }
    Application->SetTitle("Zorbelin 2");
    CreatePrgReg();
    RegisterApplicationPages();
    Application->CreateForm(DM);
    Application->CreateForm(PanelForm);
    Application->CreateForm(ErrorForm);
    if (DM && DM->DB->Connected()) {
      if (Hooks.BeforeLoop) Hooks.BeforeLoop();
      const bool Ran = !Application->Terminated();
      Application->Run();
      if (Hooks.AfterLoop) Hooks.AfterLoop();
      const bool Closed = (PanelForm && PanelForm->ClosedByUser()) || CloseSignalReceived();
      Status = Ran && Closed && !gEndedByErrorLog ? 0 : 1;
    }
  } catch (const std::exception& E) {
    // A failure before or after the loop is logged, never an exception that escapes main.
    LogAndContinue(E);
    Status = 1;
  }
  try {
    FreeAll();
  } catch (const std::exception& E) {
    // A failure before or after the loop is logged, never an exception that escapes main.
    LogAndContinue(E);
    Status = 1;
  }
  // The leak report looks at what is left once the windows and the data module have freed what
  // they held; it still has the application to ask its question with.
  CheckFreeAtExit();
  return Status;
}
