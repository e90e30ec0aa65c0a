/*
 * Splits HTML source into tokens, and finds and applies a document's declared character set.
 * Characters pass through ReadRaw, ReadChar and GetCh: line ends become one '\r', tabs become a
 * blank, comments are skipped inside GetCh, and an include comment can splice text returned by
 * OnInclude ahead of the rest of the source. GetToken and GetTextAreaToken build one token at a
 * time from the current character Ch, filling Buff with characters and their positions, and
 * filling Attributes for tags. Start must run first, because it loads the first character.
 * DeclaredCharset runs its own tokenizer over the head of a page, and DocumentInCp1250 picks a
 * conversion from the result.
 */
#include "htmlview/readhtml.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "htmlview/styleun.h"
#include "platform/core/cp1250.h"

namespace {

bool IsLetter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
bool IsAlnum(char C) {
  return IsLetter(C) || IsDigit(C);
}
char AsciiUp(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - ('a' - 'A')) : C;
}
// The cast makes bytes of 128 and above count as text.
bool IsControl(char C) {
  return static_cast<unsigned char>(C) < 32;
}

}  // namespace

int32_t AttributeNumber(const std::string& Text) {
  if (Text.empty()) return 0;
  // Plain decimal numbers only: an optional sign, digits, a point, an exponent.
  size_t I = 0;
  if (Text[I] == '+' || Text[I] == '-') ++I;
  bool Digits = false;
  while (I < Text.size() && IsDigit(Text[I])) ++I, Digits = true;
  if (I < Text.size() && Text[I] == '.') {
    ++I;
    while (I < Text.size() && IsDigit(Text[I])) ++I, Digits = true;
  }
  // A text with no digit on either side of the point, such as "." or "-", gives 0.
  if (!Digits) return 0;
  if (I < Text.size() && (Text[I] == 'e' || Text[I] == 'E')) {
    size_t J = I + 1;
    if (J < Text.size() && (Text[J] == '+' || Text[J] == '-')) ++J;
    if (J >= Text.size() || !IsDigit(Text[J])) return 0;
    while (J < Text.size() && IsDigit(Text[J])) ++J;
    I = J;
  }
  // Trailing characters reject the whole text: "5px" gives 0, not 5.
  if (I != Text.size()) return 0;
  double V = std::strtod(Text.c_str(), nullptr);
  if (!(V == V)) return 0;
  // Values are clamped before the cast, which would be undefined out of range, so "3e10" gives
  // INT32_MAX. Within range, "12.5" rounds to 12 and "13.5" to 14.
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::nearbyint(V));  // halves to even
}

void THtmlTokenizer::Start(std::string Source) {
  FSource = std::move(Source);
  FPtr = 0;
  FInclude.clear();
  FIncPtr = 0;
  FInIncludeMode = false;
  FLineEnd = leNone;
  FCommentDepth = 0;
  Sy = NoSy;
  HeadingLevel = 0;
  Attributes.Clear();
  Buff.Clear();
  GetCh();
}

// Included text is served before the main source resumes. Its characters report FPtr, the point
// where the include comment ended, so positions refer to the main source.
char THtmlTokenizer::ReadRaw(int& Position) {
  for (;;) {
    if (FInIncludeMode) {
      if (FIncPtr < FInclude.size()) {
        Position = static_cast<int>(FPtr);
        return FInclude[FIncPtr++];
      }
      FInIncludeMode = false;
      continue;
    }
    Position = static_cast<int>(FPtr);
    if (FPtr < FSource.size()) return FSource[FPtr++];
    return EofChar;
  }
}

