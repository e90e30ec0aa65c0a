/*
 * Keeps the process-wide list of sessions, the sessions and the databases they hold, on top of the
 * engine bridge's Eng* calls. The list is made on first use together with the session named
 * "Default", which becomes the default because it is added first. Starting any other session
 * starts the default first, because only the default starts the engine. Engine work runs under one
 * recursive lock, taken per call or held by LockSession, which also activates the session and
 * makes it the engine's current one. OpenDatabase finds or makes databases and counts references;
 * a temporary database is freed when its last user leaves, unless it keeps its connection.
 */
#include "dbengine/storage/components/vxdb_session.h"

#include <algorithm>
#include <memory>

#include "dbengine/storage/components/engine_bridge.h"
#include "dbengine/storage/components/vxdb_dataset.h"
#include "dbengine/storage/components/vxdb_password_dialog.h"
#include "platform/core/finally.h"
#include "platform/data/db.h"

// The engine bridge raises the engine's error for Code.
void RaiseVXDBError(uint16_t Code) {
  EngRaise(Code);
}

// Zero means success; any other code raises.
void CheckVXDBError(uint16_t Code) {
  if (Code != 0) RaiseVXDBError(Code);
}

// A function-local static, made on first call and shared by every session and the list. It is
// recursive because LockSession holds it while SetActive and StartSession take it again on the
// same thread.
std::recursive_mutex& VXDBEngineLock() {
  static std::recursive_mutex Lock;
  return Lock;
}

namespace {

// Reading the holder, unlike VXDBSessions(), never makes the list. Destructors therefore use it to
// reach the list only while it exists.
std::unique_ptr<TVXDBSessionList>& SessionListHolder() {
  static std::unique_ptr<TVXDBSessionList> List;
  return List;
}

// Runs the body of Loaded: failures pass on (there is no designer to show them to).
template <class F>
void LoadedGuard(F Body) {
  Body();
}

// A drive colon or either slash marks a directory path rather than a name; for example "C:\data"
// and "./db" are paths, "Sales" is not.
bool IsPathName(const std::string& Name) {
  return Name.find(':') != std::string::npos || Name.find('\\') != std::string::npos ||
         Name.find('/') != std::string::npos;
}

// Besides ASCII letters and underscore, bytes 129 to 254 are accepted; a leading digit, space or
// punctuation fails.
bool StartsIdentifier(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (C >= 129 && C <= 254);
}

}  // namespace

// The list must exist before the Default session is built, because its constructor adds itself
// through this function. Being first, it becomes the default, and having no owner it is deleted by
// the list.
TVXDBSessionList& VXDBSessions() {
  auto& H = SessionListHolder();
  if (!H) {
    H.reset(new TVXDBSessionList());
    TVXDBSession* Default = new TVXDBSession(nullptr);
    Default->SetSessionName("Default");
  }
  return *H;
}

// ---- Session list --------------------------------------------------------------------------------
TVXDBSessionList::TVXDBSessionList() = default;

TVXDBSessionList::~TVXDBSessionList() {
  // Sessions with an owner belong to it; they are only switched off here. The default session
  // (and any other without owner) goes with the list.
  std::vector<TVXDBSession*> List = FSessions;
  // The walk runs on a copy because each deleted session removes itself from FSessions. It goes in
  // reverse, so the default, added first, is switched off last, after the sessions that rely on
  // its engine.
  for (auto It = List.rbegin(); It != List.rend(); ++It) {
    try {
      (*It)->SetActive(false);
    } catch (const std::exception&) {
      // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
    }
    if ((*It)->Owner() == nullptr) delete *It;
  }
}

int TVXDBSessionList::Count() {
  std::lock_guard<std::recursive_mutex> G(FListLock);
  return static_cast<int>(FSessions.size());
}

TVXDBSession* TVXDBSessionList::FindSession(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> G(FListLock);
  // An empty name means the default session, which is nullptr once the default has been removed.
  if (Name.empty()) return FDefault;
  for (TVXDBSession* S : FSessions)
    if (AnsiCompareText(S->SessionName(), Name) == 0) return S;
  return nullptr;
}

