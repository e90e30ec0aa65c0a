#include "dbengine/storage/file_layer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/os_names.h"
#include "platform/core/sysutils.h"

namespace {

constexpr int64_t kCopyChunk = 65535;
constexpr intptr_t kMemoryPage = 4096;
// In-memory files are addressed with signed 32-bit offsets by the table files.
constexpr int64_t kMaxMemoryFileSize = 0x7FFFFFFF;
// Opens of a file whose name led elsewhere once the open held it (deleted or replaced meanwhile).
constexpr int kOpenRounds = 16;

// errno of this thread's last system call in the file layer that failed. A handler's operation
// forgets it before it calls the file layer, and the error that operation raises takes it along.
thread_local int tSystemError = 0;

int NegErrno(int Error) {
  tSystemError = Error;
  return -static_cast<int>(EngineCodeFromErrno(Error));
}

std::string Slashes(const std::string& S) {
  std::string R = S;
  std::replace(R.begin(), R.end(), '\\', '/');
  return R;
}

// The canonical form of a directory, resolved once per spelling: realpath reads every component
// of the path, and every open, create and lookup of a table file asks for it. Empty when the
// directory cannot be resolved (that answer is not kept).
std::string CanonicalDirectory(const std::string& Dir) {
  static std::mutex Lock;
  static std::unordered_map<std::string, std::string> Known;
  {
    std::lock_guard<std::mutex> G(Lock);
    auto It = Known.find(Dir);
    if (It != Known.end()) return It->second;
  }
  char Buf[PATH_MAX];
  if (!realpath(Dir.c_str(), Buf)) return std::string();
  std::lock_guard<std::mutex> G(Lock);
  if (Known.size() >= 4096) Known.clear();
  return Known[Dir] = Buf;
}

// Key under which a name is listed: in-memory names as given (trimmed, '/' separators); disk names
// resolved on disk with the directory made canonical, so two spellings of one file share one object.
std::string ListKeyOf(const std::string& Name, bool InMemory) {
  std::string N = Slashes(Trim(Name));
  if (InMemory) return N;
  std::string Os = ResolveDiskFileName(N);
  size_t Slash = Os.rfind('/');
  std::string Dir = Slash == std::string::npos ? "." : (Slash == 0 ? "/" : Os.substr(0, Slash));
  std::string Base = Slash == std::string::npos ? Os : Os.substr(Slash + 1);
  std::string D = CanonicalDirectory(Dir);
  if (!D.empty()) {
    if (D != "/") D += '/';
    return EngineFileName(D + Base);
  }
  return EngineFileName(Os);
}

bool SameKey(const std::string& A, const std::string& B) {
  return AnsiSameText(A, B);
}

struct flock ByteRange(short Type, int64_t First, int64_t Length) {
  struct flock L;
  memset(&L, 0, sizeof(L));
  L.l_type = Type;
  L.l_whence = SEEK_SET;
  L.l_start = static_cast<off_t>(First);
  L.l_len = static_cast<off_t>(Length);
  L.l_pid = 0;
  return L;
}

bool OfdLock(int Fd, short Type, int64_t First, int64_t Length) {
  struct flock L = ByteRange(Type, First, Length);
  int R;
  do {
    R = fcntl(Fd, F_OFD_SETLK, &L);
  } while (R < 0 && errno == EINTR);
  return R == 0;
}

}  // namespace

short HeldByteLock(int Fd, int64_t Byte) {
  struct flock L = ByteRange(F_WRLCK, Byte, 1);
  if (fcntl(Fd, F_OFD_GETLK, &L) != 0) return F_UNLCK;
  return L.l_type;
}

bool MarkedReadOnly(const struct stat& St) {
  return S_ISREG(St.st_mode) && (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int RenameToFreeName(const std::string& OsPath, const std::string& Suffix, std::string& To) {
  for (int N = 1;; ++N) {
    To = OsPath + Suffix + std::to_string(N);
    if (renameat2(AT_FDCWD, OsPath.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int E = errno;
    if (E == EINVAL || E == ENOSYS) {
      struct stat St;
      if (lstat(To.c_str(), &St) == 0) continue;
      if (rename(OsPath.c_str(), To.c_str()) == 0) return 0;
      E = errno;
    }
    if (E != EEXIST) return E;
  }
}

int OpenWithoutAtime(const std::string& Path, int Flags, unsigned Mode) {
  int Fd = open(Path.c_str(), Flags | O_NOATIME, Mode);
  if (Fd < 0 && errno == EPERM) Fd = open(Path.c_str(), Flags, Mode);
  return Fd;
}

int ShareWithFolderGroup(int Fd, const std::string& Path) {
  const std::size_t Slash = Path.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
  struct stat Dir, File;
  if (stat(Folder.c_str(), &Dir) != 0 || fstat(Fd, &File) != 0) return errno;
  if ((Dir.st_mode & (S_ISGID | S_IWGRP)) != (S_ISGID | S_IWGRP) || File.st_uid != geteuid()) return 0;
  // The group gets what the owner has of reading and writing.
  const mode_t Mode = File.st_mode & 07777;
  const mode_t Shared = Mode | ((Mode & (S_IRUSR | S_IWUSR)) >> 3);
  if (Shared == Mode) return 0;
  return fchmod(Fd, Shared) == 0 ? 0 : errno;
}

uint16_t EngineCodeFromErrno(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return ecInvalidPath;
    case EMFILE:
    case ENFILE:
      return ecTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
      return ecAccessDenied;
    case EBADF:
      return ecInvalidFileHandle;
    case ENOMEM:
      return ecNoMemory;
    case ENODEV:
    case ENXIO:
      return ecDeviceAccess;
    case EXDEV:
      return ecTableMoved;
    // A full disk (or an account's quota) refuses only what writes: the new bytes, a new file, a
    // longer folder. Whatever the call, it is the write error.
    case ENOSPC:
    case EDQUOT:
      return ecWriteError;
    default:
      return ecUnknownOSError;
  }
}

std::string ResolveDiskFileName(const std::string& Name) {
  const std::string N = Slashes(Trim(Name));
  const std::string Os = OsFileName(N);
  struct stat St;
  if (N.empty() || lstat(Os.c_str(), &St) == 0) return Os;
  const size_t Slash = N.rfind('/');
  const std::string Base = Slash == std::string::npos ? N : N.substr(Slash + 1);
  if (Base.empty()) return Os;
  // The directory itself may be spelt in another case.
  std::string OsDir;
  if (Slash == 0)
    OsDir = "/";
  else if (Slash != std::string::npos)
    OsDir = ResolveDiskFileName(N.substr(0, Slash));
  std::string Found;
  if (DIR* D = opendir(OsDir.empty() ? "." : OsDir.c_str())) {
    while (dirent* E = readdir(D)) {
      if (AnsiSameText(EngineFileName(E->d_name), Base)) {
        Found = E->d_name;
        break;
      }
    }
    closedir(D);
  }
  if (Found.empty()) Found = OsFileName(Base);
  if (OsDir.empty()) return Found;
  return OsDir == "/" ? "/" + Found : OsDir + "/" + Found;
}

// ---- TAbstractFile -----------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> GFileSerial{0};
// This process (a forked child learns its own at once).
int GSelf = [] {
  pthread_atfork(nullptr, nullptr, [] { GSelf = static_cast<int>(getpid()); });
  return static_cast<int>(getpid());
}();
}  // namespace

TAbstractFile::TAbstractFile(const std::string& Name) : FileName(Trim(Name)), Serial(++GFileSerial) {}

TAbstractFile::~TAbstractFile() = default;

int TAbstractFile::FindHandle(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  for (size_t I = 0; I < Handles.size(); ++I)
    if (Handles[I].Number == Number) return static_cast<int>(I);
  return -1;
}

int TAbstractFile::NewHandle() {
  // Numbers are never reused within an object, so a stale number can never reach another user.
  int Number = NextHandleNumber++;
  Handles.push_back(THandleEntry{Number, 0});
  ++HandleCount;
  return Number;
}

int64_t* TAbstractFile::PositionOf(int Number) {
  int I = FindHandle(Number);
  return I < 0 ? nullptr : &Handles[static_cast<size_t>(I)].Position;
}

int TAbstractFile::Close(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int I = FindHandle(Number);
  if (I < 0) return -ecInvalidFileHandle;
  const bool WasActive = !Handles[static_cast<size_t>(I)].Parked;
  if (!WasActive) --ParkedCount;
  Handles.erase(Handles.begin() + I);
  --HandleCount;
  if (WasActive && HandleCount > 0 && ActiveHandles() == 0) GoIdle();
  return 0;
}

int TAbstractFile::Park(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int I = FindHandle(Number);
  if (I < 0 || Handles[static_cast<size_t>(I)].Parked) return -ecInvalidFileHandle;
  // A lock the handle still holds (a lock slot, say) must go with its descriptor as it always did.
  for (const auto& [First, R] : LockRanges)
    if (R.Owner == Number) return -ecAccessDenied;
  THandleEntry& E = Handles[static_cast<size_t>(I)];
  E.Parked = true;
  E.ParkedBy = GSelf;
  ++ParkedCount;
  if (ActiveHandles() == 0) GoIdle();
  return 0;
}

int TAbstractFile::Unpark(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  DropParked(true);
  int I = FindHandle(Number);
  if (I < 0 || !Handles[static_cast<size_t>(I)].Parked) return -ecInvalidFileHandle;
  if (ActiveHandles() == 0 && !Wake()) {
    DropParked();
    return -ecInvalidFileHandle;
  }
  THandleEntry& E = Handles[static_cast<size_t>(I)];
  const bool Written = E.WrittenWhileParked;
  E.Parked = false;
  E.WrittenWhileParked = false;
  --ParkedCount;
  return Written ? 1 : 0;
}

void TAbstractFile::GoIdle() {
  if (IdleDeferred || EngineFileList().DeferIdle(this)) return;
  Idle();
}

bool TAbstractFile::Wake() {
  if (IdleDeferred) {
    // Never idle: it kept its locks, and its own and the engine's writes are known as for a file in
    // use.
    IdleDeferred = false;
    return StillNamed();
  }
  bool Written = false;
  if (!Activate(Written)) return false;
  // Every handle parked through the idle time learns of a write, not only the first one back.
  if (Written)
    for (THandleEntry& E : Handles) E.WrittenWhileParked = E.WrittenWhileParked || E.Parked;
  return true;
}

void TAbstractFile::DropParked(bool OnlyForeign) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (ParkedCount == 0) return;
  const int Self = GSelf;
  for (size_t I = Handles.size(); I-- > 0;) {
    const THandleEntry& E = Handles[I];
    if (!E.Parked || (OnlyForeign && E.ParkedBy == Self)) continue;
    Handles.erase(Handles.begin() + static_cast<std::ptrdiff_t>(I));
    --ParkedCount;
    --HandleCount;
  }
}

int64_t TAbstractFile::Seek(int Number, int64_t Offset, int Origin) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos) return -ecInvalidFileHandle;
  int64_t New;
  switch (Origin) {
    case 0:
      New = Offset;
      break;
    case 1:
      New = *Pos + Offset;
      break;
    case 2:
      New = GetSize() - Offset;
      break;
    default:
      return -ecUnknownOSError;
  }
  if (New < 0) return -ecUnknownOSError;
  *Pos = New;
  return New;
}

