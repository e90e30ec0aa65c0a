// The damage matrices. The first: a small classroom database (the application's tables with a
// class's rows, and a table of notes whose texts are BLOB values) gets one damage at a time in each
// kind of table file: cut short, a zeroed page at its start, middle and end, flipped bits in
// records and in the header, a damaged BLOB chain. The second: every table the database creator
// makes, filled with rows, gets each damage a disk or a copy brings: its data file cut at a quarter,
// at half and inside its last record, a zeroed page at its start, middle and end, its index file
// cut, zeroed or replaced by another table's. The check must find every damage; the repair must
// bring back every record outside the damaged bytes as it was, and nothing it does not account for:
// a record of the damaged bytes that comes back otherwise than seeded, or a BLOB value cleared, is
// named in its output. The outcome of each case (records kept and lost) is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/table_scan.h"
#include "tools/vxdb-check/db_check.h"
#include "tools/vxdb-check/tests/classroom_fixture.h"

namespace {

// Damaged bytes of a file: [First, End).
struct TRange {
  int64_t First, End;
};

// One row as seeded or read back: its record number, the record's bytes after the prefix (BLOB
// slots blanked) and its BLOB value.
struct TRow {
  uint32_t Record = 0;
  std::string Values;
  std::string Blob;
};
using TRows = std::map<uint32_t, TRow>;  // by row number

std::string Slurp(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void Spill(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

uint32_t U32(const std::string& B, int64_t At) {
  uint32_t V = 0;
  std::memcpy(&V, B.data() + At, 4);
  return V;
}
uint16_t U16(const std::string& B, int64_t At) {
  uint16_t V = 0;
  std::memcpy(&V, B.data() + At, 2);
  return V;
}
void PutU32(std::string& B, int64_t At, uint32_t V) {
  std::memcpy(B.data() + At, &V, 4);
}

// Where things lie in a data file: its records, and a field's slot by name.
struct TDatShape {
  int64_t RecordsAt = 0;
  int RecordSize = 0;
  std::map<std::string, int> Slot;  // field name -> slot offset in the record
  int64_t Record(uint32_t N) const { return RecordsAt + static_cast<int64_t>(N - 1) * RecordSize; }
};

TDatShape ShapeOf(const std::string& Dat) {
  TDatShape S;
  const int Fields = U16(Dat, 23);
  S.RecordsAt = 127 + 768LL * Fields;
  S.RecordSize = U16(Dat, 21);
  for (int I = 0; I < Fields; ++I) {
    const int64_t D = 127 + 768LL * I;
    S.Slot[Dat.substr(static_cast<size_t>(D + 3), static_cast<uint8_t>(Dat[static_cast<size_t>(D + 2)]))] =
        U16(Dat, D + 90);
  }
  return S;
}

// The offset of a descriptor's field name in the data file.
int64_t NameAt(int Field) {
  return 127 + 768LL * (Field - 1) + 3;
}

// What both matrices share: a table's rows as the engine reads them, a run of the check.
class MatrixTest : public ClassroomTest {
 protected:
  // The rows of a table as the engine reads them (no table stays open afterwards).
  TRows Rows(const std::string& Table);
  int Run(bool Repair, std::string& Out, const std::vector<std::string>& Tables = {}) {
    TCheckOptions O;
    O.Repair = Repair;
    O.Directory = Path;
    O.Tables = Tables;
    std::ostringstream S;
    const int Rc = RunCheck(O, S, S);
    Out = S.str();
    return Rc;
  }
  std::map<std::string, std::string> Seeded;
};

class DamageMatrixTest : public MatrixTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    Seed();
    for (const auto& E : std::filesystem::directory_iterator(Path))
      Seeded[E.path().filename().string()] = Slurp(E.path().string());
  }

  // A class of six students with 250 exercises, their keystroke rows and results; and 40 notes.
  void Seed() {
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    {
      TSQLExecutor Q(D);
      D->StartTransaction();
      for (int I = 1; I <= 6; ++I)
        Q.ExecSQL("INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (1, 'Uczeń " + std::to_string(I) +
                  "', '" + (I % 2 ? "W" : "M") + "')");
      for (int I = 1; I <= 250; ++I)
        Q.ExecSQL(
            "INSERT INTO practice (CPM, [DATE], ID_GROUP, ID_STUDENT, PARAMETERS, [TYPE], ID_LESSON, "
            "[COUNT], ACCURACY, DURATION, [DESC]) VALUES (" +
            std::to_string(100 + I) + ".25, '2024-" + std::to_string(1 + I % 12) + "-" +
            std::to_string(1 + I % 28) + "', 1, " + std::to_string(1 + I % 6) + ", 'lekcja " +
            std::to_string(I) + "', 'T', " + std::to_string(I % 19) + ", " + std::to_string(200 + I) +
            ", 97.5, 61.0, 'opis " + std::string(static_cast<size_t>(I % 40), 'x') + "')");
      for (int I = 1; I <= 600; ++I)
        Q.ExecSQL("INSERT INTO statistics ([KEY], ID_PRACTICE, MISSED_KEY, DELAY) VALUES (" +
                  std::to_string(65 + I % 26) + ", " + std::to_string(1 + I % 250) + ", 0, " +
                  std::to_string(I % 400) + ".5)");
      for (int I = 1; I <= 6; ++I)
        Q.ExecSQL("INSERT INTO results (ID_GROUP, ID_STUDENT, ID_PRACTICE, CPM, ACCURACY) VALUES (1, " +
                  std::to_string(I) + ", " + std::to_string(240 + I) + ", 150.5, 98.25)");
      D->Commit();
    }
    TDataCursor C(D);
    CreateNotesTable(C);
    C.SetExclusive(false);
    C.Open();
    std::vector<uint8_t> B(C.RecordBufferSize);
    for (int I = 1; I <= 40; ++I) {
      C.InitRecord(B.data());
      const std::string Name = "notatka " + std::to_string(I);
      C.PutField(2, B.data(), false, Name.c_str());
      std::string Text;
      for (int K = 0; Text.size() < static_cast<size_t>(I * 37 % 300); ++K)
        Text += "tekst " + std::to_string(K) + " ";
      if (!Text.empty()) {
        ASSERT_EQ(C.OpenBlob(3, B.data(), false, false), 0);
        ASSERT_EQ(C.WriteBlob(3, B.data(), false, static_cast<int64_t>(Text.size()), Text.data(), 0), 0);
      }
      C.InsertRecord(B.data(), false);
    }
    C.Close();
  }
};

TRows MatrixTest::Rows(const std::string& Table) {
  TRows R;
  auto S = std::make_unique<TDataSession>();
  TDataDirectory* D = S->OpenDirectory("db", Path);
  TDataCursor C(D);
  C.SetTableName(Table);
  C.Open();
  std::vector<uint8_t> B(C.RecordBufferSize);
  const int Size = C.GetRecordSize();
  C.SetIndexNo(kNaturalOrderIndex);
  C.MoveToBegin();
  while (C.GetNextRecord(B.data()) == 0) {
    TRow Row;
    Row.Record = C.CurrentRecordNumber;
    std::vector<uint8_t> V(B.begin() + 9, B.begin() + Size);
    for (int F = 1; F <= C.GetFieldCount(); ++F) {
      uint8_t Desc[768];
      C.GetPhysicalFieldDesc(F, Desc);
      if (Desc[kFieldDescTypeOffset] != ftBlob) continue;
      std::fill_n(V.begin() + (FieldDescOffset(Desc) - 9), 9, 0);
      int64_t Length = 0, Count = 0;
      EXPECT_EQ(C.OpenBlob(F, B.data(), false, true), 0);
      C.GetBlobSize(F, B.data(), true, Length);
      Row.Blob.resize(static_cast<size_t>(Length));
      if (Length > 0) C.ReadBlob(F, B.data(), true, Count, Length, Row.Blob.data(), 0);
      C.CloseBlob(F, B.data(), true);
    }
    Row.Values.assign(V.begin(), V.end());
    R[LoadU32(B.data() + 5)] = Row;
  }
  C.Close();
  return R;
}

// Whether the output names record N of Table in a line about damage or repair.
bool Names(const std::string& Out, const std::string& Table, uint32_t N) {
  std::istringstream In(Out);
  const std::regex Number("(^|[^0-9])" + std::to_string(N) + "([^0-9]|$)");
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind(Table + ": ", 0) == 0 && std::regex_search(Line.substr(Table.size() + 2), Number))
      return true;
  return false;
}

