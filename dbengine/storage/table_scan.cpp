/*
 * Judges every record slot of a table's data file and hands each whole record, with its BLOB
 * values, to a caller. ScanDataFile reads the file in chunks twice. The first pass sorts slots
 * into damaged, live and deleted, and collects the live records of each row number. A row number
 * held by several records is then settled through the record status index that StatusIndexRows
 * reads. The second pass reads each live record's BLOB chains with TBlobWalk and calls Keep;
 * afterwards the BLOB free chain and the chain of deleted records are checked.
 * ReadDataFileDefinition gets the definition through the engine's open checks, retrying on a
 * header copy with neutral counts.
 */
#include "dbengine/storage/table_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/index_page.h"

namespace {

// Days from 0001-01-01 (day 1) to 9999-12-31, and milliseconds of a day.
constexpr int32_t kLastRecordDay = 3652059;
constexpr double kDayMs = 86400000.0;

// A file read with pread; closed with the object.
class TReader {
 public:
  // When open or fstat fails, Error holds the system's message and Ok() is false; a descriptor
  // opened before a failed fstat is still closed by the destructor.
  explicit TReader(const std::string& Path) {
    Fd = open(ResolveDiskFileName(Path).c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
      Error = std::strerror(errno);
      return;
    }
    struct stat St;
    if (fstat(Fd, &St) != 0) {
      Error = std::strerror(errno);
      return;
    }
    Size = static_cast<int64_t>(St.st_size);
  }
  ~TReader() {
    if (Fd >= 0) close(Fd);
  }
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;
  // A failed pread also sets Error, so Ok() turns false after it; a read cut short by the end of
  // the file returns false from Read but leaves Ok() true.
  bool Ok() const { return Fd >= 0 && Error.empty(); }
  // All Count bytes at Offset, false when the file does not hold them or the read fails.
  bool Read(int64_t Offset, void* Buffer, int64_t Count) {
    int64_t Done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped; EINTR is
    // retried, and 0 bytes means the file ends before Count.
    while (Done < Count) {
      ssize_t N = pread(Fd, static_cast<char*>(Buffer) + Done, static_cast<size_t>(Count - Done),
                        static_cast<off_t>(Offset + Done));
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) Error = std::strerror(errno);
      if (N <= 0) return false;
      Done += N;
    }
    return true;
  }
  int Fd = -1;
  int64_t Size = 0;
  std::string Error;
};

// A field's name for messages: its position and the name, with bytes that are not printable shown
// as hexadecimal escapes.
std::string Shown(const std::string& S) {
  // Bytes below 0x20 and 0x7F become lowercase escapes, e.g. byte 0x1B gives "\x1b"; bytes of 0x80
  // and above are kept as they are.
  static const char Hex[] = "0123456789abcdef";
  std::string R;
  for (char C : S) {
    const auto U = static_cast<unsigned char>(C);
    if (U < 0x20 || U == 0x7F) {
      R += "\\x";
      R += Hex[U >> 4];
      R += Hex[U & 15];
    } else {
      R += C;
    }
  }
  return R;
}

// Positions count from 1, so I = 2 gives "field 3 (...)" with the trimmed, escaped name.
std::string FieldLabel(const TTableLayout& L, size_t I) {
  return "field " + std::to_string(I + 1) + " (" + Shown(Trim(L.Fields[I].Name())) + ")";
}

bool AllZero(const uint8_t* P, int N) {
  for (int I = 0; I < N; ++I)
    if (P[I] != 0) return false;
  return true;
}

