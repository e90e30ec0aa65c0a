/*
 * Stores variable-length values as chains of fixed-size blocks behind a 512-byte header, and keeps
 * recently used blocks in a cache that writes modified ones back in runs of consecutive offsets.
 * ReadBlob, WriteBlob and FreeBlobChain walk a chain one block at a time through GetBlock, which
 * pins a block and reads it, with read-ahead, on a miss, and through ReleaseBlock, which unpins
 * it. AllocateBlock takes the head of the free chain, or appends at the end offset when that chain
 * is empty. The header holds a change count that ReadHeader, HeaderChanged and WriteHeader compare
 * and advance. SetBlockSize has to run before Open or CreateFile, and each pinned block has to be
 * released.
 */
#include "dbengine/storage/blob_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "platform/core/sysutils.h"

// ---- TBlobBlock ---------------------------------------------------------------------------------------

TBlobBlock::~TBlobBlock() {
  EngineFree(Data);
}

int TBlobBlock::Capacity() const {
  // A block without an owner has capacity 0, so Reset and Blank skip its data, and any non-empty
  // PutData or GetData raises.
  return Owner != nullptr ? Owner->DataPerBlock() : 0;
}

void TBlobBlock::Reset() {
  // Offset and the Saved fields stay as they are, so a reset block still knows its place in the
  // file.
  Previous = Next = Revision = TotalLength = 0;
  Used = 0;
  if (Data != nullptr) std::memset(Data, 0, static_cast<size_t>(Capacity()));
}

bool TBlobBlock::Blank() const {
  // The header fields are checked first and the data only after them, and the scan stops at the
  // first non-zero byte.
  if (Previous != 0 || Next != 0 || Revision != 0 || TotalLength != 0 || Used != 0) return false;
  for (intptr_t I = 0; Data != nullptr && I < Capacity(); ++I)
    if (Data[I] != 0) return false;
  return true;
}

void TBlobBlock::PutData(int Position, const void* Source, int Count) {
  // With 512-byte blocks the capacity is 494, so Position 490 with Count 10 reaches 500 and
  // raises. Used is not updated here; callers set it.
  if (Position < 0 || Count < 0 || Position + Count > Capacity()) RaiseEngineError(ecInvalidBlobLength);
  if (Count > 0) std::memcpy(Data + Position, Source, static_cast<size_t>(Count));
  // Even a zero Count marks the block modified, so it will be written back.
  Modified = true;
}

void TBlobBlock::GetData(int Position, void* Dest, int Count) const {
  if (Position < 0 || Count < 0 || Position + Count > Capacity()) RaiseEngineError(ecInvalidBlobLength);
  if (Count > 0) std::memcpy(Dest, Data + Position, static_cast<size_t>(Count));
}

// ---- Opening and the header ---------------------------------------------------------------------------

TBlobFile::~TBlobFile() {
  try {
    // Close empties the cache and closes the handle; what follows it only frees the cache's
    // memory.
    Close();
  } catch (const std::exception&) {
    // A destructor: the error cannot leave it, and nothing is left to do with what it closes.
  }
  FCache.Clear();
  FCache.FreeOrphans();
}

void TBlobFile::Raise(uint16_t Code) const {
  // AboutTheFile decides which name goes into the error: OwnName() for codes about this file,
  // ErrorName() for the others.
  RaiseEngineError(Code, AboutTheFile(Code) ? OwnName() : ErrorName());
}

void TBlobFile::SetBlockSize(int Size) {
  if (Size != FBlockSize) {
    ClearCache();
    // Pooled blocks carry data parts of the old size.
    FCache.Pool.Clear();
  }
  // Only the low 16 bits count, and 0 means the default. For example, 0x10200 gives 0x200, which
  // is 512. The comparison above uses the unmasked value, so a Size of 0 empties the cache even
  // when the result is again 512.
  FBlockSize = (Size & 0xFFFF) == 0 ? kDefaultBlobBlockSize : (Size & 0xFFFF);
}

