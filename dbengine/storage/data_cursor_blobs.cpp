// The cursor's physical field access, field map replacement and BLOB access: open BLOBs are held
// by the cursor under negative handles that stand in the record buffer instead of the stored link
// until the record is written.
#include <algorithm>
#include <cstring>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_cursor_files.h"
#include "dbengine/storage/data_cursor_internal.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "platform/core/sysutils.h"

namespace {
// Each BLOB slot in a record buffer holds a flag byte, a 32-bit link at byte 1 and a 32-bit
// revision at byte 5. A positive link is the first block of a stored chain, a negative link is the
// handle of a BLOB open on this cursor, and zero means no value.
int32_t LinkAt(const uint8_t* Buffer, const uint8_t* Desc) {
  return static_cast<int32_t>(LoadU32(Buffer + FieldDescOffset(Desc) + 1));
}
uint32_t RevisionAt(const uint8_t* Buffer, const uint8_t* Desc) {
  return LoadU32(Buffer + FieldDescOffset(Desc) + 5);
}
// Writes the final form of a slot: the flag is 1 and the revision is kept only for a positive
// link, so a zero link stores flag 0 and revision 0.
void StoreBlobValue(uint8_t* Buffer, const uint8_t* Desc, int32_t Link, uint32_t Revision) {
  uint8_t* Slot = Buffer + FieldDescOffset(Desc);
  Slot[0] = Link > 0 ? 1 : 0;
  StoreU32(Slot + 1, static_cast<uint32_t>(Link));
  StoreU32(Slot + 5, Link > 0 ? Revision : 0);
}
}  // namespace

// ---- Physical fields and the field map -------------------------------------------------------------------

void TDataCursor::GetPhysicalFieldDesc(int FieldNo, uint8_t* Desc) {
  // The caller's Desc must hold kFieldDescriptorSize bytes; an unknown field number fails rather
  // than returning.
  const uint8_t* D = FieldByNumber(FieldNo);
  if (D == nullptr) Fail(ecInvalidField, std::to_string(FieldNo));
  std::memcpy(Desc, D, kFieldDescriptorSize);
}

void TDataCursor::GetPhysicalField(int FieldNo, const uint8_t* Buffer, bool& IsBlank, void* Dest) {
  const uint8_t* D = FieldByNumber(FieldNo);
  if (D == nullptr) Fail(ecInvalidField, std::to_string(FieldNo));
  // The size callback lets a field read report the length of a BLOB open under the handle in the
  // buffer; OpenBlobSize answers -1 for any link that is not an open handle.
  GetFieldValue(D, Buffer, IsBlank, Dest, [this](int32_t L) { return OpenBlobSize(L); });
}

void TDataCursor::PutPhysicalField(int FieldNo, uint8_t* Buffer, bool Internal, const void* Source) {
  const uint8_t* D = FieldByNumber(FieldNo);
  if (D == nullptr) Fail(ecInvalidField, std::to_string(FieldNo));
  // The value is converted with the cursor's LanguageID and SortID, and open BLOB sizes come from
  // the same callback as on reads.
  PutFieldValue(D, Buffer, Source, Internal, LanguageID, SortID,
                [this](int32_t L) { return OpenBlobSize(L); });
}

int TDataCursor::GetFieldDescByName(const std::string& Name) {
  TFieldDescriptor* D = DataFile()->FieldByName(Trim(Name));
  // The name is trimmed before lookup; 0 means no field of that name.
  return D != nullptr ? D->Number() : 0;
}

