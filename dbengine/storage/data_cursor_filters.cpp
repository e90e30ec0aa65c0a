// The cursor's filters and its visible record set: the range and live-record sets built from
// index key ranges, the evaluation of filters over whole bitmaps or single records, index order
// over a bitmap, calculated fields and the cursor clone.
#include <algorithm>
#include <cstring>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_cursor_files.h"
#include "dbengine/storage/data_cursor_internal.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/index_page.h"
#include "platform/core/sysutils.h"

namespace {

// Releases a held index position also when a walk raises.
class TPositionHolder {
 public:
  // Binds the holder to the page store whose seek will fill Pos; the destructor releases Pos
  // against that same store.
  TPositionHolder(TPageStore& Store) : FStore(Store) {}
  ~TPositionHolder() {
    try {
      IndexRelease(FStore, Pos);
    } catch (const std::exception&) {
      // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
    }
  }
  TPositionHolder(const TPositionHolder&) = delete;
  TPositionHolder& operator=(const TPositionHolder&) = delete;
  TIndexPosition Pos;

 private:
  TPageStore& FStore;
};

// The status index's key is five bytes long; SlotKeyLength and FillKey take it from here, since
// that slot has no descriptor to ask.
constexpr int kStatusKeyLength = 5;

// Inverts a set over records 1..RecordCount; the bits beyond it stay clear.
void InvertSet(TRecordsBitmap& B) {
  B.Invert();
  // Invert also flips the padding bits between RecordCount and BitCount; clearing them keeps
  // counts and searches off records that do not exist. Example: RecordCount 5, BitCount 8, so bits
  // 6 to 8 are cleared again after the inversion.
  for (int32_t R = B.RecordCount + 1; R <= B.BitCount; ++R) B.ClearBit(R);
}
// Bounds the retries after an index change aborts a walk; past it the index is reported corrupt
// instead of looping on.
constexpr int kMaxRestarts = 1000;

}  // namespace

// ---- Key ranges -----------------------------------------------------------------------------------------

int32_t TDataCursor::PhysicalRecordCount() {
  // Record numbers run from 1 to NextRecord - 1 and include deleted slots: NextRecord 11 gives 10.
  return static_cast<int32_t>(DataFile()->NextRecord()) - 1;
}

int32_t TDataCursor::LiveRecordCount() {
  // Unlike PhysicalRecordCount, this is the count of live records that the index file keeps.
  return static_cast<int32_t>(IndexFile()->GetRecordCount());
}

int TDataCursor::SlotKeyLength(uint8_t Slot) {
  if (Slot == kStatusIndex) return kStatusKeyLength;
  return IndexFile()->Descriptor(Slot)->KeyLength();
}

// Adds one to the key read as a big-endian number, carrying through 0xFF bytes: {0x01, 0xFF}
// becomes {0x02, 0x00}. An all-0xFF key is left unchanged, since no greater key of that length
// exists.
void TDataCursor::IncrementKey(uint8_t* Key, int Length) {
  bool AllHigh = true;
  for (int I = 0; I < Length; ++I)
    if (Key[I] != 0xFF) AllHigh = false;
  if (AllHigh) return;
  for (int I = Length - 1; I >= 0; --I) {
    if (Key[I] != 0xFF) {
      ++Key[I];
      return;
    }
    Key[I] = 0x00;
  }
}

// Subtracts one with borrow: {0x02, 0x00} becomes {0x01, 0xFF}. An all-zero key stays as it is,
// having no smaller key.
void TDataCursor::DecrementKey(uint8_t* Key, int Length) {
  bool AllLow = true;
  for (int I = 0; I < Length; ++I)
    if (Key[I] != 0x00) AllLow = false;
  if (AllLow) return;
  for (int I = Length - 1; I >= 0; --I) {
    if (Key[I] != 0x00) {
      --Key[I];
      return;
    }
    Key[I] = 0xFF;
  }
}

