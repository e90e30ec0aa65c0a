/*
 * Adapts an engine cursor, reached only through the Eng* calls, to the TDataSet record-buffer
 * model: each record buffer holds the native record, then the calculated fields, then eight bytes
 * of record info, then the bookmark. Filters, ranges and key searches are handed to the cursor, so
 * counts and navigation see the same records. Field reads and writes go through StateBuffer, which
 * picks the buffer for the current dataset state; temporary states such as dsFilter, dsSetKey and
 * dsCalcFields redirect it to another buffer. TVXDBDBDataSet ties a cursor's life to a database
 * opened through a session, and TVXDBBlobStream reads and writes one BLOB field of the active
 * record. Parameter lists are built from SQL text, encoded to native bytes, and saved to and
 * loaded from streams.
 */
#include "dbengine/storage/components/vxdb_dataset.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/components/engine_bridge.h"
#include "platform/core/datetime.h"
#include "platform/core/finally.h"

namespace {

// The widest native field value (a string of 250 characters and its terminator fits).
constexpr int kMaxFieldBytes = 256;

// Maps the descriptor's type byte, and for types 3, 6 and 7 also its subtype byte, to a
// TFieldType. Any type byte not listed gives ftUnknown, which BuildFieldDefsFrom skips. For
// example, type 6 with subtype 29 gives ftAutoInc, and type 6 with any other subtype gives
// ftInteger.
TFieldType FieldTypeOf(const uint8_t* Desc) {
  const uint8_t Sub = Desc[kFDSubType];
  switch (Desc[kFDType]) {
    case 1:
      return ftString;
    case 2:
      return ftDate;
    case 3:
      switch (Sub) {
        case 22:
          return ftMemo;
        case 24:
          return ftFmtMemo;
        case 26:
          return ftGraphic;
        case 28:
          return ftTypedBinary;
        default:
          return ftBlob;
      }
    case 4:
      return ftBoolean;
    case 5:
      return ftSmallint;
    case 6:
      return Sub == 29 ? ftAutoInc : ftInteger;
    case 7:
      return Sub == 21 ? ftCurrency : ftFloat;
    case 8:
      return ftBCD;
    case 9:
      return ftBytes;
    case 10:
      return ftTime;
    case 11:
      return ftDateTime;
    case 12:
      return ftWord;
    case 13:
      return ftInteger;
    case 15:
      return ftVarBytes;
    case 18:
    case 19:
      return ftLargeint;
    case 20:
      return ftADT;
    case 21:
      return ftArray;
    case 22:
      return ftReference;
    case 23:
      return ftDataSet;
    default:
      return ftUnknown;
  }
}

// memcpy reads the four bytes without any alignment requirement, so it works at any offset inside
// a byte buffer; the value is in host byte order, as StoreI32 writes it.
int32_t LoadI32(const uint8_t* P) {
  int32_t V;
  std::memcpy(&V, P, 4);
  return V;
}

void StoreI32(uint8_t* P, int32_t V) {
  std::memcpy(P, &V, 4);
}

}  // namespace

// ---- TVXDBDataSet --------------------------------------------------------------------------------
TVXDBDataSet::TVXDBDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

// Close runs here because once the base destructor is running, calls to virtual functions no
// longer reach this class's overrides, so CloseDataSet would not free the cursor.
TVXDBDataSet::~TVXDBDataSet() {
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
}

// The flag is stored even while the dataset is closed; OpenDataSet applies it again once the
// fields are bound. Turning the flag off leaves the labels already set.
void TVXDBDataSet::SetAutoDisplayLabels(bool Value) {
  FAutoDisplayLabels = Value;
  if (!Value || FCursor == nullptr) return;
  uint8_t Desc[kEngFieldDescSize];
  for (int I = 0; I < FieldCount(); ++I) {
    TField* F = Fields()->Fields(I);
    // Calculated and lookup fields, and fields without an engine field number, have no descriptor
    // to read a description from.
    if (F->FieldKind() != fkData || F->FieldNo() < 1) continue;
    EngFieldDesc(FCursor, F->FieldNo(), Desc);
    std::string Text = EngShortString(Desc + kFDDescription, 50);
    // An empty description keeps the label the field already has.
    if (!Text.empty()) F->SetDisplayLabel(Text);
  }
}

void TVXDBDataSet::DestroyHandle() {
  // A live query result is the source table's own cursor, owned by its statement.
  if (FCursor != nullptr && EngIsLiveResult(FCursor)) {
    FCursor = nullptr;
    return;
  }
  // Callers set FCursor to null after this call, so the freed handle is not used again.
  EngFreeCursor(FCursor);
}

TDataCursor* TVXDBDataSet::FindIndexForFields(const std::string& KeyFields, bool CaseInsensitive) {
  (void)KeyFields;
  (void)CaseInsensitive;
  // No second cursor is offered, so SearchRecord goes on to a filter search or a record-by-record
  // scan.
  return nullptr;
}

void TVXDBDataSet::OpenCursor(bool InfoQuery) {
  // The handle is set before the base open runs, because OpenDataSet and everything it calls read
  // FCursor.
  FCursor = CreateHandle();
  if (FCursor == nullptr) DatabaseError(SHandleError);
  TDataSet::OpenCursor(InfoQuery);
}

void TVXDBDataSet::CloseCursor() {
  // The base close runs first, while the cursor still exists for CloseDataSet to release its
  // filters and buffers.
  TDataSet::CloseCursor();
  if (FCursor != nullptr) DestroyHandle();
  FCursor = nullptr;
}

void TVXDBDataSet::BuildFieldDefs() {
  BuildFieldDefsFrom(FCursor);
}

// Rebuilds the field definitions from the engine's field descriptors, numbered from 1. The
// BeginUpdate/EndUpdate pair is closed by TFinally even if a descriptor read throws.
void TVXDBDataSet::BuildFieldDefsFrom(TDataCursor* C) {
  TFieldDefs* Defs = FieldDefs();
  Defs->BeginUpdate();
  TFinally Done([Defs] { Defs->EndUpdate(); });
  Defs->Clear();
  uint8_t Desc[kEngFieldDescSize];
  for (int N = 1; N <= EngFieldCount(C); ++N) {
    EngFieldDesc(C, N, Desc);
    // Hidden fields get no definition; the FieldNo values of the fields after them keep the
    // engine's numbering, so gaps are possible.
    if (Desc[kFDHidden] != 0) continue;
    TFieldType T = FieldTypeOf(Desc);
    if (T == ftUnknown) continue;
    // UniqueName makes duplicate engine names distinct, because a definition list cannot hold two
    // fields with the same name.
    std::string Name = Defs->UniqueName(EngShortString(Desc + kFDName, 30));
    TFieldDef* D = Defs->AddFieldDef();
    D->Name = Name;
    D->DataType = T;
    const uint8_t Type = Desc[kFDType];
    // Types 1, 9 and 15 (string, bytes, varbytes) take their byte size, type 8 (BCD) takes its
    // scale as Size, and every other type takes 0. A BCD field with scale 4, for example, gets
    // Size 4, which DataConvert later passes to EngCurrToBCD.
    D->Size = (Type == 1 || Type == 9 || Type == 15) ? Desc[kFDSize] : (Type == 8 ? Desc[kFDScale] : 0);
    if (T == ftBCD) D->Precision = 20;
    D->Required = Desc[kFDRequired] != 0;
    // FieldNo keeps the engine's number, which GetFieldData, SetFieldData and the index field list
    // all use to address the field.
    D->FieldNo = N;
  }
}

// Reloads the description of the current index into the cached index fields. Everything is reset
// first, so a cursor without an index, or a live result, leaves zero index fields.
void TVXDBDataSet::GetIndexInfo() {
  uint8_t Desc[kEngIndexDescSize];
  FIndexFieldCount = 0;
  FIndexCaseInsensitive = false;
  FKeyLength = 0;
  std::memset(FIndexFieldNos, 0, sizeof FIndexFieldNos);
  // A live query result searches and bookmarks like an unindexed cursor: its field map is not
  // the table's, so the index's field numbers do not apply.
  if (FCursor == nullptr || EngIsLiveResult(FCursor) || !EngCurrentIndexDesc(FCursor, Desc)) return;
  FIndexCaseInsensitive = Desc[kIDCaseInsensitive] != 0;
  // At most 16 field numbers fit FIndexFieldNos; a descriptor that lists 20 fields keeps only the
  // first 16.
  FIndexFieldCount = std::min<int>(Desc[kIDFieldCount], 16);
  // Field numbers are stored as consecutive 16-bit values, two bytes apart, starting at
  // kIDFieldNumbers.
  for (int I = 0; I < FIndexFieldCount; ++I) FIndexFieldNos[I] = EngU16(Desc + kIDFieldNumbers + 2 * I);
  FKeyLength = EngU16(Desc + kIDKeyLength);
}

// Lays out each record buffer. For example, with FRecordSize 100, 20 bytes of calculated fields
// and a 12-byte bookmark: record info at 120 (a 4-byte sequence number, then a flag byte at offset
// 4), bookmark at 128, buffer size 140.
void TVXDBDataSet::ComputeLayout() {
  SetBookmarkSize(EngBookmarkSize(FCursor));
  FRecInfoOffset = FRecordSize + CalcFieldsSize();
  FBookmarkOffset = FRecInfoOffset + 8;
  FBufferSize = FBookmarkOffset + BookmarkSize();
}

