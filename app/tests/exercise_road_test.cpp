// The road of one exercise through the pages: the selection lists and the weakest keys, the
// lesson screen typed with real key input on an injected clock, the results screen, and what is
// stored. The pages run in a small host window; the database is an installation folder's.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>

#include "app/CommentBuilder.h"
#include "app/HTMLInstruction.h"
#include "app/Keyboard.h"
#include "app/LessonHtml.h"
#include "app/ResultsForm.h"
#include "app/SelectForm.h"
#include "app/StdLesson.h"
#include "app/TypingTable.h"
#include "controls/fileedit.h"
#include "controls/slider.h"
#include "controls/spinedit.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "dbengine/storage/file_layer.h"
#include "dx/dxsound.h"
#include "htmlview/framview.h"
#include "htmlview/htmlview.h"
#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "platform/core/sysutils.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/testing.h"
#include "services/OptionsReg.h"
#include "services/ZLIBArchive.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "skinpages/SkinPage.h"
#include "tutor/DataModule.h"
#include "tutor/KeybList.h"
#include "tutor/Levels.h"
#include "tutor/ResourceNames.h"
#include "tutor/tests/install_fixture.h"
#include "tutor/tests/test_host.h"

namespace {

uint32_t FakeNow = 0;
uint32_t FakeTick() {
  return FakeNow;
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  ForceDirectories(ExtractFilePath(Path));
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// A short PCM wave (8-bit mono) for the lesson's sound archive.
std::string MakeWave() {
  const uint32_t N = 800;
  std::string W = "RIFF";
  auto U32 = [&](uint32_t V) {
    for (int I = 0; I < 4; ++I) W += static_cast<char>((V >> (8 * I)) & 0xFF);
  };
  auto U16 = [&](uint16_t V) {
    W += static_cast<char>(V & 0xFF);
    W += static_cast<char>(V >> 8);
  };
  U32(36 + N);
  W += "WAVEfmt ";
  U32(16);
  U16(1);
  U16(1);
  U32(8000);
  U32(8000);
  U16(1);
  U16(8);
  W += "data";
  U32(N);
  for (uint32_t I = 0; I < N; ++I) W += static_cast<char>(I % 16 < 8 ? 0x60 : 0xA0);
  return W;
}

class ExerciseRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TInstallOptions O;
    O.SharedGroup = "1";
    Folder = std::make_unique<TInstallFolder>(O);
    const std::string P = Folder->Path();
    SetProgramFolder(P);
    FreePrgReg();
    PrgReg = new TPrgReg(Folder->IniPath());
    // The pages show the shipped texts, as a user sees them.
    TInstallFolder::LoadShippedMessages();
    Texts = std::make_unique<TZLBArchive>();
    ASSERT_TRUE(Texts->OpenArchive(P + vx::res::kInterfaceArchive));
    SetPageArchive(Texts.get());
    // One layout whose keys cover the home row, e and the two end keys.
    std::string Keys, Chars;
    int X = 0;
    for (const char* K : {"1A", "1S", "1D", "1F", "1J", "1K", "1L", "1;", "2E", "SP", "EN"}) {
      Keys += std::string(K) + ";" + std::to_string(10 + X) + ";20;40;40\r\n";
      X += 50;
    }
    for (const char* C :
         {"a 1A", "s 1S", "d 1D", "f 1F", "j 1J", "k 1K", "l 1L", "; 1;", "e 2E", "  SP", "\xB6 EN"})
      Chars += std::string(C) + "\r\n";
    WriteBytes(P + "keyboards.zlb",
               MakeArchive({{"keyboards.txt", "Polska;kb.bmp;kbf.bmp;keys.txt;chars.txt\r\n"},
                            {"kb.bmp", MakeTestBmp(638, 210, 0xE0E0E0, false)},
                            {"kbf.bmp", MakeTestBmp(638, 210, 0xC0E0C0, false)},
                            {"keys.txt", Keys},
                            {"chars.txt", Chars}},
                           false));
    std::string Words;
    for (const char* W : {"sad", "fad", "las", "kasa", "sala", "lek", "dal", "jad", "fala", "ale", "jeleda",
                          "falka", "sakle", "kefal", "lasek", "deska", "jesa", "kasza"})
      Words += std::string(W) + "\r\n";
    WriteBytes(P + "vx.zlb", MakeArchive({{"levels.txt", "[levels]\r\n"}, {"words.txt", Words}}, false));
    WriteBytes(P + "sounds.zlb", MakeArchive({{"metronom1.wav", MakeWave()},
                                              {"error1.wav", MakeWave()},
                                              {"enter1.wav", MakeWave()},
                                              {"key1.wav", MakeWave()}},
                                             false));
    WriteBytes(P + "courses/full/l_b.txt", "#title=Beta\r\nfdsa\r\n");
    WriteBytes(P + "courses/full/L_A.TXT", "#title=Alfa\r\nasdf jkl;\r\nfdsa ;lkj\r\n");
    WriteBytes(P + "courses/texts/mt_1.txt", "#title=Tekst\r\n#HTMLInfo=help/mt_1.htm\r\nala ma kota\r\n");
    WriteBytes(P + "help/mt_1.htm", "<html><body><p>Opis tekstu</p></body></html>");
    for (const char* H : {"help/exerc_tab.htm", "help/text_tab.htm", "help/fingers_tab.htm"})
      WriteBytes(P + H, "<html><body><p>Zak\xB3\x61\x64ka</p></body></html>");
    KeybList = new TKeybList(P + "keyboards.zlb");
    TStringList Levels;
    Levels.SetText(
        "cpm1=0,100,wolno,x\ncpm2=100,-1,szybko,x\nacc1=0,90,s\xB3\x61\x62o,x\nacc2=90,-1,dobrze,x\n");
    LoadLevelsFromLines(Levels);

    Student = Folder->AddStudent("Ala", 1, "W");
    DM = Folder->OpenDataModule();
    ASSERT_EQ(DM->Logon(1, Student), 0);

    OldTick = SetTickSource(FakeTick);
    FakeNow = 1000;
    RegisterExercisePages();
    RegisterPageFactory(TPageId::Main, [] { return new TForm(nullptr); });
    Host = new TTestHost(nullptr);
    Host->Show();
    vxtest::Pump();
  }

  void TearDown() override {
    delete Host;
    vxtest::Pump();
    SetTickSource(OldTick);
    if (DM) {
      DM->Close();
      delete DM;
      DM = nullptr;
    }
    delete KeybList;
    KeybList = nullptr;
    SetPageArchive(nullptr);
    Texts.reset();
    Translations->Lines().Clear();
    FreePrgReg();
    SetProgramFolder("");
  }

  TSelectForm* OpenSelect() {
    Host->ShowPage(TPageId::Select);
    vxtest::Pump();
    return dynamic_cast<TSelectForm*>(Host->FindPage(TPageId::Select));
  }
  // The lesson page opened over the selection, as its start does.
  TStdLessonForm* OpenLesson(TSelectForm* S) {
    Host->SetReturnPage(S);
    Host->ShowPage(TPageId::StdLesson);
    return Lesson();
  }
  TStdLessonForm* Lesson() const { return dynamic_cast<TStdLessonForm*>(Host->FindPage(TPageId::StdLesson)); }
  TSelectForm* Selection() const { return dynamic_cast<TSelectForm*>(Host->FindPage(TPageId::Select)); }
  // The first lesson of the course list started from the selection, as its start button does.
  TStdLessonForm* StartFirstLesson() {
    TSelectForm* S = OpenSelect();
    S->ListBox1->SetItemIndex(0);
    S->Button2Click(nullptr);
    vxtest::Pump();
    return Lesson();
  }
  TResultsForm* Results() const { return dynamic_cast<TResultsForm*>(Host->FindPage(TPageId::Results)); }

