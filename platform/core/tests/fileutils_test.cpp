/*
 * Checks the layer that maps program paths, written with backslashes, in any case and in CP1250,
 * onto a case-sensitive file system whose names are UTF-8. It also covers file-name splitting,
 * wildcard search, system queries, the tick source and installation folders. Each path test builds
 * its own tree under a TTempDir with mkdir and Touch, then asks the functions under test with a
 * spelling that differs in case or separator. Tests that change environment variables or
 * process-wide settings set them back before returning.
 */
#include "platform/core/fileutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/cp1250.h"
#include "test_util.h"

namespace {

// Creates or truncates the file and writes Content in binary mode; the one-byte default only makes
// sure the file exists.
void Touch(const std::string& OsPath, const std::string& Content = "x") {
  std::ofstream f(OsPath, std::ios::binary);
  f << Content;
}

// Each component is looked up without case in the folder actually found for the one before it, and
// the result uses the on-disk spellings joined with '/'.
TEST(Paths, ResolvesEveryComponentWithoutCase) {
  TTempDir tmp;
  ::mkdir((tmp.Path() + "help").c_str(), 0777);
  Touch(tmp.Path() + "help/help_lesson.htm", "<html>");
  ::mkdir((tmp.Path() + "Courses").c_str(), 0777);
  ::mkdir((tmp.Path() + "Courses/full").c_str(), 0777);
  Touch(tmp.Path() + "Courses/full/L_01.TXT");
  // A Polish name on disk is UTF-8; the program spells it in CP1250 and in another case.
  Touch(tmp.Path() + "help/zażółć.txt");

  EXPECT_EQ(ResolvePath(tmp.Path() + "Help\\HELP_lesson.HTM"), tmp.Path() + "help/help_lesson.htm");
  EXPECT_EQ(ResolvePath(tmp.Path() + "courses\\FULL\\l_01.txt"), tmp.Path() + "Courses/full/L_01.TXT");
  // The CP1250 spelling is matched against a UTF-8 name on disk. ResolvePath still answers in
  // CP1250, while ToOsPath gives the UTF-8 bytes that system calls need.
  EXPECT_EQ(ResolvePath(tmp.Path() + Utf8ToCp1250("HELP/ZAŻÓŁĆ.TXT")),
            tmp.Path() + Utf8ToCp1250("help/zażółć.txt"));
  EXPECT_EQ(ToOsPath(tmp.Path() + Utf8ToCp1250("HELP/ZAŻÓŁĆ.TXT")), tmp.Path() + "help/zażółć.txt");
  // A missing part is kept as written, the existing part still resolved.
  EXPECT_EQ(ResolvePath(tmp.Path() + "HELP\\New\\File.txt"), tmp.Path() + "help/New/File.txt");
  // FileExists holds only for files and DirectoryExists only for folders, each after the same
  // case-blind resolution.
  EXPECT_TRUE(FileExists(tmp.Path() + "Help\\HELP_lesson.HTM"));
  EXPECT_FALSE(FileExists(tmp.Path() + "Help"));
  EXPECT_TRUE(DirectoryExists(tmp.Path() + "HELP"));
  EXPECT_FALSE(DirectoryExists(tmp.Path() + "help\\help_lesson.htm"));
  // Files open through the resolver.
  TStringList l;
  // LoadFromFile resolves its name too, so this spelling opens the file Touch wrote as
  // help/help_lesson.htm.
  l.LoadFromFile(tmp.Path() + "HELP\\Help_Lesson.htm");
  EXPECT_EQ(l.Strings(0), "<html>");
  // "<html>" is six bytes; a name that resolves to nothing gives -1 instead of raising.
  EXPECT_EQ(FileSizeOf(tmp.Path() + "help\\HELP_LESSON.HTM"), 6);
  EXPECT_EQ(FileSizeOf(tmp.Path() + "nothing"), -1);
}

// On a case-sensitive file system both files can exist, so the resolver needs a rule: an exact
// byte match wins, and otherwise the candidate first in byte order is taken.
TEST(Paths, ExactNameWinsOverACaseVariant) {
  TTempDir tmp;
  Touch(tmp.Path() + "Data.txt", "upper");
  Touch(tmp.Path() + "data.txt", "lower");
  TStringList l;
  l.LoadFromFile(tmp.Path() + "data.txt");
  EXPECT_EQ(l.Strings(0), "lower");
  l.LoadFromFile(tmp.Path() + "Data.txt");
  EXPECT_EQ(l.Strings(0), "upper");
  // Neither spelling matches exactly: the first in byte order.
  EXPECT_EQ(ResolvePath(tmp.Path() + "DATA.TXT"), tmp.Path() + "Data.txt");
}

TEST(Paths, FileOperations) {
  TTempDir tmp;
  // Mixed separators are accepted. On the second call the existing folders are reused whatever
  // their case, so "A/B/c/d" only adds d under a/b/c.
  EXPECT_TRUE(ForceDirectories(tmp.Path() + "a\\b/c"));
  EXPECT_TRUE(DirectoryExists(tmp.Path() + "a/b/c"));
  EXPECT_TRUE(ForceDirectories(tmp.Path() + "A/B/c/d"));  // reuses a/b/c
  EXPECT_TRUE(DirectoryExists(tmp.Path() + "a/b/c/d"));
  Touch(tmp.Path() + "a/one.txt");
  // The upper-case source with backslashes still finds a/one.txt.
  EXPECT_TRUE(RenameFile(tmp.Path() + "A\\ONE.TXT", tmp.Path() + "a/two.txt"));
  EXPECT_TRUE(FileExists(tmp.Path() + "a/two.txt"));
  EXPECT_FALSE(FileExists(tmp.Path() + "a/one.txt"));
  EXPECT_TRUE(DeleteFile(tmp.Path() + "A/Two.TXT"));
  // Deleting a file that is already gone returns false rather than raising.
  EXPECT_FALSE(DeleteFile(tmp.Path() + "a/two.txt"));
  EXPECT_TRUE(RemoveDir(tmp.Path() + "a/b/c/d"));
}

// Both separators count. ExtractFilePath keeps the trailing separator, while ExtractFileDir drops
// it except for a lone root "/". ExtractFileExt looks for the last dot only inside the name, so
// "dir.d/file" has no extension and "archive.tar.gz" gives ".gz".
TEST(Paths, NameParts) {
  struct Case {
    const char* In;
    const char* Path;
    const char* Dir;
    const char* Name;
    const char* Ext;
  };
  const Case cases[] = {
      {"C:\\vx\\help\\page.htm", "C:\\vx\\help\\", "C:\\vx\\help", "page.htm", ".htm"},
      {"/opt/vx/vx", "/opt/vx/", "/opt/vx", "vx", ""},
      {"courses/full/l_1.txt", "courses/full/", "courses/full", "l_1.txt", ".txt"},
      {"archive.tar.gz", "", "", "archive.tar.gz", ".gz"},
      {"dir.d/file", "dir.d/", "dir.d", "file", ""},
      {"/file", "/", "/", "file", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.In), c.Path) << c.In;
    EXPECT_EQ(ExtractFileDir(c.In), c.Dir) << c.In;
    EXPECT_EQ(ExtractFileName(c.In), c.Name) << c.In;
    EXPECT_EQ(ExtractFileExt(c.In), c.Ext) << c.In;
  }
  // ChangeFileExt appends when the name has no dot, replaces only the last extension, ignores dots
  // in folder names, and with "" removes the extension.
  EXPECT_EQ(ChangeFileExt("/x/vx", ".log"), "/x/vx.log");
  EXPECT_EQ(ChangeFileExt("/x/vx.exe", ".log"), "/x/vx.log");
  EXPECT_EQ(ChangeFileExt("a.b/c", ".d"), "a.b/c.d");
  EXPECT_EQ(ChangeFileExt("a.txt", ""), "a");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("c:\\x\\"), "c:\\x\\");
  // Every trailing separator is removed. JoinPath keeps a single separator at the seam: "/a/" and
  // "/b" give "/a/b".
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp//"), "/tmp");
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
}