// The order matters: field definitions before CreateFields, fields bound before ComputeLayout,
// because the size of the calculated fields depends on the bound fields, and the buffers sized
// before the filters are made, because the callback filter copies records into FFilterRecord.
void TVXDBDataSet::OpenDataSet() {
  FRecordSize = EngRecordBufferSize(FCursor);
  FCanModify = !EngCursorReadOnly(FCursor);
  BuildFieldDefs();
  FieldDefs()->SetUpdated(true);
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  if (FAutoDisplayLabels) SetAutoDisplayLabels(true);
  ComputeLayout();
  FOldValueBuffer.assign(static_cast<std::size_t>(FBufferSize), 0);
  // Each key buffer is an 8-byte header (byte 0 marks the key as set, bytes 4 to 7 hold its field
  // count) followed by a full native record.
  for (auto& K : FKeyBuffers) K.assign(static_cast<std::size_t>(FRecordSize) + 8, 0);
  FFilterRecord.assign(static_cast<std::size_t>(FBufferSize), 0);
  // The cursor starts before the first record, so the first gmNext read returns record one.
  EngMoveToBegin(FCursor);
  ApplyIndexSelection();
  FTextFilter = MakeTextFilter(Filter(), FilterOptions());
  FCallbackFilter = MakeCallbackFilter(OnFilterRecord());
  // The filters are made inactive and are switched on only when Filtered is set.
  if (Filtered()) SetFiltersActive(true);
}

// Undoes OpenDataSet. The buffers are released before the fields, and the fields are unbound
// before default fields are destroyed. The cursor goes last.
void TVXDBDataSet::CloseDataSet() {
  // The cursor frees its filters when it closes.
  FTextFilter = FCallbackFilter = nullptr;
  FFilterRecord.clear();
  FFilterBuffer = nullptr;
  FKeyBuffer = nullptr;
  for (auto& K : FKeyBuffers) K.clear();
  FOldValueBuffer.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FIndexCaseInsensitive = false;
  FKeyLength = 0;
  if (FCursor != nullptr) DestroyHandle();
  FCursor = nullptr;
}

void TVXDBDataSet::SetIndexByName(const std::string& Name) {
  // A range and the index cache both hold keys of the old index, so they are cleared before the
  // index changes.
  ResetCursorRange();
  ResetIndexCache();
  EngSetIndexName(FCursor, Name);
  // The bookmark (the index key) changes size with the index: every buffer is made again.
  SetBufListSize(0);
  GetIndexInfo();
  ComputeLayout();
  FOldValueBuffer.assign(static_cast<std::size_t>(FBufferSize), 0);
  FFilterRecord.assign(static_cast<std::size_t>(FBufferSize), 0);
  SetBufListSize(BufferCount() + 1);
}

TRecordBuffer TVXDBDataSet::AllocRecordBuffer() {
  // The trailing () zero-fills the new buffer, so the calculated-field null flags and the record
  // info start cleared.
  return new uint8_t[static_cast<std::size_t>(FBufferSize)]();
}

void TVXDBDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TVXDBDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Only the calculated-field area, which follows the native record, is cleared; the record and
  // its bookmark stay.
  std::memset(Buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TVXDBDataSet::InitRecordBuffer(TRecordBuffer Buffer) {
  TDataSet::InitRecordBuffer(Buffer);
  // Sequence number -1 marks a record not read from the cursor yet; GetRecNo returns it as-is.
  StoreI32(RecInfo(Buffer), -1);
  RecInfo(Buffer)[4] = bfInserted;
}

void TVXDBDataSet::InitRecordDefaults(TRecordBuffer Buffer) {
  // The engine fills the native record with its field defaults.
  EngInitRecord(FCursor, Buffer);
}

void TVXDBDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  // Copies exactly BookmarkSize bytes, which the engine sets for the current index; SetIndexByName
  // changes it.
  std::memcpy(Data, Buffer + FBookmarkOffset, static_cast<std::size_t>(BookmarkSize()));
}

void TVXDBDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FBookmarkOffset, Data, static_cast<std::size_t>(BookmarkSize()));
}

TBookmarkFlag TVXDBDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  // The flag sits in byte 4 of the record info, after the 4-byte sequence number.
  return static_cast<TBookmarkFlag>(RecInfo(Buffer)[4]);
}

void TVXDBDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  RecInfo(Buffer)[4] = static_cast<uint8_t>(Value);
}

template <class F>
auto TVXDBDataSet::WithFilterBuffer(TRecordBuffer Buffer, F Body) {
  TRecordBuffer Saved = FFilterBuffer;
  FFilterBuffer = Buffer;
  TDataSetState Old = SetTempState(dsFilter);
  TFinally Restore([&] {
    RestoreState(Old);
    FFilterBuffer = Saved;
  });
  return Body();
}

bool TVXDBDataSet::FilterAccepts(const TFilterRecordEvent& Event, TRecordBuffer Buffer) {
  return WithFilterBuffer(Buffer, [&] {
    // Accept starts true, so an event that never sets it accepts the record.
    bool Accept = true;
    Event(this, Accept);
    return Accept;
  });
}

// Reads one record into Buffer relative to the cursor position. BOF and EOF are returned as
// results and never raised. Any other nonzero code raises when DoCheck is set, and otherwise gives
// grError.
TGetResult TVXDBDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  uint16_t Code = 0;
  switch (GetMode) {
    case gmCurrent:
      Code = EngGetCurrentRecord(FCursor, Buffer, false);
      break;
    case gmNext:
      Code = EngGetNextRecord(FCursor, Buffer);
      break;
    case gmPrior:
      Code = EngGetPriorRecord(FCursor, Buffer);
      break;
  }
  if (Code == kEngBeginOfFile) return grBOF;
  if (Code == kEngEndOfFile) return grEOF;
  if (Code != 0) {
    if (DoCheck) EngRaise(Code, EngCursorTableName(FCursor));
    return grError;
  }
  // The sequence number feeds GetRecNo and the flag marks the buffer as holding a stored record.
  StoreI32(RecInfo(Buffer), EngSequenceNumber(FCursor));
  RecInfo(Buffer)[4] = bfCurrent;
  // Calculated fields are computed once the native record is in place, and the bookmark is taken
  // while the cursor still sits on that record.
  GetCalcFields(Buffer);
  EngGetBookmark(FCursor, Buffer + FBookmarkOffset);
  return grOK;
}

// Picks the buffer that field reads and writes use in the current state; null means the field
// reads as blank and SetFieldData refuses to write.
TRecordBuffer TVXDBDataSet::StateBuffer() {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsSetKey:
      // The returned pointer skips the 8-byte key header, so fields are written into the record
      // part of the key buffer.
      return FKeyBuffer != nullptr ? FKeyBuffer + 8 : nullptr;
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    case dsOldValue: {
      // Old values are read again from the cursor into FOldValueBuffer, so an edited active buffer
      // still shows its new values. Inserted records and empty datasets have no old values.
      TRecordBuffer Active = ActiveBuffer();
      if (Active == nullptr || IsEmpty() || GetBookmarkFlag(Active) != bfCurrent) return nullptr;
      UpdateCursorPos();
      if (EngGetCurrentRecord(FCursor, FOldValueBuffer.data(), false) != 0) return nullptr;
      return FOldValueBuffer.data();
    }
    default:
      return nullptr;
  }
}

// Calculated fields are read from the area after the native record, and engine fields through
// EngGetField. The result tells whether the field holds a value; with a null Buffer, only that
// test is made.
bool TVXDBDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (FCursor == nullptr) return false;
  TRecordBuffer Rec = StateBuffer();
  if (Rec == nullptr) return false;
  if (Field->FieldNo() < 1) {
    TDataSetState S = State();
    if (S != dsBrowse && S != dsEdit && S != dsInsert && S != dsCalcFields) return false;
    // Each calculated field takes a null-flag byte at its Offset, followed by DataSize bytes of
    // value; SetFieldData writes the same layout.
    const uint8_t* P = Rec + FRecordSize + Field->Offset();
    if (P[0] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, P + 1, static_cast<std::size_t>(Field->DataSize()));
    return true;
  }
  // The engine writes into this fixed 256-byte buffer, and at most kMaxFieldBytes of it are copied
  // out.
  uint8_t Value[kMaxFieldBytes] = {};
  bool Blank = true;
  EngGetField(FCursor, Field->FieldNo(), Rec, Blank, Value);
  // For BLOB fields only presence is reported; their contents go through TVXDBBlobStream.
  if (!Blank && Buffer != nullptr && !Field->IsBlob())
    std::memcpy(Buffer, Value, static_cast<std::size_t>(std::min(Field->DataSize(), kMaxFieldBytes)));
  return !Blank;
}

