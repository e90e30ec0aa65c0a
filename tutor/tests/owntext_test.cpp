// Reading an exercise file: what is read, what is refused with which message, and how the bytes of
// a UTF-8 or CP1250 file become the program's text.
#include "tutor/OwnText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/cp1250.h"
#include "services/tests/test_archive.h"
#include "services/translations.h"

namespace {

class OwnTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Saved = Translations->Lines().Text();
    Translations->Lines().SetText(
        "ERR400=missing %s\nERR401=not a file %s\nERR402=too big %s\nERR403=unreadable %s\n"
        "ERR404=binary %s\nERR405=empty %s\nERR406=link loop %s\n");
  }
  void TearDown() override { Translations->Lines().SetText(Saved); }
  TTempDir Dir;
  std::string Saved;
};

TEST_F(OwnTextTest, OnlyARegularTextFileOfBoundedSizeIsRead) {
  const std::string Fifo = Dir.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Loop = Dir.Path() + "/loop.txt";
  ASSERT_EQ(::symlink("loop.txt", Loop.c_str()), 0);
  struct TCase {
    const char* What;
    std::string File;
    TOwnTextFault Fault;
    std::string Text;     // when read
    std::string Message;  // the message's text before the file name
  };
  const std::string Png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20);
  const std::vector<TCase> Cases = {
      {"a regular file", Dir.Write("a.txt", "ala ma kota\r\n"), TOwnTextFault::None, "ala ma kota\r\n", ""},
      {"CP1250", Dir.Write("cp.txt", "\xBF\xF3\xB3w \xB9"), TOwnTextFault::None, "\xBF\xF3\xB3w \xB9", ""},
      {"UTF-8", Dir.Write("u8.txt", "\xC5\xBC\xC3\xB3\xC5\x82w\t\xC4\x85"), TOwnTextFault::None,
       "\xBF\xF3\xB3w \xB9", ""},
      {"UTF-8 with one bad byte",
       Dir.Write("bad.txt", "za\xC5\xBC\xC3\xB3\xC5\x82\xE6 g\xC4\x99\xC5\x9Bl\xC4\x85"), TOwnTextFault::None,
       "za\xBF\xF3\xB3? g\xEA\x9Cl\xB9", ""},
      {"a FIFO", Fifo, TOwnTextFault::NotRegular, "", "not a file "},
      {"/dev/zero", "/dev/zero", TOwnTextFault::NotRegular, "", "not a file "},
      {"a folder", Dir.Path(), TOwnTextFault::NotRegular, "", "not a file "},
      {"too big", Dir.Write("big.txt", std::string(kMaxOwnTextSize + 1, 'a')), TOwnTextFault::TooBig, "",
       "too big "},
      {"binary", Dir.Write("p.png", Png), TOwnTextFault::Binary, "", "binary "},
      {"control characters", Dir.Write("c.bin", std::string(40, 'a') + "\x01\x02"), TOwnTextFault::Binary, "",
       "binary "},
      {"empty", Dir.Write("e.txt", ""), TOwnTextFault::Empty, "", "empty "},
      {"missing", Dir.Path() + "/none.txt", TOwnTextFault::Missing, "", "missing "},
      {"a link to itself", Loop, TOwnTextFault::LinkLoop, "", "link loop "},
      {"a link through a link loop", Dir.Path() + "/loop.txt/a.txt", TOwnTextFault::LinkLoop, "",
       "link loop "},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TOwnText R = ReadOwnText(C.File);
    EXPECT_EQ(R.Fault, C.Fault);
    EXPECT_EQ(R.Text, C.Text);
    EXPECT_EQ(R.Message, C.Message.empty() ? "" : C.Message + C.File);
  }
  // The largest file allowed is read.
  EXPECT_EQ(ReadOwnText(Dir.Write("max.txt", std::string(kMaxOwnTextSize, 'a'))).Text.size(),
            kMaxOwnTextSize);
}

