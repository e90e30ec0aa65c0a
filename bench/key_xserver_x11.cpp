#include "bench/key_xserver_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>

namespace vxbench {

struct TXKeys::TState {
  Display* D = nullptr;
  int DamageEvent = 0;
  Window W = 0;
};

namespace {

// The viewable top-level window of process Pid with the largest area, or 0.
Window FindWindow(Display* D, pid_t Pid) {
  const Atom PidAtom = XInternAtom(D, "_NET_WM_PID", True);
  if (PidAtom == None) return 0;
  Window RootRet, Parent, *Children = nullptr;
  unsigned N = 0;
  if (!XQueryTree(D, DefaultRootWindow(D), &RootRet, &Parent, &Children, &N)) return 0;
  Window Best = 0;
  long BestArea = 0;
  for (unsigned I = 0; I < N; ++I) {
    Atom Type;
    int Format;
    unsigned long Items, After;
    unsigned char* Prop = nullptr;
    if (XGetWindowProperty(D, Children[I], PidAtom, 0, 1, False, XA_CARDINAL, &Type, &Format, &Items, &After,
                           &Prop) != Success ||
        !Prop)
      continue;
    const long P = Items == 1 ? *reinterpret_cast<long*>(Prop) : -1;
    XFree(Prop);
    XWindowAttributes A;
    if (P != Pid || !XGetWindowAttributes(D, Children[I], &A) || A.map_state != IsViewable) continue;
    const long Area = static_cast<long>(A.width) * A.height;
    if (Area > BestArea) {
      BestArea = Area;
      Best = Children[I];
    }
  }
  if (Children) XFree(Children);
  return Best;
}

bool WaitDamageOf(Display* D, int DamageEvent, double Ms) {
  const auto Until =
      std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long>(Ms * 1000));
  for (;;) {
    while (XPending(D)) {
      XEvent E;
      XNextEvent(D, &E);
      if (E.type == DamageEvent + XDamageNotify) return true;
    }
    const double Left =
        std::chrono::duration<double, std::milli>(Until - std::chrono::steady_clock::now()).count();
    if (Left <= 0) return false;
    pollfd P{ConnectionNumber(D), POLLIN, 0};
    poll(&P, 1, static_cast<int>(Left) + 1);
  }
}

}  // namespace

TXKeys::TXKeys() : F(std::make_unique<TState>()) {}

TXKeys::~TXKeys() {
  if (F->D) XCloseDisplay(F->D);
}

bool TXKeys::Open() {
  F->D = XOpenDisplay(nullptr);
  if (!F->D) {
    FError = "no X display (run it under xvfb-run)";
    return false;
  }
  int DamageError = 0, Ev, Er, Major, Minor;
  if (!XDamageQueryExtension(F->D, &F->DamageEvent, &DamageError) ||
      !XTestQueryExtension(F->D, &Ev, &Er, &Major, &Minor)) {
    FError = "the X server lacks XDamage or XTest";
    return false;
  }
  return true;
}

bool TXKeys::Watch(pid_t Pid) {
  F->W = FindWindow(F->D, Pid);
  if (!F->W) return false;
  XSetInputFocus(F->D, F->W, RevertToParent, CurrentTime);
  XWindowAttributes A;
  XGetWindowAttributes(F->D, F->W, &A);
  XTestFakeMotionEvent(F->D, -1, A.x + 5, A.y + 5, 0);
  XDamageCreate(F->D, F->W, XDamageReportRawRectangles);
  XSync(F->D, False);
  return true;
}

void TXKeys::Key(const std::string& Name, bool Down) {
  const KeyCode K = XKeysymToKeycode(F->D, XStringToKeysym(Name.c_str()));
  XTestFakeKeyEvent(F->D, K, Down ? True : False, 0);
  XFlush(F->D);
}

bool TXKeys::WaitDamage(double Ms) {
  return WaitDamageOf(F->D, F->DamageEvent, Ms);
}

}  // namespace vxbench
