#include "tutor/OwnText.h"

#include <algorithm>

#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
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

char32_t DecodeUtf8(std::string_view Seq) {
  const unsigned char B = static_cast<unsigned char>(Seq[0]);
  char32_t Cp = Seq.size() == 2 ? (B & 0x1F) : Seq.size() == 3 ? (B & 0x0F) : (B & 0x07);
  for (std::size_t K = 1; K < Seq.size(); ++K) Cp = (Cp << 6) | (static_cast<unsigned char>(Seq[K]) & 0x3F);
  return Cp;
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
bool IsCp1250PolishLetter(unsigned char B) {
  static constexpr std::string_view kLetters =
      "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
  return kLetters.find(static_cast<char>(B)) != std::string_view::npos;
}

// Whether bytes without a byte-order mark are UTF-8 rather than CP1250. Some CP1250 Polish is
// well-formed UTF-8 as well: a capital Ó, Ć, Ę or Ń is a lead byte, and the letters ąłśźż and
// their capitals are continuation bytes, so "KÓŁ" or "NÓŻ" read as one Cyrillic letter each. Polish
// written in UTF-8 always holds a byte that is no Polish letter in CP1250 (its letters begin with
// the lead bytes of Ă, Ä or Ĺ). So the bytes are UTF-8 when all of them read as UTF-8 and some
// byte above ASCII is not a CP1250 Polish letter.
bool ReadsAsUtf8(std::string_view Bytes) {
  if (!IsValidUtf8(Bytes)) return false;
  return std::any_of(Bytes.begin(), Bytes.end(), [](char C) {
    const unsigned char B = static_cast<unsigned char>(C);
    return B >= 0x80 && !IsCp1250PolishLetter(B);
  });
}

}  // namespace

std::string OwnTextToCp1250(std::string_view Bytes) {
  const bool Bom = Bytes.substr(0, 3) == "\xEF\xBB\xBF";
  if (Bom) Bytes.remove_prefix(3);
  std::string Out;
  if (Bom || ReadsAsUtf8(Bytes)) {
    // UTF-8, perhaps damaged where a byte-order mark says so: each character CP1250 has, the
    // others dropped, a byte that fits no character shown as '?'.
    for (std::size_t I = 0; I < Bytes.size();) {
      const unsigned char B = static_cast<unsigned char>(Bytes[I]);
      if (B < 0x80) {
        Out += static_cast<char>(B);
        ++I;
      } else if (const std::size_t Len = Utf8SequenceAt(Bytes, I)) {
        unsigned char Ch = 0;
        if (UnicodeToCp1250(DecodeUtf8(Bytes.substr(I, Len)), Ch)) Out += static_cast<char>(Ch);
        I += Len;
      } else {
        Out += '?';
        ++I;
      }
    }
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
