// The database creator run as a program: each test has a temporary folder of its own (Root) whose
// "data" folder (Data) the creator is pointed at, and a private folder for the engine's sessions
// (Private); removed after the test. The ways a teacher's tools delete, rename or make anew a
// table's files, for the tests of when they are refused.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/table_files.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

class CreatorFixture : public ::testing::Test {
 public:
  void SetUp() override {
    if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
    char Tmpl[] = "/tmp/vxdbc.XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl), nullptr);
    Root = Tmpl;
    Data = Root + "/data/";
    Private = Root + "/priv/";
    std::filesystem::create_directories(Private);
  }
  void TearDown() override {
    std::error_code E;
    std::filesystem::remove_all(Root, E);
  }
  // The real tool, its temporary folder Private; returns its exit status (-1 when it did not exit);
  // its standard error goes to Root/err.txt and to Err.
  int Run(const std::string& Args) {
    const std::string ErrFile = Root + "/err.txt";
    const int R = std::system(
        ("TMPDIR='" + Private + "' " + std::string(VXDB_CREATE_EXE) + " " + Args + " 2>" + ErrFile).c_str());
    std::ifstream In(ErrFile);
    Err.assign(std::istreambuf_iterator<char>(In), {});
    return WIFEXITED(R) ? WEXITSTATUS(R) : -1;
  }

  std::string Root, Data, Private, Err;
};

// The engine's message of what Body raised; empty when it raised nothing.
inline std::string EngineMessage(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EVXDBEngineError& E) {
    return E.Message();
  }
  return std::string();
}

// EngineMessage of what Do does with a cursor on the table Table of D.
inline std::string CursorMessage(TDataDirectory* D, const std::string& Table,
                                 const std::function<void(TDataCursor&)>& Do) {
  return EngineMessage([&] {
    TDataCursor C(D);
    C.SetTableName(Table);
    Do(C);
  });
}

// One way of deleting, renaming or making anew the files of a table (Table, of the folder Data that
// D opens); the message of its refusal, empty when it went through: the engine's, or the creator's
// status and standard error ("status 1: vxdb-create: ..."), which refuses the folder.
struct TTableChange {
  const char* What;
  std::function<std::string(CreatorFixture&, TDataDirectory*, const std::string& Table)> Act;
  bool TheCreator = false;
};

inline const std::vector<TTableChange>& TableChanges() {
  static const std::vector<TTableChange> R = {
      {"DROP TABLE through SQL",
       [](CreatorFixture&, TDataDirectory* D, const std::string& T) {
         return EngineMessage([&] { TSQLExecutor(D).ExecSQL("DROP TABLE " + T); });
       }},
      {"SELECT INTO over the table",
       [](CreatorFixture& F, TDataDirectory* D, const std::string& T) {
         return EngineMessage(
             [&] { TSQLExecutor(D).ExecSQL("SELECT SCORE INTO \"" + F.Data + T + "\" FROM bomber"); });
       }},
      {"the cursor's DeleteTable",
       [](CreatorFixture&, TDataDirectory* D, const std::string& T) {
         return CursorMessage(D, T, [](TDataCursor& C) { C.DeleteTable(); });
       }},
      {"the cursor's RenameTable",
       [](CreatorFixture&, TDataDirectory* D, const std::string& T) {
         return CursorMessage(D, T, [&](TDataCursor& C) { C.RenameTable(T + "_old"); });
       }},
      {"the cursor's BackupTable",
       [](CreatorFixture&, TDataDirectory* D, const std::string& T) {
         return CursorMessage(D, T, [](TDataCursor& C) { C.BackupTable(); });
       }},
      {"the cursor's CreateTable over the table",
       [](CreatorFixture&, TDataDirectory* D, const std::string& T) {
         return CursorMessage(D, T, [](TDataCursor& C) {
           C.SetExclusive(true);
           TCreateTableParams P;
           P.Fields = {cursortest::Field("SCORE", ftInteger)};
           cursortest::Number(P.Fields);
           P.Indexes = {std::array<uint8_t, 120>{}};
           P.Overwrite = true;
           C.CreateTable(std::move(P));
         });
       }},
      {"vxdb-create --force",
       [](CreatorFixture& F, TDataDirectory*, const std::string&) {
         const int Status = F.Run("--force " + F.Data);
         return Status == 0 ? std::string() : "status " + std::to_string(Status) + ": " + F.Err;
       },
       true},
  };
  return R;
}