// Writes a field in any editing-like state, raising SNotEditing otherwise. Engine fields go
// through Validate and EngPutField; calculated fields go straight into the area after the record.
void TVXDBDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState S = State();
  if (S != dsEdit && S != dsInsert && S != dsSetKey && S != dsCalcFields && S != dsFilter &&
      S != dsNewValue && S != dsInternalCalc)
    DatabaseError(SNotEditing);
  // A key may be written only in an index field, unless the cursor has no index, in which case any
  // engine field is accepted.
  if (S == dsSetKey && (Field->FieldNo() < 0 || (FIndexFieldCount > 0 && !IsIndexField(Field))))
    DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()});
  TRecordBuffer Rec = StateBuffer();
  if (Rec == nullptr) DatabaseError(SNotEditing);
  if (Field->FieldNo() < 1) {
    uint8_t* P = Rec + FRecordSize + Field->Offset();
    // A null Buffer clears the flag and zeroes the value, so the field reads back as blank.
    P[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr)
      std::memcpy(P + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
    else
      std::memset(P + 1, 0, static_cast<std::size_t>(Field->DataSize()));
  } else {
    // dsCalcFields computes calculated fields only; stored fields stay as read.
    if (S == dsCalcFields) DatabaseError(SNotEditing);
    // Key and filter buffers are never stored, so read-only fields may be written there.
    if (Field->ReadOnly() && S != dsSetKey && S != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
    // Validate runs before the engine sees the value, so a rejected value leaves the record
    // unchanged.
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc) {
      uint8_t Value[kMaxFieldBytes] = {};
      if (Buffer != nullptr)
        std::memcpy(Value, Buffer, static_cast<std::size_t>(std::min(Field->DataSize(), kMaxFieldBytes)));
      EngPutField(FCursor, Field->FieldNo(), Rec, Buffer != nullptr ? Value : nullptr);
    }
  }
  // Only real edits notify the controls; writes into calculated, filter and new-value buffers do
  // not.
  if (S != dsCalcFields && S != dsFilter && S != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// Only BCD needs its own conversion: both sides are 8 bytes, the currency value's raw integer and
// the engine's BCD form, scaled by Field->Size(), which BuildFieldDefsFrom set from the
// descriptor's scale.
void TVXDBDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  if (Field->DataType() != ftBCD) {
    TDataSet::DataConvert(Field, Source, Dest, ToNative);
    return;
  }
  int64_t In;
  std::memcpy(&In, Source, 8);
  int64_t Out = ToNative ? EngCurrToBCD(Field->Size(), In) : EngBCDToCurr(In);
  std::memcpy(Dest, &Out, 8);
}

// Calculated fields and fields without an engine number are never index fields.
bool TVXDBDataSet::IsIndexField(TField* Field) {
  if (Field->FieldNo() < 1) return false;
  for (int I = 0; I < FIndexFieldCount; ++I)
    if (FIndexFieldNos[I] == Field->FieldNo()) return true;
  return false;
}

TField* TVXDBDataSet::GetIndexField(int Index) {
  if (Index < 0 || Index >= FIndexFieldCount) DatabaseError(SFieldIndexError);
  // A field of the index may have no TField when persistent fields leave it out; the error then
  // names it from its field definition.
  TField* F = FieldByNumber(FIndexFieldNos[Index]);
  if (F == nullptr) {
    std::string Name;
    for (int I = 0; I < FieldDefs()->Count(); ++I)
      if (FieldDefs()->Items(I)->FieldNo == FIndexFieldNos[Index]) Name = FieldDefs()->Items(I)->Name;
    DatabaseErrorFmt(SIndexFieldMissing, {Name});
  }
  return F;
}

void TVXDBDataSet::SetIndexField(int Index, TField* Value) {
  GetIndexField(Index)->SetAsVariant(Value->AsVariant());
}

int TVXDBDataSet::GetRecordCount() {
  CheckActive();
  return EngRecordCount(FCursor);
}

int TVXDBDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer B = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (B == nullptr) return -1;
  // The sequence number stored by GetRecord; -1 for a buffer made by InitRecordBuffer.
  return LoadI32(RecInfo(B));
}

void TVXDBDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  // A request for the current record returns without any scroll events.
  if (Value == RecNo()) return;
  DoBeforeScroll();
  EngGotoSequence(FCursor, Value);
  // rmCenter refills the buffers around the new position, so the target record lands mid-window.
  Resync(rmCenter);
  DoAfterScroll();
}

void TVXDBDataSet::ReleaseEditLock() {
  if (State() == dsEdit) EngUnlockCurrentRecord(FCursor);
}

void TVXDBDataSet::EditRecord() {
  // The current record is read again with the third argument true, where the other reads pass
  // false; ReleaseEditLock undoes this with EngUnlockCurrentRecord while the dataset is in dsEdit.
  uint16_t Code = EngGetCurrentRecord(FCursor, ActiveBuffer(), true);
  if (Code != 0) EngRaise(Code, EngCursorTableName(FCursor));
}

void TVXDBDataSet::RefreshCursor() {
  EngRefresh(FCursor);
}

void TVXDBDataSet::AddRecord(TRecordBuffer Buffer, bool Append) {
  (void)Append;
  // The engine inserts the record where its index places it, so Append makes no difference here.
  EngInsertRecord(FCursor, Buffer);
}

void TVXDBDataSet::PostRecord() {
  // dsEdit changes the record in place; any other state, in practice dsInsert, adds a new one.
  if (State() == dsEdit)
    EngModifyRecord(FCursor, ActiveBuffer());
  else
    EngInsertRecord(FCursor, ActiveBuffer());
}

void TVXDBDataSet::DeleteCurrentRecord() {
  EngDeleteRecord(FCursor, ActiveBuffer());
}
void TVXDBDataSet::MoveToFirst() {
  EngMoveToBegin(FCursor);
}
void TVXDBDataSet::MoveToLast() {
  EngMoveToEnd(FCursor);
}

void TVXDBDataSet::GotoBookmark(const void* Bookmark) {
  EngSetToBookmark(FCursor, static_cast<const uint8_t*>(Bookmark), true);
}

void TVXDBDataSet::SetToRecordBuffer(TRecordBuffer Buffer) {
  GotoBookmark(Buffer + FBookmarkOffset);
}

bool TVXDBDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  // Only a buffer read from the cursor has a record to read again; an insert or an empty dataset
  // gives false.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // UpdateCursorPos puts the cursor on the active record before the read.
  UpdateCursorPos();
  return EngGetCurrentRecord(FCursor, Buffer, false) == 0;
}

bool TVXDBDataSet::BookmarkValid(const TBookmark& Bookmark) {
  // A bookmark of the wrong size, for example one taken under another index, is rejected without
  // touching the cursor.
  if (FCursor == nullptr || static_cast<int>(Bookmark.size()) != BookmarkSize()) return false;
  // Testing the bookmark moves the cursor, so it is marked as moved first and the next access
  // repositions it.
  CursorPosChanged();
  return EngSetToBookmark(FCursor, reinterpret_cast<const uint8_t*>(Bookmark.data()), false);
}

// Empty bookmarks sort after all others and equal each other. Bookmarks of the wrong size fall
// back to the base comparison, and the engine's result is reduced to -1, 0 or 1.
int TVXDBDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
  if (B1.empty() && B2.empty()) return 0;
  if (B1.empty()) return 1;
  if (B2.empty()) return -1;
  if (FCursor == nullptr || static_cast<int>(B1.size()) != BookmarkSize() ||
      static_cast<int>(B2.size()) != BookmarkSize())
    return TDataSet::CompareBookmarks(B1, B2);
  int C = EngCompareBookmarks(FCursor, reinterpret_cast<const uint8_t*>(B1.data()),
                              reinterpret_cast<const uint8_t*>(B2.data()));
  return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

void TVXDBDataSet::CloseBlob(TField* Field) {
  TRecordBuffer B = ActiveBuffer();
  // Without an open cursor or an active record there is no BLOB to close.
  if (FCursor != nullptr && B != nullptr) EngCloseBlob(FCursor, Field->FieldNo(), B);
}

TStream* TVXDBDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* Blob = dynamic_cast<TBlobField*>(Field);
  // Only TBlobField descendants can be streamed; any other field raises SNoBlobAccess.
  if (Blob == nullptr) DatabaseErrorFmt(SNoBlobAccess, {Field->DisplayName()});
  return new TVXDBBlobStream(Blob, Mode);
}

void TVXDBDataSet::FillNewRecord() {
  // With FCopyOnAppend set, the current record is copied into the new buffer before the base class
  // fills in its values.
  if (FCopyOnAppend) {
    TRecordBuffer B = ActiveBuffer();
    EngCopyCurrentRecord(FCursor, B);
  }
  TDataSet::FillNewRecord();
}

// ---- Filters -------------------------------------------------------------------------------------
// The filters live in the cursor, so that record counts, positions and navigation all see the same
// set of records.
void* TVXDBDataSet::MakeTextFilter(const std::string& Text, TFilterOptions Options) {
  // Text of only blanks gives no filter, and a null handle is skipped everywhere a filter is used.
  if (Trim(Text).empty()) return nullptr;
  return EngAddTextFilter(FCursor, Text, (Options & foNoPartialCompare) != 0,
                          (Options & foCaseInsensitive) != 0);
}

