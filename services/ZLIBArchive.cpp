/*
 * Reads a .zlb archive. OpenArchive checks the CRC of every byte before the trailer, and
 * LoadDirectory copies the directory, inflated if needed, into FEntries. IndexOf finds a member by
 * path; Extract streams it chunk by chunk, through TInflater when compressed, and can check its
 * CRC. Reads stop at the data end, which is the file size less the trailer. Claimed sizes are
 * tested against what that data can inflate to before buffers grow. Activate notifies the linked
 * objects, SetActive during loading is deferred to Loaded, and Progress reports to OnProgress.
 */
#include "services/ZLIBArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/fileutils.h"

namespace {

// Size of the inflater's input buffer and of each output chunk in both directory loading and
// extraction.
constexpr std::size_t ChunkSize = 4096;
constexpr std::size_t CrcChunkSize = 10240;
// Deflate never expands data by more than about 1032:1, so a zlib stream of N bytes cannot
// inflate to more than this many times N (plus a little). Claims beyond it are rejected before
// any memory is set aside for them.
constexpr std::uint64_t MaxInflateRatio = 1032;

// Little-endian: bytes 01 02 03 04 give 0x04030201.
std::uint32_t GetU32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

// A length byte followed by the text: P[0] = 3 yields the next three bytes. 255 is the largest
// length, so a 256-byte field holds it.
std::string ShortString(const std::uint8_t* P) {
  return std::string(reinterpret_cast<const char*>(P + 1), P[0]);
}

[[noreturn]] void Fail(const std::string& Msg) {
  throw Exception(Msg);
}

// Called with no data, this gives zlib's starting value, which every CRC pass below begins from.
std::uint32_t CrcUpdate(std::uint32_t Crc, const void* Data, std::size_t Len) {
  return static_cast<std::uint32_t>(crc32_z(Crc, static_cast<const Bytef*>(Data), Len));
}

// Inflates one zlib stream read from File between its current position and Limit (an absolute
// position), handing out the inflated bytes chunk by chunk. Any failure throws Exception with Msg.
class TInflater {
 public:
  TInflater(TStream& File, std::int64_t Limit, std::string Msg)
      : FFile(File), FLimit(Limit), FMsg(std::move(Msg)) {
    if (inflateInit(&FZ) != Z_OK) Fail(FMsg);
  }
  ~TInflater() { inflateEnd(&FZ); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Fills exactly Len bytes of Out, or fails.
  void Read(std::uint8_t* Out, std::size_t Len) {
    // Only the output is reset. Input left in FIn from the previous call is consumed first.
    FZ.next_out = Out;
    FZ.avail_out = static_cast<uInt>(Len);
    while (FZ.avail_out > 0) {
      // More input is read only when the buffered input is used up.
      if (FZ.avail_in == 0) Refill();
      const int Rc = inflate(&FZ, Z_NO_FLUSH);
      if (Rc == Z_STREAM_END) {
        if (FZ.avail_out > 0) Fail(FMsg);  // the stream ended short of the promised size
        break;
      }
      // Any other code, such as a data error, fails.
      if (Rc != Z_OK) Fail(FMsg);
    }
  }

  // The stream must end exactly here: one that holds more than was asked for fails. What lies
  // after its end, up to Limit, is no part of it.
  void Finish() {
    // Offers one byte of output room. If inflate fills it, the stream held more than was asked
    // for.
    std::uint8_t Extra = 0;
    for (;;) {
      FZ.next_out = &Extra;
      FZ.avail_out = 1;
      // Refilling stops at the limit. A stream whose end is already buffered can finish without
      // more input.
      if (FZ.avail_in == 0 && FFile.Position() < FLimit) Refill();
      const int Rc = inflate(&FZ, Z_NO_FLUSH);
      if (FZ.avail_out == 0) Fail(FMsg);
      if (Rc == Z_STREAM_END) break;
      // Input is exhausted at the limit with no end marker, so the stream is cut short.
      if (Rc != Z_OK || (FZ.avail_in == 0 && FFile.Position() >= FLimit)) Fail(FMsg);
    }
  }

 private:
  void Refill() {
    // Input never reaches past FLimit, so inflation cannot consume the trailer.
    const std::int64_t Left = FLimit - FFile.Position();
    if (Left <= 0) Fail(FMsg);
    // With 1000 bytes left, 1000 are read, not 4096.
    const std::int64_t Want = std::min<std::int64_t>(Left, static_cast<std::int64_t>(FIn.size()));
    const std::int64_t Got = FFile.Read(FIn.data(), Want);
    if (Got <= 0) Fail(FMsg);
    FZ.next_in = FIn.data();
    FZ.avail_in = static_cast<uInt>(Got);
  }

  TStream& FFile;
  std::int64_t FLimit;
  std::string FMsg;
  // Zero-initialised, so zlib uses its default allocators.
  z_stream FZ{};
  std::array<std::uint8_t, ChunkSize> FIn{};
};

// The file is opened per call for reading; a failure becomes the archive's own message naming the
// file.
std::unique_ptr<TFileStream> OpenArchiveFile(const std::string& FileName) {
  try {
    return std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception&) {
    Fail(Format("Unable to open file (%s)", {FileName}));
  }
}

}  // namespace

// ---- Entry and trailer ----------------------------------------------------------------------------
std::string TZLBEntry::Name() const {
  return ShortString(&Bytes[0]);
}
std::string TZLBEntry::Folder() const {
  return ShortString(&Bytes[256]);
}
std::uint32_t TZLBEntry::Size() const {
  return GetU32(&Bytes[512]);
}
std::uint32_t TZLBEntry::Offset() const {
  return GetU32(&Bytes[520]);
}
std::uint32_t TZLBEntry::CRC() const {
  return GetU32(&Bytes[524]);
}

std::uint32_t TZLBTrailer::CRC() const {
  return GetU32(&Bytes[0]);
}
std::uint32_t TZLBTrailer::EntryCount() const {
  return GetU32(&Bytes[4]);
}
std::uint32_t TZLBTrailer::DirectoryOffset() const {
  return GetU32(&Bytes[16]);
}

// ---- TZLBArchive ----------------------------------------------------------------------------------
TZLBArchive::TZLBArchive(TComponent* AOwner) : TComponent(AOwner) {}

// Destroying comes first, so the Progress call in CloseArchive sees csDestroying and reports
// nothing. Links are dropped before the close.
TZLBArchive::~TZLBArchive() {
  Destroying();
  FLinks.clear();
  CloseArchive();
}

bool TZLBArchive::OpenArchive(const std::string& FileName) {
  CloseArchive();
  if (FileName.empty()) return false;
  if (!FileExists(FileName)) Fail("Archive file not found");
  std::unique_ptr<TFileStream> File = OpenArchiveFile(FileName);

  const std::int64_t FileSize = File->Size();
  // Negative for a file shorter than the 36-byte trailer.
  const std::int64_t DataSize = FileSize - static_cast<std::int64_t>(TZLBTrailer::TrailerSize);
  if (DataSize < 0) Fail("The archive file appears to be corrupted");

  // CRC of everything before the trailer, in chunks.
  std::uint32_t Crc = CrcUpdate(0, nullptr, 0);
  {
    // The CRC covers directory and member data alike, so any changed byte before the trailer fails
    // the opening.
    std::vector<std::uint8_t> Buf(CrcChunkSize);
    File->SetPosition(0);
    std::int64_t Left = DataSize;
    while (Left > 0) {
      const std::int64_t N = std::min<std::int64_t>(Left, static_cast<std::int64_t>(Buf.size()));
      if (File->Read(Buf.data(), N) != N) Fail("The archive file appears to be corrupted");
      Crc = CrcUpdate(Crc, Buf.data(), static_cast<std::size_t>(N));
      Left -= N;
    }
  }
  TZLBTrailer Trailer;
  File->SetPosition(DataSize);
  if (File->Read(Trailer.Bytes.data(), TZLBTrailer::TrailerSize) !=
          static_cast<std::int64_t>(TZLBTrailer::TrailerSize) ||
      Trailer.CRC() != Crc)
    Fail("The archive file appears to be corrupted");

  // LoadDirectory reads FTrailer, so it must be set first.
  FFileName = FileName;
  FTrailer = Trailer;
  try {
    LoadDirectory(*File);
    if (OnArchiveOpened) OnArchiveOpened(this);
  } catch (const std::exception&) {
    // Whatever broke in the directory or in the handler that looked at it, the archive stays
    // closed and the caller hears it in the archive's own words.
    CloseArchive();
    // Thrown inside the catch, this replaces whatever error occurred.
    Fail("Unable to read archive file list");
  }
  Progress(zpIdle, std::string(), 0, 0);
  // Set only after full success. Until then Count, IndexOf and extraction fail with "No archive is
  // currently open".
  FActive = true;
  return true;
}

void TZLBArchive::LoadDirectory(TStream& File) {
  const std::int64_t DataEnd = File.Size() - static_cast<std::int64_t>(TZLBTrailer::TrailerSize);
  const std::uint64_t Count = FTrailer.EntryCount();
  const std::uint64_t Offset = FTrailer.DirectoryOffset();
  // The product is computed in 64 bits, where 2^32 entries of 532 bytes still fit.
  const std::uint64_t Bytes = Count * TZLBEntry::EntrySize;
  // An offset past the data end is rejected before the subtraction, which would otherwise wrap.
  if (Offset > static_cast<std::uint64_t>(DataEnd)) Fail("Unable to read archive file list");
  const std::uint64_t Available = static_cast<std::uint64_t>(DataEnd) - Offset;

  std::vector<std::uint8_t> Buf;
  File.SetPosition(static_cast<std::int64_t>(Offset));
  // The directory lies at its offset; other bytes may follow it before the trailer. Its entries
  // must fit there, and a compressed one must inflate to exactly their size.
  if (!FTrailer.DirectoryCompressed()) {
    // A stored directory must fit between its offset and the trailer: 10 entries need 5320 bytes.
    if (Bytes > Available) Fail("Unable to read archive file list");
    Buf.resize(Bytes);
    if (Bytes > 0) File.ReadBuffer(Buf.data(), static_cast<std::int64_t>(Bytes));
  } else {
    // With 100 bytes available, at most 100 * 1032 + 64 = 103264 bytes, about 194 entries, may be
    // claimed.
    if (Bytes > Available * MaxInflateRatio + 64) Fail("Unable to read archive file list");
    TInflater Inflater(File, DataEnd, "Unable to read archive file list");
    std::uint64_t Done = 0;
    while (Done < Bytes) {
      const std::size_t N = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, Bytes - Done));
      // The buffer grows one chunk at a time, following what has actually inflated rather than the
      // claim.
      Buf.resize(Done + N);
      Inflater.Read(Buf.data() + Done, N);
      Done += N;
      Progress(zpLoadingDirectory, "Extracting archive registry", static_cast<std::int64_t>(Done),
               static_cast<std::int64_t>(Bytes));
    }
    // Rejects a directory stream holding more than Count * 532 bytes.
    Inflater.Finish();
  }
  FEntries.resize(Count);
  for (std::uint64_t i = 0; i < Count; ++i)
    std::copy_n(Buf.begin() + static_cast<std::ptrdiff_t>(i * TZLBEntry::EntrySize), TZLBEntry::EntrySize,
                FEntries[i].Bytes.begin());
}