bool TAbstractFile::Overlaps(int64_t First, int64_t Length) const {
  int64_t Last = First + Length - 1;
  // The first range starting at or after First overlaps when it starts inside the new range; the
  // one before it overlaps when it reaches First.
  auto It = LockRanges.lower_bound(First);
  if (It != LockRanges.end() && It->second.First <= Last) return true;
  if (It != LockRanges.begin() && std::prev(It)->second.Last >= First) return true;
  return false;
}

std::map<int64_t, TLockRange>::iterator TAbstractFile::FindRange(int64_t First, int64_t Length, int Owner) {
  auto It = LockRanges.find(First);
  if (It == LockRanges.end()) return It;
  const TLockRange& R = It->second;
  if (R.Length == Length && (Owner == 0 || R.Owner == 0 || R.Owner == Owner)) return It;
  return LockRanges.end();
}

void TAbstractFile::AddRange(int64_t First, int64_t Length, int Owner) {
  LockRanges.emplace(First, TLockRange{First, First + Length - 1, Length, Owner});
}

bool TAbstractFile::LockRange(int64_t First, int64_t Length, int Owner) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (Length < 1 || First < 0 || Overlaps(First, Length)) return false;
  AddRange(First, Length, Owner);
  return true;
}

bool TAbstractFile::UnlockRange(int64_t First, int64_t Length, int Owner) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  auto I = FindRange(First, Length, Owner);
  if (I == LockRanges.end()) return false;
  LockRanges.erase(I);
  return true;
}

bool TAbstractFile::UnlockBytes(std::vector<int64_t> Bytes, int Owner) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  bool All = true;
  std::vector<int64_t> Freed;
  Freed.reserve(Bytes.size());
  for (int64_t B : Bytes) {
    auto I = FindRange(B, 1, Owner);
    if (I == LockRanges.end()) {
      All = false;
      continue;
    }
    LockRanges.erase(I);
    Freed.push_back(B);
  }
  std::sort(Freed.begin(), Freed.end());
  // A run of freed bytes goes at once unless a byte inside it is still held (by another handle).
  for (size_t I = 0; I < Freed.size();) {
    size_t J = I;
    while (J + 1 < Freed.size() && Freed[J + 1] == Freed[J] + 1) ++J;
    if (J > I && !Overlaps(Freed[I], Freed[J] - Freed[I] + 1)) {
      ReleaseRun(Freed[I], Freed[J]);
    } else {
      for (size_t K = I; K <= J; ++K) ReleaseRun(Freed[K], Freed[K]);
    }
    I = J + 1;
  }
  return All;
}

// ---- TPhysicalFile -----------------------------------------------------------------------------

TPhysicalFile::~TPhysicalFile() {
  CloseDescriptor();
}

void TPhysicalFile::CloseDescriptor() {
  if (Descriptor >= 0) {
    close(Descriptor);  // drops every lock this description holds
    Descriptor = -1;
  }
  LockRanges.clear();
  ExclusiveDescriptor = false;
  IdleDeferred = false;
}

void TPhysicalFile::DropParked(bool OnlyForeign) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (ParkedCount == 0) return;
  TAbstractFile::DropParked(OnlyForeign);
  if (HandleCount == 0) {
    CloseDescriptor();
    DeleteOnClose = false;
  }
}

void TPhysicalFile::Idle() {
  // Nothing of an idle file may stand in another process's way: it may open the file exclusively,
  // replace or delete it meanwhile.
  if (Descriptor >= 0) OfdLock(Descriptor, F_UNLCK, kOpenModeLockByte, 1);
  ExclusiveDescriptor = false;
  // Its size and times now tell at Activate whether anyone wrote it meanwhile, with or without the
  // engine; unless this process wrote it, they are still the ones the last Activate saw. (Asking
  // for them also makes the next write get a fine-grained time on systems that give coarse times
  // otherwise; the engine's own writers are found by the headers' change counters either way.)
  if (!FWrittenSinceStamp && FIdleSize >= 0) return;
  FWrittenSinceStamp = false;
  struct stat St;
  if (Descriptor >= 0 && fstat(Descriptor, &St) == 0)
    StampIdle(St);
  else
    FIdleSize = -1;
}

bool TPhysicalFile::StillNamed() {
  struct stat Named;
  if (Descriptor >= 0 && stat(OsPath.c_str(), &Named) == 0 && Named.st_dev == FDevice &&
      Named.st_ino == FInode) {
    Size = static_cast<int64_t>(Named.st_size);
    return true;
  }
  Idle();
  return false;
}

bool TPhysicalFile::NameLeadsHere() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  struct stat Named;
  return Descriptor < 0 ||
         (stat(OsPath.c_str(), &Named) == 0 && Named.st_dev == FDevice && Named.st_ino == FInode);
}

void TPhysicalFile::NoteWrite() {
  FWrittenSinceStamp = true;
  for (THandleEntry& E : Handles) E.WrittenWhileParked = E.WrittenWhileParked || E.Parked;
}