// The letters of Polish in CP1250, small and capital.
const std::string kPolishLetters = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";

// CP1250 text as UTF-8 whose Polish letters with accents are saved as the base letter and a
// separate mark (NFD), as some editors save them.
std::string DecomposedUtf8(const std::string& Cp1250) {
  const std::string Ogonek = "\xCC\xA8", Acute = "\xCC\x81", Dot = "\xCC\x87";
  const std::vector<std::pair<char, std::string>> Marks = {
      {'\xB9', "a" + Ogonek}, {'\xE6', "c" + Acute}, {'\xEA', "e" + Ogonek}, {'\xF1', "n" + Acute},
      {'\xF3', "o" + Acute},  {'\x9C', "s" + Acute}, {'\x9F', "z" + Acute},  {'\xBF', "z" + Dot},
      {'\xA5', "A" + Ogonek}, {'\xC6', "C" + Acute}, {'\xCA', "E" + Ogonek}, {'\xD1', "N" + Acute},
      {'\xD3', "O" + Acute},  {'\x8C', "S" + Acute}, {'\x8F', "Z" + Acute},  {'\xAF', "Z" + Dot}};
  std::string Out;
  for (const char C : Cp1250) {
    const auto M = std::find_if(Marks.begin(), Marks.end(), [C](const auto& P) { return P.first == C; });
    Out += M != Marks.end() ? M->second : Cp1250ToUtf8(std::string(1, C));
  }
  return Out;
}

// In CP1250 a Polish letter before punctuation is often well-formed UTF-8: "ę…”" reads as one Yi
// syllable, "ń…”»" as a code point of no character, "ę" and a dash after a no-break space as a
// Syloti Nagri letter. Every Polish letter followed by every two of the code page's characters
// that are no letters (punctuation, symbols, the no-break space, the soft hyphen; the first once
// more, for ń and ó, which lead four-byte sequences), and followed by a no-break space or a soft
// hyphen and every Polish letter, reads as written in a file of one word, in a file of one line
// of such words and in a file of many lines; and the same texts saved as UTF-8, with and without
// the byte-order mark, composed and with separate accent marks, read as the same letters.
TEST_F(OwnTextTest, PolishLettersBeforePunctuationReadAsWrittenFromEveryEncoding) {
  std::string NoLetters;
  for (int B = 0x80; B <= 0xBF; ++B)
    if (Cp1250IsMapped(static_cast<unsigned char>(B)) && !Cp1250IsLetter(static_cast<char>(B)))
      NoLetters += static_cast<char>(B);
  for (const char* Typographic : {"„", "”", "…", "–", "—", "\u00A0", "‚", "‘", "’", "«", "»", "§", "°", "·"})
    ASSERT_NE(NoLetters.find(Utf8ToCp1250(Typographic)), std::string::npos) << Typographic;
  // Each group of followers makes one line.
  std::vector<std::vector<std::string>> Followers;
  for (const char P1 : NoLetters) {
    Followers.emplace_back();
    for (const char P2 : NoLetters) Followers.back().push_back({P1, P2, P1});
  }
  for (const char Space : {'\xA0', '\xAD'}) {
    Followers.emplace_back();
    for (const char L : kPolishLetters) Followers.back().push_back({Space, L, L});
  }
  std::vector<std::string> Wrong;
  std::size_t Files = 0;
  const auto Check = [&](const std::string& Cp, const char* Shape) {
    const std::string Utf8 = Cp1250ToUtf8(Cp);
    const std::pair<const char*, std::string> Saved[] = {{"CP1250", Cp},
                                                         {"UTF-8", Utf8},
                                                         {"UTF-8 with the mark", "\xEF\xBB\xBF" + Utf8},
                                                         {"NFD", DecomposedUtf8(Cp)}};
    for (const auto& [Encoding, Bytes] : Saved) {
      // A new file each time: rewriting one would make the file system flush it at every close.
      const std::string File = Dir.Write("lesson.txt", Bytes);
      const TOwnText R = ReadOwnText(File);
      ASSERT_EQ(::unlink(File.c_str()), 0);
      ++Files;
      if (R.Fault != TOwnTextFault::None || R.Text != Cp)
        Wrong.push_back(std::string(Encoding) + " " + Shape + " \"" + Utf8 + "\" read as \"" +
                        Cp1250ToUtf8(R.Text) + "\"");
    }
  };
  std::size_t Words = 0;
  for (const char L : kPolishLetters) {
    std::string Lines;
    for (const std::vector<std::string>& Group : Followers) {
      std::string Line;
      for (const std::string& F : Group) {
        const std::string Word = "Chc" + std::string(1, L) + F;
        Check(Word, "word");
        ++Words;
        Line += (Line.empty() ? "" : " ") + Word;
      }
      Check(Line, "line");
      Lines += Line + "\r\n";
    }
    Check(Lines, "lines");
  }
  EXPECT_EQ(Words, kPolishLetters.size() * (NoLetters.size() * NoLetters.size() + 2 * kPolishLetters.size()));
  EXPECT_EQ(Files, 4 * (Words + kPolishLetters.size() * (Followers.size() + 1)));
  EXPECT_TRUE(Wrong.empty()) << Wrong.size() << " misread, the first: " << Wrong.front();
}

