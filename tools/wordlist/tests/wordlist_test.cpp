#include "tools/wordlist/wordlist.h"

#include <gtest/gtest.h>

#include "platform/core/cp1250.h"

namespace {

using wordlist::Analysis;
using wordlist::Builder;
using wordlist::Verdict;

std::string C(const char* Utf8) {
  return Utf8ToCp1250(Utf8);
}

// A known word with the lemmas the dictionary gives (UTF-8, blank-separated).
Analysis Known(const char* Stems) {
  Analysis A;
  A.Known = true;
  for (const std::string& S : wordlist::ParseWordSet(Stems)) A.Stems.push_back(S);
  return A;
}

TEST(WordList, TypableWords) {
  struct Case {
    const char* Utf8;
    bool Typable;
  } Cases[] = {
      {"las", true},        {"źdźbło", true},         {"żółć", true},
      {"a", false},         {"abcdefghijklm", false}, {"Kraków", false},
      {"bez-cukru", false}, {"dwa słowa", false},     {"naïve", false},
  };
  for (const Case& K : Cases) EXPECT_EQ(wordlist::IsTypableWord(C(K.Utf8)), K.Typable) << K.Utf8;
}

// A blocked lemma takes every form the dictionary stems to it, whatever its spelling, and nothing
// that merely contains its letters: the diminutives of innocent words stay.
TEST(WordList, BlockedLemmasTakeTheirFormsAndSpareWordsThatOnlyContainThem) {
  wordlist::Blocklist Block;
  Block.Parse(
      "# a comment\n"
      "ciota\n  szmata  # after a word\n"
      "kurwa\n"
      "szczać\n"
      "+szczycie\n");
  Builder B(Block, wordlist::ParseWordSet("des les\n# names\nmark"));
  struct Case {
    const char* Word;
    const char* Stems;
    Verdict V;
  } Cases[] = {
      {"ciotka", "ciotka", Verdict::Taken},
      {"szmatka", "szmatka", Verdict::Taken},
      {"cioty", "ciota", Verdict::Blocked},
      {"kurew", "kurwa", Verdict::Blocked},
      {"szmata", "", Verdict::Blocked},               // spelt as the entry, whatever the stems
      {"szczycie", "szczać szczyt", Verdict::Taken},  // kept: the top of a mountain
      {"szczał", "szczać", Verdict::Blocked},
      {"mark", "mark", Verdict::Rejected},
      {"des", "des", Verdict::Rejected},
      {"ciotka", "ciotka", Verdict::Duplicate},
  };
  for (const Case& K : Cases) EXPECT_EQ(B.AddFrequent(C(K.Word), Known(K.Stems)), K.V) << K.Word;
  EXPECT_EQ(B.Words(), (std::vector<std::string>{"ciotka", "szmatka", "szczycie"}));
  EXPECT_EQ(B.BlockedWords().at("kurwa"), std::vector<std::string>{"kurew"});
  EXPECT_EQ(B.BlockedWords().at("ciota"), std::vector<std::string>{"cioty"});
}

// The spelling rules come before the dictionary: a word is judged by them whatever it knows.
TEST(WordList, FrequentWordsNeedPolishSpellingAndTheDictionary) {
  wordlist::Blocklist Block;
  Builder B(Block, {});
  struct Case {
    const char* Word;
    bool Known;
    Verdict V;
  } Cases[] = {
      {"video", true, Verdict::NotLetters}, {"Warszawa", true, Verdict::NotLetters},
      {"za", true, Verdict::Length},        {"najprawdopodobniej", true, Verdict::Length},
      {"flash", true, Verdict::Foreign},    {"cool", true, Verdict::Foreign},
      {"pstr", true, Verdict::NoVowel},     {"uuu", true, Verdict::Repeated},
      {"aaron", true, Verdict::Repeated},   {"fejsik", false, Verdict::Unknown},
      {"żółw", true, Verdict::Taken},       {"kot", true, Verdict::Taken},
  };
  for (const Case& K : Cases) {
    Analysis A;
    A.Known = K.Known;
    EXPECT_EQ(B.AddFrequent(C(K.Word), A), K.V) << K.Word;
  }
  EXPECT_EQ(B.Words(), (std::vector<std::string>{C("żółw"), "kot"}));
}

// Our common words lead the list in their order; one that could not be in it is an error that says
// why, and a repeat is ignored.
TEST(WordList, CommonWordsComeFirstAndABadOneIsNamed) {
  wordlist::Blocklist Block;
  Block.Parse("dupa\n");
  Builder B(Block, wordlist::ParseWordSet("fake"));
  EXPECT_EQ(B.AddCommon("kura", Known("kura")), "");
  EXPECT_EQ(B.AddCommon("kura", Known("kura")), "");
  EXPECT_EQ(B.AddCommon("Pies", Known("pies")), "not a lower-case word of 2 to 12 letters");
  EXPECT_EQ(B.AddCommon("kotek", Analysis()), "not in the Polish dictionary");
  EXPECT_EQ(B.AddCommon("dupie", Known("dupa")), "a form of the blocked \"dupa\"");
  EXPECT_EQ(B.AddCommon("fake", Known("fake")), "on the list of words left out");
  EXPECT_EQ(B.AddCommon("ja", Known("ja")), "");  // short words come from here
  EXPECT_EQ(B.AddFrequent("kura", Known("kura")), Verdict::Duplicate);
  EXPECT_EQ(B.AddFrequent("sala", Known("sala")), Verdict::Taken);
  EXPECT_EQ(B.Words(), (std::vector<std::string>{"kura", "ja", "sala"}));
  EXPECT_EQ(B.CommonCount(), 2u);
}

// The review's names go only where the dictionary knows them as a name or an abbreviation, and a
// surname that is also a common word ("lis") stays unless the review lists it.
TEST(WordList, NamesInLowerCaseGoWhereTheReviewListsThem) {
  wordlist::Blocklist Block;
  Builder B(Block, wordlist::ParseWordSet("fake"), {}, wordlist::ParseWordSet("jorku upa\nwarszawa"));
  auto Name = [](const char* Stems) {
    Analysis A = Known(Stems);
    A.Name = true;
    return A;
  };
  struct Case {
    const char* Word;
    Analysis A;
    Verdict V;
  } Cases[] = {
      {"jorku", Name("jork"), Verdict::Name},
      {"upa", Name("up"), Verdict::Name},
      {"lis", Name("lis"), Verdict::Taken},             // a surname too, but not on the list
      {"warszawa", Known("warszawa"), Verdict::Taken},  // listed, but no name to the dictionary
  };
  for (const Case& K : Cases) EXPECT_EQ(B.AddFrequent(C(K.Word), K.A), K.V) << K.Word;
  EXPECT_EQ(B.AddCommon("upa", Name("up")), "on the list of names");
  EXPECT_EQ(B.Words(), (std::vector<std::string>{"lis", "warszawa"}));
}

TEST(WordList, FrequenciesAreReadDownToTheThreshold) {
  std::vector<wordlist::Frequent> F;
  std::string Error;
  ASSERT_TRUE(wordlist::ParseFrequencies("# source\r\nnie\t7.37\r\nżaba\t3.70\r\nkot\t3.69\r\nx\tbad\n", 3.7,
                                         F, Error))
      << Error;
  ASSERT_EQ(F.size(), 2u);  // reading stops before the first rarer word
  EXPECT_EQ(F[1].Word, C("żaba"));
  EXPECT_DOUBLE_EQ(F[1].Zipf, 3.7);
  for (const char* Bad : {"nie 7.37\n", "nie\t\n", "\t5\n", "nie\t7,3\n"}) {
    F.clear();
    EXPECT_FALSE(wordlist::ParseFrequencies(std::string("# x\n") + Bad, 0, F, Error)) << Bad;
    EXPECT_EQ(Error, "line 2 is not \"word<TAB>frequency\"") << Bad;
  }
}

TEST(WordList, TheListIsUtf8InTheSourcesAndCp1250WithCrLfForTheProgram) {
  const std::vector<std::string> W = {"kot", C("żuk")};
  EXPECT_EQ(wordlist::RenderUtf8(W), "kot\nżuk\n");
  EXPECT_EQ(wordlist::Render(W), "kot\r\n" + C("żuk") + "\r\n");
  EXPECT_EQ(wordlist::ParseWordSet("a b\t c # d\n\n# e f\ng"), (std::set<std::string>{"a", "b", "c", "g"}));
}

}  // namespace
