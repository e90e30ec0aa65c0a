// One transaction that loads many rows into the netstat table of a fresh database, as an import or
// a conversion of a school's history would, run by hand:
//
//   bench_big_transaction [--rows=100000,1000000,3000000] [--paths=table,sql] [--dir=FOLDER]
//                         [--in-process]
//
// Each size and path runs in a process of its own (so that its peak memory is its own) on a new
// database made in FOLDER (the system's temporary folder by default):
//   - table: the table component's Append, the fields set, Post, between the database's
//     StartTransaction and Commit;
//   - sql: one prepared INSERT statement with parameters run for every row between the same two.
// Reported per run: microseconds per row of the whole (the rows and the commit), of the rows alone
// and of each tenth of them in turn (flat when the cost per row does not grow with the
// transaction), the commit's seconds, the processor time per row, the resident memory when the rows
// are in and the commit not yet made ("held"), the peak resident memory and what it grew by per
// row. --in-process runs them all in this process instead, for a profiler that follows no child
// (its peak memory is then the largest run's). The table has the program's schema: a non-unique
// index over the student and the practice, 49 bytes a record.
#include <sys/resource.h>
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
#include "dbengine/sql/vxdb_query.h"
#include "dbengine/storage/components/vxdb_session.h"
#include "dbengine/storage/components/vxdb_table.h"
#include "tools/vxdb-create/vxdb_schema.h"