// Bytes of another code page that make a UTF-8 sequence of a code point no text holds (a control,
// a private-use or an unassigned one, a noncharacter) say nothing for UTF-8: a word of a
// neighbour's language in CP1250, whose letters lead such sequences before punctuation, reads as
// written.
TEST_F(OwnTextTest, SequencesOfCodePointsNoTextHoldsSayNothingForUtf8) {
  const struct {
    const char* What;
    std::string Cp;
  } Cases[] = {
      {"C1 control U+0085", "M\xC2\x85"},                      // MÂ…
      {"private use U+E154", "cobor\xEE\x85\x94"},             // coborî…”
      {"private use U+100154", "p\xF4\x80\x85\x94"},           // pô€…”
      {"unassigned U+8553B", "k\xF4\xF2\x85\x94\xBB"},         // kôň…”»
      {"noncharacter U+FFFF", "\xEF\xBF\xBF a \xEF\xBF\xBF"},  // ďżż a ďżż
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const TOwnText R = ReadOwnText(Dir.Write("word.txt", C.Cp));
    EXPECT_EQ(R.Fault, TOwnTextFault::None);
    EXPECT_EQ(R.Text, C.Cp) << Cp1250ToUtf8(R.Text);
  }
}

TEST(OwnTextBytes, Utf8IsToldFromCp1250ByItsSequences) {
  struct TCase {
    std::string In, Out;
  };
  for (const TCase& C : std::vector<TCase>{
           {"\xEF\xBB\xBF\xC4\x85\xFF", "\xB9?"},       // a mark, ą, a stray byte
           {"\xC4\x85 \xFF\xFE", "\xC4\x85 \xFF\xFE"},  // one character against two stray bytes: CP1250
           {"\xD3\xA3\xF3\xB3", "\xD3\xA3\xF3\xB3"},    // CP1250 "ÓŁół", of which ÓŁ looks like UTF-8
           {"a\xF0\x9F\x98\x80z \xC3\xA9", "az \xE9"},  // a character CP1250 lacks goes, é stays
           {"\xE2\x82\xAC\xC4\x85\xE2\x82", "\x80\xB9?\?"},  // € ą, then a sequence cut off at the end
           // CP1250 "KOŃ… KÓŁ": both pairs are well-formed UTF-8, but their leads are Polish letters
           {"KO\xD1\x85 K\xD3\xA3", "KO\xD1\x85 K\xD3\xA3"},
       })
    EXPECT_EQ(OwnTextToCp1250(C.In), C.Out) << Cp1250ToUtf8(C.In);
}

