#include "dbengine/storage/table_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/file_layer.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/os_names.h"

std::function<void(const std::string& Step)> RestructureStepHook;

namespace {

constexpr char kMagic[8] = {'V', 'X', 'D', 'B', 'S', 'W', 'P', '1'};
constexpr size_t kStateAt = 8, kKindAt = 9, kKindsAt = 10, kHeadsAt = 11;
constexpr uint8_t kPrepared = 'P', kCommitted = 'C', kRewrite = 'R', kIndexes = 'I', kHeads = 'H';
const char* const kExts[3] = {".DAT", ".IDX", ".BLB"};

struct TMarker {
  uint8_t State = kPrepared;
  uint8_t Kind = kRewrite;
  uint8_t Kinds = 0;  // bit I: the new table has a file of kind kExts[I]
  std::vector<uint8_t> DataHead, BlobHead;
  std::vector<uint8_t> IndexHead;  // a change of the heads alone keeps the index file's head too
};

// The heads a marker of a kind keeps, in their order in the marker.
std::vector<std::vector<uint8_t>*> HeadsOf(TMarker& M) {
  if (M.Kind == kHeads) return {&M.DataHead, &M.BlobHead, &M.IndexHead};
  return {&M.DataHead, &M.BlobHead};
}

uint64_t Fnv1a(const uint8_t* P, size_t N) {
  uint64_t H = 14695981039346656037ull;
  for (size_t I = 0; I < N; ++I) H = (H ^ P[I]) * 1099511628211ull;
  return H;
}

void Put32(std::vector<uint8_t>& B, uint32_t V) {
  for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
}

uint64_t Get(const std::vector<uint8_t>& B, size_t At, int Bytes) {
  uint64_t V = 0;
  for (int I = Bytes - 1; I >= 0; --I) V = (V << 8) | B[At + static_cast<size_t>(I)];
  return V;
}

std::vector<uint8_t> Encode(TMarker M) {
  std::vector<uint8_t> B(kMagic, kMagic + sizeof kMagic);
  B.push_back(M.State);
  B.push_back(M.Kind);
  B.push_back(M.Kinds);
  for (const std::vector<uint8_t>* H : HeadsOf(M)) {
    Put32(B, static_cast<uint32_t>(H->size()));
    B.insert(B.end(), H->begin(), H->end());
  }
  const uint64_t Hash = Fnv1a(B.data() + kKindAt, B.size() - kKindAt);
  for (int I = 0; I < 8; ++I) B.push_back(static_cast<uint8_t>(Hash >> (8 * I)));
  return B;
}

bool Decode(const std::vector<uint8_t>& B, TMarker& M) {
  if (B.size() < kHeadsAt + 16 || std::memcmp(B.data(), kMagic, sizeof kMagic) != 0) return false;
  if (Get(B, B.size() - 8, 8) != Fnv1a(B.data() + kKindAt, B.size() - 8 - kKindAt)) return false;
  M.State = B[kStateAt];
  M.Kind = B[kKindAt];
  M.Kinds = B[kKindsAt];
  if ((M.State != kPrepared && M.State != kCommitted) ||
      (M.Kind != kRewrite && M.Kind != kIndexes && M.Kind != kHeads))
    return false;
  size_t At = kHeadsAt;
  for (std::vector<uint8_t>* H : HeadsOf(M)) {
    if (At + 4 > B.size() - 8) return false;
    const size_t N = static_cast<size_t>(Get(B, At, 4));
    At += 4;
    if (N > B.size() - 8 - At) return false;
    H->assign(B.begin() + static_cast<std::ptrdiff_t>(At), B.begin() + static_cast<std::ptrdiff_t>(At + N));
    At += N;
  }
  return At == B.size() - 8;
}

// Engine names (CP1250, either separator) for the system.
std::string Os(const std::string& Name) {
  std::string S = OsFileName(Name);
  for (char& C : S)
    if (C == '\\') C = '/';
  return S;
}

std::string NameOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of("/\\");
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string DirOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of("/\\");
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Os(Path).c_str(), &St) == 0;
}

// The table's file of a kind as it is spelt on disk (Base + Ext when there is none).
std::string FinalName(const std::string& Base, const char* Ext) {
  return EngineFileName(ResolveDiskFileName(Base + Ext));
}