  // One key into the lesson's table, StepMs after the one before; '\n' is Enter, '\b' backspace.
  void Key(char C, uint32_t StepMs = 200) {
    FakeNow += StepMs;
    TTypingTable* T = Lesson()->Table;
    if (C == '\n')
      vxtest::KeyStroke(T, VK_RETURN, "\r");
    else if (C == '\b')
      vxtest::KeyStroke(T, VK_BACK, "\b");
    else if (C == ';')
      vxtest::KeyStroke(T, VK_OEM_1, ";");
    else
      vxtest::TypeText(T, Cp1250ToUtf8(std::string(1, C)));
  }
  void Keys(const std::string& S, uint32_t StepMs = 200) {
    for (char C : S) {
      if (!Lesson()) return;  // finished
      Key(C, StepMs);
    }
  }
  // Types the whole exercise on view as it stands, the characters at the positions Wrong (counted
  // over the keys) mistyped.
  int TypeExercise(const std::set<int>& Wrong) {
    TTypingTable* T = Lesson()->Table;
    std::string All;
    for (int L = 0; L < T->SourceLines->Count(); ++L) All += T->SourceLines->Strings(L) + "\n";
    for (int I = 0; I < static_cast<int>(All.size()); ++I) {
      char C = All[I];
      if (Wrong.count(I)) C = C == 'q' ? 'z' : 'q';
      Key(C);
    }
    vxtest::Pump();
    return static_cast<int>(All.size());
  }
  // The first lesson of the course list typed without a mistake; its save gets one transaction,
  // OnSaveStep (when given) runs at each of its steps.
  void TypeFirstLessonSavedOnce(std::function<void(const std::string&)> OnSaveStep = nullptr) {
    ASSERT_NE(StartFirstLesson(), nullptr);
    Lesson()->StatList->MaxAttempts = 1;
    if (OnSaveStep) Lesson()->StatList->OnSaveStep = std::move(OnSaveStep);
    Keys("asdf jkl;\nfdsa ;lkj\n");
    vxtest::Pump();
  }
  std::string Caption(TLabel* L) const { return Cp1250ToUtf8(L->Caption()); }
  std::vector<std::string> Rows(const std::string& T, const std::string& F) const {
    return Folder->Rows(T, F);
  }

  std::unique_ptr<TInstallFolder> Folder;
  std::unique_ptr<TZLBArchive> Texts;  // the pages' archive: the fixture's pictures, the shipped texts
  int Student = -1;
  TTestHost* Host = nullptr;
  TTickSource OldTick = nullptr;
};

TEST_F(ExerciseRoadTest, ALessonFileTypedWithThreeErrorsIsStoredAndShownOnTheResultsScreen) {
  TSelectForm* S = OpenSelect();
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->ListBox1->Count(), 2);
  EXPECT_EQ(S->ListBox1->Items()->Strings(0), "Alfa");  // L_A.TXT before l_b.txt, under their titles
  EXPECT_EQ(S->ListBox1->Items()->Strings(1), "Beta");
  // No exercise yet: the home row stands for the weakest keys.
  EXPECT_EQ(S->Keys1Label->Caption(), "a s d f j k l ; ");
  EXPECT_EQ(S->Keys2Label->Caption(), "a s d f j k l ; ");
  // The clock runs over the 49-day wrap of the millisecond counter during the exercise.
  FakeNow = 0xFFFFFFFFu - 1500;
  S->ListBox1->SetItemIndex(0);
  ASSERT_TRUE(S->ListBox1->OnDblClick);
  S->ListBox1->OnDblClick(S->ListBox1);
  vxtest::Pump();
  ASSERT_NE(Lesson(), nullptr);
  EXPECT_EQ(Host->Shown(), Lesson());
  EXPECT_TRUE(vxtest::HasFocus(Lesson()->Table));
  EXPECT_TRUE(Host->Waves.empty());  // the announcement of the first key plays nothing

  // Wrong: 'x' for d, 'z' for l, 'q' for j; every key 200 ms after the one before.
  Keys("asxf jkz;\nfdsa ;lk");
  Lesson()->Timer1Timer(nullptr);  // the labels follow once a second
  EXPECT_EQ(Caption(Lesson()->ErrorsLabel), "2");
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/lesson_screen.png");
  Keys("q\n");
  vxtest::Pump();
  EXPECT_EQ(Lesson(), nullptr);  // freed once the key handler had returned
  TResultsForm* R = Results();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(Host->Shown(), R);
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/results_screen.png");

  // 19 keys counted (the first starts the clock), 3 wrong, 0.2 s each: the program's decimal comma.
  EXPECT_EQ(Caption(R->LabelAccuracy), "84,21 %");
  EXPECT_EQ(Caption(R->LabelSpeed), "300,00 zn./min");
  EXPECT_EQ(Caption(R->LabelDuration), "00 min, 04 sec");
  EXPECT_EQ(Caption(R->LabelErrors), "3");
  EXPECT_EQ(Caption(R->LabelSpeedLevel), "szybko");
  EXPECT_EQ(Caption(R->LabelAccuracyLevel), "słabo");
  EXPECT_NE(R->Memo1->Text().find("200"), std::string::npos) << "only the comment on too short an exercise";
  EXPECT_EQ(R->Memo1->Lines()->Count(), 1);

  const auto Practice = Rows(
      "practice", "ID_PRACTICE;ID_STUDENT;COUNT;ERRORS;DURATION;CPM;TYPE;ID_LESSON;FILENAME;DESC;PARAMETERS");
  ASSERT_EQ(Practice.size(), 1u);
  const std::string N = Practice[0].substr(0, Practice[0].find('|'));
  EXPECT_EQ(Practice[0], N + "|" + IntToStr(Student) + "|19|3|3,8|300|1|1|L_A.TXT|Alfa|Lekcje kursu");
  EXPECT_EQ(Rows("results", "ID_STUDENT;ID_PRACTICE;ERRORS"),
            (std::vector<std::string>{IntToStr(Student) + "|" + N + "|3"}));
  const auto Calc = Rows("statcalc", "KEY");
  EXPECT_EQ(std::set<std::string>(Calc.begin(), Calc.end()),
            (std::set<std::string>{"97", "115", "100", "102", "32", "106", "107", "108", "59", "13"}));
  EXPECT_EQ(Calc.size(), 10u);
  const auto Net = Rows("netstat", "ID_PRACTICE");
  EXPECT_EQ(Net, std::vector<std::string>(10, N));
  // What the session row reported on the way: the selection, the lesson, the results.
  std::vector<std::string> Pings;
  for (const std::string& P : Host->Pings) Pings.push_back(Cp1250ToUtf8(P));
  EXPECT_EQ(Pings, (std::vector<std::string>{"wybór ćwiczeń||", "Lekcje kursu|Alfa|", "wyniki||"}));
  EXPECT_EQ(Rows("SESSIONS", "INFO1"), (std::vector<std::string>{"wyniki"}));

  // Closing the results brings the selection back.
  R->BtnClose->OnClick(R->BtnClose);
  vxtest::Pump();
  EXPECT_EQ(Host->Shown(), S);
  EXPECT_EQ(Results(), nullptr);
}

// The learner picks a lesson by its name: every list of the selection page shows each of the
// installation's names whole, not cut at the list's edge.
TEST_F(ExerciseRoadTest, EveryLessonsWholeNameFitsItsList) {
  const std::filesystem::path Built = std::filesystem::path(VX_DIST_DIR) / "courses";
  if (!std::filesystem::exists(Built / "full")) GTEST_SKIP() << "the installation's lessons are not built";
  for (const char* Kind : {"full", "poems", "fingers", "texts"}) {
    const std::filesystem::path To = std::filesystem::path(Folder->Path()) / "courses" / Kind;
    std::filesystem::remove_all(To);
    std::filesystem::create_directories(To);
    for (const auto& E : std::filesystem::directory_iterator(Built / Kind))
      if (E.is_regular_file()) std::filesystem::copy_file(E.path(), To / E.path().filename());
  }
  TSelectForm* S = OpenSelect();
  ASSERT_NE(S, nullptr);
  for (TListBox* L : {S->ListBox1, S->ListBox3, S->ListBox4, S->ListBox2}) {
    const int Count = L->Items()->Count();
    EXPECT_GT(Count, 0) << L->Name();
    TBitmap Measure;
    Measure.SetSize(10, 10);
    Measure.Canvas()->Font()->Assign(*L->Font());
    const int Line = Measure.Canvas()->TextHeight("Ag");
    // The text's margins, and the scroll bar when the items are more than the list holds.
    const int Room = L->ClientWidth() - 8 - (Count * (Line + 2) > L->ClientHeight() ? 20 : 0);
    for (int I = 0; I < Count; ++I)
      EXPECT_LE(Measure.Canvas()->TextWidth(L->Items()->Strings(I)), Room)
          << L->Name() << ": " << Cp1250ToUtf8(L->Items()->Strings(I));
  }
  S->ListBox1->SetItemIndex(16);
  vxtest::Pump();
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/select_screen_lessons.png");
}

