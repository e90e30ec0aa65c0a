// The physical sort of a result table: the data file rewrites its records in key order, and the
// status index, whose keys name the records' new places, is built again. The index file's backup.
#include <cstring>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_cursor_files.h"
#include "dbengine/storage/data_cursor_internal.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/index_page.h"

void TDataCursor::SortTable(const std::vector<int>& KeyFields, const std::vector<bool>& Descending,
                            bool CaseIns, bool Distinct, bool Group, const TSortGroupCallbacks& Callbacks) {
  CheckOpen();
  CheckExclusive();
  if (!HasNoPrimaryKey() || GetIndexCount() > 0) return;
  RunWrite([&]() {
    TDataFile* D = DataFile();
    // The sort reads the descending marks of the data file's descriptors; they are set for this
    // sort only.
    std::vector<std::pair<TFieldDescriptor*, uint8_t>> Marks;
    for (size_t I = 0; I < KeyFields.size(); ++I) {
      TFieldDescriptor* F = D->FieldByNumber(KeyFields[I]);
      if (F == nullptr) Fail(ecInvalidField, std::to_string(KeyFields[I]));
      Marks.emplace_back(F, F->Bytes[kFieldDescKeyDescendingOffset]);
      F->Bytes[kFieldDescKeyDescendingOffset] = I < Descending.size() && Descending[I] ? 1 : 0;
    }
    std::string Temp;
    if (Directory != nullptr && Directory->Session != nullptr) Temp = Directory->Session->GetPrivateDir();
    try {
      TableFileAccess(Table)->SortRecords(KeyFields, CaseIns, Distinct, Group, Callbacks, Temp);
    } catch (...) {
      for (auto& [F, Old] : Marks) F->Bytes[kFieldDescKeyDescendingOffset] = Old;
      throw;
    }
    for (auto& [F, Old] : Marks) F->Bytes[kFieldDescKeyDescendingOffset] = Old;
    // Records changed places: every slot's status key is made again. Renumbered records (no
    // auto-increment field) have them in ascending order: they go onto the end of the index in
    // pieces, instead of each taking its way down the tree.
    TIndexFile* X = IndexFile();
    IndexFreeTree(*X, this, kStatusIndex);
    bool Ascending = true;
    for (const TFieldDescriptor& F : D->Fields) Ascending = Ascending && !F.IsAutoInc();
    std::vector<uint8_t> Image;
    uint8_t Key[kCursorKeyBufferSize];
    uint32_t Live = 0;
    const size_t KeyLength = static_cast<size_t>(SlotKeyLength(kStatusIndex));
    constexpr size_t kPiece = 4096;
    std::vector<uint8_t> Keys;
    std::vector<uint32_t> Numbers;
    auto AppendPiece = [&]() {
      if (Numbers.empty()) return;
      if (IndexAppendKeys(*X, this, kStatusIndex, Keys.data(), Numbers.data(), Numbers.size()) !=
          Numbers.size())
        Fail(ecIndexCorrupt);
      Keys.clear();
      Numbers.clear();
    };
    for (uint32_t N = 1; N < D->NextRecord(); ++N) {
      if (!ReadRecordImage(N, Image)) continue;
      if (Image[0] == 0) ++Live;
      BuildStatusKey(Image.data(), Key);
      if (!Ascending) {
        InsertKeyInto(kStatusIndex, Key, N);
        continue;
      }
      Keys.insert(Keys.end(), Key, Key + KeyLength);
      Numbers.push_back(N);
      if (Numbers.size() == kPiece) AppendPiece();
    }
    AppendPiece();
    X->SetRecordCount(Live);
    FlushChanges();
    RebuildVisibleSet();
    MoveFirst();
    MoveBy(-1);
    ReadCurrentRecord();
  });
}

// ---- Index file backup ------------------------------------------------------------------------------------

void TDataCursor::BackupIndexFile() {
  CheckOpen();
  CheckExclusive();
  CheckWritable();
  TReadBracket Bracket(this);
  Table->BackupIndexFile();
}

void TDataCursor::RestoreIndexFile(bool Skip, bool DeleteBackup) {
  CheckOpen();
  CheckExclusive();
  TReadBracket Bracket(this);
  Table->RestoreIndexFile(Skip, DeleteBackup);
  if (Skip) return;
  // The index state held by this cursor described the replaced file.
  StoreChangeCounts();
  BumpTableGeneration(Table);
  if (!IsNaturalOrder() && IndexNo != kStatusIndex && IndexNo > GetIndexCount()) IndexNo = 0;
  SetIndexNo(IndexNo);
  MoveFirst();
  MoveBy(-1);
  ReadCurrentRecord();
}