// Counts the keys from Low to High inclusive from the ordinals of two seeks instead of walking
// them. An index change during either seek sets Aborted and returns 0, so the caller can retry.
int32_t TDataCursor::CountKeyRangeOn(uint8_t Slot, const uint8_t* Low, const uint8_t* High, bool& Aborted) {
  Aborted = false;
  const int Len = SlotKeyLength(Slot);
  // Low above High is an empty range, not an error.
  if (CompareKeysFor(Slot, Low, High, Len) > 0) return 0;
  try {
    TPositionHolder First(*IndexFile());
    // No key at or after Low means nothing lies in the range.
    if (!IndexSeekKey(*IndexFile(), this, Slot, Low, Len, First.Pos)) return 0;
    const int64_t FirstOrdinal = First.Pos.Ordinal;
    // The last key not above High is the one before the first key above it (no key made by
    // adding one to High's bytes: under a collation that is no next key).
    TPositionHolder Last(*IndexFile());
    IndexSeekKey(*IndexFile(), this, Slot, High, Len, Last.Pos, true);
    const int64_t LastOrdinal = Last.Pos.Ordinal - 1;
    // Example: the first key is at ordinal 4 and the first key above High is at 9, so LastOrdinal
    // is 8 and the count is 5. With no key between them, LastOrdinal falls below FirstOrdinal and
    // the count is 0.
    if (FirstOrdinal < 1 || LastOrdinal < FirstOrdinal) return 0;
    return static_cast<int32_t>(LastOrdinal - FirstOrdinal + 1);
  } catch (const EIndexChanged&) {
    Aborted = true;
    return 0;
  }
}

// Resizes and clears Bitmap, then walks the index forward from Low and sets the bit of each record
// whose key is not above High. On EIndexChanged Aborted is set, and the bitmap may hold only part
// of the range.
void TDataCursor::MarkKeyRangeOn(uint8_t Slot, const uint8_t* Low, const uint8_t* High, bool& Aborted,
                                 TRecordsBitmap& Bitmap) {
  Aborted = false;
  const int32_t N = PhysicalRecordCount();
  // At least one bit, so an empty table still gets a sized bitmap.
  Bitmap.SetRecordCount(std::max(N, 1));
  Bitmap.ClearAll();
  const int Len = SlotKeyLength(Slot);
  if (CompareKeysFor(Slot, Low, High, Len) > 0) return;
  try {
    TPositionHolder H(*IndexFile());
    bool Has = IndexSeekKey(*IndexFile(), this, Slot, Low, Len, H.Pos);
    while (Has) {
      if (CompareKeysFor(Slot, H.Pos.Key(), High, Len) > 0) break;
      const uint32_t R = H.Pos.RecordNumber();
      // Record numbers outside 1..N, which the bitmap cannot hold, are skipped.
      if (R >= 1 && static_cast<int64_t>(R) <= N) Bitmap.SetBit(static_cast<int32_t>(R));
      Has = IndexStep(*IndexFile(), this, Slot, H.Pos, true);
    }
  } catch (const EIndexChanged&) {
    Aborted = true;
  }
}

int32_t TDataCursor::CountKeyRange(const uint8_t* Low, const uint8_t* High, bool& Aborted) {
  return CountKeyRangeOn(IndexNo, Low, High, Aborted);
}

void TDataCursor::MarkKeyRange(const uint8_t* Low, const uint8_t* High, bool& Aborted,
                               TRecordsBitmap& Bitmap) {
  MarkKeyRangeOn(IndexNo, Low, High, Aborted, Bitmap);
}

// Fills Key from its 1-based byte From to the end with the lowest or highest values of the index's
// order. Without a language, or on the status index, these are plain 0x00 or 0xFF bytes. Otherwise
// each field's leading byte gets 0 or 1, and a text field's data gets the collation's ends,
// CollationMap[0] or CollationMap[255].
void TDataCursor::FillKey(uint8_t Slot, uint8_t* Key, int From, bool High) {
  const int Len = Slot == kStatusIndex ? kStatusKeyLength : SlotKeyLength(Slot);
  // From 0 and From 1 both mean the whole key; bytes before Start keep their values.
  const int Start = std::max(From, 1) - 1;
  const uint8_t Plain = High ? 0xFF : 0x00;
  if (Slot == kStatusIndex || LanguageID == 0) {
    if (Start < Len) std::memset(Key + Start, Plain, static_cast<size_t>(Len - Start));
    return;
  }
  const TIndexDescriptor* D = IndexFile()->Descriptor(Slot);
  int Pos = 0;
  for (int I = 0; I < D->FieldCount() && Pos < Len; ++I) {
    const uint8_t* F = FieldByNumber(D->FieldNumber(I));
    if (F == nullptr) break;
    const int Size = FieldDescDataSize(F);
    const bool Text = F[kFieldDescTypeOffset] == ftString;
    // Each field takes its data size plus one leading byte, and Pos is where the field starts.
    // Example: with sizes 4 and 10 the fields start at 0 and 5, so From 6 (Start 5) leaves the
    // first field alone and refills the second from its leading byte.
    for (int B = Pos; B < Pos + Size + 1 && B < Len; ++B) {
      if (B < Start) continue;
      if (B == Pos)
        Key[B] = High ? 1 : 0;
      else
        Key[B] = Text ? (High ? CollationMap[255] : CollationMap[0]) : Plain;
    }
    Pos += Size + 1;
  }
  // Bytes past the last described field, or past a field whose descriptor is missing, get the
  // plain fill.
  for (int B = std::max(Pos, Start); B < Len; ++B) Key[B] = Plain;
}

