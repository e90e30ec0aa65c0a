/*
 * Tests the helpers that read an archive member into a loader, a string list or an in-memory ini
 * file. Most checks confirm that a helper reports failure by returning false and leaves its target
 * unchanged. OpenArchiveAndRead instead raises when the named file does not exist. Before each
 * test, the fixture writes two archives: a sound one with a compressed directory, and one with a
 * stored directory whose member broken.txt is damaged.
 */
#include <gtest/gtest.h>

#include "services/ZLibTools.h"
#include "services/tests/test_archive.h"

namespace {

class ZLibToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    File = Dir.Write(
        "tools.zlb",
        MakeArchive({{"lines.txt", "pierwsza\r\ndruga\nostatnia"}, {"broken.txt", "abc", true}}, true));
    // Make the stored member claim more bytes than the archive holds.
    std::string Bytes =
        MakeArchive({{"lines.txt", "pierwsza\r\ndruga\nostatnia"}, {"broken.txt", "abc", true}}, false);
    // Offset 512 of entry 1 is set to 100000, and Reseal recomputes the trailer CRC. The file
    // therefore still opens, and only extracting broken.txt fails.
    PutU32(Bytes, EntryAt(Bytes, 1) + 512, 100000);
    Reseal(Bytes);
    BrokenFile = Dir.Write("broken.zlb", Bytes);
  }
  TTempDir Dir;
  std::string File, BrokenFile;
};

TEST_F(ZLibToolsTest, ReadArchiveMemberTurnsEveryFailureIntoFalse) {
  TZLBArchive Archive;
  ASSERT_TRUE(Archive.OpenArchive(BrokenFile));
  std::string Got;
  // lines.txt still extracts from the damaged archive, because the damage is confined to the other
  // member.
  EXPECT_TRUE(ReadArchiveMember("LINES.TXT", &Archive, [&](TStream* S) { Got = S->ReadString(S->Size()); }));
  EXPECT_EQ(Got, "pierwsza\r\ndruga\nostatnia");

  struct TCase {
    const char* What;
    const char* Member;
    bool LoaderThrows;
  };
  for (const TCase& C :
       {TCase{"missing member", "none.txt", false}, TCase{"corrupt member", "broken.txt", false},
        TCase{"loader throws", "lines.txt", true}}) {
    SCOPED_TRACE(C.What);
    bool Called = false;
    EXPECT_FALSE(ReadArchiveMember(C.Member, &Archive, [&](TStream*) {
      Called = true;
      if (C.LoaderThrows) throw EReadError("loader failed");
    }));
    // The loader is reached only when the member extracts, so it runs only in the throwing case,
    // and the exception it raises is turned into false.
    EXPECT_EQ(Called, C.LoaderThrows);
  }
  TZLBArchive Closed;
  // An archive that was never opened also gives false instead of raising.
  EXPECT_FALSE(ReadArchiveMember("lines.txt", &Closed, [](TStream*) {}));
}

TEST_F(ZLibToolsTest, OpenArchiveAndReadPassesOpeningErrorsOn) {
  TStringList L;
  auto Loader = [&](TStream* S) { L.LoadFromStream(S); };
  EXPECT_TRUE(OpenArchiveAndRead(File, "lines.txt", Loader));
  EXPECT_EQ(L.Count(), 3);
  EXPECT_FALSE(OpenArchiveAndRead(File, "missing.txt", Loader));
  // An empty file name gives false, just as OpenArchive does, but a file that does not exist makes
  // the helper raise.
  EXPECT_FALSE(OpenArchiveAndRead("", "lines.txt", Loader));
  EXPECT_THROW(OpenArchiveAndRead(Dir.Path() + "/nope.zlb", "lines.txt", Loader), Exception);
}

TEST_F(ZLibToolsTest, TextMemberReplacesTheListOnlyOnSuccess) {
  TZLBArchive Archive;
  ASSERT_TRUE(Archive.OpenArchive(BrokenFile));
  TStringList L;
  L.Add("old");
  // The failed load leaves the existing line in place; the successful load replaces it, splitting
  // on CRLF and LF into three lines.
  EXPECT_FALSE(LoadStringsFromArchive(&L, "broken.txt", &Archive));
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(L.Strings(0), "old");
  EXPECT_TRUE(LoadStringsFromArchive(&L, "lines.txt", &Archive));
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L.Strings(0), "pierwsza");
  EXPECT_EQ(L.Strings(2), "ostatnia");
}

TEST_F(ZLibToolsTest, IniMemberBecomesTheIniContent) {
  const std::string Ini = "[TLogonForm]\r\nEnterBtn.Caption = Wejd\x9F\r\n\r\n[Other]\r\nX=1\r\n";
  TZLBArchive Archive;
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write("ini.zlb", MakeArchive({{"translation.txt", Ini}}, true))));
  TMemIniFile F;
  F.WriteString("Old", "Key", "gone");
  EXPECT_FALSE(LoadIniFromArchive(&F, "missing.txt", &Archive));
  EXPECT_EQ(F.ReadString("Old", "Key", ""), "gone");
  ASSERT_TRUE(LoadIniFromArchive(&F, "TRANSLATION.TXT", &Archive));
  // Section names match regardless of case, spaces around '=' belong to neither key nor value, and
  // the byte above 127 is kept as is.
  EXPECT_EQ(F.ReadString("tlogonform", "EnterBtn.Caption", "-"), "Wejd\x9F");
  EXPECT_EQ(F.ReadInteger("Other", "X", 0), 1);
  // The Old section is gone, so a successful load replaces all the earlier content, whereas the
  // failed load before it left that content in place.
  EXPECT_EQ(F.ReadString("Old", "Key", "none"), "none");
}

}  // namespace
