/*
 * Drives one SQL statement through the engine's query bridge. SetSQL and QueryChanged rewrite the
 * text and rebuild the parameter list, SetPrepared creates or frees the TSQLExecutor, and
 * CreateHandle and ExecSQL run it through Run, which fills parameters from the data link, passes
 * their engine-typed values and executes under the session lock. Preparing holds database flag 1,
 * and releasing that flag frees the statement, so unpreparing, changing the database and
 * disconnecting all end in SetDatabaseFlag. The data link reopens an open query when its master's
 * record or active state changes.
 */
#include "dbengine/sql/vxdb_query.h"

#include <algorithm>
#include <utility>

#include "platform/core/finally.h"

// ---- Parameter data link -------------------------------------------------------------------------
void TVXDBQueryDataLink::ActiveChanged() {
  // Only an open query is reopened; a closed one picks up the values when it is next opened,
  // through BindParams.
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TVXDBQueryDataLink::RecordChanged(TField* Field) {
  // Only a null Field, a change of the whole record, reopens the query; an edit of a single field
  // does not.
  if (Field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

void TVXDBQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

TDataSet* TVXDBQueryDataLink::GetDetailDataSet() {
  return FQuery;
}

// ---- Query ---------------------------------------------------------------------------------------
TVXDBQuery::TVXDBQuery(TComponent* AOwner) : TVXDBDBDataSet(AOwner) {
  FSQL = new TStringList();
  // While SetSQL assigns the lines FInSetSQL is set, so the change notifications are ignored and
  // QueryChanged runs once, after the assignment.
  FSQL->OnChange = [this](TObject*) {
    if (!FInSetSQL) QueryChanged();
  };
  FSQLScript = new TStringList();
  FParams = new TVXDBParams();
  FDataLink = new TVXDBQueryDataLink(this);
}

TVXDBQuery::~TVXDBQuery() {
  Destroying();
  try {
    Disconnect();
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
  // Freed here as well in case Disconnect threw before unpreparing.
  QryFreeStatement(FStatement);
  delete FDataLink;
  delete FParams;
  delete FSQLScript;
  delete FSQL;
}

void TVXDBQuery::SetSQL(const TStrings* Lines) {
  // Identical text skips the disconnect and the reparse.
  if (Lines->Text() == FSQL->Text()) return;
  Disconnect();
  {
    FInSetSQL = true;
    // The flag is cleared even when Assign throws.
    TFinally Done([this] { FInSetSQL = false; });
    FSQL->Assign(Lines);
  }
  QueryChanged();
}

void TVXDBQuery::QueryChanged() {
  FText = FSQL->Text();
  // While the component is loading, the text is rewritten but no parameter list is built, and the
  // query is neither disconnected nor its stored data dropped.
  if ((ComponentState() & csLoading) != 0) {
    FText = ParseSQL(FText, nullptr);
    return;
  }
  Disconnect();
  FStoredData.clear();
  // With ParamCheck off, FText keeps the text as written and the parameter list is left as it was.
  if (FParamCheck) {
    // The new list is built on the side and replaces FParams only once parsing and copying
    // succeed; on an error it is deleted and the old parameters stay.
    auto* List = new TVXDBParams();
    try {
      FText = ParseSQL(FText, List);
      // Values already given survive a change of the text for the parameters that keep their name.
      for (int I = 0; I < List->Count(); ++I) {
        TVXDBParam* New = List->Items(I);
        for (int J = 0; J < FParams->Count(); ++J) {
          TVXDBParam* Old = FParams->Items(J);
          if (Old->Name == New->Name) {
            New->Assign(Old);
            break;
          }
        }
      }
    } catch (...) {
      delete List;
      throw;
    }
    delete FParams;
    FParams = List;
  }
  DataEvent(dePropertyChange, 0);
}

void TVXDBQuery::ReadData(TStream* Stream) {
  const int64_t Size = Stream->Size() - Stream->Position();
  // Size is what remains after the stream's current position; a negative remainder is clamped to
  // zero.
  FStoredData.assign(static_cast<std::size_t>(std::max<int64_t>(Size, 0)), '\0');
  if (Size > 0) Stream->ReadBuffer(FStoredData.data(), Size);
  // A terminating zero is appended when missing, so stored data always ends with one.
  if (!FStoredData.empty() && FStoredData.back() != '\0') FStoredData.push_back('\0');
}

void TVXDBQuery::WriteData(TStream* Stream) const {
  // Written exactly as held, terminating zero included.
  if (!FStoredData.empty()) Stream->WriteBuffer(FStoredData.data(), static_cast<int64_t>(FStoredData.size()));
}

void TVXDBQuery::SetDataSource(TDataSource* Value) {
  // A data source already linked back to this query would make a cycle of links.
  if (Value != nullptr && Value->IsLinkedTo(this)) DatabaseError(SCircularDataLink);
  FDataLink->SetDataSource(Value);
}

void TVXDBQuery::SetRequestLive(bool Value) {
  if (Value == FRequestLive) return;
  // CheckInactive raises on an open query; unpreparing frees the statement, so the next prepare
  // passes the new value to the engine.
  CheckInactive();
  // The choice is made when the statement is prepared.
  SetPrepared(false);
  FRequestLive = Value;
}

void TVXDBQuery::SetMaxRowCount(int32_t Value) {
  FMaxRowCount = Value;
  // Applied at once to a prepared statement and kept for the next one.
  if (FStatement != nullptr) QrySetMaxRowCount(FStatement, Value);
}

template <class F>
auto TVXDBQuery::Locked(F Body) {
  // The session lock is taken only when a database and a session exist; the TFinally unlocks on
  // return and on exception, and Body's result is passed through.
  TVXDBSession* S = Database() != nullptr ? Database()->Session() : nullptr;
  if (S != nullptr) S->LockSession();
  TFinally Unlock([S] {
    if (S != nullptr) S->UnlockSession();
  });
  return Body();
}

void TVXDBQuery::SetPrepared(bool Value) {
  // Raises on an open query even when the value would not change.
  if (Active()) DatabaseError(SDataSetOpen);
  if (Value == FPrepared) return;
  if (Value) {
    // Text shorter than two characters counts as an empty statement.
    if (FText.size() < 2) DatabaseError(SEmptySQLStatement);
    CreateStatement();
  } else {
    // Releasing flag 1 frees the statement and clears FPrepared in SetDatabaseFlag.
    SetDatabaseFlag(1, false);
  }
  FPrepared = Value;
}

void TVXDBQuery::CreateStatement() {
  // The prepared statement holds the database (flag 1) until it is freed.
  SetDatabaseFlag(1, true);
  try {
    Locked([this] {
      FStatement = QryNewStatement(DirectoryHandle());
      QrySetRequestLive(FStatement, FRequestLive);
      QrySetMaxRowCount(FStatement, FMaxRowCount);
      // The handler reaches the component through this and does nothing unless OnQueryProgress is
      // assigned.
      QrySetProgressHandler(FStatement, [this](uint32_t Current, uint32_t Percent, bool& Abort) {
        if (OnQueryProgress)
          OnQueryProgress(this, static_cast<int>(Current), static_cast<uint16_t>(Percent), Abort);
      });
      TVXDBSession* S = Database() != nullptr ? Database()->Session() : nullptr;
      if (S != nullptr) QrySetPasswordHandler(FStatement, [S] { return S->GetPassword(); });
      QryPrepare(FStatement, FText);
    });
  } catch (...) {
    // On any failure the statement is freed and the flag released, so no half-prepared statement
    // stays and FPrepared stays false.
    QryFreeStatement(FStatement);
    SetDatabaseFlag(1, false);
    throw;
  }
}

void TVXDBQuery::SetDatabaseFlag(int Flag, bool Value) {
  // The statement goes before the database it was prepared on can be released.
  if (!Value && Flag == 1) {
    QryFreeStatement(FStatement);
    FPrepared = false;
  }
  TVXDBDBDataSet::SetDatabaseFlag(Flag, Value);
}

void TVXDBQuery::SetDatabaseName(const std::string& Value) {
  if (Value == DatabaseName()) return;
  CheckInactive();
  SetPrepared(false);
  TVXDBDBDataSet::SetDatabaseName(Value);
}

void TVXDBQuery::Disconnect() {
  Close();
  SetPrepared(false);
  TVXDBDBDataSet::Disconnect();
}

void TVXDBQuery::RefreshParams() {
  DisableControls();
  TFinally Enable([this] { EnableControls(); });
  // Reopened only when the master is open and not taking key values (dsSetKey).
  TDataSet* Source = FDataLink->DataSet();
  if (Source != nullptr && Source->Active() && Source->State() != dsSetKey) {
    Close();
    Open();
  }
}

// ---- Parameter values ----------------------------------------------------------------------------
namespace {

struct TEngineType {
  uint8_t Type;
  uint8_t SubType;
};

// The engine's data type and subtype of a parameter type (0: none).
TEngineType EngineTypeOf(TFieldType T) {
  switch (T) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return {1, 0};
    case ftSmallint:
      return {5, 0};
    case ftInteger:
      return {6, 0};
    case ftAutoInc:
      return {6, 29};
    case ftWord:
      return {12, 0};
    case ftBoolean:
      return {4, 0};
    case ftFloat:
      return {7, 0};
    case ftCurrency:
      return {7, 21};
    case ftBCD:
      return {8, 0};
    case ftDate:
      return {2, 0};
    case ftTime:
      return {10, 0};
    case ftDateTime:
      return {11, 0};
    case ftBytes:
      return {9, 0};
    case ftVarBytes:
      return {15, 0};
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftOraBlob:
    case ftOraClob:
      return {3, 0};
    case ftMemo:
      return {3, 22};
    case ftGraphic:
      return {3, 26};
    case ftFmtMemo:
      return {3, 24};
    case ftTypedBinary:
      return {3, 28};
    case ftCursor:
      return {17, 0};
    case ftLargeint:
      return {18, 0};
    case ftADT:
      return {20, 0};
    case ftArray:
      return {21, 0};
    case ftReference:
      return {22, 0};
    case ftDataSet:
      return {23, 0};
    default:
      return {0, 0};
  }
}

}  // namespace

void TVXDBQuery::BindParams() {
  TDataSet* Source = FDataLink->DataSet();
  if (Source == nullptr) return;
  // Each parameter not marked Bound takes the value of the master's field of the same name.
  for (int I = 0; I < FParams->Count(); ++I) {
    TVXDBParam* P = FParams->Items(I);
    if (P->Bound) continue;
    P->AssignField(Source->FieldByName(P->Name));
    P->Bound = false;
  }
}

void TVXDBQuery::PassParams() {
  std::vector<TQryParamValue> Values;
  for (int I = 0; I < FParams->Count(); ++I) {
    TVXDBParam* P = FParams->Items(I);
    TEngineType T = EngineTypeOf(P->DataType);
    // A parameter type with no engine type, as mapped above, raises an error naming the parameter.
    if (T.Type == 0) DatabaseErrorFmt(SParameterNoValue, {P->Name});
    if (P->DataType == ftUnknown) DatabaseErrorFmt(SUnknownFieldType, {P->Name});
    TQryParamValue V;
    V.Name = P->Name;
    V.Type = T.Type;
    V.SubType = T.SubType;
    // BCD values are passed with scale 4, every other type with scale 0.
    V.Scale = P->DataType == ftBCD ? 4 : 0;
    V.Null = P->IsNull;
    V.Bytes = EncodeParamValue(P);
    // A memo is a BLOB to the statement: its characters without the terminating zero.
    if (P->DataType == ftMemo && !V.Bytes.empty()) V.Bytes.pop_back();
    Values.push_back(std::move(V));
  }
  // All values go to the statement in one call, in the order of FParams.
  QrySetParams(FStatement, Values);
}

TQryResult TVXDBQuery::Run() {
  SetPrepared(true);
  BindParams();
  return Locked([this] {
    // Parameters are passed only when there are any; RowsAffected and ExecutionTime are read after
    // every run.
    if (FParams->Count() > 0) PassParams();
    TQryResult R = QryExecute(FStatement);
    FRowsAffected = static_cast<int32_t>(QryRowsAffected(FStatement));
    FExecutionTime = QryExecutionTime(FStatement);
    return R;
  });
}

// ---- Opening and running -------------------------------------------------------------------------
TDataCursor* TVXDBQuery::CreateHandle() {
  // Checks the number of SQL lines, apart from SetPrepared's check of the text length.
  if (FSQL->Count() == 0) DatabaseError(SEmptySQLStatement);
  FResult = Run();
  return FResult.Cursor;
}

void TVXDBQuery::DestroyHandle() {
  // A result that is not live and whose cursor is the dataset's own is freed through the bridge
  // and the cursor cleared, without the base class's DestroyHandle; any other result goes to the
  // base class.
  if (FResult.Cursor != nullptr && FResult.Cursor == FCursor && !FResult.Live) {
    Locked([this] { QryFreeResult(FResult); });
    FCursor = nullptr;
    return;
  }
  FResult = TQryResult();
  TVXDBDBDataSet::DestroyHandle();
}

bool TVXDBQuery::GetCanModify() {
  // Only a live result writes through to its table; a result table is a copy.
  return FResult.Live && TVXDBDBDataSet::GetCanModify();
}

void TVXDBQuery::ExecSQL() {
  CheckInactive();
  if (FSQL->Count() == 0) DatabaseError(SEmptySQLStatement);
  const bool WasPrepared = FPrepared;
  // A statement prepared only for this run lets go of its tables afterwards, so that other
  // statements (an index creation, say) may have them to themselves.
  TFinally Unprepare([this, WasPrepared] {
    if (!WasPrepared) SetPrepared(false);
  });
  // The result is freed at once, so ExecSQL keeps no cursor.
  TQryResult R = Run();
  Locked([&R] { QryFreeResult(R); });
  // Unprepares on the normal path; the TFinally then repeats the call, which returns early because
  // FPrepared is already false, and it alone unprepares when Run throws.
  if (!WasPrepared) SetPrepared(false);
}