void TDataCursor::SetFieldMap(const std::vector<std::array<uint8_t, 768>>& Descs) {
  // Validation runs on a copy, so the caller's descriptors stay untouched.
  std::vector<std::array<uint8_t, 768>> Checked = Descs;
  // A field map may mark calculated fields on any cursor (a stored table never holds them).
  CheckFieldDefinitions(TableName, LanguageID, SortID, Checked, false, true);
  const std::string Base = RemoveFileExt(TableName);
  uint16_t Size = static_cast<uint16_t>(DataFile()->RecordSize());
  std::vector<TFieldDescriptor> Map(Checked.size());
  bool Computed = false;
  for (size_t I = 0; I < Checked.size(); ++I) {
    TFieldDescriptor& F = Map[I];
    std::memcpy(F.Bytes, Checked[I].data(), kFieldDescriptorSize);
    // Calculated fields and fields the table does not store get room after the table's record.
    if (F.Calculated() || F.Number() > DataFile()->FieldCount()) {
      if (F.Calculated()) Computed = true;
      F.SetOffset(Size);
      Size = static_cast<uint16_t>(Size + F.DataSize() + 1);
    }
    // Every entry gets a qualified name of the form Base.Name, cut to 100 characters.
    std::string Qualified = Base + "." + F.Name();
    if (Qualified.size() > 100) Qualified.resize(100);
    StoreShortString(F.Bytes + kFieldDescQualifiedOffset, 100, Qualified);
  }
  FieldDescs = std::move(Map);
  // Clearing before resizing gives every map entry a fresh, empty calculation slot with the same
  // index as its descriptor.
  FCalculations.clear();
  FCalculations.resize(FieldDescs.size());
  FieldCount = static_cast<uint16_t>(FieldDescs.size());
  HasComputedFields = Computed;
  RecordBufferSize = Size;
  // The current record buffer is resized to cover the appended slots.
  CurrentRecord.resize(RecordBufferSize);
}

// ---- Open BLOBs -------------------------------------------------------------------------------------------

TDataCursor::TOpenBlob* TDataCursor::FindOpenBlob(int32_t Handle) {
  // Handles are always negative, so a stored positive link never matches an entry here.
  for (auto& B : FOpenBlobs)
    if (B->Handle == Handle) return B.get();
  return nullptr;
}

int64_t TDataCursor::OpenBlobSize(int32_t Link) {
  TOpenBlob* B = FindOpenBlob(Link);
  // Returning -1 tells "not an open BLOB" apart from an open BLOB of size 0.
  return B != nullptr ? static_cast<int64_t>(B->Data.size()) : -1;
}

const uint8_t* TDataCursor::BlobDesc(int FieldNo, bool Physical) {
  // Physical selects the table's own field by number; otherwise the field map entry is used,
  // range-checked to 1..FieldCount. A field that is not of BLOB type also yields null.
  const uint8_t* D = Physical ? FieldByNumber(FieldNo)
                              : (FieldNo >= 1 && FieldNo <= FieldCount ? MapEntry(FieldNo) : nullptr);
  return D != nullptr && D[kFieldDescTypeOffset] == ftBlob ? D : nullptr;
}

uint16_t TDataCursor::OpenBlobOf(int FieldNo, const uint8_t* Buffer, bool Physical, TOpenBlob*& Blob) {
  Blob = nullptr;
  const uint8_t* D = BlobDesc(FieldNo, Physical);
  if (D == nullptr) return ecInvalidBlobField;
  int32_t Link = LinkAt(Buffer, D);
  // Only a negative link is looked up, so a stored link, a zero link or a handle that is no longer
  // open all give ecInvalidBlobHandle with Blob left null.
  Blob = Link < 0 ? FindOpenBlob(Link) : nullptr;
  return Blob != nullptr ? 0 : ecInvalidBlobHandle;
}