void TPhysicalFile::StampIdle(const struct stat& St) {
  FIdleSize = static_cast<int64_t>(St.st_size);
  FIdleModified = St.st_mtim;
  FIdleChanged = St.st_ctim;
}

bool TPhysicalFile::Activate(bool& Written) {
  Written = true;
  if (Descriptor < 0) return false;
  const short Mode = (Exclusive && !OpenedReadOnly) ? F_WRLCK : F_RDLCK;
  if (!OfdLock(Descriptor, Mode, kOpenModeLockByte, 1)) return false;
  // Checked under the lock, so that nobody replaces the file between the check and the use. The
  // descriptor keeps the old file alive, so its identity (noted when it was opened) cannot pass to
  // a new file meanwhile.
  struct stat Named;
  if (stat(OsPath.c_str(), &Named) != 0 || Named.st_dev != FDevice || Named.st_ino != FInode) {
    OfdLock(Descriptor, F_UNLCK, kOpenModeLockByte, 1);
    return false;
  }
  ExclusiveDescriptor = Mode == F_WRLCK;
  Size = static_cast<int64_t>(Named.st_size);
  auto Same = [](const timespec& A, const timespec& B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
  };
  Written = FIdleSize != Size || !Same(FIdleModified, Named.st_mtim) || !Same(FIdleChanged, Named.st_ctim);
  if (Written) StampIdle(Named);
  return true;
}

int TPhysicalFile::OpenDescriptor(bool Create) {
  std::string Os = ResolveDiskFileName(FileName);
  int Flags = O_CLOEXEC;
  if (WriteThrough) Flags |= O_DSYNC;
  const bool AskedReadOnly = ReadOnly;
  int Fd = -1;
  short Mode = F_RDLCK;
  for (int Round = 0;; ++Round) {
    // A file that is deleted or replaced again and again under every open.
    if (Round > kOpenRounds) return -ecAccessDenied;
    OpenedReadOnly = false;
    ReadOnlyReason = 0;
    struct stat Named;
    const bool Exists = stat(Os.c_str(), &Named) == 0;
    if (!Exists && (!Create || errno != ENOENT)) return NegErrno(errno);
    if (Exists && S_ISDIR(Named.st_mode)) return -ecInvalidPath;
    const bool Marked = Exists && MarkedReadOnly(Named);
    if (Create) {
      // Made anew over a file nobody may write would wipe it, whoever runs the program.
      if (Marked) return NegErrno(EACCES);
      Fd = OpenWithoutAtime(Os, Flags | O_RDWR | O_CREAT, 0666);
      if (Fd < 0) return NegErrno(errno);
    } else {
      Fd = (AskedReadOnly || Marked) ? -1 : OpenWithoutAtime(Os, Flags | O_RDWR);
      if (Fd < 0) {
        const int E = AskedReadOnly ? 0 : Marked ? EACCES : errno;
        if (!AskedReadOnly && E != EACCES && E != EROFS && E != EPERM) return NegErrno(E);
        // Marked read-only, no write permission or a read-only mount: the file is read-only for
        // this process.
        Fd = OpenWithoutAtime(Os, Flags | O_RDONLY);
        if (Fd < 0) return NegErrno(errno);
        ReadOnly = true;
        OpenedReadOnly = true;
        ReadOnlyReason = E;
      }
    }
    // Exclusive openers write-lock the open-mode byte, shared ones read-lock it; a conflict means
    // another process holds the file in a way this open cannot share (or claims it to delete or
    // rename it). A read-only descriptor cannot write-lock and takes the read lock.
    Mode = (Exclusive && !OpenedReadOnly) ? F_WRLCK : F_RDLCK;
    if (!OfdLock(Fd, Mode, kOpenModeLockByte, 1)) {
      int E = errno;
      close(Fd);
      return (E == EAGAIN || E == EACCES) ? -ecAccessDenied : NegErrno(E);
    }
    // Checked under the lock: a program that deletes or renames the file claims the byte first,
    // so a name that still leads to this file now keeps doing so while the lock is held. One that
    // led elsewhere meanwhile (the file was deleted or renamed between the open and the lock) is
    // opened again as it now is.
    struct stat Held;
    if (fstat(Fd, &Held) != 0) {
      int E = errno;
      close(Fd);
      return NegErrno(E);
    }
    if (stat(Os.c_str(), &Named) == 0 && Named.st_dev == Held.st_dev && Named.st_ino == Held.st_ino) break;
    close(Fd);
    Fd = -1;
  }
  if (Create && ftruncate(Fd, 0) != 0) {
    int E = errno;
    close(Fd);
    return NegErrno(E);
  }
  // Where the file system keeps no modes (an SMB share without Unix extensions) its server decides
  // who writes, and a refused change leaves nothing to mend.
  if (Create) ShareWithFolderGroup(Fd, Os);
  struct stat St;
  if (fstat(Fd, &St) != 0) {
    int E = errno;
    close(Fd);
    return NegErrno(E);
  }
  posix_fadvise(Fd, 0, 0, SequentialAccess ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
  Descriptor = Fd;
  OsPath = Os;
  ExclusiveDescriptor = Mode == F_WRLCK;
  Size = static_cast<int64_t>(St.st_size);
  FDevice = St.st_dev;
  FInode = St.st_ino;
  FWrittenSinceStamp = true;
  return 0;
}

int TPhysicalFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (Descriptor >= 0) return -ecAccessDenied;
  DeleteOnClose = false;
  int R = OpenDescriptor(true);
  if (R < 0) return R;
  Size = 0;
  return NewHandle();
}

int TPhysicalFile::Open() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  DropParked(true);
  // An idle descriptor (only parked handles) is used again when it still names the file.
  if (Descriptor >= 0 && ActiveHandles() == 0 && !Wake()) DropParked();
  if (Descriptor < 0) {
    ReadOnly = false;
    int R = OpenDescriptor(false);
    if (R < 0) return R;
    DeleteOnClose = Temporary;
  }
  return NewHandle();
}

int TPhysicalFile::Close(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int R = TAbstractFile::Close(Number);
  if (R < 0) return R;
  if (HandleCount == 0) {
    if (DeleteOnClose) unlink(ResolveDiskFileName(FileName).c_str());
    CloseDescriptor();
    DeleteOnClose = false;
  }
  return 0;
}

namespace {
std::atomic<bool> GFoldersAsFileSystems{false};

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
}
}  // namespace

void SetFoldersAsFileSystemsForTests(bool On) {
  GFoldersAsFileSystems = On;
}

int TPhysicalFile::Rename(const std::string& NewName) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (HandleCount > 0) return -ecAccessDenied;
  std::string From = ResolveDiskFileName(FileName);
  std::string To = OsFileName(Slashes(Trim(NewName)));
  if (GFoldersAsFileSystems && FolderOf(From) != FolderOf(To)) return NegErrno(EXDEV);
  // Not moved under another program that has it open, nor when anything else forbids it.
  TDiskClaims Claim;
  if (int R = Claim.ClaimResolved(From); R < 0) return R;
  // Never replace an existing file: a rename onto another table's file would destroy it.
  if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) != 0) {
    int E = errno;
    if (E != EINVAL && E != ENOSYS) return NegErrno(E);
    struct stat St;
    if (stat(To.c_str(), &St) == 0) return -ecUnknownOSError;
    if (rename(From.c_str(), To.c_str()) != 0) return NegErrno(errno);
  }
  FileName = Trim(NewName);
  SetListKey(ListKeyOf(FileName, false));
  return 0;
}

int TPhysicalFile::Delete() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (HandleCount > 0) return -ecAccessDenied;
  const std::string Os = ResolveDiskFileName(FileName);
  // Not deleted under another program that has it open, nor when anything else forbids it.
  TDiskClaims Claim;
  if (int R = Claim.ClaimResolved(Os); R < 0) return R;
  if (unlink(Os.c_str()) != 0) return NegErrno(errno);
  return 0;
}

int64_t TPhysicalFile::Read(int Number, void* Buffer, int64_t Count) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos || Descriptor < 0) return -ecInvalidFileHandle;
  const int64_t Done = DiskRead(Descriptor, Buffer, Count, *Pos, FileName.c_str());
  if (Done < 0) return NegErrno(static_cast<int>(-Done));
  *Pos += Done;
  return Done;
}