TVXDBSession* TVXDBSessionList::GetSession(const std::string& Name) {
  TVXDBSession* S = FindSession(Name);
  // Raises SInvalidSessionName with the name instead of returning nullptr.
  if (S == nullptr) DatabaseErrorFmt(SInvalidSessionName, {Name});
  return S;
}

void TVXDBSessionList::AddSession(TVXDBSession* Session) {
  std::lock_guard<std::recursive_mutex> G(FListLock);
  // Only a session added to an empty list with no default becomes the default.
  if (FSessions.empty() && FDefault == nullptr) {
    Session->FIsDefault = true;
    FDefault = Session;
  }
  FSessions.push_back(Session);
}

void TVXDBSessionList::RemoveSession(TVXDBSession* Session) {
  std::lock_guard<std::recursive_mutex> G(FListLock);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
  // Once the default is removed, no other session takes its place.
  if (FDefault == Session) FDefault = nullptr;
}

// Returns the lowest free slot and grows the vector when every slot is taken; with slots
// {true,false,true} it returns 1, with {true,true} it appends and returns 2.
int TVXDBSessionList::TakeAutoNumber() {
  std::lock_guard<std::recursive_mutex> G(VXDBEngineLock());
  for (std::size_t I = 0; I < FAutoNumbers.size(); ++I)
    if (!FAutoNumbers[I]) {
      FAutoNumbers[I] = true;
      return static_cast<int>(I);
    }
  FAutoNumbers.push_back(true);
  return static_cast<int>(FAutoNumbers.size() - 1);
}

void TVXDBSessionList::FreeAutoNumber(int N) {
  std::lock_guard<std::recursive_mutex> G(VXDBEngineLock());
  // Out-of-range numbers, including -1 for a session that never took one, are ignored.
  if (N >= 0 && N < static_cast<int>(FAutoNumbers.size())) FAutoNumbers[static_cast<std::size_t>(N)] = false;
}

// ---- Session -------------------------------------------------------------------------------------
TVXDBSession::TVXDBSession(TComponent* AOwner) : TComponent(AOwner) {
  // A second session on an owner that already holds an auto-named session is refused. This session
  // is taken out of the owner before the error leaves the constructor.
  if (AOwner != nullptr)
    for (int I = 0; I < AOwner->ComponentCount(); ++I) {
      auto* S = dynamic_cast<TVXDBSession*>(AOwner->Components(I));
      if (S != nullptr && S != this && S->AutoSessionName()) {
        AOwner->RemoveComponent(this);
        DatabaseError(SAutoSessionExists);
      }
    }
  // The first session in the list is the default one: the list makes it before any other.
  VXDBSessions().AddSession(this);
}

// Destroying() comes first, so EndSession deletes no database that is itself being destroyed. The
// databases still listed then lose their pointer to this session, and the auto number and list
// entry are released.
TVXDBSession::~TVXDBSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
  for (TVXDBDatabase* D : std::vector<TVXDBDatabase*>(FDatabases)) {
    D->FSession = nullptr;
  }
  FDatabases.clear();
  if (FAutoNumber >= 0 && SessionListHolder()) SessionListHolder()->FreeAutoNumber(FAutoNumber);
  if (SessionListHolder()) SessionListHolder()->RemoveSession(this);
}