void TBlobFile::ResetCacheCapacity() {
  // With 512-byte blocks, 131070 / 512 = 255 blocks, well under kMaxCachedBlocks. A very large
  // block size still leaves room for one block.
  CacheCapacity = std::min(kBlockCacheBytes / FBlockSize, kMaxCachedBlocks);
  if (CacheCapacity < 1) CacheCapacity = 1;
  ReadAheadCount = std::max(1, kReadAheadBytes / FBlockSize);
}

void TBlobFile::Open() {
  // Opening twice does nothing; the header is not read again.
  if (Opened) return;
  TFileHandler::Open();
  try {
    // A block must hold its header and at least one data byte.
    if (FBlockSize <= kBlockHeaderSize) Raise(ecHeaderCorrupt);
    ReadHeader();
    VerifyHeader();
    ResetCacheCapacity();
    CacheHits = BlockReads = BlockAllocations = BlockWrites = 0;
  } catch (...) {
    // Any failure while reading or checking the header closes the handle again before the error
    // goes on, so the object is never left open with an unchecked header.
    TFileHandler::Close();
    throw;
  }
}

void TBlobFile::Close() {
  // The cache is emptied before the handle closes, so a later Open begins with no cached blocks.
  ClearCache();
  FCache.FreeOrphans();
  TFileHandler::Close();
}

void TBlobFile::CreateFile() {
  // The same check as in Open, but here it raises ecBlobLimit instead of ecHeaderCorrupt.
  if (FBlockSize <= kBlockHeaderSize) Raise(ecBlobLimit);
  ClearCache();
  TFileHandler::CreateFile();
  std::memset(Header, 0, kBlobHeaderSize);
  // The new header claims no blocks (the end offset equals the header size) and no free chain. The
  // dirty flag makes the next WriteHeader write it even without Force.
  Header[kBlbVersion] = 4;
  StoreU32(Header + kBlbEndOffset, kBlobHeaderSize);
  SetDirty();
  FDiskChangeCount = 0;
  ResetCacheCapacity();
}

