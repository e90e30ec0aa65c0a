/*
 * Opens one named table of its database as an engine cursor and layers index selection, key
 * ranges, master/detail links and key-field lookups on top of it. CreateHandle opens the cursor
 * with the exclusive, read-only and in-memory options and a password callback into the session,
 * then reads the index definitions and selects the current index. ReadDefinitions lets a closed
 * table read its definitions through a short-lived cursor of its own. Any property change marks
 * the three definition lists stale, so they are read again. Lookups keep one cloned cursor, which
 * is freed by DestroyHandle or when a different lookup is asked for.
 */
#include "dbengine/storage/components/vxdb_table.h"

#include <cstring>
#include <vector>

#include "dbengine/storage/components/engine_bridge.h"
#include "platform/core/finally.h"

TVXDBTable::TVXDBTable(TComponent* AOwner)
    : TVXDBDBDataSet(AOwner), FIndexDefs(this), FRestructureFieldDefs(this), FRestructureIndexDefs(this) {
  FMasterLink = new TMasterDataLink(this);
  FMasterLink->OnMasterChange = [this](TObject*) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TVXDBTable::~TVXDBTable() {
  // Destroying runs first, so the Close that follows already sees the component as being
  // destroyed.
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
  delete FMasterLink;
}

void TVXDBTable::SetExclusive(bool Value) {
  CheckInactive();
  FExclusive = Value;
}

void TVXDBTable::SetReadOnly(bool Value) {
  CheckInactive();
  FReadOnly = Value;
}

void TVXDBTable::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  // Only turning the flag on sets the name. Turning it off leaves "Memory" in place until a new
  // database name is set.
  if (Value) SetDatabaseName("Memory");
}

void TVXDBTable::SetDatabaseName(const std::string& Value) {
  TVXDBDBDataSet::SetDatabaseName(FInMemory ? std::string("Memory") : Value);
}

void TVXDBTable::SetTableName(const std::string& Value) {
  // An unchanged name returns before CheckInactive, so assigning the same name to an open table
  // does not raise.
  if (Value == FTableName) return;
  CheckInactive();
  // A path is split at its last slash. For example, "data/cust.db" gives the table "cust.db" and
  // the database name "data/", with the slash kept. An in-memory table drops the directory part.
  std::size_t Slash = Value.find_last_of("/\\");
  if (Slash != std::string::npos) {
    FTableName = Value.substr(Slash + 1);
    if (!FInMemory) SetDatabaseName(Value.substr(0, Slash + 1));
  } else {
    FTableName = Value;
  }
  DataEvent(dePropertyChange, 0);
}

void TVXDBTable::SetMasterSource(TDataSource* Value) {
  // A source that already links back to this table would make a loop of master links, so it is
  // refused.
  if (Value != nullptr && Value->IsLinkedTo(this)) DatabaseError(SCircularDataLink);
  FMasterLink->SetDataSource(Value);
}

bool TVXDBTable::GetCanModify() {
  return TVXDBDBDataSet::GetCanModify() && !FReadOnly;
}

void TVXDBTable::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == dePropertyChange) {
    // Every property change marks the index and restructure definitions stale, so the next reader
    // fetches them from the engine.
    FIndexDefs.SetUpdated(false);
    FRestructureFieldDefs.SetUpdated(false);
    FRestructureIndexDefs.SetUpdated(false);
  }
  TVXDBDBDataSet::DataEvent(Event, Info);
}

// ---- Opening -------------------------------------------------------------------------------------
TDataCursor* TVXDBTable::CreateHandle() {
  if (Trim(FTableName).empty()) DatabaseError(SNoTableName);
  FIndexDefs.SetUpdated(false);
  TDataCursor* C = EngNewCursor(DirectoryHandle());
  try {
    TEngCursorOptions O;
    O.TableName = FTableName;
    O.Exclusive = FExclusive;
    O.ReadOnly = FReadOnly;
    O.InMemory = FInMemory;
    O.OnPassword = PasswordRequest();
    EngOpenCursor(C, O);
    // Files that cannot be written open the table read-only.
    FReadOnly = EngCursorReadOnly(C);
    ReadIndexDefsFrom(C);
    // The index is chosen only after the definitions are read, because choosing an index by fields
    // searches FIndexDefs.
    EngSetIndexName(C, ResolveIndexName(FIndexText, FIndexByFields));
  } catch (...) {
    // The cursor is freed when any step of the open fails. On success it goes to the caller.
    EngFreeCursor(C);
    throw;
  }
  return C;
}

void TVXDBTable::DestroyHandle() {
  ResetIndexCache();
  TVXDBDBDataSet::DestroyHandle();
}

std::string TVXDBTable::ResolveIndexName(const std::string& Text, bool ByFields) {
  if (!ByFields || Trim(Text).empty()) return Text;
  FIndexDefs.Update();
  return FIndexDefs.FindIndexForFields(Text)->Name;
}

