/*
 * Unit tests for the engine's shared helper routines: the rolling cipher, thread ids, ticks and
 * random numbers, unique temporary file names, path and extension helpers, and small text and
 * number routines. Each TEST stands alone and shares no state with the others. The temp-name and
 * universal-path tests create their own directories with mkdtemp and remove them at the end. The
 * text test depends on the program's format settings and asserts the decimal separator before it
 * checks the float cases.
 */
#include "dbengine/storage/engine_common.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/file_layer.h"
#include "platform/core/sysutils.h"

namespace {

namespace fs = std::filesystem;

// Encoding and then decoding with the same two key bytes must restore the input. This is checked
// on a four-byte vector, then on 65535 bytes with the table keys, then for a buffer split in two.
TEST(EngineCipher, RollingKeyVectorAndInvolution) {
  uint8_t B[4] = {0, 0, 0, 0xFF};
  CipherEncode(B, 4, 0x10, 0x01);
  // state (lo, hi): (10,01) (11,00) (12,FF) (13,FE)
  EXPECT_EQ(std::vector<uint8_t>(B, B + 4), (std::vector<uint8_t>{0x11, 0x11, 0xED, 0xFF ^ 0x13 ^ 0xFE}));
  CipherDecode(B, 4, 0x10, 0x01);
  EXPECT_EQ(std::vector<uint8_t>(B, B + 4), (std::vector<uint8_t>{0, 0, 0, 0xFF}));

  // Each byte is I*7+3 truncated to eight bits, so the buffer varies along its length: I=1 gives
  // 10, and I=37 gives 262, which becomes 6.
  std::vector<uint8_t> Data(65535);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 7 + 3);
  std::vector<uint8_t> Copy = Data;
  CipherEncode(Copy.data(), static_cast<int>(Copy.size()), kTableCipherKeyLow, kTableCipherKeyHigh);
  EXPECT_NE(Copy, Data);
  CipherDecode(Copy.data(), static_cast<int>(Copy.size()), kTableCipherKeyLow, kTableCipherKeyHigh);
  EXPECT_EQ(Copy, Data);
  // Each call starts afresh: enciphering a buffer in two halves differs from one call only
  // because the second half restarts the state.
  std::vector<uint8_t> Whole(Data.begin(), Data.begin() + 512), Half = Whole;
  CipherEncode(Whole.data(), 512, 1, 2);
  CipherEncode(Half.data() + 256, 256, 1, 2);
  std::vector<uint8_t> Second(Data.begin() + 256, Data.begin() + 512);
  CipherEncode(Second.data(), 256, 1, 2);
  EXPECT_TRUE(std::equal(Second.begin(), Second.end(), Half.begin() + 256));
  CipherEncode(B, 0, 1, 2);  // length 0 does nothing
  EXPECT_EQ(B[0], 0);
}

// EngineThreadId must equal the kernel thread id from gettid. EngineTickCount is only checked not
// to go backwards across a 2 ms sleep.
TEST(EngineThreads, IdsTicksAndRandomNumbers) {
  EXPECT_EQ(EngineThreadId(), syscall(SYS_gettid));
  uint64_t T0 = EngineTickCount();
  EngineSleep(2);
  EXPECT_GE(EngineTickCount(), T0);  // monotonic, never backwards
  std::set<int> Seen;
  // 2000 draws from EngineRandom(7) must stay within [0,7) and hit all seven values.
  // EngineRandom(0) returns 0 instead of failing.
  for (int I = 0; I < 2000; ++I) {
    int R = EngineRandom(7);
    ASSERT_GE(R, 0);
    ASSERT_LT(R, 7);
    Seen.insert(R);
  }
  EXPECT_EQ(Seen.size(), 7u);
  EXPECT_EQ(EngineRandom(0), 0);
}