TEST(Paths, ExpandFileNameFoldsDotsAndAnchorsRelativeNames) {
  struct {
    std::string In, Out;
  } Cases[] = {
      {"/a/b/../c/./d.htm", "/a/c/d.htm"},
      {"/a\\b\\c", "/a/b/c"},
      {"/../x", "/x"},
      {"/a/b/", "/a/b"},
      {"/", "/"},
      {"", ""},
  };
  // A ".." removes the component before it but stops at the root, so "/../x" gives "/x". A "."
  // disappears, and a trailing separator is dropped unless the result is "/" alone.
  for (const auto& C : Cases) EXPECT_EQ(ExpandFileName(C.In), C.Out) << C.In;
  // A relative name is anchored at the current directory before folding, so the result starts with
  // '/'.
  EXPECT_EQ(ExpandFileName("x/../y.htm"), ExpandFileName(GetCurrentDir() + "/y.htm"));
  EXPECT_EQ(ExpandFileName("y.htm").front(), '/');
}

TEST(Paths, ProgramFileAndFolder) {
  const std::string exe = ProgramFileName();
  // ProgramPath joins the relative name onto the folder of the running test binary and leaves its
  // backslashes as written.
  EXPECT_EQ(ExtractFileName(exe), "platform_core_tests");
  EXPECT_EQ(ProgramPath("help\\x.htm"), ExtractFilePath(exe) + "help\\x.htm");
  EXPECT_TRUE(FileExists(exe));
}

