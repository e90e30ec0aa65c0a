/*
 * Forwards the components' engine calls to sessions, directories, cursors and collation,
 * converting between the plain types of the bridge header and the engine's own. Most functions are
 * one-line passthroughs. The ones with logic do the following: clip names and passwords to 255
 * characters, raise nonzero result codes as engine errors, close a cursor quietly before freeing
 * it, and, when built with expressions, turn a record's key values into an equality expression
 * tree. Filter handles are the cursor's handles cast to void pointers. A cursor from EngNewCursor
 * is meant to go back through EngFreeCursor, which deletes it and nulls the caller's pointer.
 */
#include "dbengine/storage/components/engine_bridge.h"

#include <cstring>

#include "dbengine/storage/collation.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_fields.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_decimal.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/table_files.h"

#ifdef VXDB_WITH_EXPRESSIONS
#include "dbengine/sql/expr_eval.h"
#include "dbengine/sql/expr_filters.h"
#endif

std::string EngShortString(const uint8_t* P, int MaxLength) {
  return GetShortString(P, MaxLength);
}
uint16_t EngU16(const uint8_t* P) {
  return GetU16(P);
}

void EngRaise(uint16_t Code, const std::string& TableName) {
  RaiseEngineError(Code, TableName);
}

uint16_t EngErrorCode(const std::exception& E) {
  // Only an EVXDBEngineError carries a code, so a standard exception such as std::bad_alloc gives
  // 0.
  const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E);
  return Engine != nullptr ? Engine->ErrorCode() : 0;
}

// ---- Engine and sessions ----
void EngStartEngine() {
  StartEngine();
}
void EngStopEngine() {
  StopEngine();
}
TDataSession* EngGlobalSession() {
  return CurrentSession();
}
void EngSetCurrentSession(TDataSession* Session) {
  SetCurrentSession(Session);
}
TDataSession* EngNewSession() {
  TDataSession* S = nullptr;
  // S starts null and is handed to NewSession to be filled in, so the caller gets whatever session
  // pointer NewSession leaves there.
  NewSession(S);
  return S;
}
void EngFreeSession(TDataSession*& Session) {
  FreeSession(Session);
}

uint16_t EngUserDefaultLanguage() {
  return ProcessDefaultLanguage();
}

void EngApplySessionSettings(TDataSession* S, const TEngSessionSettings& V) {
  // substr keeps at most 255 characters and leaves a shorter string whole, so an empty directory
  // stays empty.
  S->SetPrivateDir(V.PrivateDir.substr(0, 255));
  S->StrictChangeDetection = V.StrictChangeDetection;
  S->ForceBufferFlush = V.ForceBufferFlush;
  S->LockRetryCount = V.LockRetryCount;
  S->LockWaitTime = V.LockWaitTime;
  // Neither the language nor the sort is checked against the language list here; the session takes
  // them as given.
  S->LanguageID = V.LanguageID;
  S->SortID = V.SortID;
}

TEngSessionSettings EngSessionSettings(TDataSession* S) {
  TEngSessionSettings V;
  V.PrivateDir = S->PrivateDir;
  V.StrictChangeDetection = S->StrictChangeDetection;
  V.ForceBufferFlush = S->ForceBufferFlush;
  V.LockRetryCount = S->LockRetryCount;
  V.LockWaitTime = S->LockWaitTime;
  V.LanguageID = S->LanguageID;
  V.SortID = S->SortID;
  return V;
}

void EngAddPassword(TDataSession* S, const std::string& P) {
  // Adding and removing clip to the same 255 characters, so a longer password that was added is
  // still found when it is removed.
  S->AddPassword(P.substr(0, 255));
}
void EngRemovePassword(TDataSession* S, const std::string& P) {
  S->RemovePassword(P.substr(0, 255));
}
void EngRemoveAllPasswords(TDataSession* S) {
  S->RemoveAllPasswords();
}

// ---- Directories ----
TDataDirectory* EngOpenDirectory(TDataSession* S, const std::string& DatabaseName, const std::string& Path) {
  // Both the database name and the path are clipped the same way as the session's private
  // directory.
  return S->OpenDirectory(DatabaseName.substr(0, 255), Path.substr(0, 255));
}

