// The whole road in the real program, driven through real input: the menu's exercises button,
// a course lesson chosen with a double click, typed with three errors on an injected clock, the
// results screen, back to the selection and to the menu. Pictures of the lesson screen and the
// results screen are taken with the installation's own pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/MainForm.h"
#include "app/ResultsForm.h"
#include "app/SelectForm.h"
#include "app/StdLesson.h"
#include "app/StuddingForm.h"
#include "app/TypingTable.h"
#include "app/tests/scenario.h"
#include "controls/fileedit.h"
#include "controls/jetbutton.h"
#include "controls/vxbutton.h"
#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "platform/gui/testing.h"
#include "services/tests/test_archive.h"

namespace {

using namespace scenario;

uint32_t FakeNow = 5000;
uint32_t FakeTick() {
  return FakeNow;
}

// The lesson that comes shows the lines of its text as written (CP1250); its picture is kept in the
// tests' output folder as Png, and the lesson is left before its end.
TStep LessonShows(const std::string& What, const std::vector<std::string>& Lines, const std::string& Png) {
  auto Lesson = [] { return dynamic_cast<TStdLessonForm*>(VisibleForm("TStdLessonForm")); };
  return {
      What, [Lesson] { return Lesson() != nullptr; },
      [Lesson, Lines, Png] {
        TStringList* Source = Lesson()->Table->SourceLines.get();
        std::vector<std::string> Shown;
        for (int I = 0; I < Source->Count(); ++I) Shown.push_back(Source->Strings(I));
        SCN_CHECK_EQ(Shown, Lines);
        vxtest::Pump(8);
        SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), std::string(VX_TEST_OUTPUT_DIR) + "/" + Png));
        ClickSkin(Lesson()->BtsExit);
      }};
}

TEST(ExerciseScenario, LogonExercisesLessonResultsAndBackToTheMenu) {
  TInstallFolder Folder;
  if (!InstallBuiltArchives(Folder)) GTEST_SKIP() << "the installation has not been built: " << VX_DIST_DIR;
  std::filesystem::copy(
      std::string(VX_DIST_DIR) + "/help", Folder.Path() + "help",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_directories(Folder.Path() + "courses/full");
  std::ofstream(Folder.Path() + "courses/full/l_01.txt", std::ios::binary)
      << "#title=Lekcja pr\xF3\x62na\r\nasdf jkl;\r\nfdsa ;lkj\r\n";
  const int S = Folder.AddStudent("Ala", -1, "W");
  const std::string Out = VX_TEST_OUTPUT_DIR;
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Before = [] {
    RegisterExercisePages();
    SetTickSource(FakeTick);
  };
  auto Lesson = [] { return dynamic_cast<TStdLessonForm*>(VisibleForm("TStdLessonForm")); };
  auto Select = [] { return dynamic_cast<TSelectForm*>(VisibleForm("TSelectForm")); };
  auto Results = [] { return dynamic_cast<TResultsForm*>(VisibleForm("TResultsForm")); };
  O.Steps = {
      WaitForMenu(),
      {"exercises", nullptr,
       [] { ClickSkin(dynamic_cast<TMainForm*>(VisibleForm("TMainForm"))->ExercisesBtn); }},
      {"the selection", [Select] { return Select() != nullptr; },
       [Select, Out] {
         TSelectForm* F = Select();
         vxtest::Pump(8);
         SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), Out + "/selection_installed.png"));
         F->ShowTab(1);
         vxtest::Pump(8);
         SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), Out + "/selection_generator_installed.png"));
         // An own text chosen deep in the learner's folders: the field shows the end of its path,
         // the file's name, clear of the button.
         F->ShowTab(5);
         F->FilenameEdit1->SetFileName(
             "/home/ala/Dokumenty/Szko\xB3\x61/Klasa 3a/Teksty do przepisania/"
             "Wiersze i opowiadania/Jan Brzechwa - \xA3\x61kome kotki.txt");
         vxtest::Pump(8);
         SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), Out + "/selection_own_text_long_path.png"));
         F->ShowTab(0);
         SCN_CHECK_EQ(F->ListBox1->Count(), 1);
         const TRect R = F->ListBox1->ItemRect(0);
         vxtest::DoubleClick(F->ListBox1, R.Left + 5, (R.Top + R.Bottom) / 2);
       }},
      {"the lesson", [Lesson] { return Lesson() != nullptr; },
       [Lesson, Out] {
         TTypingTable* T = Lesson()->Table;
         SCN_CHECK(vxtest::HasFocus(T));
         auto Type = [T](const std::string& Keys) {
           for (char C : Keys) {
             FakeNow += 200;
             if (C == '\n')
               vxtest::KeyStroke(T, VK_RETURN, "\r");
             else if (C == ';')
               vxtest::KeyStroke(T, VK_OEM_1, ";");
             else
               vxtest::TypeText(T, std::string(1, C));
           }
         };
         Type("asxf jkz;\nfdsa ;l");
         Lesson()->Timer1Timer(nullptr);
         vxtest::Pump(8);
         SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), Out + "/lesson_screen_installed.png"));
         Type("kq\n");
       }},
      {"the results", [Results] { return Results() != nullptr; },
       [Results, Out] {
         vxtest::Pump(8);
         SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), Out + "/results_screen_installed.png"));
         TResultsForm* R = Results();
         SCN_CHECK_EQ(Cp1250ToUtf8(R->LabelAccuracy->Caption()), std::string("84,21 %"));
         SCN_CHECK_EQ(R->LabelErrors->Caption(), std::string("3"));
         SCN_CHECK_EQ(R->LabelDuration->Caption(), std::string("00 min, 04 sec"));
         ClickSkin(R->BtnClose);
       }},
      BackToTheMenuFromTheSelection(),
      WaitForMenu(),
      CloseWithTheMenuButton(),
  };
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  const auto P = Folder.Rows("practice", "ID_STUDENT;COUNT;ERRORS;DESC;PARAMETERS;FILENAME");
  ASSERT_EQ(P.size(), 1u);
  EXPECT_EQ(Cp1250ToUtf8(P[0]), std::to_string(S) + "|19|3|Lekcja próbna|Lekcje kursu|l_01.txt");
  EXPECT_EQ(Folder.Rows("netstat", "ID_STUDENT").size(), 10u);
}

