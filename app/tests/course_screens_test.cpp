// The statistics, options, certificate and course screens on an installation folder: what they
// show from known rows, what they store, and how their buttons and lists behave under real clicks.
// The screens run in the small test host; pictures come from a test archive whose button states
// have colours of their own, so a state can be read from the pixels.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "app/CertificateForm.h"
#include "app/Keyboard.h"
#include "app/LessonHtml.h"
#include "app/OptionsForm.h"
#include "app/ScenarioForm.h"
#include "app/SelectForm.h"
#include "app/StatForm.h"
#include "app/StdLesson.h"
#include "app/StuddingForm.h"
#include "app/TypingTable.h"
#include "app/ViewerDocuments.h"
#include "app/tests/course_screens_fixture.h"
#include "app/tests/skin_click.h"
#include "controls/combos.h"
#include "controls/jetbutton.h"
#include "controls/skinpaint.h"
#include "controls/spinedit.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "controls/vximage.h"
#include "htmlview/docfiles.h"
#include "htmlview/framview.h"
#include "htmlview/htmlview.h"
#include "platform/core/cp1250.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/graphics.h"
#include "platform/gui/printers.h"
#include "platform/gui/testing.h"
#include "services/OptionsReg.h"
#include "services/ZLIBArchive.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/KeybList.h"
#include "tutor/Scenario.h"

namespace {

class StatScreenTest : public CourseScreensTest {
 protected:
  TStatForm* Open() {
    RegisterStatPage();
    Host->ShowPage(TPageId::Stat);
    vxtest::Pump();
    return dynamic_cast<TStatForm*>(Host->FindPage(TPageId::Stat));
  }
  // Two practices, the latest one's results row and a snapshot of Keys keys (13, 32, then letters
  // from 'a').
  void AddPractices(int Keys) {
    Folder->Exec(
        {Format("INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, ACCURACY) VALUES "
                "(120, 1, %d, 3725.5, 95)",
                {Student}),
         Format("INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, ACCURACY) VALUES "
                "(160.5, 1, %d, 100.4, 98.126)",
                {Student}),
         // Another student's practice counts for nobody here.
         "INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, ACCURACY) VALUES (10, 1, 999, 5000, 10)",
         Format("INSERT INTO results (ID_GROUP, ID_STUDENT, ID_PRACTICE, CPM, ACCURACY) VALUES "
                "(1, %d, 2, 160.5, 98.126)",
                {Student})});
    std::vector<std::string> Rows;
    for (int I = 0; I < Keys; ++I) {
      const int Key = I == 0 ? 13 : I == 1 ? 32 : 'a' + I - 2;
      Rows.push_back(
          Format("INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES "
                 "(%d, 2, %d, 5, %d, %d)",
                 {Student, Key, 100 + 10 * I, 99 - I}));
      // The earlier snapshot is not shown.
      Rows.push_back(
          Format("INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES "
                 "(%d, 1, %d, 5, 1, 1)",
                 {Student, Key}));
    }
    Folder->Exec(Rows);
  }
  // Bars drawn by chart C after a grab (the paint fills the bar rectangles).
  int BarsDrawn(TStatForm* F, int C) {
    TBitmap B;
    vxtest::Grab(F->Charts[C], &B);
    int N = 0;
    for (int I = 0; I < 15; ++I) {
      const TRect R = F->Charts[C]->BarRect(0, I);
      if (R.Right <= R.Left || R.Bottom <= R.Top) continue;
      if (B.Canvas()->Pixel((R.Left + R.Right) / 2, R.Bottom - 2) == F->Series[C]->SeriesColor) ++N;
    }
    return N;
  }
  // The colour in the middle of a page button, read from the grabbed notebook page.
  TColor ButtonColour(TStatForm*, TVxButton* Btn) {
    TBitmap B;
    vxtest::Grab(static_cast<TWinControl*>(Btn->Parent()), &B);
    return B.Canvas()->Pixel(Btn->Left() + Btn->Width() / 2, Btn->Top() + 5);
  }
};

TEST_F(StatScreenTest, SummaryComesFromTheStudentsPracticesAndLatestResults) {
  AddPractices(3);
  OpenDataModule();
  TStatForm* F = Open();
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(Text(F->LabelStudent), "Ala");
  EXPECT_EQ(Text(F->LabelCount), "2");
  EXPECT_EQ(Text(F->LabelTime), "01:03:46");  // 3825.9 s rounded
  EXPECT_EQ(Text(F->LabelSpeed), "160,50 zn./min");
  EXPECT_EQ(Text(F->LabelAccuracy), "98,13 %");
  EXPECT_EQ(Text(F->LabelCourse), "Kurs pierwszy");
  EXPECT_EQ(F->ShownPractice(), 2);
  EXPECT_NE(std::find(Host->Pings.begin(), Host->Pings.end(), "wyniki||"), Host->Pings.end());
  vxtest::SaveGrabPng(Host, OutputPath("stat_summary.png"));
}

TEST_F(StatScreenTest, ChartsShowTheLatestSnapshotFifteenKeysAPageWithKeyNames) {
  AddPractices(20);
  OpenDataModule();
  TStatForm* F = Open();
  ASSERT_NE(F, nullptr);
  vxtest::Click(F->Tabs[1], 10, 10);
  EXPECT_EQ(F->PageShown(), "1");
  EXPECT_TRUE(F->Tabs[1]->Checked());
  EXPECT_FALSE(F->Tabs[0]->Checked());
  ASSERT_EQ(F->Series[0]->Count(), 20);
  EXPECT_DOUBLE_EQ(F->Series[0]->Point(2).Value, 120);  // 'a', not the earlier snapshot's 1
  EXPECT_DOUBLE_EQ(F->Series[1]->Point(2).Value, 97);
  std::vector<std::string> Labels;
  for (int I = 0; I < 4; ++I) {
    std::string L = F->Series[0]->Point(I).Label;
    F->Charts[0]->OnGetAxisLabel(F->Charts[0], F->Series[0], I, L);
    Labels.push_back(L);
  }
  EXPECT_EQ(Labels, (std::vector<std::string>{"Enter", "spacja", "a", "b"}));

  EXPECT_EQ(BarsDrawn(F, 0), 15);
  EXPECT_EQ(ButtonColour(F, F->BtnLeft[0]), kDisabledColour);
  EXPECT_EQ(ButtonColour(F, F->BtnRight[0]), kUpColour);
  vxtest::SaveGrabPng(Host, OutputPath("stat_speed.png"));

  vxtest::Click(F->BtnRight[0], 10, 10);
  EXPECT_EQ(F->Charts[0]->Page(), 2);
  EXPECT_EQ(BarsDrawn(F, 0), 5);
  EXPECT_EQ(ButtonColour(F, F->BtnLeft[0]), kUpColour);
  EXPECT_EQ(ButtonColour(F, F->BtnRight[0]), kDisabledColour);
  vxtest::Click(F->BtnRight[0], 10, 10);  // disabled: stays
  EXPECT_EQ(F->Charts[0]->Page(), 2);

  // The accuracy chart pages on its own.
  vxtest::Click(F->Tabs[2], 10, 10);
  EXPECT_EQ(F->PageShown(), "2");
  EXPECT_EQ(F->Charts[1]->Page(), 1);
  EXPECT_EQ(BarsDrawn(F, 1), 15);
  vxtest::SaveGrabPng(Host, OutputPath("stat_accuracy.png"));
}

// A student without exercises has done none of them in no time; there is no latest speed or
// accuracy and no bar.
TEST_F(StatScreenTest, AStudentWithoutExercisesShowsZeroCountAndTimeAndNoBars) {
  // Rows of the other student only.
  Folder->Exec(
      {"INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION) VALUES (10, 1, 999, 50)",
       "INSERT INTO results (ID_GROUP, ID_STUDENT, ID_PRACTICE, CPM, ACCURACY) VALUES (1, 999, 1, 10, 10)",
       "INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES (999, 1, 97, 1, 1, 1)"});
  OpenDataModule();
  TStatForm* F = Open();
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(Text(F->LabelCount), "0");
  EXPECT_EQ(Text(F->LabelTime), "00:00:00");
  EXPECT_EQ(Text(F->LabelSpeed), "");
  EXPECT_EQ(Text(F->LabelAccuracy), "");
  EXPECT_EQ(F->Series[0]->Count(), 0);
  vxtest::Click(F->Tabs[1], 10, 10);
  EXPECT_EQ(BarsDrawn(F, 0), 0);
  EXPECT_EQ(ButtonColour(F, F->BtnLeft[0]), kDisabledColour);
  EXPECT_EQ(ButtonColour(F, F->BtnRight[0]), kDisabledColour);
}

// A table damaged on the disk while the program runs (the last records of netstat zeroed, as a
// crash can leave a file): the statistics page shows what it could read and says which table is
// damaged and how it is repaired.
TEST_F(StatScreenTest, ADamagedTableIsNamedWithItsRepairAndThePageShowsTheRest) {
  // Another student's rows come first in the file, so that this student's snapshot at its end is
  // read from the disk only when the page asks for it.
  std::vector<std::string> Others;
  for (int I = 0; I < 3000; ++I)
    Others.push_back(Format(
        "INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES (999, %d, 97, 1, 1, 1)",
        {I}));
  Folder->Exec(Others);
  AddPractices(3);
  OpenDataModule();
  {
    std::fstream Table(Folder->DataPath() + "netstat.DAT", std::ios::in | std::ios::out | std::ios::binary);
    Table.seekp(-120, std::ios::end);
    Table << std::string(120, '\0');
  }
  TStatForm* F = Open();
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(Text(F->LabelSpeed), "160,50 zn./min");  // the results row is sound
  EXPECT_EQ(F->Series[0]->Count(), 0);
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder->DataPath());
  EXPECT_EQ(Host->Messages, std::vector<std::string>{Format(TInstallFolder::Message("ERR512"),
                                                            {Format(TInstallFolder::Message("ERR500"),
                                                                    {"netstat", "netstat.DAT", Dir})})});
}