// Why a field's stored value is not one its type allows, "" when it is.
std::string ValueFault(const TFieldDescriptor& D, const uint8_t* Slot) {
  // A slot is a null flag byte followed by DataSize bytes of data: flag 0 is null and must have
  // only zeros behind it, flag 1 holds a value, any other flag is damage.
  const int N = D.DataSize();
  const uint8_t* V = Slot + 1;
  if (D.Type() == ftBlob) return std::string();  // the BLOB walk judges these
  if (Slot[0] > 1) return "its null flag is damaged";
  if (Slot[0] == 0) return AllZero(V, N) ? std::string() : "it is null with a value stored behind it";
  switch (D.Type()) {
    case ftString: {
      // A text must end in a zero byte inside the field, be non-empty and be padded with zeros:
      // with N = 5, "ab\0\0\0" passes, while "ab\0x\0" fails.
      const void* End = std::memchr(V, 0, static_cast<size_t>(N));
      if (End == nullptr) return "its text does not end within the field";
      const int Len = static_cast<int>(static_cast<const uint8_t*>(End) - V);
      if (Len == 0) return "it is an empty text marked as a value";
      if (!AllZero(V + Len, N - Len)) return "bytes follow the end of its text";
      return std::string();
    }
    case ftBoolean:
      // Booleans are stored in two bytes, and only 0 and 1 pass.
      return LoadU16(V) <= 1 ? std::string() : "it is a boolean of neither 0 nor 1";
    case ftDate: {
      // Read as signed, so a stored value with its top bit set counts as negative and fails.
      const auto Day = static_cast<int32_t>(LoadU32(V));
      return Day >= 1 && Day <= kLastRecordDay ? std::string() : "it is no date of the calendar";
    }
    case ftTime: {
      const auto Ms = static_cast<int32_t>(LoadU32(V));
      // The upper bound is inclusive, so a time of exactly one whole day passes.
      return Ms >= 0 && Ms <= static_cast<int32_t>(kDayMs) ? std::string() : "it is no time of day";
    }
    case ftTimeStamp: {
      double Ms;
      std::memcpy(&Ms, V, 8);
      // A timestamp must be a finite, whole number of milliseconds between 0 and the end of the
      // day after the last allowed date.
      if (!std::isfinite(Ms) || Ms != std::floor(Ms) || Ms < 0 || Ms > (kLastRecordDay + 2.0) * kDayMs)
        return "it is no moment of the calendar";
      return std::string();
    }
    // Other types have no stored value that this check can reject.
    default:
      return std::string();
  }
}

// Engine errors give their message, plus the field that EngineErrorContext names when it names
// one; other exceptions give what().
std::string OpenFault(const std::exception& E) {
  if (const auto* X = dynamic_cast<const EVXDBEngineError*>(&E)) {
    std::string S = X->Message();
    const std::string Field = EngineErrorContext().FieldName;
    if (!Field.empty()) S += " (field '" + Shown(Field) + "')";
    return S;
  }
  return E.what();
}

// The chains of a BLOB file, walked block by block; every block met is remembered, so that one met
// again (a loop, a block of two values, a free block in use) is damage.
class TBlobWalk {
 public:
  // A BLOB file that cannot be read is reported once here, and every later Read then reports it
  // for each value. A header that fails the open checks is reported, but the walk goes on with End
  // set to the file's length.
  TBlobWalk(const std::string& Path, const TTableLayout& L, std::vector<std::string>& Problems)
      : F(Path), BlockSize(L.BlobBlockSize), LastRevision(L.LastBlobRevision), Encrypted(L.Encrypted) {
    if (!F.Ok()) {
      Missing = true;
      Problems.push_back("the BLOB file cannot be read: " + (F.Error.empty() ? "it is missing" : F.Error));
      return;
    }
    // The header's own checks; the blocks are read by the file's length when it fails them.
    TBlobFile B(nullptr);
    B.FileName = Path;
    B.ReadOnly = true;
    B.SetBlockSize(BlockSize);
    B.Encrypted = Encrypted;
    End = F.Size;
    try {
      B.Open();
      // End is capped at the header's end offset, so blocks past it are never taken as part of a
      // chain.
      End = std::min<int64_t>(End, B.EndOffset());
      FreeBlock = B.FreeBlock();
      B.Close();
    } catch (const std::exception& E) {
      Problems.push_back("BLOB file header: " + OpenFault(E));
    }
    // End is cut down to whole blocks after the header: with block size 512, a header size H and
    // End = H + 1300, End becomes H + 1024.
    if (End > kBlobHeaderSize) End -= (End - kBlobHeaderSize) % BlockSize;
  }