void TZLBArchive::CloseArchive() {
  FEntries.clear();
  // Releases the entries' memory, not just their count.
  FEntries.shrink_to_fit();
  FTrailer = TZLBTrailer();
  FFileName.clear();
  Progress(zpIdle, std::string(), 0, 0);
  FActive = false;
}

void TZLBArchive::Activate() {
  // On a throw, no linked object is notified. An empty name opens nothing, yet the linked objects
  // are still notified.
  OpenArchive(FArchiveName);
  // A handler may unlink its control; walk a copy.
  const std::vector<TLink> Links = FLinks;
  for (const TLink& L : Links)
    if (L.OnChanged) L.OnChanged(this);
}

void TZLBArchive::SetActive(bool Value) {
  // During loading the request is only remembered. Loaded applies it once properties are streamed.
  if (HasState(csLoading)) {
    FActivateWhenLoaded = Value;
    return;
  }
  if (Value)
    Activate();
  else
    CloseArchive();
}

void TZLBArchive::Loaded() {
  TComponent::Loaded();
  if (FActivateWhenLoaded) {
    // Cleared before Activate, so a deferred activation runs once.
    FActivateWhenLoaded = false;
    Activate();
  }
}

void TZLBArchive::SetArchiveName(const std::string& Value) {
  // Setting the same name keeps the archive open. A new name closes it and does not reopen.
  if (Value == FArchiveName) return;
  CloseArchive();
  FArchiveName = Value;
}