TEST_F(DamageMatrixTest, EveryDamageIsFoundAndEveryRecordOutsideItComesBack) {
  const std::string Dat = Seeded["practice.DAT"], Notes = Seeded["notes.DAT"], Blb = Seeded["notes.BLB"];
  const TDatShape P = ShapeOf(Dat), N = ShapeOf(Notes);
  const int64_t Page = 4096;
  auto Flip = [](std::string& B, int64_t At, uint8_t Bits) {
    B[static_cast<size_t>(At)] = static_cast<char>(B[static_cast<size_t>(At)] ^ Bits);
    return std::vector<TRange>{{At, At + 1}};
  };
  auto Zero = [](std::string& B, int64_t At, int64_t Count) {
    std::fill_n(B.begin() + At, Count, '\0');
    return std::vector<TRange>{{At, At + Count}};
  };
  auto Middle = [&](std::string& B) {
    return Zero(B, static_cast<int64_t>(B.size()) / 2 / Page * Page, Page);
  };
  auto Cut = [](std::string& B, int64_t To) {
    const int64_t Was = static_cast<int64_t>(B.size());
    B.resize(static_cast<size_t>(To));
    return std::vector<TRange>{{To, Was}};
  };
  // The blocks of note N's BLOB chain, as seeded.
  auto Chain = [&](uint32_t Note) {
    std::vector<uint32_t> L;
    for (uint32_t At = U32(Notes, N.Record(Note) + N.Slot.at("NOTE") + 1); At != 0; At = U32(Blb, At + 4))
      L.push_back(At);
    return L;
  };
  // The primary index's root page of practice (a leaf: 250 keys of 5 bytes fit one page).
  const uint32_t Root = U32(Seeded["practice.IDX"], 14 + 86);
  ASSERT_EQ(Seeded["practice.IDX"][Root], 3) << "the primary index of practice is not one leaf";

  struct TCase {
    const char* What;
    const char* File;
    std::function<std::vector<TRange>(std::string& Bytes)> Damage;
  };
  const TCase Cases[] = {
      {"data file cut short", "practice.DAT",
       [&](std::string& B) { return Cut(B, P.Record(120) + P.RecordSize / 2); }},
      {"data file: zeroed page at the start", "practice.DAT",
       [&](std::string& B) { return Zero(B, 0, Page); }},
      {"data file: zeroed page in the middle", "practice.DAT", Middle},
      {"data file: zeroed page at the end", "practice.DAT",
       [&](std::string& B) { return Zero(B, static_cast<int64_t>(B.size()) - Page, Page); }},
      {"record: status byte", "practice.DAT", [&](std::string& B) { return Flip(B, P.Record(20), 0x01); }},
      {"record: a null flag", "practice.DAT",
       [&](std::string& B) { return Flip(B, P.Record(30) + P.Slot.at("ID_STUDENT"), 0x01); }},
      {"record: past the end of a text", "practice.DAT",
       [&](std::string& B) { return Flip(B, P.Record(40) + P.Slot.at("PARAMETERS") + 150, 0x20); }},
      {"record: an indexed value", "practice.DAT",
       [&](std::string& B) { return Flip(B, P.Record(50) + P.Slot.at("ID_STUDENT") + 1, 0x40); }},
      {"record: its row number", "practice.DAT",
       [&](std::string& B) { return Flip(B, P.Record(60) + 6, 0x01); }},
      {"record: its row number become the next record's", "practice.DAT",
       [&](std::string& B) { return Flip(B, P.Record(60) + 5, 0x01); }},
      {"record: a date", "practice.DAT",
       [&](std::string& B) { return Flip(B, P.Record(70) + P.Slot.at("DATE") + 4, 0x80); }},
      {"header: a field name with a control character", "practice.DAT",
       [&](std::string& B) { return Flip(B, NameAt(5) + 2, 0x20); }},
      {"header: a field name become another name", "practice.DAT",
       [&](std::string& B) { return Flip(B, NameAt(5) + 3, 0x01); }},
      {"header: a field type become another of the same size", "practice.DAT",
       [&](std::string& B) { return Flip(B, 127 + 768 * 2 + 84, 0x04); }},
      {"header: the record size", "practice.DAT", [&](std::string& B) { return Flip(B, 21, 0x02); }},
      {"header: the record count", "practice.DAT", [&](std::string& B) { return Flip(B, 13, 0x02); }},
      {"header: the field count", "practice.DAT", [&](std::string& B) { return Flip(B, 23, 0x01); }},
      {"header: a field descriptor overwritten", "practice.DAT",
       [&](std::string& B) {
         std::fill_n(B.begin() + 127 + 768 * 3, 768, 'U');
         return std::vector<TRange>{{127 + 768 * 3, 127 + 768 * 4}};
       }},
      {"index file cut short", "practice.IDX",
       [&](std::string& B) { return Cut(B, static_cast<int64_t>(B.size()) / 2 / Page * Page); }},
      {"index file: zeroed page at the start", "practice.IDX",
       [&](std::string& B) { return Zero(B, 0, Page); }},
      {"index file: zeroed page in the middle", "practice.IDX", Middle},
      {"index file: zeroed page at the end", "practice.IDX",
       [&](std::string& B) { return Zero(B, static_cast<int64_t>(B.size()) - Page, Page); }},
      {"index file: a key of the primary index", "practice.IDX",
       [&](std::string& B) { return Flip(B, Root + 13 + 100 * 9 + 3, 0x10); }},
      {"index file header: a key field of an index", "practice.IDX",
       [&](std::string& B) { return Flip(B, 14 + 120 + 54, 0x01); }},
      {"BLOB file cut short", "notes.BLB",
       [&](std::string& B) {
         return Cut(B, 512 + (static_cast<int64_t>(B.size()) - 512) * 3 / 5 / 64 * 64 + 20);
       }},
      {"BLOB file: zeroed page at the start", "notes.BLB", [&](std::string& B) { return Zero(B, 0, Page); }},
      {"BLOB file: zeroed page in the middle", "notes.BLB", Middle},
      {"BLOB file: zeroed page at the end", "notes.BLB",
       [&](std::string& B) { return Zero(B, static_cast<int64_t>(B.size()) - Page, Page); }},
      {"BLOB chain: a link into another value", "notes.BLB",
       [&](std::string& B) {
         const int64_t At = Chain(12).front() + 4;
         PutU32(B, At, Chain(30).front());
         return std::vector<TRange>{{At, At + 4}};
       }},
      {"BLOB chain: a loop", "notes.BLB",
       [&](std::string& B) {
         const std::vector<uint32_t> L = Chain(35);
         const int64_t At = L.back() + 4;
         PutU32(B, At, L.front());
         return std::vector<TRange>{{At, At + 4}};
       }},
      {"BLOB chain: a block's revision", "notes.BLB",
       [&](std::string& B) { return Flip(B, Chain(21)[1] + 10, 0x04); }},
      {"record: a BLOB link", "notes.DAT",
       [&](std::string& B) { return Flip(B, N.Record(25) + N.Slot.at("NOTE") + 2, 0x01); }},
  };

  std::map<std::string, TRows> Before;
  for (const char* T : {"practice", "notes"}) Before[T] = Rows(T);
  std::string Report;
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    for (const auto& E : std::filesystem::directory_iterator(Path)) std::filesystem::remove(E.path());
    for (const auto& [Name, Bytes] : Seeded) Spill(Path + Name, Bytes);
    const std::string File = K.File, Table = File.substr(0, File.find('.'));
    std::string Bytes = Seeded[File];
    const std::vector<TRange> Damaged = K.Damage(Bytes);
    Spill(Path + File, Bytes);

    std::string Out;
    EXPECT_EQ(Run(false, Out), kCheckDamaged) << Out;
    EXPECT_NE(Out.find(Table + ": damaged: "), std::string::npos) << Out;
    std::string Fixed;
    EXPECT_EQ(Run(true, Fixed), kCheckSound) << Fixed;
    std::smatch M;
    const std::regex Done(Table + ": repaired: ([0-9]+) records kept, ([0-9]+) lost");
    ASSERT_TRUE(std::regex_search(Fixed, M, Done)) << Fixed;
    EXPECT_EQ(Run(false, Out), kCheckSound) << Out;
    char Line[160];
    std::snprintf(Line, sizeof Line, "%-56s %-13s kept %4s lost %3s\n", K.What, K.File, M[1].str().c_str(),
                  M[2].str().c_str());
    Report += Line;

    // A record lies in the damaged bytes when they meet its bytes (a damaged data file) or the
    // blocks of its BLOB value (a damaged BLOB file).
    const TDatShape& Shape = Table == "practice" ? P : N;
    auto Meets = [&](int64_t First, int64_t End) {
      for (const TRange& R : Damaged)
        if (R.First < End && First < R.End) return true;
      return false;
    };
    auto InDamage = [&](const TRow& Seed) {
      if (File.size() > 4 && File.substr(File.size() - 4) == ".DAT")
        return Meets(Shape.Record(Seed.Record), Shape.Record(Seed.Record) + Shape.RecordSize);
      if (File == "notes.BLB") {
        for (uint32_t B : Chain(Seed.Record))
          if (Meets(B, B + 64)) return true;
      }
      return false;
    };
    const TRows After = Rows(Table);
    for (const auto& [Row, Seed] : Before[Table]) {
      auto It = After.find(Row);
      if (InDamage(Seed)) {
        if (It == After.end() || It->second.Values == Seed.Values) {
          if (It != After.end() && It->second.Blob != Seed.Blob) {
            EXPECT_TRUE(It->second.Blob.empty()) << "record " << Seed.Record << " has another BLOB value";
            EXPECT_TRUE(Names(Fixed, Table, Seed.Record))
                << "record " << Seed.Record << "'s BLOB cleared silently\n"
                << Fixed;
          }
        } else {
          EXPECT_TRUE(Names(Fixed, Table, Seed.Record)) << "record " << Seed.Record << " changed silently\n"
                                                        << Fixed;
        }
        continue;
      }
      ASSERT_NE(It, After.end()) << "record " << Seed.Record << " (row " << Row << ") is lost\n" << Fixed;
      EXPECT_EQ(It->second.Values, Seed.Values) << "record " << Seed.Record;
      EXPECT_EQ(It->second.Blob, Seed.Blob) << "record " << Seed.Record;
    }
    // A row that was not seeded comes from a record of the damaged bytes, which the output names.
    for (const auto& [Row, Got] : After) {
      if (Before[Table].count(Row) != 0) continue;
      bool Named = false;
      for (const auto& [SeedRow, Seed] : Before[Table])
        if (InDamage(Seed) && Seed.Values == Got.Values && Names(Fixed, Table, Seed.Record)) Named = true;
      EXPECT_TRUE(Named) << "row " << Row << " appeared from nowhere\n" << Fixed;
    }
  }
  std::printf("%s", Report.c_str());
}

}  // namespace

