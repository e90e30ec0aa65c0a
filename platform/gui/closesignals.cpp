#include "platform/gui/closesignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <cerrno>

#include "platform/gui/controls.h"
#include "platform/gui/qtbridge.h"

namespace {

int gPipe[2] = {-1, -1};
struct sigaction gOldTerm, gOldInt;
QSocketNotifier* gNotifier = nullptr;
bool gCloseAsked = false;
bool gSignalReceived = false;

// Only what is async-signal-safe: one write, errno kept for the code the signal interrupted.
extern "C" void OnCloseSignal(int) {
  const int Saved = errno;
  const char Byte = 1;
  // A full pipe already holds a request, so a byte that does not fit loses nothing.
  [[maybe_unused]] const ssize_t N = ::write(gPipe[1], &Byte, 1);
  errno = Saved;
}

// A dialog that keeps coming back after its Cancel (each shown by the one before) ends with the
// application after this many rounds.
constexpr int kMaxRounds = 100;

// Cancels every modal dialog; true when there was one.
bool CancelDialogs() {
  bool Any = false;
  for (int I = 0; I < Screen->FormCount(); ++I)
    if (TForm* F = Screen->Forms(I); F && F->Modal()) {
      F->SetModalResult(mrCancel);
      Any = true;
    }
  for (QWidget* W : QApplication::topLevelWidgets())
    if (auto* D = qobject_cast<QDialog*>(W); D && D->isVisible()) {
      D->reject();
      Any = true;
    }
  return Any;
}

// One round of closing. While dialogs are up they are cancelled, and the next round comes from
// the event loop, once the code that showed them has gone on; then the main form closes.
void CloseRound(int Round) {
  if (!Application || Application->Terminated() || gCloseAsked) return;
  if (Round >= kMaxRounds) {
    Application->Terminate();
    return;
  }
  if (CancelDialogs()) {
    Application->QueueCall([Round] { CloseRound(Round + 1); });
    return;
  }
  gCloseAsked = true;
  if (TForm* Main = Application->MainForm())
    Main->Close();
  else
    Application->Terminate();
  // A main form that refused to close may be asked again by the next signal.
  if (!Application->Terminated()) gCloseAsked = false;
}

void Drain() {
  char Buf[64];
  while (::read(gPipe[0], Buf, sizeof Buf) > 0) {
  }
}

}  // namespace

void CloseMainFormOnSignals() {
  if (gNotifier) return;
  EnsureQtApp();
  if (::pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  gCloseAsked = false;
  gSignalReceived = false;
  gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read);
  QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
    Drain();
    gSignalReceived = true;
    GuardedCall([] { CloseRound(0); });
  });
  struct sigaction Sa {};
  Sa.sa_handler = OnCloseSignal;
  sigemptyset(&Sa.sa_mask);
  Sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &Sa, &gOldTerm);
  ::sigaction(SIGINT, &Sa, &gOldInt);
}

void RemoveCloseOnSignals() {
  if (!gNotifier) return;
  ::sigaction(SIGTERM, &gOldTerm, nullptr);
  ::sigaction(SIGINT, &gOldInt, nullptr);
  delete gNotifier;
  gNotifier = nullptr;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

bool CloseSignalReceived() {
  return gSignalReceived;
}
