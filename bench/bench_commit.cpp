// The exercise save as the engine commits it, run by hand:
//   bench_commit DIR [SAVES] [PROCESSES] [SECONDS]
// makes four tables in the empty directory DIR (netstat filled with 200,000 rows), then measures
//   - SAVES saves of one exercise (a practice row, its results row, 40 statcalc and 60 netstat rows
//     in one transaction): median and p95 wall time, bytes handed to the system and syncs per save;
//   - the same rows written to SQLite in one transaction (WAL, synchronous=FULL), and the ratio;
//   - PROCESSES processes saving for their own students for SECONDS seconds: transactions/s.
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/table_files.h"

// Every sync the process asks for, the engine's and SQLite's, goes through these two and is
// counted (the program's own definitions stand in front of the C library's).
std::atomic<long> GSyncs{0};
// Calls the kernel through syscall rather than the C library so that this definition, which stands
// in front of the library's fsync, does not call itself.
extern "C" int fsync(int Fd) {
  ++GSyncs;
  return static_cast<int>(syscall(SYS_fsync, Fd));
}
extern "C" int fdatasync(int Fd) {
  ++GSyncs;
  return static_cast<int>(syscall(SYS_fdatasync, Fd));
}

namespace {

using TBuffer = std::vector<uint8_t>;
using TClock = std::chrono::steady_clock;

// Builds a 768-byte field descriptor: the name goes in through the TFieldDescriptor view, and the
// type, declared size and subtype bytes go at their fixed offsets. Every other byte stays zero,
// and Make later writes the field number into the first two bytes.
std::array<uint8_t, 768> Field(const char* Name, uint8_t Type, uint8_t Size = 0, uint8_t SubType = 0) {
  std::array<uint8_t, 768> D{};
  reinterpret_cast<TFieldDescriptor*>(D.data())->SetName(Name);
  D[kFieldDescTypeOffset] = Type;
  D[kFieldDescDeclaredSizeOffset] = Size;
  D[kFieldDescSubTypeOffset] = SubType;
  return D;
}

// Builds a 120-byte index descriptor. Its key fields are the 1-based numbers that Make gives the
// fields, stored as consecutive 16-bit values, and unused slots stay zero.
std::array<uint8_t, 120> Index(const char* Name, std::vector<uint16_t> Fields, bool Unique) {
  std::array<uint8_t, 120> D{};
  StoreShortString(D.data() + kIndexDescNameOffset, 30, Name);
  D[kIndexDescUniqueOffset] = Unique ? 1 : 0;
  for (size_t I = 0; I < Fields.size(); ++I)
    StoreU16(D.data() + kIndexDescFieldNumbersOffset + 2 * I, Fields[I]);
  return D;
}

// Numbers the fields 1..n in the order given, so for practice ID is 1 and STUDENT is 2, which is
// what Index lists and the Put and Int calls use.
void Make(TDataDirectory* D, const char* Name, TCreateTableParams P) {
  for (size_t I = 0; I < P.Fields.size(); ++I) StoreU16(P.Fields[I].data(), static_cast<uint16_t>(I + 1));
  TDataCursor C(D);
  C.SetTableName(Name);
  C.SetExclusive(true);
  C.CreateTable(std::move(P));
}

// Only a pointer reaches PutField, so the C++ type has to match the field's width: int32_t here
// for ftInteger, and int16_t in PutSmall for ftSmallInt.
void PutInt(TDataCursor* C, int F, uint8_t* B, int32_t V) {
  C->PutField(F, B, false, &V);
}
void PutSmall(TDataCursor* C, int F, uint8_t* B, int16_t V) {
  C->PutField(F, B, false, &V);
}
// Drops the blank flag, so callers cannot tell a blank field from a stored value.
int32_t Int(TDataCursor* C, int F, const uint8_t* B) {
  int32_t V = 0;
  bool Blank;
  C->GetField(F, B, Blank, &V);
  return V;
}

// The four tables of a saving process.
struct TTables {
  // Opens one cursor per table in this fixed order, and Save relies on it: T[0] is practice, T[1]
  // results, T[2] statcalc and T[3] netstat. The cursors belong to this object.
  explicit TTables(TDataDirectory* D) : Dir(D) {
    for (const char* N : {"practice", "results", "statcalc", "netstat"}) {
      auto* C = new TDataCursor(Dir);
      C->SetTableName(N);
      C->Open();
      T.push_back(C);
    }
  }
  ~TTables() {
    for (TDataCursor* C : T) delete C;
  }
  // One exercise in a single transaction: a practice row, then the student's results row updated,
  // then 40 statcalc rows and 60 netstat rows, with one commit.
  void Save(int32_t Student, int32_t Seq) {
    Dir->StartTransaction();
    TDataCursor *P = T[0], *R = T[1], *S = T[2], *N = T[3];
    TBuffer B(P->RecordBufferSize);
    P->InitRecord(B.data());
    PutInt(P, 2, B.data(), Student);
    P->InsertRecord(B.data(), false);
    // Reads the ID back from the buffer after the insert, which is where the auto-increment value
    // shows up; the child rows and results.LAST use it.
    const int32_t Id = Int(P, 1, B.data());
    TBuffer RB(R->RecordBufferSize);
    R->MoveToBegin();
    // A linear scan over the 16 results rows that stops with the cursor on the student's row.
    while (R->GetNextRecord(RB.data()) == 0)
      if (Int(R, 1, RB.data()) == Student) break;
    R->GetCurrentRecord(RB.data(), true);
    // DONE counts the saves and LAST holds the newest practice ID.
    PutInt(R, 2, RB.data(), Int(R, 2, RB.data()) + 1);
    PutInt(R, 3, RB.data(), Id);
    R->ModifyRecord(RB.data(), true, false);
    for (int K = 0; K < 40; ++K) {
      TBuffer X(S->RecordBufferSize);
      S->InitRecord(X.data());
      PutInt(S, 2, X.data(), Id);
      PutSmall(S, 3, X.data(), static_cast<int16_t>(K));
      PutInt(S, 4, X.data(), K * 3);
      S->InsertRecord(X.data(), false);
    }
    for (int K = 0; K < 60; ++K) {
      TBuffer X(N->RecordBufferSize);
      N->InitRecord(X.data());
      PutInt(N, 1, X.data(), Student);
      // Practice IDs of 1000000 + Seq stay clear of the setup rows, whose practice IDs run from 0
      // to 3333. Successive Seq values keep the unique (student, practice, key) index from
      // repeating.
      PutInt(N, 2, X.data(), 1000000 + Seq);
      PutSmall(N, 3, X.data(), static_cast<int16_t>(K));
      PutInt(N, 4, X.data(), K);
      N->InsertRecord(X.data(), false);
    }
    Dir->Commit();
  }
  TDataDirectory* Dir;
  std::vector<TDataCursor*> T;
};

void Setup(TDataDirectory* D) {
  TCreateTableParams P;
  P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("STUDENT", ftInteger)};
  P.Indexes = {Index("", {1}, true)};
  Make(D, "practice", P);
  TCreateTableParams R;
  R.Fields = {Field("STUDENT", ftInteger), Field("DONE", ftInteger), Field("LAST", ftInteger)};
  R.Indexes = {Index("", {1}, true)};
  Make(D, "results", R);
  TCreateTableParams S;
  S.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("PRACTICE", ftInteger),
              Field("KEY", ftSmallInt), Field("V", ftInteger)};
  S.Indexes = {Index("", {1}, true), Index("BYPRACTICE", {2, 3}, false)};
  Make(D, "statcalc", S);
  TCreateTableParams N;
  N.Fields = {Field("ID_STUDENT", ftInteger), Field("ID_PRACTICE", ftInteger), Field("KEY", ftSmallInt),
              Field("CNT", ftInteger)};
  N.Indexes = {Index("", {1, 2, 3}, true), Index("BYPRACTICE", {2}, false)};
  Make(D, "netstat", N);
  TTables T(D);
  D->StartTransaction();
  for (int32_t St = 1; St <= 16; ++St) {
    TBuffer B(T.T[1]->RecordBufferSize);
    T.T[1]->InitRecord(B.data());
    PutInt(T.T[1], 1, B.data(), St);
    T.T[1]->InsertRecord(B.data(), false);
  }
  TDataCursor* Net = T.T[3];
  for (int I = 0; I < 200000; ++I) {
    TBuffer X(Net->RecordBufferSize);
    Net->InitRecord(X.data());
    PutInt(Net, 1, X.data(), I % 40 + 100);
    PutInt(Net, 2, X.data(), I / 60);
    PutSmall(Net, 3, X.data(), static_cast<int16_t>(I % 60));
    PutInt(Net, 4, X.data(), I);
    Net->InsertRecord(X.data(), false);
  }
  D->Commit();
}