int TPhysicalFile::RefuseWrite() const {
  tSystemError = ReadOnlyReason;
  return -ecAccessDenied;
}

int64_t TPhysicalFile::Write(int Number, const void* Buffer, int64_t Count) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos || Descriptor < 0) return -ecInvalidFileHandle;
  if (OpenedReadOnly) return RefuseWrite();
  if (Count == 0) return Truncate(Number);
  NoteWrite();
  int R = DiskWrite(Descriptor, Buffer, Count, *Pos, FileName.c_str());
  if (R < 0) return NegErrno(-R);
  *Pos += Count;
  if (*Pos > Size) Size = *Pos;
  return Count;
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  struct stat St;
  if (Descriptor >= 0 && fstat(Descriptor, &St) == 0) Size = St.st_size;
  return Size;
}

int64_t TPhysicalFile::Seek(int Number, int64_t Offset, int Origin) {
  return TAbstractFile::Seek(Number, Offset, Origin);
}

int TPhysicalFile::Truncate(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos || Descriptor < 0) return -ecInvalidFileHandle;
  if (OpenedReadOnly) return RefuseWrite();
  NoteWrite();
  if (ftruncate(Descriptor, static_cast<off_t>(*Pos)) != 0) return NegErrno(errno);
  Size = *Pos;
  return 0;
}

int TPhysicalFile::Flush() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (Descriptor < 0) return -ecInvalidFileHandle;
  if (OpenedReadOnly) return 0;
  int R = DiskSync(Descriptor, FileName.c_str());
  return R < 0 ? NegErrno(-R) : 0;
}

bool TPhysicalFile::LockRange(int64_t First, int64_t Length, int Owner) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (Descriptor < 0 || Length < 1 || First < 0 || Overlaps(First, Length)) return false;
  // A range over the open-mode byte would merge with (and later release) that byte's lock.
  if (First <= kOpenModeLockByte && First + Length - 1 >= kOpenModeLockByte) return false;
  // A read-only descriptor cannot hold write locks; such files are only read and need none.
  if (!OpenedReadOnly && !ExclusiveDescriptor && !OfdLock(Descriptor, F_WRLCK, First, Length)) return false;
  AddRange(First, Length, Owner);
  return true;
}

bool TPhysicalFile::UnlockRange(int64_t First, int64_t Length, int Owner) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  auto I = FindRange(First, Length, Owner);
  if (I == LockRanges.end()) return false;
  if (Descriptor >= 0 && !OpenedReadOnly && !ExclusiveDescriptor) OfdLock(Descriptor, F_UNLCK, First, Length);
  LockRanges.erase(I);
  return true;
}

void TPhysicalFile::ReleaseRun(int64_t First, int64_t Last) {
  if (Descriptor >= 0 && !OpenedReadOnly && !ExclusiveDescriptor)
    OfdLock(Descriptor, F_UNLCK, First, Last - First + 1);
}

// ---- TDiskClaims --------------------------------------------------------------------------------

namespace {

struct TClaim {
  dev_t Device;
  ino_t Inode;
  int Fd;
  int Count;
  int Process;  // a forked child shares the parent's descriptors, not its claims
};

std::mutex GClaimsLock;
std::vector<TClaim>& Claims() {
  static auto* C = new std::vector<TClaim>;  // lives until the process ends
  return *C;
}

// Why this process may not delete or rename the disk file Path (St: what stat says of it), as an
// errno value; 0 when nothing forbids it. A file marked read-only is neither deleted nor renamed,
// whoever runs the program; the folder must let this process change its entries: write and search
// permission, a file system that is not read-only, and in a sticky folder (as /tmp is) the file or
// the folder this user's.
int RemovalForbidden(const std::string& Path, const struct stat& St) {
  if (MarkedReadOnly(St)) return EACCES;
  const size_t Slash = Path.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
  if (faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat Dir;
  if (stat(Folder.c_str(), &Dir) != 0) return errno;
  const uid_t Self = geteuid();
  if ((Dir.st_mode & S_ISVTX) != 0 && Self != 0 && St.st_uid != Self && Dir.st_uid != Self) return EPERM;
  return 0;
}

}  // namespace

int TDiskClaims::Claim(const std::string& Name) {
  FSystemError = 0;
  if (int R = EngineFileList().FileFreeHere(Name); R < 0) return R;
  return ClaimResolved(ResolveDiskFileName(Name));
}

int TDiskClaims::ClaimResolved(const std::string& OsPath) {
  FSystemError = 0;
  auto Refuse = [this](int Error) {
    FSystemError = Error;
    return NegErrno(Error);
  };
  for (int Round = 0;; ++Round) {
    if (Round > kOpenRounds) return -ecAccessDenied;
    struct stat Named;
    if (stat(OsPath.c_str(), &Named) != 0) return Refuse(errno);
    {
      std::lock_guard<std::mutex> G(GClaimsLock);
      for (TClaim& C : Claims()) {
        if (C.Process != GSelf || C.Device != Named.st_dev || C.Inode != Named.st_ino) continue;
        ++C.Count;
        FHeld.emplace_back(C.Device, C.Inode);
        return 0;
      }
    }
    if (const int E = RemovalForbidden(OsPath, Named); E != 0) return Refuse(E);
    int Fd = open(OsPath.c_str(), O_RDWR | O_CLOEXEC);
    if (Fd >= 0) {
      if (!OfdLock(Fd, F_WRLCK, kOpenModeLockByte, 1)) {
        const int E = errno;
        close(Fd);
        return (E == EAGAIN || E == EACCES) ? -ecAccessDenied : Refuse(E);
      }
    } else {
      const int E = errno;
      if (E != EACCES && E != EPERM && E != EROFS) return Refuse(E);
      // A descriptor opened for reading cannot hold the byte: nobody may hold it now. (Such a file is
      // written only by another account that may, and whose open in the moment between this look
      // and the delete or rename is not seen.)
      Fd = open(OsPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (Fd < 0) return Refuse(errno);
      if (HeldByteLock(Fd, kOpenModeLockByte) != F_UNLCK) {
        close(Fd);
        return -ecAccessDenied;
      }
    }
    // Held under the lock: the name must still lead to the file the descriptor holds.
    struct stat Held;
    if (fstat(Fd, &Held) != 0 || stat(OsPath.c_str(), &Named) != 0 || Named.st_dev != Held.st_dev ||
        Named.st_ino != Held.st_ino) {
      close(Fd);
      continue;
    }
    std::lock_guard<std::mutex> G(GClaimsLock);
    Claims().push_back(TClaim{Held.st_dev, Held.st_ino, Fd, 1, GSelf});
    FHeld.emplace_back(Held.st_dev, Held.st_ino);
    return 0;
  }
}

void TDiskClaims::Release() {
  std::lock_guard<std::mutex> G(GClaimsLock);
  std::vector<TClaim>& All = Claims();
  for (const auto& [Device, Inode] : FHeld) {
    for (auto It = All.begin(); It != All.end(); ++It) {
      if (It->Process != GSelf || It->Device != Device || It->Inode != Inode) continue;
      if (--It->Count == 0) {
        close(It->Fd);  // drops the lock
        All.erase(It);
      }
      break;
    }
  }
  FHeld.clear();
}

// ---- TMemoryFile -------------------------------------------------------------------------------

TMemoryFile::~TMemoryFile() {
  EngineFree(Contents);
}

int TMemoryFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  EngineFree(Contents);
  ContentsCapacity = 0;
  Size = 0;
  return NewHandle();
}

int TMemoryFile::Open() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  return NewHandle();
}

int TMemoryFile::Rename(const std::string& NewName) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (HandleCount > 0) return -ecAccessDenied;
  FileName = Trim(NewName);
  SetListKey(ListKeyOf(FileName, true));
  return 0;
}

int TMemoryFile::Delete() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (HandleCount > 0) return -ecAccessDenied;
  EngineFree(Contents);
  ContentsCapacity = 0;
  Size = 0;
  return 0;
}

