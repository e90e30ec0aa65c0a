// The data module: the program's whole link to its database. It owns the engine session, the
// database component, one table component per table, the SQL queries, the data sources that tie
// the tables together as master and detail, and the session bookkeeping that lets several running
// copies share one database directory (a classroom).
//
// Liveness between copies: every logged-on copy holds a record lock on its own row of `locks`
// (TbLocks2 kept in edit state). The lock dies with the process, so the next Logon of any copy
// sweeps the rows of a copy that was killed. Anything that cancels the edit of TbLocks2 would end
// this copy's liveness; a rollback does that to every dataset of DB, so every caller rolls back
// through TDM::Rollback, which takes the lock again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/components/vxdb_session.h"
#include "dbengine/storage/components/vxdb_table.h"
#include "platform/core/sysutils.h"
#include "platform/data/db.h"
#include "platform/gui/controls.h"
#include "services/OptionsReg.h"
#include "tutor/EngineFailure.h"

class TStatList;
class TVXDBQuery;

// The database directory does not exist (message ERR002 naming it).
class EDBNotExists : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EDBNotExists"; }
};

// The student is logged on at another copy (message ERR001).
class ELogonError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ELogonError"; }
};

// Why the last Logon failed.
enum TLogonFailure {
  lfNone,       // it succeeded (or none was tried)
  lfNoStudent,  // the student row is not there (removed at another PC, or not in that group)
  lfBusy,       // another copy held the logon slot, a table or a record for all the retries
  lfElsewhere,  // the student is logged on at another copy (ERR001)
  lfEngine,     // the database refused a read or write (LogonError holds the engine's message,
                // LogonReason the user's words for it)
};

// The group a shared database works with, as its config rows name it: "id_group", or "group"
// where an older database has only that row.
struct TSharedGroup {
  enum TState {
    sgNotSet,     // neither row: no group chosen for this installation
    sgOk,         // Id names a row of the group table
    sgNotNumber,  // Value is no whole number
    sgMissing,    // Id names no group
  };
  TState State = sgNotSet;
  int Id = -2;
  std::string Param;  // the row it came from
  std::string Value;  // as written there
};

class TDM : public TDataModule {
 public:
  explicit TDM(TComponent* AOwner);
  ~TDM() override;
  std::string ClassName() const override { return "TDM"; }

  // Components, in declaration order.
  TVXDBDatabase* DB = nullptr;
  TVXDBTable* TbGroup = nullptr;
  TDataSource* DsGroup = nullptr;
  TVXDBTable* TbStudent = nullptr;
  TDataSource* DsStudent = nullptr;
  TVXDBTable* TbPractice = nullptr;
  TDataSource* DsPractice = nullptr;
  TVXDBTable* TbStatistics = nullptr;
  TDataSource* DsStatistics = nullptr;
  TVXDBQuery* InteractiveQuery = nullptr;
  TVXDBTable* TbLesson = nullptr;
  TVXDBTable* TbExercise = nullptr;
  TDataSource* DsLesson = nullptr;
  TDataSource* DsExercise = nullptr;
  TDataSource* DsInteractiveQuery = nullptr;
  TVXDBTable* TbStatCalc = nullptr;
  TVXDBTable* TbNetstat = nullptr;
  TDataSource* DsNetstat = nullptr;
  TVXDBQuery* Query = nullptr;
  TVXDBTable* TbCourse = nullptr;
  TDataSource* DsCourse = nullptr;
  TVXDBTable* TbConfig = nullptr;
  TDataSource* DSConfig = nullptr;
  TVXDBQuery* QGroupSet = nullptr;
  TDataSource* DSGroupSet = nullptr;
  TVXDBTable* TbSessions1 = nullptr;
  TVXDBTable* TbSessions2 = nullptr;
  TVXDBTable* TbLocks1 = nullptr;
  TVXDBTable* TbLocks2 = nullptr;
  TVXDBTable* TbResults = nullptr;
  TVXDBSession* VXSession = nullptr;

  // The database options read at creation.
  bool DBLocal = vx::setting::DBLocal.Default;
  std::string DBPath{vx::setting::DBPath.Default};
  // The student and group of the current session, set by Logon.
  int CurrentStudent = -1;
  int CurrentGroup = -1;
  // ID_SESSION of this copy's row in SESSIONS; -1 while logged out.
  int SessionId = -1;
  // The group of a shared database, resolved by Open (sgNotSet for a local database).
  TSharedGroup SharedGroup;
  // Why the last Logon returned -1, and the engine's message when it was the database's error.
  TLogonFailure LogonFailure = lfNone;
  std::string LogonError;
  // Why, in Polish words that follow "because" (FailureReason), when the database refused.
  std::string LogonReason;
  // The table that the last Open could not open ("practice.DAT"); "" when it opened them all.
  std::string UnopenedTable;
  // The database folder that the last Open did not find (EDBNotExists); "" when it was there.
  std::string MissingFolder;
  // The logs of commits the engine set aside in the database folder as damaged or another
  // folder's ("VXDB.JNL.damaged-1"), as the last Open found them: they stay until the teacher has
  // checked the tables and removed them.
  std::vector<std::string> KeptJournals;
  TTimer* SessionTimer = nullptr;

  // Creation event: reads DbOptions\DBLocal and DbOptions\DBPath.
  void DataModuleCreate(TObject* Sender);
  // Before DB connects: points it at its directory; raises EDBNotExists when it is missing.
  void DBBeforeConnect(TObject* Sender);
  // The session's private directory is the user's temporary folder.
  void VXSessionStartup(TObject* Sender);