bool LockMarker(int Fd) {
  struct flock L = {};
  L.l_type = F_WRLCK;
  L.l_whence = SEEK_SET;
  L.l_start = 0;
  L.l_len = 1;
  return fcntl(Fd, F_OFD_SETLK, &L) == 0;
}

[[noreturn]] void SystemFail(uint16_t Code, const std::string& Path, int Error) {
  RaiseEngineSystemError(Code, NameOf(Path), Error);
}

// Whether this process may give a file of its own the group Gid.
bool MemberOf(gid_t Gid) {
  if (Gid == getegid()) return true;
  std::vector<gid_t> Groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  const int N = getgroups(static_cast<int>(Groups.size()), Groups.data());
  return N > 0 && std::find(Groups.begin(), Groups.begin() + N, Gid) != Groups.begin() + N;
}

// Gives the file Fd the owner, group and mode of the file Of describes: 0, or errno.
int TakeOwnerAndMode(int Fd, const struct stat& Of) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return errno;
  // The owner first: a change of owner clears the set-id bits that the mode then gives back.
  if ((St.st_uid != Of.st_uid || St.st_gid != Of.st_gid) && fchown(Fd, Of.st_uid, Of.st_gid) != 0)
    return errno;
  return fchmod(Fd, Of.st_mode & 07777) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& Path) {
  if (int R = DiskSyncDirectory(Os(DirOf(Path))); R < 0) SystemFail(ecWriteError, DirOf(Path), -R);
}

// A rename that may replace its target (a file of the same table).
void Rename(const std::string& From, const std::string& To) {
  if (rename(Os(From).c_str(), Os(To).c_str()) != 0) SystemFail(EngineCodeFromErrno(errno), From, errno);
}

// Removes a file when it is there; true when it was.
bool Remove(const std::string& Path) {
  if (unlink(Os(Path).c_str()) == 0) return true;
  if (errno != ENOENT) SystemFail(ecCannotDelete, Path, errno);
  return false;
}

// Copies the file From to To (a new file), synced.
void CopyDurably(const std::string& From, const std::string& To) {
  const int In = open(Os(From).c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) SystemFail(EngineCodeFromErrno(errno), From, errno);
  Remove(To);
  const int Out = open(Os(To).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (Out < 0) {
    const int E = errno;
    close(In);
    SystemFail(EngineCodeFromErrno(E), To, E);
  }
  ShareWithFolderGroup(Out, Os(To));  // a refused change: see ShareWithFolderGroup
  int Error = 0;
  uint16_t Code = 0;
  // The copy is the file again when it is put back: it takes the file's mode, and its owner and
  // group where this process may give them (else it stays the folder group's, as made).
  if (struct stat Of;
      fstat(In, &Of) == 0 && (geteuid() == 0 || (Of.st_uid == geteuid() && MemberOf(Of.st_gid)))) {
    if ((Error = TakeOwnerAndMode(Out, Of)) != 0) Code = ecAccessDenied;
  }
  std::vector<char> Buf(1 << 16);
  for (int64_t At = 0; Code == 0;) {
    const ssize_t N = read(In, Buf.data(), Buf.size());
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = errno;
      Code = ecReadError;
      break;
    }
    if (N == 0) break;
    if (const int W = DiskWrite(Out, Buf.data(), N, At, Os(To).c_str()); W < 0) {
      Error = -W;
      Code = ecWriteError;
      break;
    }
    At += N;
  }
  if (Code == 0) {
    if (const int S = DiskSync(Out, Os(To).c_str()); S < 0) {
      Error = -S;
      Code = ecWriteError;
    }
  }
  close(In);
  close(Out);
  if (Code != 0) {
    unlink(Os(To).c_str());
    SystemFail(Code, Code == ecReadError ? From : To, Error);
  }
}

// Writes a file's head back in place, synced.
void RestoreHead(const std::string& Path, const std::vector<uint8_t>& Head) {
  const int Fd = open(Os(Path).c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) SystemFail(EngineCodeFromErrno(errno), Path, errno);
  int R = DiskWrite(Fd, Head.data(), static_cast<int64_t>(Head.size()), 0, Os(Path).c_str());
  if (R == 0) R = DiskSync(Fd, Os(Path).c_str());
  close(Fd);
  if (R < 0) SystemFail(ecWriteError, Path, -R);
}