void TDataCursor::FillKeyLow(uint8_t Slot, uint8_t* Key, int From) {
  FillKey(Slot, Key, From, false);
}

void TDataCursor::FillKeyHigh(uint8_t Slot, uint8_t* Key, int From) {
  FillKey(Slot, Key, From, true);
}

// Returns the first slot whose first field is FieldNo and that ascends both overall and on that
// field, or -1 if there is none. For a text field the case sensitivity must equal CaseIns unless
// AnyCase is set. Slot 0 is skipped when the table has no primary key.
int TDataCursor::FindIndexOnField(int FieldNo, bool CaseIns, bool AnyCase) {
  TIndexFile* X = IndexFile();
  const uint8_t* F = FieldByNumber(FieldNo);
  if (F == nullptr) return -1;
  const bool Text = F[kFieldDescTypeOffset] == ftString;
  for (int S = HasNoPrimaryKey() ? 1 : 0; S <= GetIndexCount(); ++S) {
    const TIndexDescriptor* D = X->Descriptor(S);
    if (D->FieldCount() < 1 || D->FieldNumber(0) != FieldNo) continue;
    if (D->Descending() || D->FieldDescending(0)) continue;
    if (Text && !AnyCase && D->CaseInsensitive() != CaseIns) continue;
    return S;
  }
  return -1;
}

// ---- Scans ------------------------------------------------------------------------------------------------

void TDataCursor::FilterBitmap(TRecordsBitmap& Bitmap,
                               const std::function<bool(const uint8_t* Record, uint32_t RecordNo)>& Test,
                               bool& Aborted, int Mode) {
  // Clears the bit of each record that is deleted, unreadable or fails Test. In Mode 10 only the
  // bits already set are visited, so the test narrows the given bitmap. In any other mode all bits
  // are set first and every record 1..N is tested.
  Aborted = false;
  const int32_t N = PhysicalRecordCount();
  // The bitmap grows when needed but is never shrunk here.
  if (Bitmap.RecordCount < std::max(N, 1)) Bitmap.SetRecordCount(std::max(N, 1));
  if (Mode != 10) Bitmap.SetAll();
  std::vector<uint8_t> Image;
  int32_t R = 0, Pos = 0;
  for (;;) {
    if (Mode == 10) {
      // FindNext moves R to the next set bit; the checks before and after it stop the walk at the
      // last physical record.
      if (R >= N || !Bitmap.FindNext(R, 1, Pos) || R > N) break;
    } else if (++R > N) {
      break;
    }
    // A nonzero first byte marks a record that is not live.
    if (!ReadRecordImage(static_cast<uint32_t>(R), Image) || Image[0] != 0) {
      Bitmap.ClearBit(R);
      continue;
    }
    // Calculated fields are filled into the image first, so the test can read them.
    if (HasComputedFields) ComputeCalculatedFields(Image.data());
    if (!Test(Image.data(), static_cast<uint32_t>(R))) Bitmap.ClearBit(R);
  }
}

// ---- Filter list ------------------------------------------------------------------------------------------

bool TDataCursor::AnyActiveFilter() {
  for (TFilter* F : Filters)
    if (F->Active) return true;
  return false;
}

// True when filters hold the visible set while records are listed in index order through
// FVisibleKeys.
bool TDataCursor::KeyedBitmapOrder() {
  return BitmapOrder && !IsNaturalOrder();
}

TFilter* TDataCursor::ListedFilter(TFilterHandle Handle) {
  for (TFilter* F : Filters)
    if (F == Handle) return F;
  // A handle that is not in this cursor's list fails before it is ever dereferenced.
  Fail(ecInvalidFilterHandle);
}

