/*
 * Provides an in-memory TDataSet for tests: each row is a byte image with a unique id, and record
 * buffers hold that image, the calculated-field area, an 8-byte info block (record number, then
 * bookmark flag) and the row id as a 4-byte bookmark. The cursor FPos indexes FRows and skips rows
 * that Visible rejects. Visible applies the master/detail range, a NAME=value filter and
 * OnFilterRecord by copying the row into FFilterBuffer under dsFilter state. Field access goes
 * through ActiveRecBuf, which picks the buffer for the current state; posting overwrites or
 * inserts a row, and BLOB texts live in FBlobs with only a slot number in the record. OpenDataSet
 * must run first, because it computes every offset and size the buffer code uses.
 */
#include "platform/data/tests/memory_dataset.h"

#include <cstring>

TMemoryDataSet::TMemoryDataSet(TComponent* AOwner)
    : TDataSet(AOwner), FMasterLink(new TMasterDataLink(this)) {
  FMasterLink->OnMasterChange = [this](TObject*) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TMemoryDataSet::~TMemoryDataSet() {
  Destroying();
  Close();
  // The master link is freed after Close.
  delete FMasterLink;
}

// ---- Layout -------------------------------------------------------------------------------------
int TMemoryDataSet::NativeSize(const TFieldDef* Def) const {
  // Each field also gets a leading null-flag byte in OpenDataSet. Var bytes take two extra bytes
  // for the stored length, BLOB kinds hold a 4-byte FBlobs slot, and unknown types get 0 bytes, so
  // they take only the flag.
  switch (Def->DataType) {
    case ftString:
      return Def->Size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    case ftBytes:
      return Def->Size;
    case ftVarBytes:
      return Def->Size + 2;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
      return 4;
    default:
      return 0;
  }
}

void TMemoryDataSet::BuildFieldDefs() {
  FieldDefs()->Clear();
  // UniqueName renames repeated names, as the Definitions test shows for NAME, name_1 and NAME_2.
  for (const TColumn& c : Columns)
    FieldDefs()->Add(FieldDefs()->UniqueName(c.Name), c.Type, c.Size, c.Required);
}

void TMemoryDataSet::OpenDataSet() {
  BuildFieldDefs();
  FieldDefs()->SetUpdated(true);
  FOffsets.clear();
  FSizes.clear();
  FRecordSize = 0;
  for (int i = 0; i < FieldDefs()->Count(); ++i) {
    FOffsets.push_back(FRecordSize);
    FSizes.push_back(NativeSize(FieldDefs()->Items(i)));
    // For an Integer then a String of size 5, the offsets are 0 and 5, the sizes 4 and 6, and
    // FRecordSize = 5 + 7 = 12.
    FRecordSize += 1 + FSizes.back();
  }
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // The bookmark size is set before the buffer size is computed, because FBufferSize includes it.
  SetBookmarkSize(4);
  // The calculated area follows the data fields, then come the 8 info bytes and then the bookmark.
  FRecInfoOffset = FRecordSize + CalcFieldsSize();
  FBookmarkOffset = FRecInfoOffset + 8;
  FBufferSize = FBookmarkOffset + BookmarkSize();
  FFilterBuffer = AllocRecordBuffer();
  FOldValueBuffer = AllocRecordBuffer();
  // -1 places the cursor before the first row.
  FPos = -1;
  FCursorOpen = true;
}

void TMemoryDataSet::CloseDataSet() {
  FreeRecordBuffer(FFilterBuffer);
  FreeRecordBuffer(FOldValueBuffer);
  BindFields(false);
  // Only default fields are destroyed, so persistent fields outlast Close.
  if (DefaultFields()) DestroyFields();
  FCursorOpen = false;
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  // The buffer is zero-filled, so every null flag starts clear.
  return new uint8_t[static_cast<std::size_t>(FBufferSize)]();
}

// The caller's pointer is set to nullptr after freeing.
void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

// Reads the 1-based visible position that GetRecord stored, or -1 for a buffer set up by
// InitRecordBuffer.
int TMemoryDataSet::RecordNumberIn(TRecordBuffer Buffer) const {
  int32_t n;
  std::memcpy(&n, Buffer + FRecInfoOffset, 4);
  return n;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + FBookmarkOffset, 4);
}
void TMemoryDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FBookmarkOffset, Data, 4);
}
TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FRecInfoOffset + 4]);
}
void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FRecInfoOffset + 4] = static_cast<uint8_t>(Value);
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Zeroing also clears the flags, so each calculated field reads Null until OnCalcFields sets it.
  std::memset(Buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TMemoryDataSet::InitRecordDefaults(TRecordBuffer Buffer) {
  // With every flag zero, all data fields of a new record read Null.
  std::memset(Buffer, 0, static_cast<std::size_t>(FRecordSize));
}

void TMemoryDataSet::InitRecordBuffer(TRecordBuffer Buffer) {
  TDataSet::InitRecordBuffer(Buffer);
  int32_t none = -1;
  std::memcpy(Buffer + FRecInfoOffset, &none, 4);
  // StoreNew reads this flag to decide where the new row goes.
  SetBookmarkFlag(Buffer, bfInserted);
}

// ---- Rows and the cursor ------------------------------------------------------------------------
int TMemoryDataSet::IndexOfId(int32_t Id) const {
  // Linear search; ids are unique because StoreNew takes each one from FNextId++.
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == Id) return static_cast<int>(i);
  return -1;
}