void Call(const std::function<void(const std::string&)>& Step, const std::string& Name) {
  if (Step) Step(Name);
}

// Holding the marker's lock: the old shape kept (before the commit) or the new one completed. Every
// step may be done again: a program killed in the middle of it leaves the marker for the next.
void SettleLocked(const std::string& Base, const TMarker& M, TDirectoryLog* Log, TSwapSettlement& R,
                  const std::function<void(const std::string&)>& Step) {
  // Nothing of a commit of the log may later be written over a file changed here.
  auto Tell = [&](const std::string& Path) {
    if (Log != nullptr) Log->BeforeUnloggedChange(NameOf(Path));
  };
  auto Drop = [&](const std::string& Path) {
    if (Remove(Path)) R.Removed.push_back(NameOf(Path));
  };
  auto Move = [&](const std::string& From, const std::string& To) {
    Tell(To);
    Rename(From, To);
    R.Moved.push_back(NameOf(From) + " -> " + NameOf(To));
  };
  R.Rewrite = M.Kind == kRewrite;
  R.Completed = M.State == kCommitted;
  if (R.Rewrite && !R.Completed) {
    for (const char* Ext : kExts) {
      Drop(Base + Ext + ".new.part");
      Drop(Base + Ext + ".new");
    }
  } else if (R.Rewrite) {
    // The data file last: an open that comes between two of these moves finds, once its files are
    // open, that its data file's name leads to another file or that the marker is there.
    for (int I : {1, 2, 0}) {
      const std::string Final = FinalName(Base, kExts[I]), New = Base + kExts[I] + ".new";
      if ((M.Kinds & (1 << I)) != 0) {
        if (!Exists(New)) continue;
        Move(New, Final);
        Call(Step, "replace " + NameOf(Final));
      } else if (Exists(Final)) {
        Tell(Final);
        Drop(Final);
        Call(Step, "remove " + NameOf(Final));
      }
    }
  } else if (!R.Completed) {
    const std::string Backup = Base + ".IBK";
    const std::string Dat = FinalName(Base, ".DAT");
    Tell(Dat);
    RestoreHead(Dat, M.DataHead);
    if (!M.BlobHead.empty()) {
      const std::string Blb = FinalName(Base, ".BLB");
      Tell(Blb);
      RestoreHead(Blb, M.BlobHead);
    }
    if (M.Kind == kHeads) {
      const std::string Idx = FinalName(Base, ".IDX");
      Tell(Idx);
      RestoreHead(Idx, M.IndexHead);
    } else {
      if (Exists(Backup)) Move(Backup, FinalName(Base, ".IDX"));
      Drop(Backup + ".part");
    }
  } else if (M.Kind == kHeads) {
    // The heads written are the new shape: nothing was kept beside the files.
  } else {
    Drop(Base + ".IBK.part");
    Drop(Base + ".IBK");
  }
  SyncFolder(Base);
}

}  // namespace

std::string SwapMarkerPath(const std::string& Base) {
  return Base + ".RST";
}

std::string TableDiskBase(const std::string& DatName) {
  std::string P = EngineFileName(ResolveDiskFileName(DatName));
  const size_t Dot = P.rfind('.');
  return Dot == std::string::npos || Dot < P.find_last_of("/\\") + 1 ? P : P.substr(0, Dot);
}

bool TableSwapPending(const std::string& Base) {
  return Exists(SwapMarkerPath(Base));
}

std::vector<std::string> TableSwapFiles(const std::string& Base) {
  std::vector<std::string> L;
  std::vector<std::string> Names = {SwapMarkerPath(Base), SwapMarkerPath(Base) + ".part", Base + ".IBK.part"};
  for (const char* Ext : kExts) {
    Names.push_back(Base + Ext + ".new");
    Names.push_back(Base + Ext + ".new.part");
  }
  for (const std::string& N : Names)
    if (Exists(N)) L.push_back(NameOf(N));
  return L;
}

