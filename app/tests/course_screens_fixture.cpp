/*
 * Each course-screen test gets a new installation folder with its settings file and shipped
 * messages, a picture archive built in memory, a one-course scenario archive and one student.
 * OpenDataModule then logs that student on and shows the test host. TearDown undoes the steps in
 * reverse order: first the host, then the data module, the page archive, the translations, the
 * settings and the program folder. The helpers read and write files by their path inside the
 * folder, and they can switch to the pictures the build ships.
 */
#include "app/tests/course_screens_fixture.h"

#include <fstream>

#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/gui/testing.h"
#include "services/OptionsReg.h"
#include "services/translations.h"
#include "skinpages/SkinPage.h"
#include "tutor/DataModule.h"
#include "tutor/ResourceNames.h"

namespace {

// Pictures of the screens: plain backgrounds, and buttons whose up and disabled states differ.
std::string TestPictures() {
  std::vector<TTestMember> P;
  for (const char* Page : {"stat_bcg", "options_bcg", "certificate_bcg", "studing_bcg", "scenario_bcg"})
    P.emplace_back(std::string(Page) + ".bmp", MakeTestBmp(800, 600, 0x7D3200, false));
  for (const char* B : {"BtnLeft", "BtnRight", "BtnOK", "BtnHelp", "BtnCancel", "BtnPrint", "BtnStart",
                        "BtnMenu", "BtnCourses"}) {
    const std::string N = B;
    // The arrows are 60 pixels wide and the other buttons 160, all 46 high. The up and over
    // pictures share a colour, so a grab can tell up from disabled but not up from over.
    const int W = N == "BtnLeft" || N == "BtnRight" ? 60 : 160;
    P.emplace_back(std::string(B) + "_up.bmp", MakeTestBmp(W, 46, 0x305070));
    P.emplace_back(std::string(B) + "_down.bmp", MakeTestBmp(W, 46, 0x406080));
    P.emplace_back(std::string(B) + "_over.bmp", MakeTestBmp(W, 46, 0x305070));
    P.emplace_back(std::string(B) + "_disabled.bmp", MakeTestBmp(W, 46, 0x808080));
  }
  for (const char* T : {"BtpStSum", "BtpStCpm", "BtpStAcc", "BtpExerop", "BtpKeyb", "BtpScreen"}) {
    // Tabs whose names start with "BtpSt" are 200 pixels wide and the others 170.
    const int W = std::string(T).starts_with("BtpSt") ? 200 : 170;
    P.emplace_back(std::string(T) + "_out.bmp", MakeTestBmp(W, 44, 0x605040));
    P.emplace_back(std::string(T) + "_check.bmp", MakeTestBmp(W, 44, 0x40A0F0));
    P.emplace_back(std::string(T) + "_over.bmp", MakeTestBmp(W, 44, 0x706050));
    P.emplace_back(std::string(T) + "_overcheck.bmp", MakeTestBmp(W, 44, 0x50B0F0));
  }
  // The marks before the course's steps: a done one and the others (a green corner each).
  P.emplace_back(vx::res::kStepDonePicture, MakeTestBmp(24, 24, static_cast<unsigned>(kTestStepDoneColour)));
  P.emplace_back(vx::res::kStepToDoPicture, MakeTestBmp(24, 24, static_cast<unsigned>(kTestStepToDoColour)));
  // The texts of the pages as the build ships them.
  P.emplace_back(vx::res::kTranslationMember, TInstallFolder::ShippedText(vx::res::kTranslationMember));
  // Only the archive's bytes are returned; SetUp writes them to pictures.zlb.
  return MakeArchive(P, false);
}

}  // namespace

void CourseScreensTest::SetUp() {
  TInstallOptions O;
  O.SharedGroup = "1";
  Folder = std::make_unique<TInstallFolder>(O);
  SetProgramFolder(Folder->Path());
  // Any settings object already in place is freed first, so the new one reads this folder's ini
  // file.
  FreePrgReg();
  PrgReg = new TPrgReg(Folder->IniPath());
  TInstallFolder::LoadShippedMessages();
  WriteBytes("pictures.zlb", TestPictures());
  Pictures = std::make_unique<TZLBArchive>();
  Pictures->OpenArchive(Folder->Path() + "pictures.zlb");
  // The page archive is held by a raw pointer, so Pictures must outlive it; TearDown clears the
  // page archive before it resets Pictures.
  SetPageArchive(Pictures.get());
  // The default script is course 1, titled "Kurs pierwszy", with one lesson of one HTML step.
  WriteScenarioArchive({{"INDEX_01.SCN",
                         "#TITLE=Kurs pierwszy\r\n#NOTE=courses/k1/note.htm\r\n@1~Lekcja 1\r\n"
                         "1~Strona~HTML|courses/k1/w1.htm\r\n"}});
  Student = Folder->AddStudent("Ala", 1, "W", 1);
}

void CourseScreensTest::OpenDataModule() {
  DM = Folder->OpenDataModule();
  ASSERT_EQ(DM->Logon(1, Student), 0);
  // The main page is registered as a bare form, so the host has a page it can fall back to.
  RegisterPageFactory(TPageId::Main, [] { return new TForm(nullptr); });
  Host = new TTestHost(nullptr);
  Host->Show();
  vxtest::Pump();
}

// The host goes first, and its pending events are pumped before the data module closes.
void CourseScreensTest::TearDown() {
  delete Host;
  Host = nullptr;
  vxtest::Pump();
  if (DM) {
    DM->Close();
    delete DM;
    DM = nullptr;
  }
  SetPageArchive(nullptr);
  Pictures.reset();
  Translations->Lines().Clear();
  FreePrgReg();
  SetProgramFolder("");
}

// Returns false and leaves the test archive in place when the build ships no interface.zlb.
bool CourseScreensTest::UseShippedPictures() {
  const std::string Shipped = std::string(VX_DIST_DIR) + "/interface.zlb";
  if (!FileExists(Shipped)) return false;
  Pictures = std::make_unique<TZLBArchive>();
  Pictures->OpenArchive(Shipped);
  SetPageArchive(Pictures.get());
  return true;
}

void CourseScreensTest::WriteBytes(const std::string& RelativePath, const std::string& Bytes) const {
  const std::string P = Folder->Path() + RelativePath;
  ForceDirectories(ExtractFilePath(P));
  // Missing folders are created, and an existing file is overwritten whole.
  std::ofstream(P, std::ios::binary | std::ios::trunc) << Bytes;
}

std::string CourseScreensTest::ReadBytes(const std::string& RelativePath) const {
  return ReadFileBytes(Folder->Path() + RelativePath);
}

void CourseScreensTest::WriteScenarioArchive(
    const std::vector<std::pair<std::string, std::string>>& Scripts) const {
  std::vector<TTestMember> M;
  for (const auto& [Name, Text] : Scripts) M.emplace_back(Name, Text);
  WriteBytes("scenario.zlb", MakeArchive(M, false));
}

std::string CourseScreensTest::Text(const TLabel* L) {
  return Cp1250ToUtf8(L->Caption());
}

std::string CourseScreensTest::OutputPath(const std::string& Name) {
  return std::string(VX_TEST_OUTPUT_DIR) + "/" + Name;
}
