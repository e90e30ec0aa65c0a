#include "dbengine/storage/private_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "dbengine/storage/engine_errors.h"
#include "platform/core/sysutils.h"

const char* const kPrivateFolderLockName = "vxdb-private.lock";

namespace {

const char kFolderPrefix[] = "vxdb";

// The temporary folder as the system names it, ending in '/'.
std::string TemporaryFolder() {
  std::error_code E;
  std::string T = std::filesystem::temp_directory_path(E).string();
  if (E || T.empty()) T = "/tmp";
  return T.back() == '/' ? T : T + "/";
}

// Locks the file, without waiting; false when another open of it holds the lock. The lock belongs
// to the open file, not to the process: it is as much in force against another open of this process
// as against other processes, and goes when the last descriptor of the open file is closed, which
// the system does for a process that dies.
bool LockWhole(int Fd) {
  return flock(Fd, LOCK_EX | LOCK_NB) == 0;
}

bool SameFile(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// The names in the folder Fd other than "." and "..".
std::vector<std::string> NamesIn(int Fd) {
  std::vector<std::string> Names;
  const int Own = openat(Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Own < 0) return Names;
  DIR* D = fdopendir(Own);
  if (D == nullptr) {
    close(Own);
    return Names;
  }
  while (const dirent* E = readdir(D))
    if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0) Names.push_back(E->d_name);
  closedir(D);
  return Names;
}

// Removes everything inside the folder Fd but the entry Except, following no link (a link is
// removed, never what it names). False when something stays.
bool EmptyFolderAt(int Fd, const char* Except) {
  bool All = true;
  for (const std::string& N : NamesIn(Fd)) {
    if (Except != nullptr && N == Except) continue;
    if (unlinkat(Fd, N.c_str(), 0) == 0 || errno == ENOENT) continue;
    const int Sub = openat(Fd, N.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Sub < 0) {
      All = false;
      continue;
    }
    EmptyFolderAt(Sub, nullptr);
    close(Sub);
    if (unlinkat(Fd, N.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) All = false;
  }
  return All;
}

// Removes the folder Name of the folder Parent when it is a private folder whose owner is dead.
bool RemoveIfDead(int Parent, const char* Name) {
  const int F = openat(Parent, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (F < 0) return false;  // not a folder, or one this user may not enter
  bool Removed = false;
  struct stat Folder, Lock, Now;
  // Only the user's own folders: another user's folder is not this user's to judge.
  if (fstat(F, &Folder) == 0 && Folder.st_uid == geteuid()) {
    const int L = openat(F, kPrivateFolderLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (L >= 0) {
      // The lock taken, the owner is gone. The lock file and the folder must still be the ones
      // opened: a sweep running beside this one may have removed them, and a new folder of the
      // same name be another program's.
      if (fstat(L, &Lock) == 0 && S_ISREG(Lock.st_mode) && LockWhole(L) &&
          fstatat(F, kPrivateFolderLockName, &Now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Now, Lock) &&
          fstatat(Parent, Name, &Now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Now, Folder) &&
          EmptyFolderAt(F, kPrivateFolderLockName)) {
        // The lock file goes last: a folder that could not be emptied keeps it, and the next
        // sweep tries again.
        unlinkat(F, kPrivateFolderLockName, 0);
        Removed = unlinkat(Parent, Name, AT_REMOVEDIR) == 0;
      }
      close(L);
    }
  }
  close(F);
  return Removed;
}

}  // namespace

TPrivateFolder::TPrivateFolder(const std::string& Prefix) {
  SweepTemporaryFolderOnce();
  const std::string Pattern = TemporaryFolder() + Prefix + ".XXXXXX";
  std::string T = Pattern;
  auto Fail = [&](int Error) {
    throw EInOutError("Cannot create a temporary directory in " + Pattern + ": " + SystemErrorText(Error));
  };
  if (mkdtemp(T.data()) == nullptr) Fail(errno);
  const int Dir = open(T.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock file takes its name only once it is locked: a sweep that meets the folder before
  // then finds no lock file in it and leaves it alone.
  const std::string New = std::string(kPrivateFolderLockName) + ".new";
  int Error = 0;
  if (Dir < 0) {
    Error = errno;
  } else {
    FLock = openat(Dir, New.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (FLock < 0 || !LockWhole(FLock) || renameat(Dir, New.c_str(), Dir, kPrivateFolderLockName) != 0)
      Error = errno;
    close(Dir);
  }
  if (Error != 0) {
    if (FLock >= 0) close(FLock);
    std::error_code E;
    std::filesystem::remove_all(T, E);
    Fail(Error);
  }
  FPath = T + "/";
}

TPrivateFolder::~TPrivateFolder() {
  if (FKept) return;
  std::error_code E;
  std::filesystem::remove_all(FPath, E);
  close(FLock);
}

void TPrivateFolder::Keep() {
  if (FKept) return;
  FKept = true;
  unlink((FPath + kPrivateFolderLockName).c_str());
  close(FLock);
  FLock = -1;
}

int SweepDeadPrivateFolders(const std::string& Dir) {
  const int Fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return 0;
  // The names alone decide which entries are looked at more closely: a temporary folder with
  // many files costs one reading.
  std::vector<std::string> Candidates = NamesIn(Fd);
  std::erase_if(Candidates, [](const std::string& N) { return N.rfind(kFolderPrefix, 0) != 0; });
  int Removed = 0;
  for (const std::string& N : Candidates)
    if (RemoveIfDead(Fd, N.c_str())) ++Removed;
  close(Fd);
  return Removed;
}

void SweepTemporaryFolderOnce() {
  static std::once_flag Once;
  std::call_once(Once, [] { SweepDeadPrivateFolders(TemporaryFolder()); });
}
