// The SQL tool run as a program on a temporary database directory, and its statement splitter.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/storage/private_folder.h"
#include "tools/vxdb-sql/sql_script.h"

namespace {

class SQLToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Tmpl[] = "/tmp/vxdbsqlt.XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl), nullptr);
    Root = Tmpl;
    Data = Root + "/db";
    std::filesystem::create_directories(Data);
  }
  void TearDown() override {
    std::error_code E;
    std::filesystem::remove_all(Root, E);
  }
  static std::string ReadFile(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
  }
  // Runs the program with Script as its FILE argument (or on standard input); Out and Err get
  // what it printed.
  // Env: variables for the program (a locale), Options: what comes before the folder.
  int Run(const std::string& Script, bool FromStdin = false, const std::string& Env = "",
          const std::string& Options = "") {
    const std::string In = Root + "/in.sql";
    std::ofstream(In, std::ios::binary) << Script;
    std::string Cmd = Env + " " + std::string(VXDB_SQL_EXE) + " " + Options + " " + Data +
                      (FromStdin ? " <" : " ") + In + " >" + Root + "/out.txt 2>" + Root + "/err.txt";
    const int R = std::system(Cmd.c_str());
    Out = ReadFile(Root + "/out.txt");
    Err = ReadFile(Root + "/err.txt");
    return WIFEXITED(R) ? WEXITSTATUS(R) : -1;
  }
  std::string Root, Data, Out, Err;
};

TEST_F(SQLToolTest, CreatesInsertsAndPrintsResultsAsTabSeparatedText) {
  ASSERT_EQ(Run("CREATE TABLE t (ID INTEGER, NAME CHAR(20), F FLOAT, PRIMARY KEY (ID));\n"
                "INSERT INTO t VALUES (1, 'a;b', 0.1);\n"
                "INSERT INTO t (ID, F) VALUES (2, 1e300);\n"
                "INSERT INTO t (ID, NAME) VALUES (3, 'it''s');\n"
                "UPDATE t SET F = F / 3 WHERE ID <= 2;\n"
                "SELECT ID, NAME, F FROM t ORDER BY ID;"),
            0)
      << Err;
  // NULL prints as an empty field; floats print with the digits that read back the same value.
  std::istringstream Lines(Out);
  std::vector<std::vector<std::string>> Rows;
  for (std::string L; std::getline(Lines, L);) {
    Rows.emplace_back();
    std::istringstream Fields(L);
    for (std::string F; std::getline(Fields, F, '\t');) Rows.back().push_back(F);
    if (!L.empty() && L.back() == '\t') Rows.back().push_back("");
  }
  ASSERT_EQ(Rows.size(), 9u) << Out;
  const std::vector<std::string> Affected = {"0 rows affected", "1 rows affected", "1 rows affected",
                                             "1 rows affected", "2 rows affected"};
  for (size_t I = 0; I < Affected.size(); ++I) EXPECT_EQ(Rows[I], std::vector<std::string>{Affected[I]});
  EXPECT_EQ(Rows[5], (std::vector<std::string>{"ID", "NAME", "F"}));
  ASSERT_EQ(Rows[6].size(), 3u);
  ASSERT_EQ(Rows[7].size(), 3u);
  EXPECT_EQ(Rows[6][0] + "|" + Rows[6][1], "1|a;b");
  EXPECT_EQ(std::strtod(Rows[6][2].c_str(), nullptr), 0.1 / 3) << Rows[6][2];
  EXPECT_EQ(Rows[7][0] + "|" + Rows[7][1], "2|");
  EXPECT_EQ(std::strtod(Rows[7][2].c_str(), nullptr), 1e300 / 3) << Rows[7][2];
  EXPECT_EQ(Rows[8], (std::vector<std::string>{"3", "it's", ""}));
  EXPECT_EQ(Err, "");
  // The tables stay in the directory: a second run on standard input sees them.
  ASSERT_EQ(Run("SELECT COUNT(*) AS N, MAX(ID) FROM t WHERE NAME IS NOT NULL", true), 0) << Err;
  EXPECT_EQ(Out.substr(0, Out.find('\t')), "N");
  EXPECT_EQ(Out.substr(Out.find('\n') + 1), "2\t3\n");
}