template <class F>
auto TMemoryDataSet::WithRow(int Row, F Body) {
  std::memcpy(FFilterBuffer, FRows[static_cast<std::size_t>(Row)].Image.data(),
              static_cast<std::size_t>(FRecordSize));
  TDataSetState old = SetTempState(dsFilter);
  try {
    auto r = Body();
    RestoreState(old);
    return r;
  } catch (...) {
    RestoreState(old);
    throw;
  }
}

Variant TMemoryDataSet::StoredValue(int Row, const std::string& FieldName) {
  return WithRow(Row, [&] { return FieldByName(FieldName)->AsVariant(); });
}

bool TMemoryDataSet::Visible(int Row) {
  return WithRow(Row, [&] {
    std::vector<TField*> detail;
    // The range applies whether or not filtering is on. Detail fields and range values are
    // compared in pairs up to the shorter list.
    if (!FRange.empty()) {
      GetFieldList(detail, DetailFields);
      for (std::size_t i = 0; i < detail.size() && i < FRange.size(); ++i)
        if (!VarSameValue(detail[i]->AsVariant(), FRange[i])) return false;
    }
    if (!FFilterActive) return true;
    if (!Filter().empty()) {
      // "NAME=value": '*' at the end matches a prefix unless partial compare is off.
      std::size_t eq = Filter().find('=');
      std::string name = Trim(Filter().substr(0, eq));
      std::string want = eq == std::string::npos ? std::string() : Trim(Filter().substr(eq + 1));
      std::string have = FieldByName(name)->AsString();
      if (!(FilterOptions() & foNoPartialCompare) && !want.empty() && want.back() == '*') {
        want.pop_back();
        if (have.size() > want.size()) have.resize(want.size());
      }
      if (!((FilterOptions() & foCaseInsensitive) ? AnsiSameText(have, want) : have == want)) return false;
    }
    bool accept = true;
    if (OnFilterRecord()) OnFilterRecord()(this, accept);
    return accept;
  });
}

// Returns the visible row after, before or at FPos and copies its image into Buffer, then fills
// the info block, the bookmark and the calculated fields.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  int n = static_cast<int>(FRows.size());
  switch (GetMode) {
    case gmNext: {
      int i = FPos + 1;
      while (i < n && !Visible(i)) ++i;
      // Past the end, FPos becomes n so that a following gmPrior starts from the last row.
      if (i >= n) {
        FPos = n;
        return grEOF;
      }
      FPos = i;
      break;
    }
    case gmPrior: {
      // min keeps a cursor parked at n (after EOF) from starting past the last row.
      int i = std::min(FPos, n) - 1;
      while (i >= 0 && !Visible(i)) --i;
      if (i < 0) {
        FPos = -1;
        return grBOF;
      }
      FPos = i;
      break;
    }
    case gmCurrent:
      if (FPos < 0) return grBOF;
      if (FPos >= n) return grEOF;
      // The current row may have been filtered out since it was fetched. DoCheck chooses between
      // an exception and grError.
      if (!Visible(FPos)) {
        if (DoCheck) DatabaseError(SRecordNotFound);
        return grError;
      }
      break;
  }
  const TRow& row = FRows[static_cast<std::size_t>(FPos)];
  std::memcpy(Buffer, row.Image.data(), static_cast<std::size_t>(FRecordSize));
  int32_t recno = 0;
  // Counts visible rows up to FPos: with rows [hidden, shown, shown] and FPos 2, recno is 2.
  for (int i = 0; i <= FPos; ++i) recno += Visible(i) ? 1 : 0;
  std::memcpy(Buffer + FRecInfoOffset, &recno, 4);
  SetBookmarkFlag(Buffer, bfCurrent);
  // The bookmark is the row id rather than its index, so it stays valid when rows are inserted or
  // deleted before it.
  std::memcpy(Buffer + FBookmarkOffset, &row.Id, 4);
  GetCalcFields(Buffer);
  return grOK;
}

