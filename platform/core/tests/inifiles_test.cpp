#include "platform/core/inifiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "test_util.h"

namespace {

std::string ReadRaw(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteRaw(const std::string& Path, const std::string& Content) {
  std::ofstream f(Path, std::ios::binary);
  f << Content;
}

TEST(MemIniFile, BlanksCaseCommentsAndDuplicates) {
  TStringList l;
  l.SetText(
      "junk before any section\n"
      "  [ Levels ]  \n"
      "; a comment\n"
      "  Speed  =  1, 2 ,3  \n"
      "speed=9\n"
      "no equals sign\n"
      "Empty=\n"
      "Quoted=\"a b\"\n"
      "Hex=$1F\n"
      "HexC=0x10\n"
      "Bad=12a\n"
      "Float=2,5\n"
      "[other]\n"
      "x=1\n"
      "[LEVELS]\n"
      "Extra=yes\n"
      "[broken\n"
      "k=v\n");
  TMemIniFile ini;
  ini.SetStrings(&l);
  EXPECT_EQ(ini.ReadString("levels", "SPEED", "d"), "1, 2 ,3");
  EXPECT_EQ(ini.ReadString("Levels", "Empty", "d"), "");
  EXPECT_EQ(ini.ReadString("Levels", "Missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("Levels", "Quoted", ""), "\"a b\"");
  EXPECT_EQ(ini.ReadString("Levels", "Extra", ""), "yes");  // the repeated section continues the first
  EXPECT_EQ(ini.ReadInteger("Levels", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Levels", "HexC", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Levels", "Bad", -5), -5);
  EXPECT_EQ(ini.ReadInteger("Levels", "Empty", -5), -5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Levels", "Float", 0), 2.5);
  EXPECT_TRUE(ini.ReadBool("nowhere", "x", true));
  EXPECT_TRUE(ini.ReadBool("OTHER", "X", false));
  EXPECT_EQ(ini.ReadString("broken", "k", "none"), "v");
  EXPECT_EQ(ini.ReadString("Levels", "no equals sign", "none"), "none");

  TStringList names;
  ini.ReadSections(&names);
  EXPECT_EQ(names.CommaText(), "Levels,other,broken");
  ini.ReadSection("levels", &names);
  EXPECT_EQ(names.CommaText(), "Speed,Empty,Quoted,Hex,HexC,Bad,Float,Extra");
  ini.ReadSectionValues("other", &names);
  EXPECT_EQ(names.Text(), "x=1\r\n");
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("none"));
  EXPECT_TRUE(ini.ValueExists("levels", "empty"));
  EXPECT_FALSE(ini.ValueExists("levels", "junk before any section"));
}

// A generated text of many keys, each name repeated in another case and every section repeated:
// the first of each name counts and a repeated section continues the first, however many there
// are.
TEST(MemIniFile, ManyKeysKeepTheFirstOfEachNameInLinearWork) {
  constexpr int kKeys = 60000;
  std::string text;
  for (const char* section : {"[Dane]\n", "[dANE]\n"})
    for (int pass = 0; pass < 2; ++pass) {
      text += section;
      // The CP1250 letter \xA3 (\xC5\x81 in UTF-8: L with stroke) against its lower case \xB3.
      const char* prefix = pass == 0 ? "Klucz\xA3" : "kLUCZ\xB3";
      for (int i = 0; i < kKeys; ++i)
        text += std::string(prefix) + std::to_string(i) + "=" + section[1] + std::to_string(pass) + "\n";
    }
  text += "[Inna]\nKlucz\xA3\x31=inna\n";
  TStringList l;
  l.SetText(text);
  TMemIniFile ini;
  ini.SetStrings(&l);
  TStringList sections;
  ini.ReadSections(&sections);
  EXPECT_EQ(sections.CommaText(), "Dane,Inna");
  TStringList names;
  ini.ReadSection("dane", &names);
  ASSERT_EQ(names.Count(), kKeys);
  EXPECT_EQ(names.Strings(0), "Klucz\xA3\x30");
  EXPECT_EQ(names.Strings(kKeys - 1), "Klucz\xA3" + std::to_string(kKeys - 1));
  for (int i : {0, 1, kKeys / 2, kKeys - 1})
    EXPECT_EQ(ini.ReadString("DANE", "klucz\xB3" + std::to_string(i), ""), "D0") << i;
  EXPECT_EQ(ini.ReadString("inna", "KLUCZ\xA3\x31", ""), "inna");
}

TEST(MemIniFile, WritesAndUpdatesTheFile) {
  TTempDir tmp;
  const std::string path = tmp.Path() + "game.ini";
  {
    TMemIniFile ini(path);  // missing file: empty
    EXPECT_FALSE(ini.SectionExists("a"));
    ini.WriteString("Main", "Name", Utf8ToCp1250("Łódź"));
    ini.WriteInteger("Main", "Count", -3);
    ini.WriteBool("Main", "On", true);
    ini.WriteString("Second", "k", "v");
    ini.WriteString("main", "NAME", "Kraków");  // same entry, other case
    ini.DeleteKey("Second", "k");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadRaw(path), "[Main]\r\nName=Krak\xC3\xB3w\r\nCount=-3\r\nOn=1\r\n\r\n[Second]\r\n");
  TMemIniFile again(path);
  EXPECT_EQ(again.ReadInteger("MAIN", "count", 0), -3);
  again.EraseSection("main");
  EXPECT_FALSE(again.SectionExists("Main"));
  // A file that cannot be written raises; the old file is untouched.
  TMemIniFile bad(path + "/x.ini");
  bad.WriteString("a", "b", "c");
  EXPECT_THROW(bad.UpdateFile(), EFCreateError);
  EXPECT_EQ(ReadRaw(path).substr(0, 6), "[Main]");
}

// The names in a folder.
std::set<std::string> Names(const std::string& Folder) {
  std::set<std::string> N;
  for (const auto& E : std::filesystem::directory_iterator(Folder)) N.insert(E.path().filename().string());
  return N;
}

// Each test gets its own settings folder.
class PrgRegTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    ::setenv("XDG_CONFIG_HOME", Dir.Path().c_str(), 1);
  }
  void TearDown() override {
    if (FHadOld)
      ::setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  std::string File() const { return Dir.Path() + "Velmora/VX2.ini"; }
  TTempDir Dir;

 private:
  bool FHadOld = false;
  std::string FOld;
};

TEST_F(PrgRegTest, LivesUnderTheConfigFolder) {
  EXPECT_EQ(TPrgReg::DefaultFileName(), File());
  ::setenv("XDG_CONFIG_HOME", "", 1);
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(TPrgReg::DefaultFileName(), std::string(home) + "/.config/Velmora/VX2.ini");
  }
}

TEST_F(PrgRegTest, MissingFileGivesEveryDefault) {
  TPrgReg reg;
  EXPECT_TRUE(reg.ReadBool("DbOptions", "DBLocal", true));
  EXPECT_FALSE(reg.ReadBool("Options", "KeybHints", false));
  EXPECT_EQ(reg.ReadString("DbOptions", "DBPath", "data"), "data");
  EXPECT_EQ(reg.ReadInteger("Options", "LastID_STUDENT", -1), -1);
  EXPECT_EQ(reg.ReadInteger("Options", "BcgColor", 0xFFFFFF), 0xFFFFFF);
  struct stat st;
  EXPECT_NE(::stat(File().c_str(), &st), 0);  // reading creates nothing
}

TEST_F(PrgRegTest, RoundTripsThroughAUtf8File) {
  {
    TPrgReg reg;
    EXPECT_TRUE(reg.WriteBool("DbOptions", "DBLocal", false));
    EXPECT_TRUE(reg.WriteString("DbOptions", "DBPath", Utf8ToCp1250("\\\\serwer\\dane ćwiczeń")));
    EXPECT_TRUE(reg.WriteInteger("Options", "LastID_STUDENT", 42));
    EXPECT_TRUE(reg.WriteInteger("Options", "ErrColor", -16777201));
    EXPECT_TRUE(reg.WriteString("Options", "LessonFont", " Courier New "));
    EXPECT_TRUE(reg.WriteString("Options", "Quote", "\"x\""));
    EXPECT_TRUE(reg.WriteString("Options", "Lines", "a\r\nb"));
    EXPECT_TRUE(reg.WriteBool("Options", "SoundOn", true));
  }
  const std::string raw = ReadRaw(File());
  EXPECT_NE(raw.find("DBPath=\\\\serwer\\dane ćwiczeń\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("DBLocal=0\n"), std::string::npos);
  EXPECT_NE(raw.find("SoundOn=1\n"), std::string::npos);
  EXPECT_NE(raw.find("[Options]\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);  // private to the user

  TPrgReg reg;
  EXPECT_FALSE(reg.ReadBool("dboptions", "dblocal", true));
  EXPECT_EQ(reg.ReadString("DbOptions", "DBPath", ""), Utf8ToCp1250("\\\\serwer\\dane ćwiczeń"));
  EXPECT_EQ(reg.ReadInteger("Options", "LastID_STUDENT", -1), 42);
  EXPECT_EQ(reg.ReadInteger("Options", "ErrColor", 0), -16777201);
  EXPECT_EQ(reg.ReadString("Options", "LessonFont", ""), " Courier New ");
  EXPECT_EQ(reg.ReadString("Options", "Quote", ""), "\"x\"");
  EXPECT_EQ(reg.ReadString("Options", "Lines", ""), "a  b");
  EXPECT_TRUE(reg.ReadBool("Options", "SoundOn", false));
  // No temporary files are left behind: the folder holds the file and the writers' lock file.
  EXPECT_EQ(Names(Dir.Path() + "Velmora"), (std::set<std::string>{"VX2.ini", "VX2.ini.lock"}));
}

TEST_F(PrgRegTest, ConversionRulesOfStoredTexts) {
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  WriteRaw(File(),
           "[Options]\n"
           "Metronom=2\n"
           "Autopause=five\n"
           "KeybHints=-1\n"
           "SoundOn=0\n"
           "Keyboard= 3 \n"
           "HintNumber=\n"
           "LessonFontBold=yes\n");
  TPrgReg reg;
  EXPECT_TRUE(reg.ReadBool("Options", "Metronom", false));   // any non-zero is true
  EXPECT_EQ(reg.ReadInteger("Options", "Autopause", 5), 5);  // not a number: the default
  EXPECT_TRUE(reg.ReadBool("Options", "KeybHints", false));
  EXPECT_FALSE(reg.ReadBool("Options", "SoundOn", true));
  EXPECT_EQ(reg.ReadInteger("Options", "Keyboard", 0), 3);
  EXPECT_EQ(reg.ReadInteger("Options", "HintNumber", 7), 7);
  EXPECT_TRUE(reg.ReadBool("Options", "LessonFontBold", true));  // not a number: the default
  EXPECT_FALSE(reg.ReadBool("Options", "LessonFontBold", false));
  EXPECT_EQ(reg.ReadString("Options", "HintNumber", "x"), "");  // present but empty
}

TEST_F(PrgRegTest, GarbageFilesNeverBreakReadingAndWritingRepairsThem) {
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  static const char head[] = "\x00\x01\xFF\xFE[[[\n==\n[Options\nLastID_GROUP=7\n\x89PNG\r\n\x1A\n";
  std::string garbage(head, sizeof head - 1);
  garbage += std::string("\0\0\0", 3) + "ShowHintAtStartup=0\n[Options]\nWeird=\xB3\xF3\n";
  WriteRaw(File(), garbage);
  {
    TPrgReg reg;
    EXPECT_EQ(reg.ReadInteger("Options", "LastID_GROUP", -1), 7);
    EXPECT_EQ(reg.ReadString("Options", "Weird", ""), "\xB3\xF3");  // not UTF-8: taken as CP1250
    EXPECT_TRUE(reg.ReadBool("Options", "ShowLogonAtStartup", true));
    EXPECT_TRUE(reg.WriteInteger("Options", "HintNumber", 3));
  }
  TPrgReg reg;
  EXPECT_EQ(reg.ReadInteger("Options", "HintNumber", 0), 3);
  EXPECT_EQ(reg.ReadInteger("Options", "LastID_GROUP", -1), 7);
  EXPECT_TRUE(IsValidUtf8(ReadRaw(File())));
}

TEST_F(PrgRegTest, UnreadableOrUnwritableLocationsGiveDefaults) {
  // The settings path is a folder: nothing can be read or written, nothing raises.
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  ::mkdir(File().c_str(), 0700);
  TPrgReg reg;
  EXPECT_EQ(reg.ReadInteger("Options", "MetronomSpeed", 120), 120);
  EXPECT_FALSE(reg.WriteInteger("Options", "MetronomSpeed", 90));
  // The config folder is a file: the write fails without raising.
  TTempDir other;
  WriteRaw(other.Path() + "file", "x");
  TPrgReg blocked(other.Path() + "file/Velmora/VX2.ini");
  EXPECT_FALSE(blocked.WriteBool("Options", "SoundOn", false));
  // The value still holds for this run.
  EXPECT_FALSE(blocked.ReadBool("Options", "SoundOn", true));
}

// Something in the settings file's place that cannot be read as a file: the defaults apply and
// Unreadable() says so in the system's words; no write or delete replaces it (each returns false),
// and the values written hold for this run. A FIFO does not hold the reading up. (A file this
// account may not read is the same to the store; the program's start-up test makes one.)
TEST_F(PrgRegTest, WhatCannotBeReadIsNeverReplaced) {
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  auto Kind = [this] {
    struct stat st;
    return ::lstat(File().c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0u;
  };
  const struct {
    const char* What;
    int (*Make)(const char*);
    mode_t Kind;
  } Cases[] = {
      {"a folder", [](const char* P) { return ::mkdir(P, 0700); }, S_IFDIR},
      {"a link to itself", [](const char* P) { return ::symlink("VX2.ini", P); }, S_IFLNK},
      {"a FIFO", [](const char* P) { return ::mkfifo(P, 0600); }, S_IFIFO},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_EQ(C.Make(File().c_str()), 0);
    TPrgReg reg;
    EXPECT_TRUE(reg.Unreadable());
    EXPECT_FALSE(reg.TooBig());
    EXPECT_FALSE(reg.ReadProblem().empty());
    EXPECT_TRUE(reg.ReadBool("DbOptions", "DBLocal", true));
    EXPECT_FALSE(reg.WriteInteger("Options", "LastID_STUDENT", 4));
    EXPECT_FALSE(reg.WriteBool("DbOptions", "DBLocal", false));
    EXPECT_FALSE(reg.DeleteKey("Options", "HintNumber"));
    // Both values written hold for this run, the first one too.
    EXPECT_EQ(reg.ReadInteger("Options", "LastID_STUDENT", -1), 4);
    EXPECT_FALSE(reg.ReadBool("DbOptions", "DBLocal", true));
    EXPECT_EQ(Kind(), C.Kind);
    std::remove(File().c_str());
    ::rmdir(File().c_str());
  }
  // Once the place holds a file again, it is read and written as any other.
  TPrgReg reg;
  EXPECT_FALSE(reg.Unreadable());
  EXPECT_TRUE(reg.ReadProblem().empty());
  EXPECT_TRUE(reg.WriteInteger("Options", "LastID_STUDENT", 4));
  EXPECT_EQ(Kind(), static_cast<mode_t>(S_IFREG));
}

// A settings file far beyond any real one (a real one holds a few dozen values) is left unread
// and untouched: the defaults apply, and no write replaces the user's file with the few values
// of this run. A file at the bound, of some hundred thousand keys, is read as any other.
TEST_F(PrgRegTest, AFileBeyondTheBoundIsLeftUnreadAndUntouched) {
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  // Starts with real values, filled up to Size with keys (Many) or with one long comment line.
  auto Make = [](std::uint64_t Size, bool Many) {
    std::string t = "[Options]\nLastID_STUDENT=5\nlastid_student=6\nLessonFont=\"Arial\"\n";
    for (int i = 0; Many && t.size() + 16 <= Size; ++i)
      t += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    t += ";" + std::string(Size - t.size() - 2, 'x') + "\n";
    return t;
  };
  struct {
    const char* What;
    std::uint64_t Size;
    bool Many, TooBig;
  } const Cases[] = {
      {"many keys at the bound", kMaxSettingsFileSize, true, false},
      {"a long line at the bound", kMaxSettingsFileSize, false, false},
      {"one byte beyond", kMaxSettingsFileSize + 1, false, true},
      {"8 MB", 8u << 20, false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string content = Make(C.Size, C.Many);
    ASSERT_EQ(content.size(), C.Size);
    WriteRaw(File(), content);
    TPrgReg reg;
    EXPECT_EQ(reg.TooBig(), C.TooBig);
    EXPECT_EQ(reg.ReadInteger("Options", "LastID_STUDENT", -1), C.TooBig ? -1 : 5);
    EXPECT_EQ(reg.ReadString("Options", "LessonFont", "Courier New"), C.TooBig ? "Courier New" : "Arial");
    EXPECT_EQ(reg.ValueExists("Options", "K1000"), C.Many);
    EXPECT_EQ(reg.WriteInteger("Options", "HintNumber", 3), !C.TooBig);
    EXPECT_EQ(reg.ReadInteger("Options", "HintNumber", 0), 3);  // for this run in any case
    EXPECT_EQ(reg.DeleteKey("Options", "LastID_STUDENT"), !C.TooBig);
    if (C.TooBig) {
      EXPECT_TRUE(ReadRaw(File()) == content);
    } else {
      TPrgReg again;
      EXPECT_FALSE(again.ValueExists("Options", "LastID_STUDENT"));
      EXPECT_EQ(again.ReadInteger("Options", "HintNumber", 0), 3);
      EXPECT_EQ(again.ValueExists("Options", "K1000"), C.Many);
    }
  }
}

TEST_F(PrgRegTest, WritesKeepChangesOfAnotherCopy) {
  TPrgReg first;
  TPrgReg second;
  EXPECT_TRUE(first.WriteInteger("Options", "LastID_STUDENT", 5));
  EXPECT_TRUE(second.WriteInteger("Options", "LastID_GROUP", 6));
  TPrgReg check;
  EXPECT_EQ(check.ReadInteger("Options", "LastID_STUDENT", -1), 5);
  EXPECT_EQ(check.ReadInteger("Options", "LastID_GROUP", -1), 6);
  EXPECT_TRUE(check.DeleteKey("options", "lastid_group"));
  TPrgReg after;
  EXPECT_FALSE(after.ValueExists("Options", "LastID_GROUP"));
  EXPECT_TRUE(after.ValueExists("Options", "LastID_STUDENT"));
}

// Two copies of the program, each a process of its own, save settings at the same time, each its
// own value many times over, as two copies closing together do: after each write the file holds
// the value just written (no other copy's write puts it back to an older one), and at the end both
// last values and the setting nobody wrote are there. Once with one file, once with a file that
// the two reach through links of their own in their own folders (two accounts sharing a class's
// settings): the lock is beside the shared file, where both find it.
TEST_F(PrgRegTest, TwoCopiesWritingTogetherLoseNoValue) {
  constexpr int kWrites = 100, kRounds = 3;
  const std::string Shared = Dir.Path() + "shared/VX2.ini";
  const struct {
    const char* What;
    std::string PathA, PathB;
  } Cases[] = {
      {"one file", File(), File()},
      {"two links to one shared file", Dir.Path() + "a/VX2.ini", Dir.Path() + "b/VX2.ini"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const bool Linked = C.PathA != C.PathB;
    const std::string Target = Linked ? Shared : C.PathA;
    for (const char* D : {"Velmora", "shared", "a", "b"}) ::mkdir((Dir.Path() + D).c_str(), 0700);
    if (Linked) {
      ASSERT_EQ(::symlink("../shared/VX2.ini", C.PathA.c_str()), 0);
      ASSERT_EQ(::symlink(Shared.c_str(), C.PathB.c_str()), 0);
    }
    for (int Round = 0; Round < kRounds; ++Round) {
      SCOPED_TRACE("round " + std::to_string(Round));
      WriteRaw(Target, "[DbOptions]\nDBPath=\\\\serwer\\dane\n");
      // Each copy: the number of writes that failed or whose value was gone right afterwards.
      auto Copy = [](const std::string& Path, const char* Key) {
        int Lost = 0;
        TPrgReg Reg(Path);
        for (int I = 0; I < kWrites; ++I) {
          if (!Reg.WriteInteger("Options", Key, I) || TPrgReg(Path).ReadInteger("Options", Key, -1) != I)
            ++Lost;
        }
        return Lost;
      };
      pid_t Pids[2];
      const struct {
        const std::string& Path;
        const char* Key;
      } Copies[] = {{C.PathA, "LastID_STUDENT"}, {C.PathB, "LastID_GROUP"}};
      for (int K = 0; K < 2; ++K) {
        Pids[K] = ::fork();
        ASSERT_GE(Pids[K], 0);
        if (Pids[K] == 0) {
          ::_exit(std::min(Copy(Copies[K].Path, Copies[K].Key), 100));
        }
      }
      for (int K = 0; K < 2; ++K) {
        int Status = 0;
        ASSERT_EQ(::waitpid(Pids[K], &Status, 0), Pids[K]);
        ASSERT_TRUE(WIFEXITED(Status));
        EXPECT_EQ(WEXITSTATUS(Status), 0) << Copies[K].Key << ": values gone after their writes";
      }
      TPrgReg After(Target);
      EXPECT_EQ(After.ReadInteger("Options", "LastID_STUDENT", -1), kWrites - 1);
      EXPECT_EQ(After.ReadInteger("Options", "LastID_GROUP", -1), kWrites - 1);
      EXPECT_EQ(After.ReadString("DbOptions", "DBPath", ""), "\\\\serwer\\dane");
    }
    struct stat St;
    for (const std::string& P : {C.PathA, C.PathB}) {
      EXPECT_TRUE(::lstat(P.c_str(), &St) == 0 && S_ISLNK(St.st_mode) == Linked) << P;
    }
    std::filesystem::remove_all(Dir.Path());
    ::mkdir(Dir.Path().c_str(), 0700);
  }
  // Where no lock file can be made (a folder has its name), the writes go on without the lock.
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  ::mkdir((File() + ".lock").c_str(), 0700);
  EXPECT_TRUE(TPrgReg().WriteInteger("Options", "HintNumber", 3));
  EXPECT_EQ(TPrgReg().ReadInteger("Options", "HintNumber", 0), 3);
}

// A settings file that is a symbolic link (to a file a class shares, say) is written where the
// link leads: the link stays a link, the file it leads to gets the values and keeps its mode and
// owner. Links relative and absolute, into the same folder and into another, a chain of them. A
// link to a name not there yet makes the file there, private to the user; one into a folder that
// does not exist writes nothing and makes no folder.
TEST_F(PrgRegTest, ALinkedFileIsWrittenWhereTheLinkLeads) {
  const std::string Velmora = Dir.Path() + "Velmora/", Other = Dir.Path() + "szkola/";
  const bool Root = ::geteuid() == 0;
  const struct {
    const char* What;
    std::string Link;     // what VX2.ini leads to
    std::string Between;  // a second link in the chain, at Velmora/between.ini, or ""
    std::string Target;   // where the values end up ("" for nowhere)
    bool Exists;          // the target is there before
  } Cases[] = {
      {"relative, same folder", "shared.ini", "", Velmora + "shared.ini", true},
      {"relative, another folder", "../szkola/vx.ini", "", Other + "vx.ini", true},
      {"absolute, another folder", Other + "vx.ini", "", Other + "vx.ini", true},
      {"a chain", "between.ini", "../szkola/vx.ini", Other + "vx.ini", true},
      {"to a name not there yet", Other + "new.ini", "", Other + "new.ini", false},
      {"into a missing folder", Dir.Path() + "none/vx.ini", "", "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    ::mkdir(Velmora.c_str(), 0700);
    ::mkdir(Other.c_str(), 0755);
    ASSERT_EQ(::symlink(C.Link.c_str(), File().c_str()), 0);
    if (!C.Between.empty()) {
      ASSERT_EQ(::symlink(C.Between.c_str(), (Velmora + "between.ini").c_str()), 0);
    }
    if (C.Exists) {
      WriteRaw(C.Target, "[DbOptions]\nDBPath=\\\\serwer\\dane\n");
      ASSERT_EQ(::chmod(C.Target.c_str(), 0664), 0);
      if (Root) {
        ASSERT_EQ(::chown(C.Target.c_str(), 65534, 65534), 0);
      }
    }
    {
      TPrgReg Reg;
      EXPECT_EQ(Reg.WriteInteger("Options", "LastID_STUDENT", 7), !C.Target.empty());
      EXPECT_EQ(Reg.WriteBool("DbOptions", "DBLocal", false), !C.Target.empty());
      EXPECT_TRUE(Reg.DeleteKey("DbOptions", "DBPath"));  // nothing to delete without a file
    }
    struct stat St;
    ASSERT_EQ(::lstat(File().c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    char Buf[256] = {};
    EXPECT_EQ(std::string(Buf, std::max<ssize_t>(0, ::readlink(File().c_str(), Buf, sizeof Buf))), C.Link);
    if (C.Target.empty()) {
      EXPECT_FALSE(std::filesystem::exists(Dir.Path() + "none"));
    } else {
      TPrgReg Again;
      EXPECT_EQ(Again.ReadInteger("Options", "LastID_STUDENT", -1), 7);
      EXPECT_FALSE(Again.ReadBool("DbOptions", "DBLocal", true));
      EXPECT_FALSE(Again.ValueExists("DbOptions", "DBPath"));
      EXPECT_NE(ReadRaw(C.Target).find("LastID_STUDENT=7"), std::string::npos);
      ASSERT_EQ(::lstat(C.Target.c_str(), &St), 0);
      EXPECT_TRUE(S_ISREG(St.st_mode));
      EXPECT_EQ(St.st_mode & 07777, C.Exists ? 0664u : 0600u);
      if (Root && C.Exists) {
        EXPECT_EQ(St.st_uid, 65534u);
        EXPECT_EQ(St.st_gid, 65534u);
      }
      // Nothing is left beside the file but the writers' lock file.
      const std::string Name = std::filesystem::path(C.Target).filename().string();
      std::set<std::string> Expected = {Name, Name + ".lock"};
      if (C.Target.rfind(Velmora, 0) == 0) Expected.insert("VX2.ini");
      EXPECT_EQ(Names(std::filesystem::path(C.Target).parent_path().string()), Expected);
    }
    std::filesystem::remove_all(Velmora);
    std::filesystem::remove_all(Other);
  }
}

// A settings file made read-only is kept as its user made it, whoever runs the program (root
// included, whom the permission bits do not stop): no write or delete replaces it, and the values
// written hold for this run. A file its owner may write is written as any other.
TEST_F(PrgRegTest, AReadOnlyFileIsKept) {
  ::mkdir((Dir.Path() + "Velmora").c_str(), 0700);
  const std::string Content = "[Options]\nLastID_STUDENT=3\n";
  for (const mode_t Mode : {0444, 0400, 0440, 0644}) {
    SCOPED_TRACE("mode " + std::to_string(Mode >> 6) + std::to_string((Mode >> 3) & 7) +
                 std::to_string(Mode & 7));
    const bool ReadOnly = (Mode & 0200) == 0;
    std::remove(File().c_str());
    WriteRaw(File(), Content);
    ASSERT_EQ(::chmod(File().c_str(), Mode), 0);
    TPrgReg Reg;
    EXPECT_EQ(Reg.ReadInteger("Options", "LastID_STUDENT", -1), 3);
    EXPECT_EQ(Reg.WriteInteger("Options", "LastID_STUDENT", 4), !ReadOnly);
    EXPECT_EQ(Reg.DeleteKey("Options", "LastID_GROUP"), true);  // nothing to delete: no change
    EXPECT_EQ(Reg.WriteBool("Options", "SoundOn", false), !ReadOnly);
    EXPECT_EQ(Reg.ReadInteger("Options", "LastID_STUDENT", -1), 4);  // for this run in any case
    EXPECT_FALSE(Reg.ReadBool("Options", "SoundOn", true));
    if (ReadOnly) {
      EXPECT_EQ(ReadRaw(File()), Content);
      EXPECT_EQ(Names(Dir.Path() + "Velmora"), std::set<std::string>{"VX2.ini"});  // nor anything beside it
    }
    EXPECT_EQ(TPrgReg().ReadInteger("Options", "LastID_STUDENT", -1), ReadOnly ? 3 : 4);
    struct stat St;
    ASSERT_EQ(::stat(File().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, Mode);
  }
}

}  // namespace
