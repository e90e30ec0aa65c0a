// TDataSet: states, the ring of record buffers, navigation, editing, bookmarks, searches and
// the data events that keep data sources and links informed.
#include <algorithm>
#include <cstring>

#include "platform/core/datetime.h"
#include "platform/core/finally.h"
#include "platform/data/db.h"

namespace {
bool IsEditMode(TDataSetState S) {
  return S == dsEdit || S == dsInsert || S == dsSetKey;
}

}  // namespace

// Runs Body with the state switched to dsCalcFields and FCalcBuffer set to Buffer, then returns
// Body's result. TFinally puts back the previous calc buffer and state even if Body throws.
// SetTempState raises FDisableCount, so no data event raised inside Body reaches a data source.
template <class F>
auto TDataSet::WithCalcBuffer(TRecordBuffer Buffer, F Body) {
  TDataSetState old = SetTempState(dsCalcFields);
  TRecordBuffer oldCalc = FCalcBuffer;
  FCalcBuffer = Buffer;
  TFinally restore([&] {
    FCalcBuffer = oldCalc;
    RestoreState(old);
  });
  return Body();
}

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), FFields(this), FFieldDefs(this) {}

// Each SetDataSet(nullptr) call goes through RemoveDataSource, which takes that source out of
// FDataSources, so the loop below ends. Destroying() has set csDestroying, so the buffer count is
// not worked out again.
TDataSet::~TDataSet() {
  // The derived class has closed the dataset in its own destructor: the buffers and the cursor
  // belong to it and cannot be released from here.
  Destroying();
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // Deletes only the fields whose Owner is this dataset; the loop below handles the rest.
  DestroyFields();
  // Fields made by someone else than the dataset stay with their owner, outside the dataset.
  while (FFields.Count() > 0) FFields.Remove(FFields[FFields.Count() - 1]);
}

// ---- Checks -------------------------------------------------------------------------------------
void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(SDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive) DatabaseError(SDataSetOpen);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly);
}

// Only fields that are required, writable, fkData and not ftAutoInc are checked. The first null
// one raises SFieldRequired, so later null fields are not reported in the same call.
void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < FFields.Count(); ++i) {
    TField* f = FFields[i];
    // An auto-increment value is given by the dataset when the record is stored.
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->DataType() != ftAutoInc &&
        f->IsNull())
      DatabaseErrorFmt(SFieldRequired, {f->DisplayName()});
  }
}

// Runs Operation until it succeeds. On an EDatabaseError the handler may change action: daFail
// (the default, also when there is no handler) rethrows the original error, daAbort calls Abort,
// and any other value loops and runs Operation again. Exceptions that are not EDatabaseError pass
// straight through.
void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      Operation();
      return;
    } catch (EDatabaseError& E) {
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(this, E, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

// ---- States and events --------------------------------------------------------------------------
void TDataSet::SetState(TDataSetState Value) {
  // Does nothing if the state is unchanged. Otherwise clears FModified and sends deUpdateState, so
  // each real state change starts with an unmodified record.
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Switches state quietly: no FModified reset and no event. It raises FDisableCount, so each call
// must be paired with RestoreState given the returned value.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = FState;
  FState = Value;
  ++FDisableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  switch (Event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(Info);
      // Only data and internal-calc fields mark the record modified; a change to a calculated or
      // lookup field does not.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
      // Calculated fields are recomputed on every field change, but only in dsEdit or dsInsert,
      // with AutoCalcFields on and a calc area present.
      if (FState != dsSetKey && FAutoCalcFields && FCalcFieldsSize > 0 &&
          (FState == dsEdit || FState == dsInsert))
        GetCalcFields(ActiveBuffer());
      field->Change();
      break;
    }
    case dePropertyChange:
      FFieldDefs.SetUpdated(false);
      break;
    default:
      break;
  }
  // Iterates over a copy of the list, so a source that detaches during its own event does not
  // disturb the loop.
  if (FDisableCount == 0) {
    std::vector<TDataSource*> sources = FDataSources;
    for (TDataSource* s : sources) s->DataEvent(Event, Info);
  } else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange) {
    FEnableEvent = deLayoutChange;
  }
}