void* TVXDBDataSet::MakeCallbackFilter(const TFilterRecordEvent& Event) {
  // A null event gives no filter at all.
  if (!Event) return nullptr;
  // The filter calls the event it was made for: a new event is evaluated before it is stored.
  return EngAddCallbackFilter(FCursor, [this, Event](const uint8_t* Record) {
    // The cursor's record is copied into FFilterRecord, which stays alive while the dataset is
    // open, and read there in dsFilter state, so field reads inside the event see the record under
    // test.
    std::memcpy(FFilterRecord.data(), Record, static_cast<std::size_t>(FRecordSize));
    return FilterAccepts(Event, FFilterRecord.data());
  });
}

// Puts a new filter in Slot. When Filtered is on, the new filter is activated before the old one
// is dropped, so a filter that fails leaves the old one in place and the new one released. When
// Filtered is off, the new filter is stored inactive.
void TVXDBDataSet::ReplaceFilter(void*& Slot, void* New) {
  if (New != nullptr && Filtered()) {
    try {
      UpdateCursorPos();
      EngActivateFilter(FCursor, New);
    } catch (...) {
      EngDropFilter(FCursor, New);
      throw;
    }
  }
  if (Slot != nullptr) EngDropFilter(FCursor, Slot);
  Slot = New;
  // The index cache may hold positions counted under the old filter.
  ResetIndexCache();
}

// Switches both filters on or off together; on an activation failure both are switched off before
// rethrowing.
void TVXDBDataSet::SetFiltersActive(bool Value) {
  ResetIndexCache();
  for (void* F : {FTextFilter, FCallbackFilter}) {
    if (F == nullptr) continue;
    if (!Value) {
      EngDeactivateFilter(FCursor, F);
      continue;
    }
    try {
      EngActivateFilter(FCursor, F);
    } catch (...) {
      // Both or neither: a filter that cannot be evaluated leaves the records unfiltered.
      if (FTextFilter != nullptr) EngDeactivateFilter(FCursor, FTextFilter);
      if (FCallbackFilter != nullptr) EngDeactivateFilter(FCursor, FCallbackFilter);
      throw;
    }
  }
}

void TVXDBDataSet::SetFilterText(const std::string& Value) {
  if (Active()) {
    CheckBrowseMode();
    // An unchanged text keeps the filter already in the cursor; otherwise it is rebuilt with the
    // current options.
    if (Value != Filter()) ReplaceFilter(FTextFilter, MakeTextFilter(Value, FilterOptions()));
  }
  TDataSet::SetFilterText(Value);
  // The first record may no longer pass the filter, so the dataset moves back to the start.
  if (Active() && Filtered()) First();
}

void TVXDBDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) {
    CheckBrowseMode();
    // Options change how the text filter compares, so the filter is rebuilt with the stored text
    // and the new options.
    if (Value != FilterOptions()) ReplaceFilter(FTextFilter, MakeTextFilter(Filter(), Value));
  }
  TDataSet::SetFilterOptions(Value);
  if (Active() && Filtered()) First();
}

void TVXDBDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  if (Active()) {
    CheckBrowseMode();
    // Events cannot be compared: setting one always evaluates the records again.
    ReplaceFilter(FCallbackFilter, MakeCallbackFilter(Value));
  }
  TDataSet::SetOnFilterRecord(Value);
  if (Active() && Filtered()) First();
}

void TVXDBDataSet::SetFiltered(bool Value) {
  // A closed dataset only stores the flag; OpenDataSet activates the filters if it is set.
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value == Filtered()) return;
  // The cursor is put on the active record before the filter set changes under it.
  UpdateCursorPos();
  SetFiltersActive(Value);
  TDataSet::SetFiltered(Value);
  First();
}

// Moves to the next or prior record that passes the filters, or to the first or last one when
// Restart is set. A miss leaves the active record where it was and returns false.
bool TVXDBDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  TGetResult R;
  {
    // The search runs under the filters even when Filtered is off.
    const bool Activate = !Filtered();
    if (Activate) SetFiltersActive(true);
    // TFinally switches the filters back off even if the read raises.
    TFinally Restore([&] {
      if (Activate) SetFiltersActive(false);
    });
    if (GoForward) {
      if (Restart) EngMoveToBegin(FCursor);
      R = GetRecord(TempBuffer(), gmNext, true);
    } else {
      if (Restart) EngMoveToEnd(FCursor);
      R = GetRecord(TempBuffer(), gmPrior, true);
    }
  }
  if (R != grOK) return false;
  // rmExact keeps the found record as the active one instead of moving it to another row of the
  // window.
  Resync(rmExact | rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

// ---- Searches ------------------------------------------------------------------------------------
bool TVXDBDataSet::CurrentIndexServes(const std::vector<TField*>& Fields, bool CaseInsensitive) const {
  const int N = static_cast<int>(Fields.size());
  if (N == 0 || N > FIndexFieldCount || FIndexCaseInsensitive != CaseInsensitive) return false;
  for (int I = 0; I < N; ++I)
    if (Fields[static_cast<std::size_t>(I)]->FieldNo() != FIndexFieldNos[I]) return false;
  return true;
}

// Finds the first record whose key fields match, through an index of cursor C. The key values are
// written into Found in dsFilter state, and the engine then reads the hit record over them. With
// Move set, the dataset's own cursor is moved to the hit.
bool TVXDBDataSet::SearchByKey(TDataCursor* C, const std::vector<TField*>& Fields, const Variant& KeyValues,
                               TLocateOptions Options, bool Move, TRecordBuffer Found) {
  const int N = static_cast<int>(Fields.size());
  std::memset(Found, 0, static_cast<std::size_t>(FBufferSize));
  int FieldCount = N;
  int Partial = 0;
  const bool ScanAll = WithFilterBuffer(Found, [&] {
    for (int I = 0; I < N; ++I) {
      // One key field takes KeyValues whole; several take one array element each, in field order.
      const Variant& V = N == 1 ? KeyValues : KeyValues[I];
      Fields[static_cast<std::size_t>(I)]->SetAsVariant(V);
    }
    TField* Last = Fields.back();
    const Variant& LastValue = N == 1 ? KeyValues : KeyValues[N - 1];
    // A partial key uses the last field as a prefix. For a string field of Size 20 and the value
    // "Sm", the full key fields drop by one and Partial becomes 2; a value of 30 characters gives
    // Partial 20.
    if ((Options & loPartialKey) && Last->DataType() == ftString && !LastValue.IsClear()) {
      --FieldCount;
      Partial = static_cast<int>(
          std::min<std::size_t>(LastValue.AsString().size(), static_cast<std::size_t>(Last->Size())));
    }
    // Both are zero only when the single key field is a partial string with an empty value.
    return Partial == 0 && FieldCount == 0;
  });
  // A cursor of its own may stand behind changes made through the dataset's.
  if (C != FCursor) EngRefresh(C);
  bool Hit;
  if (ScanAll) {
    // An empty prefix of the only key field matches every record.
    EngMoveToBegin(C);
    Hit = EngGetNextRecord(C, Found) == 0;
  } else {
    // FieldCount whole fields, plus Partial bytes of the next field, are compared; Found serves as
    // both the key and the place the hit record is read into.
    Hit = EngFindKey(C, Found, Found, Partial, FieldCount);
  }
  if (Hit && Move && C != FCursor) EngSetToCursor(FCursor, C);
  return Hit;
}

bool TVXDBDataSet::SearchByFilter(const std::vector<TField*>& Fields, const Variant& KeyValues,
                                  TLocateOptions Options, TRecordBuffer Found) {
  // Finds the first matching record through a temporary search filter on the dataset's own cursor.
  // The match values are written into Found, and the hit record is read over them. The filter is
  // always dropped before returning.
  const int N = static_cast<int>(Fields.size());
  std::memset(Found, 0, static_cast<std::size_t>(FBufferSize));
  std::vector<TEngSearchField> Search(Fields.size());
  WithFilterBuffer(Found, [&] {
    for (int I = 0; I < N; ++I) {
      TField* F = Fields[static_cast<std::size_t>(I)];
      const Variant& V = N == 1 ? KeyValues : KeyValues[I];
      Search[static_cast<std::size_t>(I)].FieldNo = F->FieldNo();
      // Non-string fields, exact searches and clear values are compared whole, so their
      // PrefixLength keeps its default.
      if (!(Options & loPartialKey) || F->DataType() != ftString || V.IsClear()) {
        F->SetAsVariant(V);
        continue;
      }
      // A partial key matches the records starting with it; a '*' ending it stands for the rest.
      std::string Text = V.AsString();
      // "Sm*" becomes "Sm" with prefix 2; a lone "*" keeps its star, so it searches for a literal
      // '*' with prefix 1.
      if (Text.size() > 1 && Text.back() == '*') Text.pop_back();
      F->SetAsString(Text);
      Search[static_cast<std::size_t>(I)].PrefixLength =
          static_cast<int>(std::min<std::size_t>(Text.size(), static_cast<std::size_t>(F->Size())));
    }
  });
  void* Filter = EngAddSearchFilter(FCursor, Found, Search, (Options & loCaseInsensitive) != 0);
  bool Hit = false;
  try {
    EngActivateFilter(FCursor, Filter);
    // The scan starts from the first record, so the hit is the first match in the current order,
    // not the next after the current record.
    EngMoveToBegin(FCursor);
    Hit = EngGetNextRecord(FCursor, Found) == 0;
  } catch (...) {
    EngDropFilter(FCursor, Filter);
    throw;
  }
  EngDropFilter(FCursor, Filter);
  return Hit;
}

// Tries the cheapest search first: the current index, then another index's cursor, then a search
// filter, then comparing records one by one.
bool TVXDBDataSet::SearchRecord(const std::string& KeyFields, const std::vector<TField*>& Fields,
                                const Variant& KeyValues, TLocateOptions Options, bool Move,
                                TRecordBuffer Found) {
  const bool CaseInsensitive = (Options & loCaseInsensitive) != 0;
  // Every path below may move the cursor, so the dataset's idea of its position is dropped first.
  CursorPosChanged();
  if (CurrentIndexServes(Fields, CaseInsensitive))
    return SearchByKey(FCursor, Fields, KeyValues, Options, Move, Found);
  if (TDataCursor* Other = FindIndexForFields(KeyFields, CaseInsensitive))
    return SearchByKey(Other, Fields, KeyValues, Options, Move, Found);
  const bool Blob = std::any_of(Fields.begin(), Fields.end(), [](TField* F) { return F->IsBlob(); });
  if (EngSearchFiltersAvailable() && !Blob) return SearchByFilter(Fields, KeyValues, Options, Found);
  // Without the expression library (or for BLOB keys) the records are compared one by one.
  return LocateRecord(KeyFields, KeyValues, Options);
}

bool TVXDBDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  DoBeforeScroll();
  std::vector<TField*> List;
  GetFieldList(List, KeyFields);
  // Several key fields need an array with at least as many values; for two fields, a single value
  // or a one-element array raises SFieldIndexError.
  if (List.size() > 1 && (!KeyValues.IsArray() || KeyValues.ArrayCount() < static_cast<int>(List.size())))
    DatabaseError(SFieldIndexError);
  UpdateCursorPos();
  bool Found = SearchRecord(KeyFields, List, KeyValues, Options, true, TempBuffer());
  // The search moved the engine cursor, so its position is dropped again; on a miss the next
  // access repositions it on the old active record.
  CursorPosChanged();
  if (Found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return Found;
}

Variant TVXDBDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                             const std::string& ResultFields) {
  CheckBrowseMode();
  std::vector<TField*> List;
  GetFieldList(List, KeyFields);
  if (List.size() > 1 && (!KeyValues.IsArray() || KeyValues.ArrayCount() < static_cast<int>(List.size())))
    DatabaseError(SFieldIndexError);
  UpdateCursorPos();
  TRecordBuffer Buf = TempBuffer();
  // Options 0 means an exact, case-sensitive match, and false keeps the cursor from moving to the
  // hit.
  bool Found = SearchRecord(KeyFields, List, KeyValues, 0, false, Buf);
  CursorPosChanged();
  if (!Found) return Variant::Null();
  GetCalcFields(Buf);
  TRecordBuffer OldCalc = CalcBuffer();
  // Pointing the calculated-field buffer at the found record, in dsCalcFields state, makes
  // FieldValues read from that record instead of the active one; TFinally restores both.
  SetCalcBuffer(Buf);
  TDataSetState Old = SetTempState(dsCalcFields);
  TFinally Restore([&] {
    RestoreState(Old);
    SetCalcBuffer(OldCalc);
  });
  return FieldValues(ResultFields);
}