// What a teacher and a learner wrote themselves, none of it shipped: a course script whose lessons
// begin with '@' lines of every shape (one without a name, one whose number is no number), a
// lesson in CP1250 of capitals whose bytes also read as UTF-8 ("KÓŁ NÓŻ"), and a learner's own
// UTF-8 text whose letters carry separate accent marks. The course screen shows every lesson with
// its own steps, and each lesson shows the letters as they were written.
TEST(ExerciseScenario, ACourseAndTextsATeacherAndALearnerWroteReadAsWritten) {
  TInstallFolder Folder;
  if (!InstallBuiltArchives(Folder)) GTEST_SKIP() << "the installation has not been built: " << VX_DIST_DIR;
  std::filesystem::create_directories(Folder.Path() + "courses/full");
  // Every byte of the file reads as UTF-8 too: KÓŁ NÓŻ WÓŁ DÓŁ and ĆŁ ÓŻ ŃŚ ĘŹ.
  const std::string Capitals = "K\xD3\xA3 N\xD3\xAF W\xD3\xA3 D\xD3\xA3";
  const std::string Pairs = "\xC6\xA3 \xD3\xAF \xD1\x8C \xCA\x8F";
  std::ofstream(Folder.Path() + "courses/full/l_duze.txt", std::ios::binary) << "#title=Wielkie litery\r\n"
                                                                             << Capitals << "\r\n"
                                                                             << Pairs << "\r\n";
  // "Zofia pisząc list" and "Żółw", ą, Ż and ó each a letter and a separate mark.
  const std::string Own = Folder.Path() + "moje.txt";
  std::ofstream(Own, std::ios::binary) << "Zofia pisza\xCC\xA8"
                                          "c list\r\nZ\xCC\x87o\xCC\x81\xC5\x82w\r\n";
  std::ofstream(Folder.Path() + "scenario.zlb", std::ios::binary) << MakeArchive(
      {{"INDEX_01.SCN",
        "#TITLE=Kurs pani Ani\r\n@1~Wielkie litery\r\n1~Kreski~ExFix|courses\\full\\l_duze.txt\r\n"
        "@2\r\n1~Bez nazwy~HTML|help\\about.htm\r\n"
        "@3a~Trzecia\r\n1~Trzeci krok~HTML|help\\about.htm\r\n2~Czwarty krok~HTML|help\\about.htm\r\n"}},
      false);
  const int S = Folder.AddStudent("Ala", -1, "W", 1);
  const std::string Out = VX_TEST_OUTPUT_DIR;
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Before = [] { RegisterExercisePages(); };
  auto Course = [] { return dynamic_cast<TStuddingForm*>(VisibleForm("TStuddingForm")); };
  auto Select = [] { return dynamic_cast<TSelectForm*>(VisibleForm("TSelectForm")); };
  auto Menu = [] { return dynamic_cast<TMainForm*>(VisibleForm("TMainForm")); };
  O.Steps = {
      WaitForMenu(),
      {"the course button", nullptr, [Menu] { ClickSkin(Menu()->CourseBtn); }},
      {"the course", [Course] { return Course() != nullptr; },
       [Course, Out] {
         TStuddingForm* C = Course();
         const struct {
           const char* Name;
           std::vector<std::string> Steps;
         } Lessons[] = {{"Wielkie litery", {" Kreski"}},
                        {"", {" Bez nazwy"}},
                        {"Trzecia", {" Trzeci krok", " Czwarty krok"}}};
         for (const auto& L : Lessons) {
           SCN_CHECK_EQ(C->LessonLabel->Caption(), std::string(L.Name));
           std::vector<std::string> Steps;
           for (int I = 0; I < C->ExerciseListBox->Items()->Count(); ++I)
             Steps.push_back(C->ExerciseListBox->Items()->Strings(I));
           SCN_CHECK_EQ(Steps, L.Steps);
           if (L.Name[0] == 0) {
             vxtest::Pump(8);
             SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), Out + "/course_lesson_without_name.png"));
           }
           ClickSkin(C->JetButton2);
         }
         SCN_CHECK_EQ(C->LessonLabel->Caption(), std::string("Trzecia"));  // the last one stays
         ClickSkin(C->JetButton1);
         ClickSkin(C->JetButton1);
         SCN_CHECK_EQ(C->LessonLabel->Caption(), std::string("Wielkie litery"));
         C->ExerciseListBox->SetItemIndex(0);
         ClickSkin(C->BtnStart);
       }},
      LessonShows("the lesson of capitals", {Capitals, Pairs}, "lesson_cp1250_capitals.png"),
      {"back on the course", [Course] { return Course() != nullptr; },
       [Course] { ClickSkin(Course()->BtnMenu); }},
      WaitForMenu(),
      {"exercises", nullptr, [Menu] { ClickSkin(Menu()->ExercisesBtn); }},
      {"the own text", [Select] { return Select() != nullptr; },
       [Select, Own] {
         Select()->ShowTab(5);
         Select()->FilenameEdit1->SetFileName(Own);
         ClickSkin(Select()->BtnStart);
       }},
      LessonShows("the lesson of the own text",
                  {"Zofia pisz\xB9"
                   "c list",
                   "\xAF\xF3\xB3w"},
                  "lesson_own_text_accent_marks.png"),
      BackToTheMenuFromTheSelection(),
      WaitForMenu(),
      CloseWithTheMenuButton(),
  };
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_TRUE(Folder.Rows("practice", "ID_PRACTICE").empty());  // both left before their end
}

}  // namespace

