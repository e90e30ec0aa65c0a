#include "tutor/DataModule.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dbengine/sql/vxdb_query.h"
#include "dbengine/storage/journal.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/finally.h"
#include "platform/core/inifiles.h"
#include "services/OptionsReg.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/TempStat.h"

TDM* DM = nullptr;

namespace {

constexpr int kLogonSlot = 1;  // the user lock slot of locks that orders logons between copies

TVXDBTable* MakeTable(TDM* Owner, const std::string& Name, const std::string& TableName) {
  auto* T = new TVXDBTable(Owner);
  T->SetName(Name);
  T->SetDatabaseName("db");
  T->SetTableName(TableName);
  T->SetAutoDisplayLabels(false);
  T->SetCopyOnAppend(false);
  return T;
}

TVXDBQuery* MakeQuery(TDM* Owner, const std::string& Name) {
  auto* Q = new TVXDBQuery(Owner);
  Q->SetName(Name);
  Q->SetDatabaseName("db");
  Q->SetMaxRowCount(-1);
  Q->SetAutoDisplayLabels(false);
  Q->SetCopyOnAppend(false);
  return Q;
}

TDataSource* MakeSource(TDM* Owner, const std::string& Name, TDataSet* DataSet) {
  auto* S = new TDataSource(Owner);
  S->SetName(Name);
  S->SetDataSet(DataSet);
  return S;
}

// The value cut to what the string field can hold, so a long activity text never makes a post fail.
std::string FitField(TField* F, const std::string& Value) {
  if (F->Size() > 0 && Value.size() > static_cast<std::size_t>(F->Size())) return Value.substr(0, F->Size());
  return Value;
}

void CancelQuietly(TDataSet* D) {
  try {
    if (D->Active() && (D->State() == dsEdit || D->State() == dsInsert)) D->Cancel();
  } catch (const std::exception&) {
    // Called on the way out of a failure, which is the one that counts.
  }
}

// The fields the program reads or writes by name in each table (SESSIONS and locks are filled by
// position besides).
struct TTableFields {
  const char* TableFile;
  std::vector<const char*> Fields;
};
const std::vector<TTableFields>& ProgramFields() {
  static const std::vector<TTableFields> L = {
      {"group.DAT", {"ID_GROUP", "NAME"}},
      {"student.DAT", {"ID_STUDENT", "ID_GROUP", "NAME", "COURSE", "SEX"}},
      {"practice.DAT",
       {"ID_PRACTICE", "CPM", "DATE", "ID_GROUP", "ID_STUDENT", "PARAMETERS", "TYPE", "ID_LESSON", "COUNT",
        "ACCURACY", "VARIANCE", "ERRORS", "STDEV", "FILENAME", "DURATION", "AVERR", "AVIDX", "DESC"}},
      {"statistics.DAT", {"KEY", "ID_PRACTICE"}},
      {"lesson.DAT", {"ID_STUDENT", "ID_LESSON", "NAME", "DATE", "TIME", "STATE", "COURSE"}},
      {"exercise.DAT",
       {"ID_STUDENT", "ID_LESSON", "ID_EXERCISE", "NAME", "NUMBER", "PARAMETERS", "TYPE", "DATE", "TIME",
        "STATE", "COURSE"}},
      {"statcalc.DAT",
       {"ID_PRACTICE", "KEY", "CPM", "ACCURACY", "ERRORS", "COUNT", "STDEV", "VARIANCE", "ID_STUDENT"}},
      {"netstat.DAT", {"ID_STUDENT", "ID_PRACTICE", "KEY", "KEY_NAME", "CNT", "CPM", "ACC"}},
      {"course.DAT", {"ID_STUDENT", "ID_COURSE", "ID_LESSON", "ID_EXERCISE"}},
      {"config.DAT", {"PARAM", "VALUE"}},
      {"results.DAT",
       {"ID_GROUP", "ID_STUDENT", "ID_PRACTICE", "CPM", "DATE", "ACCURACY", "ERRORS", "DURATION"}},
      {"SESSIONS.DAT", {"ID_SESSION", "ID_GROUP", "ID_STUDENT", "PING_TIME", "INFO1", "INFO2", "INFO3"}},
      {"locks.DAT", {"ID_SESSION"}},
  };
  return L;
}

// The least number of fields of the tables filled by position.
int PositionalFields(const std::string& TableFile) {
  if (AnsiSameText(TableFile, "SESSIONS.DAT")) return 10;
  if (AnsiSameText(TableFile, "locks.DAT")) return 2;
  return 0;
}

// While it lives, the session's locks are tried once and never waited for: what the session timer
// does in the background must not stop the program while another copy holds the database.
class TNoLockWaits {
 public:
  explicit TNoLockWaits(TVXDBSession* Session) : FSession(Session), FRetries(Session->LockRetryCount()) {
    FSession->SetLockRetryCount(0);
  }
  ~TNoLockWaits() {
    try {
      FSession->SetLockRetryCount(FRetries);
    } catch (const std::exception& E) {
      LogAndContinue(E);
    }
  }
  TNoLockWaits(const TNoLockWaits&) = delete;
  TNoLockWaits& operator=(const TNoLockWaits&) = delete;

