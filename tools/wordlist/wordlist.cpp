/*
 * Filters candidate words for the word list and renders the result. Entries splits UTF-8 texts
 * into trimmed lines with comments removed, and Blocklist::Parse and ParseWordSet turn those lines
 * into CP1250 sets. ParseFrequencies reads the frequency list down to a Zipf threshold. Builder
 * takes the common words through AddCommon before the frequent ones through AddFrequent; both
 * share Seen and List, so the common words come first. A frequent word must pass the spelling
 * checks, the dictionary's Analysis, the blocklist, the name and review sets and the duplicate
 * check, in that order.
 */
#include "tools/wordlist/wordlist.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/cp1250.h"

namespace wordlist {

// Built once on first call; unlike PolishLetters it also holds q, v and x, so this check is wider
// than the spelling filter applied to frequent words.
const std::string& TypableLetters() {
  static const std::string Letters = "abcdefghijklmnopqrstuvwxyz" + Utf8ToCp1250("ąćęłńóśźż");
  return Letters;
}

bool IsTypableWord(std::string_view W) {
  // Length is counted in CP1250 bytes, one per letter: "ab" passes, while "a" and any 13-letter
  // word fail.
  if (W.size() < 2 || W.size() > 12) return false;
  const std::string& L = TypableLetters();
  return std::all_of(W.begin(), W.end(), [&](char C) { return L.find(C) != std::string::npos; });
}

namespace {

// The lines of a UTF-8 text without their comments and surrounding blanks; empty ones dropped.
std::vector<std::string> Entries(std::string_view Text) {
  std::vector<std::string> Out;
  std::size_t Start = 0;
  // The <= lets a last line without a newline be read; a text ending in '\n' makes one more pass
  // over an empty line, which adds nothing.
  while (Start <= Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) End = Text.size();
    std::string_view L = Text.substr(Start, End - Start);
    // Everything from '#' on is cut, so "kot # pet" keeps "kot "; a line holding only a comment
    // becomes blank and is dropped below.
    if (std::size_t Hash = L.find('#'); Hash != std::string_view::npos) L = L.substr(0, Hash);
    const std::size_t B = L.find_first_not_of(" \t\r");
    if (B != std::string_view::npos) {
      // For "  kot\r", B = 2 and E = 4, so the entry is the three letters "kot".
      const std::size_t E = L.find_last_not_of(" \t\r");
      Out.emplace_back(L.substr(B, E - B + 1));
    }
    Start = End + 1;
  }
  return Out;
}

bool HasVowel(std::string_view W) {
  // Besides a, e, i, o and u, y and the Polish ą, ę and ó count as vowels.
  static const std::string Vowels = "aeiouy" + Utf8ToCp1250("ąęó");
  return W.find_first_of(Vowels) != std::string_view::npos;
}

// A letter three times in a row, or a doubled first letter: in a frequency list these are
// interjections and their typings (aaa, eee, mmm), no words to practise on.
bool HasOddRepeat(std::string_view W) {
  // The first-letter test catches "mmm" and "eee" at once; the loop then checks each run of three
  // letters, so "szzz" is caught at i = 3.
  if (W.size() >= 2 && W[0] == W[1]) return true;
  for (std::size_t i = 2; i < W.size(); ++i)
    if (W[i] == W[i - 1] && W[i] == W[i - 2]) return true;
  return false;
}

// Spellings such as sh, th or oo appear only in words taken over from other languages without
// Polish spelling (flash, thriller, cool).
bool LooksForeign(std::string_view W) {
  // A substring search, so a pair anywhere in the word counts: "cool" matches "oo".
  static const char* const Pairs[] = {"sh", "th", "ph", "gh", "wh", "kh", "ee", "oo", "ea",
                                      "ae", "ay", "ey", "oy", "uy", "ff", "ss", "ll", "rr"};
  for (const char* P : Pairs)
    if (W.find(P) != std::string_view::npos) return true;
  return false;
}

bool PolishLetters(std::string_view W) {
  // There is no q, v or x here, so words holding them are NotLetters; capitals and any other byte
  // fail as well.
  static const std::string Letters = "abcdefghijklmnoprstuwyz" + Utf8ToCp1250("ąćęłńóśźż");
  return std::all_of(W.begin(), W.end(), [](char C) { return Letters.find(C) != std::string::npos; });
}

}  // namespace

void Blocklist::Parse(std::string_view Utf8Text) {
  // Entries never yields an empty entry, so E[0] exists; a leading '+' marks a kept word, and
  // anything else is a blocked lemma.
  for (const std::string& E : Entries(Utf8Text)) {
    if (E[0] == '+')
      Kept.insert(Utf8ToCp1250(E.substr(1)));
    else
      Lemmas.insert(Utf8ToCp1250(E));
  }
}

std::string Blocklist::BlockedBy(const std::string& W, const std::vector<std::string>& Stems) const {
  // A kept word wins over any lemma; otherwise the word's own spelling is checked, then its stems
  // in the dictionary's order, and the first blocked one is reported.
  if (Kept.count(W)) return "";
  if (Lemmas.count(W)) return W;
  for (const std::string& S : Stems)
    if (Lemmas.count(S)) return S;
  return "";
}