TEST_F(ExerciseRoadTest, WeakestKeysComeFromTheLastExerciseAndFeedBothGenerators) {
  // The student's last practice (7) with its per-key figures; an older one (3) must not count.
  std::vector<std::string> Sql;
  auto Row = [&](int Practice, int Key, int Cpm, int Acc) {
    Sql.push_back(Format(
        "INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES (%d, %d, %d, 10, %d, %d)",
        {Student, Practice, Key, Cpm, Acc}));
  };
  Row(3, 'd', 10, 1);
  for (auto [K, Cpm, Acc] : std::vector<std::tuple<int, int, int>>{{13, 50, 10},
                                                                   {32, 50, 10},
                                                                   {'k', 150, 50},
                                                                   {'j', 120, 60},
                                                                   {'a', 100, 60},
                                                                   {'f', 150, 90},
                                                                   {'s', 150, 95}})
    Row(7, K, Cpm, Acc);
  Folder->Exec(Sql);
  TSelectForm* S = OpenSelect();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Keys1Label->Caption(), "k a j f s ");
  EXPECT_EQ(S->Keys2Label->Caption(), "k a j f ");

  // The letter count is clamped when the edit is left.
  for (auto [Typed, Count] :
       std::vector<std::pair<std::string, int>>{{"5", 30}, {"5000", 1000}, {"250", 250}}) {
    S->VxSpinEdit1->SetCaption(Typed);
    S->VxSpinEdit1->OnExit(S->VxSpinEdit1);
    EXPECT_EQ(S->VxSpinEdit1->Value(), Count) << Typed;
  }

  struct TCase {
    bool Words;
    int Kind;
    const char* Desc;
  };
  for (const TCase& C : {TCase{true, 2, "Generator słów"}, TCase{false, 3, "Generator liter"}}) {
    SCOPED_TRACE(C.Desc);
    S->ShowTab(1);
    S->VxSpinEdit1->SetValue(200);
    (C.Words ? S->RadioWords : S->RadioRandom)->SetChecked(true);
    S->Button2Click(nullptr);
    vxtest::Pump();
    ASSERT_NE(Lesson(), nullptr);
    ASSERT_EQ(Lesson()->StatList->Kind, C.Kind);
    EXPECT_EQ(Lesson()->StatList->Parameters, "easdfjkl; asdfjkl;e");
    EXPECT_EQ(Lesson()->StatList->LessonId, 0);
    EXPECT_EQ(Cp1250ToUtf8(Lesson()->Info), "easdfjkl; ; asdfjkl;e ; 200");
    const std::size_t Before = Rows("practice", "ID_PRACTICE").size();
    const int Typed = TypeExercise({3, 10, 17});
    ASSERT_EQ(Lesson(), nullptr);
    ASSERT_NE(Results(), nullptr);
    const auto Practice = Rows("practice", "TYPE;ID_LESSON;ERRORS;COUNT;DESC");
    ASSERT_EQ(Practice.size(), Before + 1);
    EXPECT_EQ(Practice.back(), IntToStr(C.Kind) + "|0|3|" + IntToStr(Typed - 1) + "|" + Utf8ToCp1250(C.Desc));
    EXPECT_EQ(Caption(Results()->LabelErrors), "3");
    // 200 letters or more: a full comment, more than the too-short sentence.
    EXPECT_GT(Results()->Memo1->Lines()->Count(), 1);
    Results()->BtnClose->OnClick(nullptr);
    vxtest::Pump();
    EXPECT_EQ(Host->Shown(), S);
  }
}

TEST_F(ExerciseRoadTest, BackspacedErrorsKeepTheLiveAccuracyWithinTheKeysTyped) {
  TStdLessonForm* L = StartFirstLesson();
  ASSERT_NE(L, nullptr);
  // Typed keys, wrong ones among them, then all taken back and typed again right.
  struct TCase {
    std::string Keys;
    const char* Accuracy;
  };
  for (const TCase& C : std::vector<TCase>{
           {"qqqq", "0,00"},      // 4 keys, 4 errors
           {"\b\b\b\b", "0,00"},  // taken back: still 4 errors in 4 keys
           {"asdf", "50,00"},     // 8 keys, 4 errors
       }) {
    Keys(C.Keys);
    L->UpdateLessonDisplay();
    EXPECT_EQ(Caption(L->AccuracyLabel), C.Accuracy) << C.Keys;
  }
  L->BtsExit->OnClick(nullptr);
  vxtest::Pump();
}

TEST_F(ExerciseRoadTest, PausesKeepIdleTimeOutOfTheClockAndExitStoresNothing) {
  TStdLessonForm* L = StartFirstLesson();
  ASSERT_NE(L, nullptr);
  Keys("asdf jkl;\n", 250);  // 10 keys: the first starts the clock, then 9 intervals of 0.25 s
  // 7 s without a key: the timer pauses the clock at the last key.
  FakeNow += 7000;
  L->Timer1Timer(nullptr);
  EXPECT_EQ(L->State, TLessonState::Paused);
  EXPECT_TRUE(L->BtsPauseCheckBox->Checked());
  EXPECT_FALSE(L->Timer1->Enabled());
  EXPECT_EQ(Caption(L->TimeLabel), "00:00:02");
  FakeNow += 60000;
  L->UpdateLessonDisplay();
  EXPECT_EQ(Caption(L->TimeLabel), "00:00:02");  // frozen while paused
  Key('f');                                      // resumes; the pause is not exercise time
  EXPECT_EQ(L->State, TLessonState::Running);
  EXPECT_FALSE(L->BtsPauseCheckBox->Checked());
  L->UpdateLessonDisplay();
  EXPECT_EQ(Caption(L->TimeLabel), "00:00:02");
  // The pause check box pauses and resumes.
  L->BtsPauseCheckBox->OnClick(L->BtsPauseCheckBox);
  EXPECT_EQ(L->State, TLessonState::Paused);
  EXPECT_TRUE(L->BtsPauseCheckBox->Checked());
  FakeNow += 30000;
  L->BtsPauseCheckBox->OnClick(L->BtsPauseCheckBox);
  EXPECT_EQ(L->State, TLessonState::Running);
  Keys("dsa ;lk", 200);
  L->UpdateLessonDisplay();
  EXPECT_EQ(Caption(L->TimeLabel), "00:00:03");

  // The metronome: 120 per minute ticks every 500 ms, 90 every 667 ms; it ticks only while the
  // clock runs; each tick flips the bar and plays its sound; the speed is kept on close.
  EXPECT_EQ(L->Timer2->Interval(), 500u);
  EXPECT_FALSE(L->Timer2->Enabled());
  L->MetronomCheckBox->SetChecked(true);
  L->MetronomCheckBoxClick(nullptr);
  EXPECT_TRUE(L->Timer2->Enabled());
  EXPECT_TRUE(L->MetronomSlider->Enabled());
  Host->Waves.clear();
  const TColor Bar = L->Shape1->Brush()->Color();
  L->Timer2Timer(nullptr);
  EXPECT_NE(L->Shape1->Brush()->Color(), Bar);
  EXPECT_EQ(Host->Waves, std::vector<int>{lwMetronome});
  L->BtsPauseCheckBox->OnClick(L->BtsPauseCheckBox);
  EXPECT_FALSE(L->Timer2->Enabled());
  L->BtsPauseCheckBox->OnClick(L->BtsPauseCheckBox);
  EXPECT_TRUE(L->Timer2->Enabled());
  L->MetronomSlider->SetValue(90);
  L->MetronomSliderChange(nullptr);
  EXPECT_EQ(L->Timer2->Interval(), 667u);
  EXPECT_EQ(Caption(L->MetronomLabel), "metronom: 90/min");

  // The help window holds the clock while it is up and gives it back running.
  TLessonState StateInHelp = TLessonState::Running;
  Host->DuringModal = [&] { StateInHelp = L->State; };
  L->BtsHelp->OnClick(L->BtsHelp);
  Host->DuringModal = nullptr;
  EXPECT_EQ(Host->Helps, std::vector<std::string>{"help/help_lesson.htm"});
  EXPECT_EQ(StateInHelp, TLessonState::Paused);
  EXPECT_EQ(L->State, TLessonState::Running);

  L->BtsExit->OnClick(L->BtsExit);
  vxtest::Pump();
  EXPECT_EQ(Lesson(), nullptr);
  EXPECT_EQ(Host->Shown(), Selection());
  for (const char* T : {"practice", "results", "statcalc", "netstat"})
    EXPECT_TRUE(Rows(T, "ID_PRACTICE").empty()) << T;
  EXPECT_EQ(vx::setting::MetronomSpeed.Read(), 90);
  EXPECT_TRUE(vx::setting::Metronom.Read());
}