// The host of the options tests switches its display mode as the program's host does: the page is
// hidden and shown again around the switch.
class FullScreenHost : public TTestHost {
 public:
  using TTestHost::TTestHost;
  bool InFullScreen() const override { return Full; }
  void EnterFullScreenIfNot() override {
    if (!Full) ++Switches;
    Full = true;
  }
  void LeaveFullScreenIfSet() override {
    if (Full) ++Switches;
    Full = false;
  }
  bool Full = false;
  int Switches = 0;
};

class OptionsScreenTest : public CourseScreensTest {
 protected:
  void SetUp() override {
    CourseScreensTest::SetUp();
    std::string Keys = "1A;10;20;40;40\r\n", Chars = "a 1A\r\n";
    // Two layouts; each picture has a width of its own, so the preview tells which it shows.
    WriteBytes("keyboards.zlb", MakeArchive({{"keyboards.txt",
                                              "Polska;kb1.bmp;kbf1.bmp;keys.txt;chars.txt\r\n"
                                              "Druga;kb2.bmp;kbf2.bmp;keys.txt;chars.txt\r\n"},
                                             {"kb1.bmp", MakeTestBmp(638, 210, 0xE0E0E0, false)},
                                             {"kbf1.bmp", MakeTestBmp(630, 210, 0xC0E0C0, false)},
                                             {"kb2.bmp", MakeTestBmp(620, 210, 0xE0E0E0, false)},
                                             {"kbf2.bmp", MakeTestBmp(610, 210, 0xC0E0C0, false)},
                                             {"keys.txt", Keys},
                                             {"chars.txt", Chars}},
                                            false));
    KeybList = new TKeybList(Folder->Path() + "keyboards.zlb");
  }
  void TearDown() override {
    CourseScreensTest::TearDown();
    delete KeybList;
    KeybList = nullptr;
  }
  void OpenHost() {
    DM = nullptr;
    RegisterPageFactory(TPageId::Main, [] { return new TForm(nullptr); });
    FHost = new FullScreenHost(nullptr);
    Host = FHost;
    Host->Show();
    vxtest::Pump();
  }
  TOptionsForm* Open() {
    RegisterOptionsPage();
    Host->ShowPage(TPageId::Options);
    vxtest::Pump();
    return dynamic_cast<TOptionsForm*>(Host->FindPage(TPageId::Options));
  }
  // Every setting of the screen written in range.
  void StoreSettings(int MachineType, int ScrollStyle) {
    namespace S = vx::setting;
    TPrgReg R(Folder->IniPath());
    S::Keyboard.Write(1, &R);
    S::KeybHints.Write(true, &R);
    S::BcgColor.Write(0xFFFFFF, &R);
    S::TmpColor.Write(0x123456, &R);  // not among the pickers' colours
    S::ErrColor.Write(0xFF, &R);
    S::CorColor.Write(0x800000, &R);
    S::LessonFont.Write("Courier New", &R);  // usually not installed here
    S::LessonFontBold.Write(true, &R);
    S::LessonFontSize.Write(14, &R);
    S::ScrollStyle.Write(ScrollStyle, &R);
    S::EndLineMode.Write(3, &R);
    S::SoundOn.Write(true, &R);
    S::SoundKeyOn.Write(false, &R);
    S::SoundErrorOn.Write(true, &R);
    S::SoundMetronomOn.Write(false, &R);
    S::SoundMachineType.Write(MachineType, &R);
    S::UseBackspace.Write(false, &R);
    S::WaitForCorrect.Write(true, &R);
    S::ShowHintAtStartup.Write(false, &R);
    PrgReg->Reload();
  }
  std::string Ini() const { return ReadBytes("VX2.ini"); }
  FullScreenHost* FHost = nullptr;
};

TEST_F(OptionsScreenTest, OkWithoutChangesLeavesTheSettingsFileByteIdentical) {
  struct Case {
    int MachineType, ScrollStyle;
  };
  OpenHost();
  for (const Case& C : {Case{2, 3}, Case{1, 1}}) {
    SCOPED_TRACE(C.MachineType);
    StoreSettings(C.MachineType, C.ScrollStyle);
    const std::string Before = Ini();
    TOptionsForm* F = Open();
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(Host->Pings.back(), "opcje||");  // the screen's activity in the session row
    EXPECT_TRUE(F->RadioEndBoth->Checked());
    EXPECT_EQ(F->ComboBox1->ItemIndex(), 1);
    EXPECT_EQ(F->CBTmpColor->ColorValue(), static_cast<TColor>(0x123456));
    // The stored font is not installed: the list shows the family that draws it.
    EXPECT_EQ(F->FontComboBox2->Text(), "Liberation Mono");
    vxtest::Click(F->OKButton, 10, 10);
    vxtest::Pump();
    EXPECT_EQ(Ini(), Before);
    EXPECT_EQ(Host->FindPage(TPageId::Options), nullptr);  // freed on close
  }
}

