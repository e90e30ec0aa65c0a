#include "dbengine/storage/table_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/file_layer.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_file_owner.h"

namespace {

const char* const kTableExtensions[] = {".DAT", ".IDX", ".BLB"};
// The journal's byte that every program using the directory's log holds read-locked.
constexpr int64_t kJournalPresenceByte = 0x7FFFFFFE;
// Tries of a copy made without locks before the table counts as written all the time.
constexpr int kCopyTries = 50;

bool Exists(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0;
}

// Locks on Byte of the file (device and inode) that programs of this computer hold.
int LocalHolders(const struct stat& St, int64_t Byte) {
  std::ifstream In("/proc/locks");
  char Device[64];
  std::snprintf(Device, sizeof Device, "%02x:%02x:%lu", major(St.st_dev), minor(St.st_dev),
                static_cast<unsigned long>(St.st_ino));
  int N = 0;
  for (std::string Line; std::getline(In, Line);) {
    // "1: OFDLCK ADVISORY READ -1 fe:00:123 2147483648 2147483648"; waiting requests carry "->".
    if (Line.find("->") != std::string::npos) continue;
    std::istringstream W(Line);
    std::string Id, Kind, Mode, Type, Pid, Dev, Start, End;
    if (!(W >> Id >> Kind >> Mode >> Type >> Pid >> Dev >> Start >> End) || Dev != Device) continue;
    const int64_t First = std::atoll(Start.c_str());
    const int64_t Last = End == "EOF" ? INT64_MAX : std::atoll(End.c_str());
    if (First <= Byte && Byte <= Last) ++N;
  }
  return N;
}

TFileUsers UsersOfByte(const std::string& Path, int64_t Byte) {
  TFileUsers U;
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return U;
  const short Held = HeldByteLock(Fd, Byte);
  struct stat St;
  if (Held != F_UNLCK) {
    U.InUse = true;
    U.Exclusive = Held == F_WRLCK;
    if (fstat(Fd, &St) == 0) U.Local = LocalHolders(St, Byte);
  }
  close(Fd);
  return U;
}

void Merge(TFileUsers& Into, const TFileUsers& U) {
  Into.InUse = Into.InUse || U.InUse;
  Into.Exclusive = Into.Exclusive || U.Exclusive;
  Into.Local = std::max(Into.Local, U.Local);
}

// Copies From into To; empty, or why not. WriteError (when given) gets the errno of a failure to
// make or write To, so that a full disk is reported as the write error it is.
std::string CopyFile(const std::string& From, const std::string& To, int Flags, mode_t Mode,
                     int* WriteError = nullptr) {
  auto Refused = [&](const std::string& Path, int E) {
    if (WriteError != nullptr && Path == To) *WriteError = E;
    return Path + ": " + std::strerror(E);
  };
  const int In = open(From.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) return From + ": " + std::strerror(errno);
  const int Out = open(To.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | Flags, Mode);
  if (Out < 0) {
    const int E = errno;
    close(In);
    return Refused(To, E);
  }
  std::vector<char> Buf(1 << 20);
  std::string Error;
  for (int64_t At = 0;;) {
    ssize_t N = read(In, Buf.data(), Buf.size());
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = From + ": " + std::strerror(errno);
      break;
    }
    if (N == 0) break;
    if (const int W = DiskWrite(Out, Buf.data(), N, At, To.c_str()); W < 0) {
      Error = Refused(To, -W);
      break;
    }
    At += N;
  }
  close(In);
  if (close(Out) != 0 && Error.empty()) Error = Refused(To, errno);
  return Error;
}

std::string BaseName(const std::string& Path) {
  return Path.substr(Path.find_last_of('/') + 1);
}

// The change counts of the files' headers (each the first four bytes), and whether a writer holds
// the writer range of the index or BLOB file: a copy made between two equal readings with no
// writer at either is one moment of the table.
bool QuietReading(const std::vector<std::string>& Files, std::vector<uint32_t>& Counts) {
  Counts.clear();
  for (const std::string& P : Files) {
    const int Fd = open(P.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    uint8_t B[4] = {};
    const bool Read = pread(Fd, B, 4, 0) == 4;
    const bool Writer = P.size() > 4 && P.compare(P.size() - 4, 4, ".DAT") != 0 &&
                        HeldByteLock(Fd, kWriterLockFirst) != F_UNLCK;
    close(Fd);
    if (!Read || Writer) return false;
    Counts.push_back(LoadU32(B));
  }
  return true;
}

}  // namespace