  // Why the value a record's slot names is not whole ("" when it is); Data gets its bytes.
  std::string Read(const uint8_t* Slot, std::vector<uint8_t>& Data) {
    Data.clear();
    // A BLOB slot holds the null flag, then the first block's offset in bytes 1 to 4, then the
    // value's revision in bytes 5 to 8.
    const uint32_t Link = LoadU32(Slot + 1), Revision = LoadU32(Slot + 5);
    if (Slot[0] > 1) return "its null flag is damaged";
    if (Slot[0] == 0) return Link == 0 ? std::string() : "it is null but names blocks";
    if (Link == 0) return "it holds a value but names no block";
    if (Missing) return "the BLOB file is missing";
    // Revision 0 is never valid; a LastRevision of 0 leaves no upper bound.
    if (Revision == 0 || (LastRevision != 0 && Revision > LastRevision))
      return "its revision is not one the table handed out";
    // Per is the number of data bytes one block can hold after its header.
    const int Per = BlockSize - kBlockHeaderSize;
    std::vector<uint8_t> Block(static_cast<size_t>(BlockSize));
    // The chain's blocks join those met only when it is whole: a damaged chain that runs into
    // another value's blocks leaves that value whole.
    std::unordered_set<uint32_t> Chain;
    uint32_t At = Link, Before = 0;
    int64_t Total = -1;
    while (At != 0) {
      if (!Inside(At)) return "a link leads outside the BLOB file's blocks";
      if (Met.count(At) != 0 || !Chain.insert(At).second)
        return "a block is met twice (a loop, or a block of another value)";
      if (!F.Read(At, Block.data(), BlockSize)) return "a block cannot be read";
      Decipher(Block.data(), BlockSize);
      const uint8_t* H = Block.data();
      // Every block of a chain must carry the revision of the slot that names it.
      if (LoadU32(H + kBlkRevision) != Revision) return "a block of its chain belongs to another revision";
      // Each block must link back to the block before it, and the first block must link back to 0.
      if (LoadU32(H + kBlkPrevious) != Before) return "a block is not linked back to the one before";
      const uint32_t Length = LoadU32(H + kBlkTotalLength);
      // Only the first block carries the value's total length; every later block must store 0.
      if (Total < 0)
        Total = Length;
      else if (Length != 0)
        return "a block past the first one carries a length";
      const int Used = LoadU16(H + kBlkUsed);
      const uint32_t Next = LoadU32(H + kBlkNext);
      // Only the last block may be partly filled: with Per = 500, a value of 1200 bytes uses
      // blocks of 500, 500 and 200 bytes.
      if (Used > Per || (Next != 0 && Used != Per)) return "a block holds a wrong number of bytes";
      Data.insert(Data.end(), H + kBlockHeaderSize, H + kBlockHeaderSize + Used);
      if (static_cast<int64_t>(Data.size()) > Total) return "its chain holds more bytes than its length";
      Before = At;
      At = Next;
    }
    // Reaching link 0 with fewer bytes than the length means the chain was cut short.
    if (static_cast<int64_t>(Data.size()) != Total) return "its chain ends before its length";
    // Blocks are claimed only here, so the values read earlier claim their blocks first, and a
    // later chain that runs into them is the one judged damaged.
    Met.insert(Chain.begin(), Chain.end());
    return std::string();
  }

  // The free chain, after every value was read: its blocks lie in the file, none is in use.
  void CheckFreeChain(std::vector<std::string>& Problems) {
    // Must run after every Read, because a free block is found to be in use only by its presence
    // in Met. Only each block's header is read, since just its next link is needed.
    for (uint32_t At = FreeBlock; At != 0;) {
      uint8_t H[kBlockHeaderSize];
      if (!Inside(At) || !F.Read(At, H, sizeof H)) {
        Problems.push_back("the BLOB file's chain of free blocks leads outside its blocks");
        return;
      }
      if (!Met.insert(At).second) {
        Problems.push_back("the BLOB file's chain of free blocks meets a block in use or loops");
        return;
      }
      Decipher(H, kBlockHeaderSize);
      At = LoadU32(H + kBlkNext);
    }
  }