// ---- Ranges --------------------------------------------------------------------------------------
void TVXDBDataSet::SetLinkRange(const std::vector<TField*>& MasterFields) {
  // Limits the records to those whose leading index fields equal the master fields' values. Start
  // and end get the same key, so the range is one exact value.
  uint8_t* Start = KeyBuffer(kiRangeStart);
  const std::size_t Size = static_cast<std::size_t>(FRecordSize) + 8;
  std::memset(Start, 0, Size);
  // Master fields beyond the index's own fields are ignored; with three master fields on a
  // two-field index, only two are used.
  const int N = std::min<int>(static_cast<int>(MasterFields.size()), FIndexFieldCount);
  {
    uint8_t* SavedKey = FKeyBuffer;
    FKeyBuffer = Start;
    TDataSetState Old = SetTempState(dsSetKey);
    TFinally Restore([&] {
      RestoreState(Old);
      FKeyBuffer = SavedKey;
    });
    for (int I = 0; I < N; ++I)
      GetIndexField(I)->SetAsVariant(MasterFields[static_cast<std::size_t>(I)]->AsVariant());
  }
  // Flag 1 marks the bound as set, and N tells the engine how many leading index fields the key
  // holds.
  Start[0] = 1;
  StoreI32(Start + 4, N);
  std::memcpy(KeyBuffer(kiRangeEnd), Start, Size);
}

// Sends the pending range to the cursor unless it matches the range already applied, comparing
// header and record byte for byte. The result tells whether the range changed.
bool TVXDBDataSet::SetCursorRange() {
  const std::size_t Size = static_cast<std::size_t>(FRecordSize) + 8;
  uint8_t* Start = KeyBuffer(kiRangeStart);
  uint8_t* End = KeyBuffer(kiRangeEnd);
  if (std::memcmp(Start, KeyBuffer(kiCurRangeStart), Size) == 0 &&
      std::memcmp(End, KeyBuffer(kiCurRangeEnd), Size) == 0)
    return false;
  ResetIndexCache();
  // A bound whose flag byte is 0 passes null, leaving that end of the range open.
  EngSetRange(FCursor, Start[0] ? Start + 8 : nullptr, LoadI32(Start + 4), End[0] ? End + 8 : nullptr,
              LoadI32(End + 4));
  std::memcpy(KeyBuffer(kiCurRangeStart), Start, Size);
  std::memcpy(KeyBuffer(kiCurRangeEnd), End, Size);
  return true;
}

bool TVXDBDataSet::RangeActive() const {
  // Before OpenDataSet sizes the key buffers they are empty, and no range can be active.
  return !FKeyBuffers[kiCurRangeStart].empty() &&
         (FKeyBuffers[kiCurRangeStart][0] != 0 || FKeyBuffers[kiCurRangeEnd][0] != 0);
}

bool TVXDBDataSet::ResetCursorRange() {
  if (!RangeActive()) return false;
  ResetIndexCache();
  EngCancelRange(FCursor);
  // Zeroed copies mean no range is applied, and let SetCursorRange apply the same range again
  // later.
  std::fill(FKeyBuffers[kiCurRangeStart].begin(), FKeyBuffers[kiCurRangeStart].end(), 0);
  std::fill(FKeyBuffers[kiCurRangeEnd].begin(), FKeyBuffers[kiCurRangeEnd].end(), 0);
  return true;
}

// Enters dsSetKey with FKeyBuffer pointing at the chosen key buffer. A copy is kept in kiSave so
// that Cancel can restore it.
void TVXDBDataSet::SetKeyBuffer(TKeyIndex Index, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = KeyBuffer(Index);
  const std::size_t Size = static_cast<std::size_t>(FRecordSize) + 8;
  std::memcpy(KeyBuffer(kiSave), FKeyBuffer, Size);
  if (Clear) {
    std::memset(FKeyBuffer, 0, Size);
    // A key written here has as many fields as the index.
    StoreI32(FKeyBuffer + 4, FIndexFieldCount);
  }
  SetState(dsSetKey);
  // Modified starts from whether the key was already set, so committing an untouched key keeps its
  // state.
  SetModified(FKeyBuffer[0] != 0);
  DataEvent(deDataSetChange, 0);
}