void TVXDBTable::ReadIndexDefsFrom(TDataCursor* C) {
  FIndexDefs.BeginUpdate();
  TFinally Done([this] { FIndexDefs.EndUpdate(); });
  FIndexDefs.Clear();
  uint8_t Desc[kEngIndexDescSize];
  uint8_t Field[kEngFieldDescSize];
  const int FieldCount = EngFieldCount(C);
  // Slot 0 is the primary index and is skipped when there is none. With EngIndexCount 2, slots 0,
  // 1 and 2 are read when a primary key exists, and only 1 and 2 when it does not.
  for (int N = EngHasNoPrimaryKey(C) ? 1 : 0; N <= EngIndexCount(C); ++N) {
    EngIndexDesc(C, N, Desc);
    std::string Fields;
    // At most 16 key fields are read. Field numbers outside 1..FieldCount are skipped, and the
    // names are joined as in "Name;City".
    for (int I = 0; I < Desc[kIDFieldCount] && I < 16; ++I) {
      int No = EngU16(Desc + kIDFieldNumbers + 2 * I);
      if (No < 1 || No > FieldCount) continue;
      EngFieldDesc(C, No, Field);
      if (!Fields.empty()) Fields += ';';
      Fields += EngShortString(Field + kFDName, 30);
    }
    TIndexOptions Options = 0;
    if (N == 0) Options |= ixPrimary;
    if (Desc[kIDDescending] != 0) Options |= ixDescending;
    if (Desc[kIDCaseInsensitive] != 0) Options |= ixCaseInsensitive;
    if (Desc[kIDUnique] != 0) Options |= ixUnique;
    FIndexDefs.Add(EngShortString(Desc + kIDName, 30), Fields, Options);
  }
  // EndUpdate, which runs through TFinally, is called even on failure. The list is only marked
  // current once every slot has been read.
  FIndexDefs.SetUpdated(true);
}

std::function<bool()> TVXDBTable::PasswordRequest() {
  TVXDBSession* S = Database() != nullptr ? Database()->Session() : nullptr;
  // With no database or session, the engine gets no password callback.
  if (S == nullptr) return nullptr;
  return [S] { return S->GetPassword(); };
}

void TVXDBTable::ReadDefinitions(const std::function<void(TDataCursor*)>& Read) {
  if (Trim(FTableName).empty()) DatabaseError(SNoTableName);
  if (FCursor != nullptr) {
    Read(FCursor);
    return;
  }
  // A closed table reads its definitions through a cursor of its own, held only for that, which
  // asks for a password as the dataset's own cursor would.
  SetDatabaseFlag(1, true);
  TFinally Leave([this] { SetDatabaseFlag(1, false); });
  TDataCursor* C = EngNewCursor(DirectoryHandle());
  TFinally Free([&C] { EngFreeCursor(C); });
  TEngCursorOptions O;
  O.TableName = FTableName;
  O.Exclusive = FExclusive;
  O.ReadOnly = FReadOnly;
  O.InMemory = FInMemory;
  O.SequentialScan = true;
  O.OnPassword = PasswordRequest();
  EngOpenCursor(C, O);
  Read(C);
}

void TVXDBTable::ReadIndexDefs() {
  if (FIndexDefs.Updated()) return;
  ReadDefinitions([this](TDataCursor* C) { ReadIndexDefsFrom(C); });
}

void TVXDBTable::ReadFieldDefs() {
  ReadDefinitions([this](TDataCursor* C) { BuildFieldDefsFrom(C); });
  // The field definitions are marked current even when they were read through the private cursor.
  FieldDefs()->SetUpdated(true);
}

// ---- Index selection -----------------------------------------------------------------------------
void TVXDBTable::SetIndex(const std::string& Text, bool ByFields) {
  // An active table leaves its edit even when the selection does not change.
  if (Active()) CheckBrowseMode();
  if (FIndexText == Text && FIndexByFields == ByFields) return;
  if (Active()) {
    // The name is resolved before anything moves, so a failed resolve keeps the old selection. The
    // position is saved before the switch, and the master range is applied again because it
    // depends on the index fields.
    std::string Name = ResolveIndexName(Text, ByFields);
    UpdateCursorPos();
    SetIndexByName(Name);
    ApplyMasterRange();
    Resync(0);
  }
  FIndexText = Text;
  FIndexByFields = ByFields;
}

void TVXDBTable::ApplyIndexSelection() {
  ApplyMasterRange();
}

