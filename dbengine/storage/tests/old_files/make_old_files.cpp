// Makes the files of a database folder as this version of the engine leaves them, for the test
// that later versions still read them. Usage: make_old_files OUT (OUT must not exist).
//   OUT/applied/          a folder copied while the program runs after three commits: the tables and
//                         its log ("VXDBLOG1"), whose three frames are all in place
//   OUT/tables-after-2/   the table files as they were after the second commit (with applied/'s
//                         log: a power cut lost the third commit's writes in place)
//   OUT/pending/          a program died at its second write in place of a fourth commit: the
//                         log holds the commit pending, the tables part of it
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/file_layer.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

namespace fs = std::filesystem;
using namespace cursortest;

namespace {

std::string Db;

std::string Text(char C, size_t N) {
  std::string S;
  for (size_t I = 0; I < N; ++I) S += static_cast<char>(C + I % 7);
  return S;
}

struct TOpen {
  TDataSession* S = new TDataSession();
  TDataDirectory* D = S->OpenDirectory("db", Db);
  TDataCursor* People = Make("people");
  TDataCursor* Notes = Make("notes");
  TDataCursor* Make(const char* N) {
    auto* C = new TDataCursor(D);
    C->SetTableName(N);
    C->Open();
    return C;
  }
  ~TOpen() {
    delete People;
    delete Notes;
    delete S;
  }
  TBuffer Person(const std::string& Name, int32_t Age) {
    TBuffer B(People->RecordBufferSize);
    People->InitRecord(B.data());
    char S[21] = {};
    std::strncpy(S, Name.c_str(), 20);
    People->PutField(2, B.data(), false, S);
    People->PutField(3, B.data(), false, &Age);
    return B;
  }
  void AddPerson(const std::string& Name, int32_t Age) {
    TBuffer B = Person(Name, Age);
    People->InsertRecord(B.data(), false);
  }
  void AddNote(const std::string& Name, const std::string& Text) {
    TBuffer B(Notes->RecordBufferSize);
    Notes->InitRecord(B.data());
    char S[21] = {};
    std::strncpy(S, Name.c_str(), 20);
    Notes->PutField(2, B.data(), false, S);
    if (Notes->OpenBlob(3, B.data(), false, false) != 0 ||
        Notes->WriteBlob(3, B.data(), false, static_cast<int64_t>(Text.size()), Text.data(), 0) != 0)
      throw std::runtime_error("blob");
    Notes->InsertRecord(B.data(), false);
  }
  // Finds the row of C whose NAME is Name into B.
  bool Find(TDataCursor* C, const std::string& Name, TBuffer& B) {
    B.assign(C->RecordBufferSize, 0);
    C->MoveToBegin();
    while (C->GetNextRecord(B.data()) == 0) {
      char S[32] = {};
      bool Blank;
      C->GetField(2, B.data(), Blank, S);
      if (Name == S) return C->GetCurrentRecord(B.data(), true) == 0;
    }
    return false;
  }
  void ChangePerson(const std::string& Name, const std::string& To, int32_t Age) {
    TBuffer B;
    if (!Find(People, Name, B)) throw std::runtime_error("no " + Name);
    char S[21] = {};
    std::strncpy(S, To.c_str(), 20);
    People->PutField(2, B.data(), false, S);
    People->PutField(3, B.data(), false, &Age);
    People->ModifyRecord(B.data(), true, false);
  }
  void DropPerson(const std::string& Name) {
    TBuffer B;
    if (!Find(People, Name, B)) throw std::runtime_error("no " + Name);
    People->DeleteRecord(B.data(), false);
  }
  void ChangeNote(const std::string& Name, const std::string& Text) {
    TBuffer B;
    if (!Find(Notes, Name, B)) throw std::runtime_error("no " + Name);
    if (Notes->OpenBlob(3, B.data(), false, false) != 0 || Notes->TruncateBlob(3, B.data(), false, 0) != 0 ||
        Notes->WriteBlob(3, B.data(), false, static_cast<int64_t>(Text.size()), Text.data(), 0) != 0)
      throw std::runtime_error("blob");
    Notes->ModifyRecord(B.data(), true, false);
  }
};

void CopyTables(const std::string& To) {
  fs::create_directories(To);
  for (const auto& E : fs::directory_iterator(Db))
    if (E.path().filename() != kJournalName) fs::copy_file(E.path(), To + "/" + E.path().filename().string());
}

int GWrites = 0;
int DieAtSecondWriteInPlace(TDiskOp Op, const char* Path) {
  const size_t L = std::strlen(Path);
  if (Op != TDiskOp::Write || (L >= 4 && std::strcmp(Path + L - 4, ".JNL") == 0)) return 0;
  if (++GWrites == 2) _exit(42);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string Out = argv[1];
  Db = Out + "/work/";
  fs::create_directories(Db);
  SetTableFilesFactory(MakeTableFiles);
  {
    TDataSession S;
    TDataDirectory* D = S.OpenDirectory("db", Db);
    auto Create = [&](const char* Name, TCreateTableParams P) {
      Number(P.Fields);
      TDataCursor C(D);
      C.SetTableName(Name);
      C.SetExclusive(true);
      C.CreateTable(std::move(P));
    };
    TCreateTableParams P;
    P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("NAME", ftString, 20),
                Field("AGE", ftInteger)};
    P.Indexes = {Index("", {1}, true), Index("BYNAME", {2}, false)};
    Create("people", P);
    TCreateTableParams N;
    N.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("NAME", ftString, 20),
                Field("NOTE", ftBlob)};
    N.Indexes = {Index("", {1}, true), Index("BYNAME", {2}, false)};
    N.BlobBlockSize = 64;
    Create("notes", N);
  }
  {
    TOpen T;
    T.D->StartTransaction();
    T.AddPerson("Ola", 10);
    T.AddPerson("Ala", 11);
    T.AddPerson("Ela", 12);
    T.AddNote("first", Text('a', 300));
    T.D->Commit();
    T.D->StartTransaction();
    T.ChangePerson("Ala", "Alicja", 21);
    T.DropPerson("Ela");
    T.AddNote("second", Text('k', 200));
    T.D->Commit();
    CopyTables(Out + "/tables-after-2");
    T.D->StartTransaction();
    T.AddPerson("Iza", 13);
    T.ChangePerson("Ola", "Ola", 30);
    T.ChangeNote("first", Text('A', 450));
    T.D->Commit();
    // The folder as the running program has it (a program killed now leaves it so).
    fs::copy(Db, Out + "/applied");
  }
  // A fourth commit by a program that dies while it writes in place.
  pid_t Pid = fork();
  if (Pid == 0) {
    TOpen T;
    SetDiskFaultHook(DieAtSecondWriteInPlace);
    T.D->StartTransaction();
    T.AddPerson("Uwe", 14);
    T.AddNote("third", Text('K', 150));
    T.D->Commit();
    _exit(0);
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 42) {
    std::fprintf(stderr, "the fourth commit did not die in place (%d)\n", Status);
    return 1;
  }
  fs::copy(Db, Out + "/pending");
  fs::remove_all(Db);
  return 0;
}