std::set<std::string> ParseWordSet(std::string_view Utf8Text) {
  std::set<std::string> Out;
  for (const std::string& E : Entries(Utf8Text)) {
    std::size_t I = 0;
    // Splits an entry on spaces and tabs: "ala  ma\tkota" gives ala, ma and kota, and the set
    // drops repeats.
    while (I < E.size()) {
      const std::size_t B = E.find_first_not_of(" \t", I);
      if (B == std::string::npos) break;
      std::size_t End = E.find_first_of(" \t", B);
      if (End == std::string::npos) End = E.size();
      Out.insert(Utf8ToCp1250(E.substr(B, End - B)));
      I = End;
    }
  }
  return Out;
}

const char* VerdictName(Verdict V) {
  switch (V) {
    case Verdict::Taken:
      return "taken";
    case Verdict::NotLetters:
      return "a character no Polish word has";
    case Verdict::Length:
      return "too short or too long";
    case Verdict::Foreign:
      return "foreign spelling";
    case Verdict::NoVowel:
      return "no vowel";
    case Verdict::Repeated:
      return "a letter repeated";
    case Verdict::Unknown:
      return "not in the Polish dictionary";
    case Verdict::Blocked:
      return "a blocked lemma";
    case Verdict::Name:
      return "a name or abbreviation in lower case";
    case Verdict::Rejected:
      return "left out by the review";
    case Verdict::Duplicate:
      return "already in the list";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string Builder::AddCommon(const std::string& W, const Analysis& A) {
  // Each failure returns a message, which the caller treats as an authoring error; IsTypableWord
  // stands in for the spelling rules used on frequent words.
  if (!IsTypableWord(W)) return "not a lower-case word of 2 to 12 letters";
  if (!A.Known) return "not in the Polish dictionary";
  if (const std::string B = Block.BlockedBy(W, A.Stems); !B.empty())
    return "a form of the blocked \"" + B + "\"";
  if (NameList.count(W)) return "on the list of names";
  if (Reject.count(W)) return "on the list of words left out";
  // Returns before Common is incremented, so CommonCount stays the number of distinct common
  // words.
  if (!Seen.insert(W).second) return "";  // an authored repeat is harmless
  List.push_back(W);
  ++Common;
  return "";
}

// The first failing rule decides: with MinLength 3, "ab" is Length although it has a vowel, and
// "xyz" is NotLetters before its length is checked.
Verdict Builder::Spelling(std::string_view W) const {
  if (!PolishLetters(W)) return Verdict::NotLetters;
  if (W.size() < Opt.MinLength || W.size() > 12) return Verdict::Length;
  if (LooksForeign(W)) return Verdict::Foreign;
  if (!HasVowel(W)) return Verdict::NoVowel;
  if (HasOddRepeat(W)) return Verdict::Repeated;
  return Verdict::Taken;
}

Verdict Builder::AddFrequent(const std::string& W, const Analysis& A) {
  if (const Verdict V = Spelling(W); V != Verdict::Taken) return V;
  if (!A.Known) return Verdict::Unknown;
  // Each word a lemma removes is recorded under that lemma for the report.
  if (const std::string B = Block.BlockedBy(W, A.Stems); !B.empty()) {
    Removed[B].push_back(W);
    return Verdict::Blocked;
  }
  // Both conditions must hold: a word on the names list that the dictionary does not know as a
  // name is still taken.
  if (A.Name && NameList.count(W)) return Verdict::Name;
  if (Reject.count(W)) return Verdict::Rejected;
  // Catches a frequent word that is already a common word or appeared earlier in the frequency
  // list.
  if (!Seen.insert(W).second) return Verdict::Duplicate;
  List.push_back(W);
  return Verdict::Taken;
}

bool ParseFrequencies(std::string_view Text, double MinZipf, std::vector<Frequent>& Out, std::string& Error) {
  std::size_t Start = 0;
  int N = 0;
  // N counts every line, including comments and blank lines, so the error gives the line number as
  // the file has it.
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) End = Text.size();
    std::string_view L = Text.substr(Start, End - Start);
    Start = End + 1;
    ++N;
    // The CR is dropped first, so CR LF files parse and "5.2\r" does not fail strtod's end check.
    if (!L.empty() && L.back() == '\r') L.remove_suffix(1);
    if (L.empty() || L[0] == '#') continue;
    const std::size_t Tab = L.find('\t');
    const std::string Number(Tab == std::string_view::npos ? std::string_view() : L.substr(Tab + 1));
    char* Rest = nullptr;
    const double Z = std::strtod(Number.c_str(), &Rest);
    // Rejects "\t5" (no word), "kot" (no tab), "kot\t" (no number) and "kot\t5x" (text after the
    // number); "kot\t5.2" gives Z = 5.2.
    if (Tab == 0 || Tab == std::string_view::npos || Number.empty() || *Rest != '\0' ||
        !IsValidUtf8(L.substr(0, Tab))) {
      Error = "line " + std::to_string(N) + " is not \"word<TAB>frequency\"";
      return false;
    }
    // The list is sorted by falling frequency, so the first word below the threshold ends reading,
    // and the lines after it are not checked.
    if (Z < MinZipf) break;
    Out.push_back({Utf8ToCp1250(L.substr(0, Tab)), Z});
  }
  return true;
}

std::string RenderUtf8(const std::vector<std::string>& Words) {
  std::string Out;
  // Each word is converted back to UTF-8 and ends with LF.
  for (const std::string& W : Words) Out += Cp1250ToUtf8(W) + "\n";
  return Out;
}

std::string Render(const std::vector<std::string>& Words) {
  std::string Out;
  for (const std::string& W : Words) {
    Out += W;
    // CR LF follows every word, the last one included.
    Out += "\r\n";
  }
  return Out;
}

}  // namespace wordlist