// While streaming, only the wanted state is stored; Loaded applies it.
void TVXDBSession::SetActive(bool Value) {
  if (HasState(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value)
    StartSession();
  else
    EndSession();
}

// OnStartup runs before the name check, so a handler can still set the name. The default session
// starts the engine and takes the global session handle; any other gets a new handle. When the
// settings fail, the session is ended and the settings' error is raised.
void TVXDBSession::StartSession() {
  std::lock_guard<std::recursive_mutex> G(VXDBEngineLock());
  if (OnStartup) OnStartup(this);
  if (FSessionName.empty()) DatabaseError(SSessionNameMissing);
  if (!FIsDefault) {
    TVXDBSession* D = VXDBSessions().DefaultSession();
    if (D != nullptr) D->SetActive(true);
  }
  if (FIsDefault) {
    EngStartEngine();
    FHandle = EngGlobalSession();
  } else {
    FHandle = EngNewSession();
  }
  try {
    ApplySettings();
  } catch (...) {
    try {
      EndSession();
    } catch (const std::exception&) {
      // The settings' own error is the one to report; the session is left closed.
    }
    throw;
  }
}

void TVXDBSession::ApplySettings() {
  EngApplySessionSettings(FHandle, FSettings);
}

// Makes this session current, then walks its databases from last to first on a copy. The default
// stops the engine; any other frees its handle and makes the default current again if the default
// still runs.
void TVXDBSession::EndSession() {
  std::lock_guard<std::recursive_mutex> G(VXDBEngineLock());
  if (FHandle == nullptr) return;
  EngSetCurrentSession(FHandle);
  std::vector<TVXDBDatabase*> List = FDatabases;
  for (auto It = List.rbegin(); It != List.rend(); ++It) {
    TVXDBDatabase* D = *It;
    // A temporary database already in its destructor is closed, not deleted a second time.
    if (D->Temporary() && !D->HasState(csDestroying))
      delete D;
    else
      D->Close();
  }
  if (FIsDefault) {
    FHandle = nullptr;
    EngStopEngine();
  } else {
    EngFreeSession(FHandle);
    TVXDBSession* D = SessionListHolder() ? SessionListHolder()->DefaultSession() : nullptr;
    if (D != nullptr && D->FHandle != nullptr) EngSetCurrentSession(D->FHandle);
  }
  FHandle = nullptr;
}

// While inactive, the value is only stored, and StartSession applies it. While active, the session
// is locked and current, and the engine is called only when the value changed.
template <class T>
void TVXDBSession::ChangeSetting(T TEngSessionSettings::*Member, const T& Value) {
  if (!Active()) {
    FSettings.*Member = Value;
    return;
  }
  LockSession();
  TFinally Unlock([this] { UnlockSession(); });
  if (FSettings.*Member == Value) return;
  FSettings.*Member = Value;
  ApplySettings();
}

void TVXDBSession::SetForceBufferFlush(bool Value) {
  ChangeSetting(&TEngSessionSettings::ForceBufferFlush, Value);
}
void TVXDBSession::SetLockRetryCount(uint8_t Value) {
  ChangeSetting(&TEngSessionSettings::LockRetryCount, Value);
}
void TVXDBSession::SetLockWaitTime(uint16_t Value) {
  ChangeSetting(&TEngSessionSettings::LockWaitTime, Value);
}
void TVXDBSession::SetPrivateDir(const std::string& Value) {
  ChangeSetting(&TEngSessionSettings::PrivateDir, Value);
}
void TVXDBSession::SetStrictChangeDetection(bool Value) {
  ChangeSetting(&TEngSessionSettings::StrictChangeDetection, Value);
}
void TVXDBSession::SetLanguageID(uint16_t Value) {
  ChangeSetting(&TEngSessionSettings::LanguageID, Value);
}
void TVXDBSession::SetSortID(uint16_t Value) {
  ChangeSetting(&TEngSessionSettings::SortID, Value);
}

// Auto-naming can be turned on only while inactive and when the owner holds no other session.
// Turning it off frees the number but keeps the name.
void TVXDBSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    if (Active()) DatabaseError(SSessionActive);
    if (Owner() != nullptr)
      for (int I = 0; I < Owner()->ComponentCount(); ++I) {
        auto* S = dynamic_cast<TVXDBSession*>(Owner()->Components(I));
        if (S != nullptr && S != this) DatabaseError(SAutoSessionExclusive);
      }
    FAutoNumber = VXDBSessions().TakeAutoNumber();
    FAutoSessionName = true;
    MakeAutoName();
  } else {
    VXDBSessions().FreeAutoNumber(FAutoNumber);
    FAutoNumber = -1;
    FAutoSessionName = false;
  }
}