// A CR LF or LF CR pair collapses to one '\r', and a lone LF becomes '\r' too. "a\r\nb" gives 'a',
// '\r', 'b'. "\n\n" gives two '\r', because the second LF follows an LF, not a CR.
void THtmlTokenizer::ReadChar() {
  for (;;) {
    int P;
    char C = ReadRaw(P);
    if (C == '\n') {
      if (FLineEnd == leAfterCR) {
        FLineEnd = leNone;
        continue;
      }
      FLineEnd = leAfterLF;
      C = '\r';
    } else if (C == '\r') {
      if (FLineEnd == leAfterLF) {
        FLineEnd = leNone;
        continue;
      }
      FLineEnd = leAfterCR;
    } else {
      FLineEnd = leNone;
      if (C == '\t') C = ' ';
    }
    Ch = C;
    LCh = AsciiUp(C);
    ChPos = P;
    // The depth is reset before the throw, so later reads do not raise the error again.
    if (C == EofChar && FCommentDepth > 0) {
      FCommentDepth = 0;
      throw EParseError("Open Comment at End of HTML File");
    }
    return;
  }
}

// The character ReadChar delivers Ahead characters after the next one: the second half of a CR
// LF (or LF CR) pair is skipped as ReadChar skips it, so that what follows a line end is seen.
char THtmlTokenizer::PeekChar(size_t Ahead) const {
  size_t Inc = FIncPtr, Src = FPtr;
  auto LineEnd = FLineEnd;
  for (;;) {
    char C = EofChar;
    if (FInIncludeMode && Inc < FInclude.size())
      C = FInclude[Inc++];
    else if (Src < FSource.size())
      C = FSource[Src++];
    if ((C == '\n' && LineEnd == leAfterCR) || (C == '\r' && LineEnd == leAfterLF)) {
      LineEnd = leNone;
      continue;
    }
    LineEnd = C == '\r' ? leAfterCR : C == '\n' ? leAfterLF : leNone;
    if (C == '\t') C = ' ';
    if (C == '\n') C = '\r';
    if (Ahead == 0 || C == EofChar) return C;
    --Ahead;
  }
}

void THtmlTokenizer::SkipToGreater() {
  while (Ch != '>') ReadChar();  // end of input raises while in a comment
}

void THtmlTokenizer::SkipComment() {
  ReadChar();
  SkipCommentFromHere();
}

// The comment ends at "--", any further "-", then blanks and line ends, then ">"; "--" followed by
// anything else continues it. The current character is part of the comment.
void THtmlTokenizer::SkipCommentFromHere() {
  // In "<!-- a -- >" the loop meets '-' with '-' next, takes both, skips the blank and stops on
  // '>'. In "<!-- a --b -->" the 'b' sends it round again until the final "-->".
  for (;;) {
    if (Ch == '-' && PeekChar() == '-') {
      ReadChar();
      while (PeekChar() == '-') ReadChar();
      while (PeekChar() == ' ' || PeekChar() == '\r') ReadChar();
      if (PeekChar() == '>') {
        ReadChar();
        return;
      }
    }
    ReadChar();
  }
}

void THtmlTokenizer::GetCh() {
  ReadChar();
  // This loops because one comment may directly follow another: "<!--a--><!--b-->x" leaves Ch on
  // 'x'. A "<!" that is not followed by "--" is skipped up to its '>'. The raised depth makes
  // ReadChar throw if the input ends inside.
  while (Ch == '<' && CommentsEnabled && PeekChar() == '!') {
    ReadChar();  // "!"
    ++FCommentDepth;
    if (PeekChar() != '-') {
      SkipToGreater();
    } else {
      ReadChar();  // first "-"
      if (PeekChar() != '-') {
        SkipToGreater();
      } else {
        ReadChar();  // second "-"
        // Includes are read only outside included text, so an include comment there is skipped as
        // an ordinary comment and includes never nest.
        if (OnInclude && PeekChar() == '#' && !FInIncludeMode)
          ReadInclude();
        else
          SkipComment();
      }
    }
    --FCommentDepth;
    // This moves past the '>'. Once ReadInclude has set include mode, it reads the first included
    // character.
    ReadChar();
  }
}

void THtmlTokenizer::SkipWhiteSpace() {
  while (Ch == ' ' || Ch == '\r') GetCh();
}