int TZLBArchive::Count() const {
  if (!FActive) Fail("No archive is currently open");
  return static_cast<int>(FEntries.size());
}

void TZLBArchive::GetEntry(int Index, TZLBEntry& Entry) const {
  if (Index < 0 || Index >= Count()) Fail("Index out of bounds");
  Entry = FEntries[static_cast<std::size_t>(Index)];
}

int TZLBArchive::IndexOf(const std::string& Path) const {
  if (!FActive) Fail("No archive is currently open");
  std::string Wanted = Path;
  // Everything through the first colon is dropped: "C:abc.txt" looks up "abc.txt".
  if (FSavePaths) {
    const std::size_t Colon = Wanted.find(':');
    if (Colon != std::string::npos) Wanted.erase(0, Colon + 1);
  }
  // Linear scan; with duplicate paths the first wins.
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    if (SameText(FEntries[i].Path(), Wanted)) return static_cast<int>(i);
  return -1;
}

bool TZLBArchive::Extract(int Index, TStream* Dest, std::uint64_t MaxSize) {
  TZLBEntry Entry;
  GetEntry(Index, Entry);
  // Refused before the file is even opened.
  if (Entry.Size() > MaxSize)
    Fail(Format("File (%d) of %s is corrupt: it would inflate to %s bytes",
                {Index, ExtractFileName(FFileName), std::to_string(Entry.Size())}));
  const std::string Corrupt = Format("File (%d) is corrupt", {Index});
  // The archive file is reopened for each extraction and closed when File goes out of scope.
  std::unique_ptr<TFileStream> File = OpenArchiveFile(FFileName);
  const std::int64_t DataEnd = File->Size() - static_cast<std::int64_t>(TZLBTrailer::TrailerSize);
  const std::int64_t Offset = Entry.Offset();
  const std::int64_t Total = Entry.Size();
  // Checked before subtracting, as in LoadDirectory.
  if (Offset > DataEnd) Fail(Corrupt);
  const std::int64_t Available = DataEnd - Offset;
  // A stored member must fit in the bytes available. A compressed one is bounded by the ratio:
  // with 10 bytes available, 10 * 1032 + 64 = 10384.
  if (Entry.Stored()
          ? Total > Available
          : static_cast<std::uint64_t>(Total) > static_cast<std::uint64_t>(Available) * MaxInflateRatio + 64)
    Fail(Corrupt);
  File->SetPosition(Offset);

  std::unique_ptr<TInflater> Inflater;
  // Stored members are copied straight from the file.
  if (!Entry.Stored()) Inflater = std::make_unique<TInflater>(*File, DataEnd, Corrupt);
  std::array<std::uint8_t, ChunkSize> Chunk{};
  std::uint32_t Crc = CrcUpdate(0, nullptr, 0);
  std::int64_t Done = 0;
  const std::string Text = Format("Extracting %s", {Entry.Name()});
  while (Done < Total) {
    const std::int64_t N = std::min<std::int64_t>(static_cast<std::int64_t>(ChunkSize), Total - Done);
    try {
      if (Inflater)
        Inflater->Read(Chunk.data(), static_cast<std::size_t>(N));
      else if (File->Read(Chunk.data(), N) != N)
        Fail(Corrupt);
      // A failure midway leaves the chunks already written in Dest.
      Dest->WriteBuffer(Chunk.data(), N);
    } catch (const std::exception&) {
      // A member that cannot be inflated or written is a corrupt member, whatever the cause.
      Fail(Corrupt);
    }
    Done += N;
    Crc = CrcUpdate(Crc, Chunk.data(), static_cast<std::size_t>(N));
    Progress(zpExtracting, Text, Done, Total);
  }
  // With FCheckCRC off, a mismatch passes unnoticed.
  if (FCheckCRC && Crc != Entry.CRC()) Fail(Format("File (%d) failed CRC check", {Index}));
  return true;
}