// The live time and speed are the ones the results will show: the clock starts with the first key,
// so the seconds spent reading the text before it (fewer than the automatic pause) count in neither.
// The metronome's slider as the lesson screen makes it: its ticks shown, no tab stop and no focus
// frame, and a drag of its thumb lands only on the steps of ten beats a minute the ticks mark.
TEST_F(ExerciseRoadTest, TheMetronomeSliderShowsItsTicksAndADragLandsOnTheirSteps) {
  // The installation's own pictures, for a look at the screen.
  const std::string Shipped = std::string(VX_DIST_DIR) + "/" + vx::res::kInterfaceArchive;
  TZLBArchive Pictures;
  if (FileExists(Shipped) && Pictures.OpenArchive(Shipped)) SetPageArchive(&Pictures);
  TStdLessonForm* L = StartFirstLesson();
  ASSERT_NE(L, nullptr);
  TVxSlider* S = L->MetronomSlider;
  EXPECT_EQ(S->Options(), TSliderOptions(soShowPoints));
  EXPECT_FALSE(S->TabStop());
  EXPECT_EQ(S->MinValue(), 60);
  EXPECT_EQ(S->MaxValue(), 300);
  // The metronome switched on by its box, as the learner does.
  vxtest::Click(L->MetronomCheckBox, 4, L->MetronomCheckBox->Height() / 2);
  vxtest::Pump();
  ASSERT_TRUE(S->Enabled());
  // A tick for every ten beats: from 60 to 300 in the strip under the ruler.
  TBitmap Shot;
  vxtest::Grab(S, &Shot);
  const TColor Tick = ColorToRGB(clWindowText);
  const int Strip = S->ThumbRect().Bottom + 1;
  int Ticks = 0;
  for (int X = 0; X < S->Width(); ++X) Ticks += Shot.PixelColor(X, Strip) == Tick;
  EXPECT_EQ(Ticks, 25);
  // Drags of the thumb by any distance, each from where the last one left it.
  for (int By : {1, 3, 4, 17, 26, -9, 40, -2, 300, -55, -300}) {
    SCOPED_TRACE(By);
    const TRect T = S->ThumbRect();
    const int X = (T.Left + T.Right) / 2, Y = (T.Top + T.Bottom) / 2;
    vxtest::MouseDown(S, X, Y);
    vxtest::MouseMove(S, X + By, Y, ssLeft);
    vxtest::MouseUp(S, X + By, Y);
    vxtest::Pump();
    const int Bpm = S->Value();
    EXPECT_EQ((Bpm - 60) % 10, 0) << Bpm;
    EXPECT_EQ(Caption(L->MetronomLabel), "metronom: " + std::to_string(Bpm) + "/min");
    EXPECT_EQ(L->Timer2->Interval(), static_cast<unsigned>(std::lround(60000.0 / Bpm)));
  }
  EXPECT_EQ(S->Value(), 60);  // dragged past the left end
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/lesson-metronome.png");
  L->BtsExit->OnClick(L->BtsExit);
  vxtest::Pump();
  SetPageArchive(Texts.get());
}

TEST_F(ExerciseRoadTest, TheLiveTimeAndSpeedAreTheOnesTheResultsShow) {
  TStdLessonForm* L = StartFirstLesson();
  ASSERT_NE(L, nullptr);
  FakeNow += 4000;
  L->Timer1Timer(nullptr);
  EXPECT_EQ(L->State, TLessonState::Running);
  EXPECT_EQ(Caption(L->TimeLabel), "00:00:00");
  EXPECT_EQ(Caption(L->SpeedLabel), "0,00");
  Keys("asdf jkl;\nfdsa ;lk", 400);  // 18 keys: 17 counted, 6.8 s
  L->Timer1Timer(nullptr);
  EXPECT_EQ(Caption(L->TimeLabel), "00:00:06");
  EXPECT_EQ(Caption(L->SpeedLabel), "150,00");
  Keys("j\n", 400);
  vxtest::Pump();
  ASSERT_NE(Results(), nullptr);
  EXPECT_EQ(Caption(Results()->LabelSpeed), "150,00 zn./min");
  EXPECT_EQ(Caption(Results()->LabelDuration), "00 min, 08 sec");  // 19 counted, 7.6 s
}

// With the wait for the correct letter, a refused key is no progress: the bar stands where the
// typing stands in the text, and is not full while a line is still to type.
TEST_F(ExerciseRoadTest, RefusedKeysMoveNoProgress) {
  vx::setting::WaitForCorrect.Write(true);
  TStdLessonForm* L = StartFirstLesson();
  ASSERT_NE(L, nullptr);
  ASSERT_TRUE(L->Table->WaitForCorrect);
  Keys("qqqqqqqqqqqqqqqasdf jkl;\n");  // 15 refused keys, then the first line and its Enter
  L->UpdateLessonDisplay();
  EXPECT_EQ(L->Table->CurLine(), 1);
  EXPECT_EQ(Caption(L->ErrorsLabel), "15");
  EXPECT_EQ(L->ProgressBar->Max(), 22);  // two lines of 9 characters, each with its line break
  EXPECT_EQ(L->ProgressBar->Position(), 10);
  Keys("fd\b");
  L->UpdateLessonDisplay();
  EXPECT_EQ(L->ProgressBar->Position(), 11);
  L->BtsExit->OnClick(nullptr);
  vxtest::Pump();
}

TEST_F(ExerciseRoadTest, EachKeyPlaysItsSoundAndACopyOfASoundPlaysAtMostFourTimesAtOnce) {
  auto* Sound = new TDXSound(Host);  // the sound object needs the window that owns it
  try {
    Sound->Initialize();
  } catch (const std::exception&) {
    // Without a sound device the lesson still asks for each sound, which is what is counted.
  }
  Host->SoundComponent = Sound;
  WriteBytes(Folder->Path() + "courses/fingers/ph_1.txt", "ab\r\ncd\r\n");
  TSelectForm* S = OpenSelect();
  S->ShowTab(3);
  S->ListBox4->SetItemIndex(0);
  S->Button2Click(nullptr);
  vxtest::Pump();
  TStdLessonForm* L = Lesson();
  ASSERT_NE(L, nullptr);
  EXPECT_TRUE(Host->Waves.empty());
  struct TCase {
    char Key;
    std::vector<int> Waves;
  };
  // Right key 3, wrong key 1, backspace nothing, Enter 2.
  for (const TCase& C : {TCase{'a', {lwKey}}, TCase{'x', {lwError}}, TCase{'\b', {}}, TCase{'b', {lwKey}},
                         TCase{'\n', {lwEnter}}, TCase{'c', {lwKey}}, TCase{'c', {lwError}}}) {
    Host->Waves.clear();
    Key(C.Key);
    EXPECT_EQ(Host->Waves, C.Waves) << "key " << static_cast<int>(C.Key);
  }
  // The dummy audio driver gives an initialised sound object; without any audio the voices are not checked.
  if (!Sound->Initialized()) std::cerr << "no audio device: the voice limit is not checked\n";
  if (Sound->Initialized()) {
    ASSERT_EQ(L->WaveList->Items()->Count(), 4);
    for (int I = 0; I < 20; ++I) L->PlayWave(lwKey);
    EXPECT_LE(L->WaveList->Items()->Items(lwKey)->BufferCount(), 4);
  }
  L->BtsExit->OnClick(nullptr);
  vxtest::Pump();
  Host->SoundComponent = nullptr;
}

