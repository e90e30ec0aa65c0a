// The engine's own load of netstat rows for bench_index_repair: the table component's Append, the
// fields set, Post, in one transaction, as bench_big_transaction loads them.
#include <string>

#include "bench/bench_measure.h"
#include "dbengine/storage/components/vxdb_session.h"
#include "dbengine/storage/components/vxdb_table.h"

using vxbench::Ms;
using vxbench::TClock;

namespace {

// Exercises are handed to the students in turn, so student numbers cycle 1 to 30 and CNT rises by
// one after each round of 30 exercises.
constexpr int kStudents = 30;

}  // namespace

// Loads Rows rows into netstat of the database in Folder; milliseconds.
double LoadNetstat(const std::string& Folder, long Rows) {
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
  auto* T = new TVXDBTable(&Owner);
  T->SetSessionName("load");
  T->SetDatabaseName("load");
  T->SetTableName("netstat");
  T->Open();
  TField* FStudent = T->FieldByName("ID_STUDENT");
  TField* FPractice = T->FieldByName("ID_PRACTICE");
  TField* FKey = T->FieldByName("KEY");
  TField* FName = T->FieldByName("KEY_NAME");
  TField* FCount = T->FieldByName("CNT");
  TField* FCpm = T->FieldByName("CPM");
  TField* FAcc = T->FieldByName("ACC");
  // The clock starts only after the opens and field lookups, so the result covers the appends and
  // the commit alone.
  const auto T0 = TClock::now();
  Db->StartTransaction();
  for (long I = 0; I < Rows; ++I) {
    // Each run of 35 rows is one exercise. For example, I = 1000 gives Exercise 28 and K 20, so
    // student 29, practice 29, KEY 117, KEY_NAME "u" and CNT 10.
    const long Exercise = I / 35;
    const int K = static_cast<int>(I % 35);
    T->Append();
    FStudent->SetAsInteger(1 + static_cast<int>(Exercise % kStudents));
    FPractice->SetAsInteger(1 + static_cast<int>(Exercise));
    FKey->SetAsInteger(97 + K);
    // KEY_NAME wraps after 26 letters, so K from 26 to 34 repeats "a" to "i" while KEY keeps
    // rising.
    FName->SetAsString(std::string(1, static_cast<char>(97 + K % 26)));
    FCount->SetAsInteger(10 + static_cast<int>(Exercise / kStudents));
    // CPM steps by halves from 80 to 179.5, and ACC by tenths from 90 to 99.9.
    FCpm->SetAsFloat(80 + static_cast<double>((I * 13) % 200) / 2);
    FAcc->SetAsFloat(90 + static_cast<double>((I * 7) % 100) / 10);
    T->Post();
  }
  Db->Commit();
  const double Took = Ms(T0, TClock::now());
  T->Close();
  Db->Close();
  return Took;
}