std::vector<std::string> ExistingTableFiles(const std::string& Dir, const std::string& Name) {
  std::vector<std::string> R;
  for (const char* Ext : kTableExtensions) {
    const std::string P = ResolveDiskFileName(Dir + RemoveFileExt(Name) + Ext);
    if (Exists(P)) R.push_back(P);
  }
  return R;
}

TFileUsers FileUsers(const std::string& Path) {
  return UsersOfByte(Path, kOpenModeLockByte);
}

TFileUsers TableUsers(const std::string& Dir, const std::string& Name) {
  // Every program that has a table open holds each of its files, so each file's holders count the
  // programs. But the system's lock list is not read at one instant: while other programs lock
  // and unlock, a line can be read twice or missed, and a program that locks anew shows twice for
  // a moment. So the count is taken once every file gives it and the reading before gave it too;
  // when the list never settles, the count most readings gave.
  constexpr int kReadings = 50;
  TFileUsers U;
  std::map<int, int> Votes;
  int Previous = -1;
  for (int Reading = 0; Reading < kReadings; ++Reading) {
    if (Reading > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int Agreed = -1;
    bool Seen = false, Agree = true;
    for (const std::string& P : ExistingTableFiles(Dir, Name)) {
      const TFileUsers F = FileUsers(P);
      if (!F.InUse) continue;
      ++Votes[F.Local];
      Agree = Agree && (!Seen || F.Local == Agreed);
      Agreed = F.Local;
      U.InUse = true;
      U.Exclusive = U.Exclusive || F.Exclusive;
      Seen = true;
    }
    // Nobody had it open at the first reading: nothing to count.
    if (!U.InUse) return U;
    if (Seen && Agree && Agreed == Previous) {
      U.Local = Agreed;
      return U;
    }
    Previous = Seen && Agree ? Agreed : -1;
  }
  int Most = 0;
  for (const auto& [Local, Times] : Votes) {
    if (Times > Most) {
      Most = Times;
      U.Local = Local;
    }
  }
  return U;
}

TFileUsers DirectoryUsers(const std::string& Dir, const std::vector<std::string>& Tables) {
  TFileUsers U;
  for (const std::string& T : Tables) Merge(U, TableUsers(Dir, T));
  // A program that has only the journal open uses the database too.
  if (!U.InUse) {
    U = UsersOfByte(JournalPath(Dir), kJournalPresenceByte);
    U.Exclusive = false;
  }
  return U;
}

std::string DescribeUsers(const TFileUsers& U) {
  if (U.Local == 0) return "a session on another computer";
  if (U.Local == 1) return "1 session on this computer";
  return std::to_string(U.Local) + " sessions on this computer";
}

std::vector<std::string> NoteLeftJournal(TDataDirectory* D, const std::vector<std::string>& Tables,
                                         const std::string& Tool) {
  std::vector<std::string> Lines;
  const TJournalInfo J = InspectJournal(D->Path);
  if (!J.Exists || J.Writing) return Lines;
  const std::string Log = kJournalName;
  if (!J.Sound) {
    // Looked at under the log's lock again: only a log that is damaged there is set aside.
    const std::vector<std::string> Before = KeptJournals(D->Path);
    D->Journal()->Settle({});
    const std::vector<std::string> After = KeptJournals(D->Path);
    if (After.size() > Before.size())
      Lines.push_back(Log + ": " + J.Damage + ": it is set aside as " + After.back());
  } else if (J.Pending) {
    Lines.push_back(Log + ": a commit of a program that ended while writing it is completed");
  } else if (!J.Passed.empty() && !DirectoryUsers(D->Path, Tables).InUse) {
    D->Journal()->Checkpoint();
    if (InspectJournal(D->Path).Frames != 0) return Lines;
    Lines.push_back(
        Log + ": " + J.Passed + ". " +
        (J.PassedOnly ? "Every commit in it reached the tables when it was made, and they went on past it: "
                      : "") +
        "nothing of it is written over the tables, and it is emptied (" + Tool + " removes it when it ends)");
  }
  return Lines;
}

TExclusiveHold::~TExclusiveHold() {
  Release();
}

bool TExclusiveHold::Take(const std::string& Path, std::string& Error) {
  // A file marked read-only is not written, whoever runs the program.
  struct stat St;
  if (stat(Path.c_str(), &St) == 0 && MarkedReadOnly(St)) {
    Error = Path + ": " + std::strerror(EACCES);
    return false;
  }
  const int Fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  struct flock L {};
  L.l_type = F_WRLCK;
  L.l_whence = SEEK_SET;
  L.l_start = static_cast<off_t>(kOpenModeLockByte);
  L.l_len = 1;
  if (fcntl(Fd, F_OFD_SETLK, &L) != 0) {
    const int E = errno;
    close(Fd);
    Error = Path + ": " + (E == EAGAIN || E == EACCES ? std::string("in use") : std::strerror(E));
    return false;
  }
  FDescriptors.push_back(Fd);
  return true;
}

void TExclusiveHold::Release() {
  for (int Fd : FDescriptors) close(Fd);
  FDescriptors.clear();
}

std::string CopyTableFiles(const std::string& From, const std::string& Into, const std::string& Name,
                           bool* Unwritten) {
  for (const std::string& P : ExistingTableFiles(From, Name)) {
    int WriteError = 0;
    std::string E = CopyFile(P, Into + BaseName(P), O_TRUNC, 0600, &WriteError);
    if (Unwritten != nullptr) *Unwritten = WriteError != 0;
    // A copy that could not be written (a full disk) is the write error, naming the table's file.
    if (WriteError != 0) return EVXDBEngineError(ecWriteError, BaseName(P), "", "", "", WriteError).Message();
    if (!E.empty()) return E;
  }
  return std::string();
}

TSnapshot SnapshotTable(TDataDirectory* D, const std::string& Name, const std::string& Into) {
  TSnapshot S;
  const std::string& Dir = D->Path;
  S.Users = TableUsers(Dir, Name);
  if (S.Users.Exclusive) {
    S.InUse = true;
    return S;
  }
  const std::vector<std::string> Files = ExistingTableFiles(Dir, Name);
  if (!Exists(ResolveDiskFileName(Dir + RemoveFileExt(Name) + ".DAT"))) {
    S.Error = "the folder holds no data file " + RemoveFileExt(Name) + ".DAT";
    return S;
  }
  auto AsItLies = [&]() {
    S.Error = CopyTableFiles(Dir, Into, Name);
    S.Copied = S.Error.empty();
    return S;
  };
  // The engine's open would make a missing index file anew, in the database.
  if (!Exists(ResolveDiskFileName(Dir + RemoveFileExt(Name) + ".IDX"))) return AsItLies();
  auto C = std::make_unique<TDataCursor>(D);
  bool ReadOnlyFiles = false;
  try {
    C->SetTableName(Name);
    C->SetReadOnly(true);
    C->Open();
    ReadOnlyFiles = C->FilesReadOnly;
    if (!ReadOnlyFiles) {
      C->HoldReadLock();
      S.Error = CopyTableFiles(Dir, Into, Name);
      C->ReleaseReadLock();
    }
    C->Close();
  } catch (const EVXDBEngineError& E) {
    try {
      C->Close();
    } catch (const std::exception&) {
      // The failure of the open or the lock is what tells how the table is copied.
    }
    const uint16_t Code = E.ErrorCode();
    S.Users = TableUsers(Dir, Name);
    if ((Code == ecAccessDenied || Code == ecLockFailure || Code == ecTableInUse) && S.Users.InUse) {
      S.InUse = true;
      return S;
    }
    // Damage keeps the engine out: no program writes the table, which is read as it lies.
    return AsItLies();
  }
  if (!ReadOnlyFiles) {
    S.Copied = S.Error.empty();
    return S;
  }
  std::vector<uint32_t> Before, After;
  for (int Try = 0; Try < kCopyTries; ++Try) {
    if (QuietReading(Files, Before)) {
      S.Error = CopyTableFiles(Dir, Into, Name);
      if (!S.Error.empty()) return S;
      if (QuietReading(Files, After) && After == Before) {
        S.Copied = true;
        return S;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  S.InUse = true;
  S.Users = TableUsers(Dir, Name);
  return S;
}

std::vector<std::string> PutTableFilesInPlace(const std::string& Dir, const std::string& Work,
                                              const std::string& Name, const std::vector<std::string>& Kinds,
                                              const std::vector<std::string>& Replaced) {
  const std::string Base = RemoveFileExt(Name);
  struct TOld {
    std::string Path, Damaged;
  };
  std::vector<TOld> Old;
  for (const std::string& Ext : Replaced) {
    const std::string P = ResolveDiskFileName(Dir + Base + Ext);
    if (Exists(P)) Old.push_back({P, std::string()});
  }
  int N = 1;
  for (;; ++N) {
    bool Free = true;
    for (const char* Ext : kTableExtensions)
      if (Exists(Dir + Base + Ext + ".damaged-" + std::to_string(N))) Free = false;
    for (const TOld& O : Old)
      if (Exists(O.Path + ".damaged-" + std::to_string(N))) Free = false;
    if (Free) break;
  }
  for (TOld& O : Old) O.Damaged = O.Path + ".damaged-" + std::to_string(N);
  // The mode and owner of the file each new one replaces (the data file's for one that is new).
  struct stat Ref {};
  const std::string DatPath = ResolveDiskFileName(Dir + Base + ".DAT");
  const bool HaveRef = stat(DatPath.c_str(), &Ref) == 0;
  struct TNew {
    std::string Temp, Final;
  };
  std::vector<TNew> New;
  auto RemoveTemps = [&]() {
    for (const TNew& T : New) unlink(T.Temp.c_str());
  };
  for (const std::string& Ext : Kinds) {
    std::string Final = ResolveDiskFileName(Dir + Base + Ext);
    TNew T{Final + ".salvaged", Final};
    unlink(T.Temp.c_str());  // left by a repair that did not finish
    struct stat St = Ref;
    const bool Known = stat(Final.c_str(), &St) == 0 || HaveRef;
    int WriteError = 0;
    std::string Error = CopyFile(ResolveDiskFileName(Work + Base + Ext), T.Temp, O_EXCL,
                                 Known ? (St.st_mode & 07777) : 0660, &WriteError);
    New.push_back(T);
    int Fd = Error.empty() ? open(T.Temp.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (Error.empty() && Fd < 0) Error = T.Temp + ": " + std::strerror(errno);
    if (Fd >= 0) {
      if (Known) {
        if (fchmod(Fd, St.st_mode & 07777) != 0 && Error.empty())
          Error = T.Temp + ": " + std::strerror(errno);
        // Only root may give a file away; anyone else's files stay theirs.
        if (getuid() == 0 && fchown(Fd, St.st_uid, St.st_gid) != 0 && Error.empty())
          Error = T.Temp + ": " + std::strerror(errno);
      }
      const int Synced = DiskSync(Fd, T.Temp.c_str());
      if (Synced < 0 && Error.empty()) {
        Error = T.Temp + ": " + std::strerror(-Synced);
        WriteError = -Synced;
      }
      close(Fd);
    }
    if (!Error.empty()) {
      RemoveTemps();
      // Named as the table's file whose new contents could not be written.
      if (WriteError != 0) RaiseEngineSystemError(ecWriteError, BaseName(Final), WriteError);
      throw Exception("the new files cannot be written: " + Error);
    }
  }
  size_t Moved = 0;
  auto MoveBack = [&]() {
    for (size_t I = Moved; I-- > 0;) rename(Old[I].Damaged.c_str(), Old[I].Path.c_str());
  };
  for (; Moved < Old.size(); ++Moved) {
    if (renameat2(AT_FDCWD, Old[Moved].Path.c_str(), AT_FDCWD, Old[Moved].Damaged.c_str(),
                  RENAME_NOREPLACE) != 0) {
      const std::string Error = Old[Moved].Path + ": " + std::strerror(errno);
      MoveBack();
      RemoveTemps();
      throw Exception("the damaged files cannot be renamed: " + Error);
    }
  }
  for (size_t I = 0; I < New.size(); ++I) {
    if (rename(New[I].Temp.c_str(), New[I].Final.c_str()) != 0) {
      const std::string Error = New[I].Final + ": " + std::strerror(errno);
      for (size_t J = I; J-- > 0;) rename(New[J].Final.c_str(), New[J].Temp.c_str());
      MoveBack();
      RemoveTemps();
      throw Exception("the new files cannot be put in place: " + Error);
    }
  }
  if (const int R = DiskSyncDirectory(Dir); R < 0) {
    // The names might not outlast a power cut: the folder is put back as it was.
    for (size_t J = New.size(); J-- > 0;) rename(New[J].Final.c_str(), New[J].Temp.c_str());
    MoveBack();
    RemoveTemps();
    RaiseEngineSystemError(ecWriteError, BaseName(New.empty() ? DatPath : New.front().Final), -R);
  }
  std::vector<std::string> Names;
  for (const TOld& O : Old) Names.push_back(BaseName(O.Damaged));
  return Names;
}