namespace {

// Every table the creator makes, with rows enough that its records fill pages of their own beyond
// the field descriptors.
class SchemaMatrixTest : public MatrixTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    {
      TSQLExecutor Q(D);
      for (const std::string& T : VXSchemaTables()) {
        const TDataFileDefinition Def = ReadDataFileDefinition(Path + T + ".DAT");
        ASSERT_TRUE(Def.Sound) << T;
        const int64_t Rows = std::clamp<int64_t>(
            (2 * Def.Layout.RecordsAt() + 3 * 4096) / Def.Layout.RecordSize + 1, 40, 1500);
        std::string Columns;
        for (const TFieldDescriptor& F : Def.Layout.Fields)
          if (!(F.Type() == ftInteger && F.SubType() == kSubTypeAutoInc))
            Columns += (Columns.empty() ? "[" : ", [") + Trim(F.Name()) + "]";
        D->StartTransaction();
        for (int I = 1; I <= Rows; ++I) {
          std::string Values;
          for (size_t K = 0; K < Def.Layout.Fields.size(); ++K) {
            const TFieldDescriptor& F = Def.Layout.Fields[K];
            if (F.Type() == ftInteger && F.SubType() == kSubTypeAutoInc) continue;
            Values += (Values.empty() ? "" : ", ") + Literal(F, I, static_cast<int>(K));
          }
          Q.ExecSQL("INSERT INTO [" + T + "] (" + Columns + ") VALUES (" + Values + ")");
        }
        D->Commit();
        if (WithDeleted) DeleteRows(Q, D, T, Def.Layout, Rows);
      }
    }
    S.reset();
    for (const auto& E : std::filesystem::directory_iterator(Path))
      Seeded[E.path().filename().string()] = Slurp(E.path().string());
  }

  // Deleted records among the live ones, as a database in use holds them: every third row of a
  // table is deleted, and every row of SESSIONS and locks, which hold nothing but deleted records
  // whenever the class is logged off.
  static void DeleteRows(TSQLExecutor& Q, TDataDirectory* D, const std::string& T, const TTableLayout& L,
                         int64_t Rows) {
    if (T == "SESSIONS" || T == "locks") {
      Q.ExecSQL("DELETE FROM [" + T + "]");
      return;
    }
    // A field whose value differs in every row names the rows.
    size_t K = 0;
    while (K < L.Fields.size()) {
      const TFieldDescriptor& F = L.Fields[K];
      if ((F.Type() == ftInteger && F.SubType() != kSubTypeAutoInc) || F.Type() == ftSmallInt ||
          F.Type() == ftFloat || (F.Type() == ftString && F.Size() > 1))
        break;
      ++K;
    }
    ASSERT_LT(K, L.Fields.size()) << T;
    D->StartTransaction();
    for (int I = 3; I <= Rows; I += 3)
      Q.ExecSQL("DELETE FROM [" + T + "] WHERE [" + Trim(L.Fields[K].Name()) +
                "] = " + Literal(L.Fields[K], I, static_cast<int>(K)));
    D->Commit();
  }
  // Tables that hold only deleted records.
  bool AllDeleted(const std::string& T) const { return WithDeleted && (T == "SESSIONS" || T == "locks"); }
  bool WithDeleted = false;
  void RepairEveryTableFromEveryDamage();

  // A value of the field's type for row I, different in every row.
  static std::string Literal(const TFieldDescriptor& F, int I, int Field) {
    const std::string Day = "'2024-" + std::to_string(1 + I % 12) + "-" + std::to_string(1 + I % 28);
    const std::string Time =
        std::to_string(I % 24) + ":" + std::to_string(I % 60) + ":" + std::to_string(Field);
    switch (F.Type()) {
      case ftString: {
        if (F.Size() == 1) return I % 2 ? "'M'" : "'W'";
        std::string T = "r" + std::to_string(I) + "f" + std::to_string(Field);
        while (T.size() < F.Size() / 2u)
          T += static_cast<char>('a' + (T.size() + static_cast<size_t>(I)) % 26);
        T.resize(std::min<size_t>(T.size(), F.Size()));
        return "'" + T + "'";
      }
      case ftDate:
        return Day + "'";
      case ftTime:
        return "'" + Time + "'";
      case ftTimeStamp:
        return Day + " " + Time + "'";
      case ftSmallInt:
        return std::to_string(I % 30000 + Field);
      case ftInteger:
        return std::to_string(I * 16 + Field);
      case ftFloat:
        return std::to_string(I) + "." + std::to_string(25 * (Field % 4));
      default:
        ADD_FAILURE() << "no value for field type " << static_cast<int>(F.Type());
        return "NULL";
    }
  }
};

