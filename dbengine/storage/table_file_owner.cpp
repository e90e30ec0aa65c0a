/*
 * Implements the retrying byte-range locks shared by the table files, and the codec for short
 * string fields. Lock retries sleep between tries and give up early once the handle no longer has
 * a file object.
 */
#include "dbengine/storage/table_file_owner.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/engine_common.h"

bool LockBytesWithRetry(TFileHandler& File, int64_t First, int64_t Length) {
  for (int Try = 0; Try < kFileLockTries; ++Try) {
    if (File.LockBytes(First, Length, true)) return true;
    // A handle without a file object cannot be locked, so the loop stops instead of sleeping
    // through every try.
    if (!File.FileObject) return false;
    EngineSleep(kFileLockSleepMs);
  }
  return false;
}

bool LockReaderByte(TFileHandler& File, uint16_t& Reader) {
  for (int Try = 0; Try < kFileLockTries; ++Try) {
    int R = EngineRandom(65535);
    // R of 0 would lock kReaderLockTop itself, outside the writer range, which ends at 0x7FFF0000
    // + 65535 - 1 = 0x7FFFFFFE.
    if (R == 0) R = 1;
    if (File.LockBytes(kReaderLockTop - R, 1, true)) {
      Reader = static_cast<uint16_t>(R);
      return true;
    }
    if (!File.FileObject) return false;
    EngineSleep(kFileLockSleepMs);
  }
  return false;
}

bool UnlockReaderByte(TFileHandler& File, uint16_t Reader) {
  return File.LockBytes(kReaderLockTop - Reader, 1, false);
}

bool LockWriterRange(TFileHandler& File) {
  return LockBytesWithRetry(File, kWriterLockFirst, kWriterLockLength);
}

bool UnlockWriterRange(TFileHandler& File) {
  return File.LockBytes(kWriterLockFirst, kWriterLockLength, false);
}

std::string LoadShortString(const uint8_t* P, int MaxLength) {
  // A length byte above MaxLength is capped, so a damaged field never reads past its slot.
  int N = std::min<int>(P[0], MaxLength);
  return std::string(reinterpret_cast<const char*>(P + 1), static_cast<size_t>(N));
}

void StoreShortString(uint8_t* P, int MaxLength, const std::string& S) {
  int N = std::min<int>(static_cast<int>(S.size()), MaxLength);
  // The whole slot is zeroed first, so a shorter string leaves none of an older one's characters
  // behind.
  memset(P, 0, static_cast<size_t>(MaxLength) + 1);
  P[0] = static_cast<uint8_t>(N);
  memcpy(P + 1, S.data(), static_cast<size_t>(N));
}