void TMemoryFile::Reserve(int64_t End) {
  if (End <= ContentsCapacity) return;
  const intptr_t Want = std::max<intptr_t>(static_cast<intptr_t>(End), 2 * ContentsCapacity);
  ReserveBuffer(std::min<intptr_t>(Want, kMaxMemoryFileSize), kMemoryPage, Contents, ContentsCapacity);
}

int64_t TMemoryFile::Read(int Number, void* Buffer, int64_t Count) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos) return -ecInvalidFileHandle;
  if (Count <= 0 || *Pos >= Size) return 0;
  int64_t N = std::min(Count, Size - *Pos);
  memcpy(Buffer, Contents + *Pos, static_cast<size_t>(N));
  *Pos += N;
  return N;
}

int64_t TMemoryFile::Write(int Number, const void* Buffer, int64_t Count) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos) return -ecInvalidFileHandle;
  if (Count == 0) return Truncate(Number);
  if (Count < 0) return 0;
  int64_t End = *Pos + Count;
  if (End > kMaxMemoryFileSize) return -ecInvalidMemoryLength;
  Reserve(End);
  // Bytes between the old end and a position beyond it read back as zero.
  if (*Pos > Size) memset(Contents + Size, 0, static_cast<size_t>(*Pos - Size));
  memcpy(Contents + *Pos, Buffer, static_cast<size_t>(Count));
  *Pos = End;
  if (End > Size) Size = End;
  return Count;
}

int TMemoryFile::Truncate(int Number) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  int64_t* Pos = PositionOf(Number);
  if (!Pos) return -ecInvalidFileHandle;
  if (*Pos > kMaxMemoryFileSize) return -ecInvalidMemoryLength;
  if (*Pos > Size) {
    Reserve(*Pos);
    memset(Contents + Size, 0, static_cast<size_t>(*Pos - Size));
  }
  Size = *Pos;
  return 0;
}

// ---- TFileList ---------------------------------------------------------------------------------

TFileList::~TFileList() {
  for (TAbstractFile* F : FFiles) delete F;
}

int TFileList::Count() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  return static_cast<int>(FFiles.size());
}

int TFileList::IndexOf(const std::string& Name, bool InMemory) {
  std::string Key = ListKeyOf(Name, InMemory);
  const size_t Hash = AnsiTextHash(Key);
  for (size_t I = 0; I < FFiles.size(); ++I)
    if (FFiles[I]->ListHash == Hash && FFiles[I]->IsMemoryFile() == InMemory &&
        SameKey(FFiles[I]->ListKey, Key))
      return static_cast<int>(I);
  return -1;
}

TAbstractFile* TFileList::Listed(TAbstractFile* FileObject, uint64_t Serial) {
  auto It = std::find(FFiles.begin(), FFiles.end(), FileObject);
  return It != FFiles.end() && (*It)->Serial == Serial ? *It : nullptr;
}

void TFileList::HoldIdleFiles() {
  std::lock_guard<std::mutex> G(FDeferredLock);
  ++FIdleHolds;
}

bool TFileList::DeferIdle(TAbstractFile* F) {
  // The deferred list's lock is taken last, inside any other: the hold cannot end between the look
  // at it and the file's entry.
  std::lock_guard<std::mutex> G(FDeferredLock);
  if (FIdleHolds == 0) return false;
  F->IdleDeferred = true;
  FDeferred.emplace_back(F, F->Serial);
  return true;
}

void TFileList::ReleaseIdleFiles() {
  std::vector<std::pair<TAbstractFile*, uint64_t>> Deferred;
  {
    std::lock_guard<std::mutex> G(FDeferredLock);
    if (--FIdleHolds > 0) return;
    Deferred.swap(FDeferred);
  }
  std::lock_guard<std::recursive_mutex> G(FLock);
  for (const auto& [Object, Serial] : Deferred) {
    TAbstractFile* F = Listed(Object, Serial);
    if (F == nullptr) continue;
    std::lock_guard<std::recursive_mutex> FG(F->Lock);
    if (!F->IdleDeferred) continue;
    F->IdleDeferred = false;
    if (F->HandleCount > 0 && F->ActiveHandles() == 0) F->Idle();
  }
}

void TFileList::YieldParked(TAbstractFile* F) {
  std::lock_guard<std::recursive_mutex> FG(F->Lock);
  F->DropParked(true);
  if (F->ParkedCount > 0 && F->ActiveHandles() == 0) F->DropParked();
}

int TFileList::FilePark(TAbstractFile* FileObject, int Handle) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (std::find(FFiles.begin(), FFiles.end(), FileObject) == FFiles.end()) return -ecInvalidPath;
  if (FileObject->Temporary) return -ecAccessDenied;
  return FileObject->Park(Handle);
}

int TFileList::FileUnpark(TAbstractFile* FileObject, uint64_t Serial, int Handle) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TAbstractFile* F = Listed(FileObject, Serial);
  return F != nullptr ? F->Unpark(Handle) : -ecInvalidPath;
}

int TFileList::FileCloseParked(TAbstractFile* FileObject, uint64_t Serial, int Handle) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TAbstractFile* F = Listed(FileObject, Serial);
  if (F == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> FG(F->Lock);
  int I = F->FindHandle(Handle);
  if (I < 0 || !F->Handles[static_cast<size_t>(I)].Parked) return 0;
  return F->Close(Handle);
}

int TFileList::FileCreate(const std::string& Name, bool InMemory, bool Temporary,
                          TAbstractFile*& FileObject) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FileObject = nullptr;
  if (ExtractFileBaseName(Slashes(Trim(Name))).empty()) return -ecInvalidPath;
  int I = IndexOf(Name, InMemory);
  TAbstractFile* F;
  if (I >= 0) {
    F = FFiles[static_cast<size_t>(I)];
    YieldParked(F);
    if (F->HandleCount > 0) return -ecAccessDenied;
  } else {
    if (InMemory)
      F = new TMemoryFile(Name);
    else
      F = new TPhysicalFile(Name);
    F->SetListKey(ListKeyOf(Name, InMemory));
    FFiles.push_back(F);
  }
  std::lock_guard<std::recursive_mutex> FG(F->Lock);
  F->Exclusive = true;
  // A created temporary file's object leaves the list with its last handle: a memory file goes
  // with its contents, while a disk file stays on disk (only a handle opened as temporary deletes
  // it when it closes).
  F->Temporary = Temporary;
  F->WriteThrough = false;
  F->SequentialAccess = false;
  int R = F->CreateFile();
  if (R >= 0) {
    FileObject = F;
    // A created name may now resolve differently (it exists); keep the key in step.
    F->SetListKey(ListKeyOf(F->FileName, InMemory));
  }
  return R;
}

int TFileList::FileOpen(const std::string& Name, bool InMemory, bool SequentialAccess, bool WriteThrough,
                        bool Temporary, bool Exclusive, bool& OpenedReadOnly, TAbstractFile*& FileObject) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FileObject = nullptr;
  OpenedReadOnly = false;
  int I = IndexOf(Name, InMemory);
  TAbstractFile* F;
  if (I >= 0) {
    F = FFiles[static_cast<size_t>(I)];
    std::lock_guard<std::recursive_mutex> FG(F->Lock);
    F->DropParked(true);
    // Parked handles make way for an open that cannot share with them or wants other options.
    if (F->ParkedCount > 0 && F->ActiveHandles() == 0 &&
        (F->Exclusive || Exclusive || F->WriteThrough != WriteThrough ||
         F->SequentialAccess != SequentialAccess || F->Temporary != Temporary))
      F->DropParked();
    if (F->HandleCount > 0) {
      if (F->Exclusive || Exclusive) return -ecAccessDenied;
    } else {
      F->Exclusive = Exclusive;
      F->SequentialAccess = SequentialAccess;
      F->WriteThrough = WriteThrough;
      F->Temporary = Temporary;
    }
  } else {
    if (InMemory) return -ecInvalidPath;
    F = new TPhysicalFile(Name);
    F->SetListKey(ListKeyOf(Name, false));
    F->Exclusive = Exclusive;
    F->SequentialAccess = SequentialAccess;
    F->WriteThrough = WriteThrough;
    F->Temporary = Temporary;
    FFiles.push_back(F);
  }
  std::lock_guard<std::recursive_mutex> FG(F->Lock);
  int R = F->Open();
  OpenedReadOnly = F->OpenedReadOnly;
  if (R >= 0) FileObject = F;
  return R;
}