TEST_F(ExerciseRoadTest, NothingToTypeShowsAMessageAndStoresNothing) {
  WriteBytes(Folder->Path() + "courses/fingers/ph_empty.txt", "#title=Pusty\r\n#info=x\r\n\r\n");
  TSelectForm* S = OpenSelect();
  const std::string Missing = Folder->Path() + "courses/fingers/missing.txt";
  const std::string NothingToType = "Brak tekstu do przepisania.";
  struct TCase {
    const char* What;
    std::function<void()> Start;
    std::string Told;
  };
  const std::vector<TCase> Cases = {
      {"a file with header lines only",
       [&] {
         S->ShowTab(3);
         S->ListBox4->SetItemIndex(0);
         S->Button2Click(nullptr);
       },
       NothingToType},
      // Not only that there is nothing to type: which file, and that the teacher can mend it.
      {"a file that cannot be read",
       [&] {
         S->Items4[0].FileName = Missing;
         S->Button2Click(nullptr);
       },
       Format(TInstallFolder::Message("ERR634"), {S->Items4[0].Title, Missing})},
      {"no word of the allowed letters",
       [&] { OpenLesson(S)->RunWordExercise("xyz", "x", 100, "Generator s\xB3\xF3w", ""); }, NothingToType},
      {"an empty layout map",
       [&] {
         vx::setting::Keyboard.Write(5);
         OpenLesson(S)->RunLetterExercise("", "", 100, "Generator liter", "");
       },
       NothingToType},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Host->Messages.clear();
    C.Start();
    vxtest::Pump();
    EXPECT_EQ(Host->Messages, std::vector<std::string>{C.Told});
    EXPECT_EQ(Lesson(), nullptr);
    EXPECT_EQ(Host->Shown(), S);
  }
  EXPECT_TRUE(Rows("practice", "ID_PRACTICE").empty());
}

// The comment judges an exercise of 200 counted characters or more: every shipped exercise must
// reach that. The shortest lesson text of the four folders, measured as the lesson screen shows it,
// and the course's shortest letter step, typed through on the shipped layout, end with the comment
// on accuracy, speed and rhythm, not with the one on too short an exercise.
TEST_F(ExerciseRoadTest, TheShortestShippedExercisesEndWithARealComment) {
  const std::string Dist = std::string(VX_DIST_DIR) + "/";
  if (!FileExists(Dist + "keyboards.zlb") || !FileExists(Dist + "courses/fingers/ph_01.txt"))
    GTEST_SKIP() << "the build has no content";
  const std::string P = Folder->Path();
  std::filesystem::copy_file(Dist + "keyboards.zlb", P + "keyboards.zlb",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy(
      Dist + "courses", P + "courses",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  delete KeybList;
  KeybList = new TKeybList(P + "keyboards.zlb");
  TSelectForm* S = OpenSelect();
  ASSERT_NE(OpenLesson(S), nullptr);
  std::string Shortest;
  int Keys = 1 << 30;
  for (const char* D : {"full", "poems", "fingers", "texts"})
    for (const auto& E : std::filesystem::directory_iterator(Dist + "courses/" + D)) {
      if (E.path().extension() != ".txt") continue;
      const std::string File = P + "courses/" + D + "/" + E.path().filename().string();
      Lesson()->Table->LoadLessonText(File);
      int K = 0;
      for (int L = 0; L < Lesson()->Table->SourceLines->Count(); ++L)
        K += static_cast<int>(Lesson()->Table->SourceLines->Strings(L).size()) + 1;
      if (K < Keys) {
        Keys = K;
        Shortest = File;
      }
    }
  ASSERT_FALSE(Shortest.empty());
  Lesson()->BtsExit->OnClick(nullptr);
  vxtest::Pump();
  // A lesson text may open with its instruction box: it is closed as it comes up.
  bool Closing = true;
  std::function<void()> CloseBoxes = [&] {
    if (!Closing) return;
    for (int I = 0; I < Screen->FormCount(); ++I)
      if (TForm* F = Screen->Forms(I); F && F->Modal()) F->SetModalResult(mrOk);
    Application->QueueCall(CloseBoxes);
  };
  Application->QueueCall(CloseBoxes);
  struct Case {
    std::string What;
    std::function<bool(TStdLessonForm*)> Start;
  } Cases[] = {
      {Shortest, [&](TStdLessonForm* L) { return L->RunTextExercise(Shortest, "Teksty", "najkrótszy"); }},
      {"ExRandom|150|fjdk|fjdk",
       [](TStdLessonForm* L) {
         RandSeed = 1;
         return L->RunLetterExercise("fjdk", "fjdk", 150, "Lekcja 1", "Losowe litery");
       }},
  };
  int Practices = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_NE(OpenLesson(S), nullptr);
    ASSERT_TRUE(C.Start(Lesson()));
    vxtest::Pump();
    const int Typed = TypeExercise({});
    EXPECT_GE(Typed - 1, 200);  // the first key starts the clock and is not counted
    TResultsForm* R = Results();
    ASSERT_NE(R, nullptr);
    const std::string Comment = Cp1250ToUtf8(R->Memo1->Text());
    EXPECT_EQ(Comment.find("zbyt krótki"), std::string::npos) << Comment;
    EXPECT_EQ(R->Memo1->Lines()->Count(), 3) << Comment;  // accuracy, speed, rhythm
    EXPECT_EQ(Rows("practice", "COUNT").size(), static_cast<size_t>(++Practices));
    EXPECT_EQ(Rows("practice", "COUNT").back(), IntToStr(Typed - 1));
    R->BtnClose->OnClick(R->BtnClose);
    vxtest::Pump();
  }
  Closing = false;
  vxtest::Pump();
}

TEST_F(ExerciseRoadTest, ALessonsInstructionIsShownBeforeItStartsAndAMissingOneIsSkipped) {
  WriteBytes(Folder->Path() + "help/inst.htm", "<html><body><p>Instrukcja</p></body></html>");
  WriteBytes(Folder->Path() + "courses/fingers/ph_1.txt", "#inst=help\\inst.htm\r\nasdf\r\n");
  WriteBytes(Folder->Path() + "courses/fingers/ph_2.txt", "#inst=help\\gone.htm\r\nasdf\r\n");
  TSelectForm* S = OpenSelect();
  S->ShowTab(3);
  for (auto [Item, Boxes] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}) {
    SCOPED_TRACE(Item);
    int Shown = 0;
    std::function<void()> CloseBox = [&] {
      for (int I = 0; I < Screen->FormCount(); ++I)
        if (TForm* F = Screen->Forms(I); F && F->Modal()) {
          ++Shown;
          F->SetModalResult(mrOk);
          return;
        }
      Application->QueueCall(CloseBox);
    };
    if (Boxes) Application->QueueCall(CloseBox);
    S->ListBox4->SetItemIndex(Item);
    S->Button2Click(nullptr);
    vxtest::Pump();
    EXPECT_EQ(Shown, Boxes);
    ASSERT_NE(Lesson(), nullptr);
    EXPECT_EQ(Lesson()->State, TLessonState::Running);
    EXPECT_TRUE(Lesson()->BtsTips->Enabled());
    Lesson()->BtsExit->OnClick(nullptr);
    vxtest::Pump();
  }
}

