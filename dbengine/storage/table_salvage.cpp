#include "dbengine/storage/table_salvage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "platform/core/sysutils.h"

namespace {

// Records inserted per transaction of the new table.
constexpr uint32_t kRecordsPerCommit = 5000;

std::string Message(const std::exception& E) {
  if (const auto* X = dynamic_cast<const EVXDBEngineError*>(&E)) return X->Message();
  return E.what();
}

// The definition the records are read and stored by, and where it comes from.
struct TChosen {
  TTableLayout Layout;
  const TDataFileDefinition* Header = nullptr;  // the file's own header values, when trusted
  std::string Source;
};

TChosen ChooseDefinition(const TDataFileDefinition& Def, const TExpectedTable* Expected) {
  TChosen C;
  if (Def.Readable && (Expected == nullptr || !Def.Layout.SameRecordLayout(Expected->Layout) ||
                       DefinitionDifferences(Def.Layout, Expected->Layout).empty())) {
    C.Layout = Def.Layout;
    C.Header = &Def;
    C.Source = "the definition is the data file's own";
    return C;
  }
  if (Expected == nullptr)
    throw Exception("the data file's header is damaged (" + Def.Fault +
                    ") and no other copy of the table's definition is known: nothing is salvaged");
  C.Layout = Expected->Layout;
  if (Def.Readable) {
    // Only descriptors differ: the header's counters and bounds still hold.
    C.Layout.LastAutoInc = Def.Layout.LastAutoInc;
    C.Layout.LastBlobRevision = Def.Layout.LastBlobRevision;
    C.Header = &Def;
    C.Source = "the definition is the expected one: the data file's own differs from it";
  } else {
    C.Layout.LastAutoInc = C.Layout.LastBlobRevision = 0;
    C.Source = "the definition is the expected one: the data file's header is damaged";
  }
  return C;
}

// The records the data file's header counts where its descriptors cannot be read: the header's own
// bytes, while they still agree with the definition taken (version, record size and field count);
// 0 when they say nothing.
uint32_t RecordsTheHeaderCounts(const std::string& DatPath, const TTableLayout& L) {
  uint8_t H[kDataHeaderSize];
  const int Fd = open(ResolveDiskFileName(DatPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return 0;
  const bool Read = pread(Fd, H, sizeof H, 0) == static_cast<ssize_t>(sizeof H);
  close(Fd);
  if (!Read || H[kDatVersion] != 4 || LoadU16(H + kDatRecordSize) != L.RecordSize ||
      LoadU16(H + kDatFieldCount) != L.Fields.size())
    return 0;
  const uint32_t Next = LoadU32(H + kDatNextRecord);
  return Next >= 1 && Next <= kMaxRecordNumber ? Next - 1 : 0;
}

}  // namespace

TSalvageResult SalvageTable(const std::string& From, TDataDirectory* Work, const std::string& Name,
                            const TExpectedTable* Expected) {
  TSalvageResult R;
  const std::string Base = From + RemoveFileExt(Name);
  const TDataFileDefinition Def = ReadDataFileDefinition(Base + ".DAT");
  const TChosen Chosen = ChooseDefinition(Def, Expected);
  R.Lines.push_back(Chosen.Source);
  const TTableLayout& L = Chosen.Layout;

  TCreateTableParams P;
  for (const TFieldDescriptor& F : L.Fields) {
    std::array<uint8_t, 768> D{};
    std::memcpy(D.data(), F.Bytes, kFieldDescriptorSize);
    // Records stored before the definition tightened its rules keep: the rules come back with the
    // definition's own descriptors once the records are in.
    D[kFieldDescRequiredOffset] = 0;
    D[kFieldDescMinimumOffset] = D[kFieldDescMaximumOffset] = 0;
    P.Fields.push_back(D);
  }
  std::vector<std::array<uint8_t, 120>> Added;
  P.Indexes = ChooseIndexDefinitions(Base + ".IDX", Expected, R.Lines, Added);
  if (P.Indexes.empty()) P.Indexes.push_back(std::array<uint8_t, 120>{});
  P.BlobBlockSize = static_cast<uint16_t>(L.BlobBlockSize);
  P.LanguageID = L.LanguageId;
  P.SortID = L.SortId;
  if (Chosen.Header != nullptr) {
    P.Description = Chosen.Header->Description;
    P.UserMajorVersion = Chosen.Header->UserMajor;
    P.UserMinorVersion = Chosen.Header->UserMinor;
    P.Encrypted = L.Encrypted;
    P.Password = Chosen.Header->Password;
  }
  // An encrypted table opens with its password.
  TDataSession* Session = Work->Session;
  const bool AddedPassword = P.Encrypted && Session != nullptr && !Session->HasPassword(P.Password);
  if (AddedPassword) Session->AddPassword(P.Password);
  struct TForget {
    TDataSession* S;
    std::string P;
    bool On;
    ~TForget() {
      if (On) S->RemovePassword(P);
    }
  } Forget{Session, P.Password, AddedPassword};
  auto C = std::make_unique<TDataCursor>(Work);
  C->SetTableName(Name);
  C->SetExclusive(true);
  try {
    C->CreateTable(P);
  } catch (const EVXDBEngineError& E) {
    // Index definitions read from a damaged index file may not fit the fields.
    if (Expected == nullptr) throw;
    R.Lines.push_back("the index file's definitions do not fit the table (" + E.Message() +
                      "): the program's are made");
    for (const auto& A : Added)
      R.Lines.push_back("index " + DescribeIndex(A, &L) + ", which is not one of the program's, is dropped");
    Added.clear();
    P.Indexes = Expected->Indexes;
    C->CreateTable(P);
  }
  for (const auto& A : Added)
    R.Lines.push_back("index " + DescribeIndex(A, &L) + ", which is not one of the program's, is kept");
  std::vector<uint32_t> Duplicates;
  std::vector<std::string> Cleared;
  uint32_t Highest = 0;
  try {
    C->Open();
    // Every record keeps its row number, with or without an auto-increment field.
    C->NoAutoInc = true;
    std::vector<uint8_t> B(C->RecordBufferSize);
    uint32_t InTransaction = 0;
    auto Check = [&](uint16_t Code) {
      if (Code != 0) RaiseEngineError(Code, C->TableName);
    };
    const TDataScan S = ScanDataFile(
        Base + ".DAT", Base + ".BLB", Base + ".IDX", L, Chosen.Header, [&](const TWholeRecord& W) {
          if (InTransaction == 0) Work->StartTransaction();
          C->InitRecord(B.data());
          std::memcpy(B.data() + 5, W.Image + 5, static_cast<size_t>(L.RecordSize - 5));
          for (size_t I = 0; I < L.Fields.size(); ++I)
            if (L.Fields[I].Type() == ftBlob)
              C->PutPhysicalField(static_cast<int>(I + 1), B.data(), true, nullptr);
          for (const auto& [Field, Bytes] : W.Blobs) {
            Check(C->OpenBlob(Field, B.data(), false, true));
            if (!Bytes.empty())
              Check(C->WriteBlob(Field, B.data(), true, static_cast<int64_t>(Bytes.size()), Bytes.data(), 0));
          }
          try {
            C->InsertRecord(B.data(), false);
            ++R.Kept;
            // The new table's records are appended one after the other: this one is record Kept.
            if (!W.Blobs.empty()) R.BlobValuesKept.push_back(R.Kept);
            Highest = std::max(Highest, LoadU32(W.Image + 5));
          } catch (const EVXDBEngineError& E) {
            if (E.ErrorCode() != ecKeyViolation) throw;
            Duplicates.push_back(W.Number);
          }
          C->FreeBlobs(true);
          if (++InTransaction == kRecordsPerCommit) {
            Work->Commit();
            InTransaction = 0;
          }
        });
    if (InTransaction != 0) Work->Commit();
    // Every row number stays handed out, also those of records that were lost.
    uint32_t Last = std::max(Highest, S.HighestRowNumber);
    if (Chosen.Header != nullptr) Last = std::max(Last, Chosen.Header->Layout.LastAutoInc);
    C->SetTableInfo(P.Description, P.Password, Last, P.UserMajorVersion, P.UserMinorVersion);
    C->Close();

    // Records past the end of the file: those the header counts, also where only its first bytes
    // are left to count them.
    uint32_t MissingFirst = S.MissingFirst, MissingLast = S.MissingLast;
    if (Chosen.Header == nullptr && MissingFirst == 0) {
      const uint32_t Counted = RecordsTheHeaderCounts(Base + ".DAT", L);
      if (Counted > S.Slots) {
        MissingFirst = S.Slots + 1;
        MissingLast = Counted;
      }
    }
    std::vector<uint32_t> Lost;
    for (const auto& [N, Why] : S.Damaged) Lost.push_back(N);
    Lost.insert(Lost.end(), Duplicates.begin(), Duplicates.end());
    std::sort(Lost.begin(), Lost.end());
    R.Lost = static_cast<uint32_t>(Lost.size());
    if (MissingFirst != 0) R.Lost += MissingLast - MissingFirst + 1;
    if (!Lost.empty()) R.Lines.push_back("lost record(s) " + RecordList(Lost) + ": their bytes are damaged");
    if (!Duplicates.empty())
      R.Lines.push_back("record(s) " + RecordList(Duplicates) + " repeat the key of an earlier record");
    if (MissingFirst != 0)
      R.Lines.push_back("lost record(s) " + RecordRange(MissingFirst, MissingLast) +
                        ": the data file ends before them");
    if (S.Mended != 0)
      R.Lines.push_back(std::to_string(S.Mended) + " record(s) kept although their status byte was damaged");
    if (!S.Bordering.empty())
      R.Lines.push_back("record(s) " + RecordList(S.Bordering) +
                        " kept, but their last values may have been zeroed with the records after them");
    if (!S.PastLastRow.empty())
      R.Lines.push_back("record(s) " + RecordList(S.PastLastRow) +
                        " kept with row numbers past the last one the header counted");
    for (const TDataScan::TBlobFault& F : S.BlobFaults)
      R.Lines.push_back("record " + std::to_string(F.Record) + " kept, the BLOB value of field " +
                        std::to_string(F.Field) + " cleared: " + F.Why);
  } catch (const std::exception& E) {
    try {
      C->Close();
    } catch (const std::exception&) {
      // The failure that stopped the salvage is the one reported; the half-made table goes below.
    }
    Work->DeleteTable(Name, false);
    throw Exception("salvage into a new table failed: " + Message(E));
  }
  // The definition's own rules back in place of the relaxed ones.
  const std::string NewDat = ResolveDiskFileName(Work->Path + RemoveFileExt(Name) + ".DAT");
  const int Fd = open(NewDat.c_str(), O_RDWR | O_CLOEXEC);
  const int64_t Length = static_cast<int64_t>(kFieldDescriptorSize) * static_cast<int64_t>(L.Fields.size());
  std::vector<uint8_t> Block(static_cast<size_t>(Length));
  bool Written = Fd >= 0 && pread(Fd, Block.data(), Block.size(), kDataHeaderSize) == Length;
  if (Written) {
    // Written by this engine: the whole block is enciphered.
    if (L.Encrypted)
      CipherDecode(Block.data(), static_cast<int>(Length), kTableCipherKeyLow, kTableCipherKeyHigh);
    for (size_t I = 0; I < L.Fields.size(); ++I) {
      uint8_t* D = Block.data() + I * kFieldDescriptorSize;
      D[kFieldDescRequiredOffset] = L.Fields[I].Bytes[kFieldDescRequiredOffset];
      for (int Offset : {kFieldDescMinimumOffset, kFieldDescMaximumOffset})
        std::memcpy(D + Offset, L.Fields[I].Bytes + Offset, 51);
    }
    if (L.Encrypted)
      CipherEncode(Block.data(), static_cast<int>(Length), kTableCipherKeyLow, kTableCipherKeyHigh);
    Written = pwrite(Fd, Block.data(), Block.size(), kDataHeaderSize) == Length && fsync(Fd) == 0;
  }
  const int Error = errno;
  if (Fd >= 0) close(Fd);
  if (!Written) {
    Work->DeleteTable(Name, false);
    throw Exception("the salvaged table's definition could not be written: " +
                    std::string(std::strerror(Error)));
  }
  return R;
}