// A name is the directory, a slash, a five-character prefix, a running number and the extension.
// Creating the file reserves it, so the next call moves on to the next number.
TEST(EngineTempNames, ExclusiveCreationTakesTheNextNumber) {
  char Tmpl[] = "/tmp/vxtn.XXXXXX";
  ASSERT_NE(mkdtemp(Tmpl), nullptr);
  std::string Dir = Tmpl;
  std::string Prefix = TempNamePrefix();
  std::string Tid = std::to_string(syscall(SYS_gettid));
  // The prefix is the thread id left-padded with zeros to five digits, or its first five digits.
  // For example, tid 42 gives "00042" and tid 1234567 gives "12345".
  EXPECT_EQ(Prefix, (Tid.size() < 5 ? std::string(5 - Tid.size(), '0') + Tid : Tid).substr(0, 5));
  std::string First = UniqueTempFileName(Dir, ".DAT", false);
  EXPECT_EQ(First, Dir + "/" + Prefix + "0.DAT");
  EXPECT_TRUE(fs::exists(First));  // reserved on disk
  // A trailing slash on the directory gives the same form, without a doubled slash.
  EXPECT_EQ(UniqueTempFileName(Dir + "/", ".DAT", false), Dir + "/" + Prefix + "1.DAT");
  fs::remove(First);
  // Once number 0 is removed, the search starts from 0 again and gets it back.
  EXPECT_EQ(UniqueTempFileName(Dir, ".DAT", false), First);
  // All numbers taken: access denied instead of an endless search.
  try {
    // The fourth argument bounds the highest number tried. With 0 and 1 both on disk and a limit
    // of 1, no name is left, so the call throws.
    UniqueTempFileName(Dir, ".DAT", false, 1);  // 0 and 1 are taken
    FAIL();
  } catch (const EVXDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ecAccessDenied);
  }
  // In-memory names are checked against the file list only.
  std::string Mem = "MEMORY" + Dir;
  std::string M0 = UniqueTempFileName(Mem, ".DAT", true);
  EXPECT_EQ(M0, Mem + "/" + Prefix + "0.DAT");
  TFileHandler H(M0, true);
  H.CreateFile();
  // Number 1 is given only because handler H has created M0.
  EXPECT_EQ(UniqueTempFileName(Mem, ".DAT", true), Mem + "/" + Prefix + "1.DAT");
  H.Close();
  H.Delete();
  fs::remove_all(Dir);
}