TEST(Search, MasksMatchWithoutCase) {
  struct Case {
    const char* Name;
    const char* Mask;
    bool Match;
  };
  const Case cases[] = {
      {"L_01.TXT", "l_*.txt", true},  {"l_01.txt", "L_??.TXT", true},
      {"l_1.txt", "l_??.txt", false}, {"readme", "*.*", true},
      {"a.b.c", "*.c", true},         {"abc", "a*c*", true},
      {"abc", "a*d", false},          {"", "*", true},
      {"x.txt", "*.htm", false},      {"mt_07.txt", "mt_*.txt", true},
      {"ph_.txt", "ph_*.txt", true},  {"aaab", "*a*b", true},
  };
  // '*' matches any run, empty runs and dots included, and '?' matches exactly one character,
  // letters compared without case. "*.*" matches "readme" even though it has no dot, and "*"
  // matches "".
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " ~ " << c.Mask;
  // Case folding covers CP1250 letters, not only ASCII.
  EXPECT_TRUE(MatchesMask(Utf8ToCp1250("Łódź.txt"), Utf8ToCp1250("łÓDŹ.*")));
}

TEST(Search, FindFirstListsMatchingEntriesInOrder) {
  TTempDir tmp;
  ::mkdir((tmp.Path() + "Courses").c_str(), 0777);
  ::mkdir((tmp.Path() + "Courses/Full").c_str(), 0777);
  ::mkdir((tmp.Path() + "Courses/Full/l_sub").c_str(), 0777);
  Touch(tmp.Path() + "Courses/Full/l_02.txt", "12345");
  Touch(tmp.Path() + "Courses/Full/L_01.TXT");
  Touch(tmp.Path() + "Courses/Full/x_03.txt");
  Touch(tmp.Path() + "Courses/Full/.l_hidden.txt");

  TSearchRec sr;
  std::vector<std::string> names;
  // The mask is matched without case, and ".l_hidden.txt" and "x_03.txt" fail it. Results come
  // sorted by bytes, so "L_01.TXT" precedes "l_02.txt".
  ASSERT_EQ(FindFirst(tmp.Path() + "courses\\full\\l_*.txt", faAnyFile & ~faDirectory, sr), 0);
  do {
    names.push_back(sr.Name);
    EXPECT_EQ(sr.Attr & faDirectory, 0);
  } while (FindNext(sr) == 0);
  FindClose(sr);
  EXPECT_EQ(names, (std::vector<std::string>{"L_01.TXT", "l_02.txt"}));

  ASSERT_EQ(FindFirst(tmp.Path() + "courses/full/l_02.*", faAnyFile, sr), 0);
  // Size and Time are filled from the file. Once the single match has been returned, FindNext
  // gives 18; FindFirst gives 2 when nothing matches and 3 when the folder is missing.
  EXPECT_EQ(sr.Size, 5);
  EXPECT_NE(sr.Time, 0);
  EXPECT_GT(FileDateToDateTime(sr.Time), 40000.0);
  EXPECT_EQ(FindNext(sr), 18);
  FindClose(sr);

  // Folders only when asked for.
  names.clear();
  // faDirectory adds folders to the files rather than limiting the listing to folders, so l_sub
  // joins the two text files.
  ASSERT_EQ(FindFirst(tmp.Path() + "courses/full/l_*", faDirectory, sr), 0);
  do names.push_back(sr.Name);
  while (FindNext(sr) == 0);
  EXPECT_EQ(names, (std::vector<std::string>{"L_01.TXT", "l_02.txt", "l_sub"}));
  EXPECT_EQ(FindFirst(tmp.Path() + "courses/full/*.htm", faAnyFile, sr), 2);
  EXPECT_EQ(FindFirst(tmp.Path() + "nowhere/*.*", faAnyFile, sr), 3);
}

