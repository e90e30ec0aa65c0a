// Time and peak memory of SELECT statements whose results are sorted, grouped or made distinct,
// over tables of many rows, run by hand:
//
//   bench_sql_results [--rows=100000,1000000,5000000] [--dir=FOLDER]
//
// For each size a table "t" of that many rows is made once in a new database under FOLDER (the
// system's temporary folder by default): ID the row's number, K = ID / 5 (a group of five rows),
// GRP = ID % 1000, V a pseudo-random number below a quarter of the rows, F a float and NAME a text
// of 12 characters. Then every statement runs in a process of its own, which opens the database,
// prepares and executes the statement and reads every result row: reported are its seconds, the
// result's rows, the process's resident memory before the statement ("base"), its peak while the
// statement ran and read its rows (VmHWM), and the difference: the memory the statement took.
// That difference stays the same whatever the number of rows: the rows go into the result table,
// which spills to the private directory past the executor's memory limit and sorts in runs.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_measure.h"
#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/table_files.h"
#include "platform/core/sysutils.h"

namespace {

using vxbench::Ms;
using vxbench::ParseList;
using vxbench::StatusKb;
using vxbench::TClock;

// Forgets the peak so far: VmHWM then reports the peak from now on.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct TStatement {
  const char* Name;
  const char* SQL;
};
const TStatement kStatements[] = {
    {"ORDER BY", "SELECT ID, V, NAME FROM t ORDER BY V, NAME"},
    {"GROUP BY, 1,000 groups", "SELECT GRP, COUNT(*), SUM(F), AVG(V) FROM t GROUP BY GRP"},
    {"GROUP BY, 5 rows a group", "SELECT K, COUNT(*), SUM(V), MAX(F) FROM t GROUP BY K"},
    {"DISTINCT", "SELECT DISTINCT V FROM t"},
};

// A session on the folder's database and its private directory.
struct TDatabase {
  explicit TDatabase(const std::string& Folder) {
    if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
    Session.LanguageID = 1045;
    Session.SetPrivateDir(Folder + "priv/");
    Dir = Session.OpenDirectory("bench", Folder + "db/");
  }
  ~TDatabase() { Session.CloseDirectory(Dir); }
  TDataSession Session;
  TDataDirectory* Dir = nullptr;
};

// The table of Rows rows, appended in pieces through an exclusive cursor.
void MakeTable(const std::string& Folder, long Rows) {
  std::filesystem::create_directories(Folder + "db/");
  std::filesystem::create_directories(Folder + "priv/");
  TDatabase D(Folder);
  {
    TSQLExecutor E(D.Dir);
    E.ExecSQL("CREATE TABLE t (ID INTEGER, K INTEGER, GRP INTEGER, V INTEGER, F FLOAT, NAME CHAR(12))");
  }
  TDataCursor C(D.Dir);
  C.SetTableName("t");
  C.SetExclusive(true);
  C.Open();
  const size_t Size = C.RecordBufferSize;
  const long Piece = 20000;
  std::vector<uint8_t> Buffers(static_cast<size_t>(Piece) * Size);
  uint64_t Seed = 88172645463325252ull;
  for (long First = 0; First < Rows; First += Piece) {
    const long N = std::min(Piece, Rows - First);
    for (long I = 0; I < N; ++I) {
      uint8_t* B = Buffers.data() + static_cast<size_t>(I) * Size;
      const int32_t Id = static_cast<int32_t>(First + I + 1);
      Seed ^= Seed << 13, Seed ^= Seed >> 7, Seed ^= Seed << 17;
      const int32_t K = Id / 5, Grp = Id % 1000,
                    V = static_cast<int32_t>(Seed % static_cast<uint64_t>(Rows / 4 + 1));
      const double F = static_cast<double>(Seed % 100000) / 100;
      char Name[13];
      std::snprintf(Name, sizeof Name, "n%011u", static_cast<unsigned>(Seed % 1000000007));
      C.InitRecord(B);
      C.PutField(1, B, false, &Id);
      C.PutField(2, B, false, &K);
      C.PutField(3, B, false, &Grp);
      C.PutField(4, B, false, &V);
      C.PutField(5, B, false, &F);
      C.PutField(6, B, false, Name);
    }
    C.AppendRecords(Buffers.data(), static_cast<uint32_t>(N));
  }
  C.Close();
}

struct TResult {
  double Seconds = 0;
  long ResultRows = 0, BaseKb = 0, PeakKb = 0;
};

TResult RunStatement(const std::string& Folder, const char* SQL) {
  TDatabase D(Folder);
  TSQLExecutor E(D.Dir);
  TResult R;
  R.BaseKb = StatusKb("VmRSS:");
  ResetPeak();
  const auto T0 = TClock::now();
  E.Prepare(SQL);
  E.Execute();
  TDataCursor* C = E.ResultCursor();
  std::vector<uint8_t> B(C->RecordBufferSize);
  C->MoveToBegin();
  while (C->GetNextRecord(B.data()) == 0) ++R.ResultRows;
  R.Seconds = Ms(T0, TClock::now()) / 1000;
  R.PeakKb = StatusKb("VmHWM:");
  return R;
}

// Runs Body in a child process; false when it failed.
template <class F>
bool InChild(const F& Body) {
  std::fflush(stdout);
  const pid_t Pid = fork();
  if (Pid == 0) {
    try {
      Body();
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s\n", E.what());
      std::_Exit(1);
    }
    std::fflush(stdout);
    std::_Exit(0);
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::vector<long> Sizes = {100000, 1000000, 5000000};
  std::string Base = std::filesystem::temp_directory_path().string();
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if (A.rfind("--rows=", 0) == 0) {
      Sizes = ParseList(A.substr(7));
    } else if (A.rfind("--dir=", 0) == 0) {
      Base = A.substr(6);
    } else {
      std::fprintf(stderr, "usage: bench_sql_results [--rows=N,N,...] [--dir=FOLDER]\n");
      return 2;
    }
  }
  std::printf("%-26s %9s %9s %11s %9s %9s %9s\n", "statement", "rows", "seconds", "result rows", "base MB",
              "peak MB", "took MB");
  for (long Rows : Sizes) {
    const std::string Folder =
        Base + "/vx-results-" + std::to_string(getpid()) + "-" + std::to_string(Rows) + "/";
    if (!InChild([&] { MakeTable(Folder, Rows); })) {
      std::fprintf(stderr, "the table of %ld rows could not be made\n", Rows);
      return 1;
    }
    for (const TStatement& S : kStatements) {
      InChild([&] {
        const TResult R = RunStatement(Folder, S.SQL);
        std::printf("%-26s %9ld %9.2f %11ld %9.1f %9.1f %9.1f\n", S.Name, Rows, R.Seconds, R.ResultRows,
                    R.BaseKb / 1024.0, R.PeakKb / 1024.0, (R.PeakKb - R.BaseKb) / 1024.0);
      });
    }
    std::error_code E;
    std::filesystem::remove_all(Folder, E);
  }
  return 0;
}