int TFileList::FileClose(TAbstractFile* FileObject, bool InMemory, int Handle) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  auto It = std::find(FFiles.begin(), FFiles.end(), FileObject);
  if (It == FFiles.end() || FileObject->HandleCount == 0) return -ecInvalidPath;
  (void)InMemory;
  int R = FileObject->Close(Handle);
  if (R < 0) return R;
  if (FileObject->HandleCount == 0 && FileObject->Temporary) {
    FFiles.erase(It);
    delete FileObject;
  }
  return 0;
}

int TFileList::FileRename(const std::string& Name, bool InMemory, const std::string& NewName) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  int I = IndexOf(Name, InMemory);
  if (I >= 0) {
    TAbstractFile* F = FFiles[static_cast<size_t>(I)];
    YieldParked(F);
    if (F->HandleCount > 0) return -ecAccessDenied;
    if (InMemory && IndexOf(NewName, true) >= 0) return -ecAccessDenied;
    return F->Rename(NewName);
  }
  if (InMemory) return -ecInvalidPath;
  TPhysicalFile Tmp(Name);
  return Tmp.Rename(NewName);
}

int TFileList::FileDelete(const std::string& Name, bool InMemory) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  int I = IndexOf(Name, InMemory);
  if (I >= 0) {
    TAbstractFile* F = FFiles[static_cast<size_t>(I)];
    YieldParked(F);
    if (F->HandleCount > 0) return -ecAccessDenied;
    FFiles.erase(FFiles.begin() + I);
    int R = F->Delete();
    delete F;
    return R;
  }
  if (InMemory) return -ecInvalidPath;
  TPhysicalFile Tmp(Name);
  return Tmp.Delete();
}

int TFileList::FileFreeHere(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const int I = IndexOf(Name, false);
  if (I < 0) return 0;
  TAbstractFile* F = FFiles[static_cast<size_t>(I)];
  YieldParked(F);
  return F->HandleCount > 0 ? -ecAccessDenied : 0;
}

bool TFileList::FileExists(const std::string& Name, bool InMemory) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // A disk file's object stays listed after its last handle closes; whether the file is still
  // there (another program may have removed it since) is then the disk's to say.
  const int I = IndexOf(Name, InMemory);
  if (I >= 0 && (InMemory || FFiles[static_cast<size_t>(I)]->ActiveHandles() > 0)) return true;
  if (InMemory) return false;
  struct stat St;
  return stat(ResolveDiskFileName(Name).c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

int TFileList::FileCopyTo(TAbstractFile* FileObject, int Handle, const std::string& DestName, bool InMemory) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TAbstractFile* Dest = nullptr;
  int DH = FileCreate(DestName, InMemory, false, Dest);
  if (DH < 0) return DH;
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> Buf(static_cast<uint8_t*>(EngineAlloc(kCopyChunk)),
                                                   [](uint8_t* P) { EngineFree(P); });
  int R = 0;
  int64_t Pos = FileObject->Seek(Handle, 0, 0);
  if (Pos < 0) R = static_cast<int>(Pos);
  while (R == 0) {
    int64_t N = FileObject->Read(Handle, Buf.get(), kCopyChunk);
    if (N < 0) R = static_cast<int>(N);
    if (N <= 0) break;
    int64_t W = Dest->Write(DH, Buf.get(), N);
    if (W < 0)
      R = static_cast<int>(W);
    else if (W != N)
      R = -ecWriteError;
  }
  int C = FileClose(Dest, InMemory, DH);
  return R < 0 ? R : C;
}

int TFileList::FileCopyFrom(TAbstractFile* FileObject, int Handle, const std::string& SourceName,
                            bool InMemory) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TAbstractFile* Source = nullptr;
  bool RO = false;
  int SH = FileOpen(SourceName, InMemory, true, false, false, true, RO, Source);
  if (SH < 0) return SH;
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> Buf(static_cast<uint8_t*>(EngineAlloc(kCopyChunk)),
                                                   [](uint8_t* P) { EngineFree(P); });
  int R = 0;
  int64_t Pos = FileObject->Seek(Handle, 0, 0);
  if (Pos < 0) R = static_cast<int>(Pos);
  while (R == 0) {
    int64_t N = Source->Read(SH, Buf.get(), kCopyChunk);
    if (N < 0) R = static_cast<int>(N);
    if (N <= 0) break;
    int64_t W = FileObject->Write(Handle, Buf.get(), N);
    if (W < 0)
      R = static_cast<int>(W);
    else if (W != N)
      R = -ecWriteError;
  }
  // A longer old file must not keep its tail behind the copied contents.
  if (R == 0) R = FileObject->Truncate(Handle);
  int C = FileClose(Source, InMemory, SH);
  return R < 0 ? R : C;
}

// ---- Disk writes, syncs and their faults --------------------------------------------------------

namespace {

// A write past the process's file-size limit (RLIMIT_FSIZE) would kill the process with SIGXFSZ,
// losing what it had not yet written; ignored, the write fails with EFBIG and the engine raises its
// write error ("File too large"). Set as the program loads, before main, so that vx and every admin
// tool that links the engine gets it whatever it starts with.
[[maybe_unused]] const bool kFileSizeSignalIgnored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

std::atomic<TDiskFaultHook> GDiskFaultHook{nullptr};

// What the power-cut simulation keeps: the bytes a write replaced and the file's size before it.
// A sync through any descriptor of the file makes them durable.
struct TUnsynced {
  int Fd;
  dev_t Dev;
  ino_t Ino;
  int64_t Offset;
  int64_t SizeBefore;
  std::vector<uint8_t> Old;
};
struct TPowerCut {
  std::mutex Lock;
  bool On = false;
  std::vector<TUnsynced> Writes;
  std::vector<std::string> Created;
};
TPowerCut& PowerCut() {
  static TPowerCut* P = new TPowerCut;  // lives until the process ends
  return *P;
}

int Fault(TDiskOp Op, const char* Path) {
  TDiskFaultHook H = GDiskFaultHook.load();
  return H != nullptr ? H(Op, Path != nullptr ? Path : "") : 0;
}

}  // namespace

void SetDiskFaultHook(TDiskFaultHook Hook) {
  GDiskFaultHook.store(Hook);
}

namespace {
std::atomic<int> GDiskSyncs{-1};
}

void SetDiskSyncs(bool On) {
  GDiskSyncs.store(On ? 1 : 0);
}

bool DiskSyncs() {
  int S = GDiskSyncs.load();
  if (S < 0) {
    const char* E = getenv("VXDB_SYNC");
    S = (E != nullptr && strcasecmp(E, "off") == 0) ? 0 : 1;
    GDiskSyncs.store(S);
  }
  return S != 0;
}

