#include "tutor/OwnText.h"

#include <algorithm>

#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "platform/gui/textcompose.h"
#include "services/translations.h"

namespace {

// The length of the well-formed UTF-8 sequence above ASCII that starts at Bytes[I], 0 when none
// does.
std::size_t Utf8SequenceAt(std::string_view Bytes, std::size_t I) {
  const unsigned char B = static_cast<unsigned char>(Bytes[I]);
  const std::size_t Len = B >= 0xC2 && B <= 0xDF   ? 2
                          : B >= 0xE0 && B <= 0xEF ? 3
                          : B >= 0xF0 && B <= 0xF4 ? 4
                                                   : 0;
  if (Len == 0 || I + Len > Bytes.size()) return 0;
  return IsValidUtf8(Bytes.substr(I, Len)) ? Len : 0;
}

// What a refused file is told with: the fault's message, naming the file.
std::string MessageFor(TOwnTextFault Fault, const std::string& FileName) {
  struct TEntry {
    TOwnTextFault Fault;
    const char* Id;
  };
  static const TEntry kMessages[] = {
      {TOwnTextFault::Missing, "ERR400"}, {TOwnTextFault::NotRegular, "ERR401"},
      {TOwnTextFault::TooBig, "ERR402"},  {TOwnTextFault::Unreadable, "ERR403"},
      {TOwnTextFault::Binary, "ERR404"},  {TOwnTextFault::Empty, "ERR405"},
      {TOwnTextFault::LinkLoop, "ERR406"}};
  for (const TEntry& E : kMessages)
    if (E.Fault == Fault) return Format(Translate(E.Id), {FileName});
  return "";
}

}  // namespace

bool OwnTextLooksBinary(std::string_view Bytes) {
  std::size_t Controls = 0;
  for (const char Ch : Bytes) {
    const unsigned char C = static_cast<unsigned char>(Ch);
    if (C == 0) return true;
    if ((C < 0x20 && C != '\t' && C != '\n' && C != '\f' && C != '\r') || C == 0x7F) ++Controls;
  }
  return Controls * 32 > Bytes.size();
}

namespace {

// The letters of Polish in CP1250: ąćęłńóśźż and their capitals.
bool IsCp1250PolishLetter(char B) {
  static constexpr std::string_view kLetters =
      "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
  return kLetters.find(B) != std::string_view::npos;
}

// A character of CP1250 that is no letter: punctuation with the typographic quotes, dashes and
// the ellipsis, a symbol, the no-break space, the soft hyphen.
bool IsCp1250NonLetter(char B) {
  return Cp1250IsMapped(static_cast<unsigned char>(B)) && !Cp1250IsLetter(B);
}

// Whether a well-formed UTF-8 sequence could as well be CP1250 Polish. A capital Ó, Ć, Ę or Ń
// (and ó, ć, ę, ń) is a lead byte, and the letters ąłśźż and their capitals, like much of CP1250's
// punctuation and the no-break space, are continuation bytes: "KÓŁ", "NÓŻ" or "KOŃ…" read as one
// Cyrillic letter each, "chcę…”" as a Yi syllable, "być…”" as a Chinese one, "koń…”»" as a code
// point of no character. So a two-byte sequence led by a Polish letter could be Polish, and so
// could a longer one led by a Polish letter that goes on as Polish text does: Polish letters and
// characters that are no letters ("ę…”", "ę" and a dash after a no-break space, "ęź…"), with a
// letter after one of those only where a no-break space or a soft hyphen stands before it ("ę ł"):
// Polish glues no letter to a dash or a quote. Polish in UTF-8 is none of these: its letters are
// led by the bytes of Ă, Ä and Ĺ, its quotes and dashes by that of â; and "日" reads as "ć—Ą".
bool CouldBeCp1250Polish(std::string_view Sequence) {
  if (!IsCp1250PolishLetter(Sequence[0])) return false;
  if (Sequence.size() == 2) return true;
  bool LetterMayFollow = true;
  for (const char B : Sequence.substr(1)) {
    const bool Letter = IsCp1250PolishLetter(B);
    if (Letter ? !LetterMayFollow : !IsCp1250NonLetter(B)) return false;
    LetterMayFollow = Letter || B == '\xA0' || B == '\xAD';
  }
  return true;
}

// The code point of a well-formed UTF-8 sequence.
char32_t CodePointOf(std::string_view Sequence) {
  char32_t Cp = static_cast<unsigned char>(Sequence[0]) & (0x7F >> Sequence.size());
  for (std::size_t I = 1; I < Sequence.size(); ++I)
    Cp = Cp << 6 | (static_cast<unsigned char>(Sequence[I]) & 0x3F);
  return Cp;
}

// Whether bytes without a byte-order mark are UTF-8 rather than CP1250: they hold sequences that
// only UTF-8 explains, at least as many as bytes that fit no sequence (a byte or two of another
// code page in a UTF-8 file). A sequence that CP1250 Polish explains as well is no evidence, nor is
// one that decodes to a code point no text holds (a control, private-use or unassigned one: such
// a sequence is another code page's bytes, like CP1250's "î…”", which reads as private-use
// U+E154).
bool ReadsAsUtf8(std::string_view Bytes) {
  std::size_t Utf8Only = 0, Stray = 0;
  for (std::size_t I = 0; I < Bytes.size();) {
    if (static_cast<unsigned char>(Bytes[I]) < 0x80) {
      ++I;
    } else if (const std::size_t Len = Utf8SequenceAt(Bytes, I)) {
      const std::string_view Sequence = Bytes.substr(I, Len);
      if (!CouldBeCp1250Polish(Sequence) && PolishTextCanHold(CodePointOf(Sequence))) ++Utf8Only;
      I += Len;
    } else {
      ++Stray;
      ++I;
    }
  }
  return Utf8Only > 0 && Utf8Only >= Stray;
}

}  // namespace

