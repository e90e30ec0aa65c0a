/*
 * Reads CSS text into style rules: STYLE element contents and linked sheets go into a TStyleList
 * keyed by selector, and STYLE attribute text goes into one TProperties. TStyleReader supplies the
 * characters, with line breaks and tabs turned into blanks and comments removed. ReadStyleSheet
 * walks at-rules, selector lists and declaration blocks. Each declaration is either expanded by
 * ExpandShorthand into longhand names or stored as it is, through AddModifyProp for every selector
 * of the rule. SelectorKey turns descendant selectors into sortable keys, and url() values are
 * made absolute against BasePath when one is given.
 */
#include "htmlview/stylepars.h"

#include "htmlview/readhtml.h"
#include "htmlview/urlsubs.h"

namespace {

// The names IsShorthand accepts; IsShorthand passes the count 11, so that count must follow this
// table.
const char* const ShorthandNames[] = {"margin",     "padding",      "border-width",  "border",
                                      "border-top", "border-right", "border-bottom", "border-left",
                                      "font",       "background",   "list-style"};
// The order carries meaning: ExpandFont maps index 0–1 to font-style, 2–5 to font-weight, 6 to
// font-variant and 7 onwards to font-size.
const char* const FontKeywords[] = {"italic",     "oblique", "normal",  "bolder",   "lighter", "bold",
                                    "small-caps", "larger",  "smaller", "xx-small", "x-small", "small",
                                    "medium",     "large",   "x-large", "xx-large"};
// Words ExpandBorder treats as a border style; IndexIn is called with the count 9.
const char* const BorderStyles[] = {"none",   "solid", "dashed", "dotted", "double",
                                    "groove", "inset", "outset", "ridge"};

bool IsLetter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
// Blanks belong to a selector so that a descendant selector such as "div p" is read as one string;
// any other character, such as ',' or '{', ends it.
bool IsSelectorChar(char C) {
  return C == ' ' || C == '#' || C == '-' || C == '.' || IsDigit(C) || C == ':' || IsLetter(C) || C == '_';
}
bool IsNameChar(char C) {
  return C == '-' || IsDigit(C) || IsLetter(C);
}

// A linear, case-sensitive exact match; callers pass text that was lower-cased earlier. Returns -1
// when the word is absent.
int IndexIn(const std::string& W, const char* const* List, int N) {
  for (int I = 0; I < N; ++I)
    if (W == List[I]) return I;
  return -1;
}

// Removes quotes only when both ends carry the same quote character; "'a\"" and a lone quote come
// back unchanged.
std::string StripQuotes(const std::string& S) {
  if (S.size() >= 2 && (S[0] == '"' || S[0] == '\'') && S.back() == S[0]) return S.substr(1, S.size() - 2);
  return S;
}

// Characters of a sheet: CR becomes a blank, comments are dropped.
class TStyleReader {
 public:
  // The reader keeps references to the two function objects rather than copies, so they must live
  // at least as long as the reader.
  explicit TStyleReader(const TGetCharFunc& Get, const TPeekFunc& Peek = nullptr) : FGet(Get), FPeek(Peek) {}
  char Ch = EofChar;
  // Set when the last comment ended at a "<" (or the end) instead of its "*/".
  bool CommentCut = false;

  void Next() {
    CommentCut = false;
    Ch = Raw();
    while (Ch == '/') {
      char N = Raw();
      if (N != '*') {
        FPushed = true;
        FPushedCh = N;
        return;
      }
      // A comment ends at "*/", at "<" or at the end of input.
      char Prev = 0;
      for (;;) {
        char C = Raw();
        if (C == '<' || C == EofChar) {
          Ch = C;
          CommentCut = true;
          return;
        }
        if (Prev == '*' && C == '/') break;
        Prev = C;
      }
      Ch = Raw();
    }
  }
  // Starts at a character the caller has already taken: it may open a comment as well.
  void Start(char First) {
    // Pushing First back lets Next treat it like any other character, so a '/' handed over by the
    // caller can still begin a comment with the next character.
    FPushed = true;
    FPushedCh = First;
    Next();
  }
  void SkipBlanks() {
    while (Ch == ' ') Next();
  }
  // The current "<" begins the end tag of the sheet ("</style", in any case). Without a way to
  // look ahead the sheet is all of the text and has no end tag.
  bool AtEndTag() const {
    if (Ch != '<' || !FPeek) return false;
    static const char Tag[] = "/style";
    for (size_t I = 0; I + 1 < sizeof Tag; ++I) {
      // When a character is pushed back, it is the one right after the '<', and the peek offsets
      // move down by one to stay behind it.
      const char C = I == 0 && FPushed ? FPushedCh : FPeek(FPushed ? I - 1 : I);
      if ((C >= 'A' && C <= 'Z' ? static_cast<char>(C + ('a' - 'A')) : C) != Tag[I]) return false;
    }
    return true;
  }