// What the document viewers inside a screen show: the text of each page on view (a frameset shows
// one per frame), in the order they were made.
std::vector<std::string> PagesShown(TComponent* Owner) {
  std::vector<std::string> Texts;
  for (int I = 0; I < Owner->ComponentCount(); ++I) {
    TComponent* C = Owner->Components(I);
    auto* V = dynamic_cast<THTMLViewer*>(C);
    if (V && V->Showing() && V->Width() > 1 && V->Height() > 1) {
      V->SelectAll();
      std::string T = V->SelText();
      V->SetSelection(0, 0);
      while (!T.empty() && (T.back() == '\n' || T.back() == '\r')) T.pop_back();
      Texts.push_back(T);
    }
    for (const std::string& T : PagesShown(C)) Texts.push_back(T);
  }
  return Texts;
}

// Every screen that shows a document of the installation shows a frameset document with its
// frames: the selection page's descriptions, the course's HTML page, a lesson's instruction box and
// the help window, each as the program opens it.
TEST_F(ExerciseRoadTest, EveryDocumentScreenShowsAFramesetWithItsFrames) {
  const std::string P = Folder->Path();
  WriteBytes(P + "help/frames.htm",
             "<html><head><title>Ramki</title></head><frameset cols=\"45%,*\">"
             "<frame src=\"left.htm\"><frame src=\"right.htm\"></frameset></html>");
  WriteBytes(P + "help/left.htm", "<html><body bgcolor=\"#FFE080\"><p>Lewa ramka</p></body></html>");
  WriteBytes(P + "help/right.htm", "<html><body bgcolor=\"#80E0FF\"><p>Prawa ramka</p></body></html>");
  WriteBytes(P + "help/exerc_tab.htm",
             "<frameset rows=\"50%,*\"><frame src=\"left.htm\"><frame src=\"right.htm\">");
  WriteBytes(P + "courses/texts/mt_1.txt", "#title=Tekst\r\n#HTMLInfo=help/frames.htm\r\nala ma kota\r\n");
  WriteBytes(P + "courses/fingers/ph_1.txt", "#inst=help\\frames.htm\r\nasdf\r\n");
  const std::vector<std::string> Frames{"Lewa ramka", "Prawa ramka"};
  // Both frames' colours are on the screen.
  auto BothColours = [](TWinControl* C) {
    TBitmap Shot;
    vxtest::Grab(C, &Shot);
    const TRect All(0, 0, Shot.Width(), Shot.Height());
    return vxtest::CountPixels(Shot, All, RGB(0xFF, 0xE0, 0x80)) > 1000 &&
           vxtest::CountPixels(Shot, All, RGB(0x80, 0xE0, 0xFF)) > 1000;
  };

  TSelectForm* S = OpenSelect();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(PagesShown(S), Frames);  // the course lessons' tab
  EXPECT_TRUE(BothColours(Host));
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/select_screen_frameset.png");
  S->ShowTab(4);
  vxtest::Pump();
  EXPECT_EQ(PagesShown(S), Frames);  // the texts' tab: the description of the text chosen
  EXPECT_TRUE(BothColours(Host));

  Host->SetReturnPage(S);
  Host->ShowPage(TPageId::LessonHtml);
  auto* H = dynamic_cast<TLessonHtmlForm*>(Host->FindPage(TPageId::LessonHtml));
  ASSERT_NE(H, nullptr);
  H->ShowHtmlLesson("help/frames.htm", "Lekcja 1", "Ramki");
  vxtest::Pump();
  EXPECT_EQ(PagesShown(H), Frames);
  EXPECT_TRUE(BothColours(Host));
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/lesson_page_frameset.png");
  Host->ShowReturnPage();
  vxtest::Pump();

  // The boxes are modal: what they show is looked at while they are up, then they are closed.
  std::vector<std::string> Shown;
  bool Colours = false;
  std::string Png;
  std::function<void()> LookAndClose = [&] {
    for (int I = 0; I < Screen->FormCount(); ++I)
      if (TForm* F = Screen->Forms(I); F && F->Modal()) {
        vxtest::Pump();
        Shown = PagesShown(F);
        Colours = BothColours(F);
        vxtest::SaveGrabPng(F, std::string(VX_TEST_OUTPUT_DIR) + "/" + Png);
        F->SetModalResult(mrOk);
        return;
      }
    Application->QueueCall(LookAndClose);
  };
  // A finger drill whose instruction is the frameset: the box comes up as the lesson opens.
  Png = "instruction_box_frameset.png";
  Application->QueueCall(LookAndClose);
  S->ShowTab(3);
  S->ListBox4->SetItemIndex(0);
  S->Button2Click(nullptr);
  vxtest::Pump();
  EXPECT_EQ(Shown, Frames);
  EXPECT_TRUE(Colours);
  ASSERT_NE(Lesson(), nullptr);
  Lesson()->BtsExit->OnClick(nullptr);
  vxtest::Pump();

  Shown.clear();
  Colours = false;
  Png = "help_window_frameset.png";
  Application->QueueCall(LookAndClose);
  ShowPopUpHelp("help/frames.htm");
  vxtest::Pump();
  EXPECT_EQ(Shown, Frames);
  EXPECT_TRUE(Colours);
}

TEST_F(ExerciseRoadTest, AFailedSaveStillShowsThisExercisesFiguresAndSaysSo) {
  // An earlier practice with quite other figures must not show up.
  Folder->Exec(
      {Format("INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM, ACCURACY, ERRORS, [COUNT], DURATION) "
              "VALUES (%d, 1, 55, 12, 40, 500, 600)",
              {Student})});
  TypeFirstLessonSavedOnce([](const std::string& Step) {
    if (Step == "netstat") throw Exception("disk full");
  });
  ASSERT_NE(Results(), nullptr);
  EXPECT_EQ(Caption(Results()->LabelAccuracy), "100,00 %");
  EXPECT_EQ(Caption(Results()->LabelSpeed), "300,00 zn./min");
  EXPECT_EQ(Caption(Results()->LabelErrors), "0");
  // The failure's own words name the cause.
  EXPECT_EQ(
      Results()->Memo1->Lines()->Strings(0),
      Utf8ToCp1250("Wyniki tego ćwiczenia nie zostały zapisane, bo baza danych zgłosiła błąd: disk full."));
  EXPECT_EQ(Rows("practice", "CPM"), std::vector<std::string>{"55"});
  EXPECT_TRUE(Rows("netstat", "ID_PRACTICE").empty());
}

// The engine finds a table damaged while the exercise is stored: nothing of the exercise is kept,
// its figures still show, and the results say which table is damaged and how the teacher repairs it.
TEST_F(ExerciseRoadTest, ADamagedTableMetWhileSavingIsNamedWithItsRepair) {
  TypeFirstLessonSavedOnce([](const std::string& Step) {
    if (Step == "netstat") RaiseTableDamage("netstat.DAT");
  });
  ASSERT_NE(Results(), nullptr);
  EXPECT_EQ(Caption(Results()->LabelSpeed), "300,00 zn./min");
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder->DataPath());
  EXPECT_EQ(Results()->Memo1->Lines()->Strings(0),
            Format(TInstallFolder::Message("ERR511"),
                   {Format(TInstallFolder::Message("ERR500"), {"netstat", "netstat.DAT", Dir})}));
  EXPECT_TRUE(Rows("practice", "CPM").empty());
  EXPECT_TRUE(Rows("netstat", "ID_PRACTICE").empty());
}

