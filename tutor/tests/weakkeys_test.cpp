// The weakest keys that the exercise selection and the games page suggest: read back from the
// per-key figures of the student's last exercise in netstat, worst first.
#include "tutor/WeakKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "tutor/DataModule.h"
#include "tutor/TempStat.h"
#include "tutor/tests/install_fixture.h"

namespace {

class WeakKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TInstallOptions O;
    O.SharedGroup = "1";
    Folder = std::make_unique<TInstallFolder>(O);
    SetProgramFolder(Folder->Path());
    Student = Folder->AddStudent("Ala", 1, "W");
  }
  void TearDown() override {
    if (Dm) Dm->Close();
    Dm.reset();
    SetProgramFolder("");
  }
  TDM* Open() {
    Dm.reset(Folder->OpenDataModule());
    return Dm.get();
  }
  // The netstat rows of one practice: key, cpm, accuracy.
  void Practice(int Who, int Id, const std::vector<std::tuple<int, int, int>>& Keys) {
    std::vector<std::string> Sql;
    for (const auto& [Key, Cpm, Acc] : Keys)
      Sql.push_back(
          Format("INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES (%d, %d, %d, "
                 "10, %d, %d)",
                 {Who, Id, Key, Cpm, Acc}));
    Folder->Exec(Sql);
  }

  std::unique_ptr<TInstallFolder> Folder;
  std::unique_ptr<TDM> Dm;
  int Student = -1;
};

TEST(KeysToText, EachKeyFollowedByABlankWithEnterAndTheBlankNamed) {
  struct TCase {
    std::string Keys, Text;
  };
  for (const TCase& C :
       {TCase{std::string("a") + char(32), "a Sp "}, TCase{std::string("x") + char(13) + "y", "x En y "},
        TCase{"kajf", "k a j f "}, TCase{"", ""}})
    EXPECT_EQ(KeysToText(C.Keys), C.Text) << C.Keys;
}

TEST_F(WeakKeysTest, TheLastPracticesKeysWorstFirstWithoutEnterAndBlank) {
  struct TCase {
    const char* What;
    std::vector<std::tuple<int, int, int>> Older, Last;  // key, cpm, accuracy
    std::string All, Top;
  };
  const std::vector<TCase> Cases = {
      {"no practice", {}, {}, "", ""},
      {"lowest accuracy first, the slower first on equal accuracy; the older practice not looked at",
       {{'d', 10, 1}},
       {{'a', 120, 90},
        {'s', 90, 90},
        {13, 10, 1},
        {32, 10, 1},
        {'d', 200, 99},
        {'f', 150, 95},
        {'j', 150, 97},
        {'k', 150, 98}},
       "safjkd",
       "safj"},
      {"only Enter and the blank", {}, {{13, 10, 1}, {32, 10, 1}}, "", ""},
      {"two keys: both suggested", {}, {{'a', 100, 50}, {'s', 100, 60}}, "as", "as"},
      // A code outside 1..255 stands for the character of its low byte; one whose low byte is
      // Enter, the blank or 0 (no key) is left out like them.
      {"codes outside 1..255 by their low byte",
       {},
       {{300, 10, 10},
        {269, 10, 11},
        {0x105, 10, 12},
        {'a', 10, 13},
        {288, 10, 14},
        {0xB9, 10, 15},
        {256, 10, 16},
        {-1, 10, 17},
        {0, 10, 18},
        {-200, 10, 19}},
       std::string(",\x05") + "a\xB9\xFF" + "8",
       std::string(",\x05") + "a\xB9"},
  };
  TDM* D = Open();
  int Next = 1;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const int Who = Folder->AddStudent("Ola", 1, "W");
    if (!C.Older.empty()) Practice(Who, Next++, C.Older);
    if (!C.Last.empty()) Practice(Who, Next++, C.Last);
    const TWeakKeys K = FindWeakKeys(D, Who);
    EXPECT_EQ(K.All, C.All);
    EXPECT_EQ(K.Top, C.Top);
  }
  // Another student's practice is not his; nobody logged on and no open database find nothing.
  Practice(Student, Next++, {{'z', 10, 10}});
  EXPECT_EQ(FindWeakKeys(D, Student).All, "z");
  EXPECT_EQ(FindWeakKeys(D, -1).All, "");
  EXPECT_EQ(FindWeakKeys(nullptr, Student).All, "");
}

// What the statistics store after an exercise is what the suggestion reads.
TEST_F(WeakKeysTest, AnExerciseJustSavedGivesItsWorstKeys) {
  TDM* D = Open();
  ASSERT_EQ(D->Logon(1, Student), 0);
  ASSERT_TRUE(D->TbStudent->Locate("ID_STUDENT", Student, 0));
  TStatList L(1, 1, "", "lesson.txt", "Alfa");
  // 'k' typed wrong once of twice, 'j' right but slow, 'a' right and fast; Enter and the blank
  // typed wrong are never suggested.
  const std::vector<std::tuple<char, char, int>> Keys = {{'a', 'a', 0},    {'k', 'l', 200}, {'k', 'k', 200},
                                                         {'j', 'j', 900},  {'a', 'a', 100}, {' ', 'x', 200},
                                                         {'\r', 'x', 200}, {'a', 'a', 100}};
  for (const auto& [Expected, Typed, Interval] : Keys) L.AddKeystroke(Expected, Typed, Interval);
  const TSaveOutcome O = L.SaveStatistics(D);
  ASSERT_TRUE(O.Saved) << O.Error;
  const TWeakKeys K = FindWeakKeys(D, Student);
  EXPECT_EQ(K.All, "kja");
  EXPECT_EQ(K.Top, "kja");
}

}  // namespace