// Only the outermost call records the state and resets the pending event to deDataSetChange;
// nested calls just count.
void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

// Calls made when the count is already zero are ignored. Only the call that brings the count back
// to 0 notifies: first deUpdateState if the state changed meanwhile, then the pending event if the
// dataset was active both before and after. For example, DisableControls, Last, EnableControls
// yields one deDataSetChange.
void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  if (FDisableState != FState) DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

// ---- Opening and closing ------------------------------------------------------------------------
void TDataSet::SetActive(bool Value) {
  // While the component is loading from a stream, the request is only stored; Loaded applies it.
  if (HasState(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value)
    OpenInternal();
  else
    CloseInternal();
}

void TDataSet::OpenInternal() {
  DoBeforeOpen();
  try {
    // True when no fields existed before opening.
    FDefaultFields = FFields.Count() == 0;
    OpenCursor(false);
    // FBuffers is empty here, so this only stores FBufferCount, raised to at least 1. The next
    // call allocates FBufferCount + 1 buffers, for example 2 when FBufferCount was 0; the extra
    // one is the spare that GetRecord fills before a record joins the window.
    SetBufferCount(FBufferCount);
    SetBufListSize(FBufferCount + 1);
    ClearBuffers();
    GetNextRecords();
    // After the first fill the cursor is at the start; EOF is set only when no record could be
    // read.
    FBOF = true;
    FEOF = FRecordCount == 0;
  } catch (...) {
    // A failed open closes the cursor again before the original exception is rethrown.
    try {
      CloseCursor();
    } catch (const std::exception&) {
      // The failure of the open is the one reported.
    }
    throw;
  }
  SetState(dsBrowse);
  DoAfterOpen();
  // AfterScroll runs only when there is a record to be on.
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseInternal() {
  // During destruction the BeforeClose and AfterClose handlers are skipped. Field buffers are
  // freed first, then sources hear the state change while the buffers still exist, then the cursor
  // is closed.
  bool destroying = HasState(csDestroying);
  if (!destroying) DoBeforeClose();
  FreeFieldBuffers();
  SetState(dsInactive);
  CloseCursor();
  if (!destroying) DoAfterClose();
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    BuildFieldDefs();
  else
    OpenDataSet();
}

// Empties the window and frees every buffer, including the spare, before the data itself is
// closed.
void TDataSet::CloseCursor() {
  ClearBuffers();
  SetBufListSize(0);
  CloseDataSet();
  FDefaultFields = false;
}

// Uses the open cursor if there is one; otherwise it opens the cursor in info mode just long
// enough to build the defs. A later dePropertyChange marks the defs as not updated again.
void TDataSet::ReadFieldDefs() {
  if (IsCursorOpen()) {
    BuildFieldDefs();
  } else {
    OpenCursor(true);
    CloseCursor();
  }
  FFieldDefs.SetUpdated(true);
}

// At design time a failure to reopen goes to HandleError; at run time it propagates.
void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!FStreamedActive) return;
  try {
    SetActive(true);
  } catch (...) {
    if (HasState(csDesigning))
      HandleError();
    else
      throw;
  }
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // When a component goes away, every lookup field pointing at it drops its LookupDataSet, and
  // CalculateFields then skips that field.
  if (Operation != opRemove) return;
  for (int i = 0; i < FFields.Count(); ++i) {
    TField* f = FFields[i];
    if (f->LookupDataSet == AComponent) f->LookupDataSet = nullptr;
  }
}

// ---- Fields -------------------------------------------------------------------------------------
void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TFieldDef* d = FFieldDefs.Items(i);
    if (d->FieldClass()) d->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // The fields the dataset made itself (its default fields) go; others only leave the list.
  for (int i = FFields.Count() - 1; i >= 0; --i) {
    TField* f = FFields[i];
    if (f->Owner() == this) delete f;
  }
}

