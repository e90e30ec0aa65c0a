// The application's database as the creator builds it: every table opened through the table
// component with the index the data module selects and its master links, and the application's
// own statements run through queries under the Polish session language.
#include <cmath>
#include <set>

#include "dbengine/sql/tests/query_test_support.h"
#ifdef VX_HAVE_SCHEMA
#include "tools/vxdb-create/vxdb_schema.h"
#endif

using namespace querytest;

namespace {

class AppDatabaseTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
#ifdef VX_HAVE_SCHEMA
    TVXDatabaseOptions Options;
    Options.SharedGroup = "3";
    CreateVXDatabase(Path, Options);
    Session->SetLanguageID(1045);
#else
    // Without the creator there is no database to test, so each test of this fixture is skipped
    // rather than failed.
    GTEST_SKIP() << "built without the database creator";
#endif
  }
};

struct TTableUse {
  const char* Table;
  const char* IndexName;            // as the data module selects it by name
  const char* IndexFieldNames;      // or by fields
  std::set<std::string> Secondary;  // every secondary index the table has
};

TEST_F(AppDatabaseTest, EveryTableOpensWithTheIndexTheDataModuleAsksFor) {
  const TTableUse Uses[] = {
      {"group", "", "ID_GROUP", {}},
      {"student", "", "ID_GROUP", {"ID_GROUP"}},
      {"practice", "ID_STUDENT", "", {"ID_STUDENT", "ID_LESSON"}},
      {"statistics", "ID_PRACTICE", "", {"ID_PRACTICE"}},
      {"lesson", "ID_STUDENT", "", {"ID_STUDENT"}},
      {"exercise", "", "", {"SK1"}},
      {"statcalc", "ID_PRACTICE", "", {"ID_PRACTICE"}},
      {"netstat", "", "", {"netstat"}},
      {"course", "", "ID_STUDENT;ID_COURSE", {}},
      {"config", "", "", {}},
      {"results", "", "ID_GROUP;ID_STUDENT", {}},
      {"SESSIONS", "", "ID_GROUP;ID_STUDENT", {"ID_GROUP"}},
      {"locks", "", "ID_SESSION", {}},
      {"gallery", "", "", {}},
      {"bomber", "", "", {}},
  };
  // Guards the table list itself: adding or dropping an entry must change this count too.
  ASSERT_EQ(std::size(Uses), 15u);
  std::map<std::string, TVXDBTable*> Open;
  for (const TTableUse& U : Uses) {
    SCOPED_TRACE(U.Table);
    TVXDBTable* T = NewTable(std::string(U.Table) + ".DAT");
    // An empty string means the data module sets nothing for the table; the first character tells
    // the two cases apart.
    if (*U.IndexName) T->SetIndexName(U.IndexName);
    if (*U.IndexFieldNames) T->SetIndexFieldNames(U.IndexFieldNames);
    // Only config is opened read-only, which is what makes CanModify false below.
    if (std::string(U.Table) == "config") T->SetReadOnly(true);
    ASSERT_NO_THROW(T->Open());
    std::set<std::string> Secondary;
    // Refreshes the index definitions from the open table before they are read.
    T->IndexDefs()->Update();
    for (int I = 0; I < T->IndexDefs()->Count(); ++I) {
      TIndexDef* D = T->IndexDefs()->Items(I);
      // The primary index is left out, so the set holds secondary index names only and an empty
      // set means the table has none.
      if ((D->Options & ixPrimary) == 0) Secondary.insert(D->Name);
    }
    EXPECT_EQ(Secondary, U.Secondary);
    if (*U.IndexName) {
      EXPECT_EQ(T->IndexName(), U.IndexName);
      EXPECT_GT(T->IndexFieldCount(), 0);
    }
    if (*U.IndexFieldNames) {
      // The index found serves the fields in their order.
      std::string Fields;
      for (int I = 0; I < T->IndexFieldCount(); ++I)
        Fields += (I ? ";" : "") + T->GetIndexField(I)->FieldName();
      // Only a prefix is compared, so an index with more fields than asked still passes: asking
      // for "ID_GROUP" accepts an index on "ID_GROUP;ID_STUDENT".
      EXPECT_EQ(Fields.substr(0, std::string(U.IndexFieldNames).size()), U.IndexFieldNames);
    }
    // Each open table is kept by name for the master links below.
    Open[U.Table] = T;
  }
  EXPECT_EQ(Open["config"]->RecordCount(), 11);
  EXPECT_FALSE(Open["config"]->CanModify());

  // The master links of the data module work over these indexes: a practice row follows its
  // student, and a new statistics row takes its practice's id.
  auto* DsStudent = new TDataSource(Owner);
  DsStudent->SetDataSet(Open["student"]);
  auto* DsPractice = new TDataSource(Owner);
  DsPractice->SetDataSet(Open["practice"]);
  // A practice row follows its student over two fields, so a new practice takes both the student's
  // id and its group.
  Open["practice"]->SetMasterSource(DsStudent);
  Open["practice"]->SetMasterFields("ID_STUDENT;ID_GROUP");
  Open["statistics"]->SetMasterSource(DsPractice);
  Open["statistics"]->SetMasterFields("ID_PRACTICE");
  Open["student"]->AppendRecord({Variant(), Variant(3), Variant("Ola"), Variant(0), Variant("W")});
  // Appending on the detail fills its master fields from the current student; only CPM is set by
  // hand.
  Open["practice"]->Append();
  Open["practice"]->FieldByName("CPM")->SetAsFloat(150);
  Open["practice"]->Post();
  EXPECT_EQ(Open["practice"]->FieldByName("ID_STUDENT")->AsInteger(),
            Open["student"]->FieldByName("ID_STUDENT")->AsInteger());
  EXPECT_EQ(Open["practice"]->FieldByName("ID_GROUP")->AsInteger(), 3);
  Open["statistics"]->Append();
  Open["statistics"]->FieldByName("KEY")->SetAsInteger(97);
  Open["statistics"]->Post();
  EXPECT_EQ(Open["statistics"]->FieldByName("ID_PRACTICE")->AsInteger(),
            Open["practice"]->FieldByName("ID_PRACTICE")->AsInteger());
  // The statistics table shows only the rows of the current practice, here the single row just
  // posted.
  EXPECT_EQ(Open["statistics"]->RecordCount(), 1);
}