// The lesson font's list shows each family's name in that family, so the learner sees the faces
// to choose from; the list as it drops is kept as a picture.
TEST_F(OptionsScreenTest, TheLessonFontListShowsEachFamilyInItsOwnFace) {
  OpenHost();
  TOptionsForm* F = Open();
  ASSERT_NE(F, nullptr);
  TFontComboBox* C = F->FontComboBox2;
  const int N = C->Items()->Count();
  ASSERT_GE(N, 2);
  const int W = C->Width(), H = C->ItemHeight();
  auto White = [](TBitmap& B, int BW, int BH) {
    B.SetPixelFormat(pf24bit);
    B.SetSize(BW, BH);
    B.Canvas()->Brush()->SetColor(clWhite);
    B.Canvas()->FillRect(TRect(0, 0, BW, BH));
  };
  // How wide the ink of a row of B is, from X0 on.
  auto InkWidth = [](const TBitmap& B, int X0, int Y0, int Y1) {
    int Left = B.Width(), Right = -1;
    for (int Y = Y0; Y < Y1; ++Y)
      for (int X = X0; X < B.Width(); ++X)
        if (B.PixelColor(X, Y) != clWhite) Left = std::min(Left, X), Right = std::max(Right, X);
    return Right - Left + 1;
  };
  TBitmap List;
  White(List, W, H * N);
  for (int I = 0; I < N; ++I) {
    const std::string Name = C->Items()->Strings(I);
    SCOPED_TRACE(Name);
    // Drawn as the list draws its items, on the picker's own font; the name right of the kind mark.
    List.Canvas()->Font()->Assign(*C->Font());
    C->DrawItem(List.Canvas(), I, TRect(0, H * I, W, H * (I + 1)), 0);
    const int Drawn = InkWidth(List, 30, H * I, H * (I + 1));
    // The name written in the family itself and in the picker's font.
    auto Written = [&](const std::string& Face) {
      TBitmap B;
      White(B, W, H);
      B.Canvas()->Font()->Assign(*C->Font());
      B.Canvas()->Font()->SetName(Face);
      B.Canvas()->TextOut(2, 0, Name);
      return InkWidth(B, 0, 0, H);
    };
    const int Own = Written(Name), InList = Written(C->Font()->Name());
    ASSERT_GT(std::abs(Own - InList), 4) << "the two faces would not tell apart";
    EXPECT_NEAR(Drawn, Own, 1);  // (where a glyph lands within a pixel may differ)
  }
  // The list under the picker on the screen's font page, as it drops.
  vxtest::Click(F->VxCheckbox3, 10, 10);
  auto* Dropped = new TPanel(F);
  Dropped->SetParent(C->Parent());
  Dropped->SetBounds(C->Left(), C->Top() + C->Height(), W, H * N);
  Dropped->BringToFront();
  auto* Items = new TImage(Dropped);
  Items->SetParent(Dropped);
  Items->SetBounds(0, 0, W, H * N);
  Items->Picture()->Bitmap()->Assign(&List);
  vxtest::SaveGrabPng(Host, OutputPath("options_font_list.png"));
  delete Dropped;
  vxtest::Click(F->CancelButton, 10, 10);
  vxtest::Pump();
}

TEST_F(OptionsScreenTest, CancelStoresNothingAndOkStoresTheEdits) {
  OpenHost();
  StoreSettings(2, 3);
  const std::string Before = Ini();
  TOptionsForm* F = Open();
  ASSERT_NE(F, nullptr);
  vxtest::Click(F->VxCheckbox3, 10, 10);
  EXPECT_EQ(F->PageShown(), "2");
  EXPECT_TRUE(F->VxCheckbox3->Checked());
  EXPECT_FALSE(F->VxCheckbox1->Checked());
  F->VxSpinEdit1->SetValue(30);  // clamped to 24
  F->CBBcgColor->SetColorValue(clYellow);
  vxtest::Click(F->CancelButton, 10, 10);
  vxtest::Pump();
  EXPECT_EQ(Ini(), Before);

  F = Open();
  ASSERT_NE(F, nullptr);
  F->VxSpinEdit1->SetValue(30);
  vxtest::Click(F->VxCheckbox1, 10, 10);
  vxtest::Click(F->RadioScrollLine, 5, 5);
  vxtest::Click(F->SoundKeyCheckBox, 5, 5);  // key sound on: the machine buttons can be chosen
  vxtest::Click(F->SoundOldMachineRadioButton, 5, 5);
  vxtest::Click(F->OKButton, 10, 10);
  vxtest::Pump();
  PrgReg->Reload();
  EXPECT_EQ(vx::setting::LessonFontSize.Read(), 24);
  EXPECT_EQ(vx::setting::ScrollStyle.Read(), 1);
  EXPECT_EQ(vx::setting::LessonFont.Read(), "Courier New");
  EXPECT_TRUE(vx::setting::SoundKeyOn.Read());
  EXPECT_EQ(vx::setting::SoundMachineType.Read(), 1);
}

TEST_F(OptionsScreenTest, TheSoundBoxesEnableTheirSubOptions) {
  OpenHost();
  StoreSettings(1, 2);  // sounds on, key sound off
  TOptionsForm* F = Open();
  ASSERT_NE(F, nullptr);
  // On entry: key sound off, so the machine buttons are off too.
  EXPECT_TRUE(F->SoundKeyCheckBox->Enabled());
  EXPECT_FALSE(F->SoundEMachineRadioButton->Enabled());
  vxtest::Click(F->SoundKeyCheckBox, 5, 5);
  EXPECT_TRUE(F->SoundOldMachineRadioButton->Enabled());
  EXPECT_TRUE(F->SoundEMachineRadioButton->Enabled());
  vxtest::Click(F->SoundCheckBox, 5, 5);  // sounds off
  EXPECT_FALSE(F->SoundCheckBox->Checked());
  for (TWinControl* C : std::initializer_list<TWinControl*>{
           F->SoundKeyCheckBox, F->SoundErrorCheckBox, F->SoundMetronomCheckBox, F->SoundEMachineRadioButton,
           F->SoundOldMachineRadioButton})
    EXPECT_FALSE(C->Enabled()) << C->Name();
  vxtest::SaveGrabPng(Host, OutputPath("options_exercise.png"));
}

TEST_F(OptionsScreenTest, TheLayoutPreviewFollowsTheListAndTheFingersBox) {
  OpenHost();
  StoreSettings(1, 2);  // layout 1 with finger colours
  TOptionsForm* F = Open();
  ASSERT_NE(F, nullptr);
  vxtest::Click(F->VxCheckbox2, 10, 10);
  EXPECT_EQ(F->PreviewPicture(), "kbf2.bmp");
  EXPECT_EQ(F->Keyboard->Bitmap()->Width(), 610);
  vxtest::Click(F->CheckBoxColorKeyb, 5, 5);
  EXPECT_EQ(F->PreviewPicture(), "kb2.bmp");
  EXPECT_EQ(F->Keyboard->Bitmap()->Width(), 620);
  F->ComboBox1->SetItemIndex(0);
  F->ComboBox1Change(F->ComboBox1);
  EXPECT_EQ(F->Keyboard->Bitmap()->Width(), 638);
  vxtest::SaveGrabPng(Host, OutputPath("options_keyboard.png"));
  vxtest::Click(F->CancelButton, 10, 10);
  vxtest::Pump();

  // A stored layout beyond the list shows no picture, and OK stores "none".
  vx::setting::Keyboard.Write(5);
  F = Open();
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(F->Keyboard->Bitmap()->Width(), 0);
  vxtest::Click(F->OKButton, 10, 10);
  vxtest::Pump();
  EXPECT_EQ(vx::setting::Keyboard.Read(), -1);
}

TEST_F(OptionsScreenTest, DisplaySwitchKeepsUnsavedEditsAndADeclinedSwitchKeepsTheMode) {
  OpenHost();
  StoreSettings(2, 3);
  TOptionsForm* F = Open();
  ASSERT_NE(F, nullptr);
  vxtest::Click(F->VxCheckbox3, 10, 10);
  EXPECT_TRUE(F->RadioWindow->Checked());
  F->VxSpinEdit1->SetValue(20);
  F->CBBcgColor->SetColorValue(clYellow);
  F->CheckBoxBold->SetChecked(false);

  Host->QuestionAnswer = false;
  vxtest::Click(F->RadioDirectX, 5, 5);
  EXPECT_FALSE(FHost->Full);
  EXPECT_TRUE(F->RadioWindow->Checked());
  EXPECT_FALSE(F->RadioDirectX->Checked());
  ASSERT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(Host->Messages[0], TInstallFolder::Message("MSG012"));

  Host->QuestionAnswer = true;
  vxtest::Click(F->RadioDirectX, 5, 5);
  vxtest::Pump();
  EXPECT_TRUE(FHost->Full);
  EXPECT_TRUE(F->RadioDirectX->Checked());
  EXPECT_TRUE(F->Visible());
  // The page was shown again, and still holds what the user changed.
  EXPECT_EQ(F->VxSpinEdit1->Value(), 20);
  EXPECT_EQ(F->CBBcgColor->ColorValue(), clYellow);
  EXPECT_FALSE(F->CheckBoxBold->Checked());
  EXPECT_EQ(F->ComboBox1->Items()->Count(), 2);  // not filled twice
  vxtest::SaveGrabPng(Host, OutputPath("options_screen.png"));

  vxtest::Click(F->RadioWindow, 5, 5);
  vxtest::Pump();
  EXPECT_FALSE(FHost->Full);
  EXPECT_EQ(FHost->Switches, 2);
  EXPECT_TRUE(F->RadioWindow->Checked());
  EXPECT_EQ(F->VxSpinEdit1->Value(), 20);
}

