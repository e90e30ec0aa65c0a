// Time of a cursor's expression filters that an index may or may not serve, run by hand:
//
//   bench_filter_index [--rows=200000] [--dir=FOLDER]
//
// A table "t" of that many rows with the Polish language (1045) is made in a new database under
// FOLDER (the system's temporary folder by default): ID the row's number, QTY = ID % 1000 with an
// index, NAME a text of 12 characters with an index. Each filter is added to a cursor of its own,
// activated and every visible record read; reported are the optimisation its analysis chose
// (0 record by record, 1 partly by an index, 2 wholly by indexes), the records seen and the best of
// five runs in milliseconds (adding the filter, its analysis and the reading).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_measure.h"
#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/table_files.h"

namespace {

using vxbench::Ms;
using vxbench::ParseList;
using vxbench::TClock;

struct TFilterCase {
  const char* Name;
  std::string Text;
  bool Optimise;
};

void MakeTable(TDataDirectory* Dir, long Rows) {
  TSQLExecutor(Dir).ExecSQL("CREATE TABLE t (ID INTEGER, QTY INTEGER, NAME CHAR(12))");
  TDataCursor C(Dir);
  C.SetTableName("t");
  C.SetExclusive(true);
  C.Open();
  std::vector<uint8_t> B(C.RecordBufferSize);
  uint64_t Seed = 88172645463325252ull;
  for (long I = 1; I <= Rows; ++I) {
    Seed ^= Seed << 13, Seed ^= Seed >> 7, Seed ^= Seed << 17;
    const int32_t Id = static_cast<int32_t>(I), Qty = static_cast<int32_t>(I % 1000);
    char Name[13];
    std::snprintf(Name, sizeof Name, "n%011u", static_cast<unsigned>(Seed % 1000000007));
    C.InitRecord(B.data());
    C.PutField(1, B.data(), false, &Id);
    C.PutField(2, B.data(), false, &Qty);
    C.PutField(3, B.data(), false, Name);
    C.AppendRecords(B.data(), 1);
  }
  C.Close();
  // The records go in first, through a table without indexes, and the indexes are built over them.
  for (const char* SQL :
       {"CREATE INDEX BYID ON t (ID)", "CREATE INDEX BYQTY ON t (QTY)", "CREATE INDEX BYNAME ON t (NAME)"})
    TSQLExecutor(Dir).ExecSQL(SQL);
}

// The name of the row in the middle of the table, for an equality that finds one row.
std::string MiddleName(TDataDirectory* Dir, long Rows) {
  TSQLExecutor E(Dir);
  E.Prepare("SELECT NAME FROM t WHERE ID = " + std::to_string(Rows / 2));
  E.Execute();
  TDataCursor* C = E.ResultCursor();
  std::vector<uint8_t> B(C->RecordBufferSize);
  C->MoveToBegin();
  if (C->GetNextRecord(B.data()) != 0) return "n";
  char Name[13] = {};
  bool Blank = false;
  C->GetField(1, B.data(), Blank, Name);
  return Name;
}

}  // namespace

int main(int argc, char** argv) {
  long Rows = 200000;
  std::string Folder = std::filesystem::temp_directory_path().string();
  for (int I = 1; I < argc; ++I) {
    if (std::strncmp(argv[I], "--rows=", 7) == 0) {
      const std::vector<long> L = ParseList(argv[I] + 7);
      if (!L.empty()) Rows = L[0];
    } else if (std::strncmp(argv[I], "--dir=", 6) == 0) {
      Folder = argv[I] + 6;
    }
  }
  Folder += "/bench_filter_index/";
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder + "db/");
  std::filesystem::create_directories(Folder + "priv/");
  if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
  int Status = 0;
  {
    TDataSession Session;
    Session.LanguageID = 1045;
    Session.SetPrivateDir(Folder + "priv/");
    TDataDirectory* Dir = Session.OpenDirectory("bench", Folder + "db/");
    try {
      MakeTable(Dir, Rows);
      const std::string Name = MiddleName(Dir, Rows);
      const TFilterCase Cases[] = {
          {"text equality, one row", "NAME = '" + Name + "'", false},
          {"text range, about 1 %", "NAME >= 'n0000' AND NAME < 'n0001'", false},
          {"integer equality, 0.1 %", "QTY = 7", false},
          {"integer range, 95 %", "QTY >= 50", false},
          {"integer range, 70 %", "QTY >= 300", false},
          {"integer range, 70 %, optimising", "QTY >= 300", true},
          {"integer range, 20 %", "QTY < 200", false},
      };
      std::printf("%-36s %-36s %4s %9s %9s\n", "filter", "text", "opt", "records", "ms");
      for (const TFilterCase& F : Cases) {
        double Best = 1e30;
        long Seen = 0;
        int Level = -1;
        for (int Run = 0; Run < 5; ++Run) {
          TDataCursor C(Dir);
          C.SetTableName("t");
          C.Open();
          std::vector<uint8_t> B(C.RecordBufferSize);
          const auto T0 = TClock::now();
          TFilterHandle H = C.AddFilter(nullptr, F.Text, false, false, true, false, nullptr, F.Optimise);
          C.ActivateFilter(H);
          Seen = 0;
          C.MoveToBegin();
          while (C.GetNextRecord(B.data()) == 0) ++Seen;
          Best = std::min(Best, Ms(T0, TClock::now()));
          Level = H->Optimization;
          C.Close();
        }
        std::printf("%-36s %-36s %4d %9ld %9.2f\n", F.Name, F.Text.c_str(), Level, Seen, Best);
      }
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s\n", E.what());
      Status = 1;
    }
    Session.CloseDirectory(Dir);
  }
  std::filesystem::remove_all(Folder);
  return Status;
}