void TZLBArchive::ExtractToStream(TStream* Stream, const std::string& Path, std::uint64_t MaxSize) {
  if (!FActive) Fail("No archive is currently open");
  const int Index = IndexOf(Path);
  if (Index < 0) Fail("File not found in archive");
  Extract(Index, Stream, MaxSize);
  // Raised only after a successful extraction.
  if (OnStreamExtracted) OnStreamExtracted(this, Path);
  Progress(zpIdle, std::string(), 0, 0);
}

bool TZLBArchive::ExtractAndLoad(const std::string& Path, const TStreamLoader& Loader,
                                 std::uint64_t MaxSize) {
  // Holds the whole member in memory, bounded by MaxSize.
  TMemoryStream Stream;
  ExtractToStream(&Stream, Path, MaxSize);
  Stream.SetPosition(0);
  Loader(&Stream);
  return true;
}

void TZLBArchive::ExtractToStrings(TStrings* Strings, const std::string& Path) {
  // Uses the default NoSizeLimit.
  ExtractAndLoad(Path, [Strings](TStream* S) { Strings->LoadFromStream(S); });
}

void TZLBArchive::AddLinkedControl(TObject* Control, TChangedHandler OnChanged) {
  // Adding a control again replaces its handler instead of adding a second link.
  for (TLink& L : FLinks)
    if (L.Control == Control) {
      L.OnChanged = std::move(OnChanged);
      return;
    }
  FLinks.push_back({Control, std::move(OnChanged)});
}

void TZLBArchive::RemoveLinkedControl(TObject* Control) {
  // Removes every link for Control.
  FLinks.erase(std::remove_if(FLinks.begin(), FLinks.end(),
                              [Control](const TLink& L) { return L.Control == Control; }),
               FLinks.end());
}

void TZLBArchive::Progress(int Phase, const std::string& Text, std::int64_t Done, std::int64_t Total) {
  // Nothing happens without a handler or while the component is being destroyed.
  if (!OnProgress || HasState(csDestroying)) return;
  if (Phase == zpIdle) {
    OnProgress(this, FFileName, 0);
    return;
  }
  // Done 1024 of Total 4096 gives 25; a Total of 0 reports 100.
  const int Percentage =
      Total > 0 ? static_cast<int>(std::lround(static_cast<double>(Done) / static_cast<double>(Total) * 100))
                : 100;
  OnProgress(this, Text, Percentage);
}