 private:
  char Raw() {
    char C;
    if (FPushed) {
      FPushed = false;
      C = FPushedCh;
    } else {
      C = FGet();
    }
    // Because of this mapping, the rest of the reader only has to test for ' ' as white space.
    if (C == '\r' || C == '\n' || C == '\t') C = ' ';
    return C;
  }
  const TGetCharFunc& FGet;
  const TPeekFunc& FPeek;
  bool FPushed = false;
  char FPushedCh = 0;
};

// Cuts "url(...)" and "rgb(...)" groups out of a value.
void CutGroups(std::string& Value, const char* Prefix, std::vector<std::string>& Groups) {
  // Takes at most 7 groups. A group with no ')' runs to the end of the value. For example,
  // "rgb(1,2,3) solid" leaves Groups ["rgb(1,2,3)"] and Value " solid", so the blanks inside a
  // group are never split into words.
  for (;;) {
    size_t P = Value.find(Prefix);
    if (P == std::string::npos || Groups.size() >= 7) return;
    size_t E = Value.find(')', P);
    size_t End = E == std::string::npos ? Value.size() : E + 1;
    Groups.push_back(Value.substr(P, End - P));
    Value.erase(P, End - P);
  }
}

// Uses the 1–4 value pattern. For "1px 2px 3px", top is 1px, right and left are 2px, and bottom is
// 3px. More than four words use only the first four.
void ExpandSides(const std::string& Name, const std::vector<std::string>& W, const TPropSetter& Set) {
  if (W.empty()) return;
  static const char* const Sides[] = {"top", "right", "bottom", "left"};
  auto PropName = [&](int Side) {
    // Without this case the names would come out as "border-width-top" rather than
    // "border-top-width".
    if (Name == "border-width") return std::string("border-") + Sides[Side] + "-width";
    return Name + "-" + Sides[Side];
  };
  std::string V[4];
  switch (W.size()) {
    case 1:
      V[0] = V[1] = V[2] = V[3] = W[0];
      break;
    case 2:
      V[0] = V[2] = W[0];
      V[1] = V[3] = W[1];
      break;
    case 3:
      V[0] = W[0];
      V[1] = V[3] = W[1];
      V[2] = W[2];
      break;
    default:
      V[0] = W[0];
      V[1] = W[1];
      V[2] = W[2];
      V[3] = W[3];
      break;
  }
  for (int S = 0; S < 4; ++S) Set(PropName(S), V[S]);
}

// Words are tested in order: colour, then style, then width. NeedHash is true, so a bare number
// such as "2" is taken as a width and not as a hex colour. Colours always go to "border-color",
// whichever side is named. A style for plain "border" goes to "border-style".
void ExpandBorder(const std::string& Name, const std::string& Value, const TPropSetter& Set) {
  std::string Rest = Value;
  std::vector<std::string> Rgb;
  CutGroups(Rest, "rgb(", Rgb);
  for (const std::string& G : Rgb) Set("border-color", G);
  for (const std::string& W : SplitValueWords(Rest)) {
    int32_t C;
    if (ColorFromString(W, true, C)) {
      Set("border-color", W);
    } else if (IndexIn(W, BorderStyles, 9) >= 0) {
      Set(Name + "-style", W);
    } else if (Name == "border") {
      for (const char* S :
           {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"})
        Set(S, W);
    } else {
      Set(Name + "-width", W);
    }
  }
}

// Gets the value with its quotes still in place, so a quoted family stays one word. For "bold
// 12px/1.5 arial, serif" the result is weight bold, size 12px, line-height 1.5 and family
// "arial,serif". Each non-keyword word sets the family again, so the last one wins.
void ExpandFont(const std::string& Value, const TPropSetter& Set) {
  for (const std::string& W : SplitValueWords(Value)) {
    if (!W.empty() && W[0] == '/') {
      Set("line-height", W.substr(1));
      continue;
    }
    int K = IndexIn(W, FontKeywords, 16);
    if (K == 0 || K == 1)
      Set("font-style", W);
    else if (K >= 2 && K <= 5)
      Set("font-weight", W);
    else if (K == 6)
      Set("font-variant", W);
    else if (K >= 7)
      Set("font-size", W);
    else if (!W.empty() && IsDigit(W[0]))
      Set("font-size", W);
    else
      Set("font-family", W);
  }
}

// rgb() and url() groups are cut out first. The remaining words are then checked for colour,
// "none" and any word containing "repeat". The last remaining word, or the last two joined, is
// also given as the position.
void ExpandBackground(const std::string& Value, const std::string& Base, const TPropSetter& Set) {
  std::string Rest = Value;
  std::vector<std::string> Rgb, Urls;
  CutGroups(Rest, "rgb(", Rgb);
  CutGroups(Rest, "url(", Urls);
  for (const std::string& G : Rgb) Set("background-color", G);
  for (const std::string& U : Urls) Set("background-image", Base.empty() ? U : MakeAbsoluteUrl(U, Base));
  std::vector<std::string> Words = SplitValueWords(Rest);
  for (const std::string& W : Words) {
    int32_t C;
    if (ColorFromString(W, true, C))
      Set("background-color", W);
    else if (W == "none")
      Set("background-image", W);
    if (W.find("repeat") != std::string::npos) Set("background-repeat", W);
  }
  if (Words.size() == 1)
    Set("background-position", Words[0]);
  else if (Words.size() >= 2)
    Set("background-position", Words[Words.size() - 2] + " " + Words.back());
}

// Each word without "url(" sets the type again, so the last such word wins.
void ExpandListStyle(const std::string& Value, const std::string& Base, const TPropSetter& Set) {
  for (const std::string& W : SplitValueWords(Value)) {
    if (W.find("url(") != std::string::npos)
      Set("list-style-image", Base.empty() ? W : MakeAbsoluteUrl(W, Base));
    else
      Set("list-style-type", W);
  }
}

}  // namespace

bool IsShorthand(const std::string& Name) {
  return IndexIn(Name, ShorthandNames, 11) >= 0;
}

// BasePath is used only by background and list-style, the two that can hold a url().
void ExpandShorthand(const std::string& Name, const std::string& Value, const std::string& BasePath,
                     const TPropSetter& Set) {
  if (Name == "margin" || Name == "padding" || Name == "border-width")
    ExpandSides(Name, SplitValueWords(Value), Set);
  else if (Name == "border" || Name == "border-top" || Name == "border-right" || Name == "border-bottom" ||
           Name == "border-left")
    ExpandBorder(Name, Value, Set);
  else if (Name == "font")
    ExpandFont(Value, Set);
  else if (Name == "background")
    ExpandBackground(Value, BasePath, Set);
  else if (Name == "list-style")
    ExpandListStyle(Value, BasePath, Set);
}

// Trims the value and splits it at blanks. Quoted runs are kept whole, quotes included. A '/' that
// follows text starts a new word, as in "12px/1.5". Words past the seventh are dropped.
std::vector<std::string> SplitValueWords(const std::string& Value) {
  std::string S = Trim(Value);
  std::vector<std::string> Words;
  std::string Cur;
  char Quote = 0;
  auto Flush = [&]() {
    if (!Cur.empty() && Words.size() < 7) Words.push_back(Cur);
    Cur.clear();
  };
  for (size_t I = 0; I < S.size(); ++I) {
    char C = S[I];
    if (Quote) {
      Cur += C;
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
      Cur += C;
    } else if (C == ' ') {
      // Blanks after a comma do not separate words ("arial, serif" is one word).
      if (!Cur.empty() && Cur.back() == ',') continue;
      Flush();
    } else if (C == '/' && !Cur.empty()) {
      Flush();
      Cur = "/";
    } else if (C == ',') {
      // Blanks before a comma belong to the word before it.
      if (Cur.empty() && !Words.empty()) {
        // With "arial , serif", "arial" was already flushed at the blank. The comma takes it back,
        // and the blank after the comma is skipped, which gives the single word "arial,serif".
        Cur = Words.back();
        Words.pop_back();
      }
      Cur += C;
    } else {
      Cur += C;
    }
  }
  Flush();
  return Words;
}

std::string MakeAbsoluteUrl(const std::string& Value, const std::string& Base) {
  // Only the part between "url(" and the first ')' after it is kept, trimmed and unquoted. Any
  // text around the group is dropped, and the result is always "url(...)".
  size_t P = Value.find("url(");
  if (P == std::string::npos || Base.empty()) return Value;
  size_t E = Value.find(')', P);
  std::string Inner = Trim(Value.substr(P + 4, E == std::string::npos ? std::string::npos : E - P - 4));
  Inner = StripQuotes(Inner);
  if (Base.find("://") != std::string::npos) {
    if (!IsCompleteUrl(Inner)) Inner = CombineUrl(Base, Inner);
  } else if (!((Inner.size() >= 2 && Inner[1] == ':') || Inner.rfind("\\\\", 0) == 0)) {
    Inner = Base + Inner;
  }
  return "url(" + Inner + ")";
}

// Splits at blanks, so repeated blanks collapse. One part is returned as it is. "div p a" becomes
// "a 2" plus the sequence code plus "p div ": the element first, then the count of ancestors, then
// the ancestors nearest first. With sequence "10" that gives "a 210p div ".
std::string SelectorKey(const std::string& Selector, TStyleList& Styles) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start < Selector.size()) {
    size_t B = Selector.find(' ', Start);
    std::string Part = Selector.substr(Start, B == std::string::npos ? std::string::npos : B - Start);
    if (!Part.empty()) Parts.push_back(Part);
    if (B == std::string::npos) break;
    Start = B + 1;
  }
  if (Parts.size() <= 1) return Parts.empty() ? std::string() : Parts[0];
  std::string Key = Parts.back() + " " + std::to_string(Parts.size() - 1) + Styles.GetSeq();
  for (size_t I = Parts.size() - 1; I-- > 0;) Key += Parts[I] + " ";
  return Key;
}