void EngCloseDirectory(TDataDirectory* D) {
  if (D == nullptr) return;
  // CloseDirectory gives 0 on success or a negated engine code: a result of -5 raises code 5, with
  // no table name.
  int R = D->Session->CloseDirectory(D);
  if (R != 0) RaiseEngineError(static_cast<uint16_t>(-R));
}

void EngStartTransaction(TDataDirectory* D) {
  D->StartTransaction();
}
void EngCommit(TDataDirectory* D) {
  D->Commit(true);
}
void EngRollback(TDataDirectory* D) {
  D->Rollback();
}
bool EngInTransaction(TDataDirectory* D) {
  return D != nullptr && D->InTransaction;
}
std::string EngDirectoryPath(TDataDirectory* D) {
  return D->Path;
}

// ---- Cursors ----
TDataCursor* EngNewCursor(TDataDirectory* D) {
  // The caller owns the new cursor; it is freed with EngFreeCursor, which deletes it.
  return new TDataCursor(D);
}

void EngFreeCursor(TDataCursor*& C) {
  if (C == nullptr) return;
  // Errors from Close are swallowed so that delete always runs and the pointer is always nulled. A
  // second call on the same variable then returns at the null check.
  try {
    if (C->Active) C->Close();
  } catch (const std::exception&) {
    // The cursor is being freed: nothing of it is left to write.
  }
  delete C;
  C = nullptr;
}

void EngOpenCursor(TDataCursor* C, const TEngCursorOptions& O) {
  // The options are set before Open so that Open opens the table with them.
  C->SetTableName(O.TableName);
  C->SetExclusive(O.Exclusive);
  C->SetReadOnly(O.ReadOnly);
  C->SetInMemory(O.InMemory);
  C->SetSequentialScan(O.SequentialScan);
  if (O.OnPassword) {
    // The handler is copied into the lambda, so it outlives the options record; the cursor
    // argument is ignored. Without OnPassword the cursor's existing handler is left untouched.
    auto Ask = O.OnPassword;
    C->OnPasswordRequest = [Ask](TDataCursor*) { return Ask(); };
  }
  C->Open();
}

bool EngIsLiveResult(TDataCursor* C) {
  return C->LiveResult;
}
bool EngCursorReadOnly(TDataCursor* C) {
  return C->ReadOnly;
}
std::string EngCursorTableName(TDataCursor* C) {
  return C->TableName;
}
int EngRecordBufferSize(TDataCursor* C) {
  return C->RecordBufferSize;
}
int EngBookmarkSize(TDataCursor* C) {
  return C->GetBookmarkSize();
}
int EngFieldCount(TDataCursor* C) {
  return C->GetFieldCount();
}
void EngFieldDesc(TDataCursor* C, int FieldNo, uint8_t* Desc) {
  C->GetFieldDesc(FieldNo, Desc);
}
int EngIndexCount(TDataCursor* C) {
  return C->GetIndexCount();
}
bool EngHasNoPrimaryKey(TDataCursor* C) {
  return C->HasNoPrimaryKey();
}
void EngIndexDesc(TDataCursor* C, int IndexNo, uint8_t* Desc) {
  C->GetIndexDesc(static_cast<uint8_t>(IndexNo), Desc);
}

bool EngCurrentIndexDesc(TDataCursor* C, uint8_t* Desc) {
  // The descriptor is zeroed first, so in natural order the caller reads an empty index name and a
  // zero field count rather than stale bytes.
  std::memset(Desc, 0, kEngIndexDescSize);
  if (C->IsNaturalOrder()) return false;
  C->GetIndexDesc(C->IndexNo, Desc);
  return true;
}

void EngSetIndexName(TDataCursor* C, const std::string& Name) {
  C->SetIndexName(Name);
}