// The matrix: every table, every damage; checked, repaired, checked again.
void SchemaMatrixTest::RepairEveryTableFromEveryDamage() {
  const auto Started = std::chrono::steady_clock::now();
  const std::vector<std::string>& Tables = VXSchemaTables();
  const int64_t Page = 4096;
  auto Zero = [](std::string& B, int64_t At, int64_t Count) {
    Count = std::min<int64_t>(Count, static_cast<int64_t>(B.size()) - At);
    std::fill_n(B.begin() + At, Count, '\0');
    return std::vector<TRange>{{At, At + Count}};
  };
  auto Cut = [](std::string& B, int64_t To) {
    const int64_t Was = static_cast<int64_t>(B.size());
    B.resize(static_cast<size_t>(To));
    return std::vector<TRange>{{To, Was}};
  };
  std::string Report;
  int Cases = 0;
  for (size_t T = 0; T < Tables.size(); ++T) {
    const std::string Table = Tables[T];
    const std::string Dat = Table + ".DAT", Idx = Table + ".IDX";
    // The next table's index file, or the one after it where that is this one's byte for byte
    // (gallery and bomber are tables of one kind).
    std::string Other;
    for (size_t K = 1; Other.empty() || Seeded.at(Other) == Seeded.at(Idx); ++K)
      Other = Tables[(T + K) % Tables.size()] + ".IDX";
    const TDatShape Shape = ShapeOf(Seeded.at(Dat));
    struct TCase {
      const char* What;
      std::string File;
      std::function<std::vector<TRange>(std::string& Bytes)> Damage;
    };
    const TCase Damages[] = {
        {"data file cut at a quarter", Dat,
         [&](std::string& B) { return Cut(B, static_cast<int64_t>(B.size()) / 4); }},
        {"data file cut at half", Dat,
         [&](std::string& B) { return Cut(B, static_cast<int64_t>(B.size()) / 2); }},
        {"data file cut in its last record", Dat,
         [&](std::string& B) { return Cut(B, static_cast<int64_t>(B.size()) - Shape.RecordSize / 2); }},
        {"data file: zeroed page at the start", Dat, [&](std::string& B) { return Zero(B, 0, Page); }},
        {"data file: zeroed page in the middle", Dat,
         [&](std::string& B) { return Zero(B, static_cast<int64_t>(B.size()) / 2 / Page * Page, Page); }},
        {"data file: zeroed page at the end", Dat,
         [&](std::string& B) {
           return Zero(B, std::max<int64_t>(0, static_cast<int64_t>(B.size()) - Page), Page);
         }},
        {"index file emptied", Idx,
         [&](std::string& B) {
           B.clear();
           return std::vector<TRange>{};
         }},
        {"index file cut", Idx,
         [&](std::string& B) {
           Cut(B, static_cast<int64_t>(B.size()) / 2);
           return std::vector<TRange>{};
         }},
        {"index file zeroed", Idx,
         [&](std::string& B) {
           Zero(B, 0, static_cast<int64_t>(B.size()));
           return std::vector<TRange>{};
         }},
        {"index file another table's", Idx,
         [&](std::string& B) {
           B = Seeded.at(Other);
           return std::vector<TRange>{};
         }},
    };
    const TRows Before = Rows(Table);
    if (AllDeleted(Table))
      ASSERT_TRUE(Before.empty()) << Table;
    else
      ASSERT_GE(Before.size(), WithDeleted ? 26u : 40u) << Table;
    for (const TCase& K : Damages) {
      SCOPED_TRACE(Table + ": " + K.What);
      ++Cases;
      for (const auto& E : std::filesystem::directory_iterator(Path))
        if (E.path().filename().string().find(".damaged-") != std::string::npos)
          std::filesystem::remove(E.path());
      Spill(Path + Dat, Seeded.at(Dat));
      Spill(Path + Idx, Seeded.at(Idx));
      std::string Bytes = Seeded.at(K.File);
      const std::vector<TRange> Damaged = K.Damage(Bytes);
      Spill(Path + K.File, Bytes);

      std::string Out, Fixed;
      EXPECT_EQ(Run(false, Out, {Table}), kCheckDamaged) << Out;
      EXPECT_NE(Out.find(Table + ": damaged: "), std::string::npos) << Out;
      EXPECT_EQ(Run(true, Fixed, {Table}), kCheckSound) << Fixed;
      std::smatch M;
      const std::regex Done(Table + ": repaired: ([0-9]+) records kept, ([0-9]+) lost");
      ASSERT_TRUE(std::regex_search(Fixed, M, Done)) << Fixed;
      EXPECT_EQ(Run(false, Out, {Table}), kCheckSound) << Out;

      auto InDamage = [&](const TRow& Seed) {
        const int64_t First = Shape.Record(Seed.Record), End = First + Shape.RecordSize;
        for (const TRange& R : Damaged)
          if (R.First < End && First < R.End) return true;
        return false;
      };
      const TRows After = Rows(Table);
      size_t Intact = 0, Kept = 0;
      for (const auto& [Row, Seed] : Before) {
        auto It = After.find(Row);
        if (InDamage(Seed)) {
          if (It != After.end() && It->second.Values != Seed.Values) {
            EXPECT_TRUE(Names(Fixed, Table, Seed.Record)) << "record " << Seed.Record << " changed silently\n"
                                                          << Fixed;
          }
          continue;
        }
        ++Intact;
        if (It != After.end() && It->second.Values == Seed.Values) ++Kept;
      }
      EXPECT_EQ(Kept, Intact) << Fixed;
      // Every record is accounted for: kept or counted lost. Where deleted records lie among the
      // live ones, a record the damage took may have been a deleted one: it is counted lost all the
      // same, as nothing tells what it was; the records kept are exactly the live ones read back.
      EXPECT_EQ(std::stoul(M[1]), After.size()) << Fixed;
      if (WithDeleted)
        EXPECT_GE(std::stoul(M[1]) + std::stoul(M[2]), Before.size()) << Fixed;
      else
        EXPECT_EQ(std::stoul(M[1]) + std::stoul(M[2]), Before.size()) << Fixed;
      for (const auto& [Row, Got] : After)
        if (Before.count(Row) == 0) ADD_FAILURE() << "row " << Row << " appeared from nowhere\n" << Fixed;
      char Line[200];
      std::snprintf(Line, sizeof Line, "%-11s %-36s intact %4zu kept %4zu (repair: kept %4s lost %4s)\n",
                    Table.c_str(), K.What, Intact, Kept, M[1].str().c_str(), M[2].str().c_str());
      Report += Line;
    }
    Spill(Path + Dat, Seeded.at(Dat));
    Spill(Path + Idx, Seeded.at(Idx));
  }
  std::printf("%s", Report.c_str());
  std::printf("%d cases in %.1f s\n", Cases,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count());
}

