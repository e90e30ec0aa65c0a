/*
 * Tests the string helpers that take 1-based indexes, Copy and Delete among them, plus trimming,
 * HTML escaping and StringReplace with its flags. Also tests ASCII-only against CP1250-aware
 * comparison, hashing and Polish collation, integer and float parsing with the exact EConvertError
 * messages, hex and decimal formatting, separated-field extraction and time formatting. Polish
 * literals are written in UTF-8 and passed through Utf8ToCp1250 first, because the routines under
 * test work on CP1250 bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/cp1250.h"
#include "platform/core/sysutils.h"

namespace {

TEST(Strings, PosCopyDeleteInsertAreOneBased) {
  // "lo" first occurs at characters 4 and 5 of "hello lo".
  EXPECT_EQ(Pos("lo", "hello lo"), 4);
  EXPECT_EQ(Pos("x", "hello"), 0);
  // An empty pattern is never found.
  EXPECT_EQ(Pos("", "hello"), 0);
  // The search starts at character 5, so the first "lo" is skipped and the one at 7 is found.
  EXPECT_EQ(PosEx("lo", "hello lo", 5), 7);
  EXPECT_EQ(PosEx("lo", "hello", 9), 0);
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  // Index 0 is taken as 1, an overlong count is clipped, and an index past the end or a negative
  // count gives empty text.
  EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
  EXPECT_EQ(Copy("abcdef", 5, 100), "ef");
  EXPECT_EQ(Copy("abcdef", 7, 1), "");
  EXPECT_EQ(Copy("abcdef", 2, -1), "");
  std::string s = "abcdef";
  Delete(s, 2, 2);
  EXPECT_EQ(s, "adef");
  // Deleting past the end changes nothing, while inserting past the end appends.
  Delete(s, 10, 2);
  EXPECT_EQ(s, "adef");
  Insert("XY", s, 2);
  EXPECT_EQ(s, "aXYdef");
  Insert("!", s, 100);
  EXPECT_EQ(s, "aXYdef!");
}

TEST(Strings, TrimRemovesControlCharactersAndBlanks) {
  // The control character \x01 is trimmed along with blanks, tabs and line ends.
  EXPECT_EQ(Trim(" \t\r\n ab c \x01"), "ab c");
  EXPECT_EQ(TrimLeft("  ab  "), "ab  ");
  EXPECT_EQ(TrimRight("  ab  "), "  ab");
  EXPECT_EQ(Trim("   "), "");
  // The no-break space of the code page is a character, not a blank.
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(Strings, HtmlEscapeMakesTextSafeInContentAndQuotedAttributes) {
  const struct {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"", ""},
      {"\xB3\xF3"
       "d\x9F",
       "\xB3\xF3"
       "d\x9F"},  // CP1250 letters stay as bytes
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"&amp;", "&amp;amp;"},  // an entity already there is text, escaped again
      {"it's", "it's"},
  };
  // The apostrophe is left alone, so the result is meant for double-quoted attributes.
  for (const auto& C : Cases) EXPECT_EQ(HtmlEscape(C.In), C.Out) << C.In;
}

TEST(Strings, StringReplaceFlags) {
  struct Case {
    const char* S;
    const char* Old;
    const char* New;
    int Flags;
    std::string Expected;
  };
  const Case cases[] = {
      {"a-b-c", "-", "+", 0, "a+b-c"},
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"Abc aBC abc", "abc", "x", rfReplaceAll, "Abc aBC x"},
      {"Abc aBC abc", "abc", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"ab", "b", "bb", rfReplaceAll, "abb"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringReplace(c.S, c.Old, c.New, c.Flags), c.Expected) << c.S << " " << c.Old;
  // Ignore-case knows Polish letters.
  EXPECT_EQ(StringReplace(Utf8ToCp1250("ŻÓŁW żółw"), Utf8ToCp1250("żółw"), "x", rfReplaceAll | rfIgnoreCase),
            "x x");
  EXPECT_EQ(StringOfChar('=', 3), "===");
  // A negative count gives empty text, and QuotedStr doubles embedded quotes.
  EXPECT_EQ(StringOfChar('=', -1), "");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}

TEST(Strings, CompareTextFoldsOnlyAsciiAnsiCompareTextFoldsPolish) {
  // CompareText and SameText fold only ASCII letters, so "Ż" and "ż" stay different for them.
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText(Utf8ToCp1250("Ż"), Utf8ToCp1250("ż")));
  EXPECT_TRUE(AnsiSameText(Utf8ToCp1250("ŻÓŁW"), Utf8ToCp1250("żółw")));
  // Texts the same without regard to case hash the same (the engine's file list relies on it).
  for (const auto& [A, B] : std::vector<std::pair<const char*, const char*>>{
           {"ŻÓŁW", "żółw"}, {"/Tmp/Ćma.DAT", "/tmp/ćMA.dat"}, {"", ""}, {"Ąą Ęę", "ąĄ ęĘ"}}) {
    ASSERT_TRUE(AnsiSameText(Utf8ToCp1250(A), Utf8ToCp1250(B))) << A;
    EXPECT_EQ(AnsiTextHash(Utf8ToCp1250(A)), AnsiTextHash(Utf8ToCp1250(B))) << A;
  }
  // These two different names hash apart.
  EXPECT_NE(AnsiTextHash("t.DAT"), AnsiTextHash("u.DAT"));
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_GT(CompareStr("b", "a"), 0);
  // CompareStr orders by byte value, and upper-case ASCII codes come before lower-case ones.
  EXPECT_LT(CompareStr("B", "a"), 0);
}

TEST(Strings, AlphabeticalOrderFollowsPolishAlphabet) {
  // Sorted with AnsiCompareText, these come out in Polish dictionary order.
  const std::vector<std::string> ordered = {"",  "!",  "1", "9", "a", "A", "ala", "ąb", "b",
                                            "c", "cz", "ć", "e", "ę", "l", "ł",   "n",  "ń",
                                            "o", "ó",  "s", "ś", "z", "ź", "ż"};
  std::vector<std::string> cp;
  for (const auto& s : ordered) cp.push_back(Utf8ToCp1250(s));
  for (std::size_t i = 0; i + 1 < cp.size(); ++i) {
    EXPECT_LE(AnsiCompareText(cp[i], cp[i + 1]), 0) << ordered[i] << " vs " << ordered[i + 1];
    EXPECT_GE(AnsiCompareText(cp[i + 1], cp[i]), 0);
  }
  EXPECT_EQ(AnsiCompareText("a", "A"), 0);
  // Letters decide in turn: ą sorts after a and before b, so "ąz" < "b" and "ąa" > "az".
  EXPECT_LT(AnsiCompareText(Utf8ToCp1250("ąz"), "b"), 0);
  EXPECT_GT(AnsiCompareText(Utf8ToCp1250("ąa"), "az"), 0);
  // The case-sensitive variant puts lower case first but keeps the alphabet.
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_EQ(AnsiCompareStr("Ab", "Ab"), 0);
}

TEST(Strings, StrToIntAcceptsDelphiSyntaxAndRejectsTheRest) {
  struct Good {
    const char* S;
    int32_t V;
  };
  // Leading blanks, a sign, leading zeros, and hex by "$" or "0x" are all accepted. "$FFFFFFFF"
  // keeps its 32-bit pattern and yields -1.
  const Good good[] = {{"0", 0},
                       {"42", 42},
                       {"-17", -17},
                       {"+5", 5},
                       {"  12", 12},
                       {"$FF", 255},
                       {"0x10", 16},
                       {"-$10", -16},
                       {"2147483647", 2147483647},
                       {"-2147483648", INT32_MIN},
                       {"$FFFFFFFF", -1},
                       {"007", 7}};
  for (const Good& g : good) EXPECT_EQ(StrToInt(g.S), g.V) << g.S;
  // Rejected inputs include trailing blanks, decimals, exponents, a lone "$", a doubled sign,
  // decimal values beyond the 32-bit range, and hex wider than 32 bits.
  const char* bad[] = {"",  " ",   "12 ", "1.5",       "abc", "2147483648", "-2147483649",
                       "$", "--1", "1e3", "$1FFFFFFFF"};
  for (const char* b : bad) {
    try {
      StrToInt(b);
      ADD_FAILURE() << "accepted " << b;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + b + "' is not a valid integer value");
      EXPECT_EQ(e.ClassName(), "EConvertError");
    }
    // StrToIntDef returns the default for every input StrToInt rejects.
    EXPECT_EQ(StrToIntDef(b, -99), -99) << b;
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(Strings, StrToFloatUsesTheGivenSeparator) {
  EXPECT_DOUBLE_EQ(StrToFloat("1.5", '.'), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat(" -2,25 ", ','), -2.25);
  EXPECT_DOUBLE_EQ(StrToFloat("1e3", '.'), 1000.0);
  EXPECT_DOUBLE_EQ(StrToFloat("-.5", '.'), -0.5);
  EXPECT_DOUBLE_EQ(StrToFloat("7", '.'), 7.0);
  // Without a separator argument, ',' is used.
  EXPECT_DOUBLE_EQ(StrToFloat("3,5"), 3.5);  // the program's separator is ','
  // The given separator is strict, so "1,5" fails with '.'. "nan" and the overflowing "1e999" are
  // refused as well.
  const char* bad[] = {"1,5", "", ".", "1e", "1.5x", "1..5", "nan", "1e999"};
  for (const char* b : bad) {
    double v = 0;
    EXPECT_FALSE(TryStrToFloat(b, v, '.')) << b;
  }
  try {
    StrToFloat("x", '.');
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid floating point value");
  }
}

TEST(Strings, IntToHexAndIntToStr) {
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The width is a minimum only: -1 as a 32-bit value needs 8 digits, and 0 means no padding.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x1234ABCDu, 0), "1234ABCD");
  EXPECT_EQ(IntToStr(-123), "-123");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

TEST(Utilities, PosOfNthAndExtractField) {
  // PosOfNth gives the 1-based position of the Nth separator, and 0 when N is 0 or beyond the
  // separator count.
  EXPECT_EQ(PosOfNth("a;b;c", ';', 1), 2);
  EXPECT_EQ(PosOfNth("a;b;c", ';', 2), 4);
  EXPECT_EQ(PosOfNth("a;b;c", ';', 3), 0);
  EXPECT_EQ(PosOfNth("a;b;c", ';', 0), 0);
  struct Case {
    const char* S;
    int N;
    const char* Field;
  };
  // Fields are 1-based, and adjacent separators enclose an empty field. A field number past the
  // last gives empty text, while 0 gives the whole string.
  const Case cases[] = {{"a;b;c", 1, "a"}, {"a;b;c", 2, "b"}, {"a;b;c", 3, "c"}, {"a;b;c", 4, ""},
                        {"a;;c", 2, ""},   {"a;;c", 3, "c"},  {"", 1, ""},       {";x", 1, ""},
                        {";x", 2, "x"},    {"abc", 1, "abc"}, {"abc", 2, ""},    {"a;b;", 3, ""},
                        {"a;b", 0, "a;b"}};
  for (const Case& c : cases) EXPECT_EQ(ExtractField(c.S, ';', c.N), c.Field) << c.S << " #" << c.N;
}

TEST(Utilities, FormatSeconds) {
  // 3725 s is 1 h, 2 min and 5 s. Hours do not wrap at 24, so 360000 s shows as 100 hours.
  EXPECT_EQ(FormatSeconds(3725), "01:02:05");
  EXPECT_EQ(FormatSeconds(0), "00:00:00");
  EXPECT_EQ(FormatSeconds(59), "00:00:59");
  EXPECT_EQ(FormatSeconds(86399), "23:59:59");
  EXPECT_EQ(FormatSeconds(360000), "100:00:00");
}

}  // namespace