 private:
  // The block header and the data part are enciphered apart.
  void Decipher(uint8_t* Block, int Length) const {
    if (!Encrypted) return;
    CipherDecode(Block, kBlockHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
    if (Length > kBlockHeaderSize)
      CipherDecode(Block + kBlockHeaderSize, Length - kBlockHeaderSize, kTableCipherKeyLow,
                   kTableCipherKeyHigh);
  }
  // An offset is a block only when it lies on the grid of whole blocks after the header and the
  // whole block ends within End.
  bool Inside(uint32_t At) const {
    return At >= kBlobHeaderSize && (At - kBlobHeaderSize) % static_cast<uint32_t>(BlockSize) == 0 &&
           static_cast<int64_t>(At) + BlockSize <= End;
  }
  TReader F;
  int BlockSize;
  uint32_t LastRevision;
  bool Encrypted;
  int64_t End = 0;
  uint32_t FreeBlock = 0;
  bool Missing = false;
  // Holds the blocks of every whole chain read so far, then those of the free chain.
  std::unordered_set<uint32_t> Met;
};

// The live keys of a record status index: row number -> record number. Empty when the index file
// or its tree cannot be read whole.
std::unordered_map<uint32_t, uint32_t> StatusIndexRows(const std::string& IdxPath) {
  // Only an index file whose version matches, and whose descriptor at kSysDeletedSlot has 5-byte
  // keys, is walked; anything else gives an empty map.
  std::unordered_map<uint32_t, uint32_t> Rows;
  TReader F(IdxPath);
  std::vector<uint8_t> H(kIndexHeaderSize);
  if (!F.Ok() || !F.Read(0, H.data(), kIndexHeaderSize) || H[kIdxVersion] != kIndexFileVersion) return Rows;
  const uint8_t* D = H.data() + kIdxDescriptors + kIndexDescriptorSize * kSysDeletedSlot;
  // A key is one leading byte followed by the four bytes of a row number; only keys whose leading
  // byte is 0 are taken as rows.
  constexpr int KL = 5;
  if (LoadU16(D + kIndexDescKeyLengthOffset) != KL) return Rows;
  const int64_t End = std::min<int64_t>(LoadU32(H.data() + kIdxEndOffset), F.Size);
  std::unordered_set<uint32_t> Seen;
  std::vector<uint8_t> Page(kIndexPageSize);
  std::function<bool(uint32_t, int)> Walk = [&](uint32_t At, int Depth) {
    // A page is refused when the tree is deeper than 32 levels, when the page lies off the page
    // grid or past End, when it is met twice, or when it cannot be read. Any refusal fails the
    // whole walk.
    if (Depth > 32 || At < kIndexHeaderSize || At % kIndexPageSize != 0 || At + kIndexPageSize > End ||
        !Seen.insert(At).second || !F.Read(At, Page.data(), kIndexPageSize))
      return false;
    const bool Leaf = Page[0] == pkLeaf || Page[0] == pkRootLeaf;
    // Leaf entries are the key and a four-byte record number; inner entries are the key followed
    // by eight bytes, of which the first four give the child page.
    const int N = LoadU16(Page.data() + 1), Entry = Leaf ? KL + 4 : KL + 8;
    // A page kind beyond pkRootLeaf, or more entries than the page's data area holds, makes the
    // page unreadable.
    if (Page[0] > pkRootLeaf || N * Entry > kIndexPageDataSize) return false;
    std::vector<uint32_t> Children;
    for (int I = 0; I < N; ++I) {
      const uint8_t* E = Page.data() + kIndexPageHeaderSize + I * Entry;
      if (!Leaf) {
        Children.push_back(LoadU32(E + KL));
      } else if (E[0] == 0) {
        // The row number is stored high byte first with the top bit of its first byte flipped; the
        // bit is flipped back before the bytes are joined.
        const uint32_t Row = (static_cast<uint32_t>(E[1] ^ 0x80) << 24) |
                             (static_cast<uint32_t>(E[2]) << 16) | (static_cast<uint32_t>(E[3]) << 8) | E[4];
        Rows[Row] = LoadU32(E + KL);
      }
    }
    for (uint32_t C : Children)
      if (!Walk(C, Depth + 1)) return false;
    return true;
  };
  const uint32_t Root = LoadU32(D + kIndexDescRootPageOffset);
  // A root of 0 is an empty tree and leaves no rows; a walk that fails clears any rows already
  // gathered, so a partial tree is never used.
  if (Root != 0 && !Walk(Root, 0)) Rows.clear();
  return Rows;
}
}  // namespace

bool TTableLayout::HasBlobs() const {
  for (const TFieldDescriptor& F : Fields)
    if (F.Type() == ftBlob) return true;
  return false;
}

// Only the positions and sizes that decide where values lie are compared: the field count, the
// record size, and each field's data size, offset and slot. Names, types and options are left to
// DefinitionDifferences.
bool TTableLayout::SameRecordLayout(const TTableLayout& O) const {
  if (Fields.size() != O.Fields.size() || RecordSize != O.RecordSize) return false;
  for (size_t I = 0; I < Fields.size(); ++I) {
    const TFieldDescriptor &A = Fields[I], &B = O.Fields[I];
    if (A.DataSize() != B.DataSize() || A.Offset() != B.Offset() || A.HasSlot() != B.HasSlot()) return false;
  }
  return true;
}