uint16_t TDataCursor::OpenBlob(int FieldNo, uint8_t* Buffer, bool KeepOnRelease, bool Physical,
                               uint8_t Option2) {
  TReadBracket Bracket(this);
  const uint8_t* D = BlobDesc(FieldNo, Physical);
  if (D == nullptr) return ecInvalidBlobField;
  const int32_t Link = LinkAt(Buffer, D);
  // Reopening a BLOB that is already open only updates KeepOnRelease and makes no second copy.
  if (Link < 0) {
    TOpenBlob* B = FindOpenBlob(Link);
    if (B == nullptr) return ecInvalidBlobOffset;
    B->KeepOnRelease = KeepOnRelease;
    return 0;
  }
  if (FOpenBlobs.size() >= static_cast<size_t>(kMaxOpenBlobs)) return ecTooManyBlobs;
  auto B = std::make_unique<TOpenBlob>();
  B->FieldNo = GetU16(D + kFieldDescNumberOffset);
  B->StoredLink = Link;
  B->Revision = RevisionAt(Buffer, D);
  B->KeepOnRelease = KeepOnRelease;
  B->Option2 = Option2;
  // A zero link opens an empty BLOB; a positive link loads the whole chain into memory, and the
  // reader is given the slot's revision and field number.
  if (Link > 0) {
    TBlobFile* F = TableFileAccess(Table)->BlobFile();
    if (F == nullptr) Fail(ecBlobsCorrupt);
    TBlobBuffer Read;
    Read.Cursor = this;
    Read.FirstBlock = static_cast<uint32_t>(Link);
    Read.Revision = B->Revision;
    Read.FieldNumber = B->FieldNo;
    F->ReadBlob(Read);
    B->Data = std::move(Read.Data);
  }
  // The counter wraps before reaching the int32 limit, so handles run from -1 to -0x7FFFFFFE and
  // are never zero or positive.
  if (FNextBlobId >= 0x7FFFFFFE) FNextBlobId = 0;
  B->Handle = -(++FNextBlobId);
  // Only the link bytes are replaced by the handle; the stored link and revision are kept in the
  // entry so CloseBlob and StoreBlobFields can restore them.
  StoreU32(Buffer + FieldDescOffset(D) + 1, static_cast<uint32_t>(B->Handle));
  FOpenBlobs.push_back(std::move(B));
  return 0;
}

uint16_t TDataCursor::CloseBlob(int FieldNo, uint8_t* Buffer, bool Physical) {
  CheckOpen();
  TOpenBlob* B = nullptr;
  uint16_t Code = OpenBlobOf(FieldNo, Buffer, Physical, B);
  if (Code != 0) return Code;
  const uint8_t* D = BlobDesc(FieldNo, Physical);
  // Putting back the stored link discards any unwritten changes to the BLOB.
  StoreU32(Buffer + FieldDescOffset(D) + 1, static_cast<uint32_t>(B->StoredLink));
  FOpenBlobs.erase(
      std::find_if(FOpenBlobs.begin(), FOpenBlobs.end(), [B](const auto& P) { return P.get() == B; }));
  return 0;
}

uint16_t TDataCursor::ReadBlob(int FieldNo, const uint8_t* Buffer, bool Physical, int64_t& Count,
                               int64_t Length, void* Dest, int64_t Offset) {
  CheckOpen();
  TOpenBlob* B = nullptr;
  Count = 0;
  uint16_t Code = OpenBlobOf(FieldNo, Buffer, Physical, B);
  if (Code != 0) return Code;
  const int64_t Size = static_cast<int64_t>(B->Data.size());
  // Negative arguments return ecEndOfBlob with Count left at 0.
  if (Offset < 0 || Length < 0) return ecEndOfBlob;
  // With Size 10, Offset 8 and Length 5 the request ends at 13, so 2 bytes are copied and
  // ecEndOfBlob is returned; with Offset 12, Count is 0.
  if (Size >= Offset + Length) {
    Count = Length;
  } else {
    // A request running past the end gets every byte that remains, the last single one included.
    Code = ecEndOfBlob;
    Count = Size > Offset ? Size - Offset : 0;
  }
  if (Count >= 1) std::memcpy(Dest, B->Data.data() + Offset, static_cast<size_t>(Count));
  return Code;
}

