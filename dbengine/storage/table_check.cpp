#include "dbengine/storage/table_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_cursor_files.h"
#include "dbengine/storage/data_fields.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/index_page.h"
#include "platform/core/sysutils.h"

namespace {

std::string Described(const std::exception& E) {
  if (const auto* X = dynamic_cast<const EVXDBEngineError*>(&E)) return X->Message();
  return E.what();
}

std::string IndexLabel(TIndexFile* X, int Slot) {
  if (Slot == kSysDeletedSlot) return "the record status index";
  if (Slot == 0) return "the primary index";
  return "index " + Trim(X->Descriptor(Slot)->Name());
}

// At most this many lines name single records; the rest are counted.
constexpr size_t kListedRecords = 5;

// What the scan of the data and BLOB files found, as lines of the check.
void ReportScan(const TDataScan& S, const std::string& DatName, std::vector<std::string>& Problems) {
  if (!S.Damaged.empty()) {
    std::vector<uint32_t> Numbers;
    for (const auto& [N, Why] : S.Damaged) Numbers.push_back(N);
    Problems.push_back(DatName + ": " + std::to_string(S.Damaged.size()) +
                       " damaged record(s): " + RecordList(Numbers));
    for (size_t I = 0; I < S.Damaged.size() && I < kListedRecords; ++I)
      Problems.push_back(DatName + ": record " + std::to_string(S.Damaged[I].first) + ": " +
                         S.Damaged[I].second);
  }
  if (S.MissingFirst != 0)
    Problems.push_back(DatName + ": the file ends early: record(s) " +
                       RecordRange(S.MissingFirst, S.MissingLast) + " of the " + std::to_string(S.Claimed) +
                       " its header counts are missing");
  if (S.TrailingBytes != 0)
    Problems.push_back(DatName + ": the file ends in " + std::to_string(S.TrailingBytes) +
                       " bytes of a record cut short");
  if (!S.Bordering.empty())
    Problems.push_back(DatName + ": record(s) " + RecordList(S.Bordering) +
                       " end next to zeroed records: their last values may have been zeroed with them");
  if (S.Mended != 0)
    Problems.push_back(DatName + ": " + std::to_string(S.Mended) +
                       " live record(s) have a damaged status byte (they name themselves)");
  for (size_t I = 0; I < S.BlobFaults.size() && I < kListedRecords; ++I)
    Problems.push_back("record " + std::to_string(S.BlobFaults[I].Record) + ": the BLOB value of field " +
                       std::to_string(S.BlobFaults[I].Field) + " is damaged: " + S.BlobFaults[I].Why);
  if (S.BlobFaults.size() > kListedRecords)
    Problems.push_back(std::to_string(S.BlobFaults.size()) + " BLOB values are damaged in all");
  for (const std::string& P : S.Problems) Problems.push_back(P);
}

// Whether two index descriptors define the same index: the name as the engine compares names
// (trimmed, without regard to case: a table made anew holds its index names in capitals, as the
// engine's creation stores them, where CREATE INDEX kept the case it was given), the options and
// the key fields.
bool SameIndex(const std::array<uint8_t, 120>& A, const std::array<uint8_t, 120>& B) {
  TIndexDescriptor X, Y;
  std::memcpy(X.Bytes, A.data(), kIndexDescriptorSize);
  std::memcpy(Y.Bytes, B.data(), kIndexDescriptorSize);
  constexpr int kAfterName = kIndexDescKeyLengthOffset;
  return AnsiSameText(Trim(X.Name()), Trim(Y.Name())) &&
         std::memcmp(A.data() + kAfterName, B.data() + kAfterName, kIndexDescRootPageOffset - kAfterName) ==
             0;
}

std::string IndexName(const std::array<uint8_t, 120>& D) {
  TIndexDescriptor X;
  std::memcpy(X.Bytes, D.data(), kIndexDescriptorSize);
  return Trim(X.Name());
}

// Whether a secondary definition is an index's: a name and a key field.
bool IsIndex(const std::array<uint8_t, 120>& D) {
  TIndexDescriptor X;
  std::memcpy(X.Bytes, D.data(), kIndexDescriptorSize);
  return !Trim(X.Name()).empty() && X.FieldCount() > 0 && X.FieldNumber(0) != 0;
}

// The first Size bytes of the file at Path; false when it is shorter or cannot be read.
bool ReadFileStart(const std::string& Path, uint8_t* Into, size_t Size) {
  std::FILE* F = std::fopen(ResolveDiskFileName(Path).c_str(), "rb");
  if (F == nullptr) return false;
  const size_t Got = std::fread(Into, 1, Size, F);
  std::fclose(F);
  return Got == Size;
}

// The moment mark of an index or BLOB header: the data file's count it was written with, 0 when
// it has none that counts (an earlier writer's file, or one written since by such a writer).
uint32_t MomentMark(const uint8_t* Header, int DataAt, int OwnAt) {
  const uint32_t Data = LoadU32(Header + DataAt), Own = LoadU32(Header + OwnAt);
  return Data != 0 && Own == LoadU32(Header) ? Data : 0;
}

// Whether a mark's time of writing is the data file's own (its 8 bytes, none of them unset).
bool SameTime(const uint8_t* Mark, const uint8_t* DataHeader) {
  static const uint8_t Unset[8] = {};
  return std::memcmp(Mark, Unset, 8) != 0 && std::memcmp(Mark, DataHeader + kDatLastUpdated, 8) == 0;
}

}  // namespace