// Reading here uses ReadChar, so comments are not handled inside the value. Quoted values turn
// line ends into blanks and decode entities. A bare value also stops at '-', so the closing "-->"
// stays out of it.
std::string THtmlTokenizer::ReadIncludeValue() {
  std::string Value;
  if (Ch == '"' || Ch == '\'') {
    char Q = Ch;
    ReadChar();
    while (Ch != Q && Ch != EofChar) {
      if (Ch == '&') {
        ReadEntity(Value, nullptr, SystemCodePage);
        continue;
      }
      Value += Ch == '\r' ? ' ' : Ch;
      ReadChar();
    }
    if (Ch == Q) ReadChar();
  } else {
    while (Ch != ' ' && Ch != '\r' && Ch != '-' && Ch != '>' && Ch != EofChar) {
      Value += Ch;
      ReadChar();
    }
  }
  return Value;
}

void THtmlTokenizer::ReadInclude() {
  ReadChar();  // "#"
  ReadChar();
  std::string Command;
  while (IsAlnum(Ch) || Ch == '_') {
    Command += Ch;
    ReadChar();
  }
  // Each parameter is stored as "Name=Value"; a name without '=' gives "Name=". Parsing stops at
  // the first character that cannot begin a name, and SkipCommentFromHere then consumes the rest
  // of the comment.
  std::vector<std::string> Params;
  for (;;) {
    while (Ch == ' ' || Ch == '\r') ReadChar();
    if (!IsLetter(Ch)) break;
    std::string Name;
    while (IsAlnum(Ch) || Ch == '_') {
      Name += Ch;
      ReadChar();
    }
    while (Ch == ' ' || Ch == '\r') ReadChar();
    std::string Value;
    if (Ch == '=') {
      ReadChar();
      while (Ch == ' ' || Ch == '\r') ReadChar();
      Value = ReadIncludeValue();
    }
    Params.push_back(Name + "=" + Value);
  }
  SkipCommentFromHere();
  std::string Buffer;
  OnInclude(Command, Params, Buffer);
  // An empty result leaves the include state as it was. A non-empty one is read before the rest of
  // the source.
  if (!Buffer.empty()) {
    FInclude = std::move(Buffer);
    FIncPtr = 0;
    FInIncludeMode = true;
  }
}

void THtmlTokenizer::ReadEntity(std::string& Out, std::vector<int>* Positions, int Page) {
  // Called with Ch on '&'. Raw keeps every character taken, each with its own position, so an
  // unrecognised entity is written out exactly as it stood. Decoded text gets positions counted up
  // from the '&'.
  const int AmpPos = ChPos;
  std::string Raw = "&";
  std::vector<int> RawPos{ChPos};
  auto Take = [&]() {
    Raw += Ch;
    RawPos.push_back(ChPos);
    GetCh();
  };
  auto EmitRaw = [&]() {
    Out += Raw;
    if (Positions) Positions->insert(Positions->end(), RawPos.begin(), RawPos.end());
  };
  auto Emit = [&](const std::string& S) {
    Out += S;
    if (Positions)
      for (size_t I = 0; I < S.size(); ++I) Positions->push_back(AmpPos + static_cast<int>(I));
  };
  auto EmitCode = [&](uint32_t Code) {
    // A soft hyphen shows nothing. A double-byte code page has none, and its byte would be a
    // character there (in Shift-JIS the half-width katakana small yu): the reference gives nothing.
    if (Code == 0xAD && IsDoubleByteCodePage(Page)) return;
    // Code 10 and codes 32 to 255 pass on as a single byte of that value, and 9 becomes a blank.
    // Every other code goes through UnicodeToCodePage for Page.
    if (Code == 9)
      Emit(" ");
    else if (Code == 10 || (Code >= 32 && Code <= 255))
      Emit(std::string(1, static_cast<char>(Code)));
    else
      Emit(UnicodeToCodePage(Code, Page));
  };

  GetCh();
  if (Ch == '#') {
    Take();
    std::string Digits;
    // At most five digits are read, and the ';' is optional. "&#65;" gives byte 65. "&#123456;"
    // has a sixth digit and stays raw. "&#70000;" fits the digit limit but exceeds 0xFFFF, so it
    // also stays raw.
    while (IsDigit(Ch) && Digits.size() < 5) {
      Digits += Ch;
      Take();
    }
    if (Digits.empty() || IsDigit(Ch)) return EmitRaw();
    if (Ch == ';') Take();
    uint32_t Code = static_cast<uint32_t>(std::atoi(Digits.c_str()));
    // Five digits reach beyond the 16-bit range; such codes stay as written.
    if (Code > 0xFFFF) return EmitRaw();
    return EmitCode(Code);
  }
  if (!IsAlnum(Ch)) return EmitRaw();
  std::string Name;
  while (IsAlnum(Ch) && Name.size() < 6) {
    Name += Ch;
    Take();
  }
  if (IsAlnum(Ch)) return EmitRaw();
  if (Ch == ';') Take();
  if (Name == "hellip") return Emit("...");
  for (const TNamedEntity& E : EntityTable)
    if (Name == E.Name) return EmitCode(E.Code);
  for (int I = 0; I < Latin1EntityCount; ++I)
    if (Name == Latin1EntityTable[I]) return EmitCode(static_cast<uint32_t>(161 + I));
  EmitRaw();
}