void TBlobFile::ReadHeader() {
  ReadAt(0, Header, kBlobHeaderSize);
  if (Encrypted) CipherDecode(Header, kBlobHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
  // The in-memory copy now matches the disk, so it starts out clean, and FDiskChangeCount records
  // the count that HeaderChanged compares against.
  Header[kBlbDirty] = 0;
  FDiskChangeCount = ChangeCount();
}

bool TBlobFile::HeaderChanged() {
  uint8_t Disk[kBlobHeaderSize];
  ReadAt(0, Disk, kBlobHeaderSize);
  if (Encrypted) CipherDecode(Disk, kBlobHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
  // Another writer is detected only by a different change count; if the counts are equal, the
  // in-memory header is kept, including its unsaved changes.
  if (LoadU32(Disk + kBlbChangeCount) == FDiskChangeCount) return false;
  std::memcpy(Header, Disk, kBlobHeaderSize);
  Header[kBlbDirty] = 0;
  FDiskChangeCount = ChangeCount();
  return true;
}

void TBlobFile::WriteHeader(bool Force) {
  if (!Force && !Dirty()) return;
  // Every write advances the change count by one, so other holders see a change through
  // HeaderChanged.
  StoreU32(Header + kBlbChangeCount, ChangeCount() + 1);
  // The data file's moment is recorded only when the owner reports a non-zero change count.
  if (const uint32_t Data = Owner != nullptr ? Owner->DataChangeCount() : 0; Data != 0) {
    StoreU32(Header + kBlbDataMoment, Data);
    StoreU32(Header + kBlbOwnMoment, ChangeCount());
    Owner->DataSavedAt(Header + kBlbDataSavedAt);
  }
  uint8_t Copy[kBlobHeaderSize];
  // The header is encrypted in a copy, so the in-memory header stays plain for the accessors.
  std::memcpy(Copy, Header, kBlobHeaderSize);
  if (Encrypted) CipherEncode(Copy, kBlobHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
  WriteAt(0, Copy, kBlobHeaderSize);
  Header[kBlbDirty] = 0;
  FDiskChangeCount = ChangeCount();
}

void TBlobFile::TouchHeader() {
  // This advances the count in memory only. Nothing is written and the dirty flag is untouched, so
  // the next write adds one more.
  StoreU32(Header + kBlbChangeCount, ChangeCount() + 1);
  MarkChanged();
}

void TBlobFile::EmptyBlobFile() {
  ClearCache();
  // The file is cut back to the header alone. The change count stays, so the next write still
  // advances it past what other holders have seen.
  Seek(kBlobHeaderSize, 0);
  Truncate();
  Header[kBlbVersion] = 4;
  StoreU32(Header + kBlbEndOffset, kBlobHeaderSize);
  StoreU32(Header + kBlbFreeBlock, 0);
  SetDirty();
}

void TBlobFile::VerifyHeader() {
  if (Version() != 4) Raise(ecWrongVersion);
  // With 512-byte blocks, an End of 1536 holds two blocks, so the only valid free heads are 512
  // and 1024 (at most End − block size).
  uint32_t End = EndOffset();
  uint32_t Free = FreeBlock();
  // The end must be a block boundary; every link is checked against it.
  if (End < kBlobHeaderSize || (End - kBlobHeaderSize) % static_cast<uint32_t>(FBlockSize) != 0)
    Raise(ecHeaderCorrupt);
  // Blocks are written before the header that counts them, so the file holds them all.
  if (static_cast<int64_t>(End) > GetSize()) Raise(ecHeaderCorrupt);
  if (Free == 0) return;
  // A free head in a file with no blocks cannot be valid.
  if (End == kBlobHeaderSize) Raise(ecHeaderCorrupt);
  if (Free < kBlobHeaderSize || static_cast<int64_t>(Free) > static_cast<int64_t>(End) - FBlockSize ||
      (Free - kBlobHeaderSize) % static_cast<uint32_t>(FBlockSize) != 0)
    Raise(ecHeaderCorrupt);
}

bool TBlobFile::ValidLink(uint32_t Offset) const {
  // With 512-byte blocks and an end of 1536, the offsets 512 and 1024 are valid links. 1536 (the
  // end itself) and 700 (not a boundary) are not.
  return Offset >= kBlobHeaderSize && Offset < EndOffset() &&
         (Offset - kBlobHeaderSize) % static_cast<uint32_t>(FBlockSize) == 0;
}

int TBlobFile::BlocksFor(int64_t Length) const {
  // The block count is rounded up and then clamped to 1..ReadAheadCount. With 494 data bytes per
  // block, 1000 bytes give (1000 + 493) / 494 = 3, and a length of 0 still gives 1.
  int64_t N = (Length + DataPerBlock() - 1) / DataPerBlock();
  return static_cast<int>(std::clamp<int64_t>(N, 1, ReadAheadCount));
}

// ---- The block cache ----------------------------------------------------------------------------------

TBlobBlock* TBlobFile::ObtainEntry() {
  // The cache may reuse an old entry or flush modified blocks through FlushBlocks to make room;
  // the transaction state is passed along. The entry comes back unpinned and unmodified, with a
  // data buffer of DataPerBlock bytes, but its Offset is left for the caller to set.
  TBlobBlock* B = FCache.Obtain(CacheCapacity, InTransaction(), kCacheGrowth, [this] { FlushBlocks(); });
  if (B == nullptr) Raise(ecBlobsCorrupt);
  B->Owner = this;
  B->Modified = false;
  B->PinCount = 0;
  ReserveBuffer(DataPerBlock(), DataPerBlock(), B->Data, B->DataCapacity);
  ++BlockAllocations;
  return B;
}

void TBlobFile::LoadBlock(TBlobBlock* B, const uint8_t* Image) {
  uint8_t H[kBlockHeaderSize];
  // The header and the data part are decrypted separately, the same way StoreBlock encrypts them.
  // The Saved fields keep the values as read from the file.
  std::memcpy(H, Image, kBlockHeaderSize);
  std::memcpy(B->Data, Image + kBlockHeaderSize, static_cast<size_t>(DataPerBlock()));
  if (Encrypted) {
    CipherDecode(H, kBlockHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
    CipherDecode(B->Data, DataPerBlock(), kTableCipherKeyLow, kTableCipherKeyHigh);
  }
  B->SavedPrevious = B->Previous = LoadU32(H + kBlkPrevious);
  B->SavedNext = B->Next = LoadU32(H + kBlkNext);
  B->SavedUsed = B->Used = LoadU16(H + kBlkUsed);
  B->SavedRevision = B->Revision = LoadU32(H + kBlkRevision);
  B->SavedTotalLength = B->TotalLength = LoadU32(H + kBlkTotalLength);
  // If a modified block in the cache is overwritten from disk, the cache is told before the flag
  // is cleared.
  if (B->Modified && B->Cached) FCache.DropDirtyTail();
  B->Modified = false;
}

void TBlobFile::StoreBlock(const TBlobBlock* B, uint8_t* Image) const {
  // The image has to be FBlockSize bytes: the 18-byte header first, then DataPerBlock bytes of
  // data.
  uint8_t* H = Image;
  StoreU32(H + kBlkPrevious, B->Previous);
  StoreU32(H + kBlkNext, B->Next);
  StoreU16(H + kBlkUsed, B->Used);
  StoreU32(H + kBlkRevision, B->Revision);
  StoreU32(H + kBlkTotalLength, B->TotalLength);
  std::memcpy(Image + kBlockHeaderSize, B->Data, static_cast<size_t>(DataPerBlock()));
  if (Encrypted) {
    CipherEncode(Image, kBlockHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
    CipherEncode(Image + kBlockHeaderSize, DataPerBlock(), kTableCipherKeyLow, kTableCipherKeyHigh);
  }
}

void TBlobFile::ReadBlocks(uint32_t Offset, int Count) {
  // Count consecutive blocks are read in one call. For example, Offset 1024 with Count 4 and
  // 512-byte blocks gives a window from 1024 to 2560, which is cleared on every exit, including
  // when an error is thrown.
  std::vector<uint8_t> Images(static_cast<size_t>(Count) * static_cast<size_t>(FBlockSize));
  FCache.WindowFirst = Offset;
  FCache.WindowLast = Offset + static_cast<uint32_t>((Count - 1) * FBlockSize);
  try {
    int64_t Got = ReadAt(Offset, Images.data(), static_cast<int64_t>(Images.size()), true);
    int Complete = static_cast<int>(Got / FBlockSize);
    // A short read keeps only the whole blocks it got, and a read with less than one whole block
    // raises.
    if (Complete < 1) Raise(ecReadError);
    Count = std::min(Count, Complete);
    ++BlockReads;
    for (int I = Count - 1; I >= 0; --I) {
      uint32_t At = Offset + static_cast<uint32_t>(I * FBlockSize);
      const uint8_t* Image = Images.data() + static_cast<size_t>(I) * static_cast<size_t>(FBlockSize);
      TBlobBlock* B = FCache.FindSorted(At);
      if (B == nullptr) {
        B = ObtainEntry();
        B->Offset = At;
        LoadBlock(B, Image);
        FCache.Insert(B);
      } else if (!B->Modified && B->PinCount == 0) {
        LoadBlock(B, Image);
      }
    }
  } catch (...) {
    FCache.WindowFirst = FCache.WindowLast = 0;
    throw;
  }
  FCache.WindowFirst = FCache.WindowLast = 0;
}

bool TBlobFile::GetBlock(TDataCursor* Cursor, uint32_t Offset, TBlobBlock*& Block, int Count,
                         bool ReadAhead) {
  Block = nullptr;
  // Offset 0 means "no block", so a link of 0 reaching this point is damage.
  if (Offset == 0) Raise(ecBlobsCorrupt);
  if (Offset == EndOffset()) {
    if (static_cast<int64_t>(EndOffset()) > kMaxBlobFileOffset) Raise(ecTableFull);
    // An append creates a fresh zeroed block, pinned once, and moves the end offset one block
    // further. Any old cached entry at that offset is dropped first, and one that is still pinned
    // raises. This path never consults the owner and never returns false.
    TBlobBlock* Stale = FCache.Find(Offset);
    if (Stale != nullptr) {
      if (Stale->PinCount != 0) Raise(ecBlobsCorrupt);
      FCache.Remove(Stale);
      FCache.Recycle(Stale);
    }
    TBlobBlock* B = ObtainEntry();
    B->Offset = Offset;
    B->Reset();
    B->Modified = true;
    FCache.Insert(B);
    StoreU32(Header + kBlbEndOffset, EndOffset() + static_cast<uint32_t>(FBlockSize));
    SetDirty();
    B->PinCount = 1;
    Block = B;
    return true;
  }
  if (!ValidLink(Offset)) Raise(ecBlobsCorrupt);
  TBlobBlock* B = FCache.Find(Offset);
  if (B != nullptr) {
    ++CacheHits;
  } else {
    // The owner's change check runs only on a cache miss, before any disk read.
    if (Owner != nullptr && Owner->ChangedBeforeRead(Cursor)) return false;
    int N = 1;
    if (ReadAhead) {
      // The read-ahead is the smallest of ReadAheadCount, the caller's Count and the blocks left
      // before the end, and then at most half the cache, but at least 1. For example, Offset 1536
      // with End 5632 leaves (5632 − 1536) / 512 = 8 blocks.
      int64_t Left = (static_cast<int64_t>(EndOffset()) - Offset) / FBlockSize;
      N = static_cast<int>(std::min<int64_t>({static_cast<int64_t>(ReadAheadCount), Count, Left}));
      N = std::max(1, std::min(N, CacheCapacity / 2));
    }
    ReadBlocks(Offset, N);
    B = FCache.Find(Offset);
    if (B == nullptr) Raise(ecBlobsCorrupt);
  }
  if (B->Offset != Offset) Raise(ecBlobsCorrupt);
  // A hit and a fresh read both make the block most recently used and add one pin.
  FCache.Touch(B);
  ++B->PinCount;
  Block = B;
  return true;
}

void TBlobFile::ReleaseBlock(TBlobBlock*& Block) {
  // Releasing a null pointer does nothing, and the caller's pointer is cleared, so the error paths
  // can release a block that was already released.
  if (Block == nullptr) return;
  FCache.Release(Block);
  Block = nullptr;
}

void TBlobFile::AllocateBlock(TDataCursor* Cursor, TBlobBlock*& Block) {
  Block = nullptr;
  uint32_t Free = FreeBlock();
  TBlobBlock* B = nullptr;
  if (Free != 0) {
    if (!ValidLink(Free)) Raise(ecBlobsCorrupt);
    // Only the free-chain head is read with the owner's change check; a change found there raises
    // ecRecordChanged.
    if (!GetBlock(Cursor, Free, B)) Raise(ecRecordChanged);
    uint32_t Successor = B->Next;
    // A free chain through itself or out of the file would hand out one block twice.
    if (Successor == Free || (Successor != 0 && !ValidLink(Successor))) {
      ReleaseBlock(B);
      Raise(ecBlobsCorrupt);
    }
    // The head is unlinked only after its successor has passed the checks.
    StoreU32(Header + kBlbFreeBlock, Successor);
    SetDirty();
  } else {
    // The append path always succeeds, so its result is not checked.
    GetBlock(Cursor, EndOffset(), B);
  }
  // A block from the free chain loses its old links, revision and data, just like a new one.
  B->Reset();
  B->Modified = true;
  Block = B;
}

void TBlobFile::PushFreeBlock(TBlobBlock* Block) {
  // The block becomes the new free head and keeps its revision and data until it is allocated
  // again. The caller still holds the pin.
  Block->Next = FreeBlock();
  StoreU32(Header + kBlbFreeBlock, Block->Offset);
  Block->Modified = true;
  SetDirty();
}

bool TBlobFile::FlushBlocks() {
  const size_t Size = static_cast<size_t>(FBlockSize);
  // MaxRun is the number of whole blocks that fit into kLargestWrite, and at least 1.
  const size_t MaxRun = static_cast<size_t>(std::max<int64_t>(1, kLargestWrite / std::max(FBlockSize, 1)));
  std::vector<uint8_t> Run;
  int64_t Written = FCache.WriteRuns(
      static_cast<uint32_t>(FBlockSize), MaxRun, [&](TBlobBlock* const* First, size_t Count) {
        Run.resize(Count * Size);
        for (size_t K = 0; K < Count; ++K) StoreBlock(First[K], Run.data() + K * Size);
        WriteAt(First[0]->Offset, Run.data(), static_cast<int64_t>(Run.size()));
      });
  BlockWrites += Written;
  // The owner is told about a change only when at least one block was written.
  if (Written > 0) MarkChanged();
  return Written > 0;
}

void TBlobFile::ClearCache() {
  FCache.Clear();
  // Clearing also recomputes the capacity, because the block size may have changed since the last
  // computation.
  ResetCacheCapacity();
}

void TBlobFile::TrimCache() {
  ResetCacheCapacity();
  FCache.Trim(CacheCapacity);
}

// ---- BLOB values --------------------------------------------------------------------------------------

void TBlobFile::ReadBlob(TBlobBuffer& Buffer) {
  Buffer.Data.clear();
  // A first block of 0 is the empty value, and Data stays empty.
  if (Buffer.FirstBlock == 0) return;
  if (!ValidLink(Buffer.FirstBlock)) Raise(ecBlobsCorrupt);
  TBlobBlock* B = nullptr;
  if (!GetBlock(Buffer.Cursor, Buffer.FirstBlock, B, ReadAheadCount, true)) Raise(ecRecordChanged);
  if (B->Revision != Buffer.Revision) {
    // Another user's change leaves a block with a header (a rewritten or a freed value keeps its
    // revision); a block of nothing but zeros is damage of the file.
    const bool Blank = B->Blank();
    ReleaseBlock(B);
    Raise(Blank ? ecBlobsCorrupt : ecRecordChanged);
  }
  int64_t Total = B->TotalLength;
  // No chain in this file can hold more than its blocks do (the header may claim more blocks than
  // the file has).
  int64_t End = std::min<int64_t>(EndOffset(), GetSize());
  // With 512-byte blocks and End = file size = 2560, four blocks hold at most 4 × 494 = 1976
  // bytes, so a claimed length of 2000 is damage.
  int64_t MostPossible = std::max<int64_t>(0, End - kBlobHeaderSize) / FBlockSize * DataPerBlock();
  if (Total > MostPossible) {
    ReleaseBlock(B);
    Raise(ecBlobsCorrupt);
  }
  Buffer.Data.resize(static_cast<size_t>(Total));
  // Seen catches a chain that loops back to a block it has already visited.
  std::unordered_set<uint32_t> Seen{B->Offset};
  int64_t Pos = 0;
  for (;;) {
    if (B->Used > DataPerBlock()) {
      ReleaseBlock(B);
      Raise(ecInvalidBlobLength);
    }
    // The bytes taken from each block are the smallest of the block's capacity, the bytes still
    // missing and the block's Used count.
    int N = static_cast<int>(std::min<int64_t>({static_cast<int64_t>(DataPerBlock()), Total - Pos, B->Used}));
    B->GetData(0, Buffer.Data.data() + Pos, N);
    Pos += N;
    uint32_t Next = B->Next;
    // Each block is released before the next one is fetched, so at most one block is pinned at a
    // time.
    ReleaseBlock(B);
    if (Pos >= Total || Next == 0) break;
    if (!ValidLink(Next) || !Seen.insert(Next).second) Raise(ecBlobsCorrupt);
    if (!GetBlock(Buffer.Cursor, Next, B, BlocksFor(Total - Pos), true)) Raise(ecRecordChanged);
    if (B->Revision != Buffer.Revision) {
      const bool Blank = B->Blank();
      ReleaseBlock(B);
      Raise(Blank ? ecBlobsCorrupt : ecRecordChanged);
    }
  }
  // A chain that ends before TotalLength bytes were read raises ecEndOfBlob.
  if (Pos < Total) Raise(ecEndOfBlob);
}

void TBlobFile::WriteBlob(TBlobBuffer& Buffer) {
  const int64_t L = static_cast<int64_t>(Buffer.Data.size());
  TBlobBlock* B = nullptr;
  if (Buffer.FirstBlock != 0) {
    if (!ValidLink(Buffer.FirstBlock)) Raise(ecBlobsCorrupt);
    if (!GetBlock(Buffer.Cursor, Buffer.FirstBlock, B)) Raise(ecRecordChanged);
  } else {
    AllocateBlock(Buffer.Cursor, B);
    Buffer.FirstBlock = B->Offset;
  }
  // Only the first block carries the total length; the following blocks get 0. Every block gets
  // the buffer's revision.
  B->Revision = Buffer.Revision;
  B->TotalLength = static_cast<uint32_t>(L);
  B->Modified = true;
  std::unordered_set<uint32_t> Used{B->Offset};
  int64_t Pos = 0;
  try {
    for (;;) {
      // An empty value still takes one block, with Used set to 0.
      int N = static_cast<int>(std::min<int64_t>(DataPerBlock(), L - Pos));
      B->PutData(0, Buffer.Data.data() + Pos, N);
      B->Used = static_cast<uint16_t>(N);
      Pos += N;
      if (Pos >= L) break;
      TBlobBlock* Next = nullptr;
      if (B->Next != 0) {
        // Reusing a block twice would overwrite what this very write just placed.
        if (!ValidLink(B->Next) || !Used.insert(B->Next).second) Raise(ecBlobsCorrupt);
        if (!GetBlock(Buffer.Cursor, B->Next, Next)) Raise(ecRecordChanged);
      } else {
        AllocateBlock(Buffer.Cursor, Next);
        if (!Used.insert(Next->Offset).second) {
          ReleaseBlock(Next);
          Raise(ecBlobsCorrupt);
        }
      }
      B->Next = Next->Offset;
      Next->Previous = B->Offset;
      Next->Revision = Buffer.Revision;
      Next->TotalLength = 0;
      Next->Modified = true;
      ReleaseBlock(B);
      B = Next;
    }
    if (Pos != L) Raise(ecEndOfBlob);
    // The old value was longer: its surplus blocks go to the free chain in chain order.
    uint32_t Rest = B->Next;
    // The new last block ends the chain before the old surplus is walked.
    B->Next = 0;
    ReleaseBlock(B);
    // Surplus blocks are pushed one by one, so the last one of the old chain ends up as the free
    // head.
    while (Rest != 0) {
      if (!ValidLink(Rest) || !Used.insert(Rest).second) Raise(ecBlobsCorrupt);
      TBlobBlock* F = nullptr;
      if (!GetBlock(Buffer.Cursor, Rest, F)) Raise(ecRecordChanged);
      Rest = F->Next;
      PushFreeBlock(F);
      ReleaseBlock(F);
    }
  } catch (...) {
    ReleaseBlock(B);
    throw;
  }
}

void TBlobFile::FreeBlobChain(TDataCursor* Cursor, bool ReportOnly, bool KeepOwner, uint32_t RecordNumber,
                              uint32_t Revision, uint32_t& FirstBlock) {
  // A FirstBlock of 0 has nothing to free.
  if (FirstBlock == 0) return;
  bool Repairing = Owner != nullptr && Owner->Repairing(Cursor);
  auto Log = [&](const char* Text) {
    std::string S = std::string(Text) + IntToStr(static_cast<int64_t>(RecordNumber)) + ", " +
                    (ReportOnly ? "error not fixed" : "error fixed");
    // Log lines are cut to 255 characters.
    if (S.size() > 255) S.resize(255);
    if (Owner != nullptr) Owner->RepairLog(Cursor, S);
  };
  TBlobBlock* B = nullptr;
  bool FirstValid = ValidLink(FirstBlock);
  if (FirstValid && !GetBlock(Cursor, FirstBlock, B)) Raise(ecRecordChanged);
  // If the first block is invalid or has another revision, there are three outcomes. With
  // KeepOwner and a valid link, the block is restamped (unless ReportOnly) and the walk goes on.
  // Without repairing, the call raises. When repairing, the problem is logged and the link is
  // cleared (unless ReportOnly), and nothing is freed.
  if (!FirstValid || B->Revision != Revision) {
    if (FirstValid && KeepOwner) {
      if (!ReportOnly) {
        B->Revision = Revision;
        B->Modified = true;
      }
    } else if (!Repairing) {
      ReleaseBlock(B);
      Raise(ecBlobsCorrupt);
    } else {
      ReleaseBlock(B);
      Log("Invalid BLOB offset in BLOB file for physical record # ");
      if (!ReportOnly) FirstBlock = 0;
      return;
    }
  }
  // The read-ahead for the walk comes from the first block's total length.
  int Ahead = BlocksFor(B->TotalLength);
  std::vector<uint32_t> Chain{B->Offset};
  std::unordered_set<uint32_t> Seen{B->Offset};
  try {
    while (B->Next != 0) {
      uint32_t Next = B->Next;
      const char* Problem = nullptr;
      TBlobBlock* N = nullptr;
      if (!ValidLink(Next)) {
        Problem = "Invalid intra-block pointer in BLOB file for physical record # ";
      } else if (Seen.count(Next) != 0) {
        Problem = "Recursive intra-block pointer in BLOB file for physical record # ";
      } else {
        if (!GetBlock(Cursor, Next, N, Ahead, true)) Raise(ecRecordChanged);
        if (N->Revision != Revision) {
          if (KeepOwner) {
            if (!ReportOnly) {
              N->Revision = Revision;
              N->Modified = true;
            }
          } else {
            Problem = "Invalid intra-block pointer in BLOB file for physical record # ";
          }
        }
      }
      // A bad link either raises or, when repairing, cuts the chain at the current block (unless
      // ReportOnly). Only the blocks already collected are freed.
      if (Problem != nullptr) {
        ReleaseBlock(N);
        if (!Repairing) Raise(ecBlobsCorrupt);
        Log(Problem);
        if (!ReportOnly) {
          B->Next = 0;
          B->Modified = true;
        }
        break;
      }
      ReleaseBlock(B);
      B = N;
      Seen.insert(Next);
      Chain.push_back(Next);
    }
  } catch (...) {
    ReleaseBlock(B);
    throw;
  }
  ReleaseBlock(B);
  if (ReportOnly) return;
  // Each block is fetched again and pushed onto the free chain in chain order. For a chain A→B→C,
  // the free chain then starts at C, then B, then A, then the old head.
  for (uint32_t Offset : Chain) {
    TBlobBlock* F = nullptr;
    if (!GetBlock(Cursor, Offset, F)) Raise(ecRecordChanged);
    PushFreeBlock(F);
    ReleaseBlock(F);
  }
  // Reached only when not ReportOnly: the record's link is cleared once the chain is freed.
  FirstBlock = 0;
}