namespace {

// Reads the definition through the engine's open checks; false (Fault set) when they fail.
bool OpenDefinition(const std::string& Path, const std::string& Name, TDataFileDefinition& R) {
  // TDataFile::Open runs the engine's checks on the header; the layout and header values are
  // copied out only after it succeeds.
  TDataFile F(nullptr);
  F.FileName = Path;
  F.TableName = Name;
  F.ReadOnly = true;
  try {
    F.Open();
  } catch (const std::exception& E) {
    R.Fault = OpenFault(E);
    return false;
  }
  R.Layout.Fields = F.Fields;
  R.Layout.RecordSize = F.RecordSize();
  R.Layout.BlobBlockSize = F.BlobBlockSize();
  R.Layout.LanguageId = F.LanguageId();
  R.Layout.SortId = F.SortId();
  R.Layout.LastAutoInc = F.LastAutoInc();
  R.Layout.LastBlobRevision = F.LastBlobRevision();
  R.Layout.Encrypted = F.Encrypted();
  R.NextRecord = F.NextRecord();
  R.FreeRecord = F.FreeRecord();
  R.UserMajor = F.UserMajorVersion();
  R.UserMinor = F.UserMinorVersion();
  R.Description = F.Description();
  R.Password = F.Password();
  F.Close();
  return true;
}

}  // namespace

TDataFileDefinition ReadDataFileDefinition(const std::string& DatPath) {
  TDataFileDefinition R;
  // With no '/' in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
  // is the name.
  const std::string Name = DatPath.substr(DatPath.find_last_of('/') + 1);
  if (OpenDefinition(DatPath, Name, R)) {
    // Sound is set only here, when the file passes the checks as it stands.
    R.Sound = R.Readable = true;
    return R;
  }
  // The header and descriptors alone, with counts that hold for any file, in a file of their own:
  // when they pass, only the counts were wrong.
  TReader F(DatPath);
  uint8_t Header[kDataHeaderSize];
  if (!F.Ok() || !F.Read(0, Header, kDataHeaderSize)) return R;
  // The length is the header plus one descriptor for each field the header counts.
  const int64_t Length =
      kDataHeaderSize + static_cast<int64_t>(kFieldDescriptorSize) * LoadU16(Header + kDatFieldCount);
  std::vector<uint8_t> Definition(static_cast<size_t>(Length));
  if (!F.Read(0, Definition.data(), Length)) return R;
  // A next record of 1 and a free record of 0 describe an empty table, so count checks against a
  // file that holds only the definition can pass.
  StoreU32(Definition.data() + kDatNextRecord, 1);
  StoreU32(Definition.data() + kDatFreeRecord, 0);
  std::error_code E;
  // If the temporary directory cannot be found, temp_directory_path gives an empty path, and the
  // template becomes relative to the working directory.
  std::string Temp = (std::filesystem::temp_directory_path(E) / "vxdb-definition.XXXXXX").string();
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) return R;
  const bool Written =
      write(Fd, Definition.data(), Definition.size()) == static_cast<ssize_t>(Definition.size());
  close(Fd);
  TDataFileDefinition Counted;
  if (Written && OpenDefinition(Temp, Name, Counted)) {
    // The layout comes from the copy, while the first attempt's fault and the header's real counts
    // are kept, so Sound stays false.
    const std::string Fault = R.Fault;
    R = Counted;
    R.Fault = Fault;
    R.Readable = true;
    R.NextRecord = LoadU32(Header + kDatNextRecord);
    R.FreeRecord = LoadU32(Header + kDatFreeRecord);
  }
  // The temporary file is removed whether or not the copy passed the checks.
  unlink(Temp.c_str());
  return R;
}

std::vector<std::string> DefinitionDifferences(const TTableLayout& Found, const TTableLayout& Expected) {
  std::vector<std::string> R;
  // When the field counts differ, one line is returned and no fields are compared.
  if (Found.Fields.size() != Expected.Fields.size()) {
    R.push_back("it has " + std::to_string(Found.Fields.size()) + " fields where " +
                std::to_string(Expected.Fields.size()) + " are expected");
    return R;
  }
  for (size_t I = 0; I < Found.Fields.size(); ++I) {
    const TFieldDescriptor &A = Found.Fields[I], &B = Expected.Fields[I];
    auto Say = [&](const std::string& What, const std::string& Is, const std::string& Should) {
      R.push_back(FieldLabel(Found, I) + ": " + What + " " + Is + " where " + Should + " is expected");
    };
    // Names are compared trimmed; the message shows the found name escaped and the expected name
    // as it stands.
    if (Trim(A.Name()) != Trim(B.Name())) Say("named", "'" + Shown(A.Name()) + "'", "'" + B.Name() + "'");
    if (A.Type() != B.Type() || A.SubType() != B.SubType())
      Say("of type", std::to_string(A.Type()) + "/" + std::to_string(A.SubType()),
          std::to_string(B.Type()) + "/" + std::to_string(B.SubType()));
    if (A.Size() != B.Size() || A.Scale() != B.Scale())
      Say("of size", std::to_string(A.Size()) + "," + std::to_string(A.Scale()),
          std::to_string(B.Size()) + "," + std::to_string(B.Scale()));
    // Differences in options, limits or the default are reported as a single line for each field.
    if (A.Required() != B.Required() || A.CharCase() != B.CharCase() || A.Calculated() != B.Calculated() ||
        A.Hidden() != B.Hidden() || A.Minimum() != B.Minimum() || A.Maximum() != B.Maximum() ||
        A.Default() != B.Default())
      R.push_back(FieldLabel(Found, I) + ": its options, limits or default differ from the ones expected");
  }
  return R;
}