bool THtmlTokenizer::ReadAttribute() {
  SkipWhiteSpace();
  if (!IsLetter(Ch)) return false;
  std::string Name;
  // The name is upper-cased through LCh and may contain '-'.
  while (IsLetter(Ch) || Ch == '-') {
    Name += LCh;
    GetCh();
  }
  Symb S = LookupAttribute(Name);
  int32_t Value = S == BorderSy ? 1 : 0;  // a bare BORDER means a border of 1
  std::string Text;
  SkipWhiteSpace();
  if (Ch == '=') {
    GetCh();
    SkipWhiteSpace();
    // A quoted value drops line ends and decodes entities. The number is read after trimming and
    // removing one trailing '%': WIDTH="50%" gives Value 50, and Text stays "50%".
    if (Ch == '"' || Ch == '\'') {
      char Q = Ch;
      GetCh();
      while (Ch != Q && Ch != EofChar) {
        if (Ch == '\r') {
          GetCh();
        } else if (Ch == '&') {
          ReadEntity(Text, nullptr, SystemCodePage);
        } else {
          Text += Ch;
          GetCh();
        }
      }
      if (Ch == Q) GetCh();
      std::string N = Trim(Text);
      if (!N.empty() && N.back() == '%') N.pop_back();
      Value = AttributeNumber(N);
    } else if (Ch == '+' || Ch == '-' || IsDigit(Ch)) {
      while (Ch != ' ' && Ch != '\r' && Ch != '>' && Ch != '%' && Ch != EofChar) {
        Text += Ch;
        GetCh();
      }
      Value = AttributeNumber(Text);
      if (Ch == '%') {
        Text += '%';
        GetCh();
      }
    } else {
      while (Ch != ' ' && Ch != '\r' && Ch != '>' && Ch != EofChar) {
        Text += Ch;
        GetCh();
      }
    }
  }
  // The ID is recorded with the position reached after its value.
  if (S == IDSy && !Text.empty() && IDNameList) IDNameList->AddPosition(Text, ChPos);
  Attributes.Add(new TAttribute(S, Value, Text));
  return true;
}

