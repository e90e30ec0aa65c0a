/*
 * Keeps a mutex-guarded list of registered objects and, at program end, offers to log the class
 * names of those still on it. RegisterObject and UnregisterObject maintain the list.
 * CheckFreeReport takes a snapshot, picks a log file, asks through CheckFreeConfirm and appends
 * one line per object between marker lines. CheckFreeAtExit runs the report for the program's
 * folder and turns any Exception into false.
 */
#include "controls/chckfree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "controls/logfile.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"

// Called with the question and a caption; when unset, or when it returns false, nothing is
// written.
std::function<bool(const std::string& Text, const std::string& Caption)> CheckFreeConfirm;

namespace {
// The live-object list outlives every static object that may still free a vector while the
// program shuts down, so it is never destroyed.
struct TLiveList {
  std::mutex Lock;
  std::vector<TObject*> Objects;
};
TLiveList& Live() {
  static TLiveList* L = new TLiveList();
  return *L;
}

const int ReportMaxSize = 32768;
}  // namespace

void RegisterObject(TObject* Object) {
  std::lock_guard<std::mutex> G(Live().Lock);
  Live().Objects.push_back(Object);
}

void UnregisterObject(TObject* Object) {
  std::lock_guard<std::mutex> G(Live().Lock);
  auto& V = Live().Objects;
  auto It = std::find(V.begin(), V.end(), Object);
  // Only the first matching entry goes, so an object registered twice needs two calls.
  if (It != V.end()) V.erase(It);
}

std::vector<TObject*> RegisteredObjects() {
  std::lock_guard<std::mutex> G(Live().Lock);
  // A copy is returned, so the report walks the objects without holding the lock.
  return Live().Objects;
}

std::string CheckFreeLogFileName(const std::string& ProgramFolder) {
  // The program folder is used only if it exists and this process may write to it; otherwise the
  // file lives under "vx" in the user state directory.
  if (DirectoryExists(ProgramFolder) && access(ToOsPath(ProgramFolder).c_str(), W_OK) == 0)
    return JoinPath(ProgramFolder, "free_err.log");
  return JoinPath(JoinPath(UserStateDir(), "vx"), "free_err.log");
}

bool CheckFreeReport(const std::string& ProgramFolder) {
  const std::vector<TObject*> Alive = RegisteredObjects();
  if (Alive.empty()) return false;
  // The name is worked out before asking, so the question can show it.
  const std::string FileName = CheckFreeLogFileName(ProgramFolder);
  if (!CheckFreeConfirm) return false;
  const std::string Text =
      Format("CheckFree has found some objects were not freed.\rAdd report to log file '%s'?", {FileName});
  if (!CheckFreeConfirm(Text, "Warning")) return false;
  ForceDirectories(ExtractFileDir(FileName));
  AddToLog(FileName, {"*** CheckFree ***"}, true, ReportMaxSize);
  for (TObject* Obj : Alive) AddToLog(FileName, {Obj->ClassName()}, false, ReportMaxSize);
  AddToLog(FileName, {"*** end ***"}, false, ReportMaxSize);
  return true;
}

bool CheckFreeAtExit() {
  try {
    return CheckFreeReport(ExtractFilePath(ProgramFileName()));
  } catch (const Exception&) {
    // The program is ending; a report that cannot be written is not worth a crash.
    return false;
  }
}