// Some Polish in CP1250 is well-formed UTF-8 as well ("KÓŁ" is K and one Cyrillic letter): every
// run of one to four Polish letters, every pair of capitals and small letters among them, stays as
// it is in a CP1250 file and becomes the same letters from a UTF-8 file, alone and in words.
TEST(OwnTextBytes, PolishLettersReadTheSameFromCp1250AndFromUtf8) {
  const std::string Letters = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
  ASSERT_EQ(Cp1250ToUtf8(Letters), "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
  std::vector<std::string> Runs = {""};
  std::vector<std::string> Wrong;
  for (int Length = 1; Length <= 4; ++Length) {
    std::vector<std::string> Longer;
    for (const std::string& R : Runs)
      for (const char L : Letters) Longer.push_back(R + L);
    Runs = std::move(Longer);
    for (const std::string& Cp : Runs) {
      const std::string Utf8 = Cp1250ToUtf8(Cp);
      if (OwnTextToCp1250(Cp) != Cp) Wrong.push_back("CP1250 " + Utf8);
      if (OwnTextToCp1250(Utf8) != Cp) Wrong.push_back("UTF-8 " + Utf8);
    }
  }
  EXPECT_EQ(Runs.size(), 18u * 18 * 18 * 18);
  for (const char* Text : {"KÓŁ NÓŻ WÓŁ DÓŁ", "KÓŁKO NÓŻ", "#title=Duże litery\r\nĆMA ŃSKI ĘŻ Óśmy\r\n"}) {
    const std::string Cp = Utf8ToCp1250(Text);
    if (OwnTextToCp1250(Cp) != Cp) Wrong.push_back(std::string("CP1250 ") + Text);
    if (OwnTextToCp1250(Text) != Cp) Wrong.push_back(std::string("UTF-8 ") + Text);
  }
  EXPECT_TRUE(Wrong.empty()) << Wrong.size() << " misread, the first: " << Wrong.front();
}

// Letters saved as a base and separate accent marks (as some editors save UTF-8) are composed, as
// typed text is: every Polish letter with an accent, and a sentence of them.
TEST(OwnTextBytes, LettersWithSeparateAccentMarksBecomeTheLetters) {
  const std::string Ogonek = "\xCC\xA8", Acute = "\xCC\x81", Dot = "\xCC\x87";
  const struct {
    std::string Decomposed;
    const char* Letter;
  } Cases[] = {{"a" + Ogonek, "ą"}, {"c" + Acute, "ć"}, {"e" + Ogonek, "ę"}, {"n" + Acute, "ń"},
               {"o" + Acute, "ó"},  {"s" + Acute, "ś"}, {"z" + Acute, "ź"},  {"z" + Dot, "ż"},
               {"A" + Ogonek, "Ą"}, {"C" + Acute, "Ć"}, {"E" + Ogonek, "Ę"}, {"N" + Acute, "Ń"},
               {"O" + Acute, "Ó"},  {"S" + Acute, "Ś"}, {"Z" + Acute, "Ź"},  {"Z" + Dot, "Ż"}};
  std::string Sentence, Expected;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Letter);
    EXPECT_EQ(OwnTextToCp1250("x" + C.Decomposed + "y"), Utf8ToCp1250(std::string("x") + C.Letter + "y"));
    Sentence += C.Decomposed + " ";
    Expected += std::string(C.Letter) + " ";
  }
  EXPECT_EQ(OwnTextToCp1250(Sentence), Utf8ToCp1250(Expected));
  EXPECT_EQ(OwnTextToCp1250("Zofia pisza" + Ogonek +
                            "c list \xC5\x82"
                            "a" +
                            Dot + "\r\n"),
            Utf8ToCp1250("Zofia pisząc list ła\r\n"));  // "ȧ", which CP1250 lacks, keeps its letter
}

}  // namespace