TEST_F(SchemaMatrixTest, EveryTableIsRepairedFromEveryDamageKeepingEveryIntactRecord) {
  RepairEveryTableFromEveryDamage();
}

// The same matrix over tables that hold deleted records among their live ones, and SESSIONS and
// locks holding nothing but deleted records: a repair brings back exactly the live records, and
// what the repair calls sound the next check calls sound.
class SchemaMatrixWithDeletedRowsTest : public SchemaMatrixTest {
 protected:
  SchemaMatrixWithDeletedRowsTest() { WithDeleted = true; }
};

TEST_F(SchemaMatrixWithDeletedRowsTest, EveryTableIsRepairedToExactlyItsLiveRecords) {
  RepairEveryTableFromEveryDamage();
}

TEST_F(SchemaMatrixTest, ATableWhoseFilesAreAnotherTablesIsNamedAndNeverRepaired) {
  // Each table's files swapped with the next one's, both ways: a restore gone wrong. gallery and
  // bomber are tables of one kind: their files serve either.
  const std::vector<std::string>& Tables = VXSchemaTables();
  for (size_t I = 0; I < Tables.size(); ++I) {
    const std::string A = Tables[I], B = Tables[(I + 1) % Tables.size()];
    if ((A == "gallery" && B == "bomber") || (A == "bomber" && B == "gallery")) continue;
    SCOPED_TRACE(A + " and " + B);
    for (const char* X : {".DAT", ".IDX"}) {
      Spill(Path + A + X, Seeded.at(B + X));
      Spill(Path + B + X, Seeded.at(A + X));
    }
    for (bool Repair : {false, true}) {
      TCheckOptions O;
      O.Repair = Repair;
      O.Directory = Path;
      O.Tables = {A, B};
      std::ostringstream Out, Err;
      EXPECT_EQ(RunCheck(O, Out, Err), kCheckDamaged) << Out.str() << Err.str();
      const std::string Said = Out.str();
      for (const auto& [Table, Other] : {std::pair(A, B), std::pair(B, A)}) {
        const std::regex Named(Table + ": damaged: " + Table +
                               ".DAT holds the fields of another table \\(([a-zA-Z ]*)\\)");
        std::smatch M;
        ASSERT_TRUE(std::regex_search(Said, M, Named)) << Said;
        EXPECT_NE(M[1].str().find(Other), std::string::npos) << Out.str();
        if (Repair) {
          EXPECT_NE(Out.str().find(Table + ": not repaired: "), std::string::npos) << Out.str();
        }
        EXPECT_EQ(Slurp(Path + Table + ".DAT"), Seeded.at(Other + ".DAT")) << "the files were changed";
        EXPECT_EQ(Slurp(Path + Table + ".IDX"), Seeded.at(Other + ".IDX")) << "the files were changed";
      }
      EXPECT_EQ(Out.str().find(": repaired:"), std::string::npos) << Out.str();
    }
    for (const std::string& T : {A, B})
      for (const char* X : {".DAT", ".IDX"}) Spill(Path + T + X, Seeded.at(T + X));
  }
}

}  // namespace