int PdfPages(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  const std::string Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  const std::regex Page("/Type\\s*/Page(?!s)");
  return static_cast<int>(
      std::distance(std::sregex_iterator(Data.begin(), Data.end(), Page), std::sregex_iterator()));
}

class CertificateScreenTest : public CourseScreensTest {
 protected:
  void SetUp() override {
    CourseScreensTest::SetUp();
    Folder->Exec({Format("INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, ACCURACY) VALUES "
                         "(99, 1, %d, 10, 50)",
                         {Student}),
                  Format("INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, ACCURACY) VALUES "
                         "(160.5, 1, %d, 10, 98.126)",
                         {Student})});
    OpenDataModule();
    RegisterCertificatePage();
    RegisterPageFactory(TPageId::Studding, [] { return new TForm(nullptr); });
  }
  TCertificateForm* Open(const std::string& Template) {
    Host->ShowPage(TPageId::Studding);
    Host->SetReturnPage(Host->FindPage(TPageId::Studding));
    Host->ShowPage(TPageId::Certificate);
    auto* F = dynamic_cast<TCertificateForm*>(Host->FindPage(TPageId::Certificate));
    if (F) F->Prepare(Template);
    vxtest::Pump();
    return dynamic_cast<TCertificateForm*>(Host->FindPage(TPageId::Certificate));
  }
  void SetStudent(const std::string& Name, const std::string& Sex) {
    DM->TbStudent->Edit();
    DM->TbStudent->FieldByName("NAME")->SetAsString(Name);
    DM->TbStudent->FieldByName("SEX")->SetAsString(Sex);
    DM->TbStudent->Post();
  }
};

TEST_F(CertificateScreenTest, MarkersTakeTheStudentsValuesAndTheSexPhrases) {
  WriteBytes("cert/t.htm", "<p>#NAME|#date|#course|#cpm|#accuracy|#sex1|#Sex2|#SEX3</p>");
  const std::string Today = DateToStr(Date());
  struct Case {
    std::string Sex, Phrases;
  };
  auto Phrases = [](const char* Sex) {
    return TInstallFolder::Message(std::string("CERT01") + Sex) + "|" +
           TInstallFolder::Message(std::string("CERT02") + Sex) + "|" +
           TInstallFolder::Message(std::string("CERT03") + Sex);
  };
  ASSERT_NE(Phrases("a"), Phrases("b"));
  for (const Case& C : {Case{"M", Phrases("a")}, Case{"F", Phrases("b")}, Case{"m", Phrases("b")}}) {
    SCOPED_TRACE(C.Sex);
    SetStudent("Ala Kot", C.Sex);
    TCertificateForm* F = Open("cert\\t.htm");
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->Document(), "<p>Ala Kot|" + Today + "|Kurs pierwszy|160,50|98,13|" + C.Phrases + "</p>");
    vxtest::Click(F->BtnOK, 10, 10);
    vxtest::Pump();
  }
}

TEST_F(CertificateScreenTest, ValuesAreEscapedAndNeverReadAsMarkers) {
  WriteBytes("cert/t.htm", "<p>#name</p><p>#date</p>");
  SetStudent("A<b>&c #date", "F");
  TCertificateForm* F = Open("cert/t.htm");
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Document(), "<p>A&lt;b&gt;&amp;c #date</p><p>" + DateToStr(Date()) + "</p>");
  // The table of markers on its own: longest marker first, text between kept.
  EXPECT_EQ(FillCertificate("#SEX1#sex#Name?", {{"#sex1", "x"}, {"#name", "\"n\""}}), "x#sex&quot;n&quot;?");
}

TEST_F(CertificateScreenTest, PrintsOnePageToAPdfFileAndOkCountsTheStep) {
  SetStudent("Jan", "M");
  TCertificateForm* F = Open("courses/k1/cert.htm");
  EXPECT_EQ(F, nullptr);  // no template: a message and back to the course screen
  ASSERT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(Host->Shown(), Host->FindPage(TPageId::Studding));

  // The shipped template when the build has it, else a small one.
  const std::string Shipped = std::string(VX_DIST_DIR) + "/courses/kurs1/certyfikat.htm";
  std::string Template = "<html><body><p>#sex1 #name</p><p>#course</p></body></html>";
  if (FileExists(Shipped)) {
    std::ifstream In(Shipped, std::ios::binary);
    Template.assign(std::istreambuf_iterator<char>(In), {});
  }
  WriteBytes("courses/k1/cert.htm", Template);
  UseShippedPictures();
  F = Open("courses\\k1\\cert.htm");
  ASSERT_NE(F, nullptr);
  vxtest::SaveGrabPng(Host, OutputPath("certificate_screen.png"));
  // The certificate fits its panel, and the width of an A4 page between the print margins of 2 cm
  // (642 pixels at 96 per inch): no scroll bar in either.
  EXPECT_FALSE(F->HTMLViewer->VScrollBar()->Visible());
  EXPECT_FALSE(F->HTMLViewer->HScrollBar()->Visible());
  {
    THTMLViewer Page(nullptr);
    Page.SetParent(F);
    Page.SetBounds(0, 0, 642 + 2, 1200);
    Page.LoadFromBuffer(F->Document().data(), static_cast<int>(F->Document().size()));
    vxtest::Pump();
    EXPECT_FALSE(Page.HScrollBar()->Visible());
  }
  const std::string Pdf = Folder->Path() + "cert.pdf";
  Printer()->SetOutputFileName(Pdf);
  Host->PrintConfirm = true;
  Host->PrintRange = prPageNums;
  Host->PrintFrom = Host->PrintTo = 1;
  vxtest::Click(F->BtnPrint, 10, 10);
  EXPECT_EQ(Host->PrintDialogs, 1);
  EXPECT_EQ(Host->PrintDialogMaxPage, 9999);  // a page range can be chosen
  EXPECT_EQ(PdfPages(Pdf), 1);
  std::filesystem::copy_file(Pdf, OutputPath("certificate.pdf"),
                             std::filesystem::copy_options::overwrite_existing);
  // The certificate has one page: a range past it, or one that ends before it starts, prints
  // nothing at all rather than a blank sheet, and the file printed before stays as it was.
  const std::string Printed = ReadFileBytes(Pdf);
  const size_t MessagesBefore = Host->Messages.size();
  for (const auto& [From, To] : std::vector<std::pair<int, int>>{{2, 2}, {2, 5}, {3, 5}, {2, 1}}) {
    Host->PrintFrom = From;
    Host->PrintTo = To;
    vxtest::Click(F->BtnPrint, 10, 10);
    EXPECT_TRUE(ReadFileBytes(Pdf) == Printed) << From << ".." << To;
  }
  EXPECT_EQ(Host->Messages.size(), MessagesBefore);  // nothing went wrong to tell about
  // A print the disk cannot take (a limit on the size of the files this process writes stops the
  // writer as a full disk does) keeps the file too, and the user is told, the file named.
  {
    rlimit Saved{};
    ::getrlimit(RLIMIT_FSIZE, &Saved);
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = Saved;
    Limit.rlim_cur = Printed.size() / 2;
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    Host->PrintFrom = Host->PrintTo = 1;
    vxtest::Click(F->BtnPrint, 10, 10);
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);
  }
  EXPECT_TRUE(ReadFileBytes(Pdf) == Printed);
  ASSERT_EQ(Host->Messages.size(), MessagesBefore + 1);
  EXPECT_EQ(Host->Messages.back().rfind(Format(TInstallFolder::Message("MSG305"), {""}), 0), 0u)
      << Host->Messages.back();
  EXPECT_NE(Host->Messages.back().find(Pdf), std::string::npos) << Host->Messages.back();

  vxtest::Click(F->BtnOK, 10, 10);
  vxtest::Pump();
  EXPECT_EQ(Host->StepsDone, 1);
  EXPECT_EQ(Host->Shown(), Host->FindPage(TPageId::Studding));
  EXPECT_EQ(Host->FindPage(TPageId::Certificate), nullptr);
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> L;
  std::stringstream In(Text);
  for (std::string Line; std::getline(In, Line);) L.push_back(Line);
  return L;
}