TEST_F(SQLToolTest, AnErrorStopsTheScriptWithTheEnginesMessage) {
  EXPECT_EQ(Run("CREATE TABLE t (ID INTEGER);\nINSERT INTO t VALUES (1);\nSELECT NOPE FROM t;\n"
                "INSERT INTO t VALUES (2);"),
            1);
  EXPECT_EQ(Out, "0 rows affected\n1 rows affected\n");
  EXPECT_NE(Err.find("NOPE"), std::string::npos) << Err;
  // The statement after the failing one never ran.
  ASSERT_EQ(Run("SELECT COUNT(*) FROM t;"), 0) << Err;
  EXPECT_EQ(Out.substr(Out.find('\n') + 1), "1\n");
  // A missing table and a missing directory are errors too, never a crash.
  EXPECT_EQ(Run("SELECT * FROM missing;"), 1);
  EXPECT_FALSE(Err.empty());
  Data = Root + "/none";
  EXPECT_EQ(Run("SELECT 1 FROM t;"), 1);
  EXPECT_NE(Err.find("is not a directory"), std::string::npos) << Err;
}

TEST_F(SQLToolTest, TextsPassBetweenTheTerminalsCharacterSetAndTheTablesWindows1250) {
  ASSERT_EQ(Run("CREATE TABLE student (ID INTEGER, NAME CHAR(45), PRIMARY KEY (ID));\n"
                "INSERT INTO student VALUES (1, 'Adam');\n"
                "UPDATE student SET NAME = 'Łucja Żak' WHERE ID = 1;\n"
                "SELECT NAME FROM student WHERE NAME = 'Łucja Żak';",
                false, "LC_ALL=C.UTF-8"),
            0)
      << Err;
  EXPECT_EQ(Out.substr(Out.rfind("NAME\n")), "NAME\nŁucja Żak\n");
  // The table holds the name in Windows-1250, as the program reads it.
  std::ostringstream Raw, Problems;
  ASSERT_EQ(RunSQLScript(Data, "SELECT NAME FROM student", Raw, Problems, 1045, "windows-1250"), 0)
      << Problems.str();
  EXPECT_EQ(Raw.str(),
            "NAME\n\xA3ucja \xAF"
            "ak\n");
  // The plain C locale reads and writes UTF-8 too.
  ASSERT_EQ(Run("SELECT NAME FROM student;", false, "LC_ALL=C"), 0) << Err;
  EXPECT_EQ(Out, "NAME\nŁucja Żak\n");
  // Another set: what the terminal's set lacks is a question mark.
  std::ostringstream Latin;
  ASSERT_EQ(RunSQLScript(Data, "SELECT NAME FROM student", Latin, Problems, 1045, "ISO-8859-1"), 0);
  EXPECT_EQ(Latin.str(), "NAME\n?ucja ?ak\n");
}

