#include "services/OptionsReg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

#include "services/fmELog.h"
#include "services/tests/test_archive.h"

namespace {

TEST(OptionsRegTest, GlobalStoreLivesInTheUsersConfigFolderAndNamesItsStep) {
  TTempDir Dir;
  const char* Old = std::getenv("XDG_CONFIG_HOME");
  const std::string Saved = Old ? Old : "";
  setenv("XDG_CONFIG_HOME", Dir.Path().c_str(), 1);
  ASSERT_NE(ELogger, nullptr);
  ELogger->SetSection("before");
  TPrgReg* Reg = CreatePrgReg();
  EXPECT_EQ(Reg, PrgReg);
  EXPECT_EQ(ELogger->Section(), "TPrgReg.Create");
  EXPECT_EQ(Reg->FileName(), Dir.Path() + "/Velmora/VX2.ini");
  // Defaults at every read; what is written is read back by a fresh store.
  EXPECT_TRUE(vx::setting::DBLocal.Read());
  EXPECT_EQ(vx::setting::DBPath.Read(), "data");
  EXPECT_TRUE(vx::setting::LastID_STUDENT.Write(42));
  CreatePrgReg();
  EXPECT_EQ(vx::setting::LastID_STUDENT.Read(), 42);
  FreePrgReg();
  EXPECT_EQ(PrgReg, nullptr);
  if (Old)
    setenv("XDG_CONFIG_HOME", Saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// Every setting with its section, key and default as the program's documentation gives them.
TEST(SettingsTableTest, EverySettingHasItsDocumentedDefault) {
  using TRow = std::tuple<std::string, std::string, std::string>;
  const std::set<TRow> Documented = {
      {"DbOptions", "DBLocal", "1"},
      {"DbOptions", "DBPath", "data"},
      {"Options", "LastID_STUDENT", "-1"},
      {"Options", "LastID_GROUP", "-1"},
      {"Options", "ShowLogonAtStartup", "1"},
      {"Options", "ShowHintAtStartup", "1"},
      {"Options", "HintNumber", "0"},
      {"Options", "Keyboard", "0"},
      {"Options", "KeybHints", "0"},
      {"Options", "BcgColor", "16777215"},  // white
      {"Options", "TmpColor", "0"},         // black
      {"Options", "ErrColor", "255"},       // red
      {"Options", "CorColor", "8388608"},   // navy
      {"Options", "LessonFont", "Courier New"},
      {"Options", "LessonFontBold", "0"},
      {"Options", "LessonFontSize", "10"},
      {"Options", "ScrollStyle", "2"},
      {"Options", "EndLineMode", "1"},
      {"Options", "UseBackspace", "1"},
      {"Options", "WaitForCorrect", "0"},
      {"Options", "SoundOn", "1"},
      {"Options", "SoundKeyOn", "1"},
      {"Options", "SoundErrorOn", "1"},
      {"Options", "SoundMetronomOn", "1"},
      {"Options", "SoundMachineType", "1"},
      {"Options", "Metronom", "0"},
      {"Options", "MetronomSpeed", "120"},
      {"Options", "MetronomFrq", "125"},
      {"Options", "Autopause", "5"},
  };
  std::set<TRow> Declared;
  for (const vx::setting::TSettingEntry& E : vx::setting::All())
    EXPECT_TRUE(Declared.emplace(E.Section, E.Name, E.DefaultText).second) << E.Name << " declared twice";
  EXPECT_EQ(Declared, Documented);

  // Without a store, and from a store that holds nothing, every kind reads its default.
  TTempDir Dir;
  TPrgReg Empty(Dir.Path() + "/empty.ini");
  for (const TPrgReg* Reg : {static_cast<const TPrgReg*>(nullptr), static_cast<const TPrgReg*>(&Empty)}) {
    EXPECT_TRUE(vx::setting::DBLocal.Read(Reg));
    EXPECT_EQ(vx::setting::DBPath.Read(Reg), "data");
    EXPECT_EQ(vx::setting::CorColor.Read(Reg), 0x800000);
    EXPECT_EQ(vx::setting::LastID_STUDENT.Read(Reg), -1);
  }
  EXPECT_FALSE(vx::setting::KeybHints.Write(true, nullptr));  // nowhere to store it
}

TEST(SettingsTableTest, WrittenValuesReadBackAndUnusableOnesReadAsTheDefault) {
  TTempDir Dir;
  const std::string File = Dir.Path() + "/VX2.ini";
  {
    TPrgReg Reg(File);
    EXPECT_TRUE(vx::setting::DBLocal.Write(false, &Reg));
    EXPECT_TRUE(vx::setting::DBPath.Write("/srv/pracownia/vx", &Reg));
    EXPECT_TRUE(vx::setting::ErrColor.Write(0x00FF00, &Reg));
    EXPECT_TRUE(vx::setting::LastID_GROUP.Write(-7, &Reg));
  }
  TPrgReg Reg(File);  // a fresh store reads what the file holds
  EXPECT_FALSE(vx::setting::DBLocal.Read(&Reg));
  EXPECT_EQ(vx::setting::DBPath.Read(&Reg), "/srv/pracownia/vx");
  EXPECT_EQ(vx::setting::ErrColor.Read(&Reg), 0x00FF00);
  EXPECT_EQ(vx::setting::LastID_GROUP.Read(&Reg), -7);
  EXPECT_EQ(Reg.ReadString("DbOptions", "DBLocal", ""), "0");  // switches are stored as 0 and 1

  // Text where a number belongs reads as the default; a switch is any non-zero number.
  const std::string Odd = Dir.Write("odd.ini",
                                    "[Options]\nKeyboard=drugi\nAutopause=\nMetronomSpeed=90x\n"
                                    "KeybHints=2\nSoundOn=tak\nUseBackspace=0\n");
  TPrgReg Bad(Odd);
  EXPECT_EQ(vx::setting::Keyboard.Read(&Bad), 0);
  EXPECT_EQ(vx::setting::Autopause.Read(&Bad), 5);
  EXPECT_EQ(vx::setting::MetronomSpeed.Read(&Bad), 120);
  EXPECT_TRUE(vx::setting::KeybHints.Read(&Bad));
  EXPECT_TRUE(vx::setting::SoundOn.Read(&Bad));
  EXPECT_FALSE(vx::setting::UseBackspace.Read(&Bad));

  // The global store is the one used when none is named.
  PrgReg = &Bad;
  EXPECT_EQ(vx::setting::Autopause.Read(), 5);
  EXPECT_TRUE(vx::setting::KeybHints.Read());
  PrgReg = nullptr;
}

}  // namespace