void TVXDBDataSet::PostKeyBuffer(bool Commit) {
  DataEvent(deCheckBrowseMode, 0);
  // On commit, a key to which no field was written keeps flag 0, so SetCursorRange treats that end
  // as open.
  if (Commit)
    FKeyBuffer[0] = Modified() ? 1 : 0;
  else
    std::memcpy(FKeyBuffer, KeyBuffer(kiSave), static_cast<std::size_t>(FRecordSize) + 8);
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TVXDBDataSet::Post() {
  TDataSet::Post();
  // If the base Post leaves the dataset in dsSetKey, the key is committed and the dataset returns
  // to dsBrowse.
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TVXDBDataSet::Cancel() {
  TDataSet::Cancel();
  // If the base Cancel leaves the dataset in dsSetKey, the key saved by SetKeyBuffer is restored.
  if (State() == dsSetKey) PostKeyBuffer(false);
}

// ---- TVXDBDBDataSet ------------------------------------------------------------------------------
TVXDBDBDataSet::TVXDBDBDataSet(TComponent* AOwner) : TVXDBDataSet(AOwner) {
  // An auto-session of the same owner hands its name to every dataset made beside it.
  if (AOwner != nullptr)
    for (int I = 0; I < AOwner->ComponentCount(); ++I)
      if (auto* S = dynamic_cast<TVXDBSession*>(AOwner->Components(I)))
        if (S->AutoSessionName()) FSessionName = S->SessionName();
}

// Close runs here for the reason given for the base class's destructor; only then is this dataset
// taken off its database's list.
TVXDBDBDataSet::~TVXDBDBDataSet() {
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
  if (FDatabase != nullptr) FDatabase->RemoveDataSet(this);
}

void TVXDBDBDataSet::SetDatabaseName(const std::string& Value) {
  CheckInactive();
  // A dataset holding its database cannot change to another one until the cursor closes and the
  // database is released.
  if (FDatabase != nullptr) DatabaseError(SDatabaseOpen);
  FDatabaseName = Value;
  DataEvent(dePropertyChange, 0);
}

void TVXDBDBDataSet::SetSessionName(const std::string& Value) {
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange, 0);
}

TVXDBSession* TVXDBDBDataSet::DBSession() {
  // Looks the session up by name on each call, so a changed FSessionName takes effect at the next
  // open.
  return VXDBSessions().GetSession(FSessionName);
}

TDataDirectory* TVXDBDBDataSet::DirectoryHandle() const {
  return FDatabase != nullptr ? FDatabase->Handle() : nullptr;
}

// FDatabaseFlags keeps one bit per reason for holding the database. The first bit set opens the
// database and registers the dataset; clearing the last bit releases it and asks its session to
// close it. Flag 0, used by the cursor, gives Bit 1.
void TVXDBDBDataSet::SetDatabaseFlag(int Flag, bool Value) {
  const uint16_t Bit = static_cast<uint16_t>(1u << Flag);
  const uint16_t Flags = Value ? (FDatabaseFlags | Bit) : (FDatabaseFlags & ~Bit);
  // Setting a bit that is already set, or clearing one that is clear, changes nothing.
  if (Flags == FDatabaseFlags) return;
  if (FDatabaseFlags == 0) {
    TVXDBSession* S = VXDBSessions().FindSession(FSessionName);
    TVXDBSession* Default = VXDBSessions().DefaultSession();
    // A database made before its auto-session had a name still sits in the default session.
    if (S != nullptr && S != Default && S->FindDatabase(FDatabaseName, Owner()) == nullptr &&
        Default != nullptr) {
      TVXDBDatabase* D = Default->FindDatabase(FDatabaseName, Owner());
      if (D != nullptr && !D->Temporary() && AnsiCompareText(D->SessionName(), FSessionName) == 0 &&
          !D->Connected())
        D->Open();
    }
    TVXDBDatabase* D = DBSession()->OpenDatabase(FDatabaseName, Owner());
    FDatabase = D;
    D->AddDataSet(this);
  }
  FDatabaseFlags = Flags;
  if (FDatabaseFlags == 0 && FDatabase != nullptr) {
    TVXDBDatabase* D = FDatabase;
    FDatabase = nullptr;
    D->RemoveDataSet(this);
    // Only a database still tied to a session is closed; it is taken off this dataset first.
    if (D->Session() != nullptr) D->Session()->CloseDatabase(D);
  }
}

void TVXDBDBDataSet::OpenCursor(bool InfoQuery) {
  // The database is held before the cursor opens, since CreateHandle may need its handle.
  SetDatabaseFlag(0, true);
  try {
    TVXDBDataSet::OpenCursor(InfoQuery);
  } catch (...) {
    // A failed open undoes the handle and the database hold, so the dataset stays closed and holds
    // nothing.
    try {
      if (FCursor != nullptr) DestroyHandle();
      FCursor = nullptr;
      SetDatabaseFlag(0, false);
    } catch (const std::exception&) {
      // The open's own error is the one to report; the dataset is left closed.
    }
    throw;
  }
}

void TVXDBDBDataSet::CloseCursor() {
  // TFinally releases the database even if closing the cursor throws.
  TFinally Leave([this] { SetDatabaseFlag(0, false); });
  TVXDBDataSet::CloseCursor();
}

// Releases the database directly, without asking the session to close it as SetDatabaseFlag does.
void TVXDBDBDataSet::Disconnect() {
  Close();
  if (FDatabase != nullptr) {
    FDatabase->RemoveDataSet(this);
    FDatabaseFlags = 0;
    FDatabase = nullptr;
  }
}

void TVXDBDBDataSet::RefreshAfterRollback() {
  // A pending edit or insert is dropped first, so the refresh below runs in dsBrowse.
  if (State() == dsEdit || State() == dsInsert) {
    try {
      Cancel();
    } catch (const std::exception&) {
      // The edit belonged to the transaction rolled back: nothing of it is stored.
    }
  }
  if (State() != dsBrowse) return;
  CursorPosChanged();
  // Rereads the records from the engine, and Resync rebuilds the buffers around the current
  // position.
  EngRefresh(FCursor);
  Resync(0);
}

// ---- TVXDBBlobStream -----------------------------------------------------------------------------
TVXDBBlobStream::TVXDBBlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : FField(Field), FDataSet(dynamic_cast<TVXDBDataSet*>(Field->DataSet())), FFieldNo(Field->FieldNo()) {
  // Without a dataset of this class or an open cursor the stream stays unopened; Read, Write and
  // Size then return 0.
  if (FDataSet == nullptr || FDataSet->FCursor == nullptr) return;
  FRecordBuffer = FDataSet->ActiveBuffer();
  // An empty browsing dataset has no record to hold a BLOB.
  if (FRecordBuffer == nullptr || (FDataSet->State() == dsBrowse && FDataSet->IsEmpty())) {
    FRecordBuffer = nullptr;
    return;
  }
  // A field already marked modified has its BLOB left open by an earlier stream, so it is neither
  // opened again nor checked for editing.
  if (!Field->Modified()) {
    if (Mode != bmRead) {
      if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
      if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert) DatabaseError(SNotEditing);
    }
    uint16_t Code = EngOpenBlob(FDataSet->FCursor, FFieldNo, FRecordBuffer);
    if (Code != 0) EngRaise(Code, EngCursorTableName(FDataSet->FCursor));
  }
  FOpened = true;
  // Opening for bmWrite truncates at position 0, so writing replaces the whole BLOB.
  if (Mode == bmWrite) Truncate();
}