// The practice table belongs to another account and this one may only read it (a teacher copied
// the files as himself): the logon works, the exercise cannot be stored, and the results say so
// with the database's folder and the file, not only that nothing was saved.
TEST_F(ExerciseRoadTest, AnExerciseThatCannotBeStoredNamesTheFolderAndTheFile) {
  DM->Close();
  delete DM;
  DM = nullptr;
  namespace fs = std::filesystem;
  const std::string Table = Folder->DataPath() + "practice.DAT";
  fs::permissions(Table, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  TNoFileOverride AsAStudent;
  DM = Folder->OpenDataModule();
  ASSERT_EQ(DM->Logon(1, Student), 0);
  TypeFirstLessonSavedOnce();
  ASSERT_NE(Results(), nullptr);
  EXPECT_EQ(Caption(Results()->LabelSpeed), "300,00 zn./min");  // the figures still show
  const std::string Reason = Format(TInstallFolder::Message("MSG212"), {GetUserNameStr(), "practice.DAT"});
  EXPECT_EQ(
      Results()->Memo1->Lines()->Strings(0),
      Format(TInstallFolder::Message("ERR201"), {ExcludeTrailingPathDelimiter(Folder->DataPath()), Reason}));
  vxtest::SaveGrabPng(Results(), std::string(VX_TEST_OUTPUT_DIR) + "/results_not_stored.png");
  DM->Close();
  fs::permissions(Table, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(Rows("practice", "CPM").empty());
}

// The disk refuses the writes of the save's commit in the database's folder (Error, or none).
int gRefusal = 0;
std::string gRefusingDir;
int RefuseWrites(TDiskOp Op, const char* Path) {
  return gRefusal != 0 && Op == TDiskOp::Write && Path != nullptr &&
                 std::string(Path).rfind(gRefusingDir, 0) == 0
             ? -gRefusal
             : 0;
}

// The system refuses the save's writes while the program runs (the disk fills up, the file system
// goes read-only, the rights of the files change): the results say why in the user's words, with
// the database's folder, never only that nothing was saved; nothing of the exercise is kept, and
// once the disk takes writes again the next exercise is stored.
TEST_F(ExerciseRoadTest, AWriteTheSystemRefusesAtTheSaveNamesItsCauseUnderTheResults) {
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder->DataPath());
  const auto Message = [](const char* Id) { return TInstallFolder::Message(Id); };
  const struct {
    int Error;
    std::string Note;
  } Cases[] = {
      {ENOSPC, Format(Message("ERR511"), {Format(Message("ERR503"), {Dir})})},
      {EDQUOT, Format(Message("ERR511"), {Format(Message("ERR503"), {Dir})})},
      {EROFS, Format(Message("ERR201"), {Dir, Message("MSG210")})},
      {EACCES, Format(Message("ERR201"), {Dir, Format(Message("MSG212"), {GetUserNameStr(), "VXDB.JNL"})})},
  };
  gRefusingDir = Folder->DataPath();
  SetDiskFaultHook(RefuseWrites);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Error);
    TypeFirstLessonSavedOnce([E = C.Error](const std::string& Step) {
      if (Step == "netstat") gRefusal = E;
    });
    gRefusal = 0;
    ASSERT_NE(Results(), nullptr);
    EXPECT_EQ(Caption(Results()->LabelSpeed), "300,00 zn./min");  // the figures still show
    EXPECT_EQ(Results()->Memo1->Lines()->Strings(0), C.Note);
    if (C.Error == EROFS)
      vxtest::SaveGrabPng(Results(), std::string(VX_TEST_OUTPUT_DIR) + "/results_read_only.png");
    EXPECT_TRUE(Rows("practice", "CPM").empty());
  }
  SetDiskFaultHook(nullptr);
  TypeFirstLessonSavedOnce();
  ASSERT_NE(Results(), nullptr);
  EXPECT_NE(Results()->Memo1->Lines()->Strings(0), Cases[3].Note);
  EXPECT_EQ(Rows("practice", "CPM").size(), 1u);
}

TEST_F(ExerciseRoadTest, MissingDocumentsLeaveEmptyViewersAndTheInfoViewerFollowsTheList) {
  DeleteFile(Folder->Path() + "help/exerc_tab.htm");
  DeleteFile(Folder->Path() + "help/fingers_tab.htm");
  TSelectForm* S = OpenSelect();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(Host->Shown(), S);
  EXPECT_EQ(S->PageShown(), "0");
  EXPECT_TRUE(S->Tabs[0]->Checked());
  // The text list's item names a description that exists: its viewer shows; without one it hides.
  EXPECT_TRUE(S->Viewer4->Visible());
  S->Items2[0].HTMLInfo = "help/none.htm";
  S->ListBox2Click(nullptr);
  EXPECT_FALSE(S->Viewer4->Visible());
  // The tabs switch the notebook page; the help of a page that has no document opens empty.
  S->Tabs[4]->OnClick(S->Tabs[4]);
  EXPECT_EQ(S->PageShown(), "4");
  EXPECT_TRUE(S->Tabs[4]->Checked());
  EXPECT_FALSE(S->Tabs[0]->Checked());

  // A course's HTML page whose document is missing opens empty; OK goes on with the course.
  Host->SetReturnPage(S);
  Host->ShowPage(TPageId::LessonHtml);
  auto* H = dynamic_cast<TLessonHtmlForm*>(Host->FindPage(TPageId::LessonHtml));
  ASSERT_NE(H, nullptr);
  H->ShowHtmlLesson("courses/full/none.htm", "Lekcja 1", "Wst\xEAp");
  EXPECT_EQ(H->TitleLabel->Caption(), "Lekcja 1 Wst\xEAp");
  EXPECT_EQ(Host->Pings.back(), "Lekcja 1|Wst\xEAp|");
  H->BtnOK->OnClick(H->BtnOK);
  EXPECT_EQ(Host->StepsDone, 1);
  EXPECT_EQ(Host->Shown(), S);
}

TEST_F(ExerciseRoadTest, AnOwnUtf8FileIsTypedInCp1250AndATooLargeOneIsRefused) {
  const std::string File = Folder->Path() + "mine.txt";
  WriteBytes(File, "zażółć\tgęślą 日本\n");
  TSelectForm* S = OpenSelect();
  S->ShowTab(5);
  S->FilenameEdit1->SetFileName(File);
  S->Button2Click(nullptr);
  vxtest::Pump();
  ASSERT_NE(Lesson(), nullptr);
  EXPECT_EQ(Lesson()->Table->SourceLines->Strings(0), Utf8ToCp1250("zażółć gęślą"));
  EXPECT_EQ(Lesson()->StatList->FileName, "mine.txt");
  Lesson()->BtsExit->OnClick(nullptr);
  vxtest::Pump();

  WriteBytes(File, std::string(kMaxOwnTextSize + 1, 'a'));
  Host->Messages.clear();
  S->Button2Click(nullptr);
  vxtest::Pump();
  EXPECT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(Lesson(), nullptr);

  // No name, a name of no file, a link that leads round to itself: the start says which instead of
  // doing nothing.
  const std::string Loop = Folder->Path() + "loop.txt";
  ASSERT_EQ(::symlink("loop.txt", Loop.c_str()), 0);
  for (const auto& [Name, Message] : std::vector<std::pair<std::string, std::string>>{
           {"", Translate("ERR004")},
           {Folder->Path() + "missing.txt", TranslateFmt("ERR400", {Folder->Path() + "missing.txt"})},
           {Loop, TranslateFmt("ERR406", {Loop})}}) {
    S->FilenameEdit1->SetFileName(Name);
    Host->Messages.clear();
    S->Button2Click(nullptr);
    vxtest::Pump();
    ASSERT_EQ(Host->Messages.size(), 1u) << Name;
    EXPECT_EQ(Host->Messages[0], Message) << Name;
    EXPECT_EQ(Lesson(), nullptr) << Name;
  }
}