namespace {

// netstat of a class's year in small: rows of 30 students, a fifth of them deleted since.
class KilledRepairTest : public MatrixTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TSQLExecutor Q(D);
    D->StartTransaction();
    for (int I = 0; I < kRows; ++I)
      Q.ExecSQL("INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], KEY_NAME, CNT, CPM, ACC) VALUES (" +
                std::to_string(1 + I / 35 % 30) + ", " + std::to_string(1 + I / 35) + ", " +
                std::to_string(97 + I % 35) + ", 'a', " + std::to_string(I) + ", 100.5, 97.25)");
    D->Commit();
    // The first 7 of each exercise's 35 keys.
    Q.ExecSQL("DELETE FROM netstat WHERE [KEY] < 104");
  }
  static constexpr int kRows = 20000;
};

// A repair killed anywhere on its way (the terminal closed, the PC switched off) and run again
// loses nothing and brings back nothing deleted: the repair of an index never writes the data
// file, and works on copies until it puts the new index file in place, so the next repair starts
// over from the same records. The index file is cut at half; the repair is killed at moments
// spread over the time one repair takes.
TEST_F(KilledRepairTest, ARepairKilledAnywhereAndRunAgainKeepsExactlyTheLiveRecords) {
  const TRows Before = Rows("netstat");
  size_t Live = 0;
  for (int I = 0; I < kRows; ++I) Live += I % 35 >= 7;
  ASSERT_EQ(Before.size(), Live);
  const std::string Dat = Slurp(Path + "netstat.DAT"), Idx = Slurp(Path + "netstat.IDX");
  auto Damage = [&] {
    for (const auto& E : std::filesystem::directory_iterator(Path))
      if (E.path().filename().string().find(".damaged-") != std::string::npos)
        std::filesystem::remove(E.path());
    Spill(Path + "netstat.DAT", Dat);
    Spill(Path + "netstat.IDX", Idx.substr(0, Idx.size() / 2));
  };
  const std::string Work = Path + "work";
  std::filesystem::create_directory(Work);
  // One repair in a child of its own, killed after Delay (none: to its end); its run time.
  auto RepairApart = [&](std::chrono::microseconds Delay) {
    const auto Started = std::chrono::steady_clock::now();
    const pid_t Child = fork();
    if (Child == 0) {
      // A killed repair leaves its work folder behind: in the test's folder, which goes with it.
      setenv("TMPDIR", Work.c_str(), 1);
      std::string Out;
      _exit(Run(true, Out, {"netstat"}));
    }
    if (Delay.count() > 0) {
      std::this_thread::sleep_for(Delay);
      kill(Child, SIGKILL);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Started);
  };
  // The check's own preparation (the application's tables made for comparison) done once here,
  // so that each child spends its time on the repair.
  std::string Sound;
  ASSERT_EQ(Run(false, Sound, {"netstat"}), kCheckSound) << Sound;
  Damage();
  const auto Whole = RepairApart(std::chrono::microseconds(0));
  ASSERT_EQ(Rows("netstat").size(), Before.size());
  constexpr int kMoments = 12;
  int Unfinished = 0;
  for (int K = 1; K <= kMoments; ++K) {
    SCOPED_TRACE("killed after " + std::to_string(K) + "/" + std::to_string(kMoments + 1) + " of " +
                 std::to_string(Whole.count()) + " us");
    Damage();
    RepairApart(Whole * K / (kMoments + 1));
    std::string Fixed, Out;
    EXPECT_NE(Run(true, Fixed, {"netstat"}), kCheckDamaged) << Fixed;
    Unfinished += Fixed.find("netstat: repaired: ") != std::string::npos;
    EXPECT_EQ(Run(false, Out, {"netstat"}), kCheckSound) << Fixed << Out;
    const TRows After = Rows("netstat");
    EXPECT_EQ(After.size(), Before.size()) << Fixed;
    for (const auto& [Row, Seed] : Before) {
      auto It = After.find(Row);
      if (It == After.end() || It->second.Values != Seed.Values) {
        ADD_FAILURE() << "row " << Row << " lost or changed\n" << Fixed;
        break;
      }
    }
  }
  std::printf("a repair of %lld us killed at %d moments: %d left the table to repair again\n",
              static_cast<long long>(Whole.count()), kMoments, Unfinished);
}

}  // namespace