std::string OwnTextToCp1250(std::string_view Bytes) {
  const bool Bom = Bytes.substr(0, 3) == "\xEF\xBB\xBF";
  if (Bom) Bytes.remove_prefix(3);
  std::string Out;
  if (Bom || ReadsAsUtf8(Bytes)) {
    // A byte that fits no character (another code page's, or damage) shows as '?'.
    std::string Utf8;
    Utf8.reserve(Bytes.size());
    for (std::size_t I = 0; I < Bytes.size();) {
      const std::size_t Len = static_cast<unsigned char>(Bytes[I]) < 0x80 ? 1 : Utf8SequenceAt(Bytes, I);
      if (Len == 0) {
        Utf8 += '?';
        ++I;
      } else {
        Utf8 += Bytes.substr(I, Len);
        I += Len;
      }
    }
    // Letters saved as a base and separate accent marks become the composed letters, as typed
    // text does; a character CP1250 lacks keeps what of it CP1250 has, or goes.
    Out = ComposedUtf8ToCp1250(Utf8);
  } else {
    Out = Bytes;
  }
  std::replace(Out.begin(), Out.end(), '\t', ' ');
  return Out;
}

TOwnText ReadOwnText(const std::string& FileName) {
  TOwnText R;
  std::string Bytes;
  // The reading's outcomes in the order of TReadFileResult.
  static const TOwnTextFault kFaults[] = {TOwnTextFault::None,       TOwnTextFault::Missing,
                                          TOwnTextFault::NotRegular, TOwnTextFault::TooBig,
                                          TOwnTextFault::Unreadable, TOwnTextFault::LinkLoop};
  static_assert(rfRead == 0 && rfMissing == 1 && rfNotRegular == 2 && rfTooBig == 3 && rfUnreadable == 4 &&
                rfLinkLoop == 5);
  R.Fault = kFaults[ReadRegularFile(FileName, kMaxOwnTextSize, Bytes)];
  if (R.Fault == TOwnTextFault::None) {
    if (Bytes.empty() || Bytes == "\xEF\xBB\xBF")
      R.Fault = TOwnTextFault::Empty;
    else if (OwnTextLooksBinary(Bytes))
      R.Fault = TOwnTextFault::Binary;
    else
      R.Text = OwnTextToCp1250(Bytes);
  }
  R.Message = MessageFor(R.Fault, FileName);
  return R;
}