void TMemoryDataSet::GotoBookmark(const void* Bookmark) {
  int32_t id;
  std::memcpy(&id, Bookmark, 4);
  int i = IndexOfId(id);
  // Throws for an id whose row was deleted.
  if (i < 0) DatabaseError(SRecordNotFound);
  FPos = i;
}

void TMemoryDataSet::SetToRecordBuffer(TRecordBuffer Buffer) {
  GotoBookmark(static_cast<const void*>(Buffer + FBookmarkOffset));
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (Bookmark.size() != 4 || !Active()) return false;
  int32_t id;
  std::memcpy(&id, Bookmark.data(), 4);
  return IndexOfId(id) >= 0;
}

// Orders bookmarks by where their rows sit now, since ids do not follow row order once StoreNew
// inserts in the middle.
int TMemoryDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
  if (B1.empty() || B2.empty()) return TDataSet::CompareBookmarks(B1, B2);
  int32_t a, b;
  std::memcpy(&a, B1.data(), 4);
  std::memcpy(&b, B2.data(), 4);
  int ia = IndexOfId(a), ib = IndexOfId(b);
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  int n = 0;
  // Only visible rows count, so a detail range or filter lowers the result (3 of 6 in the links
  // tests).
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i) n += Visible(i) ? 1 : 0;
  return n;
}

int TMemoryDataSet::GetRecNo() {
  CheckActive();
  // During OnCalcFields the record being computed is in CalcBuffer, not ActiveBuffer.
  TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return b && !IsEmpty() ? RecordNumberIn(b) : -1;
}

void TMemoryDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  int seen = 0;
  // Value is a 1-based position among visible rows.
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i) {
    if (Visible(i) && ++seen == Value) {
      FPos = i;
      Resync(rmCenter);
      DoAfterScroll();
      return;
    }
  }
}

// ---- Field data ---------------------------------------------------------------------------------
TRecordBuffer TMemoryDataSet::ActiveRecBuf() {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    // Copies the stored row into FOldValueBuffer on each call. A record not yet posted has no
    // stored row, so its old values are Null.
    case dsOldValue: {
      int i = -1;
      if (!IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
        int32_t id;
        GetBookmarkData(ActiveBuffer(), &id);
        i = IndexOfId(id);
      }
      if (i < 0) return nullptr;
      std::memcpy(FOldValueBuffer, FRows[static_cast<std::size_t>(i)].Image.data(),
                  static_cast<std::size_t>(FRecordSize));
      return FOldValueBuffer;
    }
    default:
      return nullptr;
  }
}

bool TMemoryDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer rec = ActiveRecBuf();
  if (!rec) return false;
  // Data fields sit at their column offset. Fields with FieldNo below 1 (calculated, lookup) sit
  // in the area after FRecordSize.
  if (Field->FieldNo() > 0) {
    std::size_t i = static_cast<std::size_t>(Field->FieldNo() - 1);
    const uint8_t* p = rec + FOffsets[i];
    if (!p[0]) return false;
    // A null Buffer only tests the null flag, which is how callers ask whether a value is present.
    if (Buffer) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(FSizes[i]));
    return true;
  }
  TDataSetState s = State();
  // The filter and old-value buffers copy only FRecordSize bytes and have no calculated area, so
  // those states read such fields as Null.
  if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields) return false;
  const uint8_t* p = rec + FRecordSize + Field->Offset();
  if (!p[0]) return false;
  if (Buffer) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