void ReadStyleSheet(TStyleList& Styles, char& Ch, const TGetCharFunc& GetChar, const std::string& BasePath,
                    const TPeekFunc& Peek) {
  TStyleReader R(GetChar, Peek);
  R.Start(Ch);
  // A '<' ends the sheet between rules, but inside an at-rule RuleCut is used instead.
  auto AtEnd = [&]() { return R.Ch == EofChar || R.Ch == '<'; };
  // The ">" of the STYLE tag and an enclosing "<!--". With a peek function a "<" is skipped only
  // when "!" follows, so that an empty sheet keeps the "<" of "</STYLE>".
  while (R.Ch == ' ' || R.Ch == '!' || R.Ch == '-' || R.Ch == '>' ||
         (R.Ch == '<' && !R.CommentCut && (!Peek || Peek(0) == '!')))
    R.Next();
  // Each pass reads one at-rule or one rule with its selector list and declaration block.
  while (!AtEnd()) {
    if (R.Ch == '@') {
      // An at-rule ends at ";" or with its block, whatever it holds (a "<" in a URL is its text);
      // one left open ends at the end tag of the sheet, so that the page after the sheet is
      // still read as the page.
      auto RuleCut = [&]() { return R.Ch == EofChar || R.AtEndTag(); };
      while (R.Ch != ';' && R.Ch != '{' && !RuleCut()) R.Next();
      if (R.Ch == '{')
        while (R.Ch != '}' && !RuleCut()) R.Next();
      if (!RuleCut()) R.Next();
    } else {
      // An empty selector is dropped, so a block with no usable selector is still read but stores
      // nothing.
      std::vector<std::string> Selectors;
      for (;;) {
        std::string Sel;
        while (IsSelectorChar(R.Ch)) {
          Sel += R.Ch;
          R.Next();
        }
        Sel = LowerCase(Trim(Sel));
        if (!Sel.empty()) Selectors.push_back(SelectorKey(Sel, Styles));
        if (R.Ch != ',') break;
        R.Next();
      }
      while (R.Ch != '{' && !AtEnd()) R.Next();
      if (R.Ch == '{') {
        R.Next();
        for (;;) {
          R.SkipBlanks();
          if (R.Ch == '}' || AtEnd()) break;
          std::string Name;
          while (IsNameChar(R.Ch)) {
            Name += R.Ch;
            R.Next();
          }
          Name = LowerCase(Trim(Name));
          R.SkipBlanks();
          if (R.Ch == ':') {
            R.Next();
            std::string Value;
            while (R.Ch != ';' && R.Ch != '}' && !AtEnd()) {
              Value += R.Ch;
              R.Next();
            }
            // The whole value is lower-cased, url paths included. "font" gets the text with its
            // quotes still in place, so ExpandFont can keep quoted family names whole.
            std::string Raw = LowerCase(Trim(Value));
            Value = StripQuotes(Raw);
            if (IsShorthand(Name)) {
              ExpandShorthand(Name, Name == "font" ? Raw : Value, BasePath,
                              [&](const std::string& N, const std::string& V) {
                                for (const std::string& S : Selectors) Styles.AddModifyProp(S, N, V);
                              });
            } else if (!Name.empty()) {
              if (!BasePath.empty() && Value.find("url(") != std::string::npos)
                Value = MakeAbsoluteUrl(Value, BasePath);
              for (const std::string& S : Selectors) Styles.AddModifyProp(S, Name, Value);
            }
          } else if (Name.empty() && R.Ch != '}' && !AtEnd()) {
            R.Next();  // a stray character: step over it
          }
          while (!IsNameChar(R.Ch) && R.Ch != '}' && !AtEnd()) R.Next();
        }
        if (R.Ch == '}') R.Next();
      }
    }
    while (R.Ch == ' ' || R.Ch == '-' || R.Ch == '>') R.Next();
  }
  // Only a–z change; '<' and EofChar come back as they are.
  Ch = (R.Ch >= 'a' && R.Ch <= 'z') ? static_cast<char>(R.Ch - ('a' - 'A')) : R.Ch;
}

