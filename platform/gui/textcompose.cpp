#include "platform/gui/textcompose.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <vector>

#include "platform/core/cp1250.h"

namespace {

// Characters that are a later part of some canonical decomposition. One of them may join the
// character before it when the text is composed even where its combining class is 0 (a Hangul
// vowel or final consonant, some Indic vowel signs), so a piece of the text never starts at one.
// Gathered once from Qt's Unicode data.
bool JoinsThePrevious(char32_t Cp) {
  static const std::vector<char32_t> Later = [] {
    std::vector<char32_t> L;
    for (char32_t C = 0; C <= 0x10FFFF; ++C) {
      if (C == 0xD800) C = 0xE000;  // no surrogate is a character
      if (QChar::decompositionTag(C) != QChar::Canonical) continue;
      const QList<uint> Parts = QChar::decomposition(C).toUcs4();
      for (qsizetype I = 1; I < Parts.size(); ++I) L.push_back(char32_t(Parts[I]));
    }
    std::sort(L.begin(), L.end());
    L.erase(std::unique(L.begin(), L.end()), L.end());
    return L;
  }();
  return std::binary_search(Later.begin(), Later.end(), Cp);
}

// Cp's canonical decomposition, whole (a letter with two accents gives the base and both marks),
// appended to Out.
void AppendDecomposed(char32_t Cp, std::u32string& Out) {
  if (QChar::decompositionTag(Cp) != QChar::Canonical) {
    Out += Cp;
    return;
  }
  for (const uint Part : QChar::decomposition(Cp).toUcs4()) AppendDecomposed(char32_t(Part), Out);
}

// Text composed (Unicode NFC) in CP1250, appended to Out. A character the code page lacks gives
// the characters of its decomposition that the code page has.
void AppendCp1250(const QString& Composed, std::string& Out) {
  unsigned char B = 0;
  std::u32string Parts;
  for (const uint Cp : Composed.toUcs4()) {
    if (UnicodeToCp1250(char32_t(Cp), B)) {
      Out += static_cast<char>(B);
      continue;
    }
    Parts.clear();
    AppendDecomposed(char32_t(Cp), Parts);
    for (const char32_t Part : Parts)
      if (UnicodeToCp1250(Part, B)) Out += static_cast<char>(B);
  }
}

// Whether a piece of the text may start at Cp: nothing from Cp on composes with anything before
// it. Cp, and the first character of its decomposition, must be of combining class 0 (no accent
// mark, which would join or be reordered with the letter before it) and join nothing before it.
bool PieceMayStartAt(char32_t Cp) {
  if (QChar::combiningClass(Cp) != 0 || JoinsThePrevious(Cp)) return false;
  if (QChar::decompositionTag(Cp) != QChar::Canonical) return true;
  const char32_t First = char32_t(QChar::decomposition(Cp).toUcs4().front());
  return PieceMayStartAt(First);
}

// Characters decomposed, each run of accent marks then put in canonical order (a stable sort by
// combining class): canonically the same text, which leaves Qt's own decomposition and ordering
// nothing to move.
std::u32string Ordered(const uint* Cps, std::size_t Count) {
  std::u32string Text;
  for (std::size_t I = 0; I < Count; ++I) AppendDecomposed(char32_t(Cps[I]), Text);
  const auto ByClass = [](char32_t A, char32_t B) {
    return QChar::combiningClass(A) < QChar::combiningClass(B);
  };
  for (std::size_t I = 0; I < Text.size();) {
    std::size_t End = I;
    while (End < Text.size() && QChar::combiningClass(Text[End]) != 0) ++End;
    std::stable_sort(Text.begin() + std::ptrdiff_t(I), Text.begin() + std::ptrdiff_t(End), ByClass);
    I = End == I ? I + 1 : End;
  }
  return Text;
}

// Qt composes a text in time that grows with the square of its length (each letter it composes
// moves the rest of the text, and it orders a run of marks by swapping neighbours), so a file is
// composed in pieces of at least this many characters, ending where the next piece may start.
constexpr std::size_t kPieceLength = 256;
// The longest run of characters that Qt would decompose or order itself in a short piece: accent
// marks and characters with a decomposition.
constexpr std::size_t kShortRun = 8;

std::size_t LongestRunToOrder(const uint* Cps, std::size_t Count) {
  std::size_t Longest = 0, Run = 0;
  for (std::size_t I = 0; I < Count; ++I) {
    const char32_t Cp = Cps[I];
    Run = QChar::combiningClass(Cp) != 0 || QChar::decompositionTag(Cp) == QChar::Canonical ? Run + 1 : 0;
    Longest = std::max(Longest, Run);
  }
  return Longest;
}

}  // namespace

std::string ComposedUtf8ToCp1250(std::string_view Utf8) {
  const QList<uint> Cps = QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size())).toUcs4();
  const std::size_t Count = std::size_t(Cps.size());
  std::string Out;
  Out.reserve(Utf8.size());
  for (std::size_t Start = 0; Start < Count;) {
    std::size_t End = std::min(Count, Start + kPieceLength);
    while (End < Count && !PieceMayStartAt(char32_t(Cps[End]))) ++End;
    // A long piece, or one with a long run of marks or of letters with accents, goes to Qt
    // decomposed and in order, which it composes in time that grows with the piece's length.
    QString Piece;
    if (End - Start > 2 * kPieceLength || LongestRunToOrder(Cps.data() + Start, End - Start) > kShortRun) {
      const std::u32string Text = Ordered(Cps.data() + Start, End - Start);
      Piece = QString::fromUcs4(Text.data(), qsizetype(Text.size()));
    } else {
      Piece =
          QString::fromUcs4(reinterpret_cast<const char32_t*>(Cps.data() + Start), qsizetype(End - Start));
    }
    AppendCp1250(Piece.normalized(QString::NormalizationForm_C), Out);
    Start = End;
  }
  return Out;
}

bool PolishTextCanHold(char32_t Cp) {
  if (Cp == '\t' || Cp == '\n' || Cp == '\f' || Cp == '\r') return true;
  if (Cp > 0x10FFFF || QChar::isNonCharacter(Cp)) return false;
  switch (QChar::category(Cp)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
      return false;
    default:
      return true;
  }
}