// FCalcFieldsSize is rebuilt from zero on each call. Unbinding (Binding false) zeroes every
// field's number and offset.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  for (int i = 0; i < FFields.Count(); ++i) {
    TField* f = FFields[i];
    if (!Binding) {
      f->FFieldNo = 0;
      f->FOffset = 0;
      continue;
    }
    // An internal-calc field that has a field def is bound like a data field; without one it gets
    // space in the calc area.
    if (f->FieldKind() == fkData ||
        (f->FieldKind() == fkInternalCalc && FFieldDefs.IndexOf(f->FieldName()) >= 0)) {
      int d = FFieldDefs.IndexOf(f->FieldName());
      if (d < 0) DatabaseErrorFmt(SFieldNotFound, {f->FieldName()});
      TFieldDef* def = FFieldDefs.Items(d);
      // A field reads its column's native bytes: its class must fit the column's type.
      bool fits = DefaultFieldClass(def->DataType) == DefaultFieldClass(f->DataType()) ||
                  (f->IsBlob() && IsBlobType(def->DataType));
      if (!fits) DatabaseErrorFmt(SFieldTypeMismatch, {f->DisplayName(), FieldTypeName(def->DataType)});
      f->FFieldNo = def->FieldNo;
    } else {
      // Calculated and lookup values live after the record image: a has-value byte, then the data.
      f->FFieldNo = -1 - i;
      f->FOffset = FCalcFieldsSize;
      // Example: two calc fields with DataSize 4 and 8. The first gets offset 0 and the size
      // becomes 5; the second gets offset 5 and the total becomes 14.
      FCalcFieldsSize += f->DataSize() + 1;
    }
  }
}

// Splits on ';', trims each name and skips empty ones. "A; ;B" gives A and B. "A;" stops after an
// empty last piece, and "" gives an empty list.
void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
  List.clear();
  std::size_t start = 0;
  while (start <= FieldNames.size()) {
    std::size_t end = FieldNames.find(';', start);
    if (end == std::string::npos) end = FieldNames.size();
    std::string name = Trim(std::string_view(FieldNames).substr(start, end - start));
    if (!name.empty()) List.push_back(FieldByName(name));
    start = end + 1;
  }
}

Variant TDataSet::FieldValues(const std::string& FieldNames) const {
  std::vector<TField*> fields;
  GetFieldList(fields, FieldNames);
  // A single name yields the plain value; any other count, including zero, yields an array.
  if (fields.size() == 1) return fields[0]->AsVariant();
  std::vector<Variant> values;
  for (TField* f : fields) values.push_back(f->AsVariant());
  return Variant::Array(std::move(values));
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  // Skipped when there is no calc area and no OnCalcFields handler.
  if (FCalcFieldsSize == 0 && !OnCalcFields) return;
  WithCalcBuffer(Buffer, [&] {
    CalculateFields(Buffer);
    return 0;
  });
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  FCalcBuffer = Buffer;
  // In dsInternalCalc only the handler runs. Otherwise the calc area is cleared and each lookup
  // field is filled in again from its active LookupDataSet.
  if (FState != dsInternalCalc) {
    ClearCalcFields(Buffer);
    for (int i = 0; i < FFields.Count(); ++i) {
      TField* f = FFields[i];
      if (f->FieldKind() != fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active()) continue;
      Variant key = FieldValues(f->KeyFields);
      bool blankKey = key.IsNull();
      // The key is blank if it is null or any array element is null; then no lookup is made and
      // the field stays cleared.
      for (int k = 0; key.IsArray() && k < key.ArrayCount(); ++k) blankKey = blankKey || key[k].IsNull();
      if (!blankKey) f->SetAsVariant(f->LookupDataSet->Lookup(f->LookupKeyFields, key, f->LookupResultField));
    }
  }
  if (OnCalcFields) OnCalcFields(this);
}

// Reads a field as seen in another state, without events; the state is restored even if the read
// throws. SetStateFieldValue below writes in the same way.
Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  TDataSetState old = SetTempState(State);
  TFinally restore([&] { RestoreState(old); });
  return Field->AsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  TDataSetState old = SetTempState(State);
  TFinally restore([&] { RestoreState(old); });
  Field->SetAsVariant(Value);
}