void ParseStyleAttribute(TProperties& Props, const std::string& Text) {
  const std::string S = LowerCase(Text);
  size_t I = 0;
  TGetCharFunc Get = [&]() -> char { return I < S.size() ? S[I++] : EofChar; };
  TStyleReader R(Get);
  R.Next();
  TPropSetter Set = [&](const std::string& N, const std::string& V) { Props.AssignByName(N, V); };
  while (R.Ch != EofChar) {
    R.SkipBlanks();
    std::string Name;
    while (IsNameChar(R.Ch)) {
      Name += R.Ch;
      R.Next();
    }
    Name = Trim(Name);
    R.SkipBlanks();
    if (R.Ch == ':') {
      R.Next();
      std::string Value;
      while (R.Ch != ';' && R.Ch != EofChar) {
        Value += R.Ch;
        R.Next();
      }
      std::string Raw = Trim(Value);
      Value = StripQuotes(Raw);
      if (IsShorthand(Name))
        ExpandShorthand(Name, Name == "font" ? Raw : Value, std::string(), Set);
      else if (!Name.empty())
        Props.AssignByName(Name, Value);
    } else if (Name.empty() && R.Ch != EofChar) {
      // A stray character, skipped so the loop always moves forward.
      R.Next();
    }
    while (!IsNameChar(R.Ch) && R.Ch != EofChar) R.Next();
  }
}