const char* const kCourseScript =
    "#TITLE=Kurs pierwszy\r\n"
    "#NOTE=courses/k1/note.htm\r\n"
    "#AUTHOR=ignored\r\n"
    "/ a comment~with~tildes\r\n"
    "1~Before any lesson~HTML|x.htm\r\n"
    "\r\n"
    "@1~Lekcja 1\r\n"
    "1~Strona~HTML|courses/k1/w1.htm\r\n"
    "no tildes at all\r\n"
    "2~Druga strona~HTML|courses/k1/w2.htm\r\n"
    "@2~Lekcja 2\r\n"
    "7~Gra~Bomber|asdf|jk|2\r\n"
    "abc~Not a step~HTML|a.htm\r\n"
    "8~Certyfikat~Certificate|courses/k1/cert.htm\r\n";

TEST(CourseScript, LessonsStepsAndSkippedLines) {
  const TCourseScript S = ParseCourseScript(SplitLines(kCourseScript));
  EXPECT_EQ(S.Title, "Kurs pierwszy");
  EXPECT_EQ(S.Note, "courses/k1/note.htm");
  ASSERT_EQ(S.Lessons.size(), 2u);
  EXPECT_EQ(S.Lessons[0].Id, 1);
  EXPECT_EQ(S.Lessons[0].Name, "Lekcja 1");
  ASSERT_EQ(S.Lessons[0].Exercises.size(), 2u);  // the step before the first lesson belongs to none
  EXPECT_EQ(S.Lessons[0].Exercises[1].Name, "Druga strona");
  ASSERT_EQ(S.Lessons[1].Exercises.size(), 2u);
  const TCourseStep& G = S.Lessons[1].Exercises[0];
  EXPECT_EQ(G.Id, 7);
  EXPECT_EQ(G.Params, "Bomber|asdf|jk|2");
  EXPECT_EQ(G.Type, "Bomber");
  EXPECT_EQ(SplitStepParams(G.Params),
            (std::vector<std::string>{"Bomber", "asdf", "jk", "2", "", "", "", "", "", ""}));
  EXPECT_EQ(S.Skipped,
            (std::vector<std::string>{"line 9: no tildes at all", "line 13: abc~Not a step~HTML|a.htm"}));
  EXPECT_EQ(CourseNumberOfMember("INDEX_07.SCN"), 7);
  EXPECT_EQ(CourseNumberOfMember("INDEX_xy.SCN"), -1);
  EXPECT_EQ(CourseScriptMember(7), "INDEX_07.SCN");
}

// Every line that begins with '@' starts a lesson with the steps under it, whatever its number and
// name: one whose number cannot be read, one without a name or without '~' never folds its steps
// into the lesson before (the stored positions of every later lesson would then point at other
// steps). "@4" is lesson 4 without a name.
TEST(CourseScript, EveryAtLineStartsALessonOfItsOwn) {
  const TCourseScript S =
      ParseCourseScript(SplitLines("@1~Lekcja 1\r\n1~s1~HTML|a\r\n"
                                   "@2a~Lekcja 2\r\n1~s2a~HTML|a\r\n2~s2b~HTML|a\r\n"
                                   "@3~Lekcja 3\r\n1~s3~HTML|a\r\n"
                                   "@~bez numeru\r\n1~s4~HTML|a\r\n"
                                   "@4\r\n1~s5~HTML|a\r\n"
                                   "@ 5 ~Pi\xEAta~reszta\r\n"
                                   "@\r\n1~s6~HTML|a\r\n"));
  const struct {
    int Id;
    std::string Name;
    std::vector<std::string> Steps;
  } Expected[] = {{1, "Lekcja 1", {"s1"}}, {0, "Lekcja 2", {"s2a", "s2b"}},
                  {3, "Lekcja 3", {"s3"}}, {0, "bez numeru", {"s4"}},
                  {4, "", {"s5"}},         {5, "Pi\xEAta", {}},
                  {0, "", {"s6"}}};
  ASSERT_EQ(S.Lessons.size(), std::size(Expected));
  for (std::size_t I = 0; I < S.Lessons.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(S.Lessons[I].Id, Expected[I].Id);
    EXPECT_EQ(S.Lessons[I].Name, Expected[I].Name);
    std::vector<std::string> Steps;
    for (const TCourseStep& Step : S.Lessons[I].Exercises) Steps.push_back(Step.Name);
    EXPECT_EQ(Steps, Expected[I].Steps);
  }
  EXPECT_TRUE(S.Skipped.empty());
}

class CourseScreenTest : public CourseScreensTest {
 protected:
  void SetUp() override {
    CourseScreensTest::SetUp();
    WriteScenarioArchive(
        {{"INDEX_01.SCN", kCourseScript},
         {"INDEX_07.SCN",
          "#TITLE=Kurs si\xF3\x64my\r\n#NOTE=courses/k7/none.htm\r\n@1~L\r\n1~S~HTML|a\r\n"}});
    WriteBytes("courses/k1/note.htm", "<html><body><p>Opis kursu</p></body></html>");
    WriteBytes("courses/k1/w1.htm", "<html><body><p>Strona 1</p></body></html>");
    WriteBytes("courses/k1/cert.htm", "<html><body><p>#sex1 #name</p></body></html>");
    RegisterCoursePages();
    RegisterLessonHtmlPage();
  }
  TStuddingForm* Course() const { return dynamic_cast<TStuddingForm*>(Host->FindPage(TPageId::Studding)); }
  TStuddingForm* OpenCourse() {
    Host->ShowPage(TPageId::Studding);
    vxtest::Pump();
    return Course();
  }
  // Starts step Index of the lesson on view with the start button.
  void Start(int Index) {
    Course()->ExerciseListBox->SetItemIndex(Index);
    vxtest::Click(Course()->BtnStart, 10, 10);
    vxtest::Pump();
  }
  // Ends the HTML page on view with its OK button.
  void PageOk() {
    auto* P = dynamic_cast<TLessonHtmlForm*>(Host->FindPage(TPageId::LessonHtml));
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(Host->Shown(), P);
    vxtest::Click(P->BtnOK, 10, 10);
    vxtest::Pump();
  }
  std::vector<std::string> Position() const {
    return Rows("course", "ID_STUDENT;ID_COURSE;ID_LESSON;ID_EXERCISE");
  }
  std::vector<std::string> Exercises() const {
    return Rows("exercise", "ID_LESSON;ID_EXERCISE;COURSE;STATE;NAME;TYPE");
  }
  std::string Pos(int C, int L, int E) const {
    return std::to_string(Student) + "|" + std::to_string(C) + "|" + std::to_string(L) + "|" +
           std::to_string(E);
  }
};

TEST_F(CourseScreenTest, TheCourseChoiceSelectsByCourseNumberAndStartsTheCourse) {
  Folder->Exec({Format("UPDATE student SET COURSE = 7 WHERE ID_STUDENT = %d", {Student})});
  OpenDataModule();
  Host->ShowPage(TPageId::Scenario);
  vxtest::Pump();
  auto* F = dynamic_cast<TScenarioForm*>(Host->FindPage(TPageId::Scenario));
  ASSERT_NE(F, nullptr);
  ASSERT_EQ(F->ListBox->Items()->Count(), 2);
  EXPECT_EQ(F->ListBox->Items()->Strings(0), "Kurs pierwszy");
  EXPECT_EQ(F->ListBox->ItemIndex(), 1);  // course 7 is the second member
  ASSERT_EQ(Host->Messages.size(), 1u);   // its description page is missing: said, not fatal
  F->ListBox->SetItemIndex(0);
  F->ListBoxClick(F->ListBox);
  EXPECT_EQ(Host->Messages.size(), 1u);
  UseShippedPictures();
  vxtest::SaveGrabPng(Host, OutputPath("course_choice.png"));
  // The description fills its panel as the other screens' documents do, with no bevel round it:
  // its corners have the colour of the page under the text.
  {
    TBitmap Shot;
    vxtest::Grab(F->FrameViewer, &Shot);
    const TColor Page = Shot.PixelColor(Shot.Width() / 2, Shot.Height() - 10) & 0xFFFFFF;
    EXPECT_EQ(Shot.PixelColor(0, 0) & 0xFFFFFF, Page);
    EXPECT_EQ(Shot.PixelColor(Shot.Width() - 1, Shot.Height() - 1) & 0xFFFFFF, Page);
  }

  F->ListBox->SetItemIndex(1);
  vxtest::Click(F->BtnOK, 10, 10);
  vxtest::Pump();
  EXPECT_EQ(Rows("student", "COURSE"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(7, 1, 1)}));
  ASSERT_NE(Course(), nullptr);
  EXPECT_EQ(Host->Shown(), Course());
  EXPECT_EQ(Text(Course()->ScenarioLabel), "Kurs si\xC3\xB3\x64my");
}