void TDataCursor::FreeFilters() {
  // The list is emptied before any filter is deleted, so Filters never holds a deleted pointer.
  std::vector<TFilter*> Old;
  Old.swap(Filters);
  for (TFilter* F : Old) delete F;
}

// The condition comes from compiled Text first, then from a given Tree; a callback alone is the
// last choice, and any condition drops the callback. The returned handle is the filter itself.
TFilterHandle TDataCursor::AddFilter(void* Data, const std::string& Text, bool NoPartialCompare, bool CaseIns,
                                     bool Flag, bool EvaluateLast, TFilterCallback Callback, bool Optimise,
                                     std::unique_ptr<TCursorCondition> Tree) {
  CheckOpen();
  // A cursor that is not active refuses filters with the invalid-handle code.
  if (!Active) Fail(ecInvalidFilterHandle);
  if (static_cast<int>(Filters.size()) >= kMaxCursorFilters) Fail(ecTooManyFilters);
  std::unique_ptr<TCursorCondition> Condition;
  if (!Text.empty()) {
    TCursorExpressionCompiler* C = CursorExpressionCompiler();
    if (C == nullptr)
      RaiseEngineError(ecFilterError, TableName, std::string(), std::string(),
                       "filter expressions are not available");
    Condition = C->CompileCondition(*this, Text, NoPartialCompare, CaseIns);
    if (!Condition)
      RaiseEngineError(ecFilterError, TableName, std::string(), std::string(), "filter expression is empty");
    Callback = nullptr;
  } else if (Tree) {
    Condition = std::move(Tree);
    Callback = nullptr;
  } else if (!Callback) {
    RaiseEngineError(ecFilterError, TableName, std::string(), std::string(), "filter expression is empty");
  }
  auto* F = new TFilter(this, std::move(Callback), Data, Optimise, EvaluateLast, std::move(Condition));
  F->Flag = Flag;
  // Filters evaluated last stay behind all others.
  auto At = Filters.end();
  // Example: with filters A and B, where B is evaluated last, a new filter C that is not goes
  // before B, giving A, C, B.
  if (!EvaluateLast)
    At = std::find_if(Filters.begin(), Filters.end(), [](const TFilter* G) { return G->EvaluateLast; });
  Filters.insert(At, F);
  return F;
}

void TDataCursor::DropFilter(TFilterHandle Handle) {
  // A null handle drops every filter. Either way, the visible set is rebuilt afterwards and the
  // cursor is repositioned.
  TReadBracket Bracket(this);
  if (Handle == nullptr) {
    FreeFilters();
  } else {
    TFilter* F = ListedFilter(Handle);
    Filters.erase(std::find(Filters.begin(), Filters.end(), F));
    delete F;
  }
  AfterFilterChange();
}

void TDataCursor::ActivateFilter(TFilterHandle Handle) {
  TReadBracket Bracket(this);
  // A null handle targets all filters. Targets is a copy, so the rollback below deactivates the
  // same filters this call activated.
  std::vector<TFilter*> Targets;
  if (Handle == nullptr)
    Targets = Filters;
  else
    Targets.push_back(ListedFilter(Handle));
  for (TFilter* F : Targets) F->Activate();
  try {
    AfterFilterChange();
  } catch (...) {
    // A filter that could not be evaluated does not stay active over a half-built bitmap.
    for (TFilter* F : Targets) F->Deactivate();
    try {
      AfterFilterChange();
    } catch (const std::exception&) {
      // The evaluation's own error is the one to report; the filters are inactive already.
    }
    // The evaluation's error is rethrown after the visible set has been rebuilt without these
    // filters.
    throw;
  }
}

void TDataCursor::DeactivateFilter(TFilterHandle Handle) {
  TReadBracket Bracket(this);
  if (Handle == nullptr) {
    // Deactivated filters stay in the list and can be activated again.
    for (TFilter* F : Filters) F->Deactivate();
  } else {
    ListedFilter(Handle)->Deactivate();
  }
  AfterFilterChange();
}

void TDataCursor::SetFilterExpression(std::unique_ptr<TCursorCondition> Tree, TFilterHandle Handle) {
  CheckOpen();
  // A null tree leaves the filter as it was.
  if (!Tree) return;
  TReadBracket Bracket(this);
  TFilter* F = ListedFilter(Handle);
  // Only an active filter that has an expression can take a new one.
  if (!F->Active || F->IsCallback) Fail(ecInvalidFilterHandle);
  F->SetExpression(std::move(Tree));
  AfterFilterChange();
}

