/*
 * Converts text between CP1250 bytes and Unicode (code points, UTF-8, UTF-16), and reaches other
 * code pages and named character sets through iconv. Decoding goes from byte to code point through
 * High. Encoding goes back through a reverse map built from the same table, so the two directions
 * stay in step. UTF-8 and UTF-16 input is first decoded to code points, and any code point without
 * a CP1250 byte becomes '?'. The case tables, the reverse map and the per-code-page tables are
 * built on first use and kept for the life of the process.
 */
#include "platform/core/cp1250.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Upper half of the code page, 0x80..0xFF. Unmapped bytes carry their own value (a C1 control).
constexpr char16_t High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Decoding does not consult this list; the five bytes decode through High like any other byte.
bool IsUnmapped(unsigned char c) {
  return c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98;
}

// Built once, on the first call, as a function-local static. It holds all 128 entries of High,
// including those of the unmapped bytes, which is what lets their code points encode back to the
// same byte. ASCII is not in the map, because UnicodeToCp1250 returns early for code points below
// 0x80.
const std::unordered_map<char32_t, unsigned char>& ReverseMap() {
  static const std::unordered_map<char32_t, unsigned char> Map = [] {
    std::unordered_map<char32_t, unsigned char> m;
    for (int i = 0; i < 128; ++i) m.emplace(char32_t(High[i]), static_cast<unsigned char>(0x80 + i));
    return m;
  }();
  return Map;
}

// Up and Lo map each byte to its case partner, or to itself. Letter marks the letters, whether or
// not they have a partner.
struct CaseTables {
  std::array<unsigned char, 256> Up{}, Lo{};
  std::array<bool, 256> Letter{};
};

// Lower-case letter -> its upper-case partner in the upper half of the code page.
constexpr unsigned char CasePairs[][2] = {
    {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F},
    {0xB3, 0xA3}, {0xB9, 0xA5}, {0xBA, 0xAA}, {0xBE, 0xBC}, {0xBF, 0xAF},
};

// Starts from identity maps, then pairs a-z with A-Z, the CasePairs entries, and each byte
// 0xE0..0xFE with the byte 32 below it. 0xF7 is skipped, so neither it nor 0xD7 gets a partner or
// counts as a letter. Example: 0xE1 gets Up 0xC1, and 0xC1 gets Lo 0xE1. 0xFF is outside the loop
// and stays unpaired.
const CaseTables& Cases() {
  static const CaseTables T = [] {
    CaseTables t;
    for (int i = 0; i < 256; ++i) t.Up[i] = t.Lo[i] = static_cast<unsigned char>(i);
    auto pair = [&t](int lo, int up) {
      t.Up[lo] = static_cast<unsigned char>(up);
      t.Lo[up] = static_cast<unsigned char>(lo);
      t.Letter[lo] = t.Letter[up] = true;
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
    for (const auto& p : CasePairs) pair(p[0], p[1]);
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 32);
    t.Letter[0xDF] = true;  // ß has no upper-case form in the code page
    return t;
  }();
  return T;
}