// The step list draws the done picture (Image1) before a done step and the other (Image2) before
// the rest, each whole with its transparent colour left out, and the step's name after it.
TEST_F(CourseScreenTest, TheStepListDrawsTheDonePictureBeforeDoneStepsAndTheOtherBeforeTheRest) {
  OpenDataModule();
  TStuddingForm* C = OpenCourse();
  ASSERT_NE(C, nullptr);
  Start(0);
  PageOk();
  ASSERT_EQ(C->ExerciseListBox->Items()->Strings(0), "+Strona");
  ASSERT_EQ(C->ExerciseListBox->Items()->Strings(1), " Druga strona");
  EXPECT_FALSE(C->Image1->Visible());
  EXPECT_FALSE(C->Image2->Visible());
  TBitmap Shot;
  vxtest::Grab(C->ExerciseListBox, &Shot);
  struct Row {
    int Index;
    TColor Mark, Other;
  } Rows[] = {{0, kTestStepDoneColour, kTestStepToDoColour}, {1, kTestStepToDoColour, kTestStepDoneColour}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Index);
    const TRect Item = C->ExerciseListBox->ItemRect(R.Index);
    const TRect MarkArea(Item.Left, Item.Top, Item.Left + 30, Item.Bottom);
    // The whole 24 x 24 picture but its green corner pixel, and nothing of the other picture.
    EXPECT_EQ(vxtest::CountPixels(Shot, MarkArea, R.Mark), 24 * 24 - 1);
    EXPECT_EQ(vxtest::CountPixels(Shot, MarkArea, R.Other), 0);
    EXPECT_EQ(vxtest::CountPixels(Shot, MarkArea, clLime), 0);
    // The name starts at 30, after the mark.
    EXPECT_EQ(vxtest::CountPixels(Shot, TRect(Item.Left + 30, Item.Top, Item.Right, Item.Bottom), R.Mark), 0);
  }
}

// The lesson arrows are buttons that keep their own pictures, taken from the archive as the screen
// is made: they show and work with no archive behind them. At either end the arrow shows its
// disabled picture and its click changes nothing.
TEST_F(CourseScreenTest, TheLessonArrowsKeepTheirOwnPicturesAndPageThroughTheLessons) {
  if (!UseShippedPictures()) GTEST_SKIP() << "the build has no content";
  OpenDataModule();
  TStuddingForm* C = OpenCourse();
  ASSERT_NE(C, nullptr);
  auto* Prev = dynamic_cast<TJetButton*>(static_cast<TControl*>(C->JetButton1));
  auto* Next = dynamic_cast<TJetButton*>(static_cast<TControl*>(C->JetButton2));
  ASSERT_NE(Prev, nullptr);
  ASSERT_NE(Next, nullptr);
  // Their pictures are the archive's arrows.
  const struct {
    TJetButton* Button;
    const char* Name;
  } Arrows[] = {{Prev, "BtnLeft"}, {Next, "BtnRight"}};
  for (const auto& A : Arrows) {
    SCOPED_TRACE(A.Name);
    const std::pair<const char*, TBitmap*> Held[] = {{"_up.bmp", A.Button->BitmapUp()},
                                                     {"_down.bmp", A.Button->BitmapDown()},
                                                     {"_over.bmp", A.Button->BitmapOver()},
                                                     {"_disabled.bmp", A.Button->BitmapDisabled()}};
    for (const auto& [Suffix, Kept] : Held) {
      TBitmap Archived;
      ASSERT_TRUE(LoadSkinPicture(Pictures.get(), &Archived, std::string(A.Name) + Suffix));
      ASSERT_EQ(Kept->Width(), Archived.Width()) << Suffix;
      ASSERT_EQ(Kept->Height(), Archived.Height()) << Suffix;
      int Differ = 0;
      for (int Y = 0; Y < Kept->Height(); ++Y)
        for (int X = 0; X < Kept->Width(); ++X) Differ += Kept->PixelColor(X, Y) != Archived.PixelColor(X, Y);
      EXPECT_EQ(Differ, 0) << Suffix;
    }
  }
  // Without the archive (the pages' archive is gone), the arrows still page through the lessons.
  SetPageArchive(nullptr);
  Pictures.reset();
  auto ClickArrow = [](TJetButton* B) {
    if (!ClickOpaquePixel(B)) ADD_FAILURE() << B->Name() << " has no opaque pixel";
  };
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 1");
  EXPECT_FALSE(Prev->Enabled());
  ClickArrow(Prev);
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 1");
  ClickArrow(Next);
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 2");
  EXPECT_FALSE(Next->Enabled());
  EXPECT_TRUE(Prev->Enabled());
  ClickArrow(Next);
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 2");
  TBitmap Shot;
  vxtest::Grab(C, &Shot);
  // The disabled arrow shows its own disabled picture, not a washed-out copy of the normal one.
  const TBitmap* Disabled = Next->BitmapDisabled();
  int Shown = 0, Opaque = 0;
  for (int Y = 0; Y < Disabled->Height(); ++Y)
    for (int X = 0; X < Disabled->Width(); ++X)
      if (Next->IsOpaqueAt(X, Y)) {
        ++Opaque;
        Shown += Shot.PixelColor(Next->Left() + X, Next->Top() + Y) == Disabled->PixelColor(X, Y);
      }
  EXPECT_GT(Opaque, 0);
  EXPECT_EQ(Shown, Opaque);
  vxtest::SaveGrabPng(Host, OutputPath("course_lesson_arrows.png"));
  ClickArrow(Prev);
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 1");
}

TEST_F(CourseScreenTest, DoneStepsAreRecordedOnceAndMoveThePositionToTheCertificate) {
  OpenDataModule();
  TStuddingForm* C = OpenCourse();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(Position(),
            (std::vector<std::string>{Pos(1, 1, 1)}));  // a course without a row starts at its beginning
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 1");

  Start(0);
  PageOk();
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 1, 2)}));
  EXPECT_EQ(Exercises(), (std::vector<std::string>{"1|1|1|X|Strona|HTML"}));
  EXPECT_EQ(Rows("lesson", "ID_LESSON;COURSE;STATE"), (std::vector<std::string>{"1|1|P"}));
  EXPECT_EQ(Host->Shown(), C);
  EXPECT_EQ(C->ExerciseListBox->Items()->Strings(0), "+Strona");
  EXPECT_EQ(C->ExerciseListBox->ItemIndex(), 1);
  UseShippedPictures();
  vxtest::SaveGrabPng(Host, OutputPath("course_screen.png"));

  // An earlier step done again records nothing and keeps the position.
  Start(0);
  PageOk();
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 1, 2)}));
  EXPECT_EQ(Exercises().size(), 1u);

  Start(1);
  PageOk();
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 2, 1)}));
  EXPECT_EQ(Text(C->LessonLabel), "Lekcja 2");

  // The certificate is refused while the student stands before it.
  Start(1);
  EXPECT_EQ(Host->FindPage(TPageId::Certificate), nullptr);
  EXPECT_EQ(Host->Shown(), C);

  Host->GameStepEndsAtOnce = true;
  Start(0);
  EXPECT_EQ(Host->GameSteps, (std::vector<std::string>{"Bomber|asdf|jk|2"}));
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 2, 2)}));
  Host->ShowReturnPage();  // the game's last page goes back to the course
  EXPECT_EQ(Host->Shown(), C);

  Start(1);
  auto* Cert = dynamic_cast<TCertificateForm*>(Host->FindPage(TPageId::Certificate));
  ASSERT_NE(Cert, nullptr);
  EXPECT_EQ(Host->Shown(), Cert);
  vxtest::Click(Cert->BtnOK, 10, 10);
  vxtest::Pump();
  // The last step of the last lesson is recorded; the position stays on it.
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 2, 2)}));
  EXPECT_EQ(Exercises().size(), 4u);
  EXPECT_EQ(Exercises().back(), "2|2|1|X|Certyfikat|Certificate");
  EXPECT_EQ(Host->Shown(), C);
  EXPECT_EQ(C->ExerciseListBox->Items()->Strings(1), "+Certyfikat");
}