TTableMoments ReadTableMoments(const std::string& Base, const std::string& Table) {
  TTableMoments M;
  uint8_t Dat[kDataHeaderSize];
  if (!ReadFileStart(Base + ".DAT", Dat, sizeof Dat)) return M;
  M.DataChanges = LoadU32(Dat + kDatChangeCount);
  std::memcpy(&M.DataSaved, Dat + kDatLastUpdated, sizeof M.DataSaved);
  const bool Encrypted = Dat[kDatEncrypted] != 0;
  const std::string DatName = Table + ".DAT";
  auto Compare = [&](const std::string& Ext, uint32_t Mark, const uint8_t* SavedAt, bool Blob) {
    if (Mark == 0) return;
    const bool Together = SameTime(SavedAt, Dat);
    if (Mark == M.DataChanges && Together) return;
    TTableMoments::TApart A;
    A.Blob = Blob;
    A.Data = DatName;
    A.Other = Table + Ext;
    A.DataOlder = M.DataChanges < Mark;
    A.Older = A.DataOlder ? DatName : Table + Ext;
    A.Newer = A.DataOlder ? Table + Ext : DatName;
    A.Changes = A.DataOlder ? Mark - M.DataChanges : M.DataChanges - Mark;
    A.OtherMark = Mark;
    std::memcpy(&A.OtherSaved, SavedAt, sizeof A.OtherSaved);
    (Mark == M.DataChanges ? M.Unpaired : Together ? M.Miscounted : M.Apart).push_back(A);
  };
  std::vector<uint8_t> Idx(kIndexHeaderSize);
  if (ReadFileStart(Base + ".IDX", Idx.data(), Idx.size())) {
    if (Encrypted) CipherDecode(Idx.data(), kIndexHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
    Compare(".IDX", MomentMark(Idx.data(), kIdxDataMoment, kIdxOwnMoment), Idx.data() + kIdxDataSavedAt,
            false);
  }
  if (LoadU16(Dat + kDatBlobFieldCount) != 0) {
    uint8_t Blb[kBlobHeaderSize];
    if (ReadFileStart(Base + ".BLB", Blb, sizeof Blb)) {
      if (Encrypted) CipherDecode(Blb, kBlobHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
      Compare(".BLB", MomentMark(Blb, kBlbDataMoment, kBlbOwnMoment), Blb + kBlbDataSavedAt, true);
    }
  }
  return M;
}

std::string MomentProblem(const TTableMoments::TApart& A) {
  return A.Older + " is older than " + A.Newer + ": it was put back from a copy";
}

std::string MiscountProblem(const TTableMoments::TApart& A, uint32_t DataChanges) {
  return A.Data + " counts " + std::to_string(DataChanges) + " changes of the table where " + A.Other +
         ", written with it, counts " +
         std::to_string(A.DataOlder ? DataChanges + A.Changes : DataChanges - A.Changes) +
         ": the change count of a header is damaged";
}

std::string UnpairedProblem(const TTableMoments::TApart& A) {
  return A.Other + " was not written with " + A.Data +
         ": their times of writing differ at the same change count (a file of another table put in its "
         "place, or a damaged header)";
}

std::vector<std::string> MomentProblems(const TTableMoments& M, bool Blob) {
  std::vector<std::string> L;
  for (const TTableMoments::TApart& A : M.Apart)
    if (A.Blob == Blob) L.push_back(MomentProblem(A));
  for (const TTableMoments::TApart& A : M.Miscounted)
    if (A.Blob == Blob) L.push_back(MiscountProblem(A, M.DataChanges));
  for (const TTableMoments::TApart& A : M.Unpaired)
    if (A.Blob == Blob) L.push_back(UnpairedProblem(A));
  return L;
}

std::string SavedOn(double Stored) {
  // The header's time is the local time of the writer's clock, as the days since 30 December 1899.
  const double Days = Stored + kLastUpdatedBias - 25569.0;  // since 1 January 1970
  if (!(Days > 0 && Days < 200000)) return std::string();
  const std::time_t T = static_cast<std::time_t>(Days * 86400.0 + 0.5);
  std::tm Tm{};
  char Text[32];
  if (gmtime_r(&T, &Tm) == nullptr || std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S", &Tm) == 0)
    return std::string();
  return std::string(" as saved on ") + Text;
}

std::vector<std::string> BlobValuesOfAnotherMoment(const TTableMoments& M,
                                                   const std::vector<uint32_t>& Records) {
  std::vector<std::string> L;
  if (Records.empty()) return L;
  const std::string Kept =
      "record(s) " + RecordList(Records) + " of the repaired table keep the BLOB values of ";
  for (const TTableMoments::TApart& A : M.Apart) {
    if (!A.Blob) continue;
    const std::string Of =
        A.Other + SavedOn(A.OtherSaved) + " (change " + std::to_string(A.OtherMark) + " of the table), ";
    const std::string Theirs = "their other values (change " + std::to_string(M.DataChanges) + ")";
    L.push_back(Kept + Of +
                (A.DataOlder ? "a later moment than " + Theirs +
                                   ": a value changed after their moment holds its newer text beside them"
                             : "an earlier moment than " + Theirs +
                                   ": a value changed after that moment holds its older text"));
  }
  for (const TTableMoments::TApart& A : M.Unpaired)
    if (A.Blob)
      L.push_back(Kept + A.Other + ", which was not written with " + A.Data +
                  ": which moment they are of cannot be told");
  return L;
}

std::string KeptMoment(const TTableMoments& M, const std::string& Table) {
  const std::string When = SavedOn(M.DataSaved);
  std::string Line = "the records of " + Table + ".DAT are kept" + When + " (change " +
                     std::to_string(M.DataChanges) + " of the table)";
  std::string Newer;
  uint32_t Changes = 0;
  for (const TTableMoments::TApart& A : M.Apart) {
    if (!A.DataOlder) continue;
    Newer += (Newer.empty() ? "" : " and ") + A.Newer;
    Changes = std::max(Changes, A.Changes);
  }
  if (!Newer.empty()) {
    Line += "; " + Newer + " had seen " + std::to_string(Changes) +
            " later change(s), which are not in them: they are lost unless a newer copy of " + Table +
            ".DAT is put back";
  } else {
    Line += ", the newest moment of the table's files; what is of an earlier moment is made anew from them";
  }
  return Line;
}

bool MatchIndexToDataFile(const std::string& IdxPath, const std::string& DatPath) {
  uint8_t Dat[kDataHeaderSize];
  if (!ReadFileStart(DatPath, Dat, sizeof Dat)) return false;
  const bool Encrypted = Dat[kDatEncrypted] != 0;
  std::vector<uint8_t> Idx(kIndexHeaderSize);
  std::FILE* F = std::fopen(ResolveDiskFileName(IdxPath).c_str(), "r+b");
  if (F == nullptr) return false;
  bool Ok = std::fread(Idx.data(), 1, Idx.size(), F) == Idx.size();
  if (Ok) {
    if (Encrypted) CipherDecode(Idx.data(), kIndexHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
    StoreU32(Idx.data() + kIdxDataMoment, LoadU32(Dat + kDatChangeCount));
    StoreU32(Idx.data() + kIdxOwnMoment, LoadU32(Idx.data() + kIdxChangeCount));
    std::memcpy(Idx.data() + kIdxDataSavedAt, Dat + kDatLastUpdated, 8);
    if (Encrypted) CipherEncode(Idx.data(), kIndexHeaderSize, kTableCipherKeyLow, kTableCipherKeyHigh);
    Ok = std::fseek(F, 0, SEEK_SET) == 0 && std::fwrite(Idx.data(), 1, Idx.size(), F) == Idx.size();
  }
  Ok = std::fclose(F) == 0 && Ok;
  return Ok;
}

bool SameIndexes(const std::vector<std::array<uint8_t, 120>>& A,
                 const std::vector<std::array<uint8_t, 120>>& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (!SameIndex(A[I], B[I])) return false;
  return true;
}

void CheckOpenTable(TDataCursor* C, TTableCheckResult& R) {
  TTableFileSet* A = TableFileAccess(C->Table);
  TDataFile* D = A->DataFile();
  TIndexFile* X = A->IndexFile();
  const std::string IdxName = X->FileName.substr(X->FileName.find_last_of("/\\") + 1);
  // Every record, read from the data file in its natural order.
  int32_t Live = 0;
  try {
    std::vector<uint8_t> B(static_cast<size_t>(C->RecordBufferSize));
    C->SetIndexNo(kNaturalOrderIndex);
    C->MoveToBegin();
    while (C->GetNextRecord(B.data()) == 0) ++Live;
  } catch (const std::exception& E) {
    R.Problems.push_back("records: " + Described(E));
    return;
  }
  R.Records = Live;
  const uint32_t Slots = D->NextRecord() - 1;
  std::vector<int> Check;
  for (int S = X->NoPrimaryIndex() ? 1 : 0; S <= X->IndexCount(); ++S) Check.push_back(S);
  Check.push_back(kSysDeletedSlot);
  for (int S : Check) {
    try {
      TIndexTreeStats T = IndexCheckTree(*X, C, S, X->PageCapacity());
      X->CheckFreeChain(S);
      const int64_t Expected = S == kSysDeletedSlot ? static_cast<int64_t>(Slots) : Live;
      if (T.Keys != Expected)
        R.Problems.push_back(IdxName + ": " + IndexLabel(X, S) + " holds " + std::to_string(T.Keys) +
                             " keys, the data file " + std::to_string(Expected) +
                             (S == kSysDeletedSlot ? " record slots" : " records"));
    } catch (const std::exception& E) {
      R.Problems.push_back(IdxName + ": " + IndexLabel(X, S) + ": " + Described(E));
    }
  }
  // Each index in its order reaches every live record once, under the key the record's values make.
  for (int S : Check) {
    if (S == kSysDeletedSlot) continue;
    try {
      std::vector<uint8_t> B(static_cast<size_t>(C->RecordBufferSize));
      std::vector<uint8_t> Key(kCursorKeyBufferSize);
      std::vector<uint32_t> Wrong;
      C->SetIndexNo(static_cast<uint8_t>(S));
      C->MoveToBegin();
      int32_t N = 0;
      while (C->GetNextRecord(B.data()) == 0) {
        ++N;
        if (C->IsNaturalOrder()) continue;
        C->BuildKey(B.data(), Key.data());
        if (std::memcmp(Key.data(), C->CurrentKey, C->KeySize) != 0) Wrong.push_back(C->CurrentRecordNumber);
      }
      if (N != Live)
        R.Problems.push_back(IdxName + ": " + IndexLabel(X, S) + " leads to " + std::to_string(N) +
                             " records, the data file holds " + std::to_string(Live));
      if (!Wrong.empty())
        R.Problems.push_back(IdxName + ": " + IndexLabel(X, S) + " files record(s) " + RecordList(Wrong) +
                             " under keys their values do not make");
    } catch (const std::exception& E) {
      R.Problems.push_back(IdxName + ": " + IndexLabel(X, S) + ": " + Described(E));
    }
  }
  // The record status index holds every live record under its status and row number.
  try {
    std::vector<uint8_t> B(static_cast<size_t>(C->RecordBufferSize));
    uint8_t Key[kCursorKeyBufferSize] = {};
    std::vector<uint32_t> Missing;
    C->SetIndexNo(kNaturalOrderIndex);
    C->MoveToBegin();
    while (C->GetNextRecord(B.data()) == 0) {
      BuildStatusKey(B.data(), Key);
      bool Aborted = false;
      if (C->CountKeyRangeOn(kSysDeletedSlot, Key, Key, Aborted) != 1)
        Missing.push_back(C->CurrentRecordNumber);
    }
    if (!Missing.empty())
      R.Problems.push_back(IdxName + ": " + IndexLabel(X, kSysDeletedSlot) + " does not hold record(s) " +
                           RecordList(Missing) + " under their status and row number");
  } catch (const std::exception& E) {
    R.Problems.push_back(IdxName + ": " + IndexLabel(X, kSysDeletedSlot) + ": " + Described(E));
  }
}

namespace {

// The check's line on a default the field cannot hold: what it refuses, and the statement that mends
// it.
std::string UnusableDefault(const std::string& Table, const TFieldDescriptor& F) {
  const std::string Field = Trim(F.Name());
  return "field " + Field + " has the default '" + F.Default() +
         "', which the field cannot hold: an insert that leaves " + Field +
         " out is refused, and so are an editable query of the table, a repair and any " +
         "ALTER TABLE that does not give " + Field + " another default; give it one the field can hold, or " +
         "none: ALTER TABLE " + RemoveFileExt(Table) + " REDEFINE " + Field + " " + Field +
         " DEFAULT '<value>' (DEFAULT '' for none)";
}

}  // namespace

TTableCheckResult CheckTable(TDataDirectory* Dir, const std::string& Name, const TExpectedTable* Expected) {
  TTableCheckResult R;
  const std::string Base = Dir->Path + RemoveFileExt(Name);
  const std::string DatName = RemoveFileExt(Name) + ".DAT";
  // A restructure that a program ended in the middle of is finished as the next open finishes it
  // (a failing open is met again below).
  if (!Dir->IsMemory() && TableSwapPending(TableDiskBase(Base + ".DAT"))) {
    TDataCursor C(Dir);
    C.SetTableName(Name);
    C.SetExclusive(true);
    try {
      C.Open();
      C.Close();
    } catch (const std::exception&) {
      // The check reports what it finds of the files as they are.
    }
  }
  // The files byte by byte first: the engine's open would make a missing index file anew.
  const TDataFileDefinition Def = ReadDataFileDefinition(Base + ".DAT");
  const TTableLayout* Layout = nullptr;
  TTableLayout Recovered;
  if (!Def.Sound) R.Problems.push_back(DatName + ": header: " + Def.Fault);
  if (Def.Readable) {
    Layout = &Def.Layout;
    if (Expected != nullptr && Def.Layout.SameRecordLayout(Expected->Layout))
      for (const std::string& D : DefinitionDifferences(Def.Layout, Expected->Layout))
        R.Problems.push_back(DatName + ": definition: " + D);
    // A default that an earlier engine accepted and the field cannot hold (a decimal too large for
    // its decimals) damages no record, and a repair cannot choose another: its owner must.
    for (const TFieldDescriptor& F : Def.Layout.Fields)
      if (!FieldDefaultFits(F.Bytes, Def.Layout.LanguageId)) R.Notes.push_back(UnusableDefault(Name, F));
  } else {
    if (Expected != nullptr) {
      Recovered = Expected->Layout;
      Recovered.LastAutoInc = Recovered.LastBlobRevision = 0;
      Layout = &Recovered;
    } else {
      R.Problems.push_back(DatName + ": without the table's definition its records are not read");
    }
  }
  if (Layout != nullptr)
    ReportScan(
        ScanDataFile(Base + ".DAT", Base + ".BLB", Base + ".IDX", *Layout, Def.Readable ? &Def : nullptr),
        DatName, R.Problems);
  // A file of another moment than the data file: a BLOB file's values are taken record by record
  // (as the salvage does), an index file is made anew from the records.
  R.Moments = ReadTableMoments(Base, RemoveFileExt(Name));
  for (const std::string& P : MomentProblems(R.Moments, true)) R.Problems.push_back(P);
  R.DataDamaged = !R.Problems.empty();
  for (const std::string& P : MomentProblems(R.Moments, false)) R.Problems.push_back(P);
  const std::string IdxPath = ResolveDiskFileName(Base + ".IDX");
  if (!std::filesystem::exists(IdxPath)) {
    // The engine's open would make it anew, holding the record status index alone.
    R.Problems.push_back(RemoveFileExt(Name) + ".IDX: the index file is missing");
    return R;
  }
  if (Expected != nullptr) {
    const auto Saved = SavedIndexes(Base + ".IDX");
    if (!Saved.empty()) {
      const TIndexComparison C = CompareIndexes(Saved, Expected->Indexes);
      for (const std::string& P : C.Problems) R.Problems.push_back(RemoveFileExt(Name) + ".IDX: " + P);
      for (const auto& A : C.Added)
        R.Notes.push_back("index " + DescribeIndex(A, Layout) +
                          " is not one of the program's: it was added to the table, and is checked like the "
                          "program's own and kept by a repair");
    }
  }
  auto C = std::make_unique<TDataCursor>(Dir);
  try {
    C->SetTableName(Name);
    C->SetExclusive(true);
    C->SetReadOnly(true);
    C->Open();
  } catch (const std::exception& E) {
    R.Problems.push_back("open: " + Described(E));
    return R;
  }
  R.Opened = true;
  try {
    CheckOpenTable(C.get(), R);
  } catch (const std::exception& E) {
    R.Problems.push_back(Described(E));
  }
  try {
    C->Close();
  } catch (const std::exception&) {
    // The table was only read; what the check found is already in the result.
  }
  return R;
}

std::vector<std::array<uint8_t, 120>> SavedIndexes(const std::string& IdxPath) {
  std::vector<std::array<uint8_t, 120>> L;
  std::FILE* F = std::fopen(ResolveDiskFileName(IdxPath).c_str(), "rb");
  if (F == nullptr) return L;
  std::vector<uint8_t> H(kIndexHeaderSize);
  size_t Got = std::fread(H.data(), 1, H.size(), F);
  std::fclose(F);
  if (Got != H.size() || H[kIdxVersion] != kIndexFileVersion) return L;
  const int Count = H[kIdxIndexCount];
  if (Count > kIndexSlotCount - 1) return L;
  for (int S = 0; S <= Count; ++S) {
    std::array<uint8_t, 120> D{};
    std::memcpy(D.data(), H.data() + kIdxDescriptors + kIndexDescriptorSize * S, kIndexDescriptorSize);
    L.push_back(D);
  }
  if (H[kIdxNoPrimaryIndex] != 0) L[0] = std::array<uint8_t, 120>{};
  return L;
}

TIndexComparison CompareIndexes(const std::vector<std::array<uint8_t, 120>>& Saved,
                                const std::vector<std::array<uint8_t, 120>>& Expected) {
  TIndexComparison C;
  if (Saved.empty() || Expected.empty()) {
    if (!SameIndexes(Saved, Expected))
      C.Problems.push_back("the index definitions differ from the program's");
    return C;
  }
  if (!SameIndex(Saved[0], Expected[0])) C.Problems.push_back("the primary index differs from the program's");
  // The program's indexes by name, wherever they stand (the program asks for them by name).
  std::vector<bool> Matched(Saved.size(), false);
  for (size_t E = 1; E < Expected.size(); ++E) {
    const std::string Name = IndexName(Expected[E]);
    size_t Found = 0;
    for (size_t S = 1; S < Saved.size() && Found == 0; ++S)
      if (!Matched[S] && AnsiSameText(IndexName(Saved[S]), Name)) Found = S;
    if (Found == 0) {
      C.Problems.push_back("the program's index " + Name + " is missing");
      continue;
    }
    Matched[Found] = true;
    if (!SameIndex(Saved[Found], Expected[E]))
      C.Problems.push_back("index " + Name + " is defined otherwise than the program's");
  }
  for (size_t S = 1; S < Saved.size(); ++S) {
    if (Matched[S]) continue;
    if (IsIndex(Saved[S]))
      C.Added.push_back(Saved[S]);
    else
      C.Problems.push_back("the definition of index " + std::to_string(S) + " names no index");
  }
  return C;
}

std::string DescribeIndex(const std::array<uint8_t, 120>& Index, const TTableLayout* Layout) {
  TIndexDescriptor X;
  std::memcpy(X.Bytes, Index.data(), kIndexDescriptorSize);
  std::string Fields;
  for (int I = 0; I < X.FieldCount() && I < 16; ++I) {
    const uint16_t N = X.FieldNumber(I);
    const bool Known = Layout != nullptr && N >= 1 && N <= Layout->Fields.size();
    Fields += (I == 0 ? "" : ", ") +
              (Known ? Trim(Layout->Fields[N - 1].Name()) : "field " + std::to_string(static_cast<int>(N)));
  }
  return Trim(X.Name()) + " (" + Fields + ")";
}

std::vector<std::array<uint8_t, 120>> ChooseIndexDefinitions(const std::string& IdxPath,
                                                             const TExpectedTable* Expected,
                                                             std::vector<std::string>& Lines,
                                                             std::vector<std::array<uint8_t, 120>>& Added) {
  Added.clear();
  const std::vector<std::array<uint8_t, 120>> Saved = SavedIndexes(IdxPath);
  if (Expected == nullptr) {
    if (Saved.empty())
      Lines.push_back(
          "the index definitions could not be read from the index file: only the record status index is "
          "made");
    return Saved;
  }
  if (Saved.empty()) {
    Lines.push_back("the index definitions could not be read from the index file: the program's are made");
    return Expected->Indexes;
  }
  const TIndexComparison C = CompareIndexes(Saved, Expected->Indexes);
  Added = C.Added;
  if (C.Problems.empty()) return Saved;
  std::string Why;
  for (const std::string& P : C.Problems) Why += (Why.empty() ? "" : "; ") + P;
  Lines.push_back("the index file's definitions differ from the program's (" + Why +
                  "): the program's are made");
  std::vector<std::array<uint8_t, 120>> Chosen = Expected->Indexes;
  Chosen.insert(Chosen.end(), Added.begin(), Added.end());
  return Chosen;
}

std::vector<std::string> RebuildIndexes(TDataDirectory* Dir, const std::string& Name,
                                        const TExpectedTable* Expected) {
  std::vector<std::string> Steps;
  const std::string Base = Dir->Path + RemoveFileExt(Name);
  const TDataFileDefinition Def = ReadDataFileDefinition(Base + ".DAT");
  const TTableLayout* Layout = Def.Readable ? &Def.Layout : nullptr;
  std::vector<std::array<uint8_t, 120>> Added;
  std::vector<std::array<uint8_t, 120>> Indexes =
      ChooseIndexDefinitions(Base + ".IDX", Expected, Steps, Added);
  // Without its index file the table opens with an empty one, the record status index made from the
  // records; the keyed indexes are then built from the live records where they lie, so that the
  // new index file serves the data file as it is (a copy of the records would put them in other
  // places, and deleted records would come back to life at the old ones).
  const std::string Idx = ResolveDiskFileName(Base + ".IDX");
  auto Build = [&](const std::vector<std::array<uint8_t, 120>>& With) {
    std::error_code E;
    std::filesystem::remove(Idx, E);
    auto C = std::make_unique<TDataCursor>(Dir);
    C->SetTableName(Name);
    C->SetExclusive(true);
    C->Open();
    try {
      C->BuildIndexesFromRecords(With);
    } catch (...) {
      try {
        C->Close();
      } catch (const std::exception&) {
        // The build's own error is the one to report; the work copy is thrown away.
      }
      throw;
    }
    C->Close();
  };
  std::vector<std::string> Kept;
  try {
    Build(Indexes);
  } catch (const EVXDBEngineError& E) {
    if (Added.empty()) throw;
    // An index added beside the program's that cannot be made anew (its definition does not fit
    // the table) is dropped, and said so; the program's are made.
    for (const auto& A : Added) {
      Kept.push_back("index " + DescribeIndex(A, Layout) +
                     ", which is not one of the program's, is dropped: it cannot be made anew (" +
                     E.Message() + ")");
      Indexes.erase(std::remove(Indexes.begin(), Indexes.end(), A), Indexes.end());
    }
    Added.clear();
    Build(Indexes);
  }
  Steps.push_back("made the record status index from the records");
  for (size_t I = 0; I < Indexes.size(); ++I) {
    TIndexDescriptor X;
    std::memcpy(X.Bytes, Indexes[I].data(), kIndexDescriptorSize);
    if (X.FieldNumber(0) == 0) continue;
    Steps.push_back(std::string("made ") + (I == 0 ? "the primary index" : "index " + Trim(X.Name())) +
                    " from the records");
  }
  for (const auto& A : Added)
    Kept.push_back("index " + DescribeIndex(A, Layout) + ", which is not one of the program's, is kept");
  Steps.insert(Steps.end(), Kept.begin(), Kept.end());
  return Steps;
}