void TVXDBSession::MakeAutoName() {
  if (!FAutoSessionName) return;
  // FUpdatingName lets this one SetSessionName call pass the check that otherwise forbids renaming
  // an auto-named session.
  FUpdatingName = true;
  TFinally Done([this] { FUpdatingName = false; });
  // For example, a component named "Session" holding number 0 gets the name "Session_1".
  SetSessionName(Format("%s_%d", {Name(), FAutoNumber + 1}));
  HandAutoNameOn();
}

// Gives the name to each dataset and database of the same owner whose session name differs,
// ignoring case.
void TVXDBSession::HandAutoNameOn() {
  if (Owner() == nullptr || !FAutoSessionName) return;
  for (int I = 0; I < Owner()->ComponentCount(); ++I) {
    TComponent* C = Owner()->Components(I);
    if (auto* DS = dynamic_cast<TVXDBDBDataSet*>(C)) {
      if (AnsiCompareText(DS->SessionName(), FSessionName) != 0) DS->SetSessionName(FSessionName);
    } else if (auto* DB = dynamic_cast<TVXDBDatabase*>(C)) {
      if (AnsiCompareText(DB->SessionName(), FSessionName) != 0) DB->SetSessionName(FSessionName);
    }
  }
}

// The trimmed name must be unique among sessions, ignoring case; an empty name skips that check.
void TVXDBSession::SetSessionName(const std::string& Value) {
  if (FAutoSessionName && !FUpdatingName) DatabaseError(SAutoSessionActive);
  if (Active()) DatabaseError(SSessionActive);
  std::string Name = Trim(Value);
  if (!Name.empty()) {
    TVXDBSession* Other = VXDBSessions().FindSession(Name);
    if (Other != nullptr && Other != this) DatabaseErrorFmt(SDuplicateSessionName, {Name});
  }
  FSessionName = Name;
}

// Renaming the component renames an auto-named session with it.
void TVXDBSession::SetName(const std::string& NewName) {
  TComponent::SetName(NewName);
  if (FAutoSessionName) MakeAutoName();
}

// The auto name is handed to the owner's other components only after all of them are loaded; the
// streamed active state is applied after that.
void TVXDBSession::Loaded() {
  TComponent::Loaded();
  LoadedGuard([this] {
    if (FAutoSessionName) HandAutoNameOn();
    if (FStreamedActive) SetActive(true);
  });
}

// A component inserted into the same owner takes the auto name. A dataset gets the field directly;
// a database goes through SetSessionField, which also registers it with this session.
void TVXDBSession::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opInsert || !FAutoSessionName || AComponent->Owner() != Owner()) return;
  if (auto* DS = dynamic_cast<TVXDBDBDataSet*>(AComponent))
    DS->FSessionName = FSessionName;
  else if (auto* DB = dynamic_cast<TVXDBDatabase*>(AComponent))
    DB->SetSessionField(this);
}

// Nested calls only count. The first call takes the engine lock, activates the session (releasing
// the lock if that fails) and makes it current. Each LockSession needs one UnlockSession; the lock
// is released at depth zero.
void TVXDBSession::LockSession() {
  if (FLockDepth > 0) {
    ++FLockDepth;
    return;
  }
  VXDBEngineLock().lock();
  try {
    if (!Active()) SetActive(true);
  } catch (...) {
    VXDBEngineLock().unlock();
    throw;
  }
  ++FLockDepth;
  EngSetCurrentSession(FHandle);
}

void TVXDBSession::UnlockSession() {
  if (FLockDepth == 0) return;
  if (--FLockDepth == 0) VXDBEngineLock().unlock();
}

// The session is activated on demand, so the handle returned is not null once activation succeeds.
TDataSession* TVXDBSession::GetHandle() {
  if (!Active()) SetActive(true);
  return FHandle;
}

// The password calls run locked, so the session is active and current for the engine.
void TVXDBSession::AddPassword(const std::string& Password) {
  LockSession();
  TFinally Unlock([this] { UnlockSession(); });
  EngAddPassword(FHandle, Password);
}