uint16_t TDataCursor::WriteBlob(int FieldNo, const uint8_t* Buffer, bool Physical, int64_t Length,
                                const void* Source, int64_t Offset) {
  CheckOpen();
  TOpenBlob* B = nullptr;
  uint16_t Code = OpenBlobOf(FieldNo, Buffer, Physical, B);
  if (Code != 0) return Code;
  // The end of the write is limited to 0x7FFFFFFF; writing past the current end grows the buffer,
  // so Size 4 with Offset 10 and Length 2 becomes 12 bytes.
  if (Offset < 0 || Length < 0 || Offset + Length > 0x7FFFFFFF) return ecInvalidBlobLength;
  if (Offset + Length > static_cast<int64_t>(B->Data.size()))
    B->Data.resize(static_cast<size_t>(Offset + Length));
  if (Length >= 1) std::memcpy(B->Data.data() + Offset, Source, static_cast<size_t>(Length));
  // A zero-length write still marks the BLOB modified, so StoreBlobFields will rewrite it.
  B->Modified = true;
  return 0;
}

uint16_t TDataCursor::TruncateBlob(int FieldNo, const uint8_t* Buffer, bool Physical, int64_t NewSize) {
  CheckOpen();
  TOpenBlob* B = nullptr;
  uint16_t Code = OpenBlobOf(FieldNo, Buffer, Physical, B);
  if (Code != 0) return Code;
  if (NewSize < 0 || NewSize > 0x7FFFFFFF) return ecInvalidBlobLength;
  // NewSize may be larger or smaller than the current size.
  B->Data.resize(static_cast<size_t>(NewSize));
  B->Modified = true;
  return 0;
}

uint16_t TDataCursor::GetBlobSize(int FieldNo, const uint8_t* Buffer, bool Physical, int64_t& Size) {
  CheckOpen();
  TOpenBlob* B = nullptr;
  Size = 0;
  uint16_t Code = OpenBlobOf(FieldNo, Buffer, Physical, B);
  if (Code == 0) Size = static_cast<int64_t>(B->Data.size());
  return Code;
}

void TDataCursor::FreeBlobs(bool All) {
  CheckOpen();
  // Walking backwards keeps the indices of unvisited entries valid across erases; without All,
  // BLOBs opened with KeepOnRelease stay open.
  for (size_t I = FOpenBlobs.size(); I-- > 0;)
    if (All || !FOpenBlobs[I]->KeepOnRelease)
      FOpenBlobs.erase(FOpenBlobs.begin() + static_cast<std::ptrdiff_t>(I));
}

// ---- BLOBs of written records
// --------------------------------------------------------------------------------

