/*
 * Exercises TZLBArchive through archives that MakeArchive builds in a temporary directory. Many of
 * these archives are damaged with PutU32 and then given a fresh trailer CRC by Reseal, so that
 * only the structural check under test can fail. Each test opens a file with OpenArchive or
 * SetActive, finds members with IndexOf, ExtractToStream or Extract, and compares the bytes or the
 * Exception message that ErrorOf captures. The fixture gives each test its own TTempDir and
 * TZLBArchive. Tests that loop reopen the same Archive on each pass, and a failed open leaves it
 * inactive with an empty FileName.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/ZLIBArchive.h"
#include "services/tests/test_archive.h"

namespace {

// Builds 512 bytes holding each value from 0 to 255 twice in order, so a member covers every byte
// value, including zero and the bytes above 127 that a signed char stores as negative.
std::string AllBytes() {
  std::string S;
  for (int i = 0; i < 256; ++i) S += static_cast<char>(i);
  return S + S;
}

// Extracts the member at Path into a fresh memory stream and returns all of its contents as a
// string. Any Exception from ExtractToStream passes through, so ErrorOf can see it.
std::string Extracted(TZLBArchive& A, const std::string& Path) {
  TMemoryStream S;
  A.ExtractToStream(&S, Path);
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
}

// Runs F and returns the message of the Exception it raised ("" when it raised none; another
// standard exception is named as such).
std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    // An empty message is replaced so that a test expecting "" (no exception) cannot pass when an
    // Exception without text was raised.
    return E.Message().empty() ? "(empty message)" : E.Message();
  } catch (const std::exception& E) {
    return std::string("(standard exception) ") + E.what();
  }
  return "";
}

// Each test gets a fresh temporary directory for its archive files and an archive that has not
// been opened yet.
class ZLBArchiveTest : public ::testing::Test {
 protected:
  TTempDir Dir;
  TZLBArchive Archive;
};

// An empty name is refused by returning false, while a missing file raises an exception. Every
// query on a closed archive raises the same "not open" error, and the failed open leaves the
// archive inactive.
TEST_F(ZLBArchiveTest, EmptyNameOpensNothingAndExtractionReportsNoArchive) {
  EXPECT_FALSE(Archive.OpenArchive(""));
  EXPECT_FALSE(Archive.Active());
  TMemoryStream S;
  EXPECT_EQ(ErrorOf([&] { Archive.ExtractToStream(&S, "messages.txt"); }), "No archive is currently open");
  EXPECT_EQ(ErrorOf([&] { Archive.Count(); }), "No archive is currently open");
  EXPECT_EQ(ErrorOf([&] { Archive.IndexOf("x"); }), "No archive is currently open");
  EXPECT_EQ(ErrorOf([&] { Archive.OpenArchive(Dir.Path() + "/missing.zlb"); }), "Archive file not found");
  EXPECT_FALSE(Archive.Active());
}

// Runs the same checks against a directory written stored and a directory written compressed. In
// each member initializer, the third field marks the member stored, as the GetEntry check on
// raw.bin confirms, and the fourth field gives its folder.
TEST_F(ZLBArchiveTest, ReadsMembersFromStoredAndCompressedDirectories) {
  const std::string Text = "MSG001=Ekran jest za ma\xB3y\r\nHQSite=http://example.org\r\n";
  const std::string Binary = AllBytes();
  for (bool CompressDir : {false, true}) {
    SCOPED_TRACE(CompressDir ? "compressed directory" : "stored directory");
    const std::string File =
        Dir.Write("a.zlb", MakeArchive({{"messages.txt", Text},
                                        {"empty.bin", ""},
                                        {"raw.bin", Binary, true},
                                        {"empty-stored.bin", "", true},
                                        {"key.bmp", std::string(10000, 'k'), false, "pics\\"}},
                                       CompressDir));
    ASSERT_TRUE(Archive.OpenArchive(File));
    EXPECT_TRUE(Archive.Active());
    EXPECT_EQ(Archive.FileName(), File);
    ASSERT_EQ(Archive.Count(), 5);
    // Lookup folds case, so "Messages.TXT" finds entry 0, which was written as messages.txt.
    EXPECT_EQ(Archive.IndexOf("Messages.TXT"), 0);
    EXPECT_EQ(Extracted(Archive, "Messages.TXT"), Text);
    EXPECT_EQ(Extracted(Archive, "empty.bin"), "");
    EXPECT_EQ(Extracted(Archive, "RAW.BIN"), Binary);
    EXPECT_EQ(Extracted(Archive, "empty-stored.bin"), "");
    // The path is the folder followed directly by the name.
    EXPECT_EQ(Archive.IndexOf("key.bmp"), -1);
    EXPECT_EQ(Extracted(Archive, "PICS\\Key.bmp"), std::string(10000, 'k'));

    // Entry 2 is raw.bin, written stored; its recorded size is the 512 uncompressed bytes and its
    // CRC equals Crc32Of of that content.
    TZLBEntry E;
    Archive.GetEntry(2, E);
    EXPECT_EQ(E.Name(), "raw.bin");
    EXPECT_EQ(E.Size(), Binary.size());
    EXPECT_TRUE(E.Stored());
    EXPECT_EQ(E.CRC(), Crc32Of(Binary));
    // Both 5 (equal to Count) and -1 lie outside 0..Count-1.
    EXPECT_EQ(ErrorOf([&] { Archive.GetEntry(5, E); }), "Index out of bounds");
    EXPECT_EQ(ErrorOf([&] { Archive.GetEntry(-1, E); }), "Index out of bounds");
    EXPECT_EQ(ErrorOf([&] { Extracted(Archive, "nothing.txt"); }), "File not found in archive");
    // Closing clears the file name as well as the active flag, so the next pass of the loop opens
    // from a clean state.
    Archive.CloseArchive();
    EXPECT_FALSE(Archive.Active());
    EXPECT_EQ(Archive.FileName(), "");
  }
}

// Case folding in lookups applies only to ASCII letters. Bytes above 127 must match exactly, while
// the ASCII d and the extension may differ in case.
TEST_F(ZLBArchiveTest, OnlyAToZFoldCaseInPaths) {
  // \xB3 is the Polish l with stroke, \xA3 its capital: different members to the reader.
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write("a.zlb", MakeArchive({{"\xB3\xF3"
                                                                   "d\xBC.txt",
                                                                   "boat"}},
                                                                 true))));
  EXPECT_EQ(Archive.IndexOf("\xB3\xF3"
                            "D\xBC.TXT"),
            0);
  EXPECT_EQ(Archive.IndexOf("\xA3\xF3"
                            "d\xBC.txt"),
            -1);
}

// Extraction writes at the stream's current position and leaves the position after the member. The
// 3 bytes of "xyz" plus the 5 of "hello" put Position at 8, and reading from 0 shows both. CRC
// checking is on, so a correct CRC passes.
TEST_F(ZLBArchiveTest, ExtractionAppendsAtTheDestinationsPosition) {
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write("a.zlb", MakeArchive({{"a.txt", "hello"}}, true))));
  Archive.SetCheckCRC(true);
  TMemoryStream S;
  S.WriteString("xyz");
  Archive.ExtractToStream(&S, "a.txt");
  EXPECT_EQ(S.Position(), 8);
  S.SetPosition(0);
  EXPECT_EQ(S.ReadString(8), "xyzhello");
}

// Extraction opens the archive file again instead of relying on the open made by OpenArchive.
// Deleting the file after opening makes extraction fail with an error naming the path, yet the
// archive stays active.
TEST_F(ZLBArchiveTest, ArchiveFileGoneAfterOpeningCannotBeExtracted) {
  const std::string File = Dir.Write("gone.zlb", MakeArchive({{"a.txt", "hello"}}, true));
  ASSERT_TRUE(Archive.OpenArchive(File));
  ASSERT_EQ(std::remove(File.c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { Extracted(Archive, "a.txt"); }), "Unable to open file (" + File + ")");
  EXPECT_TRUE(Archive.Active());
}

// Entries whose paths differ only in case are all kept in the directory. Lookup returns the lowest
// index, here 1 for Same.txt, and extraction follows it.
TEST_F(ZLBArchiveTest, DuplicatePathsTheFirstWins) {
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write(
      "a.zlb", MakeArchive({{"b.txt", "other"}, {"Same.txt", "first"}, {"same.TXT", "second"}}, false))));
  EXPECT_EQ(Archive.IndexOf("SAME.txt"), 1);
  EXPECT_EQ(Extracted(Archive, "same.txt"), "first");
}

// With SavePaths off, "C:messages.txt" is looked up as written and misses. With it on, the drive
// part is dropped before matching, so the lookup finds entry 0.
TEST_F(ZLBArchiveTest, SavePathsDropsTheDrivePart) {
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write("a.zlb", MakeArchive({{"messages.txt", "x"}}, true))));
  EXPECT_EQ(Archive.IndexOf("C:messages.txt"), -1);
  Archive.SetSavePaths(true);
  EXPECT_EQ(Archive.IndexOf("C:messages.txt"), 0);
}

TEST_F(ZLBArchiveTest, WrongMemberCrcIsCaughtOnlyWithCheckCRC) {
  for (bool Stored : {true, false}) {
    SCOPED_TRACE(Stored ? "stored member" : "compressed member");
    std::string Bytes = MakeArchive({{"ok.txt", "fine"}, {"bad.txt", "payload", Stored}}, false);
    // Overwrites the CRC kept at offset 524 of bad.txt's directory entry with the true CRC with
    // its lowest bit flipped. Reseal then fixes the trailer, so opening still succeeds. With
    // checking off the bytes come out unchecked; with it on, ok.txt passes and bad.txt fails with
    // an error naming its index, 1.
    PutU32(Bytes, EntryAt(Bytes, 1) + 524, Crc32Of("payload") ^ 1);
    Reseal(Bytes);
    ASSERT_TRUE(Archive.OpenArchive(Dir.Write("a.zlb", Bytes)));
    Archive.SetCheckCRC(false);
    EXPECT_EQ(Extracted(Archive, "bad.txt"), "payload");
    Archive.SetCheckCRC(true);
    EXPECT_EQ(Extracted(Archive, "ok.txt"), "fine");
    EXPECT_EQ(ErrorOf([&] { Extracted(Archive, "bad.txt"); }), "File (1) failed CRC check");
  }
}

// The trailer CRC covers every byte before the last 36, which form the trailer. Flipping bit 0x20
// anywhere in the members, in the directory, or in the last byte before the trailer makes
// OpenArchive fail and leaves the archive closed with no name.
TEST_F(ZLBArchiveTest, AnyChangedByteBeforeTheTrailerIsCorruption) {
  const std::string Good = MakeArchive({{"a.txt", "alpha"}, {"b.bin", AllBytes(), true}}, true);
  // DataEnd is the first trailer byte, so DataEnd - 1 is the last byte the CRC covers.
  const std::size_t DataEnd = Good.size() - 36;
  for (std::size_t At : {std::size_t{0}, std::size_t{7}, std::size_t{300},
                         std::size_t{DirectoryOffset(Good) + 1}, DataEnd - 1}) {
    SCOPED_TRACE("byte " + std::to_string(At));
    std::string Bad = Good;
    Bad[At] = static_cast<char>(Bad[At] ^ 0x20);
    EXPECT_EQ(ErrorOf([&] { Archive.OpenArchive(Dir.Write("bad.zlb", Bad)); }),
              "The archive file appears to be corrupted");
    EXPECT_FALSE(Archive.Active());
    EXPECT_EQ(Archive.FileName(), "");
  }
  // A 20-byte file is shorter than the 36-byte trailer, and an empty file has no trailer at all;
  // both are reported as corruption instead of being read past their ends.
  EXPECT_EQ(ErrorOf([&] { Archive.OpenArchive(Dir.Write("short.zlb", Good.substr(Good.size() - 20))); }),
            "The archive file appears to be corrupted");
  EXPECT_EQ(ErrorOf([&] { Archive.OpenArchive(Dir.Write("empty.zlb", "")); }),
            "The archive file appears to be corrupted");
}

// Hostile archives whose trailer CRC is right: each must fail with its message, closed when the
// directory could not be read, and never read out of bounds.
struct THostileCase {
  const char* What;
  bool CompressDir;
  // Edits the freshly built archive bytes in place; Reseal runs afterwards, so this damage never
  // trips the trailer CRC.
  std::function<void(std::string&)> Damage;
  const char* OpenError;  // "" when opening must succeed
  const char* Member;     // when opening succeeded: this member fails with ExtractError
  const char* ExtractError;
};

// An archive with no members opens with a stored or a compressed directory, reports Count 0, and
// answers lookups with -1 instead of raising.
TEST_F(ZLBArchiveTest, ArchivesWithoutMembersOpenEmpty) {
  for (bool Compressed : {false, true}) {
    SCOPED_TRACE(Compressed);
    EXPECT_TRUE(Archive.OpenArchive(Dir.Write("empty.zlb", MakeArchive({}, Compressed))));
    EXPECT_EQ(Archive.Count(), 0);
    EXPECT_EQ(Archive.IndexOf("a.txt"), -1);
  }
}

TEST_F(ZLBArchiveTest, HostileArchivesGiveTheArchiveErrors) {
  const std::vector<TTestMember> Members = {{"c.txt", std::string(5000, 'c')},
                                            {"s.bin", "stored bytes", true}};
  // Offsets, within the 36-byte trailer, of the entry count and the directory offset that the
  // Trailer helper writes.
  const std::size_t TrailerCount = 4, TrailerDirOffset = 16;
  // Writes V into the trailer field at offset Field, counted from the trailer's start at size -
  // 36.
  auto Trailer = [](std::string& B, std::size_t Field, std::uint32_t V) {
    PutU32(B, B.size() - 36 + Field, V);
  };
  // Every open error reports the file list as unreadable, and every extract error names the
  // member's index. In the "inside the trailer" case, size - 30 places the directory 6 bytes into
  // the trailer. A count of 3 asks for one entry more than the two written.
  const std::vector<THostileCase> Cases = {
      {"huge entry count, stored directory", false,
       [&](std::string& B) { Trailer(B, TrailerCount, 0xFFFFFFFF); }, "Unable to read archive file list", "",
       ""},
      {"huge entry count, compressed directory", true,
       [&](std::string& B) { Trailer(B, TrailerCount, 0x7FFFFFFF); }, "Unable to read archive file list", "",
       ""},
      {"one entry more than the compressed directory holds", true,
       [&](std::string& B) { Trailer(B, TrailerCount, 3); }, "Unable to read archive file list", "", ""},
      {"directory offset past the end", false,
       [&](std::string& B) { Trailer(B, TrailerDirOffset, 0xFFFFFF00); }, "Unable to read archive file list",
       "", ""},
      {"directory offset inside the trailer", true,
       [&](std::string& B) { Trailer(B, TrailerDirOffset, static_cast<std::uint32_t>(B.size() - 30)); },
       "Unable to read archive file list", "", ""},
      // The count lies outside the CRC. A compressed directory must inflate to exactly its
      // entries; a stored one may be followed by other bytes (see below), so a count too small
      // leaves entries unread and their members are not found.
      {"zeroed entry count, stored directory", false, [&](std::string& B) { Trailer(B, TrailerCount, 0); },
       "", "c.txt", "File not found in archive"},
      {"zeroed entry count, compressed directory", true, [&](std::string& B) { Trailer(B, TrailerCount, 0); },
       "Unable to read archive file list", "", ""},
      {"one entry fewer than the stored directory holds", false,
       [&](std::string& B) { Trailer(B, TrailerCount, 1); }, "", "s.bin", "File not found in archive"},
      {"one entry fewer than the compressed directory holds", true,
       [&](std::string& B) { Trailer(B, TrailerCount, 1); }, "Unable to read archive file list", "", ""},
      {"stored directory offset four bytes late", false,
       [&](std::string& B) { Trailer(B, TrailerDirOffset, DirectoryOffset(B) + 4); },
       "Unable to read archive file list", "", ""},

      {"compressed directory that is no zlib stream", true,
       [&](std::string& B) { B[DirectoryOffset(B)] = 0x13; }, "Unable to read archive file list", "", ""},
      {"member offset past the end", false,
       [&](std::string& B) { PutU32(B, EntryAt(B, 0) + 520, 0xFFFFFFF0); }, "", "c.txt",
       "File (0) is corrupt"},
      {"compressed member claims more than it inflates to", false,
       [&](std::string& B) { PutU32(B, EntryAt(B, 0) + 512, 5001); }, "", "c.txt", "File (0) is corrupt"},
      {"compressed member claims 4 GiB", false,
       [&](std::string& B) { PutU32(B, EntryAt(B, 0) + 512, 0xFFFFFFFF); }, "", "c.txt",
       "File (0) is corrupt"},
      {"compressed member that is no zlib stream", false, [&](std::string& B) { B[0] = 0x13; }, "", "c.txt",
       "File (0) is corrupt"},
      {"stored member runs into the trailer", false,
       [&](std::string& B) { PutU32(B, EntryAt(B, 1) + 512, static_cast<std::uint32_t>(B.size())); }, "",
       "s.bin", "File (1) is corrupt"},
  };
  // Each case builds a fresh archive so damage never carries over between cases, and resealing
  // after Damage leaves only the structural check under test able to fail.
  for (const THostileCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::string Bytes = MakeArchive(Members, C.CompressDir);
    C.Damage(Bytes);
    Reseal(Bytes);
    const std::string File = Dir.Write("hostile.zlb", Bytes);
    EXPECT_EQ(ErrorOf([&] { Archive.OpenArchive(File); }), C.OpenError);
    // A non-empty OpenError means the directory was rejected. The archive must then be closed, so
    // Count raises instead of reporting entries left over from an earlier case.
    if (*C.OpenError) {
      EXPECT_FALSE(Archive.Active());
      EXPECT_EQ(ErrorOf([&] { Archive.Count(); }), "No archive is currently open");
      continue;
    }
    // CRC checks are on so that a member read wrongly but within bounds cannot pass unnoticed.
    Archive.SetCheckCRC(true);
    EXPECT_EQ(ErrorOf([&] { Extracted(Archive, C.Member); }), C.ExtractError);
    // Every other member either extracts or fails with the same kind of error.
    for (int i = 0; i < Archive.Count(); ++i) {
      // Extracting by index reaches every entry, including those a name lookup would not find. Any
      // error other than an empty one or the case's own error fails the test.
      TMemoryStream S;
      const std::string Err = ErrorOf([&] { Archive.Extract(i, &S); });
      EXPECT_TRUE(Err.empty() || Err == C.ExtractError) << Err;
    }
  }
}

// The directory lies at its offset, and other bytes may follow it before the trailer (another
// writer's padding or leftovers): the archive reads as one without them.
TEST_F(ZLBArchiveTest, BytesBetweenTheDirectoryAndTheTrailerAreNoPartOfIt) {
  // For each directory form, inserts slack of 4 text bytes, 532 zero bytes or a single byte and
  // reseals. The directory is still found at its stored offset, and both members extract with CRC
  // checks on.
  const std::vector<TTestMember> Members = {{"a.txt", "alpha"}, {"b.bin", AllBytes(), true}};
  for (bool Compressed : {false, true})
    for (const std::string& Slack : {std::string("junk"), std::string(532, '\0'), std::string(1, 'x')}) {
      SCOPED_TRACE(std::string(Compressed ? "compressed" : "stored") + ", " + std::to_string(Slack.size()) +
                   " bytes");
      std::string Bytes = MakeArchive(Members, Compressed);
      // Inserting at size - 36 keeps the trailer at the end of the file, so the directory offset
      // it holds still points at the directory.
      Bytes.insert(Bytes.size() - 36, Slack);
      Reseal(Bytes);
      ASSERT_TRUE(Archive.OpenArchive(Dir.Write("slack.zlb", Bytes)));
      ASSERT_EQ(Archive.Count(), 2);
      Archive.SetCheckCRC(true);
      EXPECT_EQ(Extracted(Archive, "A.TXT"), "alpha");
      EXPECT_EQ(Extracted(Archive, "b.bin"), AllBytes());
      Archive.CloseArchive();
    }
}

// A directory offset that is off (the trailer is outside the CRC) reads entries that are not
// the archive's: no member is found by its name, and what the entries point at fails to extract
// with the archive's errors or gives bytes, never more.
TEST_F(ZLBArchiveTest, AStoredDirectoryReadFromTheWrongOffsetFindsNoMember) {
  std::string Bytes =
      MakeArchive({{"c.txt", std::string(5000, 'c')}, {"s.bin", "stored bytes", true}}, false);
  // Moves the trailer's directory offset (field 16) 4 bytes early and reseals, so opening parses
  // entries starting 4 bytes before the real directory.
  PutU32(Bytes, Bytes.size() - 36 + 16, DirectoryOffset(Bytes) - 4);
  Reseal(Bytes);
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write("early.zlb", Bytes)));
  Archive.SetCheckCRC(true);
  for (const char* Member : {"c.txt", "s.bin"})
    EXPECT_EQ(ErrorOf([&] { Extracted(Archive, Member); }), "File not found in archive") << Member;
  // Each entry parsed this way is tried by index. It must either give bytes or fail with one of
  // the two member errors naming that index, never with any other exception.
  for (int i = 0; i < Archive.Count(); ++i) {
    TMemoryStream S;
    const std::string Err = ErrorOf([&] { Archive.Extract(i, &S); });
    const std::string N = std::to_string(i);
    EXPECT_TRUE(Err.empty() || Err == "File (" + N + ") is corrupt" ||
                Err == "File (" + N + ") failed CRC check")
        << Err;
  }
}

// ExtractAndLoad rewinds the stream to 0 before calling the loader, so the loader can read Size
// bytes from the start. An exception raised by the loader passes out with its own message.
// ExtractToStrings splits on both CRLF and LF, giving three lines.
TEST_F(ZLBArchiveTest, ExtractAndLoadHandsARewoundStreamAndPassesLoaderErrorsOn) {
  ASSERT_TRUE(Archive.OpenArchive(Dir.Write("a.zlb", MakeArchive({{"words.txt", "ala\r\nma\nkota"}}, true))));
  std::string Seen;
  EXPECT_TRUE(Archive.ExtractAndLoad("WORDS.txt", [&](TStream* S) {
    EXPECT_EQ(S->Position(), 0);
    Seen = S->ReadString(S->Size());
  }));
  EXPECT_EQ(Seen, "ala\r\nma\nkota");
  EXPECT_EQ(
      ErrorOf([&] { Archive.ExtractAndLoad("words.txt", [](TStream*) { throw EConvertError("bad"); }); }),
      "bad");
  TStringList L;
  Archive.ExtractToStrings(&L, "words.txt");
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L.Strings(2), "kota");
}

// A member that would inflate beyond the limit its caller gives (a tip bomb: 5 MB of blanks in a
// few kilobytes) is refused as damaged, naming the archive, before a byte of it is inflated.
TEST_F(ZLBArchiveTest, AMemberAboveItsLimitIsRefusedBeforeItIsInflated) {
  // 5 MiB of spaces after "<p>" makes 5242883 bytes, which compress to under 64 KiB, as the
  // assertion below checks.
  const std::string Bomb = "<p>" + std::string(5u << 20, ' ');
  const std::string File =
      Dir.Write("hints.zlb", MakeArchive({{"tip.htm", Bomb}, {"small.htm", "<p>x"}}, false));
  ASSERT_LT(ReadFileBytes(File).size(), 64u << 10);
  ASSERT_TRUE(Archive.OpenArchive(File));
  TMemoryStream Out;
  // A limit of 4 MiB (4194304 bytes) is below the member's recorded size of 5242883.
  // ExtractToStream therefore raises before inflating, and Out stays empty. The message names the
  // index, the archive's file name and the size.
  EXPECT_EQ(
      ErrorOf([&] { Archive.ExtractToStream(&Out, "tip.htm", 4u << 20); }),
      "File (0) of hints.zlb is corrupt: it would inflate to " + std::to_string(Bomb.size()) + " bytes");
  EXPECT_EQ(Out.Size(), 0);
  bool Loaded = false;
  // ExtractAndLoad with the same limit also raises, and it never calls its loader.
  EXPECT_NE(ErrorOf([&] {
              Archive.ExtractAndLoad(
                  "tip.htm", [&](TStream*) { Loaded = true; }, 4u << 20);
            }),
            "");
  EXPECT_FALSE(Loaded);
  // The limit is the member's size and more; without one the member is read whole.
  EXPECT_EQ(ErrorOf([&] { Archive.ExtractToStream(&Out, "tip.htm", Bomb.size()); }), "");
  EXPECT_EQ(Out.Size(), static_cast<int64_t>(Bomb.size()));
  EXPECT_EQ(Extracted(Archive, "tip.htm"), Bomb);
  // small.htm is exactly 4 bytes, so a limit of 4 is just enough.
  EXPECT_EQ(ErrorOf([&] { Archive.ExtractToStream(&Out, "small.htm", 4); }), "");
}

// Each linked control registers a callback. Activation through SetArchiveName and SetActive calls
// the callbacks in registration order, passing the open archive, whose Count is 1. A control with
// a null callback is counted but not called.
TEST_F(ZLBArchiveTest, ActivationOpensTheNamedArchiveAndNotifiesLinkedControls) {
  const std::string File = Dir.Write("a.zlb", MakeArchive({{"x.bmp", "x"}}, true));
  TObject Button, Image, Translator;
  std::vector<std::string> Calls;
  Archive.AddLinkedControl(&Button,
                           [&](TZLBArchive* A) { Calls.push_back("button " + std::to_string(A->Count())); });
  Archive.AddLinkedControl(&Translator, nullptr);
  Archive.AddLinkedControl(&Image,
                           [&](TZLBArchive* A) { Calls.push_back("image " + std::to_string(A->Count())); });
  EXPECT_EQ(Archive.LinkedControlCount(), 3);

  Archive.SetArchiveName(File);
  EXPECT_FALSE(Archive.Active());
  Archive.SetActive(true);
  EXPECT_TRUE(Archive.Active());
  EXPECT_EQ(Calls, (std::vector<std::string>{"button 1", "image 1"}));

  // With Button removed, only Image is called on the next activation.
  Archive.RemoveLinkedControl(&Button);
  Archive.SetArchiveName(Dir.Path() + "/other.zlb");  // a new name closes the open archive
  EXPECT_FALSE(Archive.Active());
  Archive.SetArchiveName(File);
  Calls.clear();
  Archive.SetLoading(true);  // while loading from a form, activation waits for the end
  Archive.SetActive(true);
  EXPECT_FALSE(Archive.Active());
  EXPECT_TRUE(Calls.empty());
  // Ending loading carries out the pending activation and notifies the remaining control.
  Archive.SetLoading(false);
  EXPECT_TRUE(Archive.Active());
  EXPECT_EQ(Calls, (std::vector<std::string>{"image 1"}));
  Archive.SetActive(false);
  EXPECT_FALSE(Archive.Active());
}

// The handler runs once the directory is loaded. Whatever it raises leaves the archive closed (no
// file name, no entries) and the caller hears the archive's own error, as for a broken directory;
// an activation that fails so tells no linked control.
TEST_F(ZLBArchiveTest, AnArchiveOpenedHandlerThatFailsLeavesTheArchiveClosed) {
  // Good is opened first so each case starts from an open archive; a failing handler must leave
  // the archive closed, not reverted to Good.
  const std::string Good = Dir.Write("good.zlb", MakeArchive({{"a.txt", "alpha"}}, false));
  const std::string File = Dir.Write("b.zlb", MakeArchive({{"b.txt", "beta"}, {"c.txt", "gamma"}}, true));
  struct Case {
    const char* What;
    std::function<void()> Handler;
    const char* Error;
  } Cases[] = {
      {"raises an exception of the class library", [] { throw EConvertError("handler failed"); },
       "Unable to read archive file list"},
      {"raises a standard exception", [] { throw std::runtime_error("handler failed"); },
       "Unable to read archive file list"},
      {"returns", [] {}, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TZLBArchive A;
    int Calls = 0, Notified = 0;
    TObject Control;
    A.AddLinkedControl(&Control, [&](TZLBArchive*) { ++Notified; });
    ASSERT_TRUE(A.OpenArchive(Good));
    // The handler is set after Good is open, so it runs only for the second OpenArchive, and Calls
    // counts exactly that one run.
    A.OnArchiveOpened = [&](TObject* Sender) {
      EXPECT_EQ(Sender, &A);
      ++Calls;
      C.Handler();
    };
    EXPECT_EQ(ErrorOf([&] { A.OpenArchive(File); }), C.Error);
    EXPECT_EQ(Calls, 1);
    // A retry through SetArchiveName and SetActive fails the same way and still leaves no name.
    // Notified stays 0 even though Good opened, so neither OpenArchive nor the failed activation
    // told the linked control.
    if (*C.Error) {
      EXPECT_FALSE(A.Active());
      EXPECT_EQ(A.FileName(), "");
      EXPECT_EQ(ErrorOf([&] { A.Count(); }), "No archive is currently open");
      EXPECT_EQ(ErrorOf([&] { A.IndexOf("b.txt"); }), "No archive is currently open");
      A.SetArchiveName(File);
      EXPECT_EQ(ErrorOf([&] { A.SetActive(true); }), C.Error);
      EXPECT_FALSE(A.Active());
      EXPECT_EQ(A.FileName(), "");
      EXPECT_EQ(Notified, 0);
    } else {
      EXPECT_TRUE(A.Active());
      // When the handler returns normally, the archive holds the new file's two entries in place
      // of Good's one.
      EXPECT_EQ(A.FileName(), File);
      EXPECT_EQ(A.Count(), 2);
      EXPECT_EQ(Extracted(A, "C.TXT"), "gamma");
    }
  }
}

// Only the progress text for this member is kept. The expected percentages fit reports after 4096
// and 8192 of the 10000 inflated bytes, rounded to 41 and 82, followed by 100 at the end.
TEST_F(ZLBArchiveTest, ReportsProgressAndExtraction) {
  ASSERT_TRUE(
      Archive.OpenArchive(Dir.Write("a.zlb", MakeArchive({{"big.bin", std::string(10000, 'b')}}, true))));
  std::vector<int> Percent;
  std::string Extracted;
  Archive.OnProgress = [&](TObject*, const std::string& Text, int P) {
    if (Text == "Extracting big.bin") Percent.push_back(P);
  };
  Archive.OnStreamExtracted = [&](TObject*, const std::string& Path) { Extracted = Path; };
  TMemoryStream S;
  Archive.ExtractToStream(&S, "BIG.bin");
  EXPECT_EQ(Percent, (std::vector<int>{41, 82, 100}));
  // OnStreamExtracted receives the path as the caller wrote it, "BIG.bin", not as it is stored in
  // the archive.
  EXPECT_EQ(Extracted, "BIG.bin");
}

}  // namespace
