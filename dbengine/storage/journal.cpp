#include "dbengine/storage/journal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/data_file.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/file_layer.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/table_file_owner.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"

// A log's header as it is read and written (see journal.h).
struct TLogHeader {
  uint64_t Epoch = 0, Applied = 0, Pending = 0;
  uint32_t Link = 0;
  uint64_t Folder = 0;             // 0: not known (a log of earlier versions)
  std::array<uint8_t, 16> Boot{};  // the boot of the machine that wrote it; zeros: not known
};

namespace {

constexpr char kLogMagic[8] = {'V', 'X', 'D', 'B', 'L', 'O', 'G', '2'};
constexpr char kFrameMagic[8] = {'V', 'X', 'J', 'F', 'R', 'M', '2', 0};
constexpr char kEndMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', 0, 0};
// The log of earlier versions: no folder or boot in the header, no folder or change counts in
// the frames.
constexpr char kLogMagic1[8] = {'V', 'X', 'D', 'B', 'L', 'O', 'G', '1'};
constexpr char kFrameMagic1[8] = {'V', 'X', 'J', 'F', 'R', 'M', '1', 0};
// The journal of earlier versions: one commit, removed once it was in place.
constexpr char kOldMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '1', 0};
constexpr int kHeaderSize = 64;   // magic, epoch, applied, pending, link, folder, boot, CRC
constexpr int kHeaderSize1 = 40;  // magic, epoch, applied, pending, link, CRC
constexpr uint64_t kFrameStart = 512;
constexpr int kFrameFixed = 36;   // magic, epoch, length, link, folder, file count
constexpr int kFrameFixed1 = 28;  // magic, epoch, length, link, file count
constexpr int kFrameTail = 12;    // CRC and end magic
// What a log set aside is called: the log's name, this, a number.
constexpr const char* kKeptSuffix = ".damaged-";
constexpr uint8_t kWriteRecord = 1;
constexpr uint8_t kSizeRecord = 2;
// The checksums of a file's header before the commit and after it (two u32): what the folder's
// own copy of the file holds at either moment, wherever the folder lies.
constexpr uint8_t kMarkRecord = 3;
constexpr uint32_t kMarkLength = 8;
// Past this size a commit first checkpoints the log.
uint64_t GLogBound = 8u << 20;
// A frame's length is stored in 32 bits: a commit whose frame would be longer fails before any
// byte of it is written (a wrapped length would make the frame unreadable, its commit lost).
uint64_t GFrameLimit = UINT32_MAX;
// Lock bytes of the log file: the log lock (the journal lock of earlier versions), the presence of
// every process that has the directory open, and a byte readers on a network share lock so that
// their client reads the header afresh.
constexpr int64_t kLogLockByte = 0x7FFFFFFF;
constexpr int64_t kPresenceByte = 0x7FFFFFFE;
constexpr int64_t kLookByte = 0x7FFFFFFD;

bool GNetworkForTests = false;

// CRC-32 (the polynomial of zip files), eight bytes a step.
uint32_t Crc32(const uint8_t* P, size_t N, uint32_t Crc = 0) {
  static const std::array<std::array<uint32_t, 256>, 8> T = [] {
    std::array<std::array<uint32_t, 256>, 8> X{};
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      X[0][I] = C;
    }
    for (uint32_t I = 0; I < 256; ++I)
      for (int K = 1; K < 8; ++K) X[K][I] = (X[K - 1][I] >> 8) ^ X[0][X[K - 1][I] & 0xFF];
    return X;
  }();
  Crc = ~Crc;
  for (; N >= 8; N -= 8, P += 8) {
    const uint32_t A = LoadU32(P) ^ Crc, B = LoadU32(P + 4);
    Crc = T[7][A & 0xFF] ^ T[6][(A >> 8) & 0xFF] ^ T[5][(A >> 16) & 0xFF] ^ T[4][A >> 24] ^ T[3][B & 0xFF] ^
          T[2][(B >> 8) & 0xFF] ^ T[1][(B >> 16) & 0xFF] ^ T[0][B >> 24];
  }
  for (; N > 0; --N, ++P) Crc = T[0][(Crc ^ *P) & 0xFF] ^ (Crc >> 8);
  return ~Crc;
}