TEST_F(AppDatabaseTest, TheApplicationsStatementsRunThroughQueries) {
  // The group of a shared installation, as the group-set query reads it (no parameter parsing).
  TVXDBQuery* Group = NewQuery();
  // With parameter checking off the text is not scanned for ':' names and no parameter list is
  // made.
  Group->SetParamCheck(false);
  Group->SetAutoCalcFields(false);
  Group->SQL()->SetText("select cast(value as integer) as ID_GROUP from config where param = 'group'");
  Group->Open();
  EXPECT_EQ(FieldNames(Group), (std::vector<std::string>{"ID_GROUP"}));
  EXPECT_EQ(Group->FieldByName("ID_GROUP")->DataType(), ftInteger);
  // The 3 is the shared group given to the creator in SetUp, read back from config as text and
  // cast to an integer.
  EXPECT_EQ(Rows(Group), (TRows{{"3"}}));

  // Students with Polish names, practices and per-key rows, written through parameters.
  TVXDBQuery* Ins = NewQuery("insert into student (ID_GROUP, NAME, SEX) values (:g, :n, :s)");
  // One parsed statement is run five times; each ExecSQL reads the parameter values set just
  // before it.
  for (const char* Name : {"Zenon",
                           "\xAF"
                           "aneta",
                           "\xA3ucja", "Lena", "Adam"}) {
    Ins->ParamByName("g")->SetAsInteger(3);
    Ins->ParamByName("n")->SetAsString(Name);
    Ins->ParamByName("s")->SetAsString("M");
    Ins->ExecSQL();
  }
  // The non-ASCII names are expected among the letters rather than after "Zenon", where plain byte
  // order would put them, so this checks the session language's collation.
  EXPECT_EQ(Select("select NAME from student order by NAME"), (TRows{{"Adam"},
                                                                     {"Lena"},
                                                                     {"\xA3ucja"},
                                                                     {"Zenon"},
                                                                     {"\xAF"
                                                                      "aneta"}}));
  // The brackets mark DATE as a column name; ID_GROUP is written into the text, not passed as a
  // parameter.
  Ins->SQL()->SetText(
      "insert into practice (CPM, [DATE], ID_GROUP, ID_STUDENT, ACCURACY, DURATION) values (:cpm, :d, 3, :s, "
      ":acc, "
      ":dur)");
  const struct {
    double Cpm, Acc, Dur;
    int Student;
  } Practices[] = {{120.5, 97, 61.4, 1}, {140, 98.5, 3600.2, 1}, {90, 91, 30, 2}};
  for (auto& P : Practices) {
    Ins->ParamByName("cpm")->SetAsFloat(P.Cpm);
    Ins->ParamByName("d")->SetAsDate(EncodeDate(2025, 3, 1));
    Ins->ParamByName("s")->SetAsInteger(P.Student);
    Ins->ParamByName("acc")->SetAsFloat(P.Acc);
    Ins->ParamByName("dur")->SetAsFloat(P.Dur);
    Ins->ExecSQL();
    EXPECT_EQ(Ins->RowsAffected(), 1);
  }
  Ins->SQL()->SetText("insert into netstat values (:s, :p, :k, :n, :c, :cpm, :acc)");
  const struct {
    int S, P, K;
    const char* N;
    double Cpm, Acc;
  } Keys[] = {{1, 2, 97, "a", 120.5, 0.5}, {1, 2, 32, " ", 300, 0.25}, {1, 2, 101, "e", 80.5, 0.5},
              {1, 2, 105, "i", 90.5, 0.9}, {1, 2, 13, "", 10, 0.1},    {1, 1, 97, "a", 100, 0.4},
              {2, 3, 122, "z", 50.5, 0.2}};
  for (auto& K : Keys) {
    Ins->ParamByName("s")->SetAsInteger(K.S);
    Ins->ParamByName("p")->SetAsInteger(K.P);
    // The key goes in as a small integer; the empty name of key 13 is passed like any other text.
    Ins->ParamByName("k")->SetAsSmallInt(static_cast<int16_t>(K.K));
    Ins->ParamByName("n")->SetAsString(K.N);
    Ins->ParamByName("c")->SetAsInteger(3);
    Ins->ParamByName("cpm")->SetAsFloat(K.Cpm);
    Ins->ParamByName("acc")->SetAsFloat(K.Acc);
    Ins->ExecSQL();
  }

  // The weakest keys of the last practice.
  EXPECT_EQ(Select("select max(id_practice) x from netstat where id_student = 1"), (TRows{{"2"}}));
  // Keys 13 and 32 are left out; ordering by acc then cpm puts 101 (0.5, 80.5) before 97 (0.5,
  // 120.5), and 105 (0.9) last.
  EXPECT_EQ(
      Select("select key, cpm, acc from netstat where id_student = 1 and id_practice = 2 and key not in "
             "(13,32) order by acc, cpm"),
      (TRows{{"101", "80.5", "0.5"}, {"97", "120.5", "0.5"}, {"105", "90.5", "0.9"}}));
  // The old key history of a practice.
  EXPECT_EQ(Select("select * from netstat where id_student = 2 and id_practice = 3"),
            (TRows{{"2", "3", "122", "z", "3", "50.5", "0.2"}}));
  // The certificate's last practice, its speed and accuracy.
  TVXDBQuery* Last = NewQuery("select max(id_practice) as id_practice from practice where id_student = 1");
  Last->Open();
  const int Id = Last->FieldByName("id_practice")->AsInteger();
  EXPECT_EQ(Id, 2);
  // The query is closed before its text is replaced; the id found is then written into the new
  // text as digits, giving "id_practice =2".
  Last->Close();
  Last->SQL()->SetText("select * from practice where id_student = 1 and id_practice =" + std::to_string(Id));
  Last->Open();
  // Practice 2 of student 1 is the second row of the Practices table, with 140 and 98.5.
  EXPECT_DOUBLE_EQ(Last->FieldByName("cpm")->AsFloat(), 140);
  EXPECT_DOUBLE_EQ(Last->FieldByName("accuracy")->AsFloat(), 98.5);
  EXPECT_EQ(Last->FieldByName("DATE")->AsDateTime(), EncodeDate(2025, 3, 1));
  // The statistics chart, a four-line text with a parameter.
  TVXDBQuery* Chart = NewQuery();
  // The four added lines are joined and parsed together, so the one parameter is found across
  // them.
  Chart->SQL()->Add("SELECT key, cpm, acc ");
  Chart->SQL()->Add("FROM netstat");
  Chart->SQL()->Add("WHERE id_practice = :id_practice");
  Chart->SQL()->Add("ORDER BY key");
  ASSERT_EQ(Chart->ParamCount(), 1);
  Chart->ParamByName("id_practice")->SetAsInteger(2);
  Chart->Open();
  // Only practice 2's five keys come back, ordered by key; the row of practice 1 with key 97 is
  // not among them.
  EXPECT_EQ(Rows(Chart), (TRows{{"13", "10", "0.1"},
                                {"32", "300", "0.25"},
                                {"97", "120.5", "0.5"},
                                {"101", "80.5", "0.5"},
                                {"105", "90.5", "0.9"}}));
  // The count and time of a student's practices.
  TVXDBQuery* Count = NewQuery("select count(*) cnt, sum(duration) dur from practice where id_student = 1");
  Count->Open();
  EXPECT_EQ(Count->FieldByName("cnt")->AsInteger(), 2);
  // The sum of two floating durations is compared with a tolerance rather than exactly.
  EXPECT_NEAR(Count->FieldByName("dur")->AsFloat(), 3661.6, 1e-9);
}

}  // namespace