// Date and time fields are converted between TDateTime and the native layout. ftDateTime is stored
// as a double of milliseconds; ftDate and ftTime are stored as 32-bit integers taken from the
// timestamp's Date or Time part. Every other type is copied raw, DataSize bytes.
void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
      if (ToNative) {
        TDateTime dt;
        std::memcpy(&dt, Source, sizeof dt);
        TTimeStamp ts = DateTimeToTimeStamp(dt);
        if (Field->DataType() == ftDateTime) {
          double ms = TimeStampToMSecs(ts);
          std::memcpy(Dest, &ms, sizeof ms);
        } else {
          int32_t v = Field->DataType() == ftDate ? ts.Date : ts.Time;
          std::memcpy(Dest, &v, sizeof v);
        }
      } else {
        TTimeStamp ts;
        if (Field->DataType() == ftDateTime) {
          double ms;
          std::memcpy(&ms, Source, sizeof ms);
          ts = MSecsToTimeStamp(ms);
        } else {
          int32_t v;
          std::memcpy(&v, Source, sizeof v);
          if (Field->DataType() == ftDate) {
            ts.Date = v;
          } else {
            // A time-only value has no date of its own, so DateDelta is put in as the date before
            // converting back.
            ts.Date = DateDelta;
            ts.Time = v;
          }
        }
        TDateTime dt = TimeStampToDateTime(ts);
        std::memcpy(Dest, &dt, sizeof dt);
      }
      break;
    default:
      std::memcpy(Dest, Source, static_cast<std::size_t>(Field->DataSize()));
      break;
  }
}

// ---- The buffer ring ----------------------------------------------------------------------------
TRecordBuffer TDataSet::ActiveBuffer() const {
  // Returns null when the ring is not allocated, for example when the dataset is closed and
  // FBuffers is empty.
  if (FActiveRecord >= static_cast<int>(FBuffers.size())) return nullptr;
  return FBuffers[static_cast<std::size_t>(FActiveRecord)];
}

void TDataSet::SetBufListSize(int Value) {
  if (Value < 0) Value = 0;
  while (static_cast<int>(FBuffers.size()) > Value) {
    TRecordBuffer b = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(b);
  }
  while (static_cast<int>(FBuffers.size()) < Value) FBuffers.push_back(AllocRecordBuffer());
  // One buffer is always the spare, so at most Value - 1 records can be held. Example: Value 3
  // with 5 records, active 4 and current 4 gives 2 records, active 1 and current -1. A current of
  // -1 makes the next SetCurrentRecord reposition the cursor.
  int usable = std::max(0, Value - 1);
  if (FRecordCount > usable) FRecordCount = usable;
  if (FActiveRecord >= std::max(1, FRecordCount)) FActiveRecord = std::max(0, FRecordCount - 1);
  if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
}

void TDataSet::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  // Before the ring exists, the count is only stored; OpenInternal allocates the ring.
  if (FBuffers.empty()) {
    FBufferCount = Value;
    return;
  }
  if (Value == FBufferCount && static_cast<int>(FBuffers.size()) == Value + 1) return;
  if (Value < FRecordCount) {
    // Keep the active record in the smaller window: records before it leave first.
    int drop = std::max(0, FActiveRecord - (Value - 1));
    if (drop > 0) {
      std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.begin() + FRecordCount);
      FActiveRecord -= drop;
      FRecordCount -= drop;
      FCurrentRecord = FCurrentRecord >= drop ? FCurrentRecord - drop : -1;
    }
    if (FRecordCount > Value) {
      FRecordCount = Value;
      if (FCurrentRecord >= Value) FCurrentRecord = -1;
    }
  }
  bool grows = Value > FBufferCount;
  FBufferCount = Value;
  SetBufListSize(Value + 1);
  // A larger window in dsBrowse is filled ahead first, then behind if the cursor is near the end.
  if (grows && FRecordCount > 0 && FState == dsBrowse) {
    GetNextRecords();
    GetPriorRecords();
  }
}