TVXDBBlobStream::~TVXDBBlobStream() {
  if (!FOpened) return;
  try {
    // The field is marked modified before the close test, so a BLOB written through this stream is
    // not closed here and stays open with its changes.
    if (FModified) FField->SetModified(true);
    if (!FField->Modified()) EngCloseBlob(FDataSet->FCursor, FFieldNo, FRecordBuffer);
    // Controls are told only when this stream wrote or truncated.
    if (FModified) FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
}

int64_t TVXDBBlobStream::Read(void* Buffer, int64_t Count) {
  // Reads from the stream position, and moves it by the bytes done.
  if (!FOpened || Count <= 0) return 0;
  int64_t Done = 0;
  uint16_t Code = EngReadBlob(FDataSet->FCursor, FFieldNo, FRecordBuffer, FPosition, Count, Buffer, Done);
  // Reaching the end of the BLOB counts the bytes read so far; an offset past the end reads
  // nothing and leaves the position; any other code raises.
  if (Code == 0 || Code == kEngEndOfBlob)
    FPosition += Done;
  else if (Code == kEngInvalidBlobOffset)
    Done = 0;
  else
    EngRaise(Code, EngCursorTableName(FDataSet->FCursor));
  return Done;
}

int64_t TVXDBBlobStream::Write(const void* Buffer, int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  // A write the engine refused is reported, not counted as done.
  uint16_t Code = EngWriteBlob(FDataSet->FCursor, FFieldNo, FRecordBuffer, FPosition, Count, Buffer);
  if (Code != 0) EngRaise(Code, EngCursorTableName(FDataSet->FCursor));
  // The engine took the whole Count, so the position moves by it.
  FPosition += Count;
  FModified = true;
  return Count;
}

// Sets the position relative to the start, the current position or the BLOB's size. For example,
// on a 100-byte BLOB, Seek(-10, soFromEnd) gives 90. An unknown origin leaves the position as it
// is, and a negative result raises without moving it.
int64_t TVXDBBlobStream::Seek(int64_t Offset, int Origin) {
  int64_t P = FPosition;
  switch (Origin) {
    case soFromBeginning:
      P = Offset;
      break;
    case soFromCurrent:
      P = FPosition + Offset;
      break;
    case soFromEnd:
      P = Size() + Offset;
      break;
    default:
      break;
  }
  if (P < 0) throw EStreamError("Stream seek error");
  FPosition = P;
  return FPosition;
}

int64_t TVXDBBlobStream::Size() {
  if (!FOpened) return 0;
  int64_t S = 0;
  uint16_t Code = EngGetBlobSize(FDataSet->FCursor, FFieldNo, FRecordBuffer, S);
  if (Code != 0) EngRaise(Code, EngCursorTableName(FDataSet->FCursor));
  return S;
}

// Truncates the BLOB at NewSize, then moves the position back inside it if needed. From position
// 100, SetSize(40) leaves position 40, while SetSize(500) keeps position 100.
void TVXDBBlobStream::SetSize(int64_t NewSize) {
  int64_t Saved = FPosition;
  FPosition = NewSize;
  Truncate();
  FPosition = std::min(Saved, NewSize);
}

void TVXDBBlobStream::Truncate() {
  if (!FOpened) return;
  // Everything from FPosition on is cut off.
  uint16_t Code = EngTruncateBlob(FDataSet->FCursor, FFieldNo, FRecordBuffer, FPosition);
  if (Code != 0) EngRaise(Code, EngCursorTableName(FDataSet->FCursor));
  FModified = true;
}

// ---- Parameters ----------------------------------------------------------------------------------
TVXDBParam::TVXDBParam(TVXDBParams* AParamList, TParamType AParamType) : ParamType(AParamType) {
  FValue = Variant();
  // Registering sets FParamList, so the list can later unregister the parameter.
  if (AParamList != nullptr) AParamList->AddParam(this);
}

TVXDBParam::~TVXDBParam() {
  // A parameter destroyed on its own leaves its list, so the list never holds a freed pointer.
  if (FParamList != nullptr) FParamList->RemoveParam(this);
}

// Every typed setter goes through here, so setting any value also marks the parameter as bound and
// not null.
void TVXDBParam::SetTyped(const Variant& Value, TFieldType Type) {
  FValue = Value;
  DataType = Type;
  IsNull = false;
  Bound = true;
}

// Derives the type from the variant's type. Strings shorter than 251 characters become ftString
// and longer ones ftBlob; for example, 250 characters give a string and 251 a BLOB. Unlisted
// variant types keep ftUnknown.
void TVXDBParam::SetValue(const Variant& Value) {
  TFieldType T = ftUnknown;
  switch (Value.VType()) {
    case varSmallint:
      T = ftSmallint;
      break;
    case varInteger:
      T = ftInteger;
      break;
    case varDouble:
      T = ftFloat;
      break;
    case varCurrency:
      T = ftBCD;
      break;
    case varDate:
      T = ftDateTime;
      break;
    case varString:
      T = Value.AsString().size() < 251 ? ftString : ftBlob;
      break;
    case varBoolean:
      T = ftBoolean;
      break;
    default:
      break;
  }
  SetTyped(Value, T);
}

void TVXDBParam::SetAsInteger(int32_t Value) {
  SetTyped(Variant(static_cast<int>(Value)), ftInteger);
}
void TVXDBParam::SetAsSmallInt(int16_t Value) {
  SetTyped(Variant::Smallint(Value), ftSmallint);
}
void TVXDBParam::SetAsWord(uint16_t Value) {
  // The word is widened to an int variant; ftWord records how EncodeParamValue stores it.
  SetTyped(Variant(static_cast<int>(Value)), ftWord);
}
void TVXDBParam::SetAsBoolean(bool Value) {
  SetTyped(Variant(Value), ftBoolean);
}
void TVXDBParam::SetAsFloat(double Value) {
  SetTyped(Variant(Value), ftFloat);
}
void TVXDBParam::SetAsCurrency(Currency Value) {
  SetTyped(Variant(Value), ftCurrency);
}
void TVXDBParam::SetAsBCD(Currency Value) {
  SetTyped(Variant(Value), ftBCD);
}
// Dates, times and date-times share one variant form; the field type decides which part
// EncodeParamValue keeps.
void TVXDBParam::SetAsDate(TDateTime Value) {
  SetTyped(Variant::Date(Value), ftDate);
}
void TVXDBParam::SetAsTime(TDateTime Value) {
  SetTyped(Variant::Date(Value), ftTime);
}
void TVXDBParam::SetAsDateTime(TDateTime Value) {
  SetTyped(Variant::Date(Value), ftDateTime);
}
void TVXDBParam::SetAsString(const std::string& Value) {
  SetTyped(Variant(Value), ftString);
}
void TVXDBParam::SetAsMemo(const std::string& Value) {
  SetTyped(Variant(Value), ftMemo);
}
void TVXDBParam::SetAsBlob(const std::string& Value) {
  SetTyped(Variant(Value), ftBlob);
}

// Only the value goes; DataType, Name and Bound stay, so a cleared parameter still encodes with
// its type.
void TVXDBParam::Clear() {
  IsNull = true;
  FValue = Variant();
}

// Copies from another parameter or takes a field's type, value and name; any other source goes to
// the base Assign.
void TVXDBParam::Assign(TPersistent* Source) {
  if (auto* P = dynamic_cast<TVXDBParam*>(Source)) {
    DataType = P->DataType;
    if (P->IsNull)
      Clear();
    else {
      FValue = P->FValue;
      IsNull = false;
    }
    Bound = P->Bound;
    Name = P->Name;
    // A parameter whose direction is known keeps it; only ptUnknown takes the source's.
    if (ParamType == ptUnknown) ParamType = P->ParamType;
    return;
  }
  if (auto* F = dynamic_cast<TField*>(Source)) {
    AssignField(F);
    return;
  }
  TPersistent::Assign(Source);
}

void TVXDBParam::AssignField(TField* Field) {
  DataType = Field->DataType();
  // Memos whose text does not fit a short string travel as strings.
  if (DataType == ftMemo && Field->AsString().size() > 255) DataType = ftString;
  if (Field->IsNull())
    Clear();
  else {
    FValue = Field->AsVariant();
    IsNull = false;
  }
  Bound = true;
  Name = Field->FieldName();
}

void TVXDBParam::AssignTo(TField* Field) const {
  // A null parameter writes Null, so the field becomes blank rather than keeping its old value.
  Field->SetAsVariant(IsNull ? Variant::Null() : FValue);
}

TVXDBParams::~TVXDBParams() {
  // Clear deletes every parameter, since the list owns them.
  Clear();
}

TVXDBParam* TVXDBParams::Items(int Index) const {
  // Out-of-range indexes raise EListError instead of reading past the vector.
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[static_cast<std::size_t>(Index)];
}

void TVXDBParams::AddParam(TVXDBParam* Param) {
  // A parameter belongs to one list: adding it here removes it from any other list first.
  if (Param->FParamList != nullptr && Param->FParamList != this) Param->FParamList->RemoveParam(Param);
  Param->FParamList = this;
  FItems.push_back(Param);
}

void TVXDBParams::RemoveParam(TVXDBParam* Param) {
  // Removes every occurrence; the parameter itself is not deleted.
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Param), FItems.end());
  Param->FParamList = nullptr;
}

TVXDBParam* TVXDBParams::CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType) {
  // The constructor registers the new parameter with this list, which deletes it in Clear.
  auto* P = new TVXDBParam(this, ParamType);
  P->Name = Name;
  P->DataType = DataType;
  return P;
}

TVXDBParam* TVXDBParams::FindParam(const std::string& Name) const {
  // Names are compared without regard to case, and the first match wins.
  for (TVXDBParam* P : FItems)
    if (AnsiCompareText(P->Name, Name) == 0) return P;
  return nullptr;
}

TVXDBParam* TVXDBParams::ParamByName(const std::string& Name) const {
  TVXDBParam* P = FindParam(Name);
  if (P == nullptr) DatabaseErrorFmt(SParameterNotFound, {Name});
  return P;
}