void EngMoveToBegin(TDataCursor* C) {
  C->MoveToBegin();
}
void EngMoveToEnd(TDataCursor* C) {
  C->MoveToEnd();
}
// The record movers return the engine code instead of raising, so callers can stop on
// kEngBeginOfFile or kEngEndOfFile.
uint16_t EngGetNextRecord(TDataCursor* C, uint8_t* Buffer) {
  return C->GetNextRecord(Buffer);
}
uint16_t EngGetPriorRecord(TDataCursor* C, uint8_t* Buffer) {
  return C->GetPriorRecord(Buffer);
}
uint16_t EngGetCurrentRecord(TDataCursor* C, uint8_t* Buffer, bool Lock) {
  return C->GetCurrentRecord(Buffer, Lock);
}
int32_t EngSequenceNumber(TDataCursor* C) {
  return C->GetSequenceNumber();
}
int32_t EngRecordCount(TDataCursor* C) {
  return C->GetRecordCount();
}
void EngGotoSequence(TDataCursor* C, int32_t N) {
  C->GotoSequence(N);
}
void EngRefresh(TDataCursor* C) {
  C->Refresh();
}

void EngInitRecord(TDataCursor* C, uint8_t* Buffer) {
  C->InitRecord(Buffer);
}
void EngInsertRecord(TDataCursor* C, uint8_t* Buffer) {
  C->InsertRecord(Buffer, true);
}
void EngModifyRecord(TDataCursor* C, uint8_t* Buffer) {
  C->ModifyRecord(Buffer, true, true);
}
void EngDeleteRecord(TDataCursor* C, const uint8_t* Buffer) {
  C->DeleteRecord(Buffer, true);
}
void EngCopyCurrentRecord(TDataCursor* C, uint8_t* Buffer) {
  // Unlike the movers, a failed copy is raised, naming the cursor's table.
  uint16_t Code = C->CopyCurrentRecord(Buffer);
  if (Code != 0) RaiseEngineError(Code, C->TableName);
}
void EngUnlockCurrentRecord(TDataCursor* C) {
  // Record number 0 stands for the current record, as with EngLockRecord.
  C->UnlockRecord(0);
}

void EngGetField(TDataCursor* C, int FieldNo, const uint8_t* Buffer, bool& IsBlank, void* Dest) {
  C->GetField(FieldNo, Buffer, IsBlank, Dest);
}
void EngPutField(TDataCursor* C, int FieldNo, uint8_t* Buffer, const void* Source) {
  C->PutField(FieldNo, Buffer, false, Source);
}
int64_t EngCurrToBCD(int Decimals, int64_t Currency) {
  return CurrToEngineBCD(Decimals, Currency);
}
int64_t EngBCDToCurr(int64_t Encoded) {
  return EngineBCDToCurr(Encoded);
}

bool EngFindKey(TDataCursor* C, const uint8_t* Record, uint8_t* Out, int PartialLength, int FieldCount) {
  return C->FindKey(false, Record, Out, PartialLength, false, FieldCount);
}
void EngSetRange(TDataCursor* C, const uint8_t* Start, int StartFieldCount, const uint8_t* End,
                 int EndFieldCount) {
  C->SetRange(false, Start, StartFieldCount, End, EndFieldCount);
}
void EngCancelRange(TDataCursor* C) {
  C->CancelRange();
}

void EngGetBookmark(TDataCursor* C, uint8_t* Bookmark) {
  C->GetBookmark(Bookmark);
}
bool EngSetToBookmark(TDataCursor* C, const uint8_t* Bookmark, bool Exact) {
  return C->SetToBookmark(Bookmark, Exact, false);
}
int EngCompareBookmarks(TDataCursor* C, const uint8_t* B1, const uint8_t* B2) {
  return C->CompareBookmarks(B1, B2);
}

// ---- Filters and clones ----
TEngFilter EngAddTextFilter(TDataCursor* C, const std::string& Text, bool NoPartialCompare,
                            bool CaseInsensitive) {
  return C->AddFilter(nullptr, Text, NoPartialCompare, CaseInsensitive, true, false, nullptr, true);
}

TEngFilter EngAddCallbackFilter(TDataCursor* C, std::function<bool(const uint8_t* Record)> Accept) {
  // The engine's callback gets a leading pointer and a 32-bit value as well; both are ignored, and
  // only the record image reaches Accept.
  TFilterCallback Callback = [Accept = std::move(Accept)](void*, const uint8_t* Record, uint32_t) {
    return Accept(Record);
  };
  // The text is empty because the callback alone decides which records pass.
  return C->AddFilter(nullptr, std::string(), false, false, true, true, std::move(Callback), false);
}