void TVXDBSession::RemovePassword(const std::string& Password) {
  LockSession();
  TFinally Unlock([this] { UnlockSession(); });
  EngRemovePassword(FHandle, Password);
}

void TVXDBSession::RemoveAllPasswords() {
  LockSession();
  TFinally Unlock([this] { UnlockSession(); });
  EngRemoveAllPasswords(FHandle);
}

// An OnPassword handler decides through Continue; without one the dialog is shown, and the result
// is true when it ends with OK.
bool TVXDBSession::GetPassword() {
  if (OnPassword) {
    bool Continue = false;
    OnPassword(this, Continue);
    return Continue;
  }
  return PasswordDialog(this);
}

// The first pass prefers a shared database of the dataset's owner; the second takes any database
// of that name. A database with an empty name matches only when it is temporary.
TVXDBDatabase* TVXDBSession::FindDatabase(const std::string& Name, TComponent* DataSetOwner) const {
  auto Counts = [&](TVXDBDatabase* D) {
    return (!D->DatabaseName().empty() || D->Temporary()) && AnsiCompareText(D->DatabaseName(), Name) == 0;
  };
  for (TVXDBDatabase* D : FDatabases)
    if (D->Owner() == DataSetOwner && D->HandleShared() && Counts(D)) return D;
  for (TVXDBDatabase* D : FDatabases)
    if (Counts(D)) return D;
  return nullptr;
}

// When none is found, a temporary database owned by this session is made and named, and deleted if
// that setup raises. Each successful call adds one reference, which CloseDatabase drops.
TVXDBDatabase* TVXDBSession::OpenDatabase(const std::string& Name, TComponent* DataSetOwner) {
  LockSession();
  TFinally Unlock([this] { UnlockSession(); });
  TVXDBDatabase* D = FindDatabase(Name, DataSetOwner);
  if (D == nullptr) {
    D = new TVXDBDatabase(this);
    try {
      D->FTemporary = true;
      D->FDatabaseName = Name;
      D->SetKeepConnection(FKeepConnections);
    } catch (...) {
      delete D;
      throw;
    }
  }
  D->Open();
  ++D->FRefCount;
  return D;
}

// Drops one reference. At zero, and without KeepConnection, a temporary database is freed unless
// it is already being destroyed; any other database is closed.
void TVXDBSession::CloseDatabase(TVXDBDatabase* Database) {
  if (Database == nullptr) return;
  if (Database->FRefCount > 0) --Database->FRefCount;
  if (Database->FRefCount > 0 || Database->KeepConnection()) return;
  if (Database->Temporary()) {
    if (!Database->HasState(csDestroying)) delete Database;
  } else {
    Database->Close();
  }
}

void TVXDBSession::AddDatabase(TVXDBDatabase* Database) {
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end())
    FDatabases.push_back(Database);
}

void TVXDBSession::RemoveDatabase(TVXDBDatabase* Database) {
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), Database), FDatabases.end());
}

// ---- Database ------------------------------------------------------------------------------------
TVXDBDatabase::TVXDBDatabase(TComponent* AOwner) : TComponent(AOwner) {
  // An auto-session of the same owner takes the database made beside it. Its notification of the
  // insertion came while this was no database yet, so the session is looked for here.
  if (FSession == nullptr && AOwner != nullptr)
    for (int I = 0; I < AOwner->ComponentCount(); ++I)
      if (auto* S = dynamic_cast<TVXDBSession*>(AOwner->Components(I)))
        if (S->AutoSessionName()) SetSessionField(S);
  // Otherwise the owner is the session when it is one (as OpenDatabase makes them); in every other
  // case the default session is used.
  if (FSession == nullptr) {
    auto* S = dynamic_cast<TVXDBSession*>(AOwner);
    SetSessionField(S != nullptr ? S : VXDBSessions().DefaultSession());
  }
  // Databases keep their connection by default; OpenDatabase overrides this with the session's
  // FKeepConnections.
  FKeepConnection = true;
}