void THtmlTokenizer::ReadTag() {
  const int LtPos = ChPos;
  GetCh();
  bool EndTag = false;
  int SlashPos = ChPos;
  if (Ch == '/') {
    EndTag = true;
    GetCh();
  }
  // A '<' or "</" not followed by a letter becomes text. The current character is not consumed and
  // starts the next token.
  if (!IsLetter(Ch)) {
    Buff.AppendChar('<', LtPos);
    if (EndTag) Buff.AppendChar('/', SlashPos);
    Sy = TextSy;
    return;
  }
  std::string Name;
  while (IsLetter(Ch)) {
    // Letters beyond 255 are still read, but they are dropped from the name.
    if (Name.size() < 255) Name += LCh;
    GetCh();
  }
  Symb S = LookupTag(Name);
  // Only tags before FirstTagWithoutEnd have end symbols; the end tag of any later tag is reported
  // as UnknownTagSy.
  if (EndTag)
    Sy = S != NoSy && S < FirstTagWithoutEnd ? EndSymbolOf(S) : UnknownTagSy;
  else
    Sy = S != NoSy ? S : UnknownTagSy;
  HeadingLevel = 0;
  SkipWhiteSpace();
  // The name holds letters only, so "<H2>" gives the name "H", and the level comes from the digit,
  // even after blanks as in "<h 2>".
  if (S == HeadingSy && Ch >= '1' && Ch <= '6') {
    HeadingLevel = Ch - '0';
    GetCh();
  }
  Attributes.Clear();
  while (ReadAttribute()) {
  }
  while (Ch != '>' && Ch != EofChar) GetCh();
  // After <STYLE> the style-sheet reader starts at the ">".
  if (Ch == '>' && Sy != StyleSy) GetCh();
}

void THtmlTokenizer::ReadText() {
  int N = 0;
  // A token takes at most 100 characters. A run of blanks and line ends counts once and becomes
  // one blank unless KeepWhiteSpace is set. A control character other than '\r' ends the run.
  while (N < 100 && (!IsControl(Ch) || Ch == '\r') && Ch != '&' && Ch != '<') {
    if (!KeepWhiteSpace && (Ch == ' ' || Ch == '\r')) {
      Buff.AppendChar(' ', ChPos);
      GetCh();
      while (Ch == ' ' || Ch == '\r') GetCh();
    } else {
      Buff.AppendChar(Ch, ChPos);
      GetCh();
    }
    ++N;
  }
}

void THtmlTokenizer::GetToken() {
  Buff.Clear();
  if (Ch == EofChar) {
    Sy = EofSy;
    return;
  }
  if (Ch == '<') {
    ReadTag();
    return;
  }
  if (Ch == '&') {
    std::string Out;
    std::vector<int> Pos;
    ReadEntity(Out, &Pos, CodePage);
    for (size_t I = 0; I < Out.size(); ++I) Buff.AppendChar(Out[I], Pos[I]);
    Sy = TextSy;
    return;
  }
  ReadText();
  if (Buff.Length() > 0) {
    Sy = TextSy;
    return;
  }
  // Nothing was readable, so Ch is a control character. It becomes a one-character OtherChar
  // token, which lets the tokenizer move on.
  Buff.AppendChar(Ch, ChPos);
  GetCh();
  Sy = OtherChar;
}

void THtmlTokenizer::GetTextAreaToken() {
  Buff.Clear();
  if (Ch == EofChar) {
    Sy = EofSy;
    return;
  }
  // Inside a TEXTAREA, blanks are kept and each line end is its own EolSy token.
  if (Ch == '\r') {
    Sy = EolSy;
    GetCh();
    return;
  }
  if (Ch == '<') {
    while (Ch != ' ' && Ch != '>' && Ch != '\r' && Ch != EofChar) {
      Buff.AppendChar(Ch, ChPos);
      GetCh();
    }
    // The match ignores case. Any other tag text stays in Buff as UnknownTagSy, and its '>' is
    // read later as text.
    if (LowerCase(Buff.AsString()) == "</textarea") {
      Sy = TextAreaEndTagSy;
      while (Ch != '>' && Ch != EofChar) GetCh();
      if (Ch == '>') GetCh();
    } else {
      Sy = UnknownTagSy;
    }
    return;
  }
  if (Ch == '&') {
    std::string Out;
    std::vector<int> Pos;
    ReadEntity(Out, &Pos, CodePage);
    for (size_t I = 0; I < Out.size(); ++I) Buff.AppendChar(Out[I], Pos[I]);
    Sy = TextSy;
    return;
  }
  int N = 0;
  while (N < 100 && Ch != '\r' && Ch != '&' && Ch != '<' && Ch != EofChar) {
    Buff.AppendChar(Ch, ChPos);
    GetCh();
    ++N;
  }
  Sy = TextSy;
}

