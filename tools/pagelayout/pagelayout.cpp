/*
 * Reads the page layout text into pages of entries, one line at a time, and checks each word with
 * a reader that throws std::runtime_error prefixed with "Source:line". A page line opens a new
 * page and clears the set of names seen so far. Each later line is dispatched on its first word
 * into a Skin, Area, Panel or Picture entry, and its names are checked against that set before the
 * entry is appended to the last page. ReadFile loads a whole file for Parse, and PanelRect,
 * FindPage and PanelsSvg then turn parsed pages into panel rectangles and their SVG text.
 */
#include "tools/pagelayout/pagelayout.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace pagelayout {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF files read in binary lose their
// '\r'. A line made only of these becomes empty, and Parse skips it.
std::string Trim(const std::string& S) {
  const size_t B = S.find_first_not_of(" \t\r");
  if (B == std::string::npos) return "";
  // The length runs from the first kept character to the last kept one: for " ab\r", B is 1 and
  // the last kept index is 2, so the length is 2 and the result is "ab".
  return S.substr(B, S.find_last_not_of(" \t\r") - B + 1);
}

// Splits at every '|' and keeps empty pieces: "A||B" gives "A", "", "B", and "A" gives just "A".
// The empty piece is what lets IsName reject doubled, leading or trailing bars.
std::vector<std::string> SplitNames(const std::string& S) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (;;) {
    const size_t Bar = S.find('|', Start);
    // With no bar left, npos as the length takes the rest of the string.
    Out.push_back(S.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start));
    if (Bar == std::string::npos) break;
    Start = Bar + 1;
  }
  return Out;
}

// Requires at least one ASCII letter, digit or '_' and nothing else; there is no rule on the first
// character, so "1a" passes.
bool IsName(const std::string& S) {
  if (S.empty()) return false;
  for (char C : S)
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_'))
      return false;
  return true;
}

// Reads the words of one line; a word that is not what the entry needs there ends the reading
// with the file and line named.
struct LineReader {
  // The trimmed line, read word by word, so the calls must follow the order of the entry's fields.
  std::istringstream In;
  // "Source:line", put in front of every message.
  std::string Where;

  LineReader(const std::string& Line, std::string W) : In(Line), Where(std::move(W)) {}
  // Never returns, so callers test a condition and call it without an else branch.
  [[noreturn]] void Fail(const std::string& What) const { throw std::runtime_error(Where + ": " + What); }
  std::string Word(const char* What) {
    std::string W;
    // A line that ends early gives "no <What>", such as "no y".
    if (!(In >> W)) Fail(std::string("no ") + What);
    return W;
  }
  // Accepts only a whole word that is an integer from 0 to 10000. std::stoi throws on words like
  // "x4" and on values beyond int; the catch sets Used to 0, so those words get the same message.
  // A word like "4x" leaves Used short of the size, and "-2" parses but fails the range check.
  int Number(const char* What) {
    const std::string W = Word(What);
    size_t Used = 0;
    int V = 0;
    try {
      V = std::stoi(W, &Used);
    } catch (const std::exception&) {
      Used = 0;
    }
    if (Used != W.size() || V < 0 || V > 10000) Fail(std::string(What) + " '" + W + "' is not a position");
    return V;
  }
  // The whole word is split on bars, and the message quotes the whole word even when only one
  // piece fails.
  std::vector<std::string> Names() {
    const std::string W = Word("control name");
    std::vector<std::string> N = SplitNames(W);
    for (const std::string& S : N)
      if (!IsName(S)) Fail("'" + W + "' is not a control name (letters, digits, '_', several joined by '|')");
    return N;
  }
  // Returns whatever follows the words read so far, trimmed; it is empty when nothing is left.
  std::string Rest() {
    std::string R;
    std::getline(In, R);
    return Trim(R);
  }
};

// Which names one page may not repeat: a control stands at one place of each kind (a picture
// control may also be an area, as a keyboard picture fills the area it is drawn in).
int NameClass(Kind K) {
  // Skin is class 0. Area and Panel share class 1, so an area and a panel cannot take the same
  // name. Picture is class 2, so a picture may reuse an area's name.
  switch (K) {
    case Kind::Skin:
      return 0;
    case Kind::Area:
    case Kind::Panel:
      return 1;
    case Kind::Picture:
      return 2;
  }
  return 0;
}

}  // namespace