TEST(EnginePaths, SeparatorsExtensionsAndUniversalPaths) {
  struct Ext {
    const char* In;
    const char* NoExt;
    const char* Base;
  };
  // The cases cover Windows and POSIX separators and a dot in a directory name that does not count
  // as an extension. They also cover several dots, where only the last extension is removed, and a
  // name with no extension.
  const Ext Cases[] = {{"C:\\data\\student.dat", "C:\\data\\student", "student"},
                       {"/srv/db/student.dat", "/srv/db/student", "student"},
                       {"/srv/d.b/student", "/srv/d.b/student", "student"},
                       {"a.b.c", "a.b", "a.b"},
                       {"noext", "noext", "noext"}};
  for (const Ext& C : Cases) {
    EXPECT_EQ(RemoveFileExt(C.In), C.NoExt);
    EXPECT_EQ(ExtractFileBaseName(C.In), C.Base);
  }
  // ForceFileExt trims spaces and keeps an extension that matches without regard to case.
  // Otherwise it replaces the extension or appends one.
  EXPECT_EQ(ForceFileExt(" student.dat ", ".DAT"), "student.dat");
  EXPECT_EQ(ForceFileExt("student.txt", ".DAT"), "student.DAT");
  EXPECT_EQ(ForceFileExt("student", ".IDX"), "student.IDX");
  // The input is trimmed and "/" is appended. A path already ending in a backslash is kept, and
  // empty text stays empty.
  EXPECT_EQ(AddTrailingBackslash(" /tmp "), "/tmp/");
  EXPECT_EQ(AddTrailingBackslash("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(AddTrailingBackslash(""), "");
  // Empty text, a drive colon or either separator counts as a path. Only a bare name does not.
  EXPECT_TRUE(ContainsPath(""));
  EXPECT_TRUE(ContainsPath("c:x"));
  EXPECT_TRUE(ContainsPath("a\\b"));
  EXPECT_TRUE(ContainsPath("a/b"));
  EXPECT_FALSE(ContainsPath("student"));
  char Tmpl[] = "/tmp/vxup.XXXXXX";
  ASSERT_NE(mkdtemp(Tmpl), nullptr);
  std::string Dir = Tmpl;
  fs::create_directory(Dir + "/sub");
  fs::create_directory_symlink(Dir + "/sub", Dir + "/link");
  // GetUniversalPath resolves symlinks, "..", doubled or trailing separators and backslashes to
  // one canonical form. It returns "" for a path that does not exist.
  std::string U = GetUniversalPath(Dir + "/sub");
  EXPECT_FALSE(U.empty());
  EXPECT_EQ(GetUniversalPath(Dir + "//link/../sub/"), U);
  EXPECT_EQ(GetUniversalPath(Dir + "/link"), U);
  EXPECT_EQ(GetUniversalPath(Dir + "\\sub"), U);
  EXPECT_EQ(GetUniversalPath(Dir + "/missing"), "");
  fs::remove_all(Dir);
}

TEST(EngineText, SmallRoutines) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadLeft("abcd", 2, ' '), "abcd");
  EXPECT_EQ(ReplicateString("ab", 3), "ababab");
  // ReplicateString stops at 255 characters.
  EXPECT_EQ(ReplicateString("x", 300).size(), 255u);
  EXPECT_EQ(LeftString("abcdef", 2), "ab");
  EXPECT_EQ(RightString("abcdef", 2), "ef");
  EXPECT_EQ(RightString("ab", 5), "ab");
  // Positions are 1-based and 0 means not found. For example, the last "ab" in "abcab" starts at
  // 4.
  EXPECT_EQ(LastPosOf("ab", "abcab"), 4);
  EXPECT_EQ(LastPosOf("x", "abc"), 0);
  EXPECT_EQ(StrPosIndex("ca", "abcab"), 3);
  EXPECT_EQ(StrPosIndex("z", "abc"), 0);
  // The count is non-overlapping: in "aaaaa" the pairs start at 1 and 3, leaving one "a".
  // Replacing each pair with "b" therefore gives "bba", of length 3.
  EXPECT_EQ(StrCountOccurrences("aa", "aaaaa"), 2);  // non-overlapping
  EXPECT_EQ(StrReplacedLength("aa", "b", "aaaaa"), 3);
  EXPECT_EQ(StrReplaceAll("aa", "b", "aaaaa"), "bba");
  EXPECT_EQ(StrReplaceAll("x", "x", "xx"), "xx");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
  // Doubled double quotes and doubled single quotes each become one.
  EXPECT_EQ(UndoubleQuotes("say \"\"hi\"\" it''s"), "say \"hi\" it's");
  char T[] = "xxabcxx";
  StrTrimLeftChar(T, 'x');
  EXPECT_STREQ(T, "abcxx");
  StrTrimRightChar(T, 'x');
  EXPECT_STREQ(T, "abc");
  char U[] = "  a b  ";
  StrTrimChar(U, ' ');
  EXPECT_STREQ(U, "a b");
  EXPECT_EQ(TrimChar("--a-b--", '-'), "a-b");
  EXPECT_EQ(TrimChar("----", '-'), "");
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_TRUE(IsIdentStartChar('\xB9'));  // ą
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_FALSE(IsDigitChar('a'));
  EXPECT_EQ(NegateInteger(5), -5);
  // Only the leading run of equal bytes is counted. "abcd" against "abxd" stops at the third byte,
  // so the equal final 'd' is not counted.
  EXPECT_EQ(CountEqualBytes("abcd", "abxd", 4), 2);
  EXPECT_EQ(CountEqualBytes("ab", "ab", 2), 2);
  const uint8_t Z[6] = {1, 0, 0, 2, 0, 0};
  // The pointer is to the last byte, and the count walks backward. From Z+5 it counts Z[5] and
  // Z[4], then stops at the 2 in Z[3]. From Z+2 with length 2 it counts Z[2] and Z[1].
  EXPECT_EQ(CountTrailingZeroBytes(Z + 5, 6), 2);
  EXPECT_EQ(CountTrailingZeroBytes(Z + 2, 2), 2);
  uint8_t F[4] = {9, 9, 9, 9};
  ZeroFill(F, 3);
  EXPECT_EQ(F[2], 0);
  EXPECT_EQ(F[3], 9);
  EXPECT_EQ(MaxInteger(-1, 3), 3);
  EXPECT_EQ(MinSmallInt(-1, 3), -1);
  EXPECT_EQ(MaxWord(65535, 3), 65535);
  EXPECT_EQ(MinCurrency(-1, 3), -1);
  EXPECT_EQ(BoolToText(true), "True");
  EXPECT_EQ(BoolToText(false), "False");
  EXPECT_TRUE(TextToBool("tRuE"));
  EXPECT_FALSE(TextToBool("FALSE"));
  // Only "true" and "false", in any case, are accepted. Other text throws EConvertError with the
  // message checked below.
  try {
    TextToBool("yes");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "'yes' is not a valid boolean value");
  }
  struct V {
    const char* Text;
    bool Word, Small, Int, Bool, Float;
  };
  // Each row gives the expected answer of the word, smallint, integer, boolean and float checks.
  // "65536" fails word, "-32769" fails smallint and "2147483648" fails integer, yet every plain
  // number passes float.
  const V Cases[] = {
      {"0", true, true, true, false, true},        {"65535", true, false, true, false, true},
      {"65536", false, false, true, false, true},  {"-1", false, true, true, false, true},
      {"-32769", false, false, true, false, true}, {"2147483648", false, false, false, false, true},
      {"1,5", false, false, false, false, true},   {"true", false, false, false, true, false},
      {"abc", false, false, false, false, false},  {"", false, false, false, false, false}};
  // The program's format settings use ',' as the decimal separator.
  ASSERT_EQ(FormatSettings.DecimalSeparator, ',');
  // With ',' as the separator, "1.5" is rejected, while "1,5" in the table passes.
  EXPECT_FALSE(IsValidFloatText("1.5"));
  for (const V& C : Cases) {
    EXPECT_EQ(IsValidWordText(C.Text), C.Word) << C.Text;
    EXPECT_EQ(IsValidSmallIntText(C.Text), C.Small) << C.Text;
    EXPECT_EQ(IsValidIntegerText(C.Text), C.Int) << C.Text;
    EXPECT_EQ(IsValidBooleanText(C.Text), C.Bool) << C.Text;
    EXPECT_EQ(IsValidFloatText(C.Text), C.Float) << C.Text;
  }
  EXPECT_TRUE(IsValidDateText("2024-01-31"));  // the program's short date format
  // Dates and times are checked against the calendar and the clock, so February 30 and hour 25
  // fail.
  EXPECT_FALSE(IsValidDateText("2024-02-30"));
  EXPECT_FALSE(IsValidDateText("tomorrow"));
  EXPECT_TRUE(IsValidTimeText("12:34:56"));
  EXPECT_FALSE(IsValidTimeText("25:00"));
  EXPECT_TRUE(IsValidDateTimeText("2024-01-31 12:34"));
  // A fifteen-digit integer is a valid currency, while exponent notation is not.
  EXPECT_TRUE(IsValidCurrencyText("922337203685477"));
  EXPECT_FALSE(IsValidCurrencyText("1e20"));
  int32_t Key = 5;
  // The result has the sign of the key minus the value: value 6 against key 5 gives -1.
  EXPECT_EQ(CompareIntegerKey(6, &Key), -1);
  EXPECT_EQ(CompareIntegerKey(4, &Key), 1);
  EXPECT_EQ(CompareIntegerKey(5, &Key), 0);
}

}  // namespace