std::vector<std::string> RemoveStraySwapFiles(const std::string& Base) {
  std::vector<std::string> Removed;
  if (TableSwapPending(Base)) return Removed;
  for (const std::string& Name : TableSwapFiles(Base)) {
    const std::string Path = DirOf(Base) + Name;
    const int Fd = open(Os(Path).c_str(), O_RDWR | O_CLOEXEC);
    // A marker still being written is locked by its restructure.
    if (Fd >= 0 && LockMarker(Fd) && unlink(Os(Path).c_str()) == 0) Removed.push_back(Name);
    if (Fd >= 0) close(Fd);
  }
  return Removed;
}

std::vector<std::string> TableBackupFiles(const std::string& Base) {
  std::vector<std::string> L;
  for (const char* Ext : {".DBK", ".IBK", ".BBK"})
    if (const std::string P = FinalName(Base, Ext); Exists(P)) L.push_back(NameOf(P));
  return L;
}

void CheckOwnersCanBeKept(const std::string& Base) {
  if (geteuid() == 0) return;
  for (const char* Ext : kExts) {
    const std::string File = FinalName(Base, Ext);
    struct stat St;
    if (stat(Os(File).c_str(), &St) != 0) continue;
    const std::string Owner = AccountName(St.st_uid), Group = GroupName(St.st_gid);
    if (St.st_uid != geteuid())
      RaiseEngineErrorBecause(ecAccessDenied, NameOf(File),
                              "it belongs to " + Owner + ":" + Group +
                                  ", and only root can give the rewritten " +
                                  "table's files that owner: run the change as root (sudo) or as " + Owner);
    if (!MemberOf(St.st_gid))
      RaiseEngineErrorBecause(ecAccessDenied, NameOf(File),
                              "its group is " + Group + ", of which " + AccountName(geteuid()) +
                                  " is no member, and the rewritten table's files must keep it: run the " +
                                  "change as root (sudo) or as a member of " + Group);
  }
}

// ---- The restructure's side ---------------------------------------------------------------------------

TTableSwap::TTableSwap(std::string Base, std::string TableName, TDirectoryLog* Log)
    : FBase(std::move(Base)), FTable(std::move(TableName)), FLog(Log) {}

TTableSwap::~TTableSwap() {
  if (FFd >= 0) close(FFd);
}

void TTableSwap::Step(const std::string& Name) {
  if (RestructureStepHook) RestructureStepHook(Name);
}

void TTableSwap::WriteMarker() {
  const std::string Marker = SwapMarkerPath(FBase);
  // The marker gets its name complete and locked, so that no one finds it half written or unlocked
  // while its restructure runs: written as a file without a name where the file system allows it,
  // else under the name with ".part" added, then given its name (never over another's marker).
  std::string Part;
  int Fd =
      open(Os(DirOf(Marker).empty() ? "." : DirOf(Marker)).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (Fd < 0) {
    Part = Marker + ".part";
    unlink(Os(Part).c_str());  // left by a restructure that ended before its marker was in place
    Fd = open(Os(Part).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) SystemFail(EngineCodeFromErrno(errno), Part, errno);
  }
  ShareWithFolderGroup(Fd, Os(Marker));  // a refused change: see ShareWithFolderGroup
  int R = LockMarker(Fd) ? 0 : -EAGAIN;
  if (R == 0) R = DiskWrite(Fd, FMarker.data(), static_cast<int64_t>(FMarker.size()), 0, Os(Marker).c_str());
  if (R == 0) R = DiskSync(Fd, Os(Marker).c_str());
  if (R == 0 && Part.empty()) {
    const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
    if (linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Os(Marker).c_str(), AT_SYMLINK_FOLLOW) != 0) R = -errno;
  } else if (R == 0 &&
             renameat2(AT_FDCWD, Os(Part).c_str(), AT_FDCWD, Os(Marker).c_str(), RENAME_NOREPLACE) != 0) {
    R = -errno;
    if (R == -EINVAL || R == -ENOSYS) {
      // A file system without the exclusive rename: the marker's absence was checked at the open.
      R = Exists(Marker) ? -EEXIST : (rename(Os(Part).c_str(), Os(Marker).c_str()) == 0 ? 0 : -errno);
    }
  }
  if (R < 0) {
    close(Fd);
    if (!Part.empty()) unlink(Os(Part).c_str());
    // Another restructure's marker: the table is not this one's alone.
    if (R == -EEXIST) RaiseEngineError(ecAccessDenied, FTable);
    SystemFail(ecWriteError, Marker, -R);
  }
  FFd = Fd;
  SyncFolder(Marker);
}