// ---- The visible set --------------------------------------------------------------------------------------

void TDataCursor::BuildRangeAndLiveSets(int32_t N) {
  // Every bitmap is sized to N records, at least 1. RangeSet then gets the records whose key lies
  // in the range, and LiveSet the records that are not deleted. An index change during any walk
  // restarts the whole build, up to kMaxRestarts times.
  for (TRecordsBitmap* B : Bitmaps) B->SetRecordCount(std::max(N, 1));
  if (N == 0) {
    RangeSet()->ClearAll();
    LiveSet()->ClearAll();
    return;
  }
  bool Aborted = false;
  for (int Try = 0;; ++Try) {
    if (Try > kMaxRestarts) Fail(ecIndexCorrupt);
    // Natural order ignores the range, so the range set stays empty and is never ANDed in.
    if (!RangeActive || IsNaturalOrder()) {
      RangeSet()->ClearAll();
    } else {
      // C is the number of index positions in the range; an empty range (RangeFirst 0) gives 0.
      // Example: N 100 with positions 11..80 gives C 70 > 30, so the 30 keys outside are walked
      // instead of the 70 inside.
      const int32_t C = (RangeFirst < 1 || RangeLast < 1) ? 0 : RangeLast - RangeFirst + 1;
      if (C > N - C) {
        // Most records lie inside: the records outside are marked and the result inverted.
        uint8_t Low[kCursorKeyBufferSize], High[kCursorKeyBufferSize];
        TRecordsBitmap* Above = GetRecordsBitmap();
        try {
          // Low is the first possible key in the index's direction, and High is the key just
          // before RangeStartKey.
          std::memset(Low, Descending ? 0xFF : 0x00, sizeof Low);
          std::memcpy(High, RangeStartKey, kCursorKeyBufferSize);
          if (Descending)
            IncrementKey(High, KeySize);
          else
            DecrementKey(High, KeySize);
          // A range that starts at the lowest key has nothing below it.
          bool Below = CompareKeys(RangeStartKey, Low, KeySize) != 0;
          if (Below)
            MarkKeyRangeOn(IndexNo, Low, High, Aborted, *RangeSet());
          else {
            RangeSet()->ClearAll();
          }
          if (!Aborted) {
            std::memcpy(Low, RangeEndKey, kCursorKeyBufferSize);
            std::memset(High, Descending ? 0x00 : 0xFF, sizeof High);
            if (Descending)
              DecrementKey(Low, KeySize);
            else
              IncrementKey(Low, KeySize);
            // Likewise, a range that ends at the highest key has nothing above it.
            if (CompareKeys(RangeEndKey, High, KeySize) != 0) {
              MarkKeyRangeOn(IndexNo, Low, High, Aborted, *Above);
              RangeSet()->OrWith(*Above);
            }
          }
          // The inversion also sets records that have no key in this index, such as deleted ones;
          // ANDing with LiveSet removes them later.
          InvertSet(*RangeSet());
        } catch (...) {
          // Above comes from a pool and goes back to it on both paths.
          PutRecordsBitmap(Above);
          throw;
        }
        PutRecordsBitmap(Above);
      } else {
        MarkKeyRangeOn(IndexNo, RangeStartKey, RangeEndKey, Aborted, *RangeSet());
      }
    }
    // A partial mark cannot be used, so the build restarts.
    if (Aborted) continue;
    // The status index holds every slot: the deleted ones are marked, the rest are live.
    uint8_t Low[kStatusKeyLength] = {1, 0, 0, 0, 0};
    uint8_t High[kStatusKeyLength] = {1, 0xFF, 0xFF, 0xFF, 0xFF};
    // Keys that start with byte 1 belong to deleted records, since DeleteRecord sets that byte.
    // Marking them and then inverting leaves the live set.
    MarkKeyRangeOn(kStatusIndex, Low, High, Aborted, *LiveSet());
    if (Aborted) continue;
    InvertSet(*LiveSet());
    return;
  }
}