TVXDBDatabase::~TVXDBDatabase() {
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
  FDataSets.clear();
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

// Moves the registration from the old session to the new one and takes its name. A free
// notification is asked for when the session has a different owner, so Notification learns when
// that session goes away.
void TVXDBDatabase::SetSessionField(TVXDBSession* Session) {
  if (FSession == Session) return;
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = Session;
  if (FSession != nullptr) {
    FSessionName = FSession->SessionName();
    FSession->AddDatabase(this);
    if (FSession->Owner() != nullptr && FSession->Owner() != Owner()) FreeNotification(FSession);
  }
}

void TVXDBDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError(SDatabaseClosed);
}

void TVXDBDatabase::CheckInactive() const {
  if (Connected()) DatabaseError(SDatabaseOpen);
}

// Another database of the same name is allowed only when both share handles. A temporary one with
// no references is deleted to make room; any other raises SDuplicateDatabaseName.
void TVXDBDatabase::CheckDatabaseName() {
  if (FSession == nullptr || FDatabaseName.empty()) return;
  for (TVXDBDatabase* D : std::vector<TVXDBDatabase*>(FSession->FDatabases)) {
    if (D == this || AnsiCompareText(D->DatabaseName(), FDatabaseName) != 0) continue;
    if (D->HandleShared() && HandleShared()) continue;
    if (!D->Temporary() || D->RefCount() > 0) DatabaseErrorFmt(SDuplicateDatabaseName, {FDatabaseName});
    delete D;
  }
}

// An empty session name resolves to the default session; an unknown name raises in GetSession.
void TVXDBDatabase::BindSession(bool Activate) {
  TVXDBSession* S = VXDBSessions().GetSession(FSessionName);
  if (S != FSession) SetSessionField(S);
  CheckDatabaseName();
  if (Activate) S->SetActive(true);
}

// BeforeConnect runs before the name check. A shared database borrows the handle of a connected
// shared database of the same name, with no engine call. Otherwise, a temporary path name such as
// "C:\data" opens with an empty name and that directory, while "Sales" opens with the name "Sales"
// and FDirectory.
void TVXDBDatabase::Open() {
  if (Connected()) return;
  if (BeforeConnect) BeforeConnect(this);
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(SDatabaseNameMissing);
  BindSession(true);
  if (FHandleShared) {
    for (TVXDBDatabase* D : FSession->FDatabases) {
      if (D == this || !D->Connected() || !D->HandleShared()) continue;
      if (AnsiCompareText(D->DatabaseName(), FDatabaseName) != 0) continue;
      FHandle = D->FHandle;
      FBorrowed = true;
      return;
    }
  }
  FSession->LockSession();
  TFinally Unlock([this] { FSession->UnlockSession(); });
  bool Path = IsPathName(FDatabaseName);
  std::string Dir = FDirectory;
  if (FTemporary && Path) Dir = FDatabaseName;
  FHandle = EngOpenDirectory(FSession->FHandle, Path ? std::string() : FDatabaseName, Dir);
}

void TVXDBDatabase::Close() {
  if (!Connected()) return;
  {
    // A closing dataset hands its database back to the session, which would close (or, for a
    // temporary database, free) this very database under us once the last one is gone: hold a
    // reference of our own while they leave.
    ++FRefCount;
    TFinally Release([this] { --FRefCount; });
    while (!FDataSets.empty()) {
      TVXDBDBDataSet* DS = FDataSets.back();
      DS->Disconnect();
      // A dataset that could not leave must not keep the loop going.
      RemoveDataSet(DS);
    }
  }
  if (!Connected()) return;  // a dataset's handler may have closed us already
  // The fields are cleared before any engine call, so from here Connected() is false for handlers
  // that run during the close.
  TDataDirectory* H = FHandle;
  bool Borrowed = FBorrowed;
  FHandle = nullptr;
  FBorrowed = false;
  FRefCount = 0;
  // A borrower only forgets the handle. The owner of the handle first closes each database
  // borrowing it and then closes the directory.
  if (!Borrowed) {
    // Other databases sharing this directory lose it with us.
    if (FSession != nullptr)
      for (TVXDBDatabase* D : FSession->FDatabases)
        if (D != this && D->FBorrowed && D->FHandle == H) D->Close();
    EngCloseDirectory(H);
  }
}