std::vector<Page> Parse(const std::string& Text, const std::string& Source) {
  std::istringstream In(Text);
  std::vector<Page> Pages;
  // Pairs of (NameClass, name) placed on the current page.
  std::set<std::pair<int, std::string>> Seen;
  std::string Raw;
  // Counts every physical line, including blank and comment lines, so messages name the file's own
  // line numbers.
  int N = 0;
  while (std::getline(In, Raw)) {
    ++N;
    const std::string Line = Trim(Raw);
    // Only a '#' as the first non-blank character makes a comment; a '#' later on a line stays in
    // its caption.
    if (Line.empty() || Line[0] == '#') continue;
    LineReader R(Line, Source + ":" + std::to_string(N));
    const std::string Verb = R.Word("entry");
    if (Verb == "page") {
      Page P;
      P.background = R.Word("background");
      if (!IsName(P.background)) R.Fail("'" + P.background + "' is not a picture name");
      if (!R.Rest().empty()) R.Fail("a page line names only its background");
      Pages.push_back(P);
      // Names start afresh on each page.
      Seen.clear();
      continue;
    }
    // Every entry needs a page to belong to.
    if (Pages.empty()) R.Fail("'" + Verb + "' before the first page line");
    Entry E;
    E.line = N;
    if (Verb == "at") {
      E.kind = Kind::Skin;
      E.names = R.Names();
      E.picture = R.Word("picture");
      // "BtpExerop:check" gives picture "BtpExerop" and state "check". A trailing "X:" leaves an
      // empty state, which IsName rejects.
      if (const size_t Colon = E.picture.find(':'); Colon != std::string::npos) {
        E.state = E.picture.substr(Colon + 1);
        E.picture.erase(Colon);
        if (!IsName(E.state)) R.Fail("'" + E.state + "' is not a state");
      }
      if (!IsName(E.picture)) R.Fail("'" + E.picture + "' is not a picture name");
      E.x = R.Number("x");
      E.y = R.Number("y");
      E.text = R.Rest();
    } else if (Verb == "area" || Verb == "panel") {
      E.kind = Verb == "area" ? Kind::Area : Kind::Panel;
      E.names = R.Names();
      if (E.kind == Kind::Panel && E.names.size() != 1) R.Fail("a panel has one name");
      E.x = R.Number("x");
      E.y = R.Number("y");
      E.w = R.Number("width");
      E.h = R.Number("height");
      // Number already rules out negatives, so this only rejects a width or height of zero.
      if (E.w == 0 || E.h == 0) R.Fail("an empty rectangle");
      E.text = R.Rest();
    } else if (Verb == "pic") {
      E.kind = Kind::Picture;
      E.names = R.Names();
      E.picture = R.Word("picture");
      if (!IsName(E.picture)) R.Fail("'" + E.picture + "' is not a picture name");
      E.x = R.Number("x");
      E.y = R.Number("y");
      if (!R.Rest().empty()) R.Fail("a picture has no caption");
    } else {
      // Fail throws, so an unknown entry is never appended.
      R.Fail("unknown entry '" + Verb + "'");
    }
    // Runs only after the whole line is read. A name repeated within one entry ("A|A") also fails
    // here. In the test, "at A", then "area B", then "at B|A" fails on A, because A is already in
    // class 0.
    for (const std::string& Name : E.names)
      if (!Seen.insert({NameClass(E.kind), Name}).second)
        R.Fail("page " + Pages.back().background + " places " + Name + " twice");
    Pages.back().entries.push_back(std::move(E));
  }
  return Pages;
}

// Binary mode passes '\r' through to Parse, where Trim removes it.
std::vector<Page> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error(Path + ": cannot be read");
  // The extra parentheses make this a string built from the stream, not a function declaration.
  const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return Parse(Text, Path);
}

// Adds 4 pixels on each side: an area at 20 20 500 270 gives 16 16 508 278. An entry with x below
// 4 gives a negative x.
Rect PanelRect(const Entry& E) {
  return {E.x - 4, E.y - 4, E.w + 8, E.h + 8};
}

// Returns the first match; Parse allows two pages with one background, and a later one is never
// returned.
const Page* FindPage(const std::vector<Page>& Pages, const std::string& Background) {
  for (const Page& P : Pages)
    if (P.background == Background) return &P;
  return nullptr;
}

// Produces one filled copy of Template per Area or Panel entry, in file order; Skin and Picture
// entries add nothing.
std::string PanelsSvg(const Page& P, const std::string& Template) {
  std::string Out;
  for (const Entry& E : P.entries) {
    if (E.kind != Kind::Area && E.kind != Kind::Panel) continue;
    const Rect R = PanelRect(E);
    // Every key is exactly three characters long, which the replace width of 3 relies on.
    const std::pair<const char*, int> Fields[] = {{"{x}", R.x}, {"{y}", R.y}, {"{w}", R.w}, {"{h}", R.h}};
    std::string S = Template;
    for (const auto& [Key, Value] : Fields)
      for (size_t At = S.find(Key); At != std::string::npos; At = S.find(Key, At))
        S.replace(At, 3, std::to_string(Value));
    Out += S;
  }
  return Out;
}

}  // namespace pagelayout
