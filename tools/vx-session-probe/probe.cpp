// Stands for another classroom PC: opens the data module on an installation folder (its data
// directory) and logs a student on, then obeys commands from standard input until it ends or is
// killed. Liveness between copies is a lock that dies with the process, so the other copy must
// be a process of its own.
//
//   vx-session-probe <install folder> <group> <student>
// prints "ok <session id>" or "fail", then reads lines:
//   logon <group> <student>   prints "ok <session id>" or "fail"
//   failure                   prints why the last logon failed: "none", "nostudent", "busy",
//                             "elsewhere" or "engine"
//   logout                    prints "done"
//   save                      stores a short exercise of the student logged on; prints "saved" or
//                             "notsaved <the engine's error code, 0 for none>"
//   freeze <step>             the same save, but the probe stops itself (SIGSTOP) at that step of
//                             it, as a PC that hangs on the share: prints "frozen" first, and the
//                             save's outcome once it is continued. The steps are the save's own
//                             ("practice", "netstat", "commit", ...) and "write", the first write of
//                             a table file while the save commits.
//   quit                      closes the data module and exits 0
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "dbengine/storage/file_layer.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/core/sysutils.h"
#include "services/OptionsReg.h"
#include "tutor/DataModule.h"
#include "tutor/TempStat.h"

namespace {
void Report(TDM& D, int Result) {
  if (Result == 0)
    std::cout << "ok " << D.SessionId << std::endl;
  else
    std::cout << "fail" << std::endl;
}

const char* FailureName(TLogonFailure F) {
  switch (F) {
    case lfNone:
      return "none";
    case lfNoStudent:
      return "nostudent";
    case lfBusy:
      return "busy";
    case lfElsewhere:
      return "elsewhere";
    case lfEngine:
      return "engine";
  }
  return "?";
}

void Freeze() {
  std::cout << "frozen" << std::endl;
  ::raise(SIGSTOP);
}

bool gFreezeAtWrite = false;

int FreezeAtFirstWrite(TDiskOp Op, const char* Path) {
  // The log of the directory is written first; the freeze comes with the first table file.
  if (gFreezeAtWrite && Op == TDiskOp::Write && Path &&
      std::string(Path).find("VXDB.JNL") == std::string::npos) {
    gFreezeAtWrite = false;
    Freeze();
  }
  return 0;
}

void Save(TDM& D, const std::string& FreezeAt) {
  TStatList L(1, 1, "", "probe.txt", "probe");
  const std::string Keys = "xaabba";
  for (std::size_t I = 0; I < Keys.size(); ++I) L.AddKeystroke(Keys[I], Keys[I], I == 0 ? 0 : 180);
  if (!FreezeAt.empty()) {
    L.OnSaveStep = [&FreezeAt](const std::string& Step) {
      if (FreezeAt == "write" && Step == "commit") {
        gFreezeAtWrite = true;
        SetDiskFaultHook(FreezeAtFirstWrite);
      } else if (Step == FreezeAt) {
        Freeze();
      }
    };
  }
  const TSaveOutcome O = L.SaveStatistics(&D);
  gFreezeAtWrite = false;
  SetDiskFaultHook(nullptr);
  if (O.Saved)
    std::cout << "saved" << std::endl;
  else
    std::cout << "notsaved " << O.ErrorCode << std::endl;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vx-session-probe <install folder> <group> <student>\n";
    return 2;
  }
  try {
    SetProgramFolder(argv[1]);
    PrgReg = new TPrgReg(GetTempDir() + "vx-session-probe-" + std::to_string(::getpid()) + ".ini");
    TDM D(nullptr);
    D.DataModuleCreate(&D);
    D.DBLocal = true;
    D.Open();
    Report(D, D.Logon(std::atoi(argv[2]), std::atoi(argv[3])));
    std::string Line;
    while (std::getline(std::cin, Line)) {
      std::istringstream In(Line);
      std::string Cmd;
      In >> Cmd;
      if (Cmd == "logon") {
        int G = 0, S = 0;
        In >> G >> S;
        Report(D, D.Logon(G, S));
      } else if (Cmd == "failure") {
        std::cout << FailureName(D.LogonFailure) << std::endl;
      } else if (Cmd == "logout") {
        D.Logout();
        std::cout << "done" << std::endl;
      } else if (Cmd == "save") {
        Save(D, "");
      } else if (Cmd == "freeze") {
        std::string Step;
        In >> Step;
        Save(D, Step);
      } else if (Cmd == "quit") {
        break;
      }
    }
    D.Close();
    std::remove(PrgReg->FileName().c_str());
  } catch (const std::exception& E) {
    std::cout << "fail" << std::endl;
    std::cerr << "vx-session-probe: " << E.what() << "\n";
    return 1;
  }
  return 0;
}