void TTableSwap::BeginRewrite(const std::vector<std::string>& NewExts) {
  TMarker M;
  M.Kind = kRewrite;
  for (int I = 0; I < 3; ++I)
    for (const std::string& E : NewExts)
      if (AnsiSameText(E, kExts[I])) M.Kinds |= static_cast<uint8_t>(1 << I);
  FMarker = Encode(M);
  WriteMarker();
  Step("marker");
}

void TTableSwap::Stage(const std::string& From, const std::string& Ext) {
  const std::string New = FBase + Ext + ".new";
  Remove(New);
  int Error = 0;
  const int R = MoveTableFile(
      From, New, [&]() { Step("copy " + NameOf(New)); }, &Error);
  // Named as the table's file whose new contents could not be brought beside it.
  if (R < 0) SystemFail(static_cast<uint16_t>(-R), FBase + Ext, Error);
  // What the new table's last writes left in the page cache reaches the disk before the commit.
  const int Fd = open(Os(New).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) SystemFail(EngineCodeFromErrno(errno), New, errno);
  // Whoever could write the table writes it after the restructure too: the new file takes the owner,
  // group and mode of the file it replaces (of the data file, for a kind the table had not).
  struct stat Of;
  if (stat(Os(FinalName(FBase, Ext.c_str())).c_str(), &Of) == 0 ||
      stat(Os(FinalName(FBase, ".DAT")).c_str(), &Of) == 0) {
    if (const int E = TakeOwnerAndMode(Fd, Of); E != 0) {
      close(Fd);
      SystemFail(ecAccessDenied, New, E);
    }
  }
  const int S = DiskSync(Fd, Os(New).c_str());
  close(Fd);
  if (S < 0) SystemFail(ecWriteError, New, -S);
  Step("stage " + NameOf(New));
}

void TTableSwap::BeginIndexes(std::vector<uint8_t> DataHead, std::vector<uint8_t> BlobHead) {
  TMarker M;
  M.Kind = kIndexes;
  M.DataHead = std::move(DataHead);
  M.BlobHead = std::move(BlobHead);
  FMarker = Encode(M);
  WriteMarker();
  Step("marker");
  const std::string Backup = FBase + ".IBK", Part = Backup + ".part";
  CopyDurably(FinalName(FBase, ".IDX"), Part);
  Step("copy " + NameOf(Backup));
  Rename(Part, Backup);
  SyncFolder(Backup);
  Step("backup " + NameOf(Backup));
}

void TTableSwap::BeginHeads(std::vector<uint8_t> DataHead, std::vector<uint8_t> BlobHead,
                            std::vector<uint8_t> IndexHead) {
  TMarker M;
  M.Kind = kHeads;
  M.DataHead = std::move(DataHead);
  M.BlobHead = std::move(BlobHead);
  M.IndexHead = std::move(IndexHead);
  FMarker = Encode(M);
  WriteMarker();
  Step("marker");
}

void TTableSwap::Commit() {
  const std::string Marker = SwapMarkerPath(FBase);
  // The new files' names last beyond a power cut before the marker says they are the table.
  SyncFolder(Marker);
  const uint8_t C = kCommitted;
  int R = DiskWrite(FFd, &C, 1, kStateAt, Os(Marker).c_str());
  if (R == 0) R = DiskSync(FFd, Os(Marker).c_str());
  if (R < 0) {
    // Whatever reached the disk, the marker says again that the restructure has not committed.
    const uint8_t P = kPrepared;
    if (DiskWrite(FFd, &P, 1, kStateAt, Os(Marker).c_str()) == 0) DiskSync(FFd, Os(Marker).c_str());
    SystemFail(ecWriteError, Marker, -R);
  }
  FMarker[kStateAt] = kCommitted;
  FCommitted = true;
  Step("commit");
}