// The ring is sized for the most demanding link across all sources, and is never smaller than 1.
void TDataSet::UpdateBufferCount() {
  int count = 1;
  for (TDataSource* s : FDataSources)
    for (TDataLink* l : s->FDataLinks) count = std::max(count, l->BufferCount());
  SetBufferCount(count);
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::SetCurrentRecord(int Index) {
  if (FCurrentRecord == Index) return;
  // Moves the underlying cursor to the record held in buffer Index, using its bookmark flag. Real
  // and inserted records go through SetToRecordBuffer; BOF and EOF markers go to the matching end.
  // FCurrentRecord caches which buffer the cursor stands on.
  TRecordBuffer b = FBuffers[static_cast<std::size_t>(Index)];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted:
      SetToRecordBuffer(b);
      break;
    case bfBOF:
      MoveToFirst();
      break;
    case bfEOF:
      MoveToLast();
      break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  // The cursor must stand on the last buffered record so that gmNext reads the one after it.
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  // The spare buffer past the filled ones receives the record.
  if (GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  // Example of a full ring with FBufferCount 3: A,B,C plus spare D becomes B,C,D plus spare A, and
  // an active 2 (C) becomes 1, still on C. An active 0 stays 0 because A has left.
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount == FBufferCount) {
    // Full ring: the first record leaves, everything moves up one.
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FRecordCount + 1);
    if (FActiveRecord > 0) --FActiveRecord;
  } else {
    ++FRecordCount;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  // The cursor goes to the first buffered record so that gmPrior reads the one before it.
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The new record goes first; in a full ring the last one falls out.
    std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
    // Example: A,B,C full with spare Z becomes Z,A,B and C becomes the spare. The active index
    // goes up by one to follow its record; if that record was C, which fell out, it stays at the
    // last slot.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  // The spare buffer receives the cursor's record. With rmExact a missing record raises
  // SRecordNotFound. Otherwise the current, next and prior records are tried in turn, and if none
  // can be read the dataset is shown as empty.
  TRecordBuffer spare = FBuffers[static_cast<std::size_t>(FRecordCount)];
  if (Mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Number of records to load before the active one. With rmCenter and FBufferCount 5 it is 2,
  // placing the record mid-window; otherwise the record keeps its old position.
  int count = (Mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  // The record just read becomes the only one in slot 0, then the window is filled behind, ahead,
  // and behind again. TFinally sends deDataSetChange even if a read throws.
  std::swap(FBuffers[0], FBuffers[static_cast<std::size_t>(FRecordCount)]);
  ActivateBuffers();
  TFinally notify([&] { DataEvent(deDataSetChange, 0); });
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  GetPriorRecords();
}

// ---- Navigation ---------------------------------------------------------------------------------
void TDataSet::First() {
  // Any pending edit is posted or cancelled first. TFinally sets BOF and notifies even if reading
  // fails, but AfterScroll runs only on success. Last below is the mirror image.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    TFinally done([&] {
      FBOF = true;
      DataEvent(deDataSetChange, 0);
    });
    MoveToFirst();
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    TFinally done([&] {
      FEOF = true;
      DataEvent(deDataSetChange, 0);
    });
    MoveToLast();
    GetPriorRecord();
    GetPriorRecords();
  }
  DoAfterScroll();
}

// Returns the signed number of records actually moved, or 0 when already at the end in that
// direction. BeforeScroll runs even then; AfterScroll does not.
int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int oldCount = FRecordCount;
    int scrolled = 0;
    {
      // scrolled counts ring rotations: -1 for each forward read into a full ring, +1 for each
      // backward one. Links use it to shift their windows. If the record count changed,
      // deDataSetChange is sent instead.
      TFinally notify([&] {
        if (FRecordCount != oldCount)
          DataEvent(deDataSetChange, 0);
        else
          DataEvent(deDataSetScroll, scrolled);
      });
      while (Distance > 0) {
        // Inside the window only the active index moves; at its edge a record is read.
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          int before = FRecordCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (FRecordCount == before) --scrolled;
          FActiveRecord = FRecordCount - 1;
        }
        --Distance;
        ++moved;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          int before = FRecordCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (FRecordCount == before) ++scrolled;
          FActiveRecord = 0;
        }
        ++Distance;
        --moved;
      }
    }
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // The cursor is put on the active record before the refresh, so Resync(0) can find it; Resync
  // runs even if RefreshCursor throws.
  UpdateCursorPos();
  TFinally resync([&] { Resync(0); });
  RefreshCursor();
}