// While streaming, only the wanted state is stored; Loaded applies it.
void TVXDBDatabase::SetConnected(bool Value) {
  if (HasState(csLoading)) {
    FStreamedConnected = Value;
    return;
  }
  if (Value)
    Open();
  else
    Close();
}

// While loading, the name is stored unchecked. Otherwise the database must be closed, and a
// non-temporary name must not be a path and must begin with a letter, underscore or high byte:
// "Sales" passes, "1Sales" and "C:\x" are refused. On a duplicate name, TOnError puts the old name
// back.
void TVXDBDatabase::SetDatabaseName(const std::string& Value) {
  if (HasState(csLoading)) {
    FDatabaseName = Value;
    return;
  }
  if (FDatabaseName == Value) return;
  CheckInactive();
  if (!FTemporary &&
      (IsPathName(Value) || (!Value.empty() && !StartsIdentifier(static_cast<unsigned char>(Value[0])))))
    DatabaseErrorFmt(SInvalidDatabaseName, {Value});
  std::string Old = FDatabaseName;
  FDatabaseName = Value;
  TOnError Restore([&] { FDatabaseName = Old; });
  CheckDatabaseName();
}

void TVXDBDatabase::SetDirectory(const std::string& Value) {
  CheckInactive();
  FDirectory = Value;
}

// Turning KeepConnection off closes the database at once when no dataset holds a reference.
void TVXDBDatabase::SetKeepConnection(bool Value) {
  if (FKeepConnection == Value) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0) Close();
}

// Rebinds to the named session without activating it.
void TVXDBDatabase::SetSessionName(const std::string& Value) {
  if (HasState(csLoading)) {
    FSessionName = Value;
    return;
  }
  CheckInactive();
  FSessionName = Value;
  BindSession(false);
}

void TVXDBDatabase::AddDataSet(TVXDBDBDataSet* DataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
}

void TVXDBDatabase::RemoveDataSet(TVXDBDBDataSet* DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

void TVXDBDatabase::StartTransaction() {
  CheckConnected();
  if (InTransaction()) DatabaseErrorFmt(SInTransaction, {FDatabaseName});
  EngStartTransaction(FHandle);
}

void TVXDBDatabase::Commit() {
  CheckConnected();
  if (!InTransaction()) DatabaseErrorFmt(SNotInTransaction, {FDatabaseName});
  try {
    EngCommit(FHandle);
  } catch (...) {
    // A commit that fails (a full disk) ends the transaction as a rollback: nothing of it is on the
    // files, and the datasets must not go on with what they read of it (an appended row's index
    // page that the files never got).
    if (!InTransaction()) RefreshDataSets();
    throw;
  }
}

void TVXDBDatabase::Rollback() {
  CheckConnected();
  if (!InTransaction()) DatabaseErrorFmt(SNotInTransaction, {FDatabaseName});
  EngRollback(FHandle);
  RefreshDataSets();
}

void TVXDBDatabase::RefreshDataSets() {
  // The open datasets show what the tables hold again.
  for (TVXDBDBDataSet* DS : std::vector<TVXDBDBDataSet*>(FDataSets))
    if (DS->Active()) DS->RefreshAfterRollback();
}

bool TVXDBDatabase::InTransaction() const {
  return EngInTransaction(FHandle);
}

// When not connecting, only the session is bound, so an unknown session name is still reported at
// load.
void TVXDBDatabase::Loaded() {
  TComponent::Loaded();
  LoadedGuard([this] {
    if (FStreamedConnected)
      Open();
    else
      BindSession(false);
  });
}

// Only a non-default session is forgotten here; the database then has no session until one is
// bound again.
void TVXDBDatabase::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSession && !FSession->IsDefault()) {
    FSession->RemoveDatabase(this);
    FSession = nullptr;
  }
}