namespace {

// Removes the marker of the table Base for good (its folder synced) and closes its descriptor Fd.
void DropMarker(const std::string& Base, int& Fd) {
  const std::string Marker = SwapMarkerPath(Base);
  Remove(Marker);
  SyncFolder(Marker);
  close(Fd);
  Fd = -1;
}

}  // namespace

void TTableSwap::Finish() {
  TMarker M;
  Decode(FMarker, M);
  TSwapSettlement R;
  SettleLocked(FBase, M, FLog, R, [&](const std::string& S) { Step(S); });
  DropMarker(FBase, FFd);
}

void TTableSwap::Abort() {
  if (FFd < 0) return;
  TMarker M;
  Decode(FMarker, M);
  M.State = kPrepared;
  TSwapSettlement R;
  SettleLocked(FBase, M, FLog, R, nullptr);
  DropMarker(FBase, FFd);
}

// ---- Whoever finds a marker ------------------------------------------------------------------------

namespace {

bool ReadMarker(int Fd, TMarker& M) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return false;
  std::vector<uint8_t> Bytes(static_cast<size_t>(St.st_size));
  return pread(Fd, Bytes.data(), Bytes.size(), 0) == static_cast<ssize_t>(Bytes.size()) && Decode(Bytes, M);
}

}  // namespace

std::string SetAsideUnreadableMarker(const std::string& Base) {
  const std::string Marker = SwapMarkerPath(Base);
  const int Fd = open(Os(Marker).c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    if (errno == ENOENT) return std::string();
    SystemFail(EngineCodeFromErrno(errno), Marker, errno);
  }
  TMarker M;
  // A running restructure holds its marker; one that can be read is finished or undone by its rule.
  if (!LockMarker(Fd) || ReadMarker(Fd, M)) {
    close(Fd);
    return std::string();
  }
  std::string To;
  const int E = RenameToFreeName(Os(Marker), ".damaged-", To);
  close(Fd);
  if (E != 0) SystemFail(EngineCodeFromErrno(E), Marker, E);
  SyncFolder(Marker);
  return NameOf(Marker) + To.substr(Os(Marker).size());
}

TSwapSettlement SettleTableSwap(const std::string& Base, TDirectoryLog* Log, int Retries) {
  TSwapSettlement R;
  const std::string Marker = SwapMarkerPath(Base);
  for (int Try = 0;; ++Try) {
    const int Fd = open(Os(Marker).c_str(), O_RDWR | O_CLOEXEC);
    if (Fd < 0) {
      if (errno == ENOENT) return R;
      SystemFail(EngineCodeFromErrno(errno), Marker, errno);
    }
    if (!LockMarker(Fd)) {
      close(Fd);
      if (Try >= Retries) {
        R.Busy = true;
        return R;
      }
      EngineSleep(kFileLockWaitMs);
      continue;
    }
    struct stat St;
    if (fstat(Fd, &St) == 0 && St.st_nlink == 0) {
      // Its restructure finished and removed it meanwhile: look again.
      close(Fd);
      continue;
    }
    TMarker M;
    if (!ReadMarker(Fd, M)) {
      close(Fd);
      RaiseEngineError(ecHeaderCorrupt, NameOf(Marker));
    }
    R.Found = true;
    try {
      SettleLocked(Base, M, Log, R, nullptr);
      if (Remove(Marker)) R.Removed.push_back(NameOf(Marker));
      Remove(Marker + ".part");
      SyncFolder(Marker);
    } catch (...) {
      close(Fd);
      throw;
    }
    close(Fd);
    return R;
  }
}

std::string DescribeSettlement(const TSwapSettlement& S) {
  std::string Line = "a restructure that a program ended in the middle of is ";
  Line +=
      S.Completed ? "completed: the table has its new shape" : "undone: the table keeps its earlier shape";
  std::string Done;
  for (const std::string& M : S.Moved) {
    const size_t Arrow = M.find(" -> ");
    Done += (Done.empty() ? "" : ", ") + M.substr(0, Arrow) + " became " + M.substr(Arrow + 4);
  }
  for (const std::string& F : S.Removed) Done += (Done.empty() ? "" : ", ") + F + " removed";
  return Done.empty() ? Line : Line + " (" + Done + ")";
}