namespace {

const char Utf8Bom[] = "\xEF\xBB\xBF";

bool StartsWithBom(const std::string& S) {
  return S.compare(0, 3, Utf8Bom) == 0;
}

std::string LowerAscii(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

// The value of "Key=..." in S (lower-cased), quoted or bare; empty when absent.
std::string ValueAfter(const std::string& S, const std::string& Key) {
  // Only the first occurrence of Key counts: "text/html; charset=utf-8" with "charset" gives
  // "utf-8". A quoted value runs to its matching quote; a bare one stops at ';', blanks, quotes,
  // '?' or '>'.
  size_t P = S.find(Key);
  if (P == std::string::npos) return std::string();
  P += Key.size();
  while (P < S.size() && (S[P] == ' ' || S[P] == '\t')) ++P;
  if (P < S.size() && S[P] == '=') ++P;
  while (P < S.size() && (S[P] == ' ' || S[P] == '\t')) ++P;
  const char Quote = P < S.size() && (S[P] == '"' || S[P] == '\'') ? S[P++] : 0;
  size_t E = P;
  while (E < S.size() && S[E] != Quote &&
         (Quote || (S[E] != ';' && S[E] != ' ' && S[E] != '\t' && S[E] != '"' && S[E] != '\'' &&
                    S[E] != '?' && S[E] != '>')))
    ++E;
  return Trim(S.substr(P, E - P));
}

// The head of a document is searched this far at most for a META element.
constexpr int MetaSearchLimit = 65536;

}  // namespace

std::string DeclaredCharset(const std::string& Source) {
  // A BOM decides before anything else, and an XML encoding decides before any META.
  if (StartsWithBom(Source)) return "utf-8";
  // <?xml version="1.0" encoding="..."?>, possibly after leading white space.
  size_t P = Source.find_first_not_of(" \t\r\n");
  if (P != std::string::npos && LowerAscii(Source.substr(P, 5)) == "<?xml") {
    const size_t E = Source.find("?>", P);
    if (E != std::string::npos) {
      const std::string Enc = ValueAfter(LowerAscii(Source.substr(P, E + 2 - P)), "encoding");
      if (!Enc.empty()) return Enc;
    }
  }
  THtmlTokenizer Tok;
  Tok.Start(Source);
  try {
    // The scan stops at BODY or FRAMESET, or once the position passes MetaSearchLimit. Within a
    // META, CHARSET wins; otherwise a content-type HTTP-EQUIV has its CONTENT searched for
    // charset.
    for (Tok.GetToken(); Tok.Sy != EofSy && Tok.ChPos < MetaSearchLimit; Tok.GetToken()) {
      if (Tok.Sy == BodySy || Tok.Sy == FrameSetSy) break;
      if (Tok.Sy != MetaSy) continue;
      TAttribute* A = nullptr;
      if (Tok.Attributes.Find(CharSetSy, A) && !Trim(A->Text).empty()) return LowerAscii(Trim(A->Text));
      if (Tok.Attributes.Find(HttpEqSy, A) && SameText(Trim(A->Text), "content-type") &&
          Tok.Attributes.Find(ContentSy, A)) {
        const std::string Set = ValueAfter(LowerAscii(A->Text), "charset");
        if (!Set.empty()) return Set;
      }
    }
  } catch (const EParseError&) {
    // An unterminated comment: the builder reports it; no declaration was found before it.
  }
  return std::string();
}

bool IsShiftJisCharset(const std::string& Set) {
  return Set == "shift_jis" || Set == "shift-jis" || Set == "shiftjis" || Set == "sjis" || Set == "x-sjis" ||
         Set == "ms_kanji" || Set == "csshiftjis" || Set == "windows-31j" || Set == "cp932";
}

bool IsEucJpCharset(const std::string& Set) {
  return Set == "euc-jp" || Set == "x-euc-jp" || Set == "eucjp" || Set == "cseucpkdfmtjapanese";
}

std::string EucJpToShiftJis(const std::string& S) {
  // A character of the supplementary set has no Shift-JIS form: the geta mark stands in its place,
  // as Japanese text shows a character its set lacks.
  static const std::string Missing = UnicodeToCodePage(0x3013, 932);
  auto At = [&S](size_t K) { return K < S.size() ? static_cast<unsigned char>(S[K]) : 0; };
  std::string R;
  R.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    const auto C1 = static_cast<unsigned char>(S[I]);
    if (C1 == 0x8E || C1 == 0x8F) {
      // SS2 and a half-width katakana: its one Shift-JIS byte. SS3 and two bytes: a character of
      // the supplementary set. Anything else after them is no character: "?", and what follows
      // is read on its own (a shift byte left in would swallow the next letter as its trail).
      if (C1 == 0x8E && At(I + 1) >= 0xA1 && At(I + 1) <= 0xDF) {
        R += S[++I];
      } else if (C1 == 0x8F && At(I + 1) >= 0xA1 && At(I + 2) >= 0xA1) {
        R += Missing;
        I += 2;
      } else {
        R += '?';
      }
      continue;
    }
    // Bytes under 161 pass unchanged, and so does a high byte with no high byte after it.
    if (C1 < 161 || I + 1 >= S.size() || static_cast<unsigned char>(S[I + 1]) < 161) {
      R += S[I];
      continue;
    }
    // 0xA1 0xA1 gives J1 = J2 = 33. For this odd row, Lead = 34 / 2 + 112 = 0x81 and Trail = 33 +
    // 31 = 0x40. Even rows use J2 + 126. Odd rows add 1 when J2 is above 95, so the trail byte
    // skips 0x7F.
    const int J1 = C1 & 0x7F, J2 = static_cast<unsigned char>(S[++I]) & 0x7F;
    // Rows 0x21-0x5E take the lead bytes 0x81-0x9F, rows 0x5F-0x7E those from 0xE0 on.
    const int Lead = J1 <= 94 ? (J1 + 1) / 2 + 112 : (J1 + 1) / 2 + 176;
    const int Trail = (J1 % 2 == 1) ? J2 + 31 + (J2 > 95 ? 1 : 0) : J2 + 126;
    R += static_cast<char>(Lead);
    R += static_cast<char>(Trail);
  }
  return R;
}

std::string DocumentInCp1250(const std::string& Source) {
  std::string Set = DeclaredCharset(Source);
  const std::string Text = StartsWithBom(Source) ? Source.substr(3) : Source;
  // Shift-JIS text comes back only with its BOM stripped. EUC-JP is rewritten into Shift-JIS
  // rather than passed to CharsetToCp1250.
  if (IsShiftJisCharset(Set)) return Text;
  if (IsEucJpCharset(Set)) return EucJpToShiftJis(Text);
  // A page that can declare its set in ASCII is not in UTF-16 or UTF-32, whatever it says; and
  // pages labelled Latin-1 or ASCII are written in its Windows superset.
  if (Set.rfind("utf-16", 0) == 0 || Set.rfind("utf-32", 0) == 0 || Set == "unicode") Set = "utf-8";
  if (Set == "iso-8859-1" || Set == "iso8859-1" || Set == "iso_8859-1" || Set == "latin1" || Set == "l1" ||
      Set == "us-ascii" || Set == "ascii")
    Set = "windows-1252";
  std::string Out;
  // An empty label or a failed conversion returns the text unchanged, apart from the BOM being
  // removed.
  if (Set.empty() || !CharsetToCp1250(Text, Set, Out)) return Text;
  return Out;
}