TEST_F(CourseScreenTest, GameStepsThatCannotStartStayOnTheCourseScreenAndRecordNothing) {
  WriteScenarioArchive({{"INDEX_01.SCN",
                         "#TITLE=K\r\n@1~L\r\n1~Bomber~Bomber|a|b|4\r\n2~Bomber0~Bomber|a|b|x\r\n"
                         "3~Galeria~Gallery|asdf|jk|1\r\n"}});
  OpenDataModule();
  TStuddingForm* C = OpenCourse();
  ASSERT_NE(C, nullptr);
  for (int Step : {0, 1}) {
    Start(Step);  // a bomber level outside 1..3
    EXPECT_EQ(Host->Shown(), C);
  }
  EXPECT_TRUE(Host->GameSteps.empty());
  EXPECT_EQ(Host->Messages.size(), 2u);

  // The gallery refuses to start (too few words) and reports its end meanwhile: the step stays open.
  Folder->Exec({Format("UPDATE course SET ID_EXERCISE = 3 WHERE ID_STUDENT = %d", {Student})});
  Host->GameStepStarts = false;
  Host->GameStepEndsAtOnce = true;
  Start(2);
  EXPECT_EQ(Host->GameSteps, (std::vector<std::string>{"Gallery|asdf|jk|1"}));
  EXPECT_EQ(Host->Shown(), C);
  EXPECT_TRUE(C->Visible());
  EXPECT_TRUE(Exercises().empty());
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 1, 3)}));
}

TEST_F(CourseScreenTest, ExerciseStepsOpenTheLessonScreenWithTheLessonAndStepNames) {
  WriteScenarioArchive({{"INDEX_01.SCN",
                         "#TITLE=K\r\n@1~Lekcja A\r\n1~Tekst~ExFix|courses\\k1\\l.txt\r\n"
                         "2~Slowa~ExWords|zle|asdf|as\r\n3~Litery~ExRandom|40|asdf|as\r\n"}});
  WriteBytes("courses/k1/l.txt", "asdf jkl;\r\n");
  OpenDataModule();
  RegisterExercisePages();
  TStuddingForm* C = OpenCourse();
  ASSERT_NE(C, nullptr);
  Start(0);
  auto* L = dynamic_cast<TStdLessonForm*>(Host->FindPage(TPageId::StdLesson));
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(Host->Shown(), L);
  EXPECT_EQ(L->Desc, "Lekcja A");
  EXPECT_EQ(L->Info, "Tekst");
  // The lesson screen's end of an exercise reaches the course.
  Host->StepDone();
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 1, 2)}));
  Host->ShowReturnPage();

  Start(1);  // a count that is no number: refused on the course screen
  EXPECT_EQ(Host->Shown(), C);
  EXPECT_EQ(Host->Messages.size(), 1u);
  Start(2);
  EXPECT_EQ(Host->Shown(), Host->FindPage(TPageId::StdLesson));
  EXPECT_EQ(dynamic_cast<TStdLessonForm*>(Host->Shown())->Info, "Litery");
}

// A text step reads only files of the course and help folders, as the course's pages do; a text
// that is missing or lies elsewhere is no own text the pupil could choose again: the message names
// the course and the step and sends the pupil to the teacher, and the step stays open.
TEST_F(CourseScreenTest, TextStepsReadOnlyTheInstallationsFoldersAndNameTheCourseWhenTheyCannot) {
  WriteScenarioArchive({{"INDEX_01.SCN",
                         "#TITLE=Kurs pierwszy\r\n@1~Lekcja A\r\n1~Obcy~ExFix|..\\..\\..\\etc\\passwd\r\n"
                         "2~Brak~ExFix|courses\\k1\\brak.txt\r\n3~Obok~ExFix|scenario.zlb\r\n"
                         "4~Tekst~ExFix|courses\\k1\\l.txt\r\n5~Pusty~ExFix|courses\\k1\\pusty.txt\r\n"
                         "6~Obraz~ExFix|courses\\k1\\obraz.txt\r\n7~Folder~ExFix|courses\\k1\r\n"}});
  WriteBytes("courses/k1/l.txt", "asdf jkl;\r\n");
  WriteBytes("courses/k1/pusty.txt", "");
  WriteBytes("courses/k1/obraz.txt", std::string("GIF89a\0\0\x01\0", 10));
  UseProgramDocumentRules();
  struct TRestore {
    ~TRestore() { SetDocumentFolders({}); }
  } Restore;
  OpenDataModule();
  RegisterExercisePages();
  TStuddingForm* C = OpenCourse();
  ASSERT_NE(C, nullptr);
  const std::string P = Folder->Path();
  const struct {
    int Step;
    const char *Id, *Name;
    std::string File;
  } Cases[] = {
      {0, "ERR633", "Obcy", ExpandFileName(P + "../../../etc/passwd")},
      {1, "ERR632", "Brak", P + "courses/k1/brak.txt"},
      {2, "ERR633", "Obok", P + "scenario.zlb"},  // beside the courses, but none of their folders
  };
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Name);
    Host->Messages.clear();
    Start(K.Step);
    EXPECT_EQ(Host->Messages, std::vector<std::string>{
                                  Format(TInstallFolder::Message(K.Id), {K.Name, "Kurs pierwszy", K.File})});
    EXPECT_EQ(Host->Shown(), C);
  }
  // A text of the installation that is there but cannot be typed (empty, no text, a folder): the
  // pupil is sent to the teacher, not asked to choose another file; the log says why.
  const struct {
    int Step;
    const char* Name;
    std::string File;
  } Unusable[] = {{4, "Pusty", P + "courses/k1/pusty.txt"},
                  {5, "Obraz", P + "courses/k1/obraz.txt"},
                  {6, "Folder", P + "courses/k1"}};
  for (const auto& K : Unusable) {
    SCOPED_TRACE(K.Name);
    Host->Messages.clear();
    Start(K.Step);
    EXPECT_EQ(Host->Messages,
              std::vector<std::string>{Format(TInstallFolder::Message("ERR634"), {K.Name, K.File})});
    EXPECT_EQ(Host->Shown(), C);
  }
  EXPECT_EQ(Position(), (std::vector<std::string>{Pos(1, 1, 1)}));
  EXPECT_TRUE(Exercises().empty());
  // A text of the course folders starts as before.
  Host->Messages.clear();
  Start(3);
  EXPECT_TRUE(Host->Messages.empty());
  EXPECT_EQ(Host->Shown(), Host->FindPage(TPageId::StdLesson));
}

// Every screen with the installation's own pictures, texts and first course, for a look at them.
class ShippedLooksTest : public CourseScreensTest {};