// ---- Editing ------------------------------------------------------------------------------------
void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Links hear deCheckBrowseMode first. A pending edit or insert is then pushed into the fields by
  // UpdateRecord, and posted if modified or cancelled if not.
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  // dsSetKey counts as an edit mode here. deUpdateRecord makes each link run UpdateData, so
  // controls write their values into the fields.
  if (!IsEditMode(FState)) DatabaseError(SNotEditing);
  DataEvent(deUpdateRecord, 0);
}

// Handlers may throw here to stop the insert before any buffer is touched.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // The state is dsInsert before FillNewRecord so OnNewRecord can assign fields. On failure the
  // cursor is repositioned, the dataset returns to browsing and is reread, and the error is
  // rethrown.
  SetState(dsInsert);
  try {
    FillNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set while filling the new record are defaults, not the user's changes.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::PrepareInsertBuffer() {
  TBookmark neighbour;
  // The active record's bookmark is copied before the rotation moves buffers around.
  if (FRecordCount > 0) {
    neighbour.assign(static_cast<std::size_t>(FBookmarkSize), '\0');
    GetBookmarkData(ActiveBuffer(), neighbour.data());
  }
  // The new record is made in the spare buffer first: one that cannot be made (its defaults refused)
  // leaves the records shown as they were. It then goes in at the active position; the records from
  // there move down one.
  InitRecordBuffer(FBuffers[static_cast<std::size_t>(FRecordCount)]);
  // Example: FBufferCount 4, records A,B,C, active 1, spare S. The result is A,S,B,C with 4
  // records. In a full ring of 3 the same rotation pushes C into the spare slot and the count
  // stays 3.
  std::rotate(FBuffers.begin() + FActiveRecord, FBuffers.begin() + FRecordCount,
              FBuffers.begin() + FRecordCount + 1);
  TRecordBuffer b = ActiveBuffer();
  // The new record remembers the record it stands before, so that the cursor can go back there.
  if (FRecordCount == 0)
    SetBookmarkFlag(b, bfBOF);
  else
    SetBookmarkData(b, neighbour.data());
  if (FRecordCount < FBufferCount) ++FRecordCount;
  // The current index follows its record; if that record fell out of the window the index becomes
  // -1.
  if (FCurrentRecord >= FActiveRecord) ++FCurrentRecord;
  if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  FBOF = false;
  FEOF = false;
}