void EngDropFilter(TDataCursor* C, TEngFilter Filter) {
  // TEngFilter is only the engine's handle as a void pointer; the casts here turn it back.
  C->DropFilter(static_cast<TFilterHandle>(Filter));
}
void EngActivateFilter(TDataCursor* C, TEngFilter Filter) {
  C->ActivateFilter(static_cast<TFilterHandle>(Filter));
}
void EngDeactivateFilter(TDataCursor* C, TEngFilter Filter) {
  C->DeactivateFilter(static_cast<TFilterHandle>(Filter));
}

#ifdef VXDB_WITH_EXPRESSIONS
bool EngSearchFiltersAvailable() {
  return true;
}

TEngFilter EngAddSearchFilter(TDataCursor* C, const uint8_t* Record,
                              const std::vector<TEngSearchField>& Fields, bool CaseInsensitive) {
  // Access lists the cursor's fields in field-number order. Resolve fills a column node's type
  // from its name, and Read copies a field of a record image into a node.
  std::vector<TFieldAccess> Access = CursorFields(*C);
  auto Resolve = MakeFieldResolver(Access);
  TColumnReader Read = MakeRecordColumnReader(Access, static_cast<uint32_t>(C->RecordBufferSize));
  TExpTree Tree;
  for (const TEngSearchField& F : Fields) {
    // Field numbers are 1-based: with 4 fields, 0 or 5 raises a filter error naming the table.
    if (F.FieldNo < 1 || F.FieldNo > static_cast<int>(Access.size()))
      RaiseEngineError(ecFilterError, C->TableName);
    TExpTree Column(GetExpToken());
    Column->Kind = nkColumn;
    Column->Text = Column->ColumnName = Access[static_cast<std::size_t>(F.FieldNo - 1)].Name;
    Resolve(Column.Get());
    // The requested number is set after resolving, so the node carries the caller's field number.
    Column->FieldNo = static_cast<uint16_t>(F.FieldNo);
    // The value as the record holds it, so that it has the column's very form.
    TExpTree Constant(GetExpToken());
    Constant->Kind = nkConstant;
    // The constant takes the column's type, size and scale so that Read decodes the record bytes
    // exactly as the column would. FieldNo is only needed while Read copies the value and is
    // cleared straight after.
    Constant->FieldNo = Column->FieldNo;
    Constant->DataType = Column->DataType;
    Constant->SubType = Column->SubType;
    Constant->Size = Column->Size;
    Constant->Scale = Column->Scale;
    Read(Record, Constant.Get());
    Constant->FieldNo = 0;
    // A null field value gets the text NULL.
    if (Constant->Null) Constant->Text = "NULL";
    TExpTree Compare(GetExpToken());
    // A prefix applies only to string fields. PrefixLength 3 on a string compares the first 3
    // characters, while a prefix length on a number field is ignored and the whole value must
    // match.
    const bool Prefix = F.PrefixLength > 0 && Column->DataType == ftString;
    Compare->Kind = Prefix ? nkPrefix : nkBinary;
    Compare->Code = opEqual;
    Compare->Text = "=";
    Compare->DataType = ftBoolean;
    Compare->CaseInsensitive = CaseInsensitive;
    Compare->PrefixLength = Prefix ? static_cast<uint32_t>(F.PrefixLength) : 0;
    // Release hands both nodes to the comparison, and each child's Parent points back to it.
    Compare->Operand1 = Column.Release();
    Compare->Operand2 = Constant.Release();
    Compare->Operand1->Parent = Compare->Operand2->Parent = Compare.Get();
    // The first comparison becomes the tree itself. Later ones are ANDed on the left, so fields 1,
    // 2, 3 give ((f1 AND f2) AND f3). With no fields the tree stays empty and a null root goes to
    // MakeTreeCondition.
    if (!Tree.Get()) {
      Tree.Reset(Compare.Release());
      continue;
    }
    TExpTree And(GetExpToken());
    And->Kind = nkBinary;
    And->Code = opAnd;
    And->Text = "AND";
    And->DataType = ftBoolean;
    And->Operand1 = Tree.Release();
    And->Operand2 = Compare.Release();
    And->Operand1->Parent = And->Operand2->Parent = And.Get();
    Tree.Reset(And.Release());
  }
  // A literal '*' of a whole-value search is a character like any other.
  std::unique_ptr<TCursorCondition> Condition = MakeTreeCondition(*C, Tree.Release(), true, CaseInsensitive);
  // The filter is built from the condition object rather than from text, so the text argument is
  // empty.
  return C->AddFilter(nullptr, std::string(), true, CaseInsensitive, true, false, nullptr, true,
                      std::move(Condition));
}
#else
bool EngSearchFiltersAvailable() {
  return false;
}

