// A UTF-8 file is composed in pieces (composing a long text at once takes the square of its
// length): the pieces must give, byte for byte, what composing the whole text at once gives.
#include "platform/gui/textcompose.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <random>
#include <string>
#include <vector>

#include "platform/core/cp1250.h"

namespace {

// The whole text composed in one call, in CP1250; a character the code page lacks gives the
// characters of its decomposition that the code page has.
std::string ComposedAtOnce(const std::u32string& Text) {
  std::string Out;
  unsigned char B = 0;
  const QString Whole = QString::fromUcs4(Text.data(), qsizetype(Text.size()));
  for (const uint Cp : Whole.normalized(QString::NormalizationForm_C).toUcs4()) {
    if (UnicodeToCp1250(char32_t(Cp), B)) {
      Out += static_cast<char>(B);
      continue;
    }
    const char32_t One = Cp;
    for (const uint Part : QString::fromUcs4(&One, 1).normalized(QString::NormalizationForm_D).toUcs4())
      if (UnicodeToCp1250(char32_t(Part), B)) Out += static_cast<char>(B);
  }
  return Out;
}

std::string Utf8(const std::u32string& Text) {
  return QString::fromUcs4(Text.data(), qsizetype(Text.size())).toUtf8().toStdString();
}

std::u32string Times(const std::u32string& Text, int N) {
  std::u32string Out;
  for (int I = 0; I < N; ++I) Out += Text;
  return Out;
}

}  // namespace

// Texts of every kind of composition, each long enough to be cut into many pieces, and random
// texts of the same characters.
TEST(TextCompose, ComposingInPiecesGivesWhatComposingAtOnceGives) {
  const std::u32string Polish =
      U"a\u0328 c\u0301 e\u0328 n\u0301 o\u0301 s\u0301 z\u0301 z\u0307 \u0142 "
      U"A\u0328 C\u0301 E\u0328 N\u0301 O\u0301 S\u0301 Z\u0301 Z\u0307 \u0141 ";
  const struct {
    const char* What;
    std::u32string Text;
  } Cases[] = {
      {"every Polish letter as a base and a mark", Times(Polish, 40)},
      {"marks at the start of the text and of lines",
       U"\u0301\u0328ab\n\u0301cd\r\n\u0328\u0307e\n" + Times(U"x\n\u0301", 200)},
      {"marks after characters without a composed form",
       Times(U"q\u0301 \u0142\u0301 x\u0328\u0301 1\u0307 \u20AC\u0328 \u65E5\u0301 ", 60)},
      {"two marks on a letter, in either order",
       Times(U"u\u0308\u0301 u\u0301\u0308 e\u0328\u0301 e\u0301\u0328 a\u0323\u0306 o\u031B\u0303 ", 60)},
      {"marks that decompose into other marks", Times(U"u\u0344 i\u0344 \u0399\u0344 e\u0340\u0341 ", 80)},
      {"a long run of marks in alternating classes after a page of letters",
       Times(U"abc ", 100) + U"e" + Times(U"\u0301\u0316", 400) + U"\u0328 z\u0307"},
      {"Hangul letters that join the ones before them",
       Times(U"\u1100\u1161\u11A8\u1100\u1161 \uAC00\u11A8 ", 120) + Times(U"\u1161", 300)},
      {"vowel signs of class 0 that join the letter before them",
       Times(U"\u0DD9\u0DCF\u0DCA \u0B47\u0B3E \u0CC6\u0CC2\u0CD5 \u0D46\u0D3E \u1B05\u1B35 ", 60)},
      {"Tibetan vowels whose parts are marks", Times(U"\u0F40\u0F73\u0F75\u0F81\u0F71\u0F72 ", 100)},
      {"a long run of vowels and marks that decompose into marks",
       U"\u0F40" + Times(U"\u0F73\u0344\u0F75\u0340", 300) + U"a\u0328" + Times(U"\u0344\u0316", 50)},
      {"Greek with breathing, accent and iota",
       Times(U"\u0391\u0314\u0342\u0345 \u03C9\u0345\u0313\u0301 ", 80)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(ComposedUtf8ToCp1250(Utf8(C.Text)), ComposedAtOnce(C.Text)) << Utf8(C.Text).substr(0, 200);
  }
  // Random texts of those characters, from a fixed seed.
  std::u32string Alphabet = U"aeiouzAEZ \n\r.,1\u0142\u0105\u00F3\u65E5\U0001F600";
  Alphabet += U"\u0300\u0301\u0307\u0308\u0316\u0323\u0328\u0340\u0344\u0345\u031B\u0306\u0313\u0342";
  Alphabet +=
      U"\u1100\u1161\u11A8\uAC00\u0DD9\u0DCF\u0DCA\u0CC6\u0CC2\u0CD5\u0F40\u0F73\u0F71\u0F72\u0391\u03C9";
  std::mt19937 Random(20240611);
  std::uniform_int_distribution<std::size_t> Pick(0, Alphabet.size() - 1);
  std::vector<std::string> Wrong;
  for (int T = 0; T < 300; ++T) {
    std::u32string Text;
    for (int I = 0; I < 1200; ++I) Text += Alphabet[Pick(Random)];
    if (ComposedUtf8ToCp1250(Utf8(Text)) != ComposedAtOnce(Text)) Wrong.push_back(Utf8(Text));
  }
  EXPECT_TRUE(Wrong.empty()) << Wrong.size() << " of 300 differ, the first: " << Wrong.front();
}