void TDataSet::PrepareAppendBuffer() {
  // Made in the spare buffer before the records shown are let go, as for an insert.
  InitRecordBuffer(FBuffers[static_cast<std::size_t>(FRecordCount)]);
  std::swap(FBuffers[0], FBuffers[static_cast<std::size_t>(FRecordCount)]);
  ClearBuffers();
  TRecordBuffer b = FBuffers[0];
  // bfEOF makes GetPriorRecord's SetCurrentRecord(0) call MoveToLast, so the prior records read
  // are the last ones of the data. With FBufferCount 3 the window ends as X,Y,New, and the active
  // index follows New to 2.
  SetBookmarkFlag(b, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  FEOF = true;
}

void TDataSet::Insert() {
  BeginInsertAppend();
  PrepareInsertBuffer();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  PrepareAppendBuffer();
  EndInsertAppend();
}

void TDataSet::Edit() {
  // Does nothing while already editing; on an empty dataset it inserts instead.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // OnEditError may ask for the edit to be retried.
  CheckOperation(
      [this] {
        UpdateCursorPos();
        EditRecord();
      },
      OnEditError);
  // Calculated fields are refreshed before the state changes to dsEdit.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::Post() {
  // Raises unless in an edit mode; in dsSetKey it returns after UpdateRecord.
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // The required-field check runs inside CheckOperation, so OnPostError can retry after fixing
  // values. Only an edited record has a cursor position to move to.
  CheckOperation(
      [this] {
        CheckRequiredFields();
        if (FState == dsEdit) UpdateCursorPos();
        PostRecord();
      },
      OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // The cursor goes to the active record before the edit lock is released, and Resync then rereads
  // the window without the dropped record.
  UpdateCursorPos();
  ReleaseEditLock();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // An unposted insert is dropped by Cancel rather than deleted.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty);
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(
      [this] {
        UpdateCursorPos();
        DeleteCurrentRecord();
      },
      OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  // Values map to fields by position. An empty Variant leaves its field unchanged, and more values
  // than fields raises before any field is set.
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing);
  if (static_cast<int>(Values.size()) > FFields.Count()) DatabaseError(SFieldIndexError);
  for (std::size_t i = 0; i < Values.size(); ++i)
    if (!Values[i].IsEmpty()) FFields[static_cast<int>(i)]->SetAsVariant(Values[i]);
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing);
  // Only fkData fields are cleared.
  for (int i = 0; i < FFields.Count(); ++i)
    if (FFields[i]->FieldKind() == fkData) FFields[i]->Clear();
}

void TDataSet::AddOrInsertRecord(const std::vector<Variant>& Values, bool Append) {
  BeginInsertAppend();
  if (Append)
    PrepareAppendBuffer();
  else
    PrepareInsertBuffer();
  // Unlike Insert, the record is stored at once through AddRecord and never waits in dsInsert.
  // FillNewRecord runs before SetFields, so the values passed override OnNewRecord defaults.
  SetState(dsInsert);
  // A failure leaves no half-made record behind: the dataset goes back to browsing.
  TOnError back([this] {
    try {
      FreeFieldBuffers();
      UpdateCursorPos();
      SetState(dsBrowse);
      Resync(0);
    } catch (const std::exception&) {
      // The failure of the insert is the one reported.
    }
  });
  FillNewRecord();
  SetFields(Values);
  DoBeforePost();
  CheckOperation(
      [&] {
        CheckRequiredFields();
        AddRecord(ActiveBuffer(), Append);
      },
      OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
  DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
  AddOrInsertRecord(Values, true);
}
void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
  AddOrInsertRecord(Values, false);
}

void TDataSet::FreeFieldBuffers() {
  // BLOBs written for the record just posted or dropped are closed; the next record starts clean.
  for (int i = 0; i < FFields.Count(); ++i) {
    auto* blob = dynamic_cast<TBlobField*>(FFields[i]);
    if (!blob || !blob->Modified()) continue;
    blob->SetModified(false);
    CloseBlob(blob);
  }
}

void TDataSet::InitRecordBuffer(TRecordBuffer Buffer) {
  InitRecordDefaults(Buffer);
  ClearCalcFields(Buffer);
  // bfInserted makes SetCurrentRecord use SetToRecordBuffer and keeps BookmarkAvailable false for
  // this buffer.
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::FillNewRecord() {
  if (OnNewRecord) OnNewRecord(this);
}

// ---- Bookmarks ----------------------------------------------------------------------------------
bool TDataSet::BookmarkAvailable() {
  // Only a buffer flagged bfCurrent holds a real record with a bookmark.
  return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  // Returns an empty bookmark when none is available; otherwise FBookmarkSize bytes.
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark b(static_cast<std::size_t>(FBookmarkSize), '\0');
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // An empty bookmark is ignored without scroll events. Otherwise the record is centred in the
  // window, and rmExact raises if it cannot be read.
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  GotoBookmark(static_cast<const void*>(Bookmark.data()));
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& Bookmark) {
  (void)Bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
  // An empty bookmark sorts after any non-empty one. Others are ordered by std::string::compare,
  // with the result reduced to -1, 0 or 1.
  if (B1.empty() && B2.empty()) return 0;
  if (B1.empty()) return 1;
  if (B2.empty()) return -1;
  int c = B1.compare(B2);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  (void)Buffer;
  return false;
}

TStream* TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  (void)Field;
  (void)Mode;
  return nullptr;
}

int TDataSet::Translate(const char* Src, char* Dest, bool ToOem) {
  (void)ToOem;
  // Copies Src and its terminating zero unchanged when Dest is a different buffer, and returns the
  // length without the terminator.
  std::size_t n = std::strlen(Src);
  if (Dest != Src) std::memcpy(Dest, Src, n + 1);
  return static_cast<int>(n);
}

// ---- Filters ------------------------------------------------------------------------------------
void TDataSet::SetFilterText(const std::string& Value) {
  FFilterText = Value;
}
void TDataSet::SetFiltered(bool Value) {
  FFiltered = Value;
}
void TDataSet::SetFilterOptions(TFilterOptions Value) {
  FFilterOptions = Value;
}
void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  FOnFilterRecord = Value;
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  (void)Restart;
  (void)GoForward;
  return false;
}