// Returns wchar from /proc/self/io, the bytes passed to write calls whether or not they reached
// the disk. The result is 0 when the file or the line is absent.
int64_t WrittenBytes() {
  std::ifstream In("/proc/self/io");
  std::string K;
  int64_t V = 0;
  while (In >> K >> V)
    if (K == "wchar:") return V;
  return 0;
}

// Sorts a copy. With 200 saves, the median is element 100 and p95 is element 190.
void Report(const char* What, std::vector<double> Ms) {
  std::sort(Ms.begin(), Ms.end());
  std::printf("%s: median %.2f ms, p95 %.2f ms (%zu saves)\n", What, Ms[Ms.size() / 2],
              Ms[Ms.size() * 95 / 100], Ms.size());
}

double Median(std::vector<double> Ms) {
  std::sort(Ms.begin(), Ms.end());
  return Ms[Ms.size() / 2];
}

// SQLITE_DONE and SQLITE_ROW are also accepted because sqlite3_step returns them on success. Any
// other code ends the process.
void Check(int Rc, sqlite3* Db) {
  if (Rc != SQLITE_OK && Rc != SQLITE_DONE && Rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(Db));
    std::exit(1);
  }
}

// Syncs during the timed saves of SQLiteSaves.
long GLiteSyncs = 0;