namespace {

using vxbench::Ms;
using vxbench::ParseList;
using vxbench::StatusKb;
using vxbench::TClock;
using vxbench::ThreadCpuMs;

constexpr int kTenths = 10;
constexpr int kStudents = 30;

// The values of row I: the students' exercises follow each other, each with the snapshot of the
// 35 keys it reached.
struct TRow {
  int Student, Practice;
  int16_t Key;
  std::string KeyName;
  int Count;
  double Cpm, Acc;
};
TRow RowOf(long I) {
  const long Exercise = I / 35;
  const int K = static_cast<int>(I % 35);
  TRow R;
  R.Student = 1 + static_cast<int>(Exercise % kStudents);
  R.Practice = 1 + static_cast<int>(Exercise);
  R.Key = static_cast<int16_t>(97 + K);
  R.KeyName = std::string(1, static_cast<char>(97 + K % 26));
  R.Count = 10 + static_cast<int>(Exercise / kStudents);
  R.Cpm = 80 + static_cast<double>((I * 13) % 200) / 2;
  R.Acc = 90 + static_cast<double>((I * 7) % 100) / 10;
  return R;
}

struct TResult {
  double LoadMs = 0, CommitMs = 0, CpuMs = 0;
  double TenthMs[kTenths] = {};
  long BaseKb = 0, HeldKb = 0, PeakKb = 0;
};

// One run in this process: the database, the rows, the commit.
TResult Run(const std::string& Folder, const std::string& Path, long Rows) {
  TVXDatabaseOptions O;
  O.SharedGroup = "1";
  CreateVXDatabase(Folder, O);
  TComponent Owner(nullptr);
  auto* Session = new TVXDBSession(&Owner);
  Session->SetSessionName("load");
  Session->SetLanguageID(1045);
  auto* Db = new TVXDBDatabase(&Owner);
  Db->SetSessionName("load");
  Db->SetDatabaseName("load");
  Db->SetDirectory(Folder);
  Db->SetKeepConnection(true);
  Db->Open();

  TVXDBTable* T = nullptr;
  TVXDBQuery* Q = nullptr;
  TField *FStudent = nullptr, *FPractice = nullptr, *FKey = nullptr, *FName = nullptr, *FCount = nullptr,
         *FCpm = nullptr, *FAcc = nullptr;
  TVXDBParam *PStudent = nullptr, *PPractice = nullptr, *PKey = nullptr, *PName = nullptr, *PCount = nullptr,
             *PCpm = nullptr, *PAcc = nullptr;
  if (Path == "table") {
    T = new TVXDBTable(&Owner);
    T->SetSessionName("load");
    T->SetDatabaseName("load");
    T->SetTableName("netstat");
    T->Open();
    FStudent = T->FieldByName("ID_STUDENT");
    FPractice = T->FieldByName("ID_PRACTICE");
    FKey = T->FieldByName("KEY");
    FName = T->FieldByName("KEY_NAME");
    FCount = T->FieldByName("CNT");
    FCpm = T->FieldByName("CPM");
    FAcc = T->FieldByName("ACC");
  } else {
    Q = new TVXDBQuery(&Owner);
    Q->SetSessionName("load");
    Q->SetDatabaseName("load");
    Q->SQL()->SetText(
        "INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], KEY_NAME, CNT, CPM, ACC) "
        "VALUES (:s, :p, :k, :n, :c, :cpm, :acc)");
    Q->Prepare();
    PStudent = Q->ParamByName("s");
    PPractice = Q->ParamByName("p");
    PKey = Q->ParamByName("k");
    PName = Q->ParamByName("n");
    PCount = Q->ParamByName("c");
    PCpm = Q->ParamByName("cpm");
    PAcc = Q->ParamByName("acc");
  }

  TResult R;
  R.BaseKb = StatusKb("VmRSS:");
  const double Cpu0 = ThreadCpuMs();
  const auto T0 = TClock::now();
  auto Mark = T0;
  Db->StartTransaction();
  for (int Tenth = 0; Tenth < kTenths; ++Tenth) {
    const long End = Rows * (Tenth + 1) / kTenths;
    for (long I = Rows * Tenth / kTenths; I < End; ++I) {
      const TRow V = RowOf(I);
      if (T != nullptr) {
        T->Append();
        FStudent->SetAsInteger(V.Student);
        FPractice->SetAsInteger(V.Practice);
        FKey->SetAsInteger(V.Key);
        FName->SetAsString(V.KeyName);
        FCount->SetAsInteger(V.Count);
        FCpm->SetAsFloat(V.Cpm);
        FAcc->SetAsFloat(V.Acc);
        T->Post();
      } else {
        PStudent->SetAsInteger(V.Student);
        PPractice->SetAsInteger(V.Practice);
        PKey->SetAsSmallInt(V.Key);
        PName->SetAsString(V.KeyName);
        PCount->SetAsInteger(V.Count);
        PCpm->SetAsFloat(V.Cpm);
        PAcc->SetAsFloat(V.Acc);
        Q->ExecSQL();
      }
    }
    const auto Now = TClock::now();
    R.TenthMs[Tenth] = Ms(Mark, Now);
    Mark = Now;
  }
  const auto T1 = TClock::now();
  R.HeldKb = StatusKb("VmRSS:");
  Db->Commit();
  const auto T2 = TClock::now();
  R.CpuMs = ThreadCpuMs() - Cpu0;
  R.LoadMs = Ms(T0, T1);
  R.CommitMs = Ms(T1, T2);
  R.PeakKb = StatusKb("VmHWM:");
  // The rows are all there.
  if (T != nullptr) {
    T->Last();
    if (T->RecordCount() != Rows)
      std::fprintf(stderr, "netstat holds %d rows, not %ld\n", T->RecordCount(), Rows);
  }
  Db->Close();
  return R;
}

// Prints one run's line.
void Report(const std::string& Path, long Rows, const TResult& R) {
  const double N = static_cast<double>(Rows);
  std::printf("%-6s %9ld %9.2f %9.2f %9.1f %9.2f %9.0f %9.0f %9.0f ", Path.c_str(), Rows,
              (R.LoadMs + R.CommitMs) * 1000 / N, R.LoadMs * 1000 / N, R.CommitMs / 1000, R.CpuMs * 1000 / N,
              static_cast<double>(R.HeldKb) / 1024, static_cast<double>(R.PeakKb) / 1024,
              static_cast<double>(R.PeakKb - R.BaseKb) * 1024 / N);
  for (double T : R.TenthMs) std::printf(" %.1f", T * 1000 / (N / kTenths));
  std::printf("\n");
  std::fflush(stdout);
}

// One run in a child process, its result through a pipe; false when it failed.
bool RunApart(const std::string& Folder, const std::string& Path, long Rows, TResult& R) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return false;
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    int Status = 0;
    try {
      const TResult Got = Run(Folder, Path, Rows);
      if (write(Pipe[1], &Got, sizeof Got) != static_cast<ssize_t>(sizeof Got)) Status = 1;
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s %ld: %s\n", Path.c_str(), Rows, E.what());
      Status = 1;
    }
    close(Pipe[1]);
    _exit(Status);
  }
  close(Pipe[1]);
  const bool Got = Child > 0 && read(Pipe[0], &R, sizeof R) == static_cast<ssize_t>(sizeof R);
  close(Pipe[0]);
  int Status = 0;
  if (Child > 0) waitpid(Child, &Status, 0);
  return Got;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> Sizes = {100000, 1000000, 3000000};
  std::vector<std::string> Paths = {"table", "sql"};
  std::string Dir = std::filesystem::temp_directory_path().string();
  bool InProcess = false;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    if (A.rfind("--rows=", 0) == 0) {
      Sizes = ParseList(A.substr(7));
    } else if (A.rfind("--paths=", 0) == 0) {
      Paths.clear();
      std::stringstream In(A.substr(8));
      std::string P;
      while (std::getline(In, P, ',')) Paths.push_back(P);
    } else if (A.rfind("--dir=", 0) == 0) {
      Dir = A.substr(6);
    } else if (A == "--in-process") {
      InProcess = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rows=N,N...] [--paths=table,sql] [--dir=FOLDER] [--in-process]\n",
                   argv[0]);
      return 2;
    }
  }
  std::printf("%-6s %9s %9s %9s %9s %9s %9s %9s %9s  %s\n", "path", "rows", "us/row", "load", "commit s",
              "cpu us", "held MB", "peak MB", "B/row", "us/row of each tenth of the rows");
  for (const std::string& Path : Paths) {
    for (long Rows : Sizes) {
      const std::string Folder =
          Dir + "/vx-bigtx-" + std::to_string(getpid()) + "-" + Path + std::to_string(Rows);
      std::filesystem::remove_all(Folder);
      TResult R;
      const bool Done = InProcess ? (R = Run(Folder, Path, Rows), true) : RunApart(Folder, Path, Rows, R);
      std::filesystem::remove_all(Folder);
      if (Done)
        Report(Path, Rows, R);
      else
        std::printf("%-6s %9ld failed\n", Path.c_str(), Rows);
    }
  }
  return 0;
}