// The filter's bitmap starts from the live records, narrowed by the range, so only records that
// could be visible are tested. A filter evaluated last is further narrowed by each active filter
// listed before it, except in Mode 2. Restart reports that the whole evaluation must begin again.
void TDataCursor::EvaluateFilter(TFilter* F, bool Narrow, bool& Restart) {
  Restart = false;
  const int32_t N = PhysicalRecordCount();
  F->Bitmap->SetRecordCount(std::max(N, 1));
  F->Bitmap->CopyFrom(*LiveSet());
  if (RangeActive && !IsNaturalOrder()) F->Bitmap->AndWith(*RangeSet());
  if (Narrow && F->EvaluateLast && F->Mode != 2) {
    for (TFilter* G : Filters) {
      if (G == F) break;
      if (!G->Active) continue;
      G->Bitmap->SetRecordCount(std::max(N, 1));
      F->Bitmap->AndWith(*G->Bitmap);
    }
  }
  F->Evaluate(Restart);
}

void TDataCursor::EvaluateAllFilters() {
  // Blocks reentry while filters are evaluated; the flag is cleared on both the normal and the
  // error path.
  if (FFilterBusy) return;
  FFilterBusy = true;
  try {
    for (int Try = 0;; ++Try) {
      if (Try > kMaxRestarts) Fail(ecIndexCorrupt);
      const int32_t N = PhysicalRecordCount();
      // Each pass rebuilds the base sets, since the index change that forced the restart may have
      // changed them.
      BuildRangeAndLiveSets(N);
      bool Restart = false;
      if (N > 0) {
        for (TFilter* F : Filters) {
          if (!F->Active) continue;
          EvaluateFilter(F, true, Restart);
          if (Restart) break;
        }
      }
      if (!Restart) break;
    }
  } catch (...) {
    FFilterBusy = false;
    throw;
  }
  FFilterBusy = false;
  // This runs only after the flag is cleared, because CombineVisibleSet returns early while it is
  // set.
  CombineVisibleSet();
}

void TDataCursor::CombineVisibleSet() {
  // Without bitmap order the visible set is the index range, and nothing needs combining.
  if (FFilterBusy || !BitmapOrder) return;
  const int32_t N = PhysicalRecordCount();
  TRecordsBitmap* V = VisibleSet();
  FVisibleKeys.clear();
  // An empty table gets a one-bit cleared set and a count of zero.
  if (N < 1) {
    V->SetRecordCount(1);
    V->ClearAll();
    VisibleCount = 0;
    return;
  }
  V->SetRecordCount(N);
  LiveSet()->SetRecordCount(N);
  // The visible set is live AND range (index order only) AND each active filter's bitmap. Every
  // set is first sized to N so the ANDs line up.
  V->CopyFrom(*LiveSet());
  if (RangeActive && !IsNaturalOrder()) {
    RangeSet()->SetRecordCount(N);
    V->AndWith(*RangeSet());
  }
  for (TFilter* F : Filters) {
    if (!F->Active) continue;
    F->Bitmap->SetRecordCount(N);
    V->AndWith(*F->Bitmap);
  }
  VisibleCount = V->CountSet();
  // In index order the visible records are then listed in key order, which also sets VisibleCount
  // again.
  if (!IsNaturalOrder()) BuildVisibleKeys();
}

// Walks the index from the range start, or from ordinal 1, and records the ordinal and record
// number of each key whose record is visible, in key order. A change during the walk discards the
// partial list and starts over. VisibleCount ends as the list's length.
void TDataCursor::BuildVisibleKeys() {
  FVisibleKeys.clear();
  TRecordsBitmap* V = VisibleSet();
  if (VisibleCount > 0) {
    for (int Try = 0;; ++Try) {
      if (Try > kMaxRestarts) Fail(ecIndexCorrupt);
      try {
        TPositionHolder H(*IndexFile());
        bool Has = RangeActive ? IndexSeekKey(*IndexFile(), this, IndexNo, RangeStartKey, KeySize, H.Pos)
                               : IndexSeekOrdinal(*IndexFile(), this, IndexNo, 1, H.Pos);
        while (Has) {
          if (RangeActive && CompareKeys(H.Pos.Key(), RangeEndKey, KeySize) > 0) break;
          const uint32_t R = H.Pos.RecordNumber();
          if (R >= 1 && static_cast<int64_t>(R) <= V->RecordCount && V->GetBit(static_cast<int32_t>(R)))
            FVisibleKeys.push_back({static_cast<int32_t>(H.Pos.Ordinal), R});
          Has = IndexStep(*IndexFile(), this, IndexNo, H.Pos, true);
        }
        break;
      } catch (const EIndexChanged&) {
        FVisibleKeys.clear();
      }
    }
  }
  VisibleCount = static_cast<int32_t>(FVisibleKeys.size());
}