// The own file is read once for its start: the selection reads it to check it, and the lesson
// types what was read there (a file of 1 MB saved with separate accent marks took seconds to read,
// and each start read it twice). The file's opens are counted by the file system.
TEST_F(ExerciseRoadTest, AnOwnFileIsReadOnceForItsStart) {
  const std::string File = Folder->Path() + "mine.txt";
  WriteBytes(File,
             "Zofia pisza\xCC\xA8"
             "c list\r\n");
  const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  // Closes watched too: the file system joins an event to an unread one just like it.
  ASSERT_GE(::inotify_add_watch(Watch, File.c_str(), IN_OPEN | IN_CLOSE), 0);
  TSelectForm* S = OpenSelect();
  S->ShowTab(5);
  S->FilenameEdit1->SetFileName(File);
  S->Button2Click(nullptr);
  vxtest::Pump();
  int Opens = 0;
  alignas(inotify_event) char Events[4096];
  for (ssize_t N; (N = ::read(Watch, Events, sizeof Events)) > 0;)
    for (ssize_t At = 0; At < N;) {
      const auto* E = reinterpret_cast<const inotify_event*>(Events + At);
      Opens += (E->mask & IN_OPEN) != 0;
      At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
    }
  ::close(Watch);
  EXPECT_EQ(Opens, 1);
  ASSERT_NE(Lesson(), nullptr);
  EXPECT_EQ(Lesson()->Table->SourceLines->Strings(0),
            "Zofia pisz\xB9"
            "c list");
  Lesson()->BtsExit->OnClick(nullptr);
  vxtest::Pump();
}

TEST_F(ExerciseRoadTest, AnOwnFileThatIsNoRegularTextIsRefusedNamingItAndADamagedUtf8OneIsTyped) {
  const std::string Fifo = Folder->Path() + "pipe.txt";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Binary = Folder->Path() + "picture.txt";
  WriteBytes(Binary, std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  TSelectForm* S = OpenSelect();
  S->ShowTab(5);
  // A FIFO would wait for a writer for ever and /dev/zero never ends: neither is read.
  for (const auto& [File, Message] : std::vector<std::pair<std::string, std::string>>{
           {Fifo, Format(TInstallFolder::Message("ERR401"), {Fifo})},
           {"/dev/zero", Format(TInstallFolder::Message("ERR401"), {"/dev/zero"})},
           {Binary, Format(TInstallFolder::Message("ERR404"), {Binary})}}) {
    SCOPED_TRACE(File);
    S->FilenameEdit1->SetFileName(File);
    Host->Messages.clear();
    S->Button2Click(nullptr);
    vxtest::Pump();
    EXPECT_EQ(Host->Messages, std::vector<std::string>{Message});
    EXPECT_EQ(Lesson(), nullptr);
  }
  // UTF-8 with one byte of another code page in it: the text stays UTF-8, the byte shows as '?'.
  const std::string File = Folder->Path() + "mine.txt";
  WriteBytes(File, "za\xC5\xBC\xC3\xB3\xC5\x82\xE6 g\xC4\x99\xC5\x9Bl\xC4\x85\n");
  S->FilenameEdit1->SetFileName(File);
  Host->Messages.clear();
  S->Button2Click(nullptr);
  vxtest::Pump();
  EXPECT_TRUE(Host->Messages.empty());
  ASSERT_NE(Lesson(), nullptr);
  EXPECT_EQ(Lesson()->Table->SourceLines->Strings(0), "za\xBF\xF3\xB3? g\xEA\x9Cl\xB9");
}

// A lesson file of the lists (or of a course step) that went missing or was damaged after it was
// listed: the lesson does not start, the learner is told which file it is and sent to the teacher
// (not only that there is nothing to type, nor asked to choose another file he cannot mend), and
// the error log names it with why for the teacher.
TEST_F(ExerciseRoadTest, ALessonFileThatCannotBeReadIsToldNamingItAndLogged) {
  TSelectForm* S = OpenSelect();
  ASSERT_FALSE(S->Items1.empty());
  const std::string File = S->Items1[0].FileName;
  const std::string OldLogFolder = ELogger->LogFolder();
  ELogger->SetLogFolder(Folder->Path());
  struct TCase {
    std::string Bytes;  // what the file holds (none: it is gone)
    const char* Message;
  } Cases[] = {{"", "ERR400"}, {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "ERR404"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Message);
    if (C.Bytes.empty())
      DeleteFile(File);
    else
      WriteBytes(File, C.Bytes);
    Host->Messages.clear();
    S->ShowTab(0);
    S->ListBox1->SetItemIndex(0);
    S->Button2Click(nullptr);
    vxtest::Pump();
    EXPECT_EQ(Host->Messages, std::vector<std::string>{
                                  Format(TInstallFolder::Message("ERR634"), {S->Items1[0].Title, File})});
    EXPECT_EQ(Lesson(), nullptr);
    EXPECT_EQ(Host->Shown(), S);
    const std::string Why = Format(TInstallFolder::Message(C.Message), {File});
    EXPECT_NE(ReadFileBytes(ELogger->LogPath()).find("Exception Message: " + Why), std::string::npos);
  }
  ELogger->SetLogFolder(OldLogFolder);
}

TEST(OwnText, Utf8IsConvertedAndCp1250KeptAsItIs) {
  struct TCase {
    std::string In, Out;
  };
  for (const TCase& C : std::vector<TCase>{
           {"ala ma kota", "ala ma kota"},
           {"\xC5\xBC\xC3\xB3\xC5\x82w \xE2\x82\xAC", "\xBF\xF3\xB3w \x80"},  // żółw € in UTF-8
           {"a\xE6\x97\xA5"
            "b",
            "ab"},                              // a 日 b: dropped
           {"\xEF\xBB\xBF\xC4\x85", "\xB9"},    // BOM + ą
           {"\xBF\xF3\xB3w", "\xBF\xF3\xB3w"},  // CP1250 already
           {"a\tb", "a b"},
       })
    EXPECT_EQ(OwnTextToCp1250(C.In), C.Out) << C.In;
}

TEST(ResultsTexts, FiguresUseTheProgramsDecimalCommaAndRoundedSeconds) {
  TInstallFolder::LoadShippedMessages();
  EXPECT_EQ(AccuracyText(97.5), "97,50 %");
  EXPECT_EQ(SpeedText(180.25), "180,25 zn./min");
  for (auto [Seconds, Text] : std::vector<std::pair<double, std::string>>{{125.4, "02 min, 05 sec"},
                                                                          {59.6, "01 min, 00 sec"},
                                                                          {0, "00 min, 00 sec"},
                                                                          {3599.5, "60 min, 00 sec"}})
    EXPECT_EQ(DurationText(Seconds), Text) << Seconds;
  TStringList Levels;
  Levels.SetText("cpm1=100,200,dobrze,x\nacc1=90,-1,bardzo dobrze,x\n");
  LoadLevelsFromLines(Levels);
  EXPECT_EQ(SpeedLevelText(150), "dobrze");
  EXPECT_EQ(SpeedLevelText(50), "");  // no level matches: an empty label
  EXPECT_EQ(AccuracyLevelText(100), "bardzo dobrze");
  Translations->Lines().Clear();
}

TEST(CommentRecord, CarriesTheFiguresAndAZeroRatioAtNoSpeed) {
  TExerciseFigures F;
  F.Cpm = 200;
  F.Accuracy = 97.5;
  F.Duration = 125.6;
  F.AvErr = 50;
  F.AvIdx = 0.25;
  F.Count = 420;
  F.Errors = 10;
  F.Name = "Ala";
  F.Sex = "W";
  TCommStrTable Strings;
  TCommBiuldRec R = MakeCommentRecord(F, Strings);
  EXPECT_EQ(R.Duration, 126);
  EXPECT_DOUBLE_EQ(R.AvErrRatio, 0.25);
  EXPECT_EQ(R.Count, 420);
  EXPECT_EQ(Strings.Get(R.Name), "Ala");
  EXPECT_EQ(Strings.Get(R.Sex), "W");
  F.Cpm = 0;
  EXPECT_EQ(MakeCommentRecord(F, Strings).AvErrRatio, 0);
  bool Passed = false;
  const std::string Long = BuildComment("default.cmm", Passed, FiguresOf(TKeyStats{}, "", ""));
  EXPECT_NE(Long.find("200"), std::string::npos);  // an empty exercise: too short
}

}  // namespace