// A class's folder (the account nobody and its group, mode 0664, a setgid folder, as a classroom's
// is set up) changed by root with a login shell's umask: ALTER TABLE rewrites the table, whose files
// keep their owner, group and mode, and the class's account saves a row and reads it back.
TEST_F(SQLToolTest, AnAlterTableByRootKeepsTheFilesOwnerAndTheClassSavesAfterIt) {
  if (geteuid() != 0) GTEST_SKIP() << "root is needed to give the folder to the class's account";
  const uid_t Class = 65534;
  ASSERT_EQ(Run("CREATE TABLE practice (ID INTEGER, NAME CHAR(20), PRIMARY KEY (ID));\n"
                "INSERT INTO practice VALUES (1, 'first');\n"),
            0)
      << Err;
  const std::string Tmp = Root + "/tmp";
  std::filesystem::create_directories(Tmp);
  ASSERT_EQ(chmod(Tmp.c_str(), 01777), 0);
  ASSERT_EQ(chmod(Root.c_str(), 0755), 0);
  ASSERT_EQ(chown(Data.c_str(), Class, Class), 0);
  ASSERT_EQ(chmod(Data.c_str(), 02775), 0);
  for (const auto& E : std::filesystem::directory_iterator(Data)) {
    ASSERT_EQ(chown(E.path().c_str(), Class, Class), 0);
    ASSERT_EQ(chmod(E.path().c_str(), 0664), 0);
  }
  ASSERT_EQ(Run("ALTER TABLE practice ADD SCORE INTEGER;\n", false, "umask 022;"), 0) << Err;
  for (const char* F : {"practice.DAT", "practice.IDX"}) {
    struct stat St;
    ASSERT_EQ(stat((Data + "/" + F).c_str(), &St), 0) << F;
    EXPECT_EQ(St.st_uid, Class) << F;
    EXPECT_EQ(St.st_gid, Class) << F;
    EXPECT_EQ(St.st_mode & 07777, 0664u) << F;
  }
  // The class's account, as a PC of the class would: a save and a read.
  std::ofstream(Tmp + "/save.sql") << "INSERT INTO practice VALUES (2, 'second', 7);\n"
                                      "SELECT ID, NAME, SCORE FROM practice WHERE ID = 2;\n";
  const pid_t Pid = fork();
  if (Pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(Class) != 0 || setuid(Class) != 0) _exit(97);
    const std::string Cmd = "TMPDIR=" + Tmp + " " + VXDB_SQL_EXE + " " + Data + " " + Tmp + "/save.sql >" +
                            Tmp + "/out.txt 2>" + Tmp + "/err.txt";
    execl("/bin/sh", "sh", "-c", Cmd.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  EXPECT_EQ(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, 0) << ReadFile(Tmp + "/err.txt");
  EXPECT_NE(ReadFile(Tmp + "/out.txt").find("2\tsecond\t7"), std::string::npos) << ReadFile(Tmp + "/out.txt");
}

TEST_F(SQLToolTest, AFailedStatementIsNamedByItsNumberAndFirstWords) {
  EXPECT_EQ(
      Run("CREATE TABLE t (ID INTEGER, NAME CHAR(20));\n"
          "INSERT INTO t VALUES (1, 'Żaneta');\n"
          "UPDATE t\n   SET NOPE = 'Łódź', ID = 2, NAME = 'x' WHERE ID = 1 AND NAME = 'Żaneta' OR ID = 7;\n"
          "SELECT * FROM t;",
          false, "LC_ALL=C.UTF-8"),
      1);
  EXPECT_EQ(Err.rfind("vxdb-sql: statement 3 (UPDATE t SET NOPE = 'Łódź', ID = ...) failed: ", 0), 0u) << Err;
  EXPECT_NE(Err.find("NOPE"), std::string::npos) << Err;
}

TEST_F(SQLToolTest, TheCommandLineIsReadAsEveryLinuxToolReadsIt) {
  for (const char* Help : {"-h", "--help"}) {
    const std::string Cmd = std::string(VXDB_SQL_EXE) + " " + Help + " >" + Root + "/out.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(Cmd.c_str())), 0);
    EXPECT_EQ(ReadFile(Root + "/out.txt").rfind("Usage: vxdb-sql", 0), 0u);
  }
  // "--" ends the options: a folder whose name begins with '-'.
  Data = Root + "/-db";
  std::filesystem::create_directories(Data);
  Data = "-- " + Data;
  EXPECT_EQ(Run("CREATE TABLE t (ID INTEGER);"), 0) << Err;
  EXPECT_TRUE(std::filesystem::exists(Root + "/-db/t.DAT"));
  for (const char* Wrong : {"--bogus", "-x", "--help=yes"}) {
    EXPECT_EQ(Run("SELECT 1;", false, "", Wrong), 2) << Wrong;
    EXPECT_NE(Err.find("\nUsage: vxdb-sql"), std::string::npos) << Err;
  }
}

TEST_F(SQLToolTest, AFileSizeLimitIsAnErrorWithItsReasonNotAKill) {
  // More rows than fit under the limit, each committed by its own statement.
  std::string Script = "CREATE TABLE t (ID INTEGER, S CHAR(250), PRIMARY KEY (ID));\n";
  for (int I = 1; I <= 2000; ++I)
    Script += "INSERT INTO t VALUES (" + std::to_string(I) + ", '" + std::string(250, 'x') + "');\n";
  const std::string In = Root + "/in.sql";
  std::ofstream(In, std::ios::binary) << Script;
  const pid_t Pid = fork();
  if (Pid == 0) {
    // The program starts as a shell would start it: SIGXFSZ kills, and files may not grow past
    // 128 KB.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit L{128 << 10, 128 << 10};
    setrlimit(RLIMIT_FSIZE, &L);
    const int OutFd = open((Root + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int ErrFd = open((Root + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(OutFd, 1);
    dup2(ErrFd, 2);
    execl(VXDB_SQL_EXE, VXDB_SQL_EXE, Data.c_str(), In.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  Err = ReadFile(Root + "/err.txt");
  ASSERT_FALSE(WIFSIGNALED(Status)) << "killed by signal " << WTERMSIG(Status);
  EXPECT_EQ(WEXITSTATUS(Status), 1);
  EXPECT_NE(Err.find("Error writing to table '"), std::string::npos) << Err;
  EXPECT_NE(Err.find(": File too large"), std::string::npos) << Err;
}

// A vxdb-sql killed in the middle of a restructure leaves its private folder, holding part of the
// table's copy, in the temporary folder: the next program to start there removes it, and leaves
// the private folder of a program still running (this one's) with what it holds.
TEST_F(SQLToolTest, TheFolderOfAToolKilledInARestructureIsRemovedByTheNextStart) {
  const std::string Tmp = Root + "/tmp/";
  std::filesystem::create_directories(Tmp);
  // 32768 rows of 250 characters: a copy that takes a while.
  std::string Script = "CREATE TABLE big (ID INTEGER, S CHAR(250));\nINSERT INTO big VALUES (1, '" +
                       std::string(250, 'x') + "');\n";
  for (int I = 0; I < 15; ++I)
    Script += "INSERT INTO big SELECT ID + " + std::to_string(1 << I) + ", S FROM big;\n";
  ASSERT_EQ(Run(Script, false, "TMPDIR=" + Tmp), 0) << Err;
  // Each try starts a restructure and kills the program as soon as its work table is in its private
  // folder; one that ended before it was caught is tried again with another column.
  auto WorkTable = [&]() -> std::string {
    std::error_code E;
    for (const auto& F : std::filesystem::directory_iterator(Tmp, E)) {
      if (F.path().filename().string().rfind("vxdbsql.", 0) != 0) continue;
      for (const auto& T : std::filesystem::directory_iterator(F.path(), E))
        if (T.path().extension() == ".DAT") return F.path().string();
    }
    return std::string();
  };
  std::string Left;
  for (int Try = 0; Try < 10 && Left.empty(); ++Try) {
    const std::string In = Root + "/alter.sql";
    std::ofstream(In, std::ios::binary) << "ALTER TABLE big ADD X" << Try << " INTEGER;\n";
    const pid_t Pid = fork();
    if (Pid == 0) {
      setenv("TMPDIR", Tmp.c_str(), 1);
      const int Null = open("/dev/null", O_WRONLY);
      dup2(Null, 1);
      dup2(Null, 2);
      execl(VXDB_SQL_EXE, VXDB_SQL_EXE, Data.c_str(), In.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int Status = 0;
    std::string Found;
    while (waitpid(Pid, &Status, WNOHANG) == 0)
      if (!(Found = WorkTable()).empty()) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &Status, 0);
        break;
      }
    if (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) Left = Found;
  }
  ASSERT_FALSE(Left.empty()) << "no restructure was caught in the middle";
  ASSERT_TRUE(std::filesystem::exists(Left));
  std::string Live;
  {
    const char* Was = getenv("TMPDIR");
    const std::string Saved = Was != nullptr ? Was : "";
    setenv("TMPDIR", Tmp.c_str(), 1);
    TPrivateFolder Mine("vxdbsql");
    Saved.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", Saved.c_str(), 1);
    std::ofstream(Mine.Path() + "123450.DAT") << "in use";

    ASSERT_EQ(Run("SELECT COUNT(*) FROM big;", false, "TMPDIR=" + Tmp), 0) << Err;
    EXPECT_EQ(Out, "Count Of *\n32768\n");
    EXPECT_FALSE(std::filesystem::exists(Left));
    EXPECT_TRUE(std::filesystem::exists(Mine.Path() + "123450.DAT"));
    Live = Mine.Path();
  }
  // Every run that ended removed its own folder, this one's went with it: nothing is left.
  EXPECT_FALSE(std::filesystem::exists(Live));
  EXPECT_TRUE(std::filesystem::is_empty(Tmp));
}

TEST(SQLSplitTest, CutsAtSemicolonsOutsideQuotesBracketsAndComments) {
  const struct {
    std::string Script;
    std::vector<std::string> Statements;
  } Cases[] = {
      {"", {}},
      {" ;\n; ", {}},
      {"SELECT 1 FROM t", {"SELECT 1 FROM t"}},
      {"A;B;\n C ;", {"A", "B", "C"}},
      {"INSERT INTO t VALUES ('x;y', \"p;q\");D", {"INSERT INTO t VALUES ('x;y', \"p;q\")", "D"}},
      {"SELECT 'it'';s' FROM [a;b];E", {"SELECT 'it'';s' FROM [a;b]", "E"}},
      {"A /* ; */ B;C", {"A /* ; */ B", "C"}},
      // An unterminated quote keeps the rest for the engine to report.
      {"SELECT 'open; FROM t", {"SELECT 'open; FROM t"}},
      {"A /* open; ", {"A /* open;"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(SplitSQLStatements(C.Script), C.Statements) << C.Script;
}

}  // namespace