void TDataCursor::LoadVisibleKey(int32_t Position) {
  // Position is 1-based within FVisibleKeys, and the caller keeps it within 1..size.
  const TVisibleKey& K = FVisibleKeys[static_cast<size_t>(Position - 1)];
  LoadOrdinal(K.Ordinal);
  // The entry's record number and list position replace what LoadOrdinal set from the index.
  CurrentRecordNumber = K.Record;
  SequenceNumber = Position;
}

void TDataCursor::AfterFilterChange() {
  // A cursor with both ends set has no record to return to, so it is placed before the first
  // record instead of being repositioned.
  const bool WasEmpty = AtBOF && AtEOF;
  RebuildVisibleSet();
  if (WasEmpty) {
    MoveFirst();
    MoveBy(-1);
    ReadCurrentRecord();
  } else {
    Reposition();
  }
}

// Builds the current index's key from the image and tests it against both range ends, inclusive.
bool TDataCursor::RecordKeyInRange(const uint8_t* Image) {
  uint8_t Key[kCursorKeyBufferSize];
  BuildKey(Image, Key);
  return CompareKeys(Key, RangeStartKey, KeySize) >= 0 && CompareKeys(Key, RangeEndKey, KeySize) <= 0;
}

// Updates the sets for one changed record without a full rebuild. The live bit comes from the
// image's first byte and the range bit from its key. Each active filter retests the record, and
// the visible bit and count change only when its visibility changed. A null image means the record
// was deleted.
void TDataCursor::UpdateVisibleRecord(uint32_t RecNo, const uint8_t* Image) {
  if (!BitmapOrder || RecNo == 0) return;
  // The sets grow to include RecNo even when it lies beyond the current physical count.
  const int32_t N = std::max(PhysicalRecordCount(), static_cast<int32_t>(RecNo));
  for (TRecordsBitmap* B : Bitmaps)
    if (B->RecordCount < N) B->SetRecordCount(N);
  const int32_t R = static_cast<int32_t>(RecNo);
  const bool Live = Image != nullptr && Image[0] == 0;
  bool Visible = Live;
  if (Live)
    LiveSet()->SetBit(R);
  else
    LiveSet()->ClearBit(R);
  if (RangeActive && !IsNaturalOrder()) {
    const bool In = Live && RecordKeyInRange(Image);
    if (In)
      RangeSet()->SetBit(R);
    else
      RangeSet()->ClearBit(R);
    Visible = Visible && In;
  }
  for (TFilter* F : Filters) {
    if (!F->Active) continue;
    if (Live) {
      // The image is copied at the full buffer size and its calculated fields are computed in the
      // copy, so the caller's buffer is left unchanged.
      std::vector<uint8_t> Copy(Image, Image + RecordBufferSize);
      if (HasComputedFields) ComputeCalculatedFields(Copy.data());
      F->TestRecord(RecNo, Copy.data());
    } else {
      F->ExcludeRecord(RecNo);
    }
    if (F->Bitmap->RecordCount < R) F->Bitmap->SetRecordCount(R);
    Visible = Visible && F->Bitmap->GetBit(R);
  }
  TRecordsBitmap* V = VisibleSet();
  const bool Was = V->GetBit(R);
  if (Visible && !Was) {
    V->SetBit(R);
    ++VisibleCount;
  } else if (!Visible && Was) {
    V->ClearBit(R);
    --VisibleCount;
  }
  // Index order relists the visible keys, since the record's key and so its place may have moved.
  if (!IsNaturalOrder()) BuildVisibleKeys();
}

// ---- Calculated fields ------------------------------------------------------------------------------------

void TDataCursor::SetFieldCalculation(int FieldNo, std::unique_ptr<TCursorCalculation> Calculation) {
  CheckOpen();
  const uint8_t* D = MapEntry(FieldNo);
  // Only a field whose descriptor marks it as calculated takes a calculation; FieldNo is 1-based.
  if (D[kFieldDescCalculatedOffset] == 0) Fail(ecInvalidField, std::to_string(FieldNo));
  // The list grows to one entry per field on first use.
  if (FCalculations.size() < FieldDescs.size()) FCalculations.resize(FieldDescs.size());
  FCalculations[static_cast<size_t>(FieldNo - 1)] = std::move(Calculation);
  // The current record, if there is one, is recomputed at once so it shows the new value.
  if (Active && !CurrentRecord.empty() && !(AtBOF || AtEOF)) ComputeCalculatedFields(CurrentRecord.data());
}