 private:
  TVXDBSession* FSession;
  uint8_t FRetries;
};

// The reason a write is refused, in the user's words.
std::string RefusalReason(int Error, const std::string& File) {
  if (Error == EROFS) return TranslateFmt("MSG210", {});
  if (File.empty()) return TranslateFmt("MSG211", {GetUserNameStr()});
  return TranslateFmt("MSG212", {GetUserNameStr(), File});
}

// Copies the files of From into a new folder To, each writable by its owner (the installation's
// files are read-only). The copy is made beside To and renamed into place, so a failure leaves
// no half database that a later start would take for a whole one.
void CopyDatabaseFolder(const std::string& From, const std::string& To) {
  namespace fs = std::filesystem;
  const fs::path Src = ToOsPath(From), Dst = ToOsPath(To);
  fs::path Part = Dst;
  Part += ".part";
  std::error_code E;
  auto Fail = [&](const std::string& Reason) {
    std::error_code Ignored;
    fs::remove_all(Part, Ignored);
    throw Exception(TranslateFmt("ERR200", {To, Reason}));
  };
  fs::create_directories(Dst.parent_path(), E);
  if (E) {
    // Said in the user's words where the folder that refused is this user's to fix.
    fs::path Existing = Dst.parent_path();
    std::error_code Ignored;
    while (!Existing.empty() && Existing != Existing.root_path() && !fs::exists(Existing, Ignored))
      Existing = Existing.parent_path();
    const std::string Problem = FolderWriteProblem(FromOsPath(Existing.string()));
    Fail(Problem.empty() ? E.message() : FromOsPath(Existing.string()) + ": " + Problem);
  }
  fs::remove_all(Part, E);
  if (!fs::create_directory(Part, E) || E) Fail(E ? E.message() : std::string("exists"));
  for (const fs::directory_entry& F : fs::directory_iterator(Src, E)) {
    if (!F.is_regular_file()) continue;
    const fs::path Copy = Part / F.path().filename();
    if (!fs::copy_file(F.path(), Copy, E) || E) Fail(E.message());
    fs::permissions(Copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, E);
    if (E) Fail(E.message());
  }
  if (E) Fail(E.message());
  fs::rename(Part, Dst, E);
  if (E) Fail(E.message());
}

}  // namespace