void TDataCursor::StoreBlobFields(uint8_t* Image, const uint8_t* OldImage, uint32_t RecordNo) {
  // Resolves every BLOB slot of the image to a stored link before the record is written. A
  // modified open BLOB is written as a chain, an unmodified one reverts to its stored link, and a
  // chain owned by another record is copied. A chain the old image held and the new one no longer
  // does is freed.
  TBlobFile* F = TableFileAccess(Table)->BlobFile();
  std::vector<int32_t> Released;
  for (const TFieldDescriptor& Field : DataFile()->Fields) {
    if (Field.Type() != ftBlob) continue;
    const uint8_t* D = Field.Bytes;
    int32_t Link = LinkAt(Image, D);
    uint32_t Revision = RevisionAt(Image, D);
    const int32_t OldLink = OldImage != nullptr ? LinkAt(OldImage, D) : 0;
    const uint32_t OldRevision = OldImage != nullptr ? RevisionAt(OldImage, D) : 0;
    bool Done = false;
    if (Link < 0) {
      TOpenBlob* B = FindOpenBlob(Link);
      if (B == nullptr) Fail(ecInvalidBlobOffset);
      Released.push_back(Link);
      if (B->Modified) {
        if (F == nullptr) Fail(ecBlobsCorrupt);
        // The old chain is reused only when the BLOB was opened from the very link that the old
        // record holds.
        const bool InPlace = OldImage != nullptr && OldLink > 0 && B->StoredLink == OldLink;
        // An emptied BLOB stores nothing; the old chain is then freed below because the link
        // differs.
        if (B->Data.empty()) {
          Link = 0;
          Revision = 0;
        } else {
          TBlobBuffer W;
          W.Cursor = this;
          W.Modified = true;
          W.RecordNumber = RecordNo;
          W.FieldNumber = Field.Number();
          W.FirstBlock = InPlace ? static_cast<uint32_t>(OldLink) : 0;
          W.Revision = InPlace ? OldRevision : DataFile()->NextBlobRevision();
          W.Data = B->Data;
          F->WriteBlob(W);
          Link = static_cast<int32_t>(W.FirstBlock);
          Revision = W.Revision;
        }
        Done = true;
      } else {
        Link = B->StoredLink;
        Revision = B->Revision;
      }
    }
    // This reaches stored links that differ from the old image's link, including reverted handles
    // and links copied from other records' buffers.
    if (!Done && Link > 0 && !(OldImage != nullptr && Link == OldLink)) {
      // A value that belongs to another record is copied: two records never share a chain.
      if (F == nullptr) Fail(ecBlobsCorrupt);
      TBlobBuffer R;
      R.Cursor = this;
      R.FirstBlock = static_cast<uint32_t>(Link);
      R.Revision = Revision;
      F->ReadBlob(R);
      R.FirstBlock = 0;
      R.Revision = DataFile()->NextBlobRevision();
      R.RecordNumber = RecordNo;
      R.FieldNumber = Field.Number();
      R.Modified = true;
      if (R.Data.empty()) {
        Link = 0;
      } else {
        F->WriteBlob(R);
        Link = static_cast<int32_t>(R.FirstBlock);
        Revision = R.Revision;
      }
    }
    // When an in-place write keeps the first block, the links match and nothing is freed.
    if (OldLink > 0 && OldLink != Link && F != nullptr) {
      uint32_t First = static_cast<uint32_t>(OldLink);
      F->FreeBlobChain(this, false, false, RecordNo, OldRevision, First);
    }
    StoreBlobValue(Image, D, Link, Revision);
  }
  // Handles are dropped only after every field is resolved, so each B used above stays valid
  // throughout the loop.
  for (int32_t H : Released)
    FOpenBlobs.erase(
        std::remove_if(FOpenBlobs.begin(), FOpenBlobs.end(), [H](const auto& P) { return P->Handle == H; }),
        FOpenBlobs.end());
}

// Without a BLOB file nothing is freed; only positive links own chains.
void TDataCursor::FreeRecordBlobs(const uint8_t* Image, uint32_t RecordNo) {
  TBlobFile* F = TableFileAccess(Table)->BlobFile();
  if (F == nullptr) return;
  for (const TFieldDescriptor& Field : DataFile()->Fields) {
    if (Field.Type() != ftBlob) continue;
    int32_t Link = LinkAt(Image, Field.Bytes);
    if (Link <= 0) continue;
    uint32_t First = static_cast<uint32_t>(Link);
    F->FreeBlobChain(this, false, false, RecordNo, RevisionAt(Image, Field.Bytes), First);
  }
}

uint32_t TDataCursor::GetBlobRevision(int FieldNo, const uint8_t* Buffer, bool Physical) {
  CheckOpen();
  const uint8_t* D = BlobDesc(FieldNo, Physical);
  if (D == nullptr) Fail(ecInvalidBlobField);
  // The revision is read from the slot as it stands, so for an open BLOB it still holds the stored
  // value.
  return RevisionAt(Buffer, D);
}

void TDataCursor::SetBlobRevision(int FieldNo, uint8_t* Buffer, bool Physical, uint32_t Revision) {
  CheckOpen();
  const uint8_t* D = BlobDesc(FieldNo, Physical);
  if (D == nullptr) Fail(ecInvalidBlobField);
  // Only the revision bytes are changed; the flag and link are left as they are.
  StoreU32(Buffer + FieldDescOffset(D) + 5, Revision);
}