void TDataCursor::ComputeCalculatedFields(uint8_t* Record) {
  CheckOpen();
  // InCallback stops a calculation that reads the cursor from starting the computation again; it
  // is reset on every exit.
  if (!HasComputedFields || InCallback) return;
  InCallback = true;
  try {
    for (size_t I = 0; I < FCalculations.size() && I < FieldDescs.size(); ++I) {
      // Fields without a calculation keep the bytes they had.
      if (!FCalculations[I] || !FieldDescs[I].Calculated()) continue;
      FCalculations[I]->Compute(*this, Record, FieldDescs[I]);
    }
  } catch (...) {
    InCallback = false;
    throw;
  }
  InCallback = false;
}

// ---- Clone ------------------------------------------------------------------------------------------------

void TDataCursor::SetPasswordHandler(void* Session, std::function<bool(void* Session)> Handler) {
  // An empty handler clears the request handler.
  if (!Handler) {
    OnPasswordRequest = nullptr;
    return;
  }
  // The session pointer is captured and passed to the handler; the cursor argument is ignored.
  OnPasswordRequest = [Session, Handler = std::move(Handler)](TDataCursor*) { return Handler(Session); };
}

// Opens a second cursor on the same table and copies over the field map, calculations, index,
// range and filters, then moves it to this cursor's record. For an encrypted table the password is
// lent to the session for the open and taken back afterwards on both paths. The caller owns the
// returned cursor.
TDataCursor* TDataCursor::CloneCursor() {
  TReadBracket Bracket(this);
  auto C = std::make_unique<TDataCursor>(Directory);
  TDataSession* S = Directory != nullptr ? Directory->Session : nullptr;
  std::string AddedPassword;
  // Only a password the session lacks is added, so removing it afterwards leaves the session as it
  // was.
  if (S != nullptr && DataFile()->Encrypted() && !S->HasPassword(DataFile()->Password())) {
    AddedPassword = DataFile()->Password();
    S->AddPassword(AddedPassword);
  }
  try {
    C->SetTableName(TableName);
    C->SetExclusive(Exclusive);
    C->SetCloned(Exclusive);
    C->SetReadOnly(ReadOnly);
    C->SetInMemory(InMemory);
    C->Open();
    std::vector<std::array<uint8_t, 768>> Map(FieldDescs.size());
    for (size_t I = 0; I < FieldDescs.size(); ++I) std::memcpy(Map[I].data(), FieldDescs[I].Bytes, 768);
    C->SetFieldMap(Map);
    for (size_t I = 0; I < FCalculations.size(); ++I)
      if (FCalculations[I]) C->SetFieldCalculation(static_cast<int>(I + 1), FCalculations[I]->Clone(*C));
    if (IsNaturalOrder())
      C->SwitchIndex(IndexNo);
    else
      C->SetIndexName(IndexName);
    // The range keys are copied as raw bytes, and the positions are recomputed on the clone's
    // index.
    if (RangeActive && !IsNaturalOrder()) {
      std::memcpy(C->RangeStartKey, RangeStartKey, kCursorKeyBufferSize);
      std::memcpy(C->RangeEndKey, RangeEndKey, kCursorKeyBufferSize);
      C->RangeActive = true;
      C->ComputeRange();
    }
    for (TFilter* F : Filters) {
      // Empty text makes AddFilter take the cloned tree or, when there is none, the callback. Mode
      // and active state are copied afterwards.
      TFilterHandle H =
          C->AddFilter(F->CallbackData, std::string(), false, false, F->Flag, F->EvaluateLast, F->Callback,
                       F->Optimise, F->Condition ? F->Condition->Clone(*C) : nullptr);
      H->Mode = F->Mode;
      if (F->Active) H->Activate();
    }
    // The set is rebuilt once, after all filters are in, and the clone is placed before its first
    // record. Only when this cursor stands on a record is that position passed on.
    C->RebuildVisibleSet();
    C->MoveFirst();
    C->MoveBy(-1);
    C->ReadCurrentRecord();
    if (!(AtBOF || AtEOF)) C->SetToCursor(this);
  } catch (...) {
    if (!AddedPassword.empty()) S->RemovePassword(AddedPassword);
    throw;
  }
  if (!AddedPassword.empty()) S->RemovePassword(AddedPassword);
  return C.release();
}