void TVXDBParams::Assign(TPersistent* Source) {
  auto* Other = dynamic_cast<TVXDBParams*>(Source);
  if (Other == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  // Only parameters with matching names take values; parameters the other list has and this one
  // lacks are not added.
  for (TVXDBParam* P : Other->FItems)
    if (TVXDBParam* Mine = FindParam(P->Name)) Mine->Assign(P);
}

void TVXDBParams::Clear() {
  while (!FItems.empty()) {
    TVXDBParam* P = FItems.back();
    FItems.pop_back();
    // The list pointer is cleared before delete, so the parameter's destructor does not call
    // RemoveParam on the list while it is being emptied.
    P->FParamList = nullptr;
    delete P;
  }
}

// Rewrites SQL text so that each ":name" outside quotes becomes "?", adding one ptUnknown
// parameter per occurrence to Params when it is given. For example, "where a = :id and b = ':x'"
// becomes "where a = ? and b = ':x'" with one parameter named id.
std::string ParseSQL(const std::string& Text, TVXDBParams* Params) {
  std::string Out;
  Out.reserve(Text.size());
  const std::size_t N = Text.size();
  auto IsQuote = [](char C) { return C == '\'' || C == '"'; };
  char Quote = 0;
  std::size_t I = 0;
  while (I < N) {
    const char C = Text[I];
    if (Quote != 0) {
      if (C == Quote) Quote = 0;
      Out += C;
      ++I;
    } else if (IsQuote(C)) {
      Quote = C;
      Out += C;
      ++I;
    } else if (C == ':' && I + 1 < N && Text[I + 1] == ':') {
      // A doubled colon stands for one literal colon and starts no parameter.
      Out += ':';
      I += 2;
    } else if (C == ':' && I + 1 < N) {
      // The name runs to a line end, blank, ')', ',' or ';' outside quotes, or to the end.
      std::size_t J = I + 1;
      char NameQuote = 0;
      for (; J < N; ++J) {
        const char D = Text[J];
        if (NameQuote != 0) {
          if (D == NameQuote) NameQuote = 0;
        } else if (IsQuote(D)) {
          NameQuote = D;
        } else if (D == '\n' || D == '\r' || D == ' ' || D == ')' || D == ',' || D == ';') {
          break;
        }
      }
      // A name may be quoted, so ":\"my id\"," yields the name my id; the stop characters inside
      // the quotes do not end it.
      std::string Name = Text.substr(I + 1, J - I - 1);
      if (!Name.empty() && IsQuote(Name.front())) Name.erase(0, 1);
      if (!Name.empty() && IsQuote(Name.back())) Name.pop_back();
      // A name used twice gives two parameters, matching its two '?' marks in order; a colon at
      // the very end of the text is copied as-is.
      if (Params != nullptr) Params->CreateParam(ftUnknown, Name, ptUnknown);
      Out += '?';
      I = J;
    } else {
      Out += C;
      ++I;
    }
  }
  return Out;
}

// ---- Parameter values ----------------------------------------------------------------------------
bool IsBlobParamType(TFieldType T) {
  // Depends on the TFieldType values from ftGraphic to ftTypedBinary being contiguous, which
  // covers every BLOB subtype FieldTypeOf can return except ftBlob itself.
  return T == ftBlob || (T >= ftGraphic && T <= ftTypedBinary);
}

// Encodes a parameter's value as the native bytes DecodeParamValue reads back. A null or clear
// value encodes as zero of the type's width, or as an empty string.
std::string EncodeParamValue(const TVXDBParam* P) {
  auto Bytes = [](const void* Data, std::size_t Size) {
    return std::string(static_cast<const char*>(Data), Size);
  };
  const Variant& V = P->Value();
  const bool Blank = P->IsNull || V.IsClear();
  switch (P->DataType) {
    case ftString:
    case ftMemo:
      // Strings carry a terminating NUL, so an empty string still takes one byte.
      return (Blank ? std::string() : V.AsString()) + '\0';
    case ftSmallint:
    case ftWord:
    case ftBoolean: {
      int16_t X =
          Blank ? 0
                : static_cast<int16_t>(P->DataType == ftBoolean ? (V.AsBoolean() ? 1 : 0) : V.AsInteger());
      return Bytes(&X, 2);
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t X = Blank ? 0 : V.AsInteger();
      return Bytes(&X, 4);
    }
    case ftDate:
    case ftTime: {
      int32_t X = 0;
      if (!Blank) {
        TTimeStamp TS = DateTimeToTimeStamp(V.AsDateTime());
        // A date keeps only the timestamp's day count, and a time only its milliseconds of the
        // day.
        X = P->DataType == ftDate ? TS.Date : TS.Time;
      }
      return Bytes(&X, 4);
    }
    case ftFloat:
    case ftCurrency: {
      double X = Blank ? 0 : V.AsFloat();
      return Bytes(&X, 8);
    }
    case ftBCD: {
      // BCD parameters are always encoded at scale 4.
      int64_t X = Blank ? 0 : EngCurrToBCD(4, V.AsCurrency().Raw);
      return Bytes(&X, 8);
    }
    case ftDateTime: {
      // Date-times are stored as milliseconds, held in a double.
      double X = Blank ? 0 : TimeStampToMSecs(DateTimeToTimeStamp(V.AsDateTime()));
      return Bytes(&X, 8);
    }
    default:
      // BLOB types store their bytes without any terminator.
      if (IsBlobParamType(P->DataType)) return Blank ? std::string() : V.AsString();
      DatabaseErrorFmt(SUnsupportedFieldType, {P->Name});
  }
}

// ---- Stored parameters ---------------------------------------------------------------------------
namespace {

// Upper bound on one encoded value, checked both when writing and when reading.
constexpr int kMaxStoredParamBytes = 2048;

// Turns stored bytes back into a variant of the given type. Every fixed-size type requires exactly
// its width; a 4-byte value for ftFloat, for example, raises SBadParamData.
Variant DecodeParamValue(TFieldType Type, const std::string& B, const std::string& Name) {
  auto Need = [&](std::size_t Size) {
    if (B.size() != Size) DatabaseError(SBadParamData);
  };
  auto Load = [&](auto& X) {
    Need(sizeof X);
    std::memcpy(&X, B.data(), sizeof X);
  };
  switch (Type) {
    case ftString:
    case ftMemo:
      // c_str stops at the first NUL, so the terminator written by EncodeParamValue is dropped.
      return Variant(std::string(B.c_str()));
    case ftSmallint: {
      int16_t X;
      Load(X);
      return Variant::Smallint(X);
    }
    case ftWord: {
      uint16_t X;
      Load(X);
      return Variant(static_cast<int>(X));
    }
    case ftBoolean: {
      int16_t X;
      Load(X);
      return Variant(X != 0);
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t X;
      Load(X);
      return Variant(static_cast<int>(X));
    }
    case ftDate:
    case ftTime: {
      int32_t X;
      Load(X);
      TTimeStamp TS;
      if (Type == ftDate) {
        TS.Date = X;
        TS.Time = 0;
      } else {
        // A time is given the date DateDelta with its stored milliseconds of the day.
        TS.Date = DateDelta;
        TS.Time = X;
      }
      return Variant::Date(TimeStampToDateTime(TS));
    }
    case ftFloat: {
      double X;
      Load(X);
      return Variant(X);
    }
    case ftCurrency: {
      double X;
      Load(X);
      return Variant(Currency::FromDouble(X));
    }
    case ftBCD: {
      int64_t X;
      Load(X);
      return Variant(Currency::FromRaw(EngBCDToCurr(X)));
    }
    case ftDateTime: {
      double X;
      Load(X);
      return Variant::Date(TimeStampToDateTime(MSecsToTimeStamp(X)));
    }
    default:
      if (IsBlobParamType(Type)) return Variant(B);
      DatabaseErrorFmt(SUnsupportedFieldType, {Name});
  }
}

// Reads sizeof(T) raw bytes in host byte order; the stream's ReadBuffer fails on short data.
template <class T>
T ReadValue(TStream* S) {
  T X;
  S->ReadBuffer(&X, sizeof X);
  return X;
}

template <class T>
void WriteValue(TStream* S, T X) {
  S->WriteBuffer(&X, sizeof X);
}

}  // namespace

// Writes version 1: a 16-bit count, then for each parameter an 8-bit name length and the name,
// 8-bit parameter and data types, and for known types a 16-bit value size and the value, then the
// null and bound bytes.
void TVXDBParams::WriteData(TStream* Stream) const {
  WriteValue<uint16_t>(Stream, 1);
  WriteValue<uint16_t>(Stream, static_cast<uint16_t>(FItems.size()));
  for (const TVXDBParam* P : FItems) {
    // The name is cut to 255 bytes, so its length fits the 8-bit length field.
    std::string Name = P->Name.substr(0, 255);
    WriteValue<uint8_t>(Stream, static_cast<uint8_t>(Name.size()));
    Stream->WriteString(Name);
    WriteValue<uint8_t>(Stream, static_cast<uint8_t>(P->ParamType));
    WriteValue<uint8_t>(Stream, static_cast<uint8_t>(P->DataType));
    if (P->DataType != ftUnknown) {
      std::string Value = EncodeParamValue(P);
      // The check comes before any byte of the value is written, so a value over 2048 bytes raises
      // before its size field.
      if (Value.size() > static_cast<std::size_t>(kMaxStoredParamBytes))
        DatabaseErrorFmt(SParamTooBig, {P->Name, kMaxStoredParamBytes});
      WriteValue<uint16_t>(Stream, static_cast<uint16_t>(Value.size()));
      Stream->WriteString(Value);
    }
    WriteValue<uint8_t>(Stream, P->IsNull ? 1 : 0);
    WriteValue<uint8_t>(Stream, P->Bound ? 1 : 0);
  }
}

// Reads what WriteData writes; version 2 uses 32-bit fields for the count, the name length and the
// value size, and versions 0 and 1 use the narrow ones. Any failure clears the list, so a partly
// read list never remains.
void TVXDBParams::ReadData(TStream* Stream) {
  Clear();
  try {
    const uint16_t Version = ReadValue<uint16_t>(Stream);
    // Versions above 2 are rejected before any parameter is read.
    if (Version > 2) DatabaseError(SBadParamData);
    const bool Wide = Version == 2;
    const uint32_t Count = Wide ? ReadValue<uint32_t>(Stream) : ReadValue<uint16_t>(Stream);
    for (uint32_t I = 0; I < Count; ++I) {
      const uint32_t NameLength = Wide ? ReadValue<uint32_t>(Stream) : ReadValue<uint8_t>(Stream);
      if (NameLength > 255) DatabaseError(SBadParamData);
      std::string Name(NameLength, '\0');
      Stream->ReadBuffer(Name.data(), NameLength);
      const uint8_t ParamType = ReadValue<uint8_t>(Stream);
      const uint8_t DataType = ReadValue<uint8_t>(Stream);
      // Type bytes outside the enumerations' ranges are rejected before they are cast.
      if (ParamType > ptResult || DataType > ftGuid) DatabaseError(SBadParamData);
      auto* P = CreateParam(static_cast<TFieldType>(DataType), Name, static_cast<TParamType>(ParamType));
      if (DataType != ftUnknown) {
        const uint32_t Size = Wide ? ReadValue<uint32_t>(Stream) : ReadValue<uint16_t>(Stream);
        // The size is checked before the buffer is allocated, so a corrupt size cannot request a
        // huge allocation.
        if (Size > static_cast<uint32_t>(kMaxStoredParamBytes)) DatabaseError(SBadParamData);
        std::string Bytes(Size, '\0');
        Stream->ReadBuffer(Bytes.data(), Size);
        P->FValue = DecodeParamValue(P->DataType, Bytes, Name);
      }
      P->IsNull = ReadValue<uint8_t>(Stream) != 0;
      P->Bound = ReadValue<uint8_t>(Stream) != 0;
      // A null parameter drops any decoded value, as Clear does.
      if (P->IsNull) P->FValue = Variant();
    }
  } catch (...) {
    Clear();
    throw;
  }
}