TEST(System, TempDirNamesAndTicks) {
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  // TMPDIR is used with a separator appended; when it is unset, the answer falls back to /tmp/.
  EXPECT_EQ(GetTempDir(), "/var/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDir(), "/tmp/");
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1);

  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string h = host;
  // A host name longer than 14 characters gives an empty string rather than a truncated one.
  EXPECT_EQ(GetComputerNameStr(), h.size() <= 14 ? h : std::string());
  const std::string user = GetUserNameStr();
  EXPECT_LE(user.size(), 49u);

  const uint32_t a = GetTickCount();
  Sleep(2);
  const uint32_t b = GetTickCount();
  // Unsigned subtraction gives the elapsed ticks even if the counter wrapped between the two
  // reads.
  EXPECT_GE(static_cast<uint32_t>(b - a), 2u);  // wrap-safe difference
}

TEST(FileUtils, TickSourceCanBeReplacedAndRestored) {
  // The fake clock starts 16 ticks before the 32-bit wrap; adding 0x20 crosses zero, yet the
  // unsigned difference is still 0x20.
  static uint32_t now = 0xFFFFFFF0u;
  EXPECT_EQ(SetTickSource([] { return now; }), nullptr);
  const uint32_t a = GetTickCount();
  now += 0x20;  // across the wrap
  EXPECT_EQ(static_cast<uint32_t>(GetTickCount() - a), 0x20u);
  SetTickSource(nullptr);
  // Passing nullptr brings the real clock back, which does not return the fake value.
  EXPECT_NE(GetTickCount(), now);
}

TEST(Paths, AnInstalledProgramFindsItsFilesUnderShare) {
  TTempDir tmp;
  for (const char* d : {"usr", "usr/bin", "usr/share", "usr/share/vx", "dist", "opt", "opt/bin"})
    ::mkdir((tmp.Path() + d).c_str(), 0777);
  const struct {
    const char* Exe;
    const char* Folder;
    bool UnderPrefix;
  } Cases[] = {
      {"usr/bin/vx", "usr/share/vx/", true},    // PREFIX/bin/NAME with PREFIX/share/NAME
      {"dist/vx", "dist/", false},              // a build's runnable folder holds everything itself
      {"opt/bin/vx", "opt/bin/", false},        // no share folder of its name: beside the program
      {"usr/bin/vxdb-sql", "usr/bin/", false},  // another program of the same prefix
  };
  for (const auto& C : Cases) {
    // A program in PREFIX/bin uses PREFIX/share/NAME only when a share folder with exactly its
    // file name exists. In every other case its own folder is used, and IsInstalledUnderPrefix is
    // false.
    EXPECT_EQ(InstallationFolderOf(tmp.Path() + C.Exe), tmp.Path() + C.Folder) << C.Exe;
    EXPECT_EQ(IsInstalledUnderPrefix(tmp.Path() + C.Exe), C.UnderPrefix) << C.Exe;
  }
}

TEST(Paths, UserFoldersFollowTheXdgVariables) {
  const char* OldHome = std::getenv("HOME");
  const std::string Home = OldHome ? OldHome : "";
  const char* OldData = std::getenv("XDG_DATA_HOME");
  const std::string Data = OldData ? OldData : "";
  const char* OldState = std::getenv("XDG_STATE_HOME");
  const std::string State = OldState ? OldState : "";
  ::setenv("HOME", "/home/ala", 1);
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as the XDG rules say
  // XDG_DATA_HOME is taken as set. The relative XDG_STATE_HOME is skipped, so the state folder
  // falls back under HOME, and each answer ends with '/'.
  EXPECT_EQ(UserDataDir(), "/srv/data/");
  EXPECT_EQ(UserStateDir(), "/home/ala/.local/state/");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserDataDir(), "/home/ala/.local/share/");
  ::setenv("HOME", Home.c_str(), 1);
  if (OldData) ::setenv("XDG_DATA_HOME", Data.c_str(), 1);
  if (OldState)
    ::setenv("XDG_STATE_HOME", State.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

TEST(FileUtils, ProgramFolderOverride) {
  const std::string real = ProgramPath("x.zlb");
  // The override replaces the folder that ProgramPath joins onto; an empty string clears it and
  // brings back the executable's folder.
  SetProgramFolder("/tmp/install");
  EXPECT_EQ(ProgramPath("data"), "/tmp/install/data");
  SetProgramFolder("");
  EXPECT_EQ(ProgramPath("x.zlb"), real);
}

}  // namespace