TEngFilter EngAddSearchFilter(TDataCursor* C, const uint8_t*, const std::vector<TEngSearchField>&, bool) {
  // In this build every search filter request raises a filter error naming the table, with an
  // explanatory message.
  RaiseEngineError(ecFilterError, C->TableName, std::string(), std::string(),
                   "filter expressions are not available");
}
#endif

TDataCursor* EngCloneCursor(TDataCursor* C) {
  return C->CloneCursor();
}

void EngSetToCursor(TDataCursor* C, TDataCursor* Other) {
  // A nonzero code from SetToCursor is raised with the table name; C stays where the engine left
  // it.
  uint16_t Code = C->SetToCursor(Other);
  if (Code != 0) RaiseEngineError(Code, C->TableName);
}

bool EngIsRecordLocked(TDataCursor* C) {
  return C->IsRecordLocked();
}
void EngLockRecord(TDataCursor* C, uint32_t RecordNo) {
  C->LockRecord(RecordNo);
}
void EngUnlockRecord(TDataCursor* C, uint32_t RecordNo) {
  C->UnlockRecord(RecordNo);
}
bool EngLockSlot(TDataCursor* C, int N) {
  return C->LockSlot(N);
}
bool EngUnlockSlot(TDataCursor* C, int N) {
  // Slot numbers outside 1..1024 give false without reaching the cursor. An engine error from
  // UnlockSlot also gives false, while any other exception passes through.
  if (N < 1 || N > 1024) return false;
  try {
    C->UnlockSlot(N);
  } catch (const EVXDBEngineError&) {
    return false;
  }
  return true;
}

uint16_t EngOpenBlob(TDataCursor* C, int FieldNo, uint8_t* Buffer) {
  // The blob calls return the engine's result code unraised and always pass false for the engine's
  // extra flag.
  return C->OpenBlob(FieldNo, Buffer, false, false);
}
uint16_t EngCloseBlob(TDataCursor* C, int FieldNo, uint8_t* Buffer) {
  return C->CloseBlob(FieldNo, Buffer, false);
}
uint16_t EngReadBlob(TDataCursor* C, int FieldNo, const uint8_t* Buffer, int64_t Offset, int64_t Length,
                     void* Dest, int64_t& Count) {
  // The engine takes Count before Length and the offset last; the bridge reorders its own Offset,
  // Length, Dest, Count order to match.
  return C->ReadBlob(FieldNo, Buffer, false, Count, Length, Dest, Offset);
}
uint16_t EngWriteBlob(TDataCursor* C, int FieldNo, const uint8_t* Buffer, int64_t Offset, int64_t Length,
                      const void* Source) {
  // As with reading, the offset goes last and the length comes before the source.
  return C->WriteBlob(FieldNo, Buffer, false, Length, Source, Offset);
}
uint16_t EngTruncateBlob(TDataCursor* C, int FieldNo, const uint8_t* Buffer, int64_t NewSize) {
  return C->TruncateBlob(FieldNo, Buffer, false, NewSize);
}
uint16_t EngGetBlobSize(TDataCursor* C, int FieldNo, const uint8_t* Buffer, int64_t& Size) {
  return C->GetBlobSize(FieldNo, Buffer, false, Size);
}