  // Opens the database and every table; positions the student table on the last student.
  void Open();
  // Stores the current student and group, logs out and closes the tables.
  void Close();
  // 0 when the student (who must exist) is now logged on at this copy; -1 otherwise.
  int Logon(int GroupId, int StudentId);
  // Logs this copy out: its session rows go, and its session lock in every case, so that a logout
  // another copy keeps from the rows leaves rows that the next logon of any copy sweeps away, never
  // a session of this copy that outlives it.
  void Logout();
  // The activity report on this copy's own SESSIONS row. Never raises: a failing report must not
  // end the program from its timer. Never waits for another copy's locks either: a report that
  // cannot be written at once is skipped.
  void Ping(bool UpdateInfo, const std::string& Info1, const std::string& Info2, const std::string& Info3);
  void Ping(bool UpdateInfo, const std::string& Info1) { Ping(UpdateInfo, Info1, "", ""); }
  // Positions TbStudent on a student: the row of Fields = Values (false when there is none), or the
  // row of a bookmark. The move reads the student's rows of the detail tables (practice, lessons,
  // courses, results); when that fails (a table damaged where his rows lie, another copy holding
  // it) the table goes back to the row it was on, so that every other student can still be chosen,
  // and the failure passes on.
  bool LocateStudent(const std::string& Fields, const Variant& Values);
  void GotoStudent(const TBookmark& Bookmark);
  // VALUE of the config row whose PARAM equals Param exactly (case-sensitive), else Default.
  void GetConfigParam(const std::string& Param, const std::string& Default, std::string& Value);
  std::string GetParam(const std::string& Param, const std::string& Default = "");
  // Reads the group rows of config and looks the group up in the group table.
  TSharedGroup ResolveSharedGroup();
  // The database folder in use (the configured one, or the user's copy of a local database).
  std::string DatabaseFolder() const;
  // Why this user cannot write the database, in Polish ("" when the folder and every file in it
  // can be written): a read-only file system, or the folder or a file without write permission.
  std::string WriteProblem() const;
  // WriteProblem's words for a write the system refused as E reports it (the file system went
  // read-only, a file's rights changed while the program runs), "" when E is no such refusal.
  std::string RefusedWriteReason(const std::exception& E) const;
  // Why the database failed, in Polish words that follow "because" in a message: a damaged table
  // is named with the command that repairs it (vxdb-check --repair and this folder), a database
  // this user cannot write says why, any other failure gives the engine's own words.
  std::string FailureReason(const std::exception& E) const;
  // FailureReason for a failure of Open: besides, any error of the engine that names a table file
  // (one it could not read: emptied, cut short, unreadable bytes) is that table's damage, told
  // with the command that repairs it, never in the engine's English words.
  std::string OpenFailureReason(const std::exception& E) const;
  // What the user is told, in Polish, when the last Open found no database to open: no folder,
  // a file where the folder should be, or a shared folder without the database's tables (the
  // empty mount point of a share that is not mounted); each says what to do. "" otherwise.
  std::string NoDatabaseReason() const;
  // FailureReason's words for a damaged table file of this database.
  std::string DamageReason(const std::string& TableFile) const;
  // What the teacher is told of the logs of commits set aside (KeptJournals), in Polish: what they
  // are and what to do; "" when there are none.
  std::string KeptJournalsMessage() const;

  // Exercises of the student logged on here whose save another copy kept out (it held a table or a
  // record for the whole lock budget, as a PC that hangs inside its own save does): kept, and
  // stored by the session timer once the database is free again, while the student stays logged
  // on. The caller says what is still kept before the student logs out (the rest is lost then).
  // False (the exercise is dropped) when nobody is logged on here.
  bool KeepForLater(std::unique_ptr<TStatList> Exercise);
  int PendingSaves() const { return static_cast<int>(FPending.size()); }
  // Stores the kept exercises, oldest first, until one cannot be stored; the number stored. With
  // Wait false it waits for no lock another copy holds (the timer's way: the program never stops
  // for it).
  int SavePending(bool Wait);
  // The only rollback of DB the program uses: rolls the transaction back and keeps this copy's
  // session lock (the record lock on its own locks row). Also after a commit that failed, which
  // ended the transaction as a rollback and so ended the lock too.
  void Rollback();
  // True while this copy holds its session lock (logged on and TbLocks2 in edit on its row).
  bool HoldsSessionLock();

  void FSessionTimerOnTimer(TObject* Sender);

 private:
  struct TPendingSave {
    std::unique_ptr<TStatList> Exercise;
    int Student = -1, Group = -1;
  };
  std::vector<TPendingSave> FPending;
  // The last Logout met another copy's lock.
  bool FLogoutBusy = false;
  void OpenTable(TVXDBTable* Table);
  // Raises ETableFields when the table lacks a field the program uses by name.
  void CheckFields(TVXDBTable* Table);
  // The same for the file of a table that the component could not open as the program asks (its
  // index): the file opened plainly, read-only.
  void CheckFieldsOfFile(const std::string& TableFile);
  bool MoveStudent(const std::function<bool()>& Move);
  bool LocateOwnSessionRow();
  bool RelockOwnLocksRow();
  void ReleaseSessionRows();
  // FailureReason, and at Open (AtOpen) any table file the engine names is that table's damage.
  std::string Reason(const std::exception& E, bool AtOpen) const;
};

// The folder of a local database: for a program run in place (not installed under a prefix), the
// installation's data folder while this user can write it and every file in it; else the user's
// own copy, UserDataDir()/vx/data, made from the installation's folder (the empty tables an
// installation ships) when it does not exist yet.
// Raises an Exception naming the folder (message ERR200) when the copy cannot be made.
std::string LocalDatabaseFolder();
// Why this user cannot write Dir and the files in it, in Polish; "" when nothing stops it.
std::string FolderWriteProblem(const std::string& Dir);

// The one data module of the program (created at start-up).
extern TDM* DM;