std::string FolderWriteProblem(const std::string& Dir) {
  const std::string Os = ToOsPath(ExcludeTrailingPathDelimiter(Dir));
  // With the rights the engine opens files with (the effective ones).
  if (::faccessat(AT_FDCWD, Os.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return RefusalReason(errno, "");
  std::error_code E;
  for (const auto& F : std::filesystem::directory_iterator(Os, E)) {
    if (!F.is_regular_file()) continue;
    if (::faccessat(AT_FDCWD, F.path().c_str(), W_OK, AT_EACCESS) != 0)
      return RefusalReason(errno, FromOsPath(F.path().filename().string()));
  }
  return std::string();
}

std::string LocalDatabaseFolder() {
  const std::string Installed = ExcludeTrailingPathDelimiter(ProgramPath("data"));
  const std::string Own = UserDataDir() + "vx/data";
  // An installation under a prefix is never written, whoever runs it: the superuser could, and
  // every user's database copied from it afterwards would list root's students. Only a folder the
  // program runs in place from (the build's dist/) keeps its database beside it.
  if (!DirectoryExists(Installed)) return InstalledUnderPrefix() && DirectoryExists(Own) ? Own : Installed;
  if (!InstalledUnderPrefix() && FolderWriteProblem(Installed).empty()) return Installed;
  if (!DirectoryExists(Own)) CopyDatabaseFolder(Installed, Own);
  return Own;
}

TDM::TDM(TComponent* AOwner) : TDataModule(AOwner) {
  // The session first: its automatic name ("VXSession_1") is handed to every dataset and database
  // the module owns.
  VXSession = new TVXDBSession(this);
  VXSession->SetName("VXSession");
  VXSession->SetAutoSessionName(true);
  VXSession->SetKeepConnections(false);
  VXSession->SetLockRetryCount(15);
  VXSession->SetLockWaitTime(100);
  VXSession->SetLanguageID(1045);
  VXSession->SetSortID(0);
  VXSession->OnStartup = [this](TObject* S) { VXSessionStartup(S); };

  DB = new TVXDBDatabase(this);
  DB->SetName("DB");
  DB->SetDatabaseName("db");
  DB->SetHandleShared(true);
  DB->SetKeepConnection(false);
  DB->BeforeConnect = [this](TObject* S) { DBBeforeConnect(S); };

  TbGroup = MakeTable(this, "TbGroup", "group.DAT");
  TbGroup->SetIndexFieldNames("ID_GROUP");
  DsGroup = MakeSource(this, "DsGroup", TbGroup);
  TbStudent = MakeTable(this, "TbStudent", "student.DAT");
  TbStudent->SetIndexFieldNames("ID_GROUP");
  TbStudent->SetFiltered(true);
  DsStudent = MakeSource(this, "DsStudent", TbStudent);
  TbPractice = MakeTable(this, "TbPractice", "practice.DAT");
  TbPractice->SetIndexName("ID_STUDENT");
  TbPractice->SetMasterSource(DsStudent);
  TbPractice->SetMasterFields("ID_STUDENT;ID_GROUP");
  DsPractice = MakeSource(this, "DsPractice", TbPractice);
  TbStatistics = MakeTable(this, "TbStatistics", "statistics.DAT");
  TbStatistics->SetIndexName("ID_PRACTICE");
  TbStatistics->SetMasterSource(DsPractice);
  TbStatistics->SetMasterFields("ID_PRACTICE");
  DsStatistics = MakeSource(this, "DsStatistics", TbStatistics);
  InteractiveQuery = MakeQuery(this, "InteractiveQuery");
  TbLesson = MakeTable(this, "TbLesson", "lesson.DAT");
  TbLesson->SetIndexName("ID_STUDENT");
  TbLesson->SetMasterSource(DsStudent);
  TbLesson->SetMasterFields("ID_STUDENT");
  TbExercise = MakeTable(this, "TbExercise", "exercise.DAT");
  DsLesson = MakeSource(this, "DsLesson", TbLesson);
  DsExercise = MakeSource(this, "DsExercise", TbExercise);
  DsInteractiveQuery = MakeSource(this, "DsInteractiveQuery", InteractiveQuery);
  TbStatCalc = MakeTable(this, "TbStatCalc", "statcalc.DAT");
  TbStatCalc->SetIndexName("ID_PRACTICE");
  TbStatCalc->SetMasterSource(DsPractice);
  TbStatCalc->SetMasterFields("ID_PRACTICE");
  TbNetstat = MakeTable(this, "TbNetstat", "netstat.DAT");
  DsNetstat = MakeSource(this, "DsNetstat", TbNetstat);
  Query = MakeQuery(this, "Query");
  TbCourse = MakeTable(this, "TbCourse", "course.DAT");
  TbCourse->SetIndexFieldNames("ID_STUDENT;ID_COURSE");
  TbCourse->SetMasterSource(DsStudent);
  TbCourse->SetMasterFields("ID_STUDENT;COURSE");
  DsCourse = MakeSource(this, "DsCourse", TbCourse);
  TbConfig = MakeTable(this, "TbConfig", "config.DAT");
  TbConfig->SetReadOnly(true);
  DSConfig = MakeSource(this, "DSConfig", TbConfig);
  QGroupSet = MakeQuery(this, "QGroupSet");
  QGroupSet->SetAutoCalcFields(false);
  QGroupSet->SetParamCheck(false);
  QGroupSet->SQL()->SetText("select cast(value as integer) as ID_GROUP from config where param = 'group'");
  DSGroupSet = MakeSource(this, "DSGroupSet", QGroupSet);
  TbSessions1 = MakeTable(this, "TbSessions1", "SESSIONS.DAT");
  TbSessions2 = MakeTable(this, "TbSessions2", "SESSIONS.DAT");
  TbLocks1 = MakeTable(this, "TbLocks1", "locks.DAT");
  TbLocks2 = MakeTable(this, "TbLocks2", "locks.DAT");
  TbResults = MakeTable(this, "TbResults", "results.DAT");
  TbResults->SetIndexFieldNames("ID_GROUP;ID_STUDENT");
  TbResults->SetMasterSource(DsStudent);
  TbResults->SetMasterFields("ID_GROUP;ID_STUDENT");

  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* D = dynamic_cast<TVXDBDBDataSet*>(Components(I))) D->SetSessionName(VXSession->SessionName());
  DB->SetSessionName(VXSession->SessionName());

  OnCreate = [this](TObject* S) { DataModuleCreate(S); };
}

TDM::~TDM() {
  // Closing the datasets before the components go (also when Close never ran: a start-up that
  // ended before the message loop) leaves no table half written.
  if (SessionTimer) SessionTimer->SetEnabled(false);
  try {
    // The database stays connected until the last dataset is closed, then closes once: a
    // database that closes itself while it is closing its datasets loses its directory handle.
    DB->SetKeepConnection(true);
    // A program ended without its close (the error log, a terminate) still leaves no session row.
    if (SessionId != -1 && TbLocks1->Active()) Logout();
    TVXDBTable* Order[] = {TbResults,    TbLocks2,   TbLocks1,   TbSessions2, TbSessions1,
                           TbCourse,     TbNetstat,  TbStatCalc, TbExercise,  TbLesson,
                           TbStatistics, TbPractice, TbStudent,  TbGroup,     TbConfig};
    for (TVXDBTable* T : Order) CancelQuietly(T);
    for (TVXDBTable* T : Order) T->Close();
    QGroupSet->Close();
    Query->Close();
    InteractiveQuery->Close();
    DB->Close();
  } catch (const std::exception& E) {
    // A destructor cannot report to anyone but the log; the tables are as the engine left them.
    LogAndContinue(E);
  }
  if (DM == this) DM = nullptr;
}

void TDM::DataModuleCreate(TObject*) {
  SetErrorSection("TDM.DataModuleCreate");
  DBLocal = vx::setting::DBLocal.Read();
  DBPath = vx::setting::DBPath.Read();
}

void TDM::DBBeforeConnect(TObject*) {
  SetErrorSection("TDM.DataModuleCreate");
  MissingFolder.clear();
  std::string Dir = DBLocal ? LocalDatabaseFolder() : DBPath;
  // A relative shared path means a folder beside the program, not one beside the working folder.
  if (!DBLocal && !Dir.empty() && Dir[0] != '/' && Dir[0] != '\\') Dir = ProgramPath(Dir);
  DB->SetDirectory(Dir);
  if (DB->Directory().empty() || !DirectoryExists(DB->Directory())) {
    MissingFolder = DB->Directory().empty() ? Dir : ExcludeTrailingPathDelimiter(DB->Directory());
    throw EDBNotExists(Translations ? Translations->LookupFmt("ERR002", {DB->Directory()}) : "ERR002 " + Dir);
  }
}

void TDM::VXSessionStartup(TObject*) {
  SetErrorSection("TDM.VXSessionStartup");
  std::string Temp = GetTempDir();
  if (Temp.size() > 256) Temp.resize(256);
  VXSession->SetPrivateDir(Temp);
}

void TDM::OpenTable(TVXDBTable* Table) {
  try {
    try {
      Table->Open();
    } catch (const std::exception& E) {
      // An index or a field the component asks for that the file does not have: what the file
      // holds tells whether it is another table's file.
      if (EngineErrorCode(E) == 0) CheckFieldsOfFile(Table->TableName());
      throw;
    }
    CheckFields(Table);
  } catch (...) {
    // The failure passes on to the error log, which ends the program once it has reported it:
    // ending it here already would close the windows that tell the user before they open.
    UnopenedTable = Table->TableName();
    throw;
  }
}

void TDM::Open() {
  SetErrorSection("TDM.Open");
  UnopenedTable.clear();
  DB->Close();
  DB->Open();
  // The session's start-up, run by the connection, named its own step.
  SetErrorSection("TDM.Open");
  OpenTable(TbConfig);
  OpenTable(TbGroup);
  SharedGroup = TSharedGroup();
  if (!DBLocal) {
    // A shared database lists only the students of the group the installation works with.
    TbStudent->SetMasterSource(DsGroup);
    TbStudent->SetMasterFields("ID_GROUP");
    TbStudent->SetIndexFieldNames("ID_GROUP");
    try {
      SharedGroup = ResolveSharedGroup();
    } catch (const std::exception& E) {
      // Unreadable config or group rows choose no group; the logon dialog says so.
      LogAndContinue(E);
      SharedGroup = TSharedGroup();
    }
    // Without its group nobody is listed: never another class's students.
    if (SharedGroup.State != TSharedGroup::sgOk) TbStudent->SetFilter("ID_GROUP = -2147483647");
  }
  for (TVXDBTable* T : {TbStudent, TbPractice, TbStatistics, TbLesson, TbExercise, TbStatCalc, TbNetstat,
                        TbCourse, TbSessions1, TbSessions2, TbLocks1, TbLocks2, TbResults})
    OpenTable(T);
  // Opening the tables settled the log of commits: one that was damaged or another folder's now
  // lies beside the tables under a name of its own.
  KeptJournals = ::KeptJournals(IncludeTrailingPathDelimiter(DatabaseFolder()));
  const int Last = vx::setting::LastID_STUDENT.Read();
  try {
    LocateStudent("ID_STUDENT", Last);
  } catch (const std::exception& E) {
    // Not finding the last student leaves the table where it was; his logon says why.
    LogAndContinue(E);
  }
  SessionId = -1;
  if (!SessionTimer) {
    SessionTimer = new TTimer(this);
    SessionTimer->SetEnabled(false);
    SessionTimer->SetInterval(5000);
    SessionTimer->OnTimer = [this](TObject* S) { FSessionTimerOnTimer(S); };
  }
}

TSharedGroup TDM::ResolveSharedGroup() {
  TSharedGroup G;
  for (const char* Param : {"id_group", "group"}) {
    const std::string V = Trim(GetParam(Param, ""));
    if (V.empty()) continue;
    G.Param = Param;
    G.Value = V;
    break;
  }
  if (G.Value.empty()) return G;
  const std::string& V = G.Value;
  long long N = 0;
  const bool Digits = V.find_first_not_of("0123456789", V[0] == '-' ? 1 : 0) == std::string::npos &&
                      V.size() > (V[0] == '-' ? 1u : 0u) && V.size() <= 11;
  if (Digits) N = std::stoll(V);
  if (!Digits || N < INT32_MIN || N > INT32_MAX) {
    G.State = TSharedGroup::sgNotNumber;
    return G;
  }
  G.Id = static_cast<int>(N);
  G.State = TbGroup->Active() && TbGroup->Locate("ID_GROUP", G.Id, 0) ? TSharedGroup::sgOk
                                                                      : TSharedGroup::sgMissing;
  return G;
}

std::string TDM::DatabaseFolder() const {
  return ExcludeTrailingPathDelimiter(DB->Directory());
}

std::string TDM::WriteProblem() const {
  const std::string Dir = DatabaseFolder();
  return Dir.empty() ? std::string() : FolderWriteProblem(Dir);
}

std::string TDM::NoDatabaseReason() const {
  if (!MissingFolder.empty()) {
    if (FileExists(MissingFolder)) return TranslateFmt("ERR516", {MissingFolder});
    return TranslateFmt(DBLocal ? "ERR517" : "ERR515", {MissingFolder});
  }
  // A share that is not mounted leaves its mount point: a folder, but an empty one.
  if (!DBLocal && !UnopenedTable.empty() && !FileExists(JoinPath(DatabaseFolder(), "config.DAT")))
    return TranslateFmt("ERR518", {DatabaseFolder()});
  return std::string();
}

std::string TDM::RefusedWriteReason(const std::exception& E) const {
  std::string File;
  const int Error = RefusedWrite(E, File);
  return Error == 0 ? std::string() : RefusalReason(Error, ExtractFileName(File));
}

std::string TDM::DamageReason(const std::string& TableFile) const {
  return TranslateFmt("ERR500", {ChangeFileExt(TableFile, ""), TableFile, DatabaseFolder()});
}

std::string TDM::KeptJournalsMessage() const {
  if (KeptJournals.empty()) return std::string();
  std::string Names;
  for (const std::string& K : KeptJournals) Names += (Names.empty() ? "" : ", ") + K;
  return TranslateFmt("ERR520", {DatabaseFolder(), Names, DatabaseFolder()});
}

std::string TDM::FailureReason(const std::exception& E) const {
  return Reason(E, false);
}

std::string TDM::OpenFailureReason(const std::exception& E) const {
  return Reason(E, true);
}

std::string TDM::Reason(const std::exception& E, bool AtOpen) const {
  if (const auto* Fields = dynamic_cast<const ETableFields*>(&E))
    return TranslateFmt(
        "ERR504", {ChangeFileExt(Fields->TableFile, ""), Fields->Field, Fields->TableFile, DatabaseFolder()});
  const std::string Damaged = DamagedTableFile(E);
  if (!Damaged.empty()) return DamageReason(Damaged);
  if (IsLockConflict(E)) return TranslateFmt("ERR502", {DatabaseFolder()});
  std::string Problem = WriteProblem();
  if (Problem.empty()) Problem = RefusedWriteReason(E);
  if (!Problem.empty()) return Problem;
  if (IsDiskFull(E)) return TranslateFmt("ERR503", {DatabaseFolder()});
  // A table file the start could not read is damaged as far as anyone at the PC can tell; its
  // repair is what the teacher can do, and the engine's words are in the log.
  if (const std::string Table = EngineTableFile(E); AtOpen && !Table.empty()) return DamageReason(Table);
  return TranslateFmt("ERR501", {FailureWords(E)});
}

void TDM::Close() {
  SetErrorSection("TDM.Close");
  // The student remembered for the next start is the one logged on here, with the group of his
  // own row (a local database has no group rows, and its students' group is -1).
  if (TbStudent->Active() && TbGroup->Active() && SessionId != -1) {
    vx::setting::LastID_STUDENT.Write(CurrentStudent);
    vx::setting::LastID_GROUP.Write(CurrentGroup);
  }
  Logout();
  if (SessionTimer) SessionTimer->SetEnabled(false);
  for (TVXDBTable* T : {TbResults, TbLocks2, TbLocks1, TbSessions2, TbSessions1, TbCourse, TbNetstat,
                        TbStatCalc, TbExercise, TbLesson, TbStatistics, TbPractice, TbStudent, TbGroup}) {
    CancelQuietly(T);
    T->Close();
  }
}

int TDM::Logon(int GroupId, int StudentId) {
  SetErrorSection("TDM.Logon");
  int Result = -1;
  LogonFailure = lfNone;
  LogonError.clear();
  LogonReason.clear();
  if (SessionId != -1) {
    Logout();
    // Another copy held the session rows for a whole lock budget: it holds what the logon needs
    // as well, and the user is told now instead of after a second wait.
    if (FLogoutBusy) {
      LogonFailure = lfBusy;
      return -1;
    }
  }
  try {
    // Only a student who exists can be logged on: the savers write under the current student row.
    if (!TbStudent->Active() || !LocateStudent("ID_STUDENT;ID_GROUP", VarArrayOf({StudentId, GroupId}))) {
      LogonFailure = lfNoStudent;
      return -1;
    }
    if (!TbLocks1->LockSlot(kLogonSlot)) {
      LogonFailure = lfBusy;
      return -1;
    }
    TFinally Release([this] { TbLocks1->UnlockSlot(kLogonSlot); });
    // Rows of locks that no live copy holds belong to copies that died; so do their sessions.
    TbLocks1->Refresh();
    TbLocks1->First();
    while (!TbLocks1->Eof()) {
      if (!TbLocks1->IsRecordLocked())
        TbLocks1->Delete();
      else
        TbLocks1->Next();
    }
    TbSessions1->Refresh();
    TbSessions1->First();
    while (!TbSessions1->Eof()) {
      if (!TbLocks1->Locate("ID_SESSION", TbSessions1->FieldByName("ID_SESSION")->AsInteger(), 0))
        TbSessions1->Delete();
      else
        TbSessions1->Next();
    }
    if (TbSessions1->Locate("ID_GROUP;ID_STUDENT", VarArrayOf({GroupId, StudentId}), 0))
      throw ELogonError(Translate("ERR001"));
    const Variant Moment = Variant::Date(Now());
    TbSessions2->AppendRecord(
        {0, GroupId, StudentId, Moment, Moment, GetComputerNameStr(), GetUserNameStr(), "logowanie", "", ""});
    CurrentStudent = StudentId;
    CurrentGroup = GroupId;
    SessionId = TbSessions2->FieldByName("ID_SESSION")->AsInteger();
    try {
      TbLocks2->AppendRecord({SessionId, CurrentStudent});
      TbLocks2->Edit();  // the record lock that marks this copy as alive, held until Logout
    } catch (...) {
      // Without its lock the session would be swept at once: take the session row back.
      CancelQuietly(TbLocks2);
      try {
        if (TbLocks2->Locate("ID_SESSION", SessionId, 0)) TbLocks2->Delete();
        if (TbSessions2->Locate("ID_SESSION", SessionId, 0)) TbSessions2->Delete();
      } catch (const std::exception&) {
        // A row left behind has no lock: the next logon of any copy sweeps it away.
      }
      SessionId = -1;
      throw;
    }
    if (SessionTimer) SessionTimer->SetEnabled(true);
    Result = 0;
  } catch (const ELogonError& E) {
    LogonFailure = lfElsewhere;
    LogonError = E.Message();
  } catch (const std::exception& E) {
    // The engine's own words are kept for the log; the logon dialog tells the user's.
    LogonFailure = IsLockConflict(E) ? lfBusy : lfEngine;
    const auto* Ours = dynamic_cast<const Exception*>(&E);
    LogonError = Ours ? Ours->Message() : std::string(E.what());
    LogonReason = FailureReason(E);
  }
  if (Result != 0 && SessionId != -1 && !HoldsSessionLock()) SessionId = -1;
  return Result;
}

void TDM::CheckFields(TVXDBTable* Table) {
  const std::string File = Table->TableName();
  for (const TTableFields& T : ProgramFields()) {
    if (!AnsiSameText(T.TableFile, File)) continue;
    for (const char* F : T.Fields)
      if (!Table->FindField(F)) throw ETableFields(File, F);
  }
  if (Table->FieldCount() < PositionalFields(File))
    throw ETableFields(File, "nr " + IntToStr(PositionalFields(File)));
}

void TDM::CheckFieldsOfFile(const std::string& TableFile) {
  TComponent Owner(nullptr);
  auto* T = new TVXDBTable(&Owner);
  T->SetSessionName(VXSession->SessionName());
  T->SetDatabaseName(DB->DatabaseName());
  T->SetTableName(TableFile);
  T->SetReadOnly(true);
  try {
    T->Open();
  } catch (const std::exception&) {
    // A file that cannot be opened even so: the failure of the first open is the one told.
    return;
  }
  CheckFields(T);
}

bool TDM::MoveStudent(const std::function<bool()>& Move) {
  const TBookmark Was = TbStudent->IsEmpty() ? TBookmark() : TbStudent->GetBookmark();
  try {
    return Move();
  } catch (...) {
    try {
      if (!Was.empty() && TbStudent->BookmarkValid(Was)) TbStudent->GotoBookmark(Was);
    } catch (const std::exception& E) {
      // The move's own failure is the one passed on.
      LogAndContinue(E);
    }
    throw;
  }
}

bool TDM::LocateStudent(const std::string& Fields, const Variant& Values) {
  return MoveStudent([&] { return TbStudent->Locate(Fields, Values, 0); });
}

void TDM::GotoStudent(const TBookmark& Bookmark) {
  MoveStudent([&] {
    TbStudent->GotoBookmark(Bookmark);
    return true;
  });
}

bool TDM::LocateOwnSessionRow() {
  if (SessionId == -1 || !TbSessions2->Active()) return false;
  return TbSessions2->Locate("ID_SESSION", SessionId, 0);
}

bool TDM::HoldsSessionLock() {
  return SessionId != -1 && TbLocks2->Active() && TbLocks2->State() == dsEdit &&
         TbLocks2->FieldByName("ID_SESSION")->AsInteger() == SessionId;
}

bool TDM::RelockOwnLocksRow() {
  if (SessionId == -1) return false;
  if (HoldsSessionLock()) return true;
  CancelQuietly(TbLocks2);
  if (!TbLocks2->Locate("ID_SESSION", SessionId, 0)) return false;
  TbLocks2->Edit();
  return true;
}

void TDM::ReleaseSessionRows() {
  // Only this copy's own rows, found by its session id: another copy's row is never touched.
  if (LocateOwnSessionRow()) TbSessions2->Delete();
  CancelQuietly(TbLocks2);
  if (TbLocks2->Active() && TbLocks2->Locate("ID_SESSION", SessionId, 0)) TbLocks2->Delete();
}

void TDM::Logout() {
  SetErrorSection("TDM.Logout");
  FLogoutBusy = false;
  if (SessionId == -1) return;
  if (SessionTimer) SessionTimer->SetEnabled(false);
  try {
    // Without the logon slot (another copy holds it) the rows stay for the next sweep.
    if (TbLocks1->LockSlot(kLogonSlot)) {
      TFinally Release([this] { TbLocks1->UnlockSlot(kLogonSlot); });
      ReleaseSessionRows();
    } else {
      FLogoutBusy = true;
    }
  } catch (const std::exception& E) {
    // Rows left behind lose their lock with this session: the next logon sweeps them away.
    FLogoutBusy = IsLockConflict(E);
    LogAndContinue(E);
  }
  // Logged out in every case: a session this copy still marked as alive would make its own next
  // logon of the student find him "logged on at another computer". After a conflict the rest
  // waits for nobody: the copy that held the rows holds the rest too.
  {
    std::unique_ptr<TNoLockWaits> Quick;
    if (FLogoutBusy) Quick = std::make_unique<TNoLockWaits>(VXSession);
    CancelQuietly(TbLocks2);
  }
  SessionId = -1;
  if (!FPending.empty()) {
    LogAndContinue(Exception("Exercises not saved at the logout, another copy held the database: " +
                             IntToStr(static_cast<int>(FPending.size()))));
    FPending.clear();
  }
}

bool TDM::KeepForLater(std::unique_ptr<TStatList> Exercise) {
  if (!Exercise || SessionId == -1) return false;
  FPending.push_back(TPendingSave{std::move(Exercise), CurrentStudent, CurrentGroup});
  return true;
}

int TDM::SavePending(bool Wait) {
  if (FPending.empty() || SessionId == -1) return 0;
  // The saves write under the current student row: they wait while it shows another student.
  try {
    if (!TbStudent->Active() || TbStudent->IsEmpty() ||
        TbStudent->FieldByName("ID_STUDENT")->AsInteger() != CurrentStudent ||
        TbStudent->FieldByName("ID_GROUP")->AsInteger() != CurrentGroup)
      return 0;
  } catch (const std::exception& E) {
    LogAndContinue(E);
    return 0;
  }
  std::unique_ptr<TNoLockWaits> Quick;
  if (!Wait) Quick = std::make_unique<TNoLockWaits>(VXSession);
  int Stored = 0;
  while (!FPending.empty()) {
    TPendingSave& P = FPending.front();
    if (P.Student != CurrentStudent || P.Group != CurrentGroup) break;
    P.Exercise->MaxAttempts = 1;
    const TSaveOutcome O = P.Exercise->SaveStatistics(this);
    if (!O.Saved) {
      // Another copy still holds the database: tried again at the next tick. Anything else will
      // not change by waiting: the exercise is given up, and the log says why.
      if (O.Busy) break;
      LogAndContinue(Exception("A kept exercise was not saved: " + O.Error));
    } else {
      ++Stored;
    }
    FPending.erase(FPending.begin());
  }
  return Stored;
}

void TDM::Ping(bool UpdateInfo, const std::string& Info1, const std::string& Info2,
               const std::string& Info3) {
  if (SessionId == -1) return;
  // A report is worth no wait for another copy's locks: the next one comes in five seconds.
  TNoLockWaits Quick(VXSession);
  try {
    if (!LocateOwnSessionRow()) {
      // Another copy swept this session away (its lock was lost): this copy is logged out now.
      if (SessionTimer) SessionTimer->SetEnabled(false);
      CancelQuietly(TbLocks2);
      SessionId = -1;
      return;
    }
    TbSessions2->Edit();
    TbSessions2->FieldByName("PING_TIME")->SetAsDateTime(Now());
    if (UpdateInfo) {
      TField* F1 = TbSessions2->FieldByName("INFO1");
      TField* F2 = TbSessions2->FieldByName("INFO2");
      TField* F3 = TbSessions2->FieldByName("INFO3");
      F1->SetAsString(FitField(F1, Info1));
      F2->SetAsString(FitField(F2, Info2));
      F3->SetAsString(FitField(F3, Info3));
    }
    TbSessions2->Post();
  } catch (const std::exception&) {
    // A report that cannot be written now (another copy holds the table, say) is simply skipped.
    CancelQuietly(TbSessions2);
  }
}

void TDM::GetConfigParam(const std::string& Param, const std::string& Default, std::string& Value) {
  Value = Default;
  if (!TbConfig->Active()) return;
  TbConfig->Refresh();
  TField* P = TbConfig->FieldByName("PARAM");
  TField* V = TbConfig->FieldByName("VALUE");
  // An exact, case-sensitive match: "Course_enabled" does not answer "course_enabled".
  for (TbConfig->First(); !TbConfig->Eof(); TbConfig->Next())
    if (P->AsString() == Param) {
      Value = V->AsString();
      return;
    }
}

std::string TDM::GetParam(const std::string& Param, const std::string& Default) {
  std::string V;
  GetConfigParam(Param, Default, V);
  return V;
}

void TDM::Rollback() {
  // The rollback cancels the edit of every dataset of DB, TbLocks2's included, and so the record
  // lock that tells the other copies this session is alive. The logon slot keeps their sweeps out
  // until the lock is taken again.
  const bool Relock = SessionId != -1;
  bool Slot = false;
  if (Relock) {
    try {
      Slot = TbLocks1->LockSlot(kLogonSlot);
    } catch (const std::exception&) {
      // The rollback comes first; without the slot the lock is taken again unguarded.
    }
  }
  TFinally Release([&] {
    if (Slot) TbLocks1->UnlockSlot(kLogonSlot);
  });
  // A commit that failed has ended the transaction as a rollback already.
  if (DB->InTransaction()) DB->Rollback();
  if (Relock) {
    try {
      if (!RelockOwnLocksRow()) SessionId = -1;
    } catch (const std::exception& E) {
      // The session goes on unmarked; the next logon of this copy starts a new one.
      LogAndContinue(E);
    }
  }
}

void TDM::FSessionTimerOnTimer(TObject*) {
  SetErrorSection("TDM.FSessionTimerOnTimer");
  // Every five seconds, also while a lesson runs: neither waits for another copy's locks, which
  // would stop the lesson's keys.
  Ping(false, "", "", "");
  SavePending(false);
}