// Builds the same schema and the same 200,000 netstat rows in sqlite.db inside DIR, then times the
// same save shape for student 1. Syncs are counted only over the timed loop, so the setup's syncs
// are left out.
std::vector<double> SQLiteSaves(const std::string& Dir, int Saves) {
  sqlite3* Db = nullptr;
  Check(sqlite3_open((Dir + "sqlite.db").c_str(), &Db), Db);
  auto Exec = [&](const char* S) { Check(sqlite3_exec(Db, S, nullptr, nullptr, nullptr), Db); };
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=FULL");
  Exec("CREATE TABLE practice (ID INTEGER PRIMARY KEY AUTOINCREMENT, STUDENT INTEGER)");
  Exec("CREATE TABLE results (STUDENT INTEGER PRIMARY KEY, DONE INTEGER, LAST INTEGER)");
  Exec(
      "CREATE TABLE statcalc (ID INTEGER PRIMARY KEY AUTOINCREMENT, PRACTICE INTEGER, KEY INTEGER, V "
      "INTEGER)");
  Exec("CREATE INDEX statcalc_bypractice ON statcalc (PRACTICE, KEY)");
  Exec(
      "CREATE TABLE netstat (ID_STUDENT INTEGER, ID_PRACTICE INTEGER, KEY INTEGER, CNT INTEGER, "
      "PRIMARY KEY (ID_STUDENT, ID_PRACTICE, KEY))");
  Exec("CREATE INDEX netstat_bypractice ON netstat (ID_PRACTICE)");
  Exec("BEGIN");
  for (int St = 1; St <= 16; ++St)
    Exec(("INSERT INTO results VALUES (" + std::to_string(St) + ", 0, 0)").c_str());
  sqlite3_stmt* Net = nullptr;
  // This statement is kept past the bulk load and reused for the 60 netstat rows of each save.
  Check(sqlite3_prepare_v2(Db, "INSERT INTO netstat VALUES (?, ?, ?, ?)", -1, &Net, nullptr), Db);
  for (int I = 0; I < 200000; ++I) {
    sqlite3_bind_int(Net, 1, I % 40 + 100);
    sqlite3_bind_int(Net, 2, I / 60);
    sqlite3_bind_int(Net, 3, I % 60);
    sqlite3_bind_int(Net, 4, I);
    Check(sqlite3_step(Net), Db);
    sqlite3_reset(Net);
  }
  Exec("COMMIT");
  sqlite3_stmt *P = nullptr, *R = nullptr, *S = nullptr;
  Check(sqlite3_prepare_v2(Db, "INSERT INTO practice (STUDENT) VALUES (?)", -1, &P, nullptr), Db);
  Check(sqlite3_prepare_v2(Db, "UPDATE results SET DONE = DONE + 1, LAST = ? WHERE STUDENT = ?", -1, &R,
                           nullptr),
        Db);
  Check(sqlite3_prepare_v2(Db, "INSERT INTO statcalc (PRACTICE, KEY, V) VALUES (?, ?, ?)", -1, &S, nullptr),
        Db);
  std::vector<double> Ms;
  const long Syncs0 = GSyncs.load();
  for (int I = 0; I < Saves; ++I) {
    auto T0 = TClock::now();
    Exec("BEGIN");
    sqlite3_bind_int(P, 1, 1);
    Check(sqlite3_step(P), Db);
    sqlite3_reset(P);
    // The rowid of the AUTOINCREMENT primary key, which plays the part Int(P, 1, ...) plays for
    // the engine.
    const int Id = static_cast<int>(sqlite3_last_insert_rowid(Db));
    // Parameter 1 is LAST and parameter 2 is the student.
    sqlite3_bind_int(R, 1, Id);
    sqlite3_bind_int(R, 2, 1);
    Check(sqlite3_step(R), Db);
    sqlite3_reset(R);
    for (int K = 0; K < 40; ++K) {
      sqlite3_bind_int(S, 1, Id);
      sqlite3_bind_int(S, 2, K);
      sqlite3_bind_int(S, 3, K * 3);
      Check(sqlite3_step(S), Db);
      sqlite3_reset(S);
    }
    for (int K = 0; K < 60; ++K) {
      sqlite3_bind_int(Net, 1, 1);
      sqlite3_bind_int(Net, 2, 1000000 + I);
      sqlite3_bind_int(Net, 3, K);
      sqlite3_bind_int(Net, 4, K);
      Check(sqlite3_step(Net), Db);
      sqlite3_reset(Net);
    }
    Exec("COMMIT");
    Ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - T0).count());
  }
  GLiteSyncs = GSyncs.load() - Syncs0;
  for (sqlite3_stmt* X : {P, R, S, Net}) sqlite3_finalize(X);
  sqlite3_close(Db);
  return Ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_commit DIR [SAVES] [PROCESSES] [SECONDS]\n");
    return 2;
  }
  std::string Dir = argv[1];
  // Paths are built by plain concatenation, as with sqlite.db, so the folder needs its trailing
  // slash.
  if (Dir.back() != '/') Dir += '/';
  // Defaults: 200 saves, 8 processes, 20 seconds.
  const int Saves = argc > 2 ? std::atoi(argv[2]) : 200;
  const int Processes = argc > 3 ? std::atoi(argv[3]) : 8;
  const int Seconds = argc > 4 ? std::atoi(argv[4]) : 20;
  // Installs the table-file factory before any directory is opened.
  SetTableFilesFactory(MakeTableFiles);
  auto* Session = new TDataSession();
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  auto T0 = TClock::now();
  Setup(D);
  std::printf("setup (netstat 200,000 rows): %.1f s\n",
              std::chrono::duration<double>(TClock::now() - T0).count());
  std::vector<double> Ms;
  int64_t Bytes = 0;
  long Syncs = 0;
  {
    // Scoped so the cursors are closed before the report and before the session is deleted. Bytes
    // are measured around each save alone, and syncs over the saves alone.
    TTables T(D);
    const long Syncs0 = GSyncs.load();
    for (int I = 0; I < Saves; ++I) {
      int64_t W0 = WrittenBytes();
      auto S0 = TClock::now();
      T.Save(1, I);
      Ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - S0).count());
      Bytes += WrittenBytes() - W0;
    }
    Syncs = GSyncs.load() - Syncs0;
  }
  Report("engine save", Ms);
  std::printf("engine save: %lld bytes written per save, %.2f syncs per save\n",
              static_cast<long long>(Bytes / Saves), static_cast<double>(Syncs) / Saves);
  std::vector<double> Lite = SQLiteSaves(Dir, Saves);
  Report("sqlite save (WAL, synchronous=FULL)", Lite);
  std::printf("sqlite save: %.2f syncs per save\n", static_cast<double>(GLiteSyncs) / Saves);
  std::printf("engine / sqlite median ratio: %.2f\n", Median(Ms) / Median(Lite));
  // The parent's session is gone before the fork, so each child works only through a session it
  // opens itself.
  delete Session;
  if (Processes <= 0) return 0;
  // The classroom: each process saves for its own student until the time is up.
  int Pipe[2];
  // A single pipe carries every child's two counts back to the parent.
  if (pipe(Pipe) != 0) return 1;
  std::vector<pid_t> Kids;
  for (int K = 0; K < Processes; ++K) {
    pid_t Pid = fork();
    if (Pid == 0) {
      close(Pipe[0]);
      int Done = 0, Failed = 0;
      try {
        auto* S = new TDataSession();
        TDataDirectory* KD = S->OpenDirectory("db", Dir);
        TTables T(KD);
        auto End = TClock::now() + std::chrono::seconds(Seconds);
        while (TClock::now() < End) {
          try {
            // Child K saves for student 2 + K, and its Seq values start at 100000 * (K + 1):
            // 100000 for child 0, 200000 for child 1.
            T.Save(2 + K, 100000 * (K + 1) + Done);
            ++Done;
          } catch (const std::exception&) {
            // A save that fails (a lock held too long) is counted; the writer goes on.
            ++Failed;
            // Rolls back only if the failure left the transaction open, so the next save can start
            // its own.
            if (KD->InTransaction) KD->Rollback();
          }
        }
      } catch (const std::exception&) {
        // A writer that cannot start reports -1 instead of its counts.
        Failed = -1;
      }
      int Out[2] = {Done, Failed};
      // Eight bytes fit within PIPE_BUF, so each child's pair arrives whole and pairs from
      // different children never mix. _exit skips the exit handlers and the stdio flushing
      // inherited from the parent.
      if (write(Pipe[1], Out, sizeof(Out)) != sizeof(Out)) _exit(1);
      _exit(0);
    }
    Kids.push_back(Pid);
  }
  // With the write end closed in the parent, read returns end of file once every child has exited
  // instead of blocking.
  close(Pipe[1]);
  int Total = 0, Failures = 0;
  for (size_t K = 0; K < Kids.size(); ++K) {
    int Got[2] = {0, 0};
    // A short or failed read drops that child's counts. A child that could not start adds -1 to
    // Failures.
    if (read(Pipe[0], Got, sizeof(Got)) == sizeof(Got)) {
      Total += Got[0];
      Failures += Got[1];
    }
  }
  for (pid_t P : Kids) waitpid(P, nullptr, 0);
  // The rate divides by the requested seconds, not by the measured time.
  std::printf("classroom: %d processes, %d s: %d transactions, %.1f transactions/s, %d failed\n", Processes,
              Seconds, Total, Total / static_cast<double>(Seconds), Failures);
  return 0;
}
