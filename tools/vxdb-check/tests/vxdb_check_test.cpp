// The check tool run as a program on a damaged copy of a small database: each kind of damage is
// found (exit status 1); --repair makes damaged indexes anew so that every order reads as before,
// and salvages the records of a damaged data file, keeping the damaged files. A folder without the
// program's tables is no database; a log of commits set aside is named; the report goes to standard
// output and the errors to standard error; the command line is read as every Linux tool reads it.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"
#include "dbengine/storage/tests/old_defaults.h"
#include "tools/vxdb-create/vxdb_schema.h"

using namespace cursortest;

namespace {

class CheckToolTest : public CursorTest {
 protected:
  std::string Bytes(const std::string& F) {
    std::ifstream In(Path + F, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  void Put(const std::string& F, const std::string& B) {
    std::ofstream(Path + F, std::ios::binary | std::ios::trunc) << B;
  }
  // The tool's standard output and standard error apart.
  int Run(const std::string& Args, std::string& Out, std::string& Err) {
    const std::string Base = Path.substr(0, Path.size() - 1);
    const std::string Cmd =
        std::string(VXDB_CHECK_EXE) + " " + Args + " >" + Base + ".out 2>" + Base + ".err";
    const int Rc = system(Cmd.c_str());
    auto Take = [](const std::string& F) {
      std::ifstream In(F);
      std::string S((std::istreambuf_iterator<char>(In)), {});
      std::filesystem::remove(F);
      return S;
    };
    Out = Take(Base + ".out");
    Err = Take(Base + ".err");
    return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
  }
  int Run(const std::string& Args, std::string& Out) {
    // Beside the database directory, which the tool lists.
    const std::string Listing = Path.substr(0, Path.size() - 1) + ".out";
    const std::string Cmd = std::string(VXDB_CHECK_EXE) + " " + Args + " >" + Listing + " 2>&1";
    int Rc = system(Cmd.c_str());
    Out = [&] {
      std::ifstream In(Listing);
      return std::string(std::istreambuf_iterator<char>(In), {});
    }();
    std::filesystem::remove(Listing);
    return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
  }
  // The directory let go (no table or journal held), so that the repair may run; and taken back.
  void Leave() {
    Session->CloseDirectory(Dir);
    Dir = nullptr;
  }
  void Return() { Dir = Session->OpenDirectory("db", Path); }
  // The rows of people in the order of each index: what queries answer.
  std::vector<std::string> Orders() {
    std::vector<std::string> R;
    for (const char* Index : {"", "BYNAME"}) {
      TDataCursor* C = OpenPeople();
      C->SetIndexName(Index);
      TBuffer B(C->RecordBufferSize);
      C->MoveToBegin();
      std::string S;
      while (C->GetNextRecord(B.data()) == 0)
        S += std::to_string(IntOf(C, 1, B.data())) + NameOf(C, B.data()) + ",";
      R.push_back(S);
      C->Close();
    }
    return R;
  }
};

TEST_F(CheckToolTest, EachKindOfDamageIsFoundAndIndexesAreMadeAnew) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  Dir->StartTransaction();
  for (int I = 0; I < 600; ++I) Insert(C, "n" + std::to_string(I * 7919 % 600), I);
  Dir->Commit();
  const std::string HalfIdx = Bytes("people.IDX");
  Dir->StartTransaction();
  for (int I = 600; I < 1200; ++I) Insert(C, "n" + std::to_string(I * 7919 % 1200), I);
  Dir->Commit();
  C->Close();
  const std::vector<std::string> Before = Orders();
  const std::string Dat = Bytes("people.DAT"), Idx = Bytes("people.IDX");
  std::string Out;
  // Not one of the program's tables: the check is asked for it by name.
  ASSERT_EQ(Run(Path + " people", Out), 0) << Out;
  EXPECT_NE(Out.find("people: sound, 1200 records"), std::string::npos) << Out;

  // What the repair makes of each damage: every record back in every order; the records that
  // are left (the data file damaged); nothing, without the table's definition.
  enum TOutcome { Whole, Salvaged, StatusIndexOnly, Refused };
  struct TCase {
    const char* What;
    std::function<void(std::string& Dat, std::string& Idx)> Damage;
    TOutcome Repair;
  };
  const TCase Cases[] = {
      {"truncated index file", [](std::string&, std::string& I) { I.resize(I.size() / 2); }, Whole},
      {"flipped bits in the index header", [](std::string&, std::string& I) { I[10] ^= 0x24; }, Whole},
      {"zeroed index page",
       [](std::string&, std::string& I) { std::fill(I.begin() + 8192, I.begin() + 12288, '\0'); }, Whole},
      {"torn tree: a page from before the last commit",
       [&](std::string&, std::string& I) {
         // The first page the last commit changed gets its older contents back.
         for (size_t P = 4096; P + 4096 <= HalfIdx.size(); P += 4096)
           if (HalfIdx.compare(P, 4096, I, P, 4096) != 0) {
             std::copy(HalfIdx.begin() + static_cast<long>(P), HalfIdx.begin() + static_cast<long>(P + 4096),
                       I.begin() + static_cast<long>(P));
             return;
           }
       },
       Whole},
      {"index file missing", [](std::string&, std::string& I) { I.clear(); }, StatusIndexOnly},
      {"zeroed records",
       [](std::string& D, std::string&) { std::fill(D.end() - 3000, D.end() - 1000, '\0'); }, Salvaged},
      {"truncated data file", [](std::string& D, std::string&) { D.resize(D.size() - 500); }, Salvaged},
      {"flipped bits in the data header", [](std::string& D, std::string&) { D[21] ^= 0x11; }, Refused},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    std::string D = Dat, I = Idx;
    K.Damage(D, I);
    Put("people.DAT", D);
    if (I.empty()) {
      std::filesystem::remove(Path + "people.IDX");
    } else {
      Put("people.IDX", I);
    }
    // A missing index file is damage too: the engine would make one with no index but the status one.
    EXPECT_EQ(Run(Path + " people", Out), 1) << Out;
    EXPECT_NE(Out.find("people: damaged: "), std::string::npos) << Out;
    // The repair needs the database to itself: this process lets its tables and journal go.
    Leave();
    const int Rc = Run("--repair " + Path + " people", Out);
    Return();
    switch (K.Repair) {
      case Whole:
        EXPECT_EQ(Rc, 0) << Out;
        EXPECT_NE(Out.find("people: repaired: 1200 records kept, 0 lost"), std::string::npos) << Out;
        EXPECT_EQ(Orders(), Before);
        break;
      case Salvaged: {
        EXPECT_EQ(Rc, 0) << Out;
        std::smatch M;
        ASSERT_TRUE(
            std::regex_search(Out, M, std::regex("people: repaired: ([0-9]+) records kept, ([0-9]+) lost")))
            << Out;
        EXPECT_EQ(std::stoi(M[1]) + std::stoi(M[2]), 1200) << Out;
        EXPECT_GT(std::stoi(M[2]), 0) << Out;
        EXPECT_TRUE(std::filesystem::exists(Path + "people.DAT.damaged-1")) << Out;
        EXPECT_EQ(Run(Path + " people", Out), 0) << Out;
        break;
      }
      case StatusIndexOnly:
        EXPECT_EQ(Rc, 0) << Out;
        EXPECT_NE(Out.find("only the record status index is made"), std::string::npos) << Out;
        break;
      case Refused:
        EXPECT_EQ(Rc, 1) << Out;
        EXPECT_NE(Out.find("no other copy of the table's definition is known"), std::string::npos) << Out;
        EXPECT_EQ(Bytes("people.DAT"), D) << "the table was changed";
        break;
    }
    for (const auto& E : std::filesystem::directory_iterator(Path))
      if (E.path().filename().string().find(".damaged-") != std::string::npos)
        std::filesystem::remove(E.path());
    Put("people.DAT", Dat);
    Put("people.IDX", Idx);
  }
}

TEST_F(CheckToolTest, UsageErrorsAndAMissingDirectoryOrTable) {
  std::string Out;
  EXPECT_EQ(Run("", Out), 2);
  EXPECT_EQ(Run("--fix " + Path, Out), 2);
  EXPECT_EQ(Run(Path + "nothing-here", Out), 1);
  // A table name that is not there is no damage: the check says what is missing.
  for (const std::string Args : {"", "--repair "}) {
    EXPECT_EQ(Run(Args + Path + " nobody", Out), 1) << Out;
    EXPECT_NE(Out.find("nobody: cannot be read: the folder holds no data file nobody.DAT"), std::string::npos)
        << Out;
    EXPECT_EQ(Out.find("damaged:"), std::string::npos) << Out;
  }
}

TEST_F(CheckToolTest, AFolderWithoutTheProgramsTablesIsNoDatabaseAndTheReportAndErrorsGoApart) {
  const std::string Db = Path + "vx/";
  CreateVXDatabase(Db, TVXDatabaseOptions());
  std::filesystem::create_directory(Path + "empty");
  std::ofstream(Path + "empty/notes.txt") << "nothing of a database\n";
  std::string Out, Err;
  // An empty or unrelated folder, the parent of a database (which holds a table of another
  // program here too).
  for (const std::string& Dir : {Path + "empty", Path}) {
    SCOPED_TRACE(Dir);
    EXPECT_EQ(Run(Dir, Out, Err), 1);
    EXPECT_EQ(Out, "");
    EXPECT_NE(Err.find(Dir + " is not a vx database folder"), std::string::npos) << Err;
  }
  EXPECT_EQ(Run(Db, Out, Err), 0) << Out << Err;
  EXPECT_NE(Out.find("practice: sound, 0 records"), std::string::npos) << Out;
  EXPECT_NE(Out.find("every table is sound"), std::string::npos) << Out;
  EXPECT_EQ(Err, "");
  EXPECT_EQ(Run(Path + "nothing-here", Out, Err), 1);
  EXPECT_EQ(Out, "");
  EXPECT_NE(Err.find("not a directory"), std::string::npos) << Err;
}

TEST_F(CheckToolTest, ALogOfCommitsSetAsideIsNamedUntilItIsRemoved) {
  const std::string Db = Path + "vx/";
  CreateVXDatabase(Db, TVXDatabaseOptions());
  // A log that is no log: the check sets it aside as the next program would, and names it.
  std::ofstream(Db + kJournalName) << std::string(700, 'x');
  std::string Out, Err;
  EXPECT_EQ(Run(Db, Out, Err), 1) << Out << Err;
  EXPECT_TRUE(std::filesystem::exists(Db + "VXDB.JNL.damaged-1"));
  EXPECT_NE(Err.find("VXDB.JNL: it is not a log of commits: it is set aside as VXDB.JNL.damaged-1"),
            std::string::npos)
      << Err;
  EXPECT_NE(
      Err.find(Db + "VXDB.JNL.damaged-1: a log of commits set aside because it is not a log of commits"),
      std::string::npos)
      << Err;
  EXPECT_NE(Out.find("every table is sound"), std::string::npos) << Out;
  // Named again on every check, also by the repair, until the teacher removes it.
  EXPECT_EQ(Run("--repair " + Db, Out, Err), 1) << Out << Err;
  EXPECT_NE(Err.find("VXDB.JNL.damaged-1: a log of commits set aside"), std::string::npos) << Err;
  std::filesystem::remove(Db + "VXDB.JNL.damaged-1");
  EXPECT_EQ(Run(Db, Out, Err), 0) << Out << Err;
}

// A table file whose owner, group or mode keep the class from writing it (as the folder's other
// table files show who the class is) is named with the command that gives it what the others have
// (status 1, also by the repair, which does not change it); a file of another class member that the
// class writes all the same is no finding.
TEST_F(CheckToolTest, ATableFileTheClassCannotWriteIsNamedWithTheCommandThatMendsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "root is needed to give the files to other accounts";
  const std::string Db = Path + "vx/";
  CreateVXDatabase(Db, TVXDatabaseOptions());
  const uid_t Class = 65534;  // nobody, and its group nogroup
  const std::string Mend =
      "mend it with: chown nobody:nogroup " + Db + "practice.DAT && chmod 664 " + Db + "practice.DAT\n";
  const struct {
    const char* What;
    uid_t Uid;
    gid_t Gid;
    mode_t Mode;
    std::string Says;  // empty: nothing to say
  } Cases[] = {
      {"the files of a restructure by root", 0, 0, 0644,
       "practice: practice.DAT belongs to root:root with mode 644, the folder's other table files to "
       "nobody:nogroup with mode 664: the class cannot write it, and every save to the table is refused; " +
           Mend},
      {"the group's write permission lost", Class, Class, 0644,
       "practice: practice.DAT belongs to nobody:nogroup with mode 644, the folder's other table files to "
       "nobody:nogroup with mode 664: the class cannot write it, and every save to the table is refused; " +
           Mend},
      {"another group", Class, 0, 0664,
       "practice: practice.DAT belongs to nobody:root with mode 664, the folder's other table files to "
       "nobody:nogroup with mode 664: the class cannot write it, and every save to the table is refused; " +
           Mend},
      {"a file another account of the class made", 1, Class, 0664, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    for (const auto& E : std::filesystem::directory_iterator(Db)) {
      ASSERT_EQ(chown(E.path().c_str(), Class, Class), 0);
      ASSERT_EQ(chmod(E.path().c_str(), 0664), 0);
    }
    ASSERT_EQ(chown((Db + "practice.DAT").c_str(), C.Uid, C.Gid), 0);
    ASSERT_EQ(chmod((Db + "practice.DAT").c_str(), C.Mode), 0);
    std::string Out, Err;
    EXPECT_EQ(Run(Db, Out, Err), C.Says.empty() ? 0 : 1) << Out << Err;
    if (C.Says.empty()) {
      EXPECT_EQ(Out.find("the class cannot write"), std::string::npos) << Out;
      continue;
    }
    EXPECT_NE(Out.find(C.Says), std::string::npos) << Out;
    EXPECT_NE(Out.find("1 table file(s) the class cannot write\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("practice: sound,"), std::string::npos) << Out;
    EXPECT_EQ(Run("--repair " + Db, Out, Err), 1) << Out << Err;
    EXPECT_NE(Out.find(C.Says), std::string::npos) << Out;
  }
}

// An index a teacher adds to one of the program's tables (CREATE INDEX through vxdb-sql) is no
// damage: the check names it as not one of the program's and finds the table sound. A repair of
// the table for damage beside it (one of the program's indexes dropped, a record's status byte
// damaged) makes the program's indexes and says that it keeps the added one, which stays.
TEST_F(CheckToolTest, AnIndexATeacherAddedIsNotDamageAndARepairKeepsIt) {
  const std::string Db = Path + "vx/";
  const std::string Added =
      "student: index BYNAME2 (NAME) is not one of the program's: it was added to the table, and is checked "
      "like the program's own and kept by a repair\n";
  const std::string Kept =
      "student: repair: index BYNAME2 (NAME), which is not one of the program's, is kept\n";
  const struct {
    const char* What;
    std::vector<std::string> Sql;
    bool DamageARecord;
    std::string Damage;  // the check's line on the damage beside the added index
  } Cases[] = {
      {"an index added", {}, false, ""},
      {"an index added and one of the program's dropped",
       {"DROP INDEX student.ID_GROUP"},
       false,
       "student: damaged: student.IDX: the program's index ID_GROUP is missing\n"},
      {"an index added and a record's status byte damaged",
       {},
       true,
       "student: damaged: student.DAT: 1 live record(s) have a damaged status byte (they name themselves)\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all(Db);
    CreateVXDatabase(Db, TVXDatabaseOptions());
    {
      auto S = std::make_unique<TDataSession>();
      TSQLExecutor Q(S->OpenDirectory("db", Db));
      for (const char* Name : {"Ala", "Ola", "Ela"})
        Q.ExecSQL(std::string("INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (-1, '") + Name + "', 'K')");
      Q.ExecSQL("CREATE INDEX BYNAME2 ON student (NAME)");
      for (const std::string& T : C.Sql) Q.ExecSQL(T);
    }
    if (C.DamageARecord) {
      // The status byte of the first record: neither live nor deleted.
      std::fstream F(Db + "student.DAT", std::ios::in | std::ios::out | std::ios::binary);
      uint8_t H[kDataHeaderSize];
      F.read(reinterpret_cast<char*>(H), sizeof H);
      F.seekp(kDataHeaderSize + static_cast<int64_t>(kFieldDescriptorSize) * LoadU16(H + kDatFieldCount));
      F.put('\x09');
    }
    std::string Out, Err;
    EXPECT_EQ(Run(Db, Out, Err), C.Damage.empty() ? 0 : 1) << Out << Err;
    EXPECT_NE(Out.find(C.Damage.empty() ? "student: sound, 3 records\n" : C.Damage), std::string::npos)
        << Out;
    EXPECT_NE(Out.find(Added), std::string::npos) << Out;
    EXPECT_EQ(Run("--repair " + Db, Out, Err), 0) << Out << Err;
    if (!C.Damage.empty()) {
      EXPECT_NE(Out.find(Kept), std::string::npos) << Out;
    }
    EXPECT_EQ(Run(Db, Out, Err), 0) << Out << Err;
    EXPECT_NE(Out.find("student: sound, 3 records\n" + Added), std::string::npos) << Out;
    std::vector<std::string> Names;
    for (const auto& D : SavedIndexes(Db + "student.IDX")) {
      TIndexDescriptor X;
      std::memcpy(X.Bytes, D.data(), kIndexDescriptorSize);
      Names.push_back(Trim(X.Name()));
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"", "ID_GROUP", "BYNAME2"}));
  }
}

// A default an earlier engine accepted and the field cannot hold is no damage of the data: the
// table is sound, and the check names the default, what it refuses and the statement that mends it;
// once mended the note goes.
TEST_F(CheckToolTest, ADefaultTheFieldCannotHoldIsNamedWithTheStatementThatMendsIt) {
  {
    TSQLExecutor Q(Dir);
    Q.ExecSQL("CREATE TABLE price (ID INTEGER, P DECIMAL(18,4) DEFAULT '1', PRIMARY KEY (ID))");
    Q.ExecSQL("INSERT INTO price VALUES (1, 2.5)");
  }
  Leave();
  ASSERT_TRUE(StoreOldDefault(Path + "price.DAT", "P", "1E14"));
  const std::string Note =
      "price: field P has the default '1E14', which the field cannot hold: an insert that leaves P out is "
      "refused, and so are an editable query of the table, a repair and any ALTER TABLE that does not give P "
      "another default; give it one the field can hold, or none: ALTER TABLE price REDEFINE P P DEFAULT "
      "'<value>' (DEFAULT '' for none)\n";
  std::string Out, Err;
  EXPECT_EQ(Run(Path + " price", Out, Err), 0) << Err;
  EXPECT_EQ(Out, "price: sound, 1 records\n" + Note + "every table is sound\n");
  Return();
  {
    TSQLExecutor Q(Dir);
    Q.ExecSQL("ALTER TABLE price REDEFINE P P DEFAULT '0'");
    Q.ExecSQL("INSERT INTO price (ID) VALUES (2)");
  }
  Leave();
  EXPECT_EQ(Run(Path + " price", Out, Err), 0) << Err;
  EXPECT_EQ(Out, "price: sound, 2 records\nevery table is sound\n");
}

TEST_F(CheckToolTest, TheCommandLineIsReadAsEveryLinuxToolReadsIt) {
  const std::string Db = Path + "-vx/";
  CreateVXDatabase(Db, TVXDatabaseOptions());
  std::string Out, Err;
  for (const char* Help : {"-h", "--help"}) {
    EXPECT_EQ(Run(Help, Out, Err), 0);
    EXPECT_EQ(Out.rfind("Usage: vxdb-check", 0), 0u) << Out;
  }
  // "--" ends the options: a folder whose name begins with '-'; options also after the operands.
  EXPECT_EQ(Run("-- " + Db + " practice", Out, Err), 0) << Out << Err;
  EXPECT_NE(Out.find("practice: sound"), std::string::npos) << Out;
  EXPECT_EQ(Run(Db + " practice --repair", Out, Err), 0) << Out << Err;
  EXPECT_NE(Out.find("practice: sound"), std::string::npos) << Out;
  // An option that takes no value given one, an unknown one: the usage on standard error.
  for (const std::string& Wrong :
       std::vector<std::string>{"--repair=yes " + Path, "--fix " + Path, "-x " + Path}) {
    EXPECT_EQ(Run(Wrong, Out, Err), 2) << Wrong;
    EXPECT_NE(Err.find("Usage: vxdb-check"), std::string::npos) << Err;
  }
}

}  // namespace
