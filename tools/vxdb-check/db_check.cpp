#include "tools/vxdb-check/db_check.h"

#include <fcntl.h>
#include <getopt.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/os_names.h"
#include "dbengine/storage/private_folder.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/table_files.h"
#include "dbengine/storage/table_salvage.h"
#include "dbengine/storage/table_swap.h"
#include "dbengine/storage/table_use.h"
#include "platform/core/sysutils.h"
#include "tools/vxdb-create/vxdb_schema.h"

bool ParseCheckArguments(const std::vector<std::string>& Args, TCheckOptions& O) {
  std::vector<std::string> Words{"vxdb-check"};
  Words.insert(Words.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  for (std::string& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  enum { kRepair = 1, kVersion };
  static const option Long[] = {{"repair", no_argument, nullptr, kRepair},
                                {"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, kVersion},
                                {nullptr, 0, nullptr, 0}};
  optind = 0;  // a parse of its own each time (the tests parse many command lines)
  for (int C; (C = getopt_long(static_cast<int>(Words.size()), Argv.data(), "h", Long, nullptr)) != -1;) {
    switch (C) {
      case kRepair:
        O.Repair = true;
        break;
      case 'h':
        O.Help = true;
        break;
      case kVersion:
        O.Version = true;
        break;
      default:
        return false;  // getopt_long said why
    }
  }
  if (O.Help || O.Version) return true;
  for (int I = optind; I < static_cast<int>(Words.size()); ++I) {
    if (O.Directory.empty())
      O.Directory = Argv[static_cast<size_t>(I)];
    else
      O.Tables.push_back(Argv[static_cast<size_t>(I)]);
  }
  return !O.Directory.empty();
}

namespace {

std::string Described(const std::exception& E) {
  if (const auto* X = dynamic_cast<const EVXDBEngineError*>(&E)) return X->Message();
  return E.what();
}

// The tables of the folder: each data file's, and each table that a restructure left without its
// data file for the moment (its marker) or whose backups stand there in its place.
std::vector<std::string> TablesOf(const std::string& Dir) {
  std::vector<std::string> L;
  std::error_code E;
  for (const auto& F : std::filesystem::directory_iterator(Dir, E)) {
    if (!F.is_regular_file()) continue;
    const std::string N = F.path().filename().string();
    if (N.size() <= 4 || IsTempTableFileName(N)) continue;
    const std::string Ext = N.substr(N.size() - 4), Base = N.substr(0, N.size() - 4);
    if (AnsiSameText(Ext, ".DAT") || AnsiSameText(Ext, ".RST") || AnsiSameText(Ext, ".DBK")) {
      if (std::none_of(L.begin(), L.end(), [&](const std::string& T) { return AnsiSameText(T, Base); }))
        L.push_back(Base);
    }
  }
  std::sort(L.begin(), L.end());
  return L;
}

std::string Listed(const std::vector<std::string>& Names) {
  std::string S;
  for (size_t I = 0; I < Names.size(); ++I)
    S += (I == 0 ? "" : I + 1 == Names.size() ? " and " : ", ") + Names[I];
  return S;
}

// A folder of the check's own in the temporary folder, removed with the object (or by the next
// engine to start there when the check is killed).
class TScratch {
 public:
  TScratch() {
    try {
      Folder = std::make_unique<TPrivateFolder>("vxdb-check");
      Path = Folder->Path();
    } catch (const std::exception&) {
      // Path stays empty: the check says that it has no work folder.
    }
  }
  ~TScratch() {
    if (Folder && getenv("VXKEEP")) Folder->Keep();
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  // A fresh, empty sub-folder.
  std::string Fresh(const std::string& Name) const {
    std::error_code E;
    std::filesystem::remove_all(Path + Name, E);
    std::filesystem::create_directory(Path + Name, E);
    return Path + Name + "/";
  }
  std::string Path;

 private:
  std::unique_ptr<TPrivateFolder> Folder;
};

// The application's tables as a new database holds them: what each table of the database is
// expected to be. Made once: the schema is the program's own.
std::map<std::string, TExpectedTable> ExpectedTables(const TScratch& Scratch) {
  static std::map<std::string, TExpectedTable> Made;
  if (!Made.empty()) return Made;
  std::map<std::string, TExpectedTable> M;
  const std::string Dir = Scratch.Fresh("schema");
  CreateVXDatabase(Dir, TVXDatabaseOptions());
  for (const std::string& T : VXSchemaTables()) {
    const TDataFileDefinition Def = ReadDataFileDefinition(Dir + T + ".DAT");
    if (!Def.Sound) throw Exception("the application's table " + T + " cannot be read: " + Def.Fault);
    TExpectedTable& E = M[UpperCase(T)];
    E.Layout = Def.Layout;
    E.Indexes = SavedIndexes(Dir + T + ".IDX");
  }
  Made = M;
  return M;
}

// The names of a definition's fields, trimmed and in capitals.
std::set<std::string> FieldNames(const TTableLayout& L) {
  std::set<std::string> N;
  for (const TFieldDescriptor& F : L.Fields) N.insert(AnsiUpperCase(Trim(F.Name())));
  return N;
}

// Whether the table's data file holds the fields of another table (a file put in its place, a
// restore gone wrong) rather than its own, damaged or not: its definition can be read and names
// exactly the fields of another of the application's tables, or not even half of the table's own.
// Other: that table's name (or the names of the tables of that kind), when it is one of the
// application's. A definition that cannot be read
// says nothing of whose it is.
bool HoldsAnotherTable(const std::string& DatPath, const std::string& Table,
                       const std::map<std::string, TExpectedTable>& Expected, std::string& Other) {
  auto Own = Expected.find(UpperCase(Table));
  if (Own == Expected.end()) return false;
  const TDataFileDefinition Def = ReadDataFileDefinition(DatPath);
  if (!Def.Readable) return false;
  const std::set<std::string> Found = FieldNames(Def.Layout), Wanted = FieldNames(Own->second.Layout);
  if (Found == Wanted) return false;
  Other.clear();
  for (const std::string& T : VXSchemaTables()) {
    auto It = Expected.find(UpperCase(T));
    if (It != Expected.end() && It != Own && FieldNames(It->second.Layout) == Found)
      Other += (Other.empty() ? "" : " or ") + T;
  }
  if (!Other.empty()) return true;
  const size_t Shared = static_cast<size_t>(
      std::count_if(Wanted.begin(), Wanted.end(), [&](const std::string& N) { return Found.count(N) > 0; }));
  return 2 * Shared < Wanted.size();
}

std::string AnotherTable(const std::string& Table, const std::string& Other) {
  return Table + ".DAT holds the fields of another table" + (Other.empty() ? "" : " (" + Other + ")");
}

// Whether the folder holds any of the application's tables.
bool HoldsTheProgramsTables(const std::string& Dir) {
  for (const std::string& T : VXSchemaTables())
    if (std::filesystem::exists(ResolveDiskFileName(Dir + T + ".DAT"))) return true;
  return false;
}

const TExpectedTable* ExpectedOf(const std::map<std::string, TExpectedTable>& M, const std::string& Table) {
  auto It = M.find(UpperCase(RemoveFileExt(Table)));
  return It == M.end() ? nullptr : &It->second;
}

// A session of its own on one folder of the scratch folder.
struct TWork {
  explicit TWork(const std::string& Dir, const std::string& Private) : Session(new TDataSession()) {
    Session->SetPrivateDir(Private);
    Directory = Session->OpenDirectory("work", Dir);
  }
  std::unique_ptr<TDataSession> Session;
  TDataDirectory* Directory = nullptr;
};

// The check's lines on a table; Unverified: a repair kept values of it that it could not vouch for
// (named after these lines), so that sound files are not called a sound table.
void Print(std::ostream& Out, const std::string& Table, const TTableCheckResult& R, bool Unverified = false) {
  if (R.Sound() && Unverified)
    Out << Table << ": " << R.Records << " records, the files sound, but a repair kept values it could not "
        << "vouch for:\n";
  else if (R.Sound())
    Out << Table << ": sound, " << R.Records << " records\n";
  else
    for (const std::string& P : R.Problems) Out << Table << ": damaged: " << P << '\n';
  for (const std::string& N : R.Notes) Out << Table << ": " << N << '\n';
}

// Notes what the directory's journal holds (see NoteLeftJournal): this check opens the folder first.
void NoteJournal(TDataDirectory* D, const std::vector<std::string>& Tables, std::ostream& Err) {
  for (const std::string& Line : NoteLeftJournal(D, Tables, "the check")) Err << Line << '\n';
}

// ---- Who the class is: the accounts that may write the folder's table files ----------------------

// Whether the account Uid is a member of the group Gid (its own group or a further one).
bool AccountInGroup(uid_t Uid, gid_t Gid) {
  struct passwd P, *Found = nullptr;
  std::vector<char> Buf(4096);
  if (getpwuid_r(Uid, &P, Buf.data(), Buf.size(), &Found) != 0 || Found == nullptr) return false;
  if (P.pw_gid == Gid) return true;
  int N = 64;
  std::vector<gid_t> Groups(static_cast<size_t>(N));
  if (getgrouplist(P.pw_name, P.pw_gid, Groups.data(), &N) < 0) {
    Groups.resize(static_cast<size_t>(N));
    if (getgrouplist(P.pw_name, P.pw_gid, Groups.data(), &N) < 0) return false;
  }
  return std::find(Groups.begin(), Groups.begin() + N, Gid) != Groups.begin() + N;
}

// The class that uses a folder, as its table files show it: whoever may write most of them, by the
// permission that lets them (everybody, a group, one account). Root writes every file and is no
// class of its own.
struct TClass {
  enum { None, Everybody, Group, Account } Kind = None;
  uid_t Uid = 0;
  gid_t Gid = 0;
  struct stat Usual {};  // the owner, group and mode most of the files the class writes have
  // Whether the class may write a file of that owner, group and mode.
  bool Writes(const struct stat& F) const {
    if ((F.st_mode & S_IWOTH) != 0) return true;
    switch (Kind) {
      case Group:
        return F.st_gid == Gid && (F.st_mode & S_IWGRP) != 0;
      case Account:
        if (F.st_uid == Uid) return (F.st_mode & S_IWUSR) != 0;
        return AccountInGroup(Uid, F.st_gid) && (F.st_mode & S_IWGRP) != 0;
      default:
        return Kind == None;
    }
  }
};

// The table files (.DAT, .IDX, .BLB of every table) of the folder, by their names.
std::map<std::string, struct stat> TableFileModes(const std::string& Dir) {
  std::map<std::string, struct stat> M;
  for (const std::string& T : TablesOf(Dir))
    for (const std::string& P : ExistingTableFiles(Dir, T)) {
      struct stat St;
      if (stat(P.c_str(), &St) == 0 && S_ISREG(St.st_mode)) M[P] = St;
    }
  return M;
}

TClass ClassOf(const std::map<std::string, struct stat>& Files) {
  TClass C;
  const size_t Half = Files.size() / 2;
  std::map<gid_t, size_t> ByGroup;
  std::map<uid_t, size_t> ByOwner;
  size_t Everybody = 0;
  for (const auto& [Name, St] : Files) {
    Everybody += (St.st_mode & S_IWOTH) != 0;
    if ((St.st_mode & S_IWGRP) != 0) ++ByGroup[St.st_gid];
    if ((St.st_mode & S_IWUSR) != 0 && St.st_uid != 0) ++ByOwner[St.st_uid];
  }
  auto Most = [](const auto& Counts) {
    return std::max_element(Counts.begin(), Counts.end(),
                            [](const auto& A, const auto& B) { return A.second < B.second; });
  };
  if (Everybody > Half) {
    C.Kind = TClass::Everybody;
  } else if (auto G = Most(ByGroup); G != ByGroup.end() && G->second > Half) {
    C.Kind = TClass::Group;
    C.Gid = G->first;
  } else if (auto U = Most(ByOwner); U != ByOwner.end() && U->second > Half) {
    C.Kind = TClass::Account;
    C.Uid = U->first;
  } else {
    return C;
  }
  std::map<std::tuple<uid_t, gid_t, mode_t>, size_t> Usual;
  for (const auto& [Name, St] : Files)
    if (C.Writes(St)) ++Usual[{St.st_uid, St.st_gid, St.st_mode & 07777}];
  const auto U = Most(Usual);
  std::tie(C.Usual.st_uid, C.Usual.st_gid, C.Usual.st_mode) = U->first;
  return C;
}

// A path as a shell command takes it.
std::string Quoted(const std::string& Path) {
  if (Path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+") ==
      std::string::npos)
    return Path;
  std::string Q = "'";
  for (char C : Path) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

struct TCounts {
  int Damaged = 0, InUse = 0;
  int LeftFiles = 0;   // tables with backups of their files beside them
  int Unverified = 0;  // tables holding values a repair kept without vouching for them
  int Unwritable = 0;  // table files the class cannot write
};

// Names the table's files whose owner, group or mode keep the class (as the folder's other table
// files show it) from writing them, with the commands that give them what those files have.
void NoteUnwritable(const std::string& Name, const std::map<std::string, struct stat>& Files,
                    const TClass& Class, TCounts& Count, std::ostream& Out) {
  if (Class.Kind == TClass::None) return;
  auto Mode = [](const struct stat& St) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "%o", static_cast<unsigned>(St.st_mode & 07777));
    return std::string(Text);
  };
  auto Owner = [](const struct stat& St) { return AccountName(St.st_uid) + ":" + GroupName(St.st_gid); };
  for (const auto& [Path, St] : Files) {
    const std::string File = Path.substr(Path.find_last_of('/') + 1);
    if (!AnsiSameText(RemoveFileExt(File), Name) || Class.Writes(St)) continue;
    ++Count.Unwritable;
    Out << Name << ": " << File << " belongs to " << Owner(St) << " with mode " << Mode(St)
        << ", the folder's other table files to " << Owner(Class.Usual) << " with mode " << Mode(Class.Usual)
        << ": the class cannot write it, and every save to the table is refused; mend it with: chown "
        << Owner(Class.Usual) << " " << Quoted(Path) << " && chmod " << Mode(Class.Usual) << " "
        << Quoted(Path) << '\n';
  }
}

// The file name of the marker of the table whose files are Base + extension.
std::string MarkerName(const std::string& Base) {
  const std::string Marker = SwapMarkerPath(Base);
  return Marker.substr(Marker.find_last_of("/\\") + 1);
}

// Finishes or undoes a restructure that a program ended in the middle of, as the next program to
// open the table would, and says so. False when the table cannot be looked at now: a running
// program restructures it (InUse) or its marker cannot be settled (Damaged); the line is written.
// A marker that cannot be read (outside damage) is left to the caller, which sees whether the
// table's files are whole, in Unreadable (why), unless the new files of a rewrite lie beside it:
// whether that rewrite reached its commit, and so which files are the table, cannot be told then.
bool SettleRestructure(TDataDirectory* D, const std::string& Dir, const std::string& Name, bool Repair,
                       TCounts& Count, std::ostream& Out, std::string& Unreadable) {
  const std::string Base = TableDiskBase(Dir + Name + ".DAT");
  if (!TableSwapPending(Base)) {
    // A marker that never got its name (on a file system that cannot make a file without one).
    const std::vector<std::string> Stray = Repair ? RemoveStraySwapFiles(Base) : TableSwapFiles(Base);
    if (!Stray.empty())
      Out << Name << ": " << Listed(Stray) << ": left by a restructure that a program ended before it began"
          << (Repair ? "; removed\n" : "; nothing of the table is in it, vxdb-check --repair removes it\n");
    return true;
  }
  try {
    const TSwapSettlement S = SettleTableSwap(Base, D->Journal(), D->Session->FileLockRetries());
    if (S.Busy) {
      ++Count.InUse;
      Out << Name << ": not checked: a program is restructuring it now\n";
      return false;
    }
    if (S.Found) Out << Name << ": " << DescribeSettlement(S) << '\n';
  } catch (const std::exception& E) {
    const std::string Marker = MarkerName(Base);
    const auto* X = dynamic_cast<const EVXDBEngineError*>(&E);
    if (X != nullptr && X->ErrorCode() == ecHeaderCorrupt && X->TableName == Marker) {
      std::vector<std::string> New;
      for (const std::string& F : TableSwapFiles(Base))
        if (F.find(".new") != std::string::npos) New.push_back(F);
      if (New.empty()) {
        Unreadable = Described(E);
        return true;
      }
      ++Count.Damaged;
      std::vector<std::string> All = {Marker};
      All.insert(All.end(), New.begin(), New.end());
      Out << Name << ": cannot be read: " << Marker << ", the marker of a restructure, cannot be read ("
          << Described(E) << "), and " << Listed(New) << " beside it may be the table's new files: whether "
          << "the restructure reached its commit cannot be told, so the files are left as they are; restore "
          << "the folder from a backup, or, when the table's own files hold what they should, move "
          << Listed(All) << " out of the folder\n";
      return false;
    }
    ++Count.Damaged;
    Out << Name
        << ": cannot be read: a restructure that a program ended in the middle of cannot be finished: "
        << Described(E) << "; the table's files are left as they are\n";
    return false;
  }
  return true;
}

// The name the repair gives a marker it sets aside: the marker's name with ".damaged-N" added, N the
// first number free.
std::string SetAsideName(const std::string& Dir, const std::string& Name) {
  const std::string Marker = MarkerName(TableDiskBase(Dir + Name + ".DAT"));
  for (int N = 1;; ++N) {
    const std::string To = Marker + ".damaged-" + std::to_string(N);
    if (!std::filesystem::exists(Dir + To)) return To;
  }
}

// What the check says of a marker that cannot be read (Why) beside the table's files, whole or not.
void NoteUnreadableMarker(const std::string& Dir, const std::string& Name, const std::string& Why, bool Whole,
                          std::ostream& Out) {
  const std::string Marker = MarkerName(TableDiskBase(Dir + Name + ".DAT"));
  Out << Name << ": " << Marker << ", the marker of a restructure, cannot be read (" << Why << "), so no "
      << "program can open the table; ";
  if (Whole)
    Out << "its files are whole: vxdb-check --repair sets the marker aside as " << SetAsideName(Dir, Name)
        << ", and the table opens in the shape its files hold\n";
  else
    Out << "its files are not whole: they may hold half of the restructure, which only the marker could "
           "undo, "
        << "so a repair leaves them as they are; restore the folder from a backup\n";
}

// Whether the table's own files are all there: the data file, the index file, and the BLOB file
// when the data file's fields need one.
bool OwnFilesWhole(const std::string& Dir, const std::string& Name) {
  const std::string Dat = ResolveDiskFileName(Dir + Name + ".DAT");
  if (!std::filesystem::exists(Dat) || !std::filesystem::exists(ResolveDiskFileName(Dir + Name + ".IDX")))
    return false;
  const TDataFileDefinition Def = ReadDataFileDefinition(Dat);
  return !Def.Readable || !Def.Layout.HasBlobs() ||
         std::filesystem::exists(ResolveDiskFileName(Dir + Name + ".BLB"));
}

// The backups of a table's files (left by a restructure of an earlier version that did not finish,
// or made by a caller) that lie beside it: never removed, named until someone decides.
void NoteBackups(const std::string& Dir, const std::string& Name, TCounts& Count, std::ostream& Out) {
  const std::vector<std::string> B = TableBackupFiles(TableDiskBase(Dir + Name + ".DAT"));
  if (B.empty()) return;
  ++Count.LeftFiles;
  Out << Name << ": " << Listed(B) << (B.size() == 1 ? " is a backup" : " are backups")
      << " of the table's files from before a restructure; the table does not use them. "
      << (OwnFilesWhole(Dir, Name)
              ? "When the table holds what it should, remove them; when it does not, put them "
                "back in place of the table's files\n"
              : "The table's own files are not all there: vxdb-check --repair puts the backups "
                "back in their place\n");
}

// The data file is missing and the backups of the table's files stand in its place.
bool OnlyBackups(const std::string& Dir, const std::string& Name) {
  return !std::filesystem::exists(ResolveDiskFileName(Dir + Name + ".DAT")) &&
         !TableBackupFiles(TableDiskBase(Dir + Name + ".DAT")).empty();
}

// What a repair leaves beside a table whose values it kept without being able to vouch for them:
// TABLE.unverified-N.txt, one line per finding. The check names them until the teacher, having
// looked, removes the file.
constexpr const char* kUnverified = ".unverified-";

// The notes a repair left beside the table, in order of their numbers.
std::vector<std::string> UnverifiedNotes(const std::string& Dir, const std::string& Table) {
  std::vector<std::pair<long, std::string>> Found;
  const std::string Prefix = Table + kUnverified;
  std::error_code E;
  for (const auto& F : std::filesystem::directory_iterator(Dir, E)) {
    const std::string N = F.path().filename().string();
    if (N.size() <= Prefix.size() + 4 || !AnsiSameText(N.substr(0, Prefix.size()), Prefix) ||
        !AnsiSameText(N.substr(N.size() - 4), ".txt"))
      continue;
    const std::string Number = N.substr(Prefix.size(), N.size() - Prefix.size() - 4);
    if (Number.empty() || Number.size() > 9 || Number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    Found.emplace_back(std::stol(Number), N);
  }
  std::sort(Found.begin(), Found.end());
  std::vector<std::string> L;
  for (auto& [Number, Name] : Found) L.push_back(std::move(Name));
  return L;
}

// Writes the lines as a new note beside the table; its file name, or the reason it failed.
bool WriteUnverifiedNote(const std::string& Dir, const std::string& Table,
                         const std::vector<std::string>& Lines, std::string& Name) {
  for (int N = 1;; ++N) {
    Name = Table + kUnverified + std::to_string(N) + ".txt";
    const int Fd = open((Dir + Name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (Fd < 0 && errno == EEXIST) continue;
    if (Fd < 0) {
      Name = std::strerror(errno);
      return false;
    }
    std::string Text;
    for (const std::string& L : Lines) Text += L + '\n';
    const bool Written =
        write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size()) && fsync(Fd) == 0;
    if (!Written) Name = std::strerror(errno);
    close(Fd);
    return Written;
  }
}

void SayUnverified(std::ostream& Out, const std::string& Table, const std::vector<std::string>& Lines,
                   const std::string& Note) {
  for (const std::string& L : Lines) Out << Table << ": unverified: " << L << '\n';
  Out << Table << ": unverified: " << Note
      << " names values a repair kept without being able to vouch for them; the check names them until the "
         "file "
         "is removed: remove it when they are right, else put the table's files back from a copy of one "
         "moment\n";
}

// Names the values that repairs of the table kept without vouching for them. Returns whether any.
bool NoteUnverified(const std::string& Dir, const std::string& Table, std::ostream& Out) {
  const std::vector<std::string> Notes = UnverifiedNotes(Dir, Table);
  for (const std::string& N : Notes) {
    std::ifstream In(Dir + N);
    std::vector<std::string> Lines;
    for (std::string L; std::getline(In, L);)
      if (!L.empty()) Lines.push_back(L);
    SayUnverified(Out, Table, Lines, N);
  }
  return !Notes.empty();
}

// Names the logs of commits set aside in the folder: each is damage until the teacher has seen to
// it. Returns how many.
int NoteKeptJournals(const std::string& Dir, std::ostream& Err) {
  const std::vector<std::string> Kept = KeptJournals(Dir);
  for (const std::string& K : Kept)
    Err << Dir << K << ": a log of commits set aside because " << DescribeKeptJournal(Dir, Dir + K)
        << "; nothing of it was written over newer tables. The tables are checked as they are: when they "
           "hold what was saved, remove the file; when saves are missing, restore the folder from a backup\n";
  return static_cast<int>(Kept.size());
}

int Status(const TCounts& C) {
  if (C.Damaged > 0 || C.LeftFiles > 0 || C.Unverified > 0 || C.Unwritable > 0) return kCheckDamaged;
  return C.InUse > 0 ? kCheckInUse : kCheckSound;
}

void Summary(const TCounts& C, int KeptLogs, std::ostream& Out) {
  if (C.Damaged > 0) Out << C.Damaged << " damaged table(s)\n";
  if (C.Unverified > 0) Out << C.Unverified << " table(s) hold values a repair could not vouch for\n";
  if (C.InUse > 0) Out << C.InUse << " table(s) in use elsewhere were not checked\n";
  if (C.Damaged == 0 && C.InUse == 0 && C.Unverified == 0) Out << "every table is sound\n";
  if (C.LeftFiles > 0) Out << C.LeftFiles << " table(s) with backups of their files beside them\n";
  if (KeptLogs > 0) Out << KeptLogs << " log(s) of commits set aside\n";
  if (C.Unwritable > 0) Out << C.Unwritable << " table file(s) the class cannot write\n";
}

int CheckAll(const std::string& Dir, const std::vector<std::string>& Tables,
             const std::map<std::string, TExpectedTable>& Expected, const TScratch& Scratch,
             std::ostream& Out, std::ostream& Err) {
  TCounts Count;
  auto Session = std::make_unique<TDataSession>();
  Session->SetPrivateDir(Scratch.Path);
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  try {
    NoteJournal(D, TablesOf(Dir), Err);
  } catch (const std::exception& E) {
    Err << kJournalName << ": cannot be settled: " << Described(E) << '\n';
    ++Count.Damaged;
  }
  const std::map<std::string, struct stat> Modes = TableFileModes(Dir);
  const TClass Class = ClassOf(Modes);
  for (const std::string& T : Tables) {
    const std::string Name = RemoveFileExt(T);
    NoteUnwritable(Name, Modes, Class, Count, Out);
    std::string Unreadable;
    if (!SettleRestructure(D, Dir, Name, false, Count, Out, Unreadable)) continue;
    if (OnlyBackups(Dir, Name)) {
      ++Count.Damaged;
      Out << Name << ": cannot be read: the folder holds no data file " << Name << ".DAT, only the backups "
          << Listed(TableBackupFiles(TableDiskBase(Dir + Name + ".DAT")))
          << " of the table's files from before a restructure that did not finish; vxdb-check --repair puts "
             "them back\n";
      continue;
    }
    const std::string Into = Scratch.Fresh("table");
    const TSnapshot S = SnapshotTable(D, Name, Into);
    if (S.InUse) {
      ++Count.InUse;
      Out << Name << ": not checked: in use by " << DescribeUsers(S.Users)
          << (S.Users.Exclusive ? ", which has it to itself\n" : ", which writes it all the time\n");
      continue;
    }
    if (!S.Copied) {
      ++Count.Damaged;
      Out << Name << ": cannot be read: " << S.Error << '\n';
      continue;
    }
    std::string Other;
    if (HoldsAnotherTable(Into + Name + ".DAT", Name, Expected, Other)) {
      ++Count.Damaged;
      Out << Name << ": damaged: " << AnotherTable(Name, Other) << '\n';
      continue;
    }
    TWork W(Into, Scratch.Path);
    const TTableCheckResult R = CheckTable(W.Directory, Name, ExpectedOf(Expected, Name));
    const bool Unverified = !UnverifiedNotes(Dir, Name).empty();
    Print(Out, Name, R, Unverified);
    if (!R.Sound() || !Unreadable.empty()) ++Count.Damaged;
    if (!Unreadable.empty()) NoteUnreadableMarker(Dir, Name, Unreadable, R.Sound(), Out);
    NoteBackups(Dir, Name, Count, Out);
    if (NoteUnverified(Dir, Name, Out)) ++Count.Unverified;
  }
  const int Kept = NoteKeptJournals(Dir, Err);
  Summary(Count, Kept, Out);
  return Kept > 0 ? kCheckDamaged : Status(Count);
}

// Makes the damaged table Name anew in a folder of the scratch folder from the copy of its files
// in From, and puts the new files in place in Dir. False when it could not.
bool Repair(const std::string& Dir, const std::string& From, const std::string& Name,
            const TTableCheckResult& Found, const TExpectedTable* Expected, const TScratch& Scratch,
            std::ostream& Out, bool& Unverified) {
  bool Salvage = Found.DataDamaged;
  // Values the salvage kept from a BLOB file of another moment than their records.
  std::vector<std::string> Unvouched;
  if (!Found.Moments.Apart.empty()) Out << Name << ": repair: " << KeptMoment(Found.Moments, Name) << '\n';
  for (;;) {
    const std::string Into = Scratch.Fresh("new");
    TWork W(Into, Scratch.Path);
    uint32_t Kept = 0, Lost = 0;
    std::vector<std::string> Kinds, Replaced;
    try {
      if (Salvage) {
        const TSalvageResult S = SalvageTable(From, W.Directory, Name, Expected);
        for (const std::string& L : S.Lines) Out << Name << ": repair: " << L << '\n';
        Kept = S.Kept;
        Lost = S.Lost;
        Unvouched = BlobValuesOfAnotherMoment(Found.Moments, S.BlobValuesKept);
        Kinds = {".DAT", ".IDX"};
        if (std::filesystem::exists(Into + Name + ".BLB")) Kinds.push_back(".BLB");
        Replaced = {".DAT", ".IDX", ".BLB"};
      } else {
        const std::string Error = CopyTableFiles(From, Into, Name);
        if (!Error.empty()) throw Exception(Error);
        for (const std::string& Step : RebuildIndexes(W.Directory, Name, Expected))
          Out << Name << ": repair: " << Step << '\n';
        Kinds = Replaced = {".IDX"};
      }
    } catch (const std::exception& E) {
      Out << Name << ": repair failed: " << Described(E) << "; the table is left as it was\n";
      return false;
    }
    const TTableCheckResult After = CheckTable(W.Directory, Name, Expected);
    if (!After.Sound()) {
      if (!Salvage) {
        // The index file was not all: the records are read one by one.
        Salvage = true;
        continue;
      }
      for (const std::string& P : After.Problems) Out << Name << ": still damaged: " << P << '\n';
      Out << Name << ": the table is left as it was\n";
      return false;
    }
    if (!Salvage) Kept = static_cast<uint32_t>(After.Records);
    std::vector<std::string> Old;
    try {
      // The new table's commits are on its files and its log emptied before the files are taken.
      W.Directory->Journal()->Checkpoint();
      W.Session.reset();
      // The new index file goes beside the data file it was made from, which stays: it is marked
      // as of that file's moment.
      if (!Salvage && !MatchIndexToDataFile(Into + Name + ".IDX", From + Name + ".DAT"))
        throw Exception("the new index file " + Name + ".IDX cannot be marked as made for " + Name + ".DAT");
      Old = PutTableFilesInPlace(Dir, Into, Name, Kinds, Replaced);
    } catch (const std::exception& E) {
      Out << Name << ": repair failed: " << Described(E) << "; the table is left as it was\n";
      return false;
    }
    auto KeptFiles = [&](std::ostream& O) {
      for (size_t I = 0; I < Old.size(); ++I)
        O << (I == 0 ? "; the damaged files are kept as " : ", ") << Old[I];
      O << '\n';
    };
    // The table as the next check will find it in the folder: a repair is said to be done only
    // when that check agrees.
    const std::string Placed = Scratch.Fresh("placed");
    TTableCheckResult Now;
    bool Unwritten = false;
    if (const std::string Error = CopyTableFiles(Dir, Placed, Name, &Unwritten); Unwritten) {
      Out << Name << ": repaired, but the repaired table cannot be checked: " << Error
          << "; run vxdb-check again when the disk has room";
      KeptFiles(Out);
      return false;
    } else if (!Error.empty()) {
      Now.Problems.push_back(Error);
    } else {
      TWork P(Placed, Scratch.Path);
      Now = CheckTable(P.Directory, Name, Expected);
    }
    if (!Now.Sound()) {
      for (const std::string& P : Now.Problems)
        Out << Name << ": still damaged after the repair: " << P << '\n';
      Out << Name << ": the repair did not mend the table";
      KeptFiles(Out);
      return false;
    }
    Out << Name << ": repaired: " << Kept << " records kept, " << Lost << " lost";
    KeptFiles(Out);
    if (!Unvouched.empty()) {
      // The table is sound, but not all of it is of one moment: the check names those values until
      // the teacher has looked at them.
      Unverified = true;
      std::string Note;
      if (WriteUnverifiedNote(Dir, Name, Unvouched, Note))
        SayUnverified(Out, Name, Unvouched, Note);
      else
        for (const std::string& L : Unvouched)
          Out << Name << ": unverified: " << L << " (the note for the check cannot be written: " << Note
              << ")\n";
    }
    return true;
  }
}

// A table whose own files are not all there while the backups of its files are (a restructure of
// an earlier version that did not finish): the backups are put back in its place when they make a
// sound table, the files that stood there kept as damaged ones. True when that was done (the line
// is written); false when the table is left to the check and repair as it stands.
bool PutBackupsBack(const std::string& Dir, const std::string& Name, const TExpectedTable* Expected,
                    const TScratch& Scratch, std::ostream& Out) {
  const std::string Base = TableDiskBase(Dir + Name + ".DAT");
  const std::vector<std::string> Backups = TableBackupFiles(Base);
  if (Backups.empty() || OwnFilesWhole(Dir, Name)) return false;
  const std::string Into = Scratch.Fresh("backup");
  std::vector<std::string> Kinds;
  for (const auto& [Backup, Ext] : std::vector<std::pair<std::string, std::string>>{
           {".DBK", ".DAT"}, {".IBK", ".IDX"}, {".BBK", ".BLB"}}) {
    const std::string From = ResolveDiskFileName(Base + Backup);
    std::error_code E;
    if (!std::filesystem::exists(From)) continue;
    if (!std::filesystem::copy_file(From, Into + Name + Ext, E)) {
      Out << Name << ": the backup " << From << " cannot be read: " << E.message() << '\n';
      return false;
    }
    Kinds.push_back(Ext);
  }
  TTableCheckResult R;
  {
    TWork W(Into, Scratch.Path);
    R = CheckTable(W.Directory, Name, Expected);
  }
  if (!R.Sound()) {
    Out << Name << ": the backups " << Listed(Backups) << " do not make a sound table";
    if (!R.Problems.empty()) Out << " (" << R.Problems.front() << ")";
    Out << "; they are left beside it\n";
    return false;
  }
  std::vector<std::string> Old;
  try {
    Old = PutTableFilesInPlace(Dir, Into, Name, Kinds, {".DAT", ".IDX", ".BLB"});
    // Their contents are the table's files now.
    for (const std::string& B : Backups) std::filesystem::remove(Dir + B);
  } catch (const std::exception& E) {
    Out << Name << ": the backups cannot be put back: " << Described(E) << "; the table is left as it was\n";
    return false;
  }
  Out << Name << ": repaired: put back from its backups " << Listed(Backups)
      << " (the table as it was before a restructure that did not finish), " << R.Records << " records";
  for (size_t I = 0; I < Old.size(); ++I)
    Out << (I == 0 ? "; the files that stood in its place are kept as " : ", ") << Old[I];
  Out << '\n';
  return true;
}

int RepairAll(const std::string& Dir, const std::vector<std::string>& Tables,
              const std::map<std::string, TExpectedTable>& Expected, const TScratch& Scratch,
              std::ostream& Out, std::ostream& Err) {
  const std::vector<std::string> All = TablesOf(Dir);
  const auto Refuse = [&](const TFileUsers& U) {
    Err << "the database is in use by " << DescribeUsers(U)
        << ": nothing is repaired; close vx (and every other program using the database) on every computer "
           "and run the repair again\n";
    return kCheckInUse;
  };
  if (TFileUsers U = DirectoryUsers(Dir, All); U.InUse) return Refuse(U);
  // A commit that a program ended in the middle of is completed, and the journal emptied, before
  // any file is replaced: nothing of an old commit may later be written over a new file.
  try {
    auto Session = std::make_unique<TDataSession>();
    Session->SetPrivateDir(Scratch.Path);
    TDataDirectory* D = Session->OpenDirectory("db", Dir);
    NoteJournal(D, All, Err);
    if (InspectJournal(Dir).Exists) D->Journal()->Checkpoint();
  } catch (const std::exception& E) {
    Err << kJournalName << ": cannot be settled: " << Described(E) << "; nothing is repaired\n";
    return kCheckDamaged;
  }
  TExclusiveHold Hold;
  for (const std::string& T : All)
    for (const std::string& P : ExistingTableFiles(Dir, T)) {
      std::string Error;
      if (Hold.Take(P, Error)) continue;
      if (TFileUsers U = TableUsers(Dir, T); U.InUse) return Refuse(U);
      Err << Error << ": nothing is repaired\n";
      return kCheckDamaged;
    }
  if (const TJournalInfo J = InspectJournal(Dir); J.Frames > 0 || J.Pending) {
    TFileUsers U;
    U.InUse = true;
    return Refuse(U);
  }
  TCounts Count;
  auto Session = std::make_unique<TDataSession>();
  Session->SetPrivateDir(Scratch.Path);
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  const std::map<std::string, struct stat> Modes = TableFileModes(Dir);
  const TClass Class = ClassOf(Modes);
  for (const std::string& T : Tables) {
    const std::string Name = RemoveFileExt(T);
    NoteUnwritable(Name, Modes, Class, Count, Out);
    std::string Unreadable;
    if (!SettleRestructure(D, Dir, Name, true, Count, Out, Unreadable)) continue;
    if (PutBackupsBack(Dir, Name, ExpectedOf(Expected, Name), Scratch, Out)) continue;
    const std::string From = Scratch.Fresh("table");
    bool Unwritten = false;
    std::string Error = CopyTableFiles(Dir, From, Name, &Unwritten);
    if (Error.empty() && !std::filesystem::exists(ResolveDiskFileName(From + Name + ".DAT")))
      Error = "the folder holds no data file " + Name + ".DAT";
    if (!Error.empty()) {
      ++Count.Damaged;
      Out << Name
          << (Unwritten ? ": not repaired: its copy for the check cannot be written: " : ": cannot be read: ")
          << Error << '\n';
      NoteBackups(Dir, Name, Count, Out);
      continue;
    }
    std::string Other;
    if (HoldsAnotherTable(From + Name + ".DAT", Name, Expected, Other)) {
      // Made anew from those records it would become a table of the wrong kind.
      ++Count.Damaged;
      Out << Name << ": damaged: " << AnotherTable(Name, Other) << '\n'
          << Name << ": not repaired: a repair would make it a table of another kind, so its files are left "
          << "untouched; put the table's own " << Name << ".DAT back in its place (from a backup)\n";
      continue;
    }
    const TExpectedTable* Exp = ExpectedOf(Expected, Name);
    TTableCheckResult R;
    {
      TWork W(From, Scratch.Path);
      R = CheckTable(W.Directory, Name, Exp);
    }
    if (!Unreadable.empty()) {
      if (!R.Sound()) {
        ++Count.Damaged;
        Print(Out, Name, R);
        NoteUnreadableMarker(Dir, Name, Unreadable, false, Out);
        NoteBackups(Dir, Name, Count, Out);
        continue;
      }
      // The table's files are whole: the marker that keeps every program out goes aside.
      const std::string Base = TableDiskBase(Dir + Name + ".DAT");
      try {
        const std::string Aside = SetAsideUnreadableMarker(Base);
        if (!Aside.empty())
          Out << Name << ": " << MarkerName(Base) << ", the marker of a restructure, could not be "
              << "read (" << Unreadable << "): it is set aside as " << Aside
              << ", and the table opens in the shape its files hold\n";
        const std::vector<std::string> Stray = RemoveStraySwapFiles(Base);
        if (!Stray.empty())
          Out << Name << ": " << Listed(Stray)
              << ": left by the restructure whose marker was set aside; removed\n";
      } catch (const std::exception& E) {
        ++Count.Damaged;
        Out << Name
            << ": the marker of a restructure that cannot be read cannot be set aside: " << Described(E)
            << "; the table's files are left as they are\n";
        continue;
      }
    }
    Print(Out, Name, R, !UnverifiedNotes(Dir, Name).empty());
    bool Unverified = NoteUnverified(Dir, Name, Out);
    if (!R.Sound() && !Repair(Dir, From, Name, R, Exp, Scratch, Out, Unverified)) ++Count.Damaged;
    if (Unverified) ++Count.Unverified;
    NoteBackups(Dir, Name, Count, Out);
  }
  const int Kept = NoteKeptJournals(Dir, Err);
  Summary(Count, Kept, Out);
  return Kept > 0 ? kCheckDamaged : Status(Count);
}

}  // namespace

int RunCheck(const TCheckOptions& O, std::ostream& Out, std::ostream& Err) {
  if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
  std::string Dir = O.Directory;
  if (Dir.back() != '/') Dir += '/';
  if (!std::filesystem::is_directory(Dir)) {
    Err << O.Directory << ": not a directory\n";
    return kCheckDamaged;
  }
  // A folder without any of the program's tables (an empty one, the parent of a database, a
  // mistyped path) is not checked as a database whose tables are all sound.
  if (O.Tables.empty() && !HoldsTheProgramsTables(Dir)) {
    Err << O.Directory
        << " is not a vx database folder: it holds none of the program's tables (student.DAT, practice.DAT, "
           "...); give the folder that holds them\n";
    return kCheckDamaged;
  }
  TScratch Scratch;
  if (Scratch.Path.empty()) {
    Err << "no work folder can be made in the temporary folder (TMPDIR): nothing is checked\n";
    return kCheckDamaged;
  }
  std::map<std::string, TExpectedTable> Expected;
  try {
    Expected = ExpectedTables(Scratch);
  } catch (const std::exception& E) {
    Err << "the application's tables cannot be made for comparison: " << Described(E) << '\n';
    return kCheckDamaged;
  }
  const std::vector<std::string> Tables = O.Tables.empty() ? TablesOf(Dir) : O.Tables;
  return O.Repair ? RepairAll(Dir, Tables, Expected, Scratch, Out, Err)
                  : CheckAll(Dir, Tables, Expected, Scratch, Out, Err);
}