// Calculated fields are written without read-only or validation checks. Data fields may not be
// written during dsCalcFields, so OnCalcFields can set only calculated fields.
void TMemoryDataSet::SetFieldData(TField* Field, const void* Buffer) {
  TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter &&
      s != dsNewValue && s != dsInternalCalc)
    DatabaseError(SNotEditing);
  TRecordBuffer rec = ActiveRecBuf();
  if (Field->FieldNo() < 1) {
    uint8_t* p = rec + FRecordSize + Field->Offset();
    p[0] = Buffer != nullptr;
    if (Buffer) std::memcpy(p + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
  } else {
    if (s == dsCalcFields) DatabaseError(SNotEditing);
    // Key and filter buffers may be written even for read-only fields.
    if (Field->ReadOnly() && s != dsSetKey && s != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
    // Validation runs before the bytes change, so a throwing OnValidate leaves the old value in
    // place.
    Field->Validate(Buffer);
    std::size_t i = static_cast<std::size_t>(Field->FieldNo() - 1);
    uint8_t* p = rec + FOffsets[i];
    p[0] = Buffer != nullptr;
    if (Buffer)
      std::memcpy(p + 1, Buffer, static_cast<std::size_t>(FSizes[i]));
    else
      std::memset(p + 1, 0, static_cast<std::size_t>(FSizes[i]));
  }
  // deFieldChange is what the change and master/detail tests observe; internal writes into
  // calculated, filter and new-value buffers raise none.
  if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// ---- Writing ------------------------------------------------------------------------------------
void TMemoryDataSet::StoreNew(TRecordBuffer Buffer) {
  if (BeforeStore) BeforeStore();
  // Only FRecordSize bytes are kept, so the calculated area is never stored and is recomputed on
  // each fetch.
  TRow row{FNextId++, std::vector<uint8_t>(Buffer, Buffer + FRecordSize)};
  // Auto-increment columns take the row's number.
  for (int i = 0; i < FieldDefs()->Count(); ++i) {
    if (FieldDefs()->Items(i)->DataType != ftAutoInc) continue;
    row.Image[static_cast<std::size_t>(FOffsets[static_cast<std::size_t>(i)])] = 1;
    std::memcpy(row.Image.data() + FOffsets[static_cast<std::size_t>(i)] + 1, &row.Id, 4);
  }
  int at = static_cast<int>(FRows.size());
  TBookmarkFlag flag = GetBookmarkFlag(Buffer);
  // bfBOF puts the row first. bfInserted with the bookmark of an existing row puts it before that
  // row, and any other case appends it.
  if (flag == bfBOF) {
    at = 0;
  } else if (flag == bfInserted) {
    int32_t id;
    std::memcpy(&id, Buffer + FBookmarkOffset, 4);
    int i = IndexOfId(id);
    if (i >= 0) at = i;
  }
  FRows.insert(FRows.begin() + at, std::move(row));
  // The cursor moves to the new row.
  FPos = at;
}

void TMemoryDataSet::AddRecord(TRecordBuffer Buffer, bool Append) {
  (void)Append;
  StoreNew(Buffer);
}

void TMemoryDataSet::PostRecord() {
  // Insert and append states add a new row; only dsEdit overwrites one.
  if (State() != dsEdit) {
    StoreNew(ActiveBuffer());
    return;
  }
  if (BeforeStore) BeforeStore();
  int32_t id;
  GetBookmarkData(ActiveBuffer(), &id);
  // The row at FPos must still carry the id in the edit buffer's bookmark, so a moved cursor
  // raises an error rather than overwriting another row.
  if (FPos < 0 || FPos >= static_cast<int>(FRows.size()) || FRows[static_cast<std::size_t>(FPos)].Id != id)
    DatabaseError(SRecordNotFound);
  std::memcpy(FRows[static_cast<std::size_t>(FPos)].Image.data(), ActiveBuffer(),
              static_cast<std::size_t>(FRecordSize));
}

void TMemoryDataSet::EditRecord() {
  // Nothing is locked; the hook only lets a test observe the call.
  if (BeforeEditLock) BeforeEditLock();
}

void TMemoryDataSet::DeleteCurrentRecord() {
  if (BeforeRemove) BeforeRemove();
  // Removes the row at the cursor, with the hook running first.
  if (FPos < 0 || FPos >= static_cast<int>(FRows.size())) DatabaseError(SRecordNotFound);
  FRows.erase(FRows.begin() + FPos);
}

// ---- Filters and searches -----------------------------------------------------------------------
void TMemoryDataSet::SetFiltered(bool Value) {
  // Turning filtering on or off changes which rows show, so pending edits are posted and the
  // cursor goes back to the first row.
  if (Active() && Value != Filtered()) {
    CheckBrowseMode();
    TDataSet::SetFiltered(Value);
    // FFilterActive is kept apart from Filtered because FindRecord switches it for the length of a
    // search.
    FFilterActive = Value;
    First();
    return;
  }
  TDataSet::SetFiltered(Value);
  FFilterActive = Value;
}

void TMemoryDataSet::SetFilterText(const std::string& Value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFilterText(Value);
  // New filter text or options refetch only when filtering is on.
  if (Active() && Filtered()) First();
}

void TMemoryDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFilterOptions(Value);
  if (Active() && Filtered()) First();
}

bool TMemoryDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  // The search honours the filter even when the dataset is not filtered.
  bool wasActive = FFilterActive;
  // Find operations apply the filter even on an unfiltered dataset. The flag is restored on both
  // the normal and the exception path.
  FFilterActive = true;
  TGetResult r;
  try {
    if (GoForward) {
      if (Restart) MoveToFirst();
      r = GetRecord(TempBuffer(), gmNext, true);
    } else {
      if (Restart) MoveToLast();
      r = GetRecord(TempBuffer(), gmPrior, true);
    }
  } catch (...) {
    FFilterActive = wasActive;
    throw;
  }
  FFilterActive = wasActive;
  // On failure the cursor is not resynced and AfterScroll does not fire, although BeforeScroll
  // already has.
  if (r != grOK) return false;
  Resync(rmExact | rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

// ---- Master/detail ------------------------------------------------------------------------------
void TMemoryDataSet::SetMasterSource(TDataSource* Source) {
  // The cycle check runs before the link changes, so a refused source leaves the previous one in
  // place.
  if (Source && IsLinkedTo(Source)) DatabaseError(SCircularDataLink);
  FMasterLink->SetDataSource(Source);
}

void TMemoryDataSet::MasterChanged() {
  // Posts a pending detail edit before the range moves.
  CheckBrowseMode();
  std::vector<Variant> range;
  for (TField* f : FMasterLink->Fields()) range.push_back(f->AsVariant());
  // Unchanged key values mean no refetch, so editing a non-key master field does not scroll the
  // detail.
  if (range == FRange) return;
  FRange = std::move(range);
  First();
}

void TMemoryDataSet::MasterDisabled() {
  CheckBrowseMode();
  // With the range cleared, every row shows.
  if (FRange.empty()) return;
  FRange.clear();
  First();
}

void TMemoryDataSet::FillNewRecord() {
  // A new detail record takes its key from the master's current record.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    std::vector<TField*> detail;
    GetFieldList(detail, DetailFields);
    for (std::size_t i = 0; i < detail.size() && i < FMasterLink->Fields().size(); ++i)
      detail[i]->SetAsVariant(FMasterLink->Fields()[i]->AsVariant());
  }
  TDataSet::FillNewRecord();
}

// ---- BLOBs --------------------------------------------------------------------------------------
class TMemoryBlobStream : public TMemoryStream {
 public:
  TMemoryBlobStream(TMemoryDataSet* DataSet, TField* Field, TRecordBuffer Record, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FRecord(Record) {
    std::string text;
    if (Mode == bmWrite)
      FWritten = true;  // a write stream starts empty
    else if (Record && Field->GetData(nullptr)) {
      int32_t slot;
      Field->GetData(&slot);
      text = DataSet->FBlobs[static_cast<std::size_t>(slot)];
    }
    FData.assign(text.begin(), text.end());
  }
  ~TMemoryBlobStream() override {
    if (FWritten && FRecord) FDataSet->BlobWritten(FField, FRecord, std::string(FData.begin(), FData.end()));
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    FWritten = true;
    return TMemoryStream::Write(Buffer, Count);
  }
  void SetSize(int64_t NewSize) override {
    FWritten = true;
    TMemoryStream::SetSize(NewSize);
  }

 private:
  TMemoryDataSet* FDataSet;
  TField* FField;
  TRecordBuffer FRecord;
  bool FWritten = false;
};

TStream* TMemoryDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  TRecordBuffer rec = ActiveRecBuf();
  if (Mode != bmRead) {
    // Only write modes need a writable field and edit or insert state. A read in an empty browse
    // gets a null record and an empty stream.
    if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
    if (State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing);
  }
  return new TMemoryBlobStream(this, Field, rec, Mode);
}

void TMemoryDataSet::BlobWritten(TField* Field, TRecordBuffer Record, const std::string& Data) {
  // Each write adds a new slot and leaves the old text in FBlobs. A cancelled edit therefore still
  // finds its previous text through the stored row's slot.
  FBlobs.push_back(Data);
  int32_t slot = static_cast<int32_t>(FBlobs.size() - 1);
  uint8_t* p = Record + FOffsets[static_cast<std::size_t>(Field->FieldNo() - 1)];
  // Empty data clears the flag, so the field then reads Null.
  p[0] = Data.empty() ? 0 : 1;
  std::memcpy(p + 1, &slot, 4);
  static_cast<TBlobField*>(Field)->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}
