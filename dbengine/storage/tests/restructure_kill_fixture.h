// A table with BLOB values and secondary indexes, the restructures made of it (a rewrite, an index
// rebuild, an added index), each run in a forked child that is killed at a chosen step, and what a
// fresh process finds afterwards: the table whole in its old shape or its new one, with every row
// and value, and no file of the restructure left beside it. The parent keeps no table open, so that
// no child shares its descriptors or locks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/file_layer.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/table_files.h"
#include "dbengine/storage/table_swap.h"
#include "dbengine/storage/tests/crash_fixture.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

namespace restructkill {

using cursortest::Field;
using cursortest::Index;
using TBuffer = std::vector<uint8_t>;

// A restructure of the table "t" and the shape it leaves: the size of the NAME field (and its
// description, when it has one) and the names of the secondary indexes.
struct TChange {
  std::string Name;
  std::function<void(TDataDirectory*)> Run;
  std::string OldShape, NewShape;
};

// Where the restructure's work directory lies: beside the tables on the same file system, or on
// another one (every rename into the table's folder then copies).
enum class TLayout { SameFileSystem, OtherFileSystem };

inline const char* LayoutName(TLayout L) {
  return L == TLayout::SameFileSystem ? "private folder on the same file system"
                                      : "private folder on another file system";
}

class RestructureKillFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTableFilesFactory(MakeTableFiles);
    Root = cursortest::TempFolder("vxrkill");
    ASSERT_FALSE(Root.empty());
    Path = Root + "db/";
    Private = Root + "priv/";
    std::filesystem::create_directories(Path);
    std::filesystem::create_directories(Private);
    ASSERT_EQ(
        InChild([&](TDataDirectory* D) {
          TCreateTableParams P;
          P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("NAME", ftString, 20),
                      Field("AGE", ftInteger), Field("MEMO", ftBlob, 0, 22)};
          P.Indexes = {Index("", {1}, true), Index("BYNAME", {2}, false), Index("BYAGE", {3}, false)};
          cursortest::Number(P.Fields);
          TDataCursor C(D);
          C.SetTableName("t");
          C.SetExclusive(true);
          C.CreateTable(P);
          C.Open();
          for (int I = 1; I <= kRows; ++I) {
            TBuffer B(C.RecordBufferSize);
            C.InitRecord(B.data());
            const std::string Name = "name" + std::to_string((I * 7) % kRows);
            C.PutField(2, B.data(), false, Name.c_str());
            int32_t Age = I % 9;
            C.PutField(3, B.data(), false, &Age);
            const std::string Memo = MemoOf(I);
            if (!Memo.empty()) {
              if (C.OpenBlob(4, B.data(), false, false) != 0) return 1;
              if (C.WriteBlob(4, B.data(), false, static_cast<int64_t>(Memo.size()), Memo.data(), 0) != 0)
                return 2;
            }
            C.InsertRecord(B.data(), false);
          }
          TBuffer B(C.RecordBufferSize);
          for (int Gone : kDeleted) {
            C.SetIndexNo(0);
            C.MoveToBegin();
            while (C.GetNextRecord(B.data()) == 0)
              if (IntOf(&C, 1, B.data()) == Gone) {
                C.DeleteRecord(B.data(), false);
                break;
              }
          }
          C.Close();
          return 0;
        }),
        0);
    Expected = ExpectedRows();
    Snapshot = Files(Path);
  }
  void TearDown() override {
    RestructureStepHook = nullptr;
    SetFoldersAsFileSystemsForTests(false);
    std::error_code E;
    std::filesystem::remove_all(Root, E);
  }

  static constexpr int kRows = 30;
  static constexpr int kDeleted[3] = {4, 9, 17};

  // Memos of several blocks, of one, and none at all.
  static std::string MemoOf(int Row) {
    if (Row % 5 == 0) return std::string();
    return std::string(static_cast<size_t>(Row % 4 == 0 ? 1500 + Row : 20 + Row),
                       static_cast<char>('a' + Row % 26));
  }
  static int32_t IntOf(TDataCursor* C, int F, const uint8_t* B) {
    int32_t V = 0;
    bool Blank = true;
    C->GetField(F, B, Blank, &V);
    return Blank ? 0 : V;
  }
  // Row number -> "name|age|memo" of every live row.
  std::map<uint32_t, std::string> ExpectedRows() const {
    std::map<uint32_t, std::string> R;
    for (int I = 1; I <= kRows; ++I) {
      if (std::find(std::begin(kDeleted), std::end(kDeleted), I) != std::end(kDeleted)) continue;
      R[static_cast<uint32_t>(I)] =
          "name" + std::to_string((I * 7) % kRows) + "|" + std::to_string(I % 9) + "|" + MemoOf(I);
    }
    return R;
  }

  // The restructures of the tests, each from the table as SetUp made it.
  static void Restructure(TDataDirectory* D, const std::function<void(TRestructureParams&)>& Edit) {
    TDataCursor C(D);
    C.SetTableName("t");
    C.SetExclusive(true);
    C.Open();
    TRestructureParams P = cursortest::DefinitionOf(&C);
    C.Close();
    Edit(P);
    C.RestructureTable(std::move(P));
  }
  static TChange Rewrite() {
    return {"a rewrite (NAME widened)",
            [](TDataDirectory* D) {
              Restructure(D, [](TRestructureParams& P) { P.Fields[1][kFieldDescDeclaredSizeOffset] = 30; });
            },
            "NAME(20) BYNAME BYAGE", "NAME(30) BYNAME BYAGE"};
  }
  static TChange IndexRebuild() {
    return {"an index rebuild (BYAGE replaced, a description set)",
            [](TDataDirectory* D) {
              Restructure(D, [](TRestructureParams& P) {
                P.Indexes[2] = Index("BYAGENAME", {3, 2}, false);
                P.Description = "the new shape";
              });
            },
            "NAME(20) BYNAME BYAGE", "NAME(20) BYNAME BYAGENAME"};
  }
  static TChange DescriptionOnly() {
    return {"a change of descriptions only (a field's description, an index's name)",
            [](TDataDirectory* D) {
              Restructure(D, [](TRestructureParams& P) {
                SetShortString(P.Fields[1].data() + kFieldDescDescriptionOffset, 50, "who");
                SetShortString(P.Indexes[2].data() + kIndexDescNameOffset, 30, "AGES");
              });
            },
            "NAME(20) BYNAME BYAGE", "NAME(20) 'who' BYNAME AGES"};
  }
  static TChange AddedIndex() {
    return {"an added index (as CREATE INDEX adds it)",
            [](TDataDirectory* D) {
              TDataCursor C(D);
              C.SetTableName("t");
              C.SetExclusive(true);
              C.Open();
              C.ChangeIndexes([&]() { C.AddIndex(Index("BYNAMEDESC", {2}, false, true)); });
              C.Close();
            },
            "NAME(20) BYNAME BYAGE", "NAME(20) BYNAME BYAGE BYNAMEDESC"};
  }

  // Every kind of restructure, a rewrite with its private folder on either file system.
  struct TPlaced {
    TChange Change;
    TLayout Layout;
  };
  static std::vector<TPlaced> EveryRestructure() {
    return {{Rewrite(), TLayout::SameFileSystem},
            {Rewrite(), TLayout::OtherFileSystem},
            {IndexRebuild(), TLayout::SameFileSystem},
            {AddedIndex(), TLayout::SameFileSystem},
            {DescriptionOnly(), TLayout::SameFileSystem}};
  }

  // What a child's Body hands back through InChild's Text.
  static std::string& ChildOut() { return crashtest::ChildOut(); }
  // Runs Body in a forked child with a session of its own on the folder Dir (Path by default) and
  // the private folder (see InSessionChild).
  int InChild(const std::function<int(TDataDirectory*)>& Body, std::string* Text = nullptr,
              const std::string& Dir = std::string()) {
    return crashtest::InSessionChild(Body, Text, Dir.empty() ? Path : Dir, Private);
  }

  // The steps of putting the files in place that a change passes, in order.
  std::vector<std::string> Steps(const TChange& C, TLayout L) {
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          SetFoldersAsFileSystemsForTests(L == TLayout::OtherFileSystem);
          std::string Seen;
          RestructureStepHook = [&](const std::string& S) { Seen += S + "\n"; };
          C.Run(D);
          ChildOut() = Seen;
          return 0;
        },
        &Text);
    EXPECT_EQ(Rc, 0) << C.Name << ": " << Text;
    std::vector<std::string> R;
    for (size_t At = 0, End; (End = Text.find('\n', At)) != std::string::npos; At = End + 1)
      R.push_back(Text.substr(At, End - At));
    return R;
  }
  // Runs the change in a child that kills itself (SIGKILL) right after its Step-th step (0-based).
  void KillAtStep(const TChange& C, TLayout L, size_t Step) {
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          SetFoldersAsFileSystemsForTests(L == TLayout::OtherFileSystem);
          size_t N = 0;
          RestructureStepHook = [&](const std::string&) {
            if (N++ == Step) kill(getpid(), SIGKILL);
          };
          C.Run(D);
          return 0;
        },
        &Text);
    ASSERT_EQ(Rc, 100 + SIGKILL) << C.Name << ", step " << Step << ": " << Text;
  }

  // The writes and syncs a change makes, and how many of them come before its commit is durable.
  void Count(const TChange& C, TLayout L, int& Ops, int& CommitAt) {
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          SetFoldersAsFileSystemsForTests(L == TLayout::OtherFileSystem);
          int Commit = -1;
          RestructureStepHook = [&](const std::string& S) {
            if (S == "commit") Commit = crashtest::GOps;
          };
          crashtest::Arm(crashtest::TFault::Count, 0);
          C.Run(D);
          ChildOut() = std::to_string(crashtest::GOps) + " " + std::to_string(Commit);
          return 0;
        },
        &Text);
    ASSERT_EQ(Rc, 0) << Text;
    Ops = std::stoi(Text);
    CommitAt = std::stoi(Text.substr(Text.find(' ') + 1));
  }

  // The shape of the table open in C: the size of its NAME field, its description if it has one,
  // and the names of its secondary indexes ("NAME(20) 'imię' BYNAME BYAGE").
  static std::string ShapeOf(TDataCursor& C) {
    uint8_t Desc[768];
    C.GetPhysicalFieldDesc(2, Desc);
    std::string Shape = "NAME(" + std::to_string(Desc[kFieldDescDeclaredSizeOffset]) + ")";
    if (const std::string Said = GetShortString(Desc + kFieldDescDescriptionOffset, 50); !Said.empty())
      Shape += " '" + Said + "'";
    for (int I = 1; I <= C.GetIndexCount(); ++I) {
      uint8_t X[120];
      C.GetIndexDesc(static_cast<uint8_t>(I), X);
      Shape += " " + Trim(GetShortString(X + kIndexDescNameOffset, 30));
    }
    return Shape;
  }

  // What a fresh process reads of the table t of the folder Dir (Path by default) when it opens and
  // passes every check: what Read returns of the open cursor; else what is wrong.
  std::string ReadTable(const std::function<std::string(TDataCursor&)>& Read,
                        const std::string& Dir = std::string()) {
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          const TTableCheckResult Check = CheckTable(D, "t");
          if (!Check.Sound())
            throw std::runtime_error(
                "damaged: " + (Check.Problems.empty() ? std::string("not opened") : Check.Problems.front()));
          TDataCursor C(D);
          C.SetTableName("t");
          C.Open();
          ChildOut() = Read(C);
          C.Close();
          if (InspectJournal(D->Path).Pending) throw std::runtime_error("a commit stays pending in the log");
          return 0;
        },
        &Text, Dir);
    if (Rc != 0) return "error " + std::to_string(Rc) + ": " + Text;
    return Text;
  }

  // What a fresh process finds in the folder Dir: the table's shape ("NAME(20) BYNAME BYAGE") when
  // it opens, passes every check and holds every row with its values; else what is wrong.
  std::string Found(const std::string& Dir = std::string()) {
    return ReadTable(
        [&](TDataCursor& C) {
          const std::string Shape = ShapeOf(C);
          std::map<uint32_t, std::string> Rows;
          TBuffer B(C.RecordBufferSize);
          C.SetIndexNo(kNaturalOrderIndex);
          C.MoveToBegin();
          while (C.GetNextRecord(B.data()) == 0) {
            char Name[64] = {};
            bool Blank = true;
            C.GetField(2, B.data(), Blank, Name);
            std::string Memo;
            int64_t Size = 0, Count = 0;
            if (C.OpenBlob(4, B.data(), false, false) == 0) {
              C.GetBlobSize(4, B.data(), false, Size);
              Memo.resize(static_cast<size_t>(Size));
              if (Size > 0) C.ReadBlob(4, B.data(), false, Count, Size, Memo.data(), 0);
              C.CloseBlob(4, B.data(), false);
            }
            Rows[LoadU32(B.data() + 5)] =
                std::string(Name) + "|" + std::to_string(IntOf(&C, 3, B.data())) + "|" + Memo;
          }
          if (Rows != Expected) throw std::runtime_error(Shape + ": the rows differ from the ones saved");
          return Shape;
        },
        Dir);
  }

  // Files of the folder that are not the table's own (nor the directory's log).
  static std::vector<std::string> Strays(const std::string& Dir) {
    std::vector<std::string> R;
    for (const auto& E : std::filesystem::directory_iterator(Dir)) {
      const std::string N = E.path().filename().string();
      if (N != "t.DAT" && N != "t.IDX" && N != "t.BLB" && N != kJournalName) R.push_back(N);
    }
    std::sort(R.begin(), R.end());
    return R;
  }

  static std::map<std::string, std::string> Files(const std::string& Dir) {
    std::map<std::string, std::string> M;
    for (const auto& E : std::filesystem::directory_iterator(Dir)) {
      if (!E.is_regular_file()) continue;
      std::FILE* F = std::fopen(E.path().c_str(), "rb");
      std::string B(static_cast<size_t>(std::filesystem::file_size(E.path())), '\0');
      if (!B.empty() && std::fread(B.data(), 1, B.size(), F) != B.size()) B.clear();
      std::fclose(F);
      M[E.path().filename().string()] = std::move(B);
    }
    return M;
  }
  // The folders as SetUp left them (the same folders: a log of commits belongs to its folder).
  void Restore() {
    for (const std::string& Dir : {Path, Private})
      for (const auto& E : std::filesystem::directory_iterator(Dir)) std::filesystem::remove_all(E.path());
    for (const auto& [Name, Bytes] : Snapshot) {
      std::FILE* F = std::fopen((Path + Name).c_str(), "wb");
      if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), F);
      std::fclose(F);
    }
  }
  // A copy of the folder as it is now.
  std::string CopyOf(const std::string& Name) {
    const std::string To = Root + Name + "/";
    std::filesystem::remove_all(To);
    std::filesystem::copy(Path, To);
    return To;
  }

  std::string Root, Path, Private;
  std::map<uint32_t, std::string> Expected;
  std::map<std::string, std::string> Snapshot;
};

}  // namespace restructkill
