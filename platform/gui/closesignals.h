// Ending the program in order when the system asks it to: a desktop session that ends sends
// SIGTERM, Ctrl+C in a terminal SIGINT. Either one closes the main form as its window's close
// button does (its OnClose runs, then the loops end), instead of killing the process with its
// work unsaved.
#pragma once

// Installs the handlers of SIGTERM and SIGINT. The handler itself only writes a byte to a pipe;
// the GUI thread reads it from its event loop, ends every modal dialog as its Cancel would (the
// code that showed it goes on as after a Cancel), and then closes the main form, or ends the
// application when there is no main form. Installing again changes nothing.
void CloseMainFormOnSignals();
// Puts back the handlers there were before and closes the pipe.
void RemoveCloseOnSignals();
// True once a signal has asked the program to end (since the handlers were installed): an end in
// order, also when a dialog's Cancel ended the program before its main form closed.
bool CloseSignalReceived();