// The range picks the length: 1, 2, 3 or 4 bytes. Example: U+00E9 takes the two-byte branch,
// giving 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9.
void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at S[i]; advances i. Returns false (and advances one byte) for a
// malformed sequence.
bool DecodeUtf8(std::string_view S, std::size_t& i, char32_t& Cp) {
  const unsigned char b0 = static_cast<unsigned char>(S[i]);
  int len;
  char32_t min;
  // The lead byte fixes the length, its payload bits and the smallest value that length may carry.
  // A continuation byte (10xxxxxx) or a byte of 0xF8 or above reaching this point fails in the
  // else branch.
  if (b0 < 0x80) {
    Cp = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, Cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, Cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, Cp = b0 & 0x07;
  } else {
    ++i;
    return false;
  }
  // A sequence cut short by the end of S fails on its lead byte, and the bytes after it then fail
  // one by one as leads. Example: E2 82 at the end gives two failures.
  if (i + len > S.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(S[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    Cp = (Cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF, and
  // surrogate code points.
  if (Cp < min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += len;
  return true;
}

char EncodeOrQuestion(char32_t Cp) {
  unsigned char c;
  return UnicodeToCp1250(Cp, c) ? static_cast<char>(c) : '?';
}

}  // namespace

char32_t Cp1250ToUnicode(unsigned char Ch) {
  return Ch < 0x80 ? char32_t(Ch) : char32_t(High[Ch - 0x80]);
}

bool Cp1250IsMapped(unsigned char Ch) {
  return !IsUnmapped(Ch);
}

// Code points from 0x80 up succeed only when some byte's High entry equals them, which includes
// the C1 values of the unmapped bytes.
bool UnicodeToCp1250(char32_t Cp, unsigned char& Ch) {
  if (Cp < 0x80) {
    Ch = static_cast<unsigned char>(Cp);
    return true;
  }
  const auto& m = ReverseMap();
  auto it = m.find(Cp);
  if (it == m.end()) return false;
  Ch = it->second;
  return true;
}

std::string Cp1250ToUtf8(std::string_view S) {
  std::string Out;
  Out.reserve(S.size() + S.size() / 4);
  for (char c : S) AppendUtf8(Out, Cp1250ToUnicode(static_cast<unsigned char>(c)));
  return Out;
}

std::string Utf8ToCp1250(std::string_view S) {
  std::string Out;
  Out.reserve(S.size());
  std::size_t i = 0;
  while (i < S.size()) {
    char32_t Cp;
    // Gives one byte per decoded code point and one '?' per rejected byte. Example: "a" followed
    // by a lone 0x80 gives "a?".
    Out += DecodeUtf8(S, i, Cp) ? EncodeOrQuestion(Cp) : '?';
  }
  return Out;
}

bool IsValidUtf8(std::string_view S) {
  std::size_t i = 0;
  char32_t Cp;
  while (i < S.size())
    if (!DecodeUtf8(S, i, Cp)) return false;
  return true;
}

namespace {

constexpr char32_t Undefined = 0xFFFFFFFF;

// One code page's characters as iconv reads them, asked once for each byte and, after each byte
// iconv calls incomplete (a lead byte), for each pair it starts.
struct TCodePageChars {
  // Single holds the character of each byte read alone, and is Undefined for a lead byte. Lead
  // marks the bytes iconv called incomplete. Pairs has a row only for lead bytes, indexed by the
  // trail byte.
  std::array<char32_t, 256> Single{};
  std::array<bool, 256> Lead{};
  std::map<unsigned char, std::array<char32_t, 256>> Pairs;
};

// The one character of In (a byte or a pair) in the code page; Undefined when In is not exactly
// one character. Incomplete tells that In is only the start of one.
char32_t ReadOneCharacter(iconv_t Cd, const char* In, size_t N, bool& Incomplete) {
  // Resets the conversion state, so a shift left by the previous probe cannot change this reading.
  // The input is copied because iconv takes a non-const char**.
  iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  std::string Copy(In, N);
  char* InP = Copy.data();
  size_t InLeft = N;
  char Out[16];
  char* OutP = Out;
  size_t OutLeft = sizeof Out;
  const size_t R = iconv(Cd, &InP, &InLeft, &OutP, &OutLeft);
  // EINVAL from iconv means the input ended inside a multibyte sequence, which is how a lead byte
  // is recognised.
  Incomplete = R == static_cast<size_t>(-1) && errno == EINVAL;
  // The result counts only if all input was consumed and exactly four bytes came out, that is one
  // UTF-32 unit.
  if (R == static_cast<size_t>(-1) || InLeft != 0 || sizeof Out - OutLeft != 4) return Undefined;
  const auto* U = reinterpret_cast<const unsigned char*>(Out);
  return static_cast<char32_t>(U[0] | (U[1] << 8) | (U[2] << 16) | (static_cast<uint32_t>(U[3]) << 24));
}

// The characters of a code page iconv knows; nullptr for one it does not.
const TCodePageChars* CodePageChars(int CodePage) {
  // One lock covers both the lookup and the build, so concurrent callers build a given code page
  // once.
  static std::mutex Lock;
  static std::map<int, std::unique_ptr<TCodePageChars>> Known;
  std::lock_guard<std::mutex> Guard(Lock);
  auto It = Known.find(CodePage);
  // A code page iconv cannot open is stored as a null entry, so later calls return nullptr without
  // calling iconv_open again.
  if (It != Known.end()) return It->second.get();
  std::unique_ptr<TCodePageChars> T;
  const std::string Name = "CP" + std::to_string(CodePage);
  iconv_t Cd = iconv_open("UTF-32LE", Name.c_str());
  if (Cd != reinterpret_cast<iconv_t>(-1)) {
    T = std::make_unique<TCodePageChars>();
    // Each byte is probed alone. Only bytes reported incomplete get a further 256 pair probes.
    for (int B = 0; B < 256; ++B) {
      const char Byte = static_cast<char>(B);
      bool Incomplete = false;
      T->Single[B] = ReadOneCharacter(Cd, &Byte, 1, Incomplete);
      T->Lead[B] = Incomplete;
      if (!Incomplete) continue;
      std::array<char32_t, 256>& Row = T->Pairs[static_cast<unsigned char>(B)];
      for (int Trail = 0; Trail < 256; ++Trail) {
        const char Pair[2] = {Byte, static_cast<char>(Trail)};
        Row[Trail] = ReadOneCharacter(Cd, Pair, 2, Incomplete);
      }
    }
    iconv_close(Cd);
  }
  // Entries are only ever added, so the returned pointer stays valid after the lock is released.
  return Known.emplace(CodePage, std::move(T)).first->second.get();
}

void AppendUtf16(std::u16string& Out, char32_t Cp) {
  // Example: U+10000 minus 0x10000 is 0, which gives the pair 0xD800, 0xDC00.
  if (Cp > 0xFFFF) {
    Cp -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
    Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
  } else {
    Out += static_cast<char16_t>(Cp);
  }
}

}  // namespace

std::u16string CodePageToUtf16(std::string_view S, int CodePage, std::vector<size_t>* Ends) {
  std::u16string Out;
  Out.reserve(S.size());
  if (Ends) Ends->clear();
  // Code pages 1250 and 0 use the built-in table. So does any page CodePageChars cannot open,
  // because T is then null.
  const TCodePageChars* T = CodePage == 1250 || CodePage == 0 ? nullptr : CodePageChars(CodePage);
  for (size_t I = 0; I < S.size();) {
    const auto B = static_cast<unsigned char>(S[I]);
    char32_t Cp;
    size_t N = 1;
    if (!T) {
      Cp = Cp1250ToUnicode(B);
    } else if (T->Lead[B]) {
      // at(B) finds a row, since one is created for every byte marked Lead. A lead byte in the
      // last position has no trail and counts as Undefined.
      const char32_t Pair =
          I + 1 < S.size() ? T->Pairs.at(B)[static_cast<unsigned char>(S[I + 1])] : Undefined;
      // A pair the code page does not define leaves its second byte to be read on its own.
      Cp = Pair == Undefined ? U'?' : Pair;
      N = Pair == Undefined ? 1 : 2;
    } else {
      Cp = T->Single[B] == Undefined ? U'?' : T->Single[B];
    }
    AppendUtf16(Out, Cp);
    I += N;
    // Every unit of one character gets the same end, so both halves of a surrogate pair point past
    // the same bytes. Example: a lead+trail pair followed by 'x' gives Ends {2, 3}.
    if (Ends) Ends->resize(Out.size(), I);
  }
  return Out;
}

std::u16string Cp1250ToUtf16(std::string_view S) {
  std::u16string Out;
  Out.reserve(S.size());
  for (char c : S) Out += static_cast<char16_t>(Cp1250ToUnicode(static_cast<unsigned char>(c)));
  return Out;
}

std::string Utf16ToCp1250(std::u16string_view S) {
  std::string Out;
  Out.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t u = S[i];
    // A valid high+low pair is consumed together and gives one '?'. An unpaired surrogate falls to
    // the next branch and also gives '?'.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
      ++i;  // a supplementary character: never in the code page
      Out += '?';
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Out += '?';
    } else {
      Out += EncodeOrQuestion(u);
    }
  }
  return Out;
}

char Cp1250UpCase(char Ch) {
  return static_cast<char>(Cases().Up[static_cast<unsigned char>(Ch)]);
}
char Cp1250LoCase(char Ch) {
  return static_cast<char>(Cases().Lo[static_cast<unsigned char>(Ch)]);
}
bool Cp1250IsLetter(char Ch) {
  return Cases().Letter[static_cast<unsigned char>(Ch)];
}

// Code points below 128 come back unchanged for every code page, before any lookup.
std::string UnicodeToCodePage(uint32_t Code, int CodePage) {
  if (Code < 128) return std::string(1, static_cast<char>(Code));
  if (CodePage == 1250 || CodePage == 0) {
    unsigned char B;
    if (UnicodeToCp1250(static_cast<char32_t>(Code), B)) return std::string(1, static_cast<char>(B));
    return "?";
  }
  // Code page 1 is the OEM code page, which for a Polish system is 852.
  std::string Name = "CP" + std::to_string(CodePage == 1 ? 852 : CodePage);
  // A converter is opened and closed on each call; nothing is cached here.
  iconv_t Cd = iconv_open(Name.c_str(), "UTF-32LE");
  if (Cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char In[4] = {static_cast<char>(Code & 0xFF), static_cast<char>((Code >> 8) & 0xFF),
                static_cast<char>((Code >> 16) & 0xFF), static_cast<char>(Code >> 24)};
  char Out[8];
  char* InP = In;
  char* OutP = Out;
  size_t InLeft = 4, OutLeft = sizeof Out;
  size_t R = iconv(Cd, &InP, &InLeft, &OutP, &OutLeft);
  iconv_close(Cd);
  size_t N = sizeof Out - OutLeft;
  if (R == static_cast<size_t>(-1) || N == 0) return "?";
  // At most two bytes are kept. A failed or empty conversion gives "?".
  return std::string(Out, N < 2 ? N : 2);
}

namespace {

// A character set's name as iconv is given it, in lower case; empty when the name is empty, too
// long or not a plain name (no empty name, the locale's set, and no "//" suffixes reach iconv).
std::string PlainCharsetName(std::string_view Charset) {
  // Example: "ISO-8859-2" becomes "iso-8859-2", while "UTF-8//TRANSLIT" is rejected because of
  // '/'.
  std::string Name;
  for (char C : Charset) {
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (!((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '_' || C == '.' || C == ':'))
      return std::string();
    Name += C;
  }
  return Name.size() > 40 ? std::string() : Name;
}

bool IsUtf8Name(const std::string& Name) {
  return Name == "utf-8" || Name == "utf8";
}

bool IsCp1250Name(const std::string& Name) {
  return Name == "windows-1250" || Name == "cp1250" || Name == "x-cp1250";
}

}  // namespace

bool Cp1250ToCharset(std::string_view Text, std::string_view Charset, std::string& Out) {
  const std::string Name = PlainCharsetName(Charset);
  if (Name.empty()) return false;
  // UTF-8 and CP1250 itself are converted without iconv.
  if (IsUtf8Name(Name)) {
    Out = Cp1250ToUtf8(Text);
    return true;
  }
  if (IsCp1250Name(Name)) {
    Out.assign(Text);
    return true;
  }
  iconv_t Cd = iconv_open(Name.c_str(), "UTF-32LE");
  if (Cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string Result;
  Result.reserve(Text.size());
  char Buf[64];
  // Each byte goes to iconv as its own UTF-32LE unit, so a failure costs only that character. On
  // failure the state is reset before the next one.
  for (char Ch : Text) {
    const char32_t Cp = Cp1250ToUnicode(static_cast<unsigned char>(Ch));
    char In[4] = {static_cast<char>(Cp & 0xFF), static_cast<char>((Cp >> 8) & 0xFF),
                  static_cast<char>((Cp >> 16) & 0xFF), static_cast<char>(Cp >> 24)};
    char* InP = In;
    size_t InLeft = sizeof In;
    char* OutP = Buf;
    size_t OutLeft = sizeof Buf;
    if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) == static_cast<size_t>(-1)) {
      // A character the set lacks.
      iconv(Cd, nullptr, nullptr, nullptr, nullptr);
      Result += '?';
      continue;
    }
    Result.append(Buf, static_cast<size_t>(OutP - Buf));
  }
  char* OutP = Buf;
  size_t OutLeft = sizeof Buf;
  // A call with null input lets a stateful target write its closing sequence.
  iconv(Cd, nullptr, nullptr, &OutP, &OutLeft);
  Result.append(Buf, static_cast<size_t>(OutP - Buf));
  iconv_close(Cd);
  // Out is assigned only here, so every earlier return leaves it unchanged.
  Out = std::move(Result);
  return true;
}

bool CharsetToCp1250(std::string_view Text, std::string_view Charset, std::string& Out) {
  const std::string Name = PlainCharsetName(Charset);
  if (Name.empty()) return false;
  if (IsUtf8Name(Name)) {
    Out = Utf8ToCp1250(Text);
    return true;
  }
  if (IsCp1250Name(Name)) {
    Out.assign(Text);
    return true;
  }
  // The converter yields UTF-32LE, and Flush then encodes each code point with UnicodeToCp1250.
  iconv_t Cd = iconv_open("UTF-32LE", Name.c_str());
  if (Cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string Result;
  Result.reserve(Text.size());
  std::string In(Text);
  char* InP = In.data();
  size_t InLeft = In.size();
  char Buf[1024];
  auto Flush = [&](const char* End) {
    for (const char* P = Buf; P + 4 <= End; P += 4) {
      const auto* U = reinterpret_cast<const unsigned char*>(P);
      const char32_t Cp =
          static_cast<char32_t>(U[0] | (U[1] << 8) | (U[2] << 16) | (static_cast<uint32_t>(U[3]) << 24));
      unsigned char B;
      Result += UnicodeToCp1250(Cp, B) ? static_cast<char>(B) : '?';
    }
  };
  while (InLeft > 0) {
    char* OutP = Buf;
    size_t OutLeft = sizeof Buf;
    const size_t R = iconv(Cd, &InP, &InLeft, &OutP, &OutLeft);
    Flush(OutP);
    if (R != static_cast<size_t>(-1)) continue;
    // E2BIG only means Buf filled. It was flushed above, and iconv resumes where it stopped.
    if (errno == E2BIG) continue;
    // A byte the set does not define, or a sequence cut off at the end.
    Result += '?';
    // EILSEQ skips the offending byte and goes on. Any other error ends the input after its single
    // '?'.
    if (errno == EILSEQ) {
      ++InP;
      --InLeft;
      iconv(Cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  // Stateful sets (ISO-2022-*) may owe a last sequence.
  char* OutP = Buf;
  size_t OutLeft = sizeof Buf;
  iconv(Cd, nullptr, nullptr, &OutP, &OutLeft);
  Flush(OutP);
  iconv_close(Cd);
  Out = std::move(Result);
  return true;
}