namespace {

// A lesson a teacher wrote in CP1250 whose Polish letters stand before quotes, ellipses and dashes,
// bytes that read as UTF-8 as well ("ę…”" as one Yi syllable, "ę" and a dash after a no-break
// space as a Syloti Nagri letter, "ń…”»" as a code point of no character): the lesson shows every
// letter and mark as written, not "?Chc".
TEST(ExerciseScenario, ATeachersCp1250LessonOfQuotesEllipsesAndDashesShowsItsLetters) {
  TInstallFolder Folder;
  if (!InstallBuiltArchives(Folder)) GTEST_SKIP() << "the installation has not been built: " << VX_DIST_DIR;
  std::filesystem::create_directories(Folder.Path() + "courses/texts");
  const std::vector<std::string> Lines = {Utf8ToCp1250("„Chcę…”"), Utf8ToCp1250("chcę\u00A0– chcę\u00A0–"),
                                          Utf8ToCp1250("Koń…”»")};
  std::ofstream Lesson(Folder.Path() + "courses/texts/mt_cytaty.txt", std::ios::binary);
  Lesson << "#title=Cytaty\r\n";
  for (const std::string& L : Lines) Lesson << L << "\r\n";
  Lesson.close();
  TRunOptions O;
  O.Settings = QuietStart(Folder.AddStudent("Ala", -1, "W"));
  O.Before = [] { RegisterExercisePages(); };
  auto Select = [] { return dynamic_cast<TSelectForm*>(VisibleForm("TSelectForm")); };
  O.Steps = {
      WaitForMenu(),
      {"exercises", nullptr,
       [] { ClickSkin(dynamic_cast<TMainForm*>(VisibleForm("TMainForm"))->ExercisesBtn); }},
      {"the texts", [Select] { return Select() != nullptr; },
       [Select] {
         Select()->ShowTab(4);
         SCN_CHECK_EQ(Select()->ListBox2->Count(), 1);
         ClickSkin(Select()->BtnStart);
       }},
      LessonShows("the lesson of quotes", Lines, "lesson_cp1250_quotes.png"),
      BackToTheMenuFromTheSelection(),
      WaitForMenu(),
      CloseWithTheMenuButton(),
  };
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

}  // namespace
