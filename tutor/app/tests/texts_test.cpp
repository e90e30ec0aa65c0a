// The texts of the course screen, the course choice and the certificate come from the message
// table or the form translations: their sources hold no Polish text of their own, neither a
// literal with Polish letters nor one that repeats a text of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string ReadSource(const std::string& Relative) {
  std::ifstream In(std::string(VX_SOURCE_DIR) + "/" + Relative, std::ios::binary);
  EXPECT_TRUE(In.good()) << Relative;
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string Trim(const std::string& S) {
  const auto B = S.find_first_not_of(" \t\r\n");
  if (B == std::string::npos) return "";
  return S.substr(B, S.find_last_not_of(" \t\r\n") - B + 1);
}

// The string literals of a C++ source as written (escapes not resolved), without comments and
// character literals.
std::vector<std::string> StringLiterals(const std::string& Src) {
  std::vector<std::string> Out;
  size_t I = 0;
  while (I < Src.size()) {
    if (Src.compare(I, 2, "//") == 0) {
      I = Src.find('\n', I);
      if (I == std::string::npos) break;
    } else if (Src.compare(I, 2, "/*") == 0) {
      I = Src.find("*/", I + 2);
      if (I == std::string::npos) break;
      I += 2;
    } else if (Src[I] == '"' || Src[I] == '\'') {
      const char Quote = Src[I++];
      std::string Lit;
      while (I < Src.size() && Src[I] != Quote) {
        if (Src[I] == '\\' && I + 1 < Src.size()) Lit += Src[I++];
        Lit += Src[I++];
      }
      ++I;
      if (Quote == '"') Out.push_back(Lit);
    } else {
      ++I;
    }
  }
  return Out;
}

// The values of the message table and of the form translations, lower case, without their
// format specifications, trimmed.
std::set<std::string> TableTexts() {
  std::set<std::string> T;
  for (const char* File : {"content/text/messages.txt", "content/text/translation.txt"}) {
    const std::string Text = ReadSource(File);
    size_t Start = 0;
    while (Start < Text.size()) {
      size_t End = Text.find('\n', Start);
      if (End == std::string::npos) End = Text.size();
      const std::string Line = Text.substr(Start, End - Start);
      Start = End + 1;
      const auto Eq = Line.find('=');
      if (Line.empty() || Line[0] == '[' || Line[0] == ';' || Eq == std::string::npos) continue;
      const std::string V = Trim(std::regex_replace(Line.substr(Eq + 1), std::regex("%[0-9.]*[sd]"), ""));
      if (V.size() >= 4) T.insert(Lower(V));
    }
  }
  return T;
}

// What a literal has that only a text for the user would have; empty when nothing.
std::string PolishText(const std::string& Literal, const std::set<std::string>& Table) {
  if (std::any_of(Literal.begin(), Literal.end(),
                  [](char C) { return static_cast<unsigned char>(C) >= 0x80; }))
    return "letters outside ASCII";
  static const std::regex HighEscape("\\\\x[89A-Fa-f][0-9A-Fa-f]");
  if (std::regex_search(Literal, HighEscape)) return "an escaped letter of code page 1250";
  const std::string T = Lower(Trim(Literal));
  if (T.size() >= 4 && Table.count(T)) return "a text of the message table or the form translations";
  return "";
}

TEST(ScreenTexts, TheCourseScreensAndTheCertificateHoldNoPolishTextOfTheirOwn) {
  const std::set<std::string> Table = TableTexts();
  ASSERT_GT(Table.size(), 100u);
  // The checks themselves: each finds what it is for.
  EXPECT_NE(PolishText("sk\xC5\x82"
                       "adniki lekcji:",
                       Table),
            "");
  EXPECT_NE(PolishText("sk\\xB3"
                       "adniki",
                       Table),
            "");
  EXPECT_NE(PolishText("Pomoc", Table), "");
  EXPECT_EQ(PolishText("help/help_course.htm", Table), "");
  EXPECT_EQ(PolishText("MSG301", Table), "");

  for (const char* File :
       {"tutor/app/StuddingForm.cpp", "tutor/app/StuddingForm.h", "tutor/app/ScenarioForm.cpp",
        "tutor/app/ScenarioForm.h", "tutor/app/CertificateForm.cpp", "tutor/app/CertificateForm.h"}) {
    const std::string Src = ReadSource(File);
    EXPECT_EQ(Src.find("Utf8ToCp1250"), std::string::npos) << File << " converts a text of its own";
    for (const std::string& L : StringLiterals(Src)) {
      const std::string Why = PolishText(L, Table);
      EXPECT_EQ(Why, "") << File << ": \"" << L << "\" has " << Why;
    }
  }
}

}  // namespace
