// Building the word list of the word generator.
//
// The list is our own common words (in their authored order) followed by the words Polish
// readers meet most often, taken from a frequency list, most frequent first. A frequent word is
// taken only when it is spelt as a Polish word of letters, the Polish dictionary (hunspell-pl)
// knows it, none of its lemmas is on the reviewed blocklist and the review did not leave it out.
// Words are CP1250 strings inside; the files are UTF-8.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace wordlist {

// The lower-case letters the default (Polish programmer's) layout types, in CP1250.
const std::string& TypableLetters();

// True when W (CP1250) has 2..12 characters, each one of TypableLetters().
bool IsTypableWord(std::string_view W);

// What the Polish dictionary says of one word: whether it knows it, the lemmas it relates the
// word to ("kota" -> "kota", "kot"), and whether it knows the word written with a capital as a
// form of a proper name ("jorku" -> "Jork") or in capitals as an abbreviation ("upa" -> "UPA").
// CP1250.
struct Analysis {
  bool Known = false;
  std::vector<std::string> Stems;
  bool Name = false;
};

// The reviewed blocklist (UTF-8 text, one entry a line; '#' begins a comment). An entry is a
// lemma: it blocks every word the dictionary stems to it, and a word spelt exactly like it. A
// line "+word" keeps that word although one of its lemmas is blocked (a word of innocent meaning
// that shares a form with a blocked one).
class Blocklist {
 public:
  void Parse(std::string_view Utf8Text);
  // The blocked entry that W (CP1250) is or stems to, or "" when there is none or W is kept.
  std::string BlockedBy(const std::string& W, const std::vector<std::string>& Stems) const;
  std::size_t Size() const { return Lemmas.size(); }

 private:
  std::set<std::string> Lemmas, Kept;
};

// Words of a UTF-8 list that allows several words a line and '#' comments, in CP1250.
std::set<std::string> ParseWordSet(std::string_view Utf8Text);

// Why a frequent word was not taken, in the order the rules are tried.
enum class Verdict {
  Taken,
  NotLetters,  // a character no Polish word has (q, v, x, capitals, digits, other alphabets)
  Length,      // fewer than MinLength or more than 12 letters
  Foreign,     // a spelling taken over from another language (sh, th, oo, ff ...)
  NoVowel,     // an abbreviation
  Repeated,    // an interjection or a typing of one: a doubled first letter, a letter three times
  Unknown,     // not in the Polish dictionary
  Blocked,     // one of its lemmas is on the blocklist
  Name,        // a name or an abbreviation written in lower case (the review's list of them)
  Rejected,    // left out by the review
  Duplicate,   // already in the list
};
const char* VerdictName(Verdict V);

struct Options {
  // Frequent words shorter than this are left out: the common list supplies the real short words,
  // and most short entries of a frequency list are abbreviations and letters of other languages.
  std::size_t MinLength = 3;
};

class Builder {
 public:
  // Names: the words that the review found read as a name or an abbreviation in lower case (a
  // child takes "warszawa" or "jorku" for a misspelling); each is left out where the dictionary
  // knows it as one (Analysis::Name).
  Builder(const Blocklist& B, std::set<std::string> Rejected, Options O = {},
          std::set<std::string> Names = {})
      : Block(B), Reject(std::move(Rejected)), NameList(std::move(Names)), Opt(O) {}
  // One of our common words; returns "" when taken (an authored repeat is ignored), else why it
  // cannot be in the list.
  std::string AddCommon(const std::string& W, const Analysis& A);
  // The spelling rules alone (the ones that need no dictionary).
  Verdict Spelling(std::string_view W) const;
  // A frequent word, after the common ones, with the dictionary's analysis of it.
  Verdict AddFrequent(const std::string& W, const Analysis& A);
  const std::vector<std::string>& Words() const { return List; }
  std::size_t CommonCount() const { return Common; }
  // The words each blocked entry removed, for the report.
  const std::map<std::string, std::vector<std::string>>& BlockedWords() const { return Removed; }

 private:
  const Blocklist& Block;
  std::set<std::string> Reject, NameList;
  Options Opt;
  std::vector<std::string> List;
  std::unordered_set<std::string> Seen;
  std::map<std::string, std::vector<std::string>> Removed;
  std::size_t Common = 0;
};

// Lines of a frequency list: "word<TAB>Zipf frequency", most frequent first; '#' lines are
// comments. Reading stops at the first word below MinZipf. False (with the line in Error) when a
// line is not of that form.
struct Frequent {
  std::string Word;  // CP1250
  double Zipf = 0;
};
bool ParseFrequencies(std::string_view Utf8Text, double MinZipf, std::vector<Frequent>& Out,
                      std::string& Error);

// The list as the committed source holds it: one word a line, UTF-8, LF.
std::string RenderUtf8(const std::vector<std::string>& Words);
// The list as the program reads it: one word a line, CP1250, CR LF.
std::string Render(const std::vector<std::string>& Words);

}  // namespace wordlist
