#include "platform/core/filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// The folder part of an OS path with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& OsFileName) {
  const std::size_t slash = OsFileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : OsFileName.substr(0, slash + 1);
}

bool MakeDirs(const std::string& OsDir) {
  if (OsDir.empty()) return true;
  struct stat st;
  if (::stat(OsDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = OsDir.find_last_of('/', OsDir.size() > 1 ? OsDir.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !MakeDirs(OsDir.substr(0, slash))) return false;
  return ::mkdir(OsDir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int Fd, std::string_view Bytes) {
  std::size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the renames in a folder durable.
void SyncFolder(const std::string& OsFileName) {
  const std::string dir = FolderOf(OsFileName);
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::atomic<unsigned> TempCounter{0};

// As the system allows for one path.
constexpr int kMaxLinks = 40;

}  // namespace

bool ResolveFileLinks(const std::string& OsFileName, std::string& Target) {
  std::string path = OsFileName;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      Target = path;
      return true;
    }
    // The size lstat gives is the link's length on most file systems, 0 on some.
    std::string link(std::max<std::size_t>(256, static_cast<std::size_t>(st.st_size) + 1), '\0');
    ssize_t n;
    while ((n = ::readlink(path.c_str(), link.data(), link.size())) == static_cast<ssize_t>(link.size()))
      link.resize(link.size() * 2);
    if (n <= 0) {  // gone since lstat: no link now
      Target = path;
      return true;
    }
    link.resize(static_cast<std::size_t>(n));
    path = link[0] == '/' ? link : FolderOf(path) + link;
  }
  errno = ELOOP;
  return false;
}

bool TFileReplacement::Open(const std::string& OsFileName, mode_t NewFileMode) {
  Discard();
  if (!ResolveFileLinks(OsFileName, FTarget)) return false;
  struct stat st;
  FHadTarget = ::lstat(FTarget.c_str(), &st) == 0;
  if (!FHadTarget && errno != ENOENT) return false;
  if (FHadTarget) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0) {
      errno = EACCES;
      return false;
    }
    FMode = st.st_mode & 07777;
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  }
  FTemp = FTarget + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(TempCounter++);
  // Private until Commit gives it the old file's mode.
  FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FHadTarget ? 0600 : NewFileMode);
  if (FFd < 0) {
    FTemp.clear();
    return false;
  }
  return true;
}

bool TFileReplacement::Commit() {
  if (FFd < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = true;
  if (FHadTarget) {
    // The owner first: giving a file away clears the set-id bits that the mode then sets again.
    struct stat st;
    if (::fstat(FFd, &st) == 0 && (st.st_uid != FOwner || st.st_gid != FGroup) &&
        ::fchown(FFd, FOwner, FGroup) != 0) {
      // Only root gives a file to another account; the group stays where this account is in it.
      (void)::fchown(FFd, static_cast<uid_t>(-1), FGroup);
    }
    ok = ::fchmod(FFd, FMode) == 0;
  }
  ok = ok && ::fsync(FFd) == 0;
  int e = errno;
  if (::close(FFd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  FFd = -1;
  if (ok && ::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(FTemp.c_str());
    FTemp.clear();
    errno = e;
    return false;
  }
  FTemp.clear();
  SyncFolder(FTarget);
  return true;
}

void TFileReplacement::Discard() {
  const int e = errno;
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
  FTemp.clear();
  errno = e;
}

bool TFileReplacement::Write(std::string_view Bytes) {
  if (FFd < 0) {
    errno = EBADF;
    return false;
  }
  return WriteAll(FFd, Bytes);
}

bool MakeFileFolder(const std::string& OsFileName) {
  std::string folder = FolderOf(OsFileName);
  if (folder.size() > 1) folder.pop_back();
  return MakeDirs(folder);
}

bool WriteFileDurably(const std::string& OsFileName, std::string_view Bytes) {
  TFileReplacement r;
  return MakeFileFolder(OsFileName) && r.Open(OsFileName, 0600) && r.Write(Bytes) && r.Commit();
}

TReplaceLock::TReplaceLock(const std::string& OsFileName) {
  std::string target;
  if (!ResolveFileLinks(OsFileName, target)) return;
  const std::string name = target + ".lock";
  struct stat st;
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0600;
  FFd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (FFd < 0 && errno == ENOENT) {
    FFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (FFd >= 0)
      (void)::fchmod(FFd, mode);  // the umask would keep out the group that may write the file
    else if (errno == EEXIST)
      FFd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (FFd < 0) return;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // A writer holds the lock for one reading and one rename: a few milliseconds, a second on a slow
  // network folder. One that keeps it far longer hangs (or is stopped), and waiting for it would
  // hang this copy. The tries come often: the lock is free only for the moment between two writes
  // of another copy that writes many values one after another.
  using namespace std::chrono;
  const auto giveUp = steady_clock::now() + seconds(5);
  if (::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode))
    for (;;) {
      if (::fcntl(FFd, F_SETLK, &lock) == 0) return;
      if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || steady_clock::now() > giveUp) break;
      std::this_thread::sleep_for(microseconds(100));
    }
  ::close(FFd);
  FFd = -1;
}

TReplaceLock::~TReplaceLock() {
  if (FFd >= 0) ::close(FFd);  // which lets the lock go
}