bool TDataSet::FindFirst() {
  // FFound keeps the result of the latest Find call. Restart is true for FindFirst and FindLast.
  return FFound = FindRecord(true, true);
}
bool TDataSet::FindNext() {
  return FFound = FindRecord(false, true);
}
bool TDataSet::FindPrior() {
  return FFound = FindRecord(false, false);
}
bool TDataSet::FindLast() {
  return FFound = FindRecord(true, false);
}

// ---- Searches -----------------------------------------------------------------------------------
bool TDataSet::FieldMatches(TField* Field, const Variant& Key, TLocateOptions Options) {
  bool isNull = Field->IsNull();
  // A clear key matches only a null field; a null field never matches any other key.
  if (Key.IsClear()) return isNull;
  if (isNull) return false;
  if (Field->DataType() == ftString || Field->DataType() == ftFixedChar || Field->DataType() == ftMemo ||
      Field->DataType() == ftWideString) {
    std::string value = Field->AsString();
    std::string key = Key.AsString();
    // With loPartialKey only the key's length is compared, so the value "Smithson" matches the key
    // "Smith".
    if ((Options & loPartialKey) && value.size() > key.size()) value.resize(key.size());
    return (Options & loCaseInsensitive) ? AnsiSameText(value, key) : value == key;
  }
  return VarSameValue(Field->AsVariant(), Key);
}

bool TDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  // Several fields need an array with at least as many elements; a single field uses KeyValues
  // whole.
  if (fields.size() > 1 && (!KeyValues.IsArray() || KeyValues.ArrayCount() < static_cast<int>(fields.size())))
    DatabaseError(SFieldIndexError);
  // Scans from the first record into TempBuffer, outside the window, so the records shown are
  // untouched. On success the cursor stands on the match; the cursor position is marked changed up
  // front so a later SetCurrentRecord repositions it.
  CursorPosChanged();
  TRecordBuffer buf = TempBuffer();
  MoveToFirst();
  while (GetRecord(buf, gmNext, true) == grOK) {
    // The test reads the candidate record through the calc buffer.
    bool match = WithCalcBuffer(buf, [&] {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const Variant& key = fields.size() == 1 ? KeyValues : KeyValues[static_cast<int>(i)];
        if (!FieldMatches(fields[i], key, Options)) return false;
      }
      return true;
    });
    if (match) return true;
  }
  return false;
}

bool TDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  // BeforeScroll runs even when nothing is found; the window and AfterScroll change only on
  // success.
  DoBeforeScroll();
  bool found = LocateRecord(KeyFields, KeyValues, Options);
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                         const std::string& ResultFields) {
  // Uses exact, case-sensitive matching and no scroll events. The result is read from TempBuffer,
  // which holds the match, and Null is returned when nothing matches.
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Variant::Null();
  return WithCalcBuffer(TempBuffer(), [&] { return FieldValues(ResultFields); });
}

// ---- Master/detail ------------------------------------------------------------------------------
bool TDataSet::IsLinkedTo(TDataSource* ADataSource) {
  // Walks up the chain of masters; a chain longer than the number of links cannot end.
  for (int guard = 0; ADataSource && guard < 10000; ++guard) {
    TDataSet* ds = ADataSource->DataSet();
    if (!ds) return false;
    if (ds == this) return true;
    ADataSource = ds->GetDataSource();
  }
  // Reaching the guard counts as linked, which refuses the link; a chain that reaches null is not
  // linked.
  return ADataSource != nullptr;
}

void TDataSet::AddDataSource(TDataSource* Source) {
  FDataSources.push_back(Source);
  // Recomputed because the new source's links may need a larger ring; removal skips this during
  // destruction.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
  if (!HasState(csDestroying)) UpdateBufferCount();
}
