#include "tools/vxdb-check/db_check.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/table_files.h"
#include "dbengine/storage/table_salvage.h"
#include "dbengine/storage/table_use.h"
#include "platform/core/sysutils.h"
#include "tools/vxdb-create/vxdb_schema.h"

bool ParseCheckArguments(const std::vector<std::string>& Args, TCheckOptions& O) {
  for (const std::string& A : Args) {
    if (A == "--repair") {
      O.Repair = true;
    } else if (!A.empty() && A[0] == '-') {
      return false;
    } else if (O.Directory.empty()) {
      O.Directory = A;
    } else {
      O.Tables.push_back(A);
    }
  }
  return !O.Directory.empty();
}

namespace {

std::string Described(const std::exception& E) {
  if (const auto* X = dynamic_cast<const EVXDBEngineError*>(&E)) return X->Message();
  return E.what();
}

std::vector<std::string> TablesOf(const std::string& Dir) {
  std::vector<std::string> L;
  std::error_code E;
  for (const auto& F : std::filesystem::directory_iterator(Dir, E)) {
    if (!F.is_regular_file()) continue;
    const std::string N = F.path().filename().string();
    if (N.size() > 4 && AnsiSameText(N.substr(N.size() - 4), ".DAT") && !IsTempTableFileName(N))
      L.push_back(N.substr(0, N.size() - 4));
  }
  std::sort(L.begin(), L.end());
  return L;
}

// A folder of the check's own in the temporary folder, removed with the object.
class TScratch {
 public:
  TScratch() {
    std::error_code E;
    std::string Tmpl = (std::filesystem::temp_directory_path(E) / "vxdb-check.XXXXXX").string();
    if (mkdtemp(Tmpl.data()) != nullptr) Path = Tmpl + "/";
  }
  ~TScratch() {
    std::error_code E;
    if (!Path.empty() && !getenv("VXKEEP")) std::filesystem::remove_all(Path, E);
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
};

// The application's tables as a new database holds them: what each table of the database is
// expected to be.
std::map<std::string, TExpectedTable> ExpectedTables(const TScratch& Scratch) {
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
  return M;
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

void Print(std::ostream& Out, const std::string& Table, const TTableCheckResult& R) {
  if (R.Sound()) {
    Out << Table << ": sound, " << R.Records << " records\n";
    return;
  }
  for (const std::string& P : R.Problems) Out << Table << ": damaged: " << P << '\n';
}

// Notes what the directory's journal holds: a commit that a program ended in the middle of is
// completed by the first table that names it; one that a running program writes is its own.
void NoteJournal(const std::string& Dir, std::ostream& Out) {
  const TJournalInfo J = InspectJournal(Dir);
  if (!J.Exists || J.Writing) return;
  if (!J.Sound)
    Out << kJournalName << ": a log without a sound header; its commits are replayed and it is emptied\n";
  else if (J.Pending)
    Out << kJournalName << ": a commit of a program that ended while writing it is completed\n";
}

struct TCounts {
  int Damaged = 0, InUse = 0;
};

int Status(const TCounts& C) {
  if (C.Damaged > 0) return kCheckDamaged;
  return C.InUse > 0 ? kCheckInUse : kCheckSound;
}

void Summary(const TCounts& C, std::ostream& Out) {
  if (C.Damaged > 0) Out << C.Damaged << " damaged table(s)\n";
  if (C.InUse > 0) Out << C.InUse << " table(s) in use elsewhere were not checked\n";
  if (C.Damaged == 0 && C.InUse == 0) Out << "every table is sound\n";
}

int CheckAll(const std::string& Dir, const std::vector<std::string>& Tables,
             const std::map<std::string, TExpectedTable>& Expected, const TScratch& Scratch,
             std::ostream& Out) {
  TCounts Count;
  auto Session = std::make_unique<TDataSession>();
  Session->SetPrivateDir(Scratch.Path);
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  NoteJournal(Dir, Out);
  for (const std::string& T : Tables) {
    const std::string Name = RemoveFileExt(T);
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
    TWork W(Into, Scratch.Path);
    const TTableCheckResult R = CheckTable(W.Directory, Name, ExpectedOf(Expected, Name));
    Print(Out, Name, R);
    if (!R.Sound()) ++Count.Damaged;
  }
  Summary(Count, Out);
  return Status(Count);
}

// Makes the damaged table Name anew in a folder of the scratch folder from the copy of its files
// in From, and puts the new files in place in Dir. False when it could not.
bool Repair(const std::string& Dir, const std::string& From, const std::string& Name,
            const TTableCheckResult& Found, const TExpectedTable* Expected, const TScratch& Scratch,
            std::ostream& Out) {
  bool Salvage = Found.DataDamaged;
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
    W.Session.reset();
    try {
      const std::vector<std::string> Old = PutTableFilesInPlace(Dir, Into, Name, Kinds, Replaced);
      Out << Name << ": repaired: " << Kept << " records kept, " << Lost << " lost";
      for (size_t I = 0; I < Old.size(); ++I)
        Out << (I == 0 ? "; the damaged files are kept as " : ", ") << Old[I];
      Out << '\n';
    } catch (const std::exception& E) {
      Out << Name << ": repair failed: " << Described(E) << "; the table is left as it was\n";
      return false;
    }
    return true;
  }
}

int RepairAll(const std::string& Dir, const std::vector<std::string>& Tables,
              const std::map<std::string, TExpectedTable>& Expected, const TScratch& Scratch,
              std::ostream& Out) {
  const std::vector<std::string> All = TablesOf(Dir);
  const auto Refuse = [&](const TFileUsers& U) {
    Out << "the database is in use by " << DescribeUsers(U)
        << ": nothing is repaired; close vx (and every other program using the database) on every computer "
           "and run the repair again\n";
    return kCheckInUse;
  };
  if (TFileUsers U = DirectoryUsers(Dir, All); U.InUse) return Refuse(U);
  // A commit that a program ended in the middle of is completed, and the journal emptied, before
  // any file is replaced: nothing of an old commit may later be written over a new file.
  NoteJournal(Dir, Out);
  try {
    auto Session = std::make_unique<TDataSession>();
    Session->SetPrivateDir(Scratch.Path);
    TDataDirectory* D = Session->OpenDirectory("db", Dir);
    if (InspectJournal(Dir).Exists) D->Journal()->Checkpoint();
  } catch (const std::exception& E) {
    Out << kJournalName << ": cannot be settled: " << Described(E) << "; nothing is repaired\n";
    return kCheckDamaged;
  }
  TExclusiveHold Hold;
  for (const std::string& T : All)
    for (const std::string& P : ExistingTableFiles(Dir, T)) {
      std::string Error;
      if (Hold.Take(P, Error)) continue;
      if (TFileUsers U = TableUsers(Dir, T); U.InUse) return Refuse(U);
      Out << Error << ": nothing is repaired\n";
      return kCheckDamaged;
    }
  if (const TJournalInfo J = InspectJournal(Dir); J.Frames > 0 || J.Pending) {
    TFileUsers U;
    U.InUse = true;
    return Refuse(U);
  }
  TCounts Count;
  for (const std::string& T : Tables) {
    const std::string Name = RemoveFileExt(T);
    const std::string From = Scratch.Fresh("table");
    std::string Error = CopyTableFiles(Dir, From, Name);
    if (Error.empty() && !std::filesystem::exists(ResolveDiskFileName(From + Name + ".DAT")))
      Error = "the folder holds no data file " + Name + ".DAT";
    if (!Error.empty()) {
      ++Count.Damaged;
      Out << Name << ": cannot be read: " << Error << '\n';
      continue;
    }
    const TExpectedTable* Exp = ExpectedOf(Expected, Name);
    TTableCheckResult R;
    {
      TWork W(From, Scratch.Path);
      R = CheckTable(W.Directory, Name, Exp);
    }
    Print(Out, Name, R);
    if (R.Sound()) continue;
    if (!Repair(Dir, From, Name, R, Exp, Scratch, Out)) ++Count.Damaged;
  }
  Summary(Count, Out);
  return Status(Count);
}

}  // namespace

int RunCheck(const TCheckOptions& O, std::ostream& Out) {
  if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
  std::string Dir = O.Directory;
  if (Dir.back() != '/') Dir += '/';
  if (!std::filesystem::is_directory(Dir)) {
    Out << O.Directory << ": not a directory\n";
    return kCheckDamaged;
  }
  TScratch Scratch;
  if (Scratch.Path.empty()) {
    Out << "no work folder can be made in the temporary folder (TMPDIR): nothing is checked\n";
    return kCheckDamaged;
  }
  std::map<std::string, TExpectedTable> Expected;
  try {
    Expected = ExpectedTables(Scratch);
  } catch (const std::exception& E) {
    Out << "the application's tables cannot be made for comparison: " << Described(E) << '\n';
    return kCheckDamaged;
  }
  const std::vector<std::string> Tables = O.Tables.empty() ? TablesOf(Dir) : O.Tables;
  return O.Repair ? RepairAll(Dir, Tables, Expected, Scratch, Out)
                  : CheckAll(Dir, Tables, Expected, Scratch, Out);
}