TEST_F(ShippedLooksTest, EveryScreenDrawnWithTheShippedContent) {
  const std::string Dist = std::string(VX_DIST_DIR) + "/";
  if (!UseShippedPictures() || !FileExists(Dist + "scenario.zlb")) GTEST_SKIP() << "the build has no content";
  std::filesystem::copy_file(Dist + "scenario.zlb", Folder->Path() + "scenario.zlb",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy(
      Dist + "courses", Folder->Path() + "courses",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  KeybList = new TKeybList(Dist + "keyboards.zlb");
  std::vector<std::string> Rows = {Format("INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, "
                                          "ACCURACY) VALUES (182.4, 1, %d, 1312, 97.3)",
                                          {Student}),
                                   Format("INSERT INTO results (ID_GROUP, ID_STUDENT, ID_PRACTICE, CPM, "
                                          "ACCURACY) VALUES (1, %d, 1, 182.4, 97.3)",
                                          {Student})};
  const std::string Keys = "\x0D asdfghjkl;eiruotyp";
  for (size_t I = 0; I < Keys.size(); ++I)
    Rows.push_back(
        Format("INSERT INTO netstat (ID_STUDENT, ID_PRACTICE, [KEY], CNT, CPM, ACC) VALUES "
               "(%d, 1, %d, 9, %d, %d)",
               {Student, static_cast<int>(static_cast<unsigned char>(Keys[I])), 140 + int(I * 37 % 120),
                88 + int(I * 7 % 12)}));
  // The first two steps of the course done, the third the one to do.
  for (int Step : {1, 2})
    Rows.push_back(
        Format("INSERT INTO exercise (ID_STUDENT, COURSE, ID_LESSON, ID_EXERCISE, STATE) VALUES "
               "(%d, '1', 1, %d, 'X')",
               {Student, Step}));
  Rows.push_back(Format(
      "INSERT INTO course (ID_STUDENT, ID_COURSE, ID_LESSON, ID_EXERCISE) VALUES (%d, 1, 1, 3)", {Student}));
  Folder->Exec(Rows);
  OpenDataModule();
  RegisterCoursePages();
  RegisterLessonHtmlPage();

  Host->ShowPage(TPageId::Stat);
  vxtest::Pump();
  auto* S = dynamic_cast<TStatForm*>(Host->FindPage(TPageId::Stat));
  ASSERT_NE(S, nullptr);
  vxtest::SaveGrabPng(Host, OutputPath("look_stat_summary.png"));
  vxtest::Click(S->Tabs[1], 10, 10);
  vxtest::SaveGrabPng(Host, OutputPath("look_stat_speed.png"));
  vxtest::Click(S->BtnClose, 10, 10);
  vxtest::Pump();

  Host->ShowPage(TPageId::Options);
  vxtest::Pump();
  auto* O = dynamic_cast<TOptionsForm*>(Host->FindPage(TPageId::Options));
  ASSERT_NE(O, nullptr);
  vxtest::SaveGrabPng(Host, OutputPath("look_options_0.png"));
  vxtest::Click(O->VxCheckbox2, 10, 10);
  vxtest::SaveGrabPng(Host, OutputPath("look_options_1.png"));
  vxtest::Click(O->VxCheckbox3, 10, 10);
  vxtest::SaveGrabPng(Host, OutputPath("look_options_2.png"));
  vxtest::Click(O->CancelButton, 10, 10);
  vxtest::Pump();

  Host->ShowPage(TPageId::Scenario);
  vxtest::Pump();
  vxtest::SaveGrabPng(Host, OutputPath("look_course_choice.png"));
  auto* Ch = dynamic_cast<TScenarioForm*>(Host->FindPage(TPageId::Scenario));
  ASSERT_NE(Ch, nullptr);
  vxtest::Click(Ch->BtnOK, 10, 10);
  vxtest::Pump();
  auto* C = dynamic_cast<TStuddingForm*>(Host->FindPage(TPageId::Studding));
  ASSERT_NE(C, nullptr);
  EXPECT_GE(C->Script.Lessons.size(), 5u);
  EXPECT_TRUE(C->Script.Skipped.empty());
  vxtest::SaveGrabPng(Host, OutputPath("look_course.png"));

  Host->ShowPage(TPageId::Certificate);
  auto* Cert = dynamic_cast<TCertificateForm*>(Host->FindPage(TPageId::Certificate));
  ASSERT_NE(Cert, nullptr);
  ASSERT_TRUE(Cert->Prepare("courses\\kurs1\\certyfikat.htm"));
  vxtest::Pump();
  vxtest::SaveGrabPng(Host, OutputPath("look_certificate.png"));
  EXPECT_TRUE(Host->Messages.empty()) << Host->Messages.front();  // every shipped page and template was found
  delete KeybList;
  KeybList = nullptr;
}

TEST_F(ShippedLooksTest, TheFirstShippedCourseCanBeWorkedThroughToTheCertificate) {
  const std::string Dist = std::string(VX_DIST_DIR) + "/";
  if (!UseShippedPictures() || !FileExists(Dist + "scenario.zlb")) GTEST_SKIP() << "the build has no content";
  for (const char* F : {"scenario.zlb", "vx.zlb", "keyboards.zlb", "sounds.zlb"})
    std::filesystem::copy_file(Dist + F, Folder->Path() + F,
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy(
      Dist + "courses", Folder->Path() + "courses",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  KeybList = new TKeybList(Folder->Path() + "keyboards.zlb");
  Folder->Exec(
      {Format("INSERT INTO practice (CPM, ID_GROUP, ID_STUDENT, DURATION, ACCURACY) VALUES "
              "(182.4, 1, %d, 1312, 97.3)",
              {Student})});
  OpenDataModule();
  RegisterCoursePages();
  RegisterExercisePages();
  // The lesson files' instruction boxes are closed as they come up.
  bool Closing = true;
  int Boxes = 0;
  std::function<void()> CloseBoxes = [&] {
    if (!Closing) return;
    for (int I = 0; I < Screen->FormCount(); ++I)
      if (TForm* F = Screen->Forms(I); F && F->Modal()) {
        ++Boxes;
        F->SetModalResult(mrOk);
        break;
      }
    Application->QueueCall(CloseBoxes);
  };
  Application->QueueCall(CloseBoxes);
  Host->ShowPage(TPageId::Studding);
  vxtest::Pump();
  auto* C = dynamic_cast<TStuddingForm*>(Host->FindPage(TPageId::Studding));
  ASSERT_NE(C, nullptr);
  int Steps = 0;
  size_t GameSteps = 0;
  for (const TCourseLesson& L : C->Script.Lessons) {
    Steps += static_cast<int>(L.Exercises.size());
    for (const TCourseStep& S : L.Exercises) GameSteps += S.Type == "Bomber" || S.Type == "Gallery";
  }
  bool Certified = false;
  for (int Done = 0; Done < Steps && !Certified; ++Done) {
    const TCourseStep Step = C->Lesson()->Exercises[static_cast<size_t>(C->CurExercise - 1)];
    SCOPED_TRACE(Step.Name);
    ASSERT_EQ(C->ExerciseListBox->ItemIndex(), C->CurExercise - 1);  // the next step is the one selected
    vxtest::Click(C->BtnStart, 10, 10);
    vxtest::Pump();
    if (Step.Type == "HTML") {
      auto* P = dynamic_cast<TLessonHtmlForm*>(Host->Shown());
      ASSERT_NE(P, nullptr);
      vxtest::Click(P->BtnOK, 10, 10);
    } else if (Step.Type == "ExFix" || Step.Type == "ExWords" || Step.Type == "ExRandom") {
      auto* L = dynamic_cast<TStdLessonForm*>(Host->Shown());
      ASSERT_NE(L, nullptr);
      EXPECT_GT(L->Table->SourceLines->Count(), 0);
      Host->StepDone();  // as the lesson screen does after its results
      Host->ShowReturnPage();
    } else if (Step.Type == "Bomber" || Step.Type == "Gallery") {
      Host->StepDone();  // the game's end
      Host->ShowReturnPage();
    } else if (Step.Type == "Certificate") {
      auto* Cert = dynamic_cast<TCertificateForm*>(Host->Shown());
      ASSERT_NE(Cert, nullptr);
      EXPECT_NE(Cert->Document().find("Ala"), std::string::npos);
      vxtest::Click(Cert->BtnOK, 10, 10);
      Certified = true;
    } else {
      ADD_FAILURE() << "unknown step " << Step.Params;
    }
    vxtest::Pump();
    ASSERT_EQ(Host->Shown(), C);
  }
  Closing = false;
  vxtest::Pump();
  EXPECT_TRUE(Certified);
  EXPECT_GT(Boxes, 0);
  EXPECT_EQ(static_cast<int>(Rows("exercise", "STATE").size()), Steps);
  EXPECT_EQ(Host->GameSteps.size(), GameSteps);
  EXPECT_GT(GameSteps, 0u);
  EXPECT_TRUE(Host->Messages.empty()) << Host->Messages.front();
  delete Host;
  Host = nullptr;
  delete KeybList;
  KeybList = nullptr;
}

}  // namespace