int DiskWrite(int Fd, const void* Buffer, int64_t Count, int64_t Offset, const char* Path) {
  if (int R = Fault(TDiskOp::Write, Path); R < 0) return R;
  TPowerCut& P = PowerCut();
  {
    std::lock_guard<std::mutex> G(P.Lock);
    if (P.On) {
      struct stat St;
      if (fstat(Fd, &St) != 0) St = {};
      TUnsynced U{Fd, St.st_dev, St.st_ino, Offset, static_cast<int64_t>(St.st_size), {}};
      int64_t Keep = std::max<int64_t>(0, std::min<int64_t>(Count, U.SizeBefore - Offset));
      U.Old.resize(static_cast<size_t>(Keep));
      if (Keep > 0 && pread(Fd, U.Old.data(), static_cast<size_t>(Keep), static_cast<off_t>(Offset)) != Keep)
        U.Old.clear();
      P.Writes.push_back(std::move(U));
    }
  }
  int64_t Done = 0;
  const char* B = static_cast<const char*>(Buffer);
  while (Done < Count) {
    ssize_t N = pwrite(Fd, B + Done, static_cast<size_t>(Count - Done), static_cast<off_t>(Offset + Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (N == 0) return -EIO;
    Done += N;
  }
  return 0;
}

int64_t DiskRead(int Fd, void* Buffer, int64_t Count, int64_t Offset, const char* Path) {
  if (int R = Fault(TDiskOp::Read, Path); R < 0) return R;
  int64_t Done = 0;
  char* B = static_cast<char*>(Buffer);
  while (Done < Count) {
    ssize_t N = pread(Fd, B + Done, static_cast<size_t>(Count - Done), static_cast<off_t>(Offset + Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      if (Done > 0) break;
      return -errno;
    }
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

int DiskSync(int Fd, const char* Path) {
  if (int R = Fault(TDiskOp::Sync, Path); R < 0) return R;
  // The data and what reading it back needs (the size); times are not worth a journal commit.
  if (DiskSyncs() && fdatasync(Fd) != 0) return -errno;
  TPowerCut& P = PowerCut();
  std::lock_guard<std::mutex> G(P.Lock);
  struct stat St;
  if (P.On && fstat(Fd, &St) == 0)
    P.Writes.erase(
        std::remove_if(P.Writes.begin(), P.Writes.end(),
                       [&](const TUnsynced& U) { return U.Dev == St.st_dev && U.Ino == St.st_ino; }),
        P.Writes.end());
  return 0;
}

int DiskSyncDirectory(const std::string& Dir) {
  std::string D = Dir.empty() ? std::string(".") : Dir;
  int R = Fault(TDiskOp::Sync, D.c_str());
  if (R < 0) return R;
  if (DiskSyncs()) {
    int Fd = open(D.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return -errno;
    if (fsync(Fd) != 0) R = -errno;
    close(Fd);
    if (R < 0) return R;
  }
  TPowerCut& P = PowerCut();
  std::lock_guard<std::mutex> G(P.Lock);
  if (P.On) {
    std::string Prefix = D;
    if (Prefix.back() != '/') Prefix += '/';
    P.Created.erase(
        std::remove_if(P.Created.begin(), P.Created.end(),
                       [&](const std::string& F) { return F.compare(0, Prefix.size(), Prefix) == 0; }),
        P.Created.end());
  }
  return 0;
}

void KeepUnsyncedWrites(bool On) {
  TPowerCut& P = PowerCut();
  std::lock_guard<std::mutex> G(P.Lock);
  P.On = On;
  P.Writes.clear();
  P.Created.clear();
}

void NoteFileCreated(const std::string& Path) {
  TPowerCut& P = PowerCut();
  std::lock_guard<std::mutex> G(P.Lock);
  if (P.On) P.Created.push_back(Path);
}

namespace {
void (*GPowerCutHook)() = nullptr;
}  // namespace

void SetPowerCutHook(void (*Hook)()) {
  GPowerCutHook = Hook;
}

void DropUnsyncedWrites() {
  struct TAfter {
    ~TAfter() {
      if (GPowerCutHook != nullptr) GPowerCutHook();
    }
  } After;
  TPowerCut& P = PowerCut();
  std::lock_guard<std::mutex> G(P.Lock);
  for (auto It = P.Writes.rbegin(); It != P.Writes.rend(); ++It) {
    if (!It->Old.empty() &&
        pwrite(It->Fd, It->Old.data(), It->Old.size(), static_cast<off_t>(It->Offset)) < 0)
      continue;
    struct stat St;
    if (fstat(It->Fd, &St) == 0 && St.st_size > It->SizeBefore && ftruncate(It->Fd, It->SizeBefore) != 0)
      continue;
  }
  for (const std::string& F : P.Created) unlink(F.c_str());
  P.Writes.clear();
  P.Created.clear();
}

TFileList& EngineFileList() {
  static TFileList* List = new TFileList;  // lives until the process ends
  return *List;
}

// ---- TFileHandler ------------------------------------------------------------------------------

TFileHandler::~TFileHandler() {
  if (Parked)
    EngineFileList().FileCloseParked(FileObject, FParkedSerial, Handle);
  else if (Opened && FileObject)
    EngineFileList().FileClose(FileObject, InMemory, Handle);
}

void TFileHandler::Fail(int NegatedCode) {
  const int Reason = tSystemError;
  tSystemError = 0;
  RaiseEngineSystemError(static_cast<uint16_t>(-NegatedCode), OwnName(), Reason);
}

std::string TFileHandler::OwnName() const {
  if (TableName.empty()) return FileName;
  size_t S = FileName.find_last_of("/\\");
  std::string Own = S == std::string::npos ? FileName : FileName.substr(S + 1);
  size_t A = Own.rfind('.'), B = TableName.rfind('.');
  if (A == std::string::npos || B == std::string::npos) return TableName;
  if (!AnsiSameText(Own.substr(0, A), TableName.substr(0, B)) ||
      AnsiSameText(Own.substr(A), TableName.substr(B)))
    return TableName;
  return Own;
}

bool TFileHandler::AboutTheFile(uint16_t Code) {
  switch (Code) {
    case ecHeaderCorrupt:
    case ecRecordsCorrupt:
    case ecBlobsCorrupt:
    case ecIndexCorrupt:
    case ecReadError:
    case ecWriteError:
    case ecWrongVersion:
    case ecTableFull:
    case ecInvalidBlobLength:
    case ecEndOfBlob:
      return true;
    default:
      return false;
  }
}

void TFileHandler::Open() {
  if (Opened) return;
  if (Parked) Close();
  tSystemError = 0;
  if (!Exists()) Fail(-ecInvalidPath);
  TAbstractFile* F = nullptr;
  bool RO = false;
  int R = EngineFileList().FileOpen(FileName, InMemory, SequentialAccess, WriteThrough, Temporary, Exclusive,
                                    RO, F);
  if (R < 0) Fail(R);
  FileObject = F;
  Handle = R;
  OpenedReadOnly = RO;
  Opened = true;
  LogChecked = false;
}

void TFileHandler::Close() {
  if (Parked)
    EngineFileList().FileCloseParked(FileObject, FParkedSerial, Handle);
  else if (FileObject)
    EngineFileList().FileClose(FileObject, InMemory, Handle);
  FileObject = nullptr;
  Handle = 0;
  Opened = false;
  Parked = false;
  LogChecked = false;
}

bool TFileHandler::Park() {
  if (!Opened || !FileObject || FGathering || Parked) return false;
  if (EngineFileList().FilePark(FileObject, Handle) < 0) return false;
  FParkedSerial = FileObject->Serial;
  Parked = true;
  WrittenWhileParked = false;
  Opened = false;
  return true;
}

bool TFileHandler::Unpark() {
  if (!Parked) return false;
  const int R = EngineFileList().FileUnpark(FileObject, FParkedSerial, Handle);
  WrittenWhileParked = R != 0;
  if (R < 0) {
    // Dropped meanwhile (or the file was replaced): nothing of it is held any more.
    Parked = false;
    FileObject = nullptr;
    Handle = 0;
    return false;
  }
  Parked = false;
  Opened = true;
  return true;
}

void TFileHandler::CreateFile() {
  if (Guard != nullptr) Guard->BeforeUnloggedChange(*this);
  Close();
  TAbstractFile* F = nullptr;
  tSystemError = 0;
  int R = EngineFileList().FileCreate(FileName, InMemory, Temporary, F);
  if (R < 0) Fail(R);
  FileObject = F;
  Handle = R;
  OpenedReadOnly = false;
  Opened = true;
}

void TFileHandler::Delete() {
  if (Guard != nullptr) Guard->BeforeUnloggedChange(*this);
  tSystemError = 0;
  int R = EngineFileList().FileDelete(FileName, InMemory);
  if (R < 0) Fail(R);
}

void TFileHandler::Rename(const std::string& NewName) {
  if (Guard != nullptr) Guard->BeforeUnloggedChange(*this);
  tSystemError = 0;
  int R = EngineFileList().FileRename(FileName, InMemory, NewName);
  if (R < 0) Fail(R);
  FileName = NewName;
}

void TFileHandler::CopyTo(const std::string& DestName) {
  if (!Opened || !FileObject) return;
  tSystemError = 0;
  int R = EngineFileList().FileCopyTo(FileObject, Handle, DestName, InMemory);
  if (R < 0) Fail(R);
}

void TFileHandler::CopyFrom(const std::string& SourceName) {
  if (!Opened || !FileObject) return;
  if (Guard != nullptr) Guard->BeforeUnloggedChange(*this);
  tSystemError = 0;
  int R = EngineFileList().FileCopyFrom(FileObject, Handle, SourceName, InMemory);
  if (R < 0) Fail(R);
}

int64_t TFileHandler::Read(void* Buffer, int64_t Count, bool AllowShort) {
  tSystemError = 0;
  if (!FileObject) Fail(-ecReadError);
  int64_t N = FileObject->Read(Handle, Buffer, Count);
  if (N < 0 || (N < Count && !AllowShort)) Fail(-ecReadError);
  return N;
}

void TFileHandler::Write(const void* Buffer, int64_t Count) {
  tSystemError = 0;
  if (!FileObject) Fail(-ecWriteError);
  if (Count <= 0) return;
  if (!FGathering && Guard != nullptr) Guard->BeforeUnloggedChange(*this);
  if (FGathering) {
    std::lock_guard<std::recursive_mutex> G(FileObject->Lock);
    int64_t Pos = FileObject->Seek(Handle, 0, 1);
    if (Pos < 0) Fail(-ecWriteError);
    Gather(Pos, Buffer, Count, false);
    FileObject->Seek(Handle, Pos + Count, 0);
    return;
  }
  tSystemError = 0;
  int64_t N = FileObject->Write(Handle, Buffer, Count);
  if (N != Count) Fail(-ecWriteError);
}

int64_t TFileHandler::ReadAt(int64_t Offset, void* Buffer, int64_t Count, bool AllowShort) {
  tSystemError = 0;
  if (!FileObject) Fail(-ecReadError);
  std::lock_guard<std::recursive_mutex> G(FileObject->Lock);
  if (FileObject->Seek(Handle, Offset, 0) < 0) Fail(-ecReadError);
  if (!FGathering || FGathered.empty()) return Read(Buffer, Count, AllowShort);
  int64_t N = GatheredRead(Offset, Buffer, Count);
  if (N < Count && !AllowShort) Fail(-ecReadError);
  return N;
}

void TFileHandler::WriteAt(int64_t Offset, const void* Buffer, int64_t Count) {
  tSystemError = 0;
  if (!FileObject) Fail(-ecWriteError);
  std::lock_guard<std::recursive_mutex> G(FileObject->Lock);
  if (FileObject->Seek(Handle, Offset, 0) < 0) Fail(-ecWriteError);
  Write(Buffer, Count);
}

int64_t TFileHandler::Seek(int64_t Offset, int Origin) {
  if (!FileObject) return 0;
  tSystemError = 0;
  int64_t R = FileObject->Seek(Handle, Offset, Origin);
  if (R < 0) Fail(static_cast<int>(R));
  return R;
}

int64_t TFileHandler::GetSize() {
  if (!FileObject) return 0;
  if (FGathering && !FGathered.empty()) return FGatheredSize;
  return FileObject->GetSize();
}

void TFileHandler::Truncate() {
  tSystemError = 0;
  if (!FileObject) Fail(-ecWriteError);
  if (FGathering) {
    int64_t Pos = FileObject->Seek(Handle, 0, 1);
    if (Pos < 0) Fail(-ecWriteError);
    Gather(Pos, nullptr, 0, true);
    return;
  }
  if (Guard != nullptr) Guard->BeforeUnloggedChange(*this);
  tSystemError = 0;
  int R = FileObject->Truncate(Handle);
  if (R < 0) Fail(-ecWriteError);
}

void TFileHandler::Flush() {
  if (!FileObject) return;
  tSystemError = 0;
  int R = FileObject->Flush();
  if (R < 0) Fail(R);
}

bool TFileHandler::LockBytes(int64_t First, int64_t Length, bool Lock) {
  if (!FileObject) return false;
  return Lock ? FileObject->LockRange(First, Length, Handle) : FileObject->UnlockRange(First, Length, Handle);
}

bool TFileHandler::UnlockByteList(std::vector<int64_t> Bytes) {
  if (!FileObject) return false;
  return FileObject->UnlockBytes(std::move(Bytes), Handle);
}

bool TFileHandler::Exists() {
  return EngineFileList().FileExists(FileName, InMemory);
}

bool TFileHandler::NameLeadsHere() {
  return FileObject == nullptr || FileObject->NameLeadsHere();
}

// ---- Gathered changes ------------------------------------------------------------------------------

void TFileHandler::BeginGather() {
  FGathering = true;
  FGathered.clear();
  FSizeBefore = -1;
}

void TFileHandler::EndGather() {
  FGathering = false;
  FGathered.clear();
  FGathered.shrink_to_fit();
  FSizeBefore = -1;
}

void TFileHandler::Gather(int64_t Offset, const void* Buffer, int64_t Count, bool Truncate) {
  if (FGathered.empty()) {
    FSizeBefore = FileObject->GetSize();
    FGatheredSize = FSizeBefore;
  }
  // A write right behind the previous one extends it (runs of records and pages come in pieces).
  if (!Truncate && !FGathered.empty()) {
    TGathered& Last = FGathered.back();
    if (!Last.Truncate && Last.Offset + static_cast<int64_t>(Last.Bytes.size()) == Offset &&
        static_cast<int64_t>(Last.Bytes.size()) + Count <= kLargestWrite) {
      const uint8_t* B = static_cast<const uint8_t*>(Buffer);
      Last.Bytes.insert(Last.Bytes.end(), B, B + Count);
      FGatheredSize = std::max(FGatheredSize, Offset + Count);
      return;
    }
  }
  TGathered G{Offset, {}, Truncate};
  if (!Truncate) {
    const uint8_t* B = static_cast<const uint8_t*>(Buffer);
    G.Bytes.assign(B, B + Count);
    FGatheredSize = std::max(FGatheredSize, Offset + Count);
  } else {
    FGatheredSize = Offset;
  }
  FGathered.push_back(std::move(G));
}

int64_t TFileHandler::GatheredRead(int64_t Offset, void* Buffer, int64_t Count) {
  uint8_t* B = static_cast<uint8_t*>(Buffer);
  tSystemError = 0;
  int64_t Disk = FileObject->Read(Handle, B, Count);
  if (Disk < 0) Fail(-ecReadError);
  // The file as the gathered changes leave it: each one in turn over what the disk holds.
  int64_t End = Offset + Disk;
  for (const TGathered& G : FGathered) {
    if (G.Truncate) {
      if (G.Offset < End) End = std::max(Offset, G.Offset);
      continue;
    }
    int64_t GEnd = G.Offset + static_cast<int64_t>(G.Bytes.size());
    int64_t From = std::max(Offset, G.Offset), To = std::min(Offset + Count, GEnd);
    if (From >= To) continue;
    // Bytes between the current end and the write read as zeros (the file grows over a hole).
    if (From > End) std::memset(B + (End - Offset), 0, static_cast<size_t>(From - End));
    std::memcpy(B + (From - Offset), G.Bytes.data() + (From - G.Offset), static_cast<size_t>(To - From));
    End = std::max(End, To);
  }
  int64_t N = std::min(End, FGatheredSize) - Offset;
  if (N < 0) N = 0;
  FileObject->Seek(Handle, Offset + N, 0);
  return N;
}

void TFileHandler::ApplyGathered(size_t& Begun) {
  tSystemError = 0;
  if (!FileObject) Fail(-ecWriteError);
  std::lock_guard<std::recursive_mutex> G(FileObject->Lock);
  for (const TGathered& W : FGathered) {
    ++Begun;
    if (FileObject->Seek(Handle, W.Offset, 0) < 0) Fail(-ecWriteError);
    if (W.Truncate) {
      int R = FileObject->Truncate(Handle);
      if (R < 0) Fail(R);
      continue;
    }
    int64_t N = FileObject->Write(Handle, W.Bytes.data(), static_cast<int64_t>(W.Bytes.size()));
    if (N < 0) Fail(static_cast<int>(N));
    if (N != static_cast<int64_t>(W.Bytes.size())) Fail(-ecWriteError);
  }
}
