// A set of record numbers 1..N of one table, one bit per record, and the process-wide pool of free
// bitmaps.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "dbengine/storage/engine_heap.h"

class TRecordsBitmap : public TEngineObject {
 public:
  TRecordsBitmap() = default;
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;
  ~TRecordsBitmap();

  uint32_t* Words = nullptr;
  intptr_t Capacity = 0;    // bytes; grows in 1,024-byte steps, never shrinks
  int32_t RecordCount = 0;  // N
  int32_t BitCount = 0;     // N rounded up to 32
  int32_t WordCount = 0;

  // Words gained are zero; bits above a smaller N are kept.
  void SetRecordCount(int32_t N);
  // Record n is bit (n-1) mod 32 of word (n-1) div 32. No check against N.
  bool GetBit(int32_t N) const { return (Words[(N - 1) >> 5] >> ((N - 1) & 31)) & 1u; }
  void SetBit(int32_t N) {
    uint32_t& W = Words[(N - 1) >> 5];
    const uint32_t M = 1u << ((N - 1) & 31);
    if (FCounted && (W & M) == 0) ++FChunkCounts[static_cast<size_t>((N - 1) >> kChunkShift)];
    W |= M;
  }
  void ClearBit(int32_t N) {
    uint32_t& W = Words[(N - 1) >> 5];
    const uint32_t M = 1u << ((N - 1) & 31);
    if (FCounted && (W & M) != 0) --FChunkCounts[static_cast<size_t>((N - 1) >> kChunkShift)];
    W &= ~M;
  }
  int32_t CountSet() const;
  // The set records before N. A cursor asks it for its position after every change it makes, so it
  // must not walk a big table's whole bitmap each time: the first call counts every chunk of
  // records, and SetBit and ClearBit keep those counts from then on.
  int32_t CountSetBefore(int32_t N) const;
  // Walks forward from N + 1 (backward from N - 1); every set bit moves N there and Position by
  // one; true at the K-th hit, false when the end is passed (N and Position hold the last hit).
  bool FindNext(int32_t& N, int32_t K, int32_t& Position) const;
  bool FindPrior(int32_t& N, int32_t K, int32_t& Position) const;
  void AndWith(const TRecordsBitmap& Other);
  void OrWith(const TRecordsBitmap& Other);
  void Invert();
  void ClearAll();
  void SetAll();
  void CopyFrom(const TRecordsBitmap& Other);

 private:
  // A chunk is 8,192 records: the 1,024 bytes the buffer grows by.
  static constexpr int kChunkShift = 13;
  static constexpr int32_t kChunkWords = (1 << kChunkShift) / 32;
  // Set bits per chunk of the whole buffer while FCounted; changes other than SetBit and ClearBit
  // drop them.
  mutable std::vector<int32_t> FChunkCounts;
  mutable bool FCounted = false;
  void CountChunks() const;
  void DropCounts() { FCounted = false; }
};

// Takes a cleared bitmap from the pool (its RecordCount stays as it was) or makes a new one.
TRecordsBitmap* GetRecordsBitmap();
// Returns a bitmap to the pool and sets the variable to nullptr; nullptr is ignored.
void PutRecordsBitmap(TRecordsBitmap*& Bitmap);
// Number of bitmaps waiting in the pool.
int PooledRecordsBitmaps();