void Put32(std::vector<uint8_t>& B, uint32_t V) {
  for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
}
void Put64(std::vector<uint8_t>& B, uint64_t V) {
  for (int I = 0; I < 8; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
}
uint64_t Load64(const uint8_t* P) {
  return static_cast<uint64_t>(LoadU32(P)) | static_cast<uint64_t>(LoadU32(P + 4)) << 32;
}

// What the first frame of an epoch links to.
uint32_t EpochLink(uint64_t Epoch) {
  std::vector<uint8_t> B;
  Put64(B, Epoch);
  return Crc32(B.data(), B.size());
}

struct TRecord {
  uint8_t Kind;
  uint16_t File;
  uint64_t Offset;
  const uint8_t* Bytes;
  uint32_t Length;
};

// A file's change count before and after a commit.
struct TCounts {
  uint32_t Before = 0, After = 0;
};

// A commit as the log holds it (or the one commit of an old journal).
struct TFrame {
  std::vector<uint8_t> Image;
  std::vector<std::string> Files;
  std::vector<TCounts> Counts;  // per file (frames of this version only)
  std::vector<TRecord> Records;
  uint32_t Crc = 0;
  int Version = 2;  // 1: a frame of earlier versions, 0: the commit of an old journal
  uint64_t Folder = 0;
};

// The names at Pos of an image (u32 count, then u16 length and name each, and with Counts the two
// change counts after each name); false when they run past End.
bool ParseNames(const std::vector<uint8_t>& B, size_t& Pos, size_t End, std::vector<std::string>& Names,
                std::vector<TCounts>* Counts = nullptr) {
  if (Pos + 4 > End) return false;
  uint32_t F = LoadU32(B.data() + Pos);
  Pos += 4;
  if (F > 3 * 1024) return false;
  for (uint32_t I = 0; I < F; ++I) {
    if (Pos + 2 > End) return false;
    uint16_t L = LoadU16(B.data() + Pos);
    Pos += 2;
    if (Pos + L > End) return false;
    Names.emplace_back(reinterpret_cast<const char*>(B.data() + Pos), L);
    Pos += L;
    if (Counts != nullptr) {
      if (Pos + 8 > End) return false;
      Counts->push_back({LoadU32(B.data() + Pos), LoadU32(B.data() + Pos + 4)});
      Pos += 8;
    }
  }
  return true;
}

// Records (u32 count, then each) from Pos to exactly End.
bool ParseRecords(const std::vector<uint8_t>& B, size_t Pos, size_t End, size_t Files,
                  std::vector<TRecord>& Out) {
  if (Pos + 4 > End) return false;
  uint32_t Count = LoadU32(B.data() + Pos);
  Pos += 4;
  for (uint32_t I = 0; I < Count; ++I) {
    if (Pos + 15 > End) return false;
    TRecord R{B[Pos], LoadU16(B.data() + Pos + 1), Load64(B.data() + Pos + 3), nullptr,
              LoadU32(B.data() + Pos + 11)};
    Pos += 15;
    if ((R.Kind != kWriteRecord && R.Kind != kSizeRecord && R.Kind != kMarkRecord) || R.File >= Files ||
        (R.Kind == kMarkRecord && (R.Offset != 0 || R.Length != kMarkLength)))
      return false;
    if (R.Kind != kSizeRecord) {
      if (Pos + R.Length > End) return false;
      R.Bytes = B.data() + Pos;
      Pos += R.Length;
    }
    Out.push_back(R);
  }
  return Pos == End;
}

// Up to Count bytes at Offset; the number read.
size_t ReadUpTo(int Fd, void* Buffer, size_t Count, uint64_t Offset) {
  size_t Done = 0;
  while (Done < Count) {
    ssize_t N =
        pread(Fd, static_cast<uint8_t*>(Buffer) + Done, Count - Done, static_cast<off_t>(Offset + Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  return Done;
}

bool ReadExactly(int Fd, void* Buffer, size_t Count, uint64_t Offset) {
  return ReadUpTo(Fd, Buffer, Count, Offset) == Count;
}

int64_t FileSize(int Fd) {
  struct stat St;
  return fstat(Fd, &St) == 0 ? static_cast<int64_t>(St.st_size) : -1;
}

// The version of the frame whose first eight bytes are at B (0 when they are no frame's).
int FrameVersion(const uint8_t* B) {
  if (std::memcmp(B, kFrameMagic, 8) == 0) return 2;
  if (std::memcmp(B, kFrameMagic1, 8) == 0) return 1;
  return 0;
}

int FrameFixed(int Version) {
  return Version == 1 ? kFrameFixed1 : kFrameFixed;
}

// The frame at Pos when it belongs to Epoch and follows Link; its image ends at Pos + Image.size().
bool ReadFrame(int Fd, uint64_t Pos, uint64_t Size, uint64_t Epoch, uint32_t Link, TFrame& F) {
  uint8_t Fixed[kFrameFixed];
  if (Pos + kFrameFixed1 + kFrameTail > Size || !ReadExactly(Fd, Fixed, kFrameFixed1, Pos)) return false;
  const int Version = FrameVersion(Fixed);
  if (Version == 0 || Load64(Fixed + 8) != Epoch || LoadU32(Fixed + 20) != Link) return false;
  const uint32_t Fixed1 = static_cast<uint32_t>(FrameFixed(Version));
  uint32_t Length = LoadU32(Fixed + 16);
  if (Length < Fixed1 + 4 + kFrameTail || Pos + Length > Size) return false;
  F.Image.resize(Length);
  if (!ReadExactly(Fd, F.Image.data(), Length, Pos)) return false;
  const uint8_t* T = F.Image.data() + Length - kFrameTail;
  if (std::memcmp(T + 4, kEndMagic, 8) != 0) return false;
  F.Crc = LoadU32(T);
  if (Crc32(F.Image.data(), Length - kFrameTail) != F.Crc) return false;
  F.Version = Version;
  F.Folder = Version == 2 ? Load64(F.Image.data() + 24) : 0;
  size_t P = Fixed1 - 4;
  F.Files.clear();
  F.Counts.clear();
  F.Records.clear();
  return ParseNames(F.Image, P, Length - kFrameTail, F.Files, Version == 2 ? &F.Counts : nullptr) &&
         ParseRecords(F.Image, P, Length - kFrameTail, F.Files.size(), F.Records);
}

// The length and names of the frame at Pos when it belongs to Epoch and ends within Size. Its
// checksum is not read: this is for frames already in place, whose checksum held when they were
// written, and for the names of a pending frame, which only decide whether to settle.
bool ReadFrameNames(int Fd, uint64_t Pos, uint64_t Size, uint64_t Epoch, uint32_t& Length,
                    std::vector<std::string>& Names) {
  std::vector<uint8_t> B(4096);
  ssize_t N = pread(Fd, B.data(), B.size(), static_cast<off_t>(Pos));
  if (N < kFrameFixed1) return false;
  const int Version = FrameVersion(B.data());
  if (Version == 0 || Load64(B.data() + 8) != Epoch) return false;
  const uint32_t Fixed = static_cast<uint32_t>(FrameFixed(Version));
  Length = LoadU32(B.data() + 16);
  if (Length < Fixed + 4 + kFrameTail || Pos + Length > Size) return false;
  if (static_cast<size_t>(N) < Length && static_cast<size_t>(N) == B.size()) {
    // Names beyond the first block: the whole frame.
    B.resize(Length);
    if (!ReadExactly(Fd, B.data(), Length, Pos)) return false;
    N = Length;
  }
  size_t P = Fixed - 4;
  Names.clear();
  std::vector<TCounts> Counts;
  return ParseNames(B, P, std::min<size_t>(static_cast<size_t>(N), Length - kFrameTail), Names,
                    Version == 2 ? &Counts : nullptr);
}

// An old journal, complete (its trailer and both CRCs hold) or not.
bool ParseOldJournal(std::vector<uint8_t> B, TFrame& F) {
  constexpr size_t kTrailer = 1 + 4 + 8 + 4 + 8;
  if (B.size() < 16 + kTrailer || std::memcmp(B.data(), kOldMagic, 8) != 0) return false;
  uint32_t H = LoadU32(B.data() + 8);
  if (H < 20 || H > B.size() - kTrailer || Crc32(B.data(), H - 4) != LoadU32(B.data() + H - 4)) return false;
  const uint8_t* T = B.data() + B.size() - kTrailer;
  if (T[0] != 0xFF || std::memcmp(T + 17, "VXJEND\0\0", 8) != 0) return false;
  uint64_t Body = Load64(T + 5);
  if (Body != B.size() - kTrailer - H || Crc32(B.data() + H, Body) != LoadU32(T + 13)) return false;
  // The record count of the trailer goes in front of the records, as a frame has it.
  std::vector<uint8_t> Image(B.begin(), B.begin() + H - 4);
  Put32(Image, LoadU32(T + 1));
  Image.insert(Image.end(), B.begin() + H, B.begin() + H + static_cast<std::ptrdiff_t>(Body));
  F.Image = std::move(Image);
  F.Version = 0;
  size_t P = 12;
  F.Files.clear();
  F.Counts.clear();
  F.Records.clear();
  return ParseNames(F.Image, P, H - 4, F.Files) && P == H - 4 &&
         ParseRecords(F.Image, P, F.Image.size(), F.Files.size(), F.Records);
}

// The bytes a commit replaces, to put them back when writing in place fails: for each gathered
// change, what the file held there before the commit (up to its size then). Begun: the changes
// whose writing in place began.
// Counts: the file's change count before the commit and after it; Marks: the checksums of its
// header then.
struct TPreImage {
  TFileHandler* File;
  int64_t Size;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> Ranges;
  size_t Begun = 0;
  TCounts Counts;
  TCounts Marks;
};

// The change count at the head of a table file: its first four bytes (zeros past the end).
constexpr int kCountBytes = 4;

// The bytes at the head of a table file that its header takes, which a commit writes last and
// all at once: the change count and the moment of the commit (the data file's time of writing,
// which the index and BLOB headers keep beside the data file's count).
int64_t HeaderBytes(const std::string& Name) {
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  if (Ext == ".DAT") return kDataHeaderSize;
  if (Ext == ".IDX") return kIndexHeaderSize;
  if (Ext == ".BLB") return kBlobHeaderSize;
  return kCountBytes;
}

TPreImage Capture(TFileHandler* F) {
  TPreImage P{F, F->SizeBeforeGather(), {}, 0, {}, {}};
  TAbstractFile* O = F->FileObject;
  std::lock_guard<std::recursive_mutex> G(O->Lock);
  // The header as the file holds it (zeros past its end), then as the commit leaves it.
  const int64_t N = HeaderBytes(F->FileName);
  std::vector<uint8_t> Head(static_cast<size_t>(N), 0);
  const int64_t Held = std::min<int64_t>(P.Size, N);
  if (Held > 0 && (O->Seek(F->Handle, 0, 0) < 0 || O->Read(F->Handle, Head.data(), Held) != Held))
    RaiseEngineError(ecReadError, JournalFileName(F->FileName));
  P.Counts.Before = LoadU32(Head.data());
  P.Marks.Before = Crc32(Head.data(), Head.size());
  for (const TFileHandler::TGathered& W : F->Gathered()) {
    const int64_t From = std::max<int64_t>(W.Offset, 0);
    if (W.Truncate) {
      for (int64_t I = From; I < N; ++I) Head[static_cast<size_t>(I)] = 0;
      continue;
    }
    for (int64_t I = From; I < std::min<int64_t>(N, W.Offset + static_cast<int64_t>(W.Bytes.size())); ++I)
      Head[static_cast<size_t>(I)] = W.Bytes[static_cast<size_t>(I - W.Offset)];
  }
  P.Counts.After = LoadU32(Head.data());
  P.Marks.After = Crc32(Head.data(), Head.size());
  for (const TFileHandler::TGathered& W : F->Gathered()) {
    int64_t End =
        W.Truncate ? P.Size : std::min<int64_t>(P.Size, W.Offset + static_cast<int64_t>(W.Bytes.size()));
    P.Ranges.emplace_back(W.Offset, std::vector<uint8_t>());
    if (End <= W.Offset) continue;
    std::vector<uint8_t>& Old = P.Ranges.back().second;
    Old.resize(static_cast<size_t>(End - W.Offset));
    if (O->Seek(F->Handle, W.Offset, 0) < 0 ||
        O->Read(F->Handle, Old.data(), static_cast<int64_t>(Old.size())) != static_cast<int64_t>(Old.size()))
      RaiseEngineError(ecReadError, JournalFileName(F->FileName));
  }
  return P;
}

// The first position from I on where A and B differ (N when none does).
size_t NextDifference(const uint8_t* A, const uint8_t* B, size_t I, size_t N) {
  for (; I + 8 <= N; I += 8) {
    uint64_t X, Y;
    std::memcpy(&X, A + I, 8);
    std::memcpy(&Y, B + I, 8);
    if (X != Y) break;
  }
  while (I < N && A[I] == B[I]) ++I;
  return I;
}

// Puts back the bytes of the changes begun where they differ now (a write that failed part of the
// way changed only some, and writing past them may fail again) and syncs them.
bool Restore(const std::vector<TPreImage>& Pre) {
  bool Ok = true;
  std::vector<uint8_t> Now;
  for (const TPreImage& P : Pre) {
    if (P.Begun == 0) continue;
    TAbstractFile* O = P.File->FileObject;
    std::lock_guard<std::recursive_mutex> G(O->Lock);
    for (size_t K = P.Begun; K-- > 0;) {
      const auto& [Offset, Old] = P.Ranges[K];
      if (Old.empty()) continue;
      // What cannot be read back goes back whole; bytes cut away read as zeros.
      Now.assign(Old.size(), 0);
      const bool Readable = O->Seek(P.File->Handle, Offset, 0) >= 0 &&
                            O->Read(P.File->Handle, Now.data(), static_cast<int64_t>(Now.size())) >= 0;
      const size_t N = Old.size();
      for (size_t I = Readable ? NextDifference(Now.data(), Old.data(), 0, N) : 0; I < N;) {
        size_t Last = Readable ? I : N - 1;
        while (Last + 1 < N && Now[Last + 1] != Old[Last + 1]) ++Last;
        const int64_t Length = static_cast<int64_t>(Last + 1 - I);
        if (O->Seek(P.File->Handle, Offset + static_cast<int64_t>(I), 0) < 0 ||
            O->Write(P.File->Handle, Old.data() + I, Length) != Length)
          Ok = false;
        I = NextDifference(Now.data(), Old.data(), Last + 1, N);
      }
    }
    if (O->GetSize() != P.Size) {
      if (O->Seek(P.File->Handle, P.Size, 0) < 0 || O->Truncate(P.File->Handle) < 0) Ok = false;
    }
    if (O->Flush() < 0) Ok = false;
  }
  return Ok;
}

// The records of one file's gathered changes, each handed to Emit(Kind, Offset, Bytes, Length): of
// each write only the runs of bytes that differ from what the file holds when it is made (the file
// before the commit, with the commit's earlier writes over it; zeros where it grows), runs less
// than 32 bytes apart joined. A file that grows gets its new size first. A file the commit cuts is
// logged whole.
template <class F>
void ForEachRecord(const TPreImage& Pre, F&& Emit) {
  const std::vector<TFileHandler::TGathered>& G = Pre.File->Gathered();
  const bool Whole =
      std::any_of(G.begin(), G.end(), [](const TFileHandler::TGathered& W) { return W.Truncate; });
  if (!Whole && Pre.File->GetSize() > Pre.Size) Emit(kSizeRecord, Pre.File->GetSize(), nullptr, 0);
  // Earlier writes of the commit matter only where two of its writes overlap (rarely).
  std::vector<std::pair<int64_t, int64_t>> Spans;
  for (const TFileHandler::TGathered& W : G)
    Spans.emplace_back(W.Offset, W.Offset + static_cast<int64_t>(W.Bytes.size()));
  std::sort(Spans.begin(), Spans.end());
  bool Overlapping = false;
  for (size_t I = 1; I < Spans.size(); ++I) Overlapping = Overlapping || Spans[I].first < Spans[I - 1].second;
  std::vector<uint8_t> Base;
  for (size_t K = 0; K < G.size(); ++K) {
    const TFileHandler::TGathered& W = G[K];
    if (W.Truncate || Whole) {
      Emit(W.Truncate ? kSizeRecord : kWriteRecord, W.Offset, W.Bytes.data(), W.Bytes.size());
      continue;
    }
    const size_t N = W.Bytes.size();
    const std::vector<uint8_t>& Old = Pre.Ranges[K].second;
    Base.assign(N, 0);
    std::copy(Old.begin(), Old.end(), Base.begin());
    const int64_t End = W.Offset + static_cast<int64_t>(N);
    for (size_t J = 0; Overlapping && J < K; ++J) {
      const TFileHandler::TGathered& E = G[J];
      const int64_t From = std::max(W.Offset, E.Offset),
                    To = std::min(End, E.Offset + static_cast<int64_t>(E.Bytes.size()));
      if (From < To)
        std::memcpy(Base.data() + (From - W.Offset), E.Bytes.data() + (From - E.Offset),
                    static_cast<size_t>(To - From));
    }
    constexpr size_t kJoin = 32;
    for (size_t I = NextDifference(Base.data(), W.Bytes.data(), 0, N); I < N;) {
      size_t Last = I;
      for (size_t J = I + 1; J < N && J <= Last + kJoin; ++J)
        if (Base[J] != W.Bytes[J]) Last = J;
      Emit(kWriteRecord, W.Offset + static_cast<int64_t>(I), W.Bytes.data() + I, Last + 1 - I);
      I = NextDifference(Base.data(), W.Bytes.data(), Last + 1, N);
    }
  }
}

// A frame written to the log piece by piece as it is made, its checksum computed on the way: the
// changes of a big transaction are never copied whole into memory. The first failed write ends the
// writing; Finish answers 0 or its negated errno.
class TFrameWriter {
 public:
  TFrameWriter(int Fd, const char* Path, uint64_t At) : FFd(Fd), FPath(Path), FAt(At) {
    FBuffer.reserve(static_cast<size_t>(kLargestWrite));
  }
  void Add(const void* Bytes, size_t N) {
    const uint8_t* P = static_cast<const uint8_t*>(Bytes);
    Crc = Crc32(P, N, Crc);
    if (FBuffer.size() + N > static_cast<size_t>(kLargestWrite)) Flush();
    if (N >= static_cast<size_t>(kLargestWrite)) {
      Write(P, N);
      return;
    }
    FBuffer.insert(FBuffer.end(), P, P + N);
  }
  void Add16(uint16_t V) {
    uint8_t B[2];
    StoreU16(B, V);
    Add(B, 2);
  }
  void Add32(uint32_t V) {
    uint8_t B[4];
    StoreU32(B, V);
    Add(B, 4);
  }
  void Add64(uint64_t V) {
    Add32(static_cast<uint32_t>(V));
    Add32(static_cast<uint32_t>(V >> 32));
  }
  int Finish() {
    Flush();
    return FResult;
  }
  uint32_t Crc = 0;  // of everything added

 private:
  int FFd;
  const char* FPath;
  uint64_t FAt;
  int FResult = 0;
  std::vector<uint8_t> FBuffer;
  void Write(const uint8_t* P, size_t N) {
    if (FResult == 0 && N > 0)
      FResult = DiskWrite(FFd, P, static_cast<int64_t>(N), static_cast<int64_t>(FAt), FPath);
    FAt += N;
  }
  void Flush() {
    Write(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
  }
};

// Writes the frame of a commit's changes at At: its length is known first (the records are made
// twice, once to count them), the records follow as they are made. Size and Crc get the frame's
// length and checksum. 0 or a negated errno.
int WriteFrame(int Fd, const char* Path, uint64_t At, const std::vector<TPreImage>& Pre, uint64_t Epoch,
               uint32_t Link, uint64_t Folder, uint64_t& Size, uint32_t& Crc) {
  std::vector<std::string> Names;
  uint64_t Length = kFrameFixed + 4 + kFrameTail;
  for (const TPreImage& P : Pre) {
    Names.push_back(JournalFileName(P.File->FileName));
    Length += 2 + Names.back().size() + 8;
  }
  // Each file's marks, then its changes.
  uint32_t Count = static_cast<uint32_t>(Pre.size());
  Length += Pre.size() * (15 + kMarkLength);
  for (const TPreImage& P : Pre)
    ForEachRecord(P, [&](uint8_t Kind, int64_t, const uint8_t*, size_t N) {
      Length += 15 + (Kind == kWriteRecord ? N : 0);
      ++Count;
    });
  if (Length > GFrameLimit) return -EFBIG;
  TFrameWriter W(Fd, Path, At);
  W.Add(kFrameMagic, 8);
  W.Add64(Epoch);
  W.Add32(static_cast<uint32_t>(Length));
  W.Add32(Link);
  W.Add64(Folder);
  W.Add32(static_cast<uint32_t>(Names.size()));
  for (size_t I = 0; I < Names.size(); ++I) {
    W.Add16(static_cast<uint16_t>(Names[I].size()));
    W.Add(Names[I].data(), Names[I].size());
    W.Add32(Pre[I].Counts.Before);
    W.Add32(Pre[I].Counts.After);
  }
  W.Add32(Count);
  for (size_t I = 0; I < Pre.size(); ++I) {
    const uint8_t Mark = kMarkRecord;
    W.Add(&Mark, 1);
    W.Add16(static_cast<uint16_t>(I));
    W.Add64(0);
    W.Add32(kMarkLength);
    W.Add32(Pre[I].Marks.Before);
    W.Add32(Pre[I].Marks.After);
  }
  for (size_t I = 0; I < Pre.size(); ++I)
    ForEachRecord(Pre[I], [&](uint8_t Kind, int64_t Offset, const uint8_t* Bytes, size_t N) {
      const uint8_t K = Kind;
      W.Add(&K, 1);
      W.Add16(static_cast<uint16_t>(I));
      W.Add64(static_cast<uint64_t>(Offset));
      W.Add32(static_cast<uint32_t>(N));
      if (Kind == kWriteRecord) W.Add(Bytes, N);
    });
  Crc = W.Crc;
  W.Add32(Crc);
  W.Add(kEndMagic, 8);
  Size = Length;
  return W.Finish();
}

bool OfdLock(int Fd, short Type, int64_t Byte) {
  struct flock L;
  std::memset(&L, 0, sizeof(L));
  L.l_type = Type;
  L.l_whence = SEEK_SET;
  L.l_start = Byte;
  L.l_len = 1;
  int R;
  do {
    R = fcntl(Fd, F_OFD_SETLK, &L);
  } while (R < 0 && errno == EINTR);
  return R == 0;
}

// File systems whose clients can die apart from each other.
bool OnNetworkShare(int Fd) {
  if (GNetworkForTests) return true;
  struct statfs S;
  if (fstatfs(Fd, &S) != 0) return false;
  switch (static_cast<uint32_t>(S.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x01021997u:  // 9P
    case 0x65735546u:  // FUSE
    case 0x00C36400u:  // Ceph
    case 0x5346414Fu:  // AFS
    case 0x73757245u:  // Coda
      return true;
    default:
      return false;
  }
}

bool Listed(const std::vector<std::string>& L, const std::string& N) {
  return std::any_of(L.begin(), L.end(), [&](const std::string& X) { return AnsiSameText(X, N); });
}

struct TTableLocks {
  std::vector<std::unique_ptr<TFileHandler>> Files;
  std::vector<std::pair<TFileHandler*, std::pair<int64_t, int64_t>>> Held;
  ~TTableLocks() {
    for (auto It = Held.rbegin(); It != Held.rend(); ++It)
      It->first->LockBytes(It->second.first, It->second.second, false);
  }
};

// Whether a file whose change count is Now may take a commit that raised it from C.Before to
// C.After: it lacks the commit or holds part of it (the header, whose count the commit raises,
// is the last thing the commit writes of a file), holds nothing later, and misses nothing earlier.
// Counts run on past 2^32 (and start again at 0 when a table is emptied): the window is modular.
bool CountAllows(uint32_t Now, const TCounts& C) {
  if (C.After == C.Before) return Now == C.Before;
  return static_cast<uint32_t>(Now - C.Before) < static_cast<uint32_t>(C.After - C.Before);
}

// Whether a file whose count is Now stands somewhere on the way of a commit: before it, within it
// or just after it. A count that went back (a table emptied starts again at 0) is a step.
bool CountWithin(uint32_t Now, const TCounts& C) {
  const uint32_t Step = C.After - C.Before;
  if (Step >= 0x80000000u) return Now == C.Before || Now == C.After;
  return static_cast<uint32_t>(Now - C.Before) <= Step;
}

// The bytes of a file's change count that a frame writes (frames of earlier versions give no
// counts, but their records write the header, the count among it, as the commit left it): Mask
// has bit I when byte I is written.
struct TCountBytes {
  uint8_t Mask = 0;
  uint8_t Bytes[kCountBytes] = {};
};

TCountBytes CountWritten(const TFrame& F, size_t File) {
  TCountBytes C;
  for (const TRecord& R : F.Records) {
    if (R.File != File || R.Offset >= kCountBytes || R.Kind == kMarkRecord) continue;
    if (R.Kind != kWriteRecord) {
      // Cut back: what lay past the cut is no longer the frame's.
      for (uint64_t I = R.Offset; I < kCountBytes; ++I) C.Mask = static_cast<uint8_t>(C.Mask & ~(1u << I));
      continue;
    }
    for (uint64_t I = R.Offset; I < std::min<uint64_t>(kCountBytes, R.Offset + R.Length); ++I) {
      C.Mask = static_cast<uint8_t>(C.Mask | 1u << I);
      C.Bytes[I] = R.Bytes[I - R.Offset];
    }
  }
  return C;
}

bool CountBytesAre(uint32_t Count, const TCountBytes& C) {
  if (C.Mask == 0) return false;
  for (int I = 0; I < kCountBytes; ++I)
    if ((C.Mask & 1u << I) != 0 && C.Bytes[I] != static_cast<uint8_t>(Count >> (8 * I))) return false;
  return true;
}

// The files the frames name, each once, in the order they first appear; At gets, per frame, the
// place of each of its files in that list.
std::vector<std::string> NamesOf(const std::vector<TFrame>& Frames, std::vector<std::vector<size_t>>& At) {
  std::vector<std::string> Names;
  std::map<std::string, size_t> Place;
  At.assign(Frames.size(), {});
  for (size_t K = 0; K < Frames.size(); ++K)
    for (const std::string& N : Frames[K].Files) {
      auto [It, New] = Place.emplace(AnsiUpperCase(N), Names.size());
      if (New) Names.push_back(N);
      At[K].push_back(It->second);
    }
  return Names;
}

// Whether the frames reach each file's count Now (the file's present is somewhere on the log's
// way: it holds no commit the log lacks and lacks none the log builds on), and whether a file they
// do not reach went on past them (else it lacks what they build on). A frame of this version says
// it by its counts; one of earlier versions by the count it writes, which the file holds (it has
// the commit) or is one short of (it lacks only that one).
struct TReach {
  std::vector<bool> Reached, Past;
};

TReach Reach(const std::vector<TFrame>& Frames, const std::vector<std::vector<size_t>>& At,
             const std::vector<uint32_t>& Now) {
  TReach R{std::vector<bool>(Now.size(), false), std::vector<bool>(Now.size(), true)};
  // Per file, the count as the frames of earlier versions leave it so far: a frame logs only the
  // bytes that differ from what the commit before left, so a byte it does not write keeps the
  // value an earlier frame gave it (the high bytes, written once, then known for every later one).
  std::vector<TCountBytes> Left(Now.size());
  for (size_t K = 0; K < Frames.size(); ++K) {
    const TFrame& F = Frames[K];
    for (size_t I = 0; I < F.Files.size(); ++I) {
      const size_t N = At[K][I];
      if (F.Version == 2) {
        R.Reached[N] = R.Reached[N] || CountWithin(Now[N], F.Counts[I]);
        // The last frame that names the file decides: ahead of the count it leaves, or behind.
        R.Past[N] = static_cast<uint32_t>(Now[N] - F.Counts[I].After) < 0x80000000u;
        continue;
      }
      const TCountBytes W = CountWritten(F, I);
      if (W.Mask == 0) continue;  // a frame that leaves the count as it was says nothing new
      TCountBytes& C = Left[N];
      for (int B = 0; B < kCountBytes; ++B)
        if ((W.Mask & 1u << B) != 0) C.Bytes[B] = W.Bytes[B];
      C.Mask = static_cast<uint8_t>(C.Mask | W.Mask);
      R.Reached[N] = R.Reached[N] || CountBytesAre(Now[N], C) || CountBytesAre(Now[N] + 1, C);
      R.Past[N] = true;
    }
  }
  return R;
}

// What a replay did: the files it wrote, and those whose counts the log does not reach (nothing of
// the log was written over them).
struct TReplayed {
  std::vector<std::string> Written, Refused;
};

// Writes frames in place, in order, under the locks of their tables (those in Held excepted).
//
// Pending (Whole false): each frame is written over a file only where the file's count allows it
// (it lacks the commit or holds part of it); a file whose count stands outside the commit's way is
// refused.
//
// Whole: the log is every commit since the last checkpoint, and the machine restarted since it
// was written. What the page cache held of the writes in place may then be lost in any order: a
// commit writes its pages first and its headers last, but the cache writes pages back in an
// order of its own, so a file may hold the header (and count) of its last commit without the
// pages of that commit or of earlier ones, or pages of a commit whose header it lacks. The count
// therefore cannot tell which frames a file holds, and each file the log reaches (its count lies
// on the log's way: the checkpoint synced it at the first frame's count, and no count past the
// last frame's can reach the disk before that frame was synced in the log) takes every frame that
// names it, in order: every byte ends at its last value whatever was kept. A file whose count the
// log does not reach went on under another log (an older log was put back) or lacks what the log
// builds on (the file was put back): writing the frames would take it back or mix two moments, so
// it is refused.
//
// Frames of earlier versions carry no counts: each file is asked as in Whole, by the counts the
// frames write. Nothing is synced: the frames are durable in the log.
TReplayed Replay(const std::string& Dir, const std::vector<TFrame>& Frames,
                 const std::vector<std::string>& Held, bool Whole) {
  std::vector<std::vector<size_t>> At;
  const std::vector<std::string> Names = NamesOf(Frames, At);
  TTableLocks Locks;
  std::vector<TFileHandler*> Open(Names.size(), nullptr);
  for (size_t I = 0; I < Names.size(); ++I) {
    auto H = std::make_unique<TFileHandler>(Dir + Names[I]);
    if (!H->Exists()) continue;
    H->Open();
    Open[I] = H.get();
    Locks.Files.push_back(std::move(H));
  }
  for (size_t I = 0; I < Names.size(); ++I) {
    TFileHandler* H = Open[I];
    if (H == nullptr || Listed(Held, Names[I])) continue;
    std::string Ext = UpperCase(ExtractFileExt(Names[I]));
    int64_t First = Ext == ".DAT" ? kHeaderLockByte : kWriterRangeFirst;
    int64_t Length = Ext == ".DAT" ? 1 : kWriterRangeLength;
    if (!LockBytesWithRetry(*H, First, Length)) RaiseEngineError(ecLockFailure, Names[I]);
    Locks.Held.push_back({H, {First, Length}});
  }
  auto CountOf = [](TFileHandler* H) {
    uint8_t Count[kCountBytes] = {};
    H->ReadAt(0, Count, kCountBytes, true);
    return LoadU32(Count);
  };
  TReplayed Done;
  // Per file: -1 asked frame by frame, 0 refused, 1 every frame written.
  std::vector<int> PerFile(Names.size(), -1);
  std::vector<bool> Uncounted(Names.size(), false);
  for (size_t K = 0; K < Frames.size(); ++K)
    if (Frames[K].Version != 2)
      for (size_t N : At[K]) Uncounted[N] = true;
  std::vector<uint32_t> Now(Names.size(), 0);
  for (size_t I = 0; I < Names.size(); ++I)
    if (Open[I] != nullptr) Now[I] = CountOf(Open[I]);
  const TReach R = Reach(Frames, At, Now);
  for (size_t I = 0; I < Names.size(); ++I) {
    if (Open[I] == nullptr || !(Whole || Uncounted[I])) continue;
    PerFile[I] = R.Reached[I] ? 1 : 0;
    if (!R.Reached[I]) Done.Refused.push_back(Names[I]);
  }
  std::vector<bool> Written(Names.size(), false);
  for (size_t K = 0; K < Frames.size(); ++K) {
    const TFrame& F = Frames[K];
    // Whether the frame is written over each of its files.
    std::vector<bool> Apply(F.Files.size(), true);
    for (size_t I = 0; I < F.Files.size(); ++I) {
      const size_t N = At[K][I];
      if (Open[N] == nullptr) {
        Apply[I] = false;
      } else if (PerFile[N] >= 0) {
        Apply[I] = PerFile[N] == 1;
      } else {
        const uint32_t Count = CountOf(Open[N]);
        Apply[I] = CountAllows(Count, F.Counts[I]);
        if (!CountWithin(Count, F.Counts[I]) && !Listed(Done.Refused, Names[N]))
          Done.Refused.push_back(Names[N]);
      }
    }
    for (const TRecord& W : F.Records) {
      if (!Apply[W.File] || W.Kind == kMarkRecord) continue;
      TFileHandler* H = Open[At[K][W.File]];
      Written[At[K][W.File]] = true;
      if (W.Kind == kWriteRecord) {
        H->WriteAt(static_cast<int64_t>(W.Offset), W.Bytes, W.Length);
      } else {
        H->Seek(static_cast<int64_t>(W.Offset), 0);
        H->Truncate();
      }
    }
  }
  for (size_t I = 0; I < Names.size(); ++I)
    if (Written[I]) Done.Written.push_back(Names[I]);
  return Done;
}

// Syncs each file all at the same time: the file system commits them together instead of one after
// the other. The first failure, or 0.
int SyncAll(const std::vector<TAbstractFile*>& Files, std::string& Failed) {
  std::vector<int> Results(Files.size(), 0);
  std::vector<std::thread> Syncs;
  for (size_t I = 1; I < Files.size(); ++I) Syncs.emplace_back([&, I] { Results[I] = Files[I]->Flush(); });
  if (!Files.empty()) Results[0] = Files[0]->Flush();
  for (std::thread& T : Syncs) T.join();
  for (size_t I = 0; I < Files.size(); ++I)
    if (Results[I] < 0) {
      Failed = JournalFileName(Files[I]->FileName);
      return Results[I];
    }
  return 0;
}

// The running machine's boot (zeros when it cannot be read): a log written under another boot was
// written before the machine restarted.
const std::array<uint8_t, 16>& CurrentBoot() {
  static const std::array<uint8_t, 16> Boot = [] {
    std::array<uint8_t, 16> B{};
    std::FILE* F = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (F == nullptr) return B;
    char Text[64] = {};
    const size_t N = std::fread(Text, 1, sizeof Text - 1, F);
    std::fclose(F);
    size_t K = 0;
    for (size_t I = 0; I < N && K < 32; ++I) {
      const char C = Text[I];
      const int V = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : -1;
      if (V < 0) continue;
      B[K / 2] = static_cast<uint8_t>(B[K / 2] | (K % 2 == 0 ? V << 4 : V));
      ++K;
    }
    if (K != 32) B = {};
    return B;
  }();
  return Boot;
}

bool Known(const std::array<uint8_t, 16>& Boot) {
  return std::any_of(Boot.begin(), Boot.end(), [](uint8_t X) { return X != 0; });
}

// A database folder's identity: the inode of its directory (0 when it cannot be read). A copy of
// the folder, or the folder unpacked from a backup, is another directory.
uint64_t FolderIdentity(const std::string& Dir) {
  struct stat St;
  return stat(Dir.c_str(), &St) == 0 ? static_cast<uint64_t>(St.st_ino) : 0;
}

// Whether two folder identities are known to differ.
bool OtherFolder(uint64_t A, uint64_t B) {
  return A != 0 && B != 0 && A != B;
}

// The header in the N bytes at B read from the start of a log; false when it does not hold.
bool ParseHeader(const uint8_t* B, size_t N, TLogHeader& H) {
  H = TLogHeader();
  if (N >= static_cast<size_t>(kHeaderSize) && std::memcmp(B, kLogMagic, 8) == 0 &&
      Crc32(B, kHeaderSize - 4) == LoadU32(B + kHeaderSize - 4)) {
    H.Folder = Load64(B + 36);
    std::memcpy(H.Boot.data(), B + 44, H.Boot.size());
  } else if (!(N >= static_cast<size_t>(kHeaderSize1) && std::memcmp(B, kLogMagic1, 8) == 0 &&
               Crc32(B, kHeaderSize1 - 4) == LoadU32(B + kHeaderSize1 - 4))) {
    return false;
  }
  H.Epoch = Load64(B + 8);
  H.Applied = Load64(B + 16);
  H.Pending = Load64(B + 24);
  H.Link = LoadU32(B + 32);
  return H.Applied >= kFrameStart && H.Pending >= H.Applied;
}

// Whether the file's bytes are all zeros (a log whose making was cut off before its header).
bool AllZeros(int Fd, int64_t Size) {
  if (Size > (64 << 20)) return false;
  std::vector<uint8_t> B(static_cast<size_t>(std::min<int64_t>(Size, 1 << 16)));
  for (int64_t At = 0; At < Size; At += static_cast<int64_t>(B.size())) {
    const size_t N = ReadUpTo(Fd, B.data(), static_cast<size_t>(std::min<int64_t>(Size - At, B.size())),
                              static_cast<uint64_t>(At));
    if (std::any_of(B.begin(), B.begin() + static_cast<std::ptrdiff_t>(N), [](uint8_t X) { return X != 0; }))
      return false;
  }
  return true;
}

// What a whole read of a log finds.
struct TLogScan {
  enum TState {
    Fresh,    // nothing in it (empty, or zeros left by a making cut off): a new header is all it needs
    Intact,   // a header that holds and the commits it counts
    Damaged,  // to be set aside (Damage says why)
  } State = Fresh;
  TLogHeader H;                // Intact: the header
  std::vector<TFrame> Frames;  // the frames that chain from the start (Intact: then the pending one)
  bool Pending = false;        // Intact: the last of Frames is a commit left pending
  bool OldJournal = false;     // Intact: Frames is the commit of an old journal
  bool Foreign = false;        // Damaged: another folder's log
  // The folder the frames that are this folder's name: this one's identity, or the identity the
  // folder had where the log was written when its tables continue the log (Moved).
  uint64_t Own = 0;
  bool Moved = false;
  std::string Damage;
};

// Whether the tables of the folder Dir continue the frames (this folder's log, wherever the
// folder lay when it was written, copied or unpacked with it): every file the frames name is there
// and its header is one of those the frames know, by its change count and the checksum of its
// header (the data file's header holds the moment of its last commit, the index and BLOB headers
// the data file's count and moment they were written with): as the first frame that names the file
// found it, or as one of the frames left it. A commit writes a file's header last and at once, so
// whatever a power cut kept of the writes in place, each header is one of those. Frames of earlier
// versions, which carry no checksums, are never taken for a moved folder's.
bool TablesContinue(const std::string& Dir, const std::vector<TFrame>& Frames) {
  std::vector<std::vector<size_t>> At;
  const std::vector<std::string> Names = NamesOf(Frames, At);
  // Per file, the (count, checksum) of each header the frames know.
  std::vector<std::set<std::pair<uint32_t, uint32_t>>> Known(Names.size());
  std::vector<bool> Seen(Names.size(), false);
  for (size_t K = 0; K < Frames.size(); ++K) {
    const TFrame& F = Frames[K];
    if (F.Version != 2) return false;
    std::vector<const TRecord*> Marks(F.Files.size(), nullptr);
    for (const TRecord& R : F.Records)
      if (R.Kind == kMarkRecord) Marks[R.File] = &R;
    for (size_t I = 0; I < F.Files.size(); ++I) {
      if (Marks[I] == nullptr) return false;
      const size_t N = At[K][I];
      if (!Seen[N]) Known[N].insert({F.Counts[I].Before, LoadU32(Marks[I]->Bytes)});
      Seen[N] = true;
      Known[N].insert({F.Counts[I].After, LoadU32(Marks[I]->Bytes + 4)});
    }
  }
  for (size_t I = 0; I < Names.size(); ++I) {
    const int Fd = open(ResolveDiskFileName(Dir + Names[I]).c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    std::vector<uint8_t> Head(static_cast<size_t>(HeaderBytes(Names[I])), 0);
    ReadUpTo(Fd, Head.data(), Head.size(), 0);
    close(Fd);
    if (Known[I].count({LoadU32(Head.data()), Crc32(Head.data(), Head.size())}) == 0) return false;
  }
  return true;
}

// Whether every frame of this version names the folder Own.
bool FramesOf(const std::vector<TFrame>& Frames, uint64_t Own) {
  return std::none_of(Frames.begin(), Frames.end(),
                      [&](const TFrame& F) { return F.Version == 2 && OtherFolder(F.Folder, Own); });
}

// The other folder than Folder that the first frame naming one names (0 when none does).
uint64_t OtherFolderOf(const std::vector<TFrame>& Frames, uint64_t Folder) {
  for (const TFrame& F : Frames)
    if (F.Version == 2 && OtherFolder(F.Folder, Folder)) return F.Folder;
  return 0;
}

// The frames that chain from the start of the log in Epoch, up to Until.
uint64_t ChainFrames(int Fd, uint64_t Size, uint64_t Epoch, uint64_t Until, std::vector<TFrame>& Frames,
                     uint32_t& Link) {
  uint64_t Pos = kFrameStart;
  Link = EpochLink(Epoch);
  for (TFrame F; Pos < Until && ReadFrame(Fd, Pos, Size, Epoch, Link, F);) {
    Pos += F.Image.size();
    Link = F.Crc;
    Frames.push_back(std::move(F));
  }
  return Pos;
}

// What the log at Fd holds, read whole, for the folder Dir whose identity is Folder.
TLogScan ScanLog(int Fd, int64_t Size, uint64_t Folder, const std::string& Dir) {
  TLogScan S;
  S.Own = Folder;
  if (Size <= 0) return S;
  uint8_t Head[kHeaderSize] = {};
  const size_t Got = ReadUpTo(Fd, Head, static_cast<size_t>(std::min<int64_t>(Size, kHeaderSize)), 0);
  const uint64_t End = static_cast<uint64_t>(Size);
  uint32_t Link = 0;
  if (!ParseHeader(Head, Got, S.H)) {
    // An old journal: its one commit, when it is complete; else a commit that never was.
    if (Got >= 8 && std::memcmp(Head, kOldMagic, 8) == 0) {
      std::vector<uint8_t> Old(static_cast<size_t>(std::min<int64_t>(Size, 64 << 20)));
      TFrame F;
      if (ReadExactly(Fd, Old.data(), Old.size(), 0) && ParseOldJournal(std::move(Old), F)) {
        S.State = TLogScan::Intact;
        S.OldJournal = true;
        S.Frames.push_back(std::move(F));
      }
      return S;
    }
    // The frames from the start, in the epoch of the first one.
    uint8_t Fixed[kFrameFixed1];
    uint64_t Epoch = 0;
    if (ReadExactly(Fd, Fixed, kFrameFixed1, kFrameStart) && FrameVersion(Fixed) != 0)
      Epoch = Load64(Fixed + 8);
    ChainFrames(Fd, End, Epoch, End, S.Frames, Link);
    // Zeros up to where the first frame would begin: a log whose making was cut off before its
    // header. Zeros past it were commits.
    const bool AllZero = S.Frames.empty() && AllZeros(Fd, Size);
    if (AllZero && End <= kFrameStart) return S;
    S.State = TLogScan::Damaged;
    const bool Zeroed = std::all_of(Head, Head + Got, [](uint8_t X) { return X == 0; });
    const bool Named = Got >= 7 && std::memcmp(Head, kLogMagic, 7) == 0;
    if (AllZero)
      S.Damage = "it holds nothing but zeros";
    else if (Zeroed)
      S.Damage = "its header is zeroed";
    else if (Named || !S.Frames.empty())
      S.Damage = "its header is damaged";
    else
      S.Damage = "it is not a log of commits";
    if (!S.Frames.empty())
      S.Damage += " (" + std::to_string(S.Frames.size()) + " commit(s) behind it can be read)";
    // Commits of another folder are this one's when they were written where the folder lay before.
    if (const uint64_t Theirs = OtherFolderOf(S.Frames, Folder); Theirs != 0) {
      if (FramesOf(S.Frames, Theirs) && TablesContinue(Dir, S.Frames)) {
        S.Own = Theirs;
        S.Moved = true;
      } else {
        S.Foreign = true;
        S.Damage += "; its commits are another database folder's";
      }
    }
    return S;
  }
  // A log written where the folder lay before it was copied, unpacked or moved to another file
  // system is this folder's when the tables continue it (decided below, once its frames are read).
  S.Moved = OtherFolder(S.H.Folder, Folder);
  if (S.Moved) S.Own = S.H.Folder;
  auto Foreign = [&] {
    S.State = TLogScan::Damaged;
    S.Foreign = true;
    S.Moved = false;
    S.Own = Folder;
    S.Pending = false;
    S.Frames.clear();
    S.Damage = "it is the log of another database folder";
    return S;
  };
  const uint64_t Pos = ChainFrames(Fd, End, S.H.Epoch, S.H.Applied, S.Frames, Link);
  if (Pos != S.H.Applied || Link != S.H.Link) {
    if (S.Moved && !(FramesOf(S.Frames, S.Own) && TablesContinue(Dir, S.Frames))) return Foreign();
    S.State = TLogScan::Damaged;
    if (S.H.Applied > End)
      S.Damage = "it is cut short: its header counts commits up to byte " + std::to_string(S.H.Applied) +
                 ", the file ends at byte " + std::to_string(End);
    else if (Pos < S.H.Applied)
      S.Damage = "the commit at byte " + std::to_string(Pos) + " is damaged";
    else
      S.Damage = "its header does not match its commits";
    return S;
  }
  if (!FramesOf(S.Frames, S.Own)) {
    if (S.Moved) return Foreign();
    S.State = TLogScan::Damaged;
    S.Foreign = true;
    S.Damage = "it holds commits of another database folder";
    return S;
  }
  S.State = TLogScan::Intact;
  TFrame F;
  if (S.H.Pending > S.H.Applied && ReadFrame(Fd, S.H.Applied, End, S.H.Epoch, S.H.Link, F) &&
      S.H.Applied + F.Image.size() == S.H.Pending && !(F.Version == 2 && OtherFolder(F.Folder, S.Own))) {
    S.Frames.push_back(std::move(F));
    S.Pending = true;
  }
  if (S.Moved && !TablesContinue(Dir, S.Frames)) return Foreign();
  return S;
}

// The logs this process wrote a header of, for the power-cut simulation (see file_layer.h): a cut
// also restarts the machine, so their headers then read as written under an earlier boot.
std::mutex GWrittenLock;
std::set<std::string> GWritten;

void ForgetBoots() {
  std::lock_guard<std::mutex> G(GWrittenLock);
  for (const std::string& Path : GWritten) {
    int Fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
    if (Fd < 0) continue;
    uint8_t B[kHeaderSize];
    if (ReadUpTo(Fd, B, sizeof B, 0) == sizeof B && std::memcmp(B, kLogMagic, 8) == 0 &&
        Crc32(B, kHeaderSize - 4) == LoadU32(B + kHeaderSize - 4)) {
      std::memset(B + 44, 0, 16);
      StoreU32(B + kHeaderSize - 4, Crc32(B, kHeaderSize - 4));
      if (pwrite(Fd, B, sizeof B, 0) != static_cast<ssize_t>(sizeof B)) {
        // The simulation leaves the header as the cut left it.
      }
    }
    close(Fd);
  }
}

// Counts forks, so that a child never uses a log descriptor it shares with its parent.
int GForks = [] {
  pthread_atfork(nullptr, nullptr, [] { ++GForks; });
  return 0;
}();

}  // namespace

std::string JournalPath(const std::string& Dir) {
  return Dir + kJournalName;
}

std::string JournalFileName(const std::string& Path) {
  size_t S = Path.find_last_of("/\\");
  return S == std::string::npos ? Path : Path.substr(S + 1);
}

void TDirectoryLog::SetNetworkShareForTests(bool On) {
  GNetworkForTests = On;
}
void TDirectoryLog::SetBoundForTests(uint64_t Bytes) {
  GLogBound = Bytes;
}
void TDirectoryLog::SetFrameLimitForTests(uint64_t Bytes) {
  GFrameLimit = Bytes;
}

TDirectoryLog::TDirectoryLog(std::string Dir) : FDir(std::move(Dir)), FPath(JournalPath(FDir)) {
  static const bool Hooked = (SetPowerCutHook(ForgetBoots), true);
  (void)Hooked;
}

TDirectoryLog::~TDirectoryLog() {
  if (FFd < 0 || FOwner != GForks) return;
  try {
    if (LockCurrent()) {
      try {
        THeader H;
        if (SettleLocked({}, false, nullptr, H)) {
          if (H.Applied > kFrameStart) CheckpointLocked(H);
          // The last process to leave takes the empty log away: a directory nobody uses holds its
          // tables only.
          if (OfdLock(FFd, F_WRLCK, kPresenceByte)) unlink(FPath.c_str());
        }
      } catch (const std::exception&) {
        // A destructor: the log stays, and the next process to open the directory settles it.
      }
      Unlock();
    }
  } catch (const std::exception&) {
    // A destructor: the log stays, and the next process to open the directory settles it.
  }
  Detach();
}

void TDirectoryLog::Detach() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
  FScanEpoch = 0;
}

// A log that was set aside makes way for a new one: a few rounds at most.
constexpr int kAttachRounds = 8;

void TDirectoryLog::Attach(bool Create) {
  if (FFd >= 0 && FOwner == GForks) return;
  // A descriptor inherited from the parent shares its locks: this process opens its own.
  FFd = -1;
  FOwner = GForks;
  FScanEpoch = 0;
  FReadOnly = false;
  if (FFolder == 0) FFolder = FolderIdentity(FDir);
  for (int Round = 0;; ++Round) {
    if (Round > kAttachRounds) RaiseEngineError(ecLockFailure, kJournalName);
    bool Created = false;
    int Fd = OpenWithoutAtime(FPath, O_RDWR | O_CLOEXEC);
    if (Fd < 0 && errno == ENOENT && Create) {
      Fd = OpenWithoutAtime(FPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (Fd < 0 && errno == EEXIST) continue;
      Created = Fd >= 0;
      if (Created) NoteFileCreated(FPath);
      // Every account of a shared folder's group writes the journal (a refused change: see
      // ShareWithFolderGroup).
      if (Created) ShareWithFolderGroup(Fd, FPath);
    }
    // No log: nothing was committed through one since the last process left.
    if (Fd < 0 && errno == ENOENT) return;
    if (Fd < 0 && !Create && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // A directory this process may only read: its tables are read as the log leaves them.
      Fd = OpenWithoutAtime(FPath, O_RDONLY | O_CLOEXEC);
      if (Fd < 0 && errno == ENOENT) return;
      if (Fd >= 0) {
        FFd = Fd;
        FReadOnly = true;
        FNetwork = OnNetworkShare(Fd);
        OfdLock(FFd, F_RDLCK, kPresenceByte);
        return;
      }
    }
    if (Fd < 0) {
      const int E = errno;
      RaiseEngineSystemError(EngineCodeFromErrno(E), kJournalName, E);
    }
    FFd = Fd;
    // The last process to leave may have removed the log between the open and the lock, or
    // another set it aside.
    bool Current = false;
    try {
      Current = LockCurrent();
    } catch (...) {
      // Another process keeps the log locked (one that hangs in its commit): this one is not
      // attached, and leaves nothing for its destructor to wait for again.
      Detach();
      throw;
    }
    if (!Current) continue;
    FNetwork = OnNetworkShare(FFd);
    bool Kept = true;
    try {
      // Alone with the directory: what the processes before left in the log may not be in place.
      if (OfdLock(FFd, F_WRLCK, kPresenceByte)) {
        THeader H;
        Kept = SettleLocked({}, true, nullptr, H);
        if (Kept) CheckpointLocked(H);
      }
      if (Kept) {
        // The name of a new log lasts beyond a power cut before any commit counts on it.
        if (int R = Created ? DiskSyncDirectory(FDir) : 0; R < 0)
          RaiseEngineSystemError(ecWriteError, kJournalName, -R);
        if (!OfdLock(FFd, F_RDLCK, kPresenceByte)) RaiseEngineError(ecLockFailure, kJournalName);
      }
    } catch (...) {
      Unlock();
      Detach();
      throw;
    }
    Unlock();
    if (Kept) return;
    // Set aside: a new log is made for a commit, and otherwise there is none.
    Detach();
  }
}

void TDirectoryLog::Lock() {
  if (FFd < 0) RaiseEngineError(ecAccessDenied, kJournalName);
  for (int Try = 0;; ++Try) {
    if (OfdLock(FFd, F_WRLCK, kLogLockByte)) break;
    if (errno == EBADF) RaiseEngineError(ecAccessDenied, kJournalName);
    if (Try >= FLockRetries) RaiseEngineError(ecLockFailure, kJournalName);
    EngineSleep(3);
  }
}

void TDirectoryLog::Unlock() {
  OfdLock(FFd, F_UNLCK, kLogLockByte);
}

bool TDirectoryLog::LockCurrent() {
  Lock();
  struct stat A, B;
  if (fstat(FFd, &A) == 0 && stat(FPath.c_str(), &B) == 0 && A.st_ino == B.st_ino && A.st_dev == B.st_dev)
    return true;
  Unlock();
  Detach();
  return false;
}

bool TDirectoryLog::ReadHeader(THeader& H) {
  uint8_t B[kHeaderSize];
  return ParseHeader(B, ReadUpTo(FFd, B, sizeof(B), 0), H);
}

void TDirectoryLog::WriteHeader(const THeader& H) {
  std::vector<uint8_t> B(kLogMagic, kLogMagic + 8);
  Put64(B, H.Epoch);
  Put64(B, H.Applied);
  Put64(B, H.Pending);
  Put32(B, H.Link);
  Put64(B, FFolder);
  B.insert(B.end(), CurrentBoot().begin(), CurrentBoot().end());
  Put32(B, Crc32(B.data(), B.size()));
  {
    std::lock_guard<std::mutex> G(GWrittenLock);
    GWritten.insert(FPath);
  }
  if (int R = DiskWrite(FFd, B.data(), static_cast<int64_t>(B.size()), 0, FPath.c_str()); R < 0)
    RaiseEngineSystemError(
        EngineCodeFromErrno(-R) == ecUnknownOSError ? ecWriteError : EngineCodeFromErrno(-R), kJournalName,
        -R);
}

bool TDirectoryLog::SettleLocked(const std::vector<std::string>& Held, bool Alone,
                                 std::vector<std::string>* Replayed, THeader& H) {
  const int64_t Size = FileSize(FFd);
  if (Size < 0) RaiseEngineError(ecReadError, kJournalName);
  const uint64_t End = static_cast<uint64_t>(Size);
  // The frames to write in place, and whether each file takes them all or frame by frame.
  std::vector<TFrame> Frames;
  bool Whole = false;
  // The log was written where the folder lay before (its tables continue it).
  bool Moved = false;
  // The log is not replayed again once it is set aside: what it wrote is synced before it goes.
  auto SetAside = [&](const std::vector<std::string>& Written) {
    for (const std::string& N : Written) {
      std::string P = ResolveDiskFileName(FDir + N);
      int Fd = open(P.c_str(), O_RDONLY | O_CLOEXEC);
      if (Fd < 0) continue;
      const int R = DiskSync(Fd, P.c_str());
      close(Fd);
      if (R < 0) RaiseEngineSystemError(ecWriteError, N, -R);
    }
    SetAsideLocked();
    if (Replayed != nullptr) *Replayed = Written;
    return false;
  };
  if (!Alone && Size >= static_cast<int64_t>(kFrameStart) && ReadHeader(H) && H.Applied <= End &&
      !OtherFolder(H.Folder, FFolder)) {
    // The header holds: at most a commit left pending by a dead process.
    if (H.Pending == H.Applied) return true;
    TFrame F;
    if (H.Pending <= End && ReadFrame(FFd, H.Applied, End, H.Epoch, H.Link, F) &&
        H.Applied + F.Image.size() == H.Pending && !(F.Version == 2 && OtherFolder(F.Folder, FFolder))) {
      H.Link = F.Crc;
      H.Applied = H.Pending;
      Frames.push_back(std::move(F));
    }
    H.Pending = H.Applied;
  } else {
    TLogScan S = ScanLog(FFd, Size, FFolder, FDir);
    if (S.State == TLogScan::Damaged) {
      // Of a damaged log only this folder's commits are written, each where the counts allow.
      if (!S.Foreign)
        for (TFrame& F : S.Frames)
          if (F.Version == 2 && F.Folder != 0 && F.Folder == S.Own) Frames.push_back(std::move(F));
      return SetAside(Frames.empty() ? std::vector<std::string>()
                                     : Replay(FDir, Frames, Held, false).Written);
    }
    if (S.State == TLogScan::Fresh) {
      // Nothing in it: a new header (a later epoch than any the file may have held).
      H = THeader();
      H.Epoch = std::max<uint64_t>(1, static_cast<uint64_t>(std::time(nullptr)));
      H.Applied = H.Pending = kFrameStart;
      H.Link = EpochLink(H.Epoch);
      if (Size != static_cast<int64_t>(kFrameStart) && ftruncate(FFd, static_cast<off_t>(kFrameStart)) != 0)
        RaiseEngineSystemError(ecWriteError, kJournalName, errno);
      WriteHeader(H);
      return true;
    }
    H = S.H;
    Moved = S.Moved;
    if (S.OldJournal) {
      // An old journal's commit goes in place where the counts it writes reach the tables; the
      // log starts empty behind it.
      Frames = std::move(S.Frames);
      H = THeader();
      H.Epoch = 1;
      H.Applied = H.Pending = kFrameStart;
      H.Link = EpochLink(H.Epoch);
    } else {
      if (S.Pending) {
        H.Link = S.Frames.back().Crc;
        H.Applied = H.Pending;
      }
      H.Pending = H.Applied;
      if (Alone && !FNetwork && !(Known(CurrentBoot()) && H.Boot == CurrentBoot())) {
        // The machine restarted since the log was written: the writes in place since the last
        // checkpoint may be lost in any order, and only the whole log in order brings them back,
        // to each file whose count the log reaches (see Replay).
        Frames = std::move(S.Frames);
        Whole = true;
      } else if (S.Pending) {
        Frames.push_back(std::move(S.Frames.back()));
      }
    }
  }
  if (!Frames.empty()) {
    // A dead writer may not have synced its frame: it is durable before any byte of it is in place.
    if (int R = DiskSync(FFd, FPath.c_str()); R < 0) RaiseEngineSystemError(ecWriteError, kJournalName, -R);
    TReplayed Done = Replay(FDir, Frames, Held, Whole);
    // A log older than a table it names (put back from a copy), or one whose commits cannot be
    // shown to be newer than the tables, is set aside and named: nothing of it went over them.
    if (!Done.Refused.empty()) return SetAside(Done.Written);
    if (Replayed != nullptr) *Replayed = std::move(Done.Written);
  }
  WriteHeader(H);
  // The frames name the folder where it lay: in place now, they make way for frames of this one's.
  if (Moved && !Alone) CheckpointLocked(H);
  return true;
}

void TDirectoryLog::SetAsideLocked() {
  std::string To;
  if (const int E = RenameToFreeName(FPath, kKeptSuffix, To); E != 0)
    RaiseEngineSystemError(ecWriteError, kJournalName, E);
  if (int R = DiskSyncDirectory(FDir); R < 0) RaiseEngineSystemError(ecWriteError, kJournalName, -R);
}

void TDirectoryLog::CheckpointLocked(THeader& H) {
  // The names of the files the frames wrote, each synced through a descriptor of its own.
  std::vector<std::string> Names, Of;
  const int64_t Size = FileSize(FFd);
  uint32_t Length = 0;
  for (uint64_t Pos = kFrameStart;
       Pos < H.Applied && ReadFrameNames(FFd, Pos, H.Applied, H.Epoch, Length, Of); Pos += Length)
    for (const std::string& N : Of)
      if (!Listed(Names, N)) Names.push_back(N);
  for (const std::string& N : Names) {
    std::string P = ResolveDiskFileName(FDir + N);
    int Fd = open(P.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) continue;  // gone with its table
    int R = DiskSync(Fd, P.c_str());
    close(Fd);
    if (R < 0) RaiseEngineSystemError(ecWriteError, N, -R);
  }
  // The header goes first: a log that keeps old frames behind it (the cut not made) never
  // replays them, for they belong to the epoch before.
  THeader E;
  E.Epoch = H.Epoch + 1;
  E.Applied = E.Pending = kFrameStart;
  E.Link = EpochLink(E.Epoch);
  WriteHeader(E);
  if (Size > static_cast<int64_t>(kFrameStart) && ftruncate(FFd, static_cast<off_t>(kFrameStart)) != 0)
    RaiseEngineSystemError(ecWriteError, kJournalName, errno);
  if (int R = DiskSync(FFd, FPath.c_str()); R < 0) RaiseEngineSystemError(ecWriteError, kJournalName, -R);
  H = E;
  FScanEpoch = 0;
}

void TDirectoryLog::Abandon(const THeader& H) {
  if (ftruncate(FFd, static_cast<off_t>(H.Applied)) != 0) return;
  THeader B = H;
  B.Pending = B.Applied;
  try {
    WriteHeader(B);
  } catch (const EVXDBEngineError&) {
    return;
  }
  DiskSync(FFd, FPath.c_str());
}

void TDirectoryLog::Commit(const std::vector<TFileHandler*>& All, const std::vector<std::string>& Held) {
  std::vector<TFileHandler*> Files;
  for (TFileHandler* F : All)
    if (F != nullptr && F->Opened && !F->Gathered().empty()) Files.push_back(F);
  if (Files.empty()) return;
  THeader H;
  for (int Round = 0;; ++Round) {
    if (Round > kAttachRounds) RaiseEngineError(ecLockFailure, kJournalName);
    Attach(true);
    if (!LockCurrent()) continue;
    bool Kept = false;
    try {
      Kept = SettleLocked(Held, false, nullptr, H);
    } catch (...) {
      Unlock();
      throw;
    }
    if (Kept) break;
    Unlock();
    Detach();
  }
  struct TUnlock {
    TDirectoryLog* L;
    ~TUnlock() { L->Unlock(); }
  } Unlocker{this};
  if (H.Applied > GLogBound) CheckpointLocked(H);
  std::vector<TPreImage> Pre;
  for (TFileHandler* F : Files) Pre.push_back(Capture(F));
  uint64_t FrameSize = 0;
  uint32_t FrameCrc = 0;
  int R = WriteFrame(FFd, FPath.c_str(), H.Applied, Pre, H.Epoch, H.Link, FFolder, FrameSize, FrameCrc);
  THeader InFlight = H;
  InFlight.Pending = H.Applied + FrameSize;
  try {
    if (R == 0) WriteHeader(InFlight);
  } catch (const EVXDBEngineError& E) {
    R = E.SystemError() != 0 ? -E.SystemError() : -EIO;
  }
  if (R == 0) R = DiskSync(FFd, FPath.c_str());
  if (R < 0) {
    // Nothing reached a table file: the frame goes and the tables stay as they were.
    Abandon(H);
    RaiseEngineSystemError(ecWriteError, kJournalName, -R);
  }
  std::string FailedFile;
  try {
    for (TPreImage& P : Pre) {
      FailedFile = JournalFileName(P.File->FileName);
      P.File->ApplyGathered(P.Begun);
    }
    // On a network share another client may go on after this one died: the writes in place are
    // durable before the frame counts as applied.
    if (FNetwork) {
      std::vector<TAbstractFile*> Objects;
      for (TFileHandler* F : Files) Objects.push_back(F->FileObject);
      if (int S = SyncAll(Objects, FailedFile); S < 0)
        RaiseEngineError(static_cast<uint16_t>(-S), FailedFile);
    }
    THeader Done = InFlight;
    Done.Applied = InFlight.Pending;
    Done.Link = FrameCrc;
    FailedFile = kJournalName;
    WriteHeader(Done);
  } catch (const EVXDBEngineError& E) {
    // Put back what was replaced; only when that is durable may the frame go (else it stays pending
    // and is replayed: the commit is completed later, never left half-done).
    if (Restore(Pre)) Abandon(H);
    RaiseEngineSystemError(E.ErrorCode() == ecUnknownOSError ? ecWriteError : E.ErrorCode(), FailedFile,
                           E.SystemError());
  }
  for (TFileHandler* F : Files) F->LogChecked = false;
}

bool TDirectoryLog::Concerns(const std::vector<std::string>& FileNames) {
  Attach();
  if (FFd < 0) return false;
  // A client of a network share reads the header afresh only after a lock request on the file.
  if (FNetwork) {
    OfdLock(FFd, F_RDLCK, kLookByte);
    OfdLock(FFd, F_UNLCK, kLookByte);
  }
  THeader H;
  // A log that is damaged or another folder's is set aside by the next user who may write the
  // folder; one who may only read it reads the tables as they are.
  if (!ReadHeader(H) || OtherFolder(H.Folder, FFolder)) return !FReadOnly;
  if (H.Pending == H.Applied) return false;
  // Only the names of the pending frame are needed.
  uint32_t Length = 0;
  std::vector<std::string> Names;
  if (!ReadFrameNames(FFd, H.Applied, H.Pending, H.Epoch, Length, Names)) return true;
  for (const std::string& Name : FileNames)
    if (Listed(Names, Name)) return true;
  return false;
}

std::vector<std::string> TDirectoryLog::Settle(const std::vector<std::string>& Held) {
  for (int Round = 0;; ++Round) {
    if (Round > kAttachRounds) RaiseEngineError(ecLockFailure, kJournalName);
    Attach();
    if (FFd < 0) return {};
    if (!LockCurrent()) continue;
    std::vector<std::string> Replayed;
    THeader H;
    bool Kept = false;
    try {
      Kept = SettleLocked(Held, false, &Replayed, H);
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
    if (!Kept) Detach();
    return Replayed;
  }
}

void TDirectoryLog::Checkpoint() {
  for (int Round = 0;; ++Round) {
    if (Round > kAttachRounds) RaiseEngineError(ecLockFailure, kJournalName);
    Attach();
    if (FFd < 0) return;
    if (!LockCurrent()) continue;
    try {
      THeader H;
      if (!SettleLocked({}, false, nullptr, H)) {
        Unlock();
        Detach();
        return;
      }
      if (H.Applied > kFrameStart) CheckpointLocked(H);
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
    return;
  }
}

void TDirectoryLog::BeforeUnloggedChange(TFileHandler& File) {
  if (File.LogChecked) return;
  BeforeUnloggedChange(JournalFileName(File.FileName));
  // Nobody else can log a file this process holds exclusively.
  File.LogChecked = File.Exclusive;
}

void TDirectoryLog::BeforeUnloggedChange(const std::string& FileName) {
  Attach();
  if (FFd < 0) return;
  THeader H;
  const bool Sound = ReadHeader(H) && !OtherFolder(H.Folder, FFolder);
  if (Sound && H.Pending == kFrameStart) return;
  // The names the frames hold, read on from where the last look ended.
  bool Named = true;
  if (Sound && H.Pending == H.Applied) {
    if (H.Epoch != FScanEpoch || H.Applied < FScanEnd) {
      FScanEpoch = H.Epoch;
      FScanEnd = kFrameStart;
      FScanNames.clear();
    }
    uint32_t Length = 0;
    std::vector<std::string> Of;
    for (; FScanEnd < H.Applied && ReadFrameNames(FFd, FScanEnd, H.Applied, H.Epoch, Length, Of);
         FScanEnd += Length)
      for (const std::string& N : Of) FScanNames.insert(UpperCase(N));
    Named = FScanEnd != H.Applied || FScanNames.count(UpperCase(FileName)) > 0;
  }
  if (Named) Checkpoint();
}

namespace {

// Why a log that holds is set aside: the tables it names whose counts it does not reach, read as
// they are now (empty when each is reached).
std::string OlderThanTables(const std::string& Dir, const std::vector<TFrame>& Frames,
                            bool* OnlyOlder = nullptr) {
  std::vector<std::vector<size_t>> At;
  const std::vector<std::string> Names = NamesOf(Frames, At);
  std::vector<uint32_t> Now(Names.size(), 0);
  std::vector<bool> Present(Names.size(), false);
  for (size_t I = 0; I < Names.size(); ++I) {
    const std::string P = ResolveDiskFileName(Dir + Names[I]);
    int Fd = open(P.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) continue;  // gone with its table
    uint8_t Count[kCountBytes] = {};
    ReadUpTo(Fd, Count, kCountBytes, 0);
    close(Fd);
    Now[I] = LoadU32(Count);
    Present[I] = true;
  }
  const TReach R = Reach(Frames, At, Now);
  std::vector<std::string> Later, Earlier;
  for (size_t I = 0; I < Names.size(); ++I)
    if (Present[I] && !R.Reached[I]) (R.Past[I] ? Later : Earlier).push_back(Names[I]);
  auto Join = [](const std::vector<std::string>& L) {
    std::string S;
    for (const std::string& N : L) S += (S.empty() ? "" : ", ") + N;
    return S;
  };
  if (OnlyOlder != nullptr) *OnlyOlder = !Later.empty() && Earlier.empty();
  std::string Said;
  if (!Later.empty())
    Said = "it is older than the tables: " + Join(Later) + (Later.size() == 1 ? " holds" : " hold") +
           " commits saved after it";
  if (!Earlier.empty())
    Said += (Said.empty() ? "it does not belong to the tables: " : "; ") + Join(Earlier) +
            (Earlier.size() == 1 ? " lacks" : " lack") + " the commits it builds on";
  return Said;
}

}  // namespace

TJournalInfo InspectJournal(const std::string& Dir) {
  TJournalInfo I;
  const std::string Path = JournalPath(Dir);
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return I;
  I.Exists = true;
  I.Writing = HeldByteLock(Fd, kLogLockByte) != F_UNLCK;
  const TLogScan S = ScanLog(Fd, FileSize(Fd), FolderIdentity(Dir), Dir);
  I.Sound = S.State != TLogScan::Damaged;
  I.Damage = S.Damage;
  if (S.State != TLogScan::Intact || S.OldJournal) {
    close(Fd);
    return I;
  }
  // A log older than a table it names is set aside by the next program that opens the folder
  // alone: after a restart the one that writes the whole log, else the one that completes a
  // pending commit (see SettleLocked). While a program writes a commit its tables may be a step
  // ahead of what was read here.
  if (!I.Writing) {
    if (!OnNetworkShare(Fd) && !(Known(CurrentBoot()) && S.H.Boot == CurrentBoot()))
      I.Damage = OlderThanTables(Dir, S.Frames);
    else if (S.Pending)
      I.Damage = OlderThanTables(Dir, {S.Frames.back()});
    else
      I.Passed = OlderThanTables(Dir, S.Frames, &I.PassedOnly);
  }
  close(Fd);
  I.Sound = I.Damage.empty();
  I.Frames = static_cast<uint32_t>(S.Frames.size());
  I.Pending = S.Pending;
  for (const TFrame& F : S.Frames)
    for (const std::string& N : F.Files)
      if (!Listed(I.Files, N)) I.Files.push_back(N);
  return I;
}

std::vector<std::string> KeptJournals(const std::string& Dir) {
  std::vector<std::pair<long, std::string>> Found;
  const std::string Prefix = std::string(kJournalName) + kKeptSuffix;
  std::error_code E;
  for (const auto& F : std::filesystem::directory_iterator(ResolveDiskFileName(Dir), E)) {
    const std::string N = F.path().filename().string();
    if (N.size() <= Prefix.size() || N.compare(0, Prefix.size(), Prefix) != 0) continue;
    const std::string Number = N.substr(Prefix.size());
    if (Number.find_first_not_of("0123456789") != std::string::npos || Number.size() > 9) continue;
    Found.emplace_back(std::stol(Number), N);
  }
  std::sort(Found.begin(), Found.end());
  std::vector<std::string> L;
  for (auto& [Number, Name] : Found) L.push_back(std::move(Name));
  return L;
}

std::string DescribeKeptJournal(const std::string& Dir, const std::string& Path) {
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return std::string("it cannot be read: ") + std::strerror(errno);
  const TLogScan S = ScanLog(Fd, FileSize(Fd), FolderIdentity(Dir), Dir);
  close(Fd);
  if (S.State == TLogScan::Damaged) return S.Damage;
  const std::string Older = OlderThanTables(Dir, S.Frames);
  return Older.empty() ? std::string("it was set aside") : Older;
}
