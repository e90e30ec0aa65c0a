// Defaults of new records on every path that makes one: the cursor's new record, SQL INSERT with
// values or from a SELECT, the table component's and a live query's insert. A table made by an
// earlier engine may hold a default its field cannot hold (a decimal too large for its decimals):
// a record that asks for it is refused with the field and the default named, never stored with an
// empty field in its place; a record that gives the field a value of its own is not.
#include <vector>

#include "dbengine/sql/tests/query_test_support.h"
#include "dbengine/storage/components/engine_bridge.h"
#include "dbengine/storage/tests/old_defaults.h"
#include "platform/core/finally.h"

using namespace querytest;

namespace {

const std::string kRefused =
    "VXDB Engine Error # 10006 Invalid default, min or max validity check, or expression specified for 'P' "
    "in "
    "table 'price.DAT': its default '1E14' cannot be stored in the field";

class InsertDefaultsTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    Exec(
        {"CREATE TABLE price (ID INTEGER, P DECIMAL(18,4) DEFAULT '1', Q INTEGER DEFAULT '5', PRIMARY KEY "
         "(ID))",
         "INSERT INTO price VALUES (1, 2, 1)"});
    // Changed while nothing of this process holds the table, as another program would find it.
    Database->Close();
    ASSERT_TRUE(StoreOldDefault(Path + "price.DAT", "P", "1E14"));
  }
  TRows Prices() { return Select("SELECT ID, P, Q FROM price ORDER BY ID"); }
};

TEST_F(InsertDefaultsTest, OnEveryPathARecordAskingForADefaultItsFieldCannotHoldIsRefused) {
  using TPath = std::function<void()>;
  const std::pair<std::string, TPath> Paths[] = {
      {"the cursor's new record",
       [&] {
         TDataSession* S = EngNewSession();
         TDataDirectory* D = EngOpenDirectory(S, "db", Path);
         TDataCursor* C = EngNewCursor(D);
         TFinally Free([&] {
           EngFreeCursor(C);
           EngCloseDirectory(D);
           EngFreeSession(S);
         });
         TEngCursorOptions O;
         O.TableName = "price";
         EngOpenCursor(C, O);
         std::vector<uint8_t> B(static_cast<size_t>(EngRecordBufferSize(C)));
         EngInitRecord(C, B.data());
         EngInsertRecord(C, B.data());
       }},
      {"INSERT with values", [&] { Exec({"INSERT INTO price (ID) VALUES (2)"}); }},
      {"INSERT from a SELECT", [&] { Exec({"INSERT INTO price (ID, Q) SELECT ID + 10, Q FROM price"}); }},
      {"the table component's Insert",
       [&] {
         TVXDBTable* T = NewTable("price");
         T->Open();
         T->Insert();
       }},
      {"the table component's Append",
       [&] {
         TVXDBTable* T = NewTable("price");
         T->Open();
         T->Append();
       }},
      {"a live query, refused as it opens",
       [&] {
         TVXDBQuery* Q = NewQuery("SELECT * FROM price");
         Q->SetRequestLive(true);
         Q->Open();
         Q->Insert();
       }},
  };
  for (const auto& [What, Run] : Paths) {
    SCOPED_TRACE(What);
    EXPECT_EQ(Raised(Run).second, kRefused);
    EXPECT_EQ(Prices(), (TRows{{"1", "2", "1"}}));
  }
  // A record that gives the field a value of its own does not ask for its default.
  Exec({"INSERT INTO price (ID, P) VALUES (2, 7)", "INSERT INTO price (ID, P) VALUES (3, NULL)",
        "INSERT INTO price VALUES (4, 8, 9)",
        "INSERT INTO price (ID, P) SELECT ID + 10, P FROM price WHERE ID < 3"});
  // Q's default is asked for and stored; P takes what the statement gives, a NULL as well.
  EXPECT_EQ(Prices(), (TRows{{"1", "2", "1"},
                             {"2", "7", "5"},
                             {"3", "", "5"},
                             {"4", "8", "9"},
                             {"11", "2", "5"},
                             {"12", "7", "5"}}));
}

// A refused insert of the dataset leaves it browsing the records it showed, on the record it was on.
TEST_F(InsertDefaultsTest, AComponentWhoseInsertIsRefusedKeepsShowingItsRecords) {
  Exec({"INSERT INTO price (ID, P) VALUES (2, 7)", "INSERT INTO price (ID, P) VALUES (3, 8)"});
  TVXDBTable* T = NewTable("price");
  T->Open();
  for (bool Append : {false, true}) {
    SCOPED_TRACE(Append ? "Append" : "Insert");
    T->First();
    T->Next();
    EXPECT_EQ(Raised([&] { Append ? T->Append() : T->Insert(); }).second, kRefused);
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(T->FieldByName("ID")->AsString(), "2");
    EXPECT_EQ(Rows(T), (TRows{{"1", "2", "1"}, {"2", "7", "5"}, {"3", "8", "5"}}));
  }
}

}  // namespace