std::string RecordFault(const TTableLayout& L, const uint8_t* Image, uint32_t Number) {
  (void)Number;
  // Bytes 5 to 8 of the prefix hold the row number; 0 is never a valid row number.
  if (LoadU32(Image + 5) == 0) return "it has no row number";
  for (size_t I = 0; I < L.Fields.size(); ++I) {
    const TFieldDescriptor& D = L.Fields[I];
    if (!D.HasSlot()) continue;
    // A field that would run past the record's end is reported before its value is read, so
    // ValueFault never reads beyond the image.
    if (D.Offset() + 1 + D.DataSize() > L.RecordSize) return FieldLabel(L, I) + ": outside the record";
    const std::string Why = ValueFault(D, Image + D.Offset());
    if (!Why.empty()) return FieldLabel(L, I) + ": " + Why;
  }
  return std::string();
}

TDataScan ScanDataFile(const std::string& DatPath, const std::string& BlobPath, const std::string& IndexPath,
                       const TTableLayout& L, const TDataFileDefinition* Def,
                       const std::function<void(const TWholeRecord&)>& Keep) {
  TDataScan S;
  TReader F(DatPath);
  if (!F.Ok()) {
    S.Problems.push_back("the data file cannot be read: " + F.Error);
    return S;
  }
  const int R = L.RecordSize;
  const int64_t At = L.RecordsAt();
  // A record size smaller than the prefix leaves the scan empty, with no problem line.
  if (R < kRecordPrefixSize) return S;
  const int64_t Bytes = std::max<int64_t>(0, F.Size - At);
  // With R = 100 and 1050 bytes after the header, there are 10 slots and 50 trailing bytes; the
  // number of slots is capped at kMaxRecordNumber.
  S.Slots = static_cast<uint32_t>(std::min<int64_t>(Bytes / R, kMaxRecordNumber));
  S.TrailingBytes = Bytes % R;
  if (Def != nullptr && Def->NextRecord >= 1 && Def->NextRecord <= kMaxRecordNumber) {
    // The header claims NextRecord - 1 records: a claim of 12 against 10 slots reports records 11
    // to 12 as missing.
    S.Claimed = Def->NextRecord - 1;
    if (S.Claimed > S.Slots) {
      S.MissingFirst = S.Slots + 1;
      S.MissingLast = S.Claimed;
      S.TrailingBytes = 0;  // they are the start of the first missing record
    } else if (S.Slots > S.Claimed) {
      S.Problems.push_back("the data file holds " + std::to_string(S.Slots - S.Claimed) +
                           " record(s) past the " + std::to_string(S.Claimed) + " its header counts");
    }
  }
  // 0 damaged, 1 live, 2 deleted.
  std::vector<uint8_t> State(static_cast<size_t>(S.Slots) + 1, 0);
  std::vector<uint32_t> FreeLink(static_cast<size_t>(S.Slots) + 1, 0);
  std::vector<bool> Mended(static_cast<size_t>(S.Slots) + 1, false);
  // Each row number's live records, in record order.
  std::unordered_map<uint32_t, std::vector<uint32_t>> RowOwners;
  // About 1 MiB is read at a time, and at least one record: with R = 300, 3495 records are read
  // per chunk.
  const uint32_t PerChunk = static_cast<uint32_t>(std::max(1, (1 << 20) / R));
  std::vector<uint8_t> Chunk, Plain(static_cast<size_t>(R));
  // Calls Each for every record image in record order, as the file holds it and deciphered; false
  // when the file cannot be read.
  auto ForEach = [&](const std::function<void(uint32_t N, const uint8_t* Raw, const uint8_t* Img)>& Each) {
    for (uint32_t First = 1; First <= S.Slots; First += PerChunk) {
      const uint32_t Count = std::min(PerChunk, S.Slots - First + 1);
      Chunk.resize(static_cast<size_t>(Count) * static_cast<size_t>(R));
      if (!F.Read(At + static_cast<int64_t>(First - 1) * R, Chunk.data(),
                  static_cast<int64_t>(Chunk.size()))) {
        // A failed read marks every record from this chunk onward as damaged, and the false return
        // keeps the second pass from running.
        for (uint32_t N = First; N <= S.Slots; ++N) {
          if (State[N] == 1) --S.Live;
          State[N] = 0;
          S.Damaged.emplace_back(N, "it cannot be read: " + F.Error);
        }
        return false;
      }
      for (uint32_t K = 0; K < Count; ++K) {
        const uint8_t* Raw = Chunk.data() + static_cast<size_t>(K) * static_cast<size_t>(R);
        if (!L.Encrypted) {
          Each(First + K, Raw, Raw);
          continue;
        }
        // Deciphering works on a copy, so Raw stays as the file holds it for the tests for zeros
        // and for Previous.
        std::memcpy(Plain.data(), Raw, static_cast<size_t>(R));
        CipherDecode(Plain.data(), R, kTableCipherKeyLow, kTableCipherKeyHigh);
        Each(First + K, Raw, Plain.data());
      }
    }
    return true;
  };

  // First the verdicts.
  std::vector<uint8_t> Previous(static_cast<size_t>(R));  // the record before, when it was live
  uint32_t PreviousLive = 0;
  auto Zeroed = [&](uint32_t N, const uint8_t* Raw, uint32_t Before) {
    // A zeroing that began before this record's start began in the live record before it when
    // that one ends in zeros: on a disk at a sector boundary its zeros reach back over, but a file
    // zeroed by a program or a copy may begin anywhere, so any zeros at its end may be the
    // zeroing's.
    if (Before == 0 || Before != N - 1 || !AllZero(Raw, kRecordPrefixSize)) return;
    if (Previous[static_cast<size_t>(R - 1)] == 0) S.Bordering.push_back(N - 1);
  };
  const bool Read = ForEach([&](uint32_t N, const uint8_t* Raw, const uint8_t* Img) {
    const uint8_t Status = Img[0];
    const uint32_t Own = LoadU32(Img + 1);
    const uint32_t Before = PreviousLive;
    PreviousLive = 0;
    // The test for zeros looks at the bytes as stored, before deciphering.
    if (AllZero(Raw, R)) {
      Zeroed(N, Raw, Before);
      S.Damaged.emplace_back(N, "its bytes are all zero");
      return;
    }
    // Status 0 is a live record, whose prefix must give its own record number.
    if (Status == 0 && Own != N) {
      Zeroed(N, Raw, Before);
      S.Damaged.emplace_back(N, "it names itself record " + std::to_string(Own));
      return;
    }
    // A deleted record's link never names itself: one that does is live but for its status byte.
    if (Status != 0 && Own != N) {
      // Only status 1 with another number is a deleted record; that number is its link to the next
      // deleted record, kept in FreeLink.
      if (Status != 1) {
        S.Damaged.emplace_back(N, "its status byte is damaged");
        return;
      }
      ++S.Deleted;
      State[N] = 2;
      FreeLink[N] = Own;
      S.HighestRowNumber = std::max(S.HighestRowNumber, LoadU32(Img + 5));
      return;
    }
    const std::string Why = RecordFault(L, Img, N);
    if (!Why.empty()) {
      S.Damaged.emplace_back(N, Why);
      return;
    }
    const uint32_t Row = LoadU32(Img + 5);
    State[N] = 1;
    // A status that is not 0, on a record that names itself, was repaired to live; such records
    // are counted in Mended.
    Mended[N] = Status != 0;
    RowOwners[Row].push_back(N);
    std::memcpy(Previous.data(), Raw, static_cast<size_t>(R));
    PreviousLive = N;
  });

  // A row number held by more than one live record: the record status index tells which record
  // it belongs to; without it the first one keeps it.
  std::unordered_map<uint32_t, uint32_t> Witness;
  bool Witnessed = false;
  for (auto& [Row, Owners] : RowOwners) {
    if (Owners.size() < 2) continue;
    if (!Witnessed) {
      // The index is read only once, and only when some row number has more than one live record.
      Witness = StatusIndexRows(IndexPath);
      Witnessed = true;
    }
    auto W = Witness.find(Row);
    // The index's record wins only when it is one of the owners; otherwise the first owner wins,
    // which is the lowest number because the owners were added in record order.
    const auto Kept = W != Witness.end() && std::find(Owners.begin(), Owners.end(), W->second) != Owners.end()
                          ? W->second
                          : Owners.front();
    for (uint32_t N : Owners) {
      if (N == Kept) continue;
      State[N] = 0;
      S.Damaged.emplace_back(N, "its row number repeats that of record " + std::to_string(Kept));
    }
  }
  // Sorted because the entries for repeated row numbers were added after the first pass.
  std::sort(S.Damaged.begin(), S.Damaged.end());
  // Live is counted only now, after records with repeated row numbers were demoted.
  for (uint32_t N = 1; N <= S.Slots; ++N) {
    if (State[N] != 1) continue;
    ++S.Live;
    if (Mended[N]) ++S.Mended;
  }

  // Then the live records with their BLOB values, in record order.
  std::vector<std::string> BlobProblems;
  std::unique_ptr<TBlobWalk> Blobs;
  if (L.HasBlobs()) Blobs = std::make_unique<TBlobWalk>(BlobPath, L, BlobProblems);
  // The second pass runs only when the first one read the whole file.
  if (Read)
    ForEach([&](uint32_t N, const uint8_t*, const uint8_t* Img) {
      if (State[N] != 1) return;
      const uint32_t Row = LoadU32(Img + 5);
      S.HighestRowNumber = std::max(S.HighestRowNumber, Row);
      // A LastAutoInc of 0 means no limit is known, so no record is listed.
      if (L.LastAutoInc != 0 && Row > L.LastAutoInc) S.PastLastRow.push_back(N);
      TWholeRecord W;
      W.Number = N;
      // Image points into a buffer that the next record overwrites, so it holds only during the
      // Keep call.
      W.Image = Img;
      W.StatusMended = Mended[N];
      if (Blobs) {
        for (size_t I = 0; I < L.Fields.size(); ++I) {
          if (L.Fields[I].Type() != ftBlob) continue;
          std::vector<uint8_t> Data;
          const std::string Fault = Blobs->Read(Img + L.Fields[I].Offset(), Data);
          // A damaged BLOB value does not drop its record: the fault is listed with the field's
          // number counted from 1, and null values add nothing to W.Blobs.
          if (!Fault.empty())
            S.BlobFaults.push_back({N, static_cast<int>(I + 1), Fault});
          else if (Img[L.Fields[I].Offset()] != 0)
            W.Blobs.emplace_back(static_cast<int>(I + 1), std::move(Data));
        }
      }
      if (Keep) Keep(W);
    });
  if (!S.PastLastRow.empty())
    S.Problems.push_back("record(s) " + RecordList(S.PastLastRow) +
                         " carry row numbers past the last one the table handed out (" +
                         std::to_string(L.LastAutoInc) + ")");
  // Runs after the second pass, once every value's blocks are in Met.
  if (Blobs) Blobs->CheckFreeChain(BlobProblems);
  S.Problems.insert(S.Problems.end(), BlobProblems.begin(), BlobProblems.end());
  // The chain of deleted records: every link a deleted record, no loop.
  if (Def != nullptr && Def->FreeRecord != 0) {
    std::unordered_set<uint32_t> Seen;
    for (uint32_t N = Def->FreeRecord; N != 0; N = FreeLink[N]) {
      // N is checked against Slots before State and FreeLink are indexed; the chain must stay
      // below NextRecord, link only deleted records and never repeat a record.
      if (N > S.Slots || N >= Def->NextRecord || State[N] != 2 || !Seen.insert(N).second) {
        S.Problems.push_back("the chain of deleted records is broken at record " + std::to_string(N));
        break;
      }
    }
  }
  return S;
}

// Runs of consecutive numbers are joined: {1, 2, 3, 5, 7, 8} gives "1-3, 5 and 7-8". Runs are
// found only in numbers given in ascending order.
std::string RecordList(const std::vector<uint32_t>& Numbers) {
  std::vector<std::string> Parts;
  for (size_t I = 0; I < Numbers.size();) {
    size_t J = I;
    while (J + 1 < Numbers.size() && Numbers[J + 1] == Numbers[J] + 1) ++J;
    Parts.push_back(J == I ? std::to_string(Numbers[I])
                           : std::to_string(Numbers[I]) + "-" + std::to_string(Numbers[J]));
    I = J + 1;
  }
  std::string S;
  for (size_t I = 0; I < Parts.size(); ++I) {
    if (I > 0) S += I + 1 == Parts.size() ? " and " : ", ";
    S += Parts[I];
  }
  return S;
}

// (4, 4) gives "4"; (4, 9) gives "4 to 9".
std::string RecordRange(uint32_t First, uint32_t Last) {
  return First == Last ? std::to_string(First) : std::to_string(First) + " to " + std::to_string(Last);
}