namespace {

std::vector<std::string> FieldNameList(const std::string& Names) {
  std::vector<std::string> R;
  std::size_t Start = 0;
  // The test uses "<=" so that a trailing piece is still read. " Name ; ;City" gives
  // {"Name","City"}, and an empty string gives an empty list.
  while (Start <= Names.size()) {
    std::size_t End = Names.find(';', Start);
    if (End == std::string::npos) End = Names.size();
    std::string Name = Trim(Names.substr(Start, End - Start));
    if (!Name.empty()) R.push_back(Name);
    Start = End + 1;
  }
  return R;
}

// True when the index's key fields begin with Fields, in that order.
bool IndexStartsWith(const TIndexDef* Def, const std::vector<std::string>& Fields) {
  const std::vector<std::string> Keys = FieldNameList(Def->Fields);
  // The match ignores case and runs in key order. {"name"} matches the keys "Name;City", but
  // {"City"} does not.
  if (Fields.empty() || Fields.size() > Keys.size()) return false;
  for (std::size_t I = 0; I < Fields.size(); ++I)
    if (!SameText(Fields[I], Keys[I])) return false;
  return true;
}

}  // namespace

TDataCursor* TVXDBTable::FindIndexForFields(const std::string& KeyFields, bool CaseInsensitive) {
  // The fields are compared with SameText together with the case flag. A hit returns the cached
  // cursor without searching again.
  if (FLookupCached && SameText(KeyFields, FLookupFields) && CaseInsensitive == FLookupCaseInsensitive)
    return FLookupCursor;
  ResetIndexCache();
  // While a range is active, no index is searched. That outcome is still cached for these fields.
  if (!RangeActive()) {
    FIndexDefs.Update();
    const std::vector<std::string> Fields = FieldNameList(KeyFields);
    for (int I = 0; I < FIndexDefs.Count(); ++I) {
      const TIndexDef* Def = FIndexDefs.Items(I);
      // The first definition whose case-insensitivity equals the request and whose keys begin with
      // the fields wins.
      if (((Def->Options & ixCaseInsensitive) != 0) != CaseInsensitive || !IndexStartsWith(Def, Fields))
        continue;
      // The dataset's cursor is cloned, so the dataset's own position and index stay as they are.
      // The clone is freed if its index cannot be set.
      TDataCursor* Clone = EngCloneCursor(FCursor);
      try {
        EngSetIndexName(Clone, Def->Name);
      } catch (...) {
        EngFreeCursor(Clone);
        throw;
      }
      FLookupCursor = Clone;
      break;
    }
  }
  FLookupCached = true;
  FLookupFields = KeyFields;
  FLookupCaseInsensitive = CaseInsensitive;
  return FLookupCursor;
}

void TVXDBTable::ResetIndexCache() {
  EngFreeCursor(FLookupCursor);
  FLookupCached = false;
  FLookupFields.clear();
}

// ---- Master/detail -------------------------------------------------------------------------------
bool TVXDBTable::MasterLinked() const {
  return FMasterLink->Active() && !FMasterLink->Fields().empty();
}

void TVXDBTable::ApplyMasterRange() {
  if (!MasterLinked()) return;
  // This only applies the range and does not move, whereas MasterChanged moves to the first record
  // once the range has been set.
  SetLinkRange(FMasterLink->Fields());
  SetCursorRange();
}

void TVXDBTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRange(FMasterLink->Fields());
  if (SetCursorRange()) First();
}

void TVXDBTable::MasterDisabled() {
  CheckBrowseMode();
  // The position is saved before the range is dropped, so Resync(0) can return to it.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync(0);
}

// ---- Ranges --------------------------------------------------------------------------------------
void TVXDBTable::SetRangeStart() {
  SetKeyBuffer(kiRangeStart, true);
}

void TVXDBTable::SetRangeEnd() {
  SetKeyBuffer(kiRangeEnd, true);
}

void TVXDBTable::ApplyRange() {
  CheckBrowseMode();
  // The table moves to the first record only when SetCursorRange returns true.
  if (SetCursorRange()) First();
}

void TVXDBTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync(0);
}

void TVXDBTable::FillNewRecord() {
  if (MasterLinked()) {
    const auto& Master = FMasterLink->Fields();
    // Master values go into the leading index fields by position, up to the smaller count. With
    // two master fields and a three-field index, the first two index fields are filled.
    for (int I = 0; I < static_cast<int>(Master.size()) && I < IndexFieldCount(); ++I)
      GetIndexField(I)->SetAsVariant(Master[static_cast<std::size_t>(I)]->AsVariant());
  }
  TVXDBDBDataSet::FillNewRecord();
}

// ---- Locks ---------------------------------------------------------------------------------------
bool TVXDBTable::IsRecordLocked() {
  CheckActive();
  // The cursor is first brought to the record the dataset shows, so the lock test concerns that
  // record.
  UpdateCursorPos();
  return EngIsRecordLocked(FCursor);
}

bool TVXDBTable::LockSlot(int N) {
  CheckActive();
  // The engine's result is returned unchanged, and it is not checked as an error.
  return EngLockSlot(FCursor, N);
}

bool TVXDBTable::UnlockSlot(int N) {
  CheckActive();
  return EngUnlockSlot(FCursor, N);
}
