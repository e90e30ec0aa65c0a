// vx-wordlist: the word list of the word exercises and the gallery.
//
//   vx-wordlist make --frequencies FILE --common FILE --blocked FILE --rejected FILE
//                    [--names FILE] --min-zipf Z (--out FILE | --compare FILE) [--min N]
//       Makes the list (UTF-8, one word a line): our common words first, then every frequent
//       word that passes the rules, most frequent first. Prints how many words each rule removed
//       and the words each blocked lemma removed. --names lists the words the review found read
//       as names or abbreviations in lower case; each must be one the dictionary knows as such.
//       With --compare it writes nothing and fails when the given list differs from the one the
//       sources make (the list was not regenerated). Needs hunspell and hunspell-pl; returns 77
//       when they are missing.
//   vx-wordlist convert --list FILE --out FILE
//       The committed list as the program reads it: CP1250 with CR LF. Every line must be one
//       lower-case typable word.
//
// The input files are UTF-8. A common word that cannot be in the list (misspelt, blocked, left out)
// is an authoring error: the tool names it and fails, so a slip cannot pass silently.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/cp1250.h"
#include "tools/wordlist/hunspell.h"
#include "tools/wordlist/wordlist.h"

namespace {

constexpr int kSkip = 77;

bool ReadFile(const std::string& Path, std::string& Out) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  std::ostringstream S;
  S << In.rdbuf();
  Out = S.str();
  return true;
}

bool WriteFile(const std::string& Path, const std::string& Text) {
  const std::string Tmp = Path + ".tmp";
  {
    std::ofstream F(Tmp, std::ios::binary | std::ios::trunc);
    F.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    if (!F) {
      std::cerr << "vx-wordlist: cannot write " << Tmp << "\n";
      return false;
    }
  }
  if (std::rename(Tmp.c_str(), Path.c_str()) != 0) {
    std::cerr << "vx-wordlist: cannot rename " << Tmp << " to " << Path << "\n";
    return false;
  }
  return true;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  std::string L;
  while (std::getline(In, L)) {
    if (!L.empty() && L.back() == '\r') L.pop_back();
    Out.push_back(L);
  }
  return Out;
}

int Usage() {
  std::cerr << "usage: vx-wordlist make --frequencies FILE --common FILE --blocked FILE --rejected FILE\n"
               "                        [--names FILE] --min-zipf Z (--out FILE | --compare FILE) [--min N]\n"
               "       vx-wordlist convert --list FILE --out FILE\n";
  return 2;
}

int Convert(std::map<std::string, std::string>& Arg) {
  std::string Text;
  if (!ReadFile(Arg["--list"], Text)) {
    std::cerr << "vx-wordlist: cannot read the word list " << Arg["--list"] << "\n";
    return 1;
  }
  std::vector<std::string> Words;
  int N = 0, Bad = 0;
  for (const std::string& L : SplitLines(Text)) {
    ++N;
    const std::string W = Utf8ToCp1250(L);
    if (!IsValidUtf8(L) || !wordlist::IsTypableWord(W)) {
      std::cerr << Arg["--list"] << ":" << N << ": not a lower-case typable word: \"" << L << "\"\n";
      ++Bad;
      continue;
    }
    Words.push_back(W);
  }
  if (Bad) return 1;
  if (Words.empty()) {
    std::cerr << "vx-wordlist: " << Arg["--list"] << " holds no words\n";
    return 1;
  }
  return WriteFile(Arg["--out"], wordlist::Render(Words)) ? 0 : 1;
}

int Make(std::map<std::string, std::string>& Arg) {
  std::string Freq, Common, Blocked, Rejected;
  for (auto [Key, Into] : {std::pair{"--frequencies", &Freq}, std::pair{"--common", &Common},
                           std::pair{"--blocked", &Blocked}, std::pair{"--rejected", &Rejected}}) {
    if (!ReadFile(Arg[Key], *Into)) {
      std::cerr << "vx-wordlist: cannot read " << Arg[Key] << " (" << Key << ")\n";
      return 1;
    }
  }
  std::string NamesText;
  if (Arg.count("--names") && !ReadFile(Arg["--names"], NamesText)) {
    std::cerr << "vx-wordlist: cannot read " << Arg["--names"] << " (--names)\n";
    return 1;
  }
  const std::set<std::string> Names = wordlist::ParseWordSet(NamesText);
  char* End = nullptr;
  const double MinZipf = std::strtod(Arg["--min-zipf"].c_str(), &End);
  if (Arg["--min-zipf"].empty() || *End != '\0') return Usage();

  std::vector<wordlist::Frequent> Frequent;
  std::string Error;
  if (!wordlist::ParseFrequencies(Freq, MinZipf, Frequent, Error)) {
    std::cerr << Arg["--frequencies"] << ": " << Error << "\n";
    return 1;
  }
  std::vector<std::string> CommonWords;
  for (const std::string& L : SplitLines(Common)) {
    const std::size_t B = L.find_first_not_of(" \t");
    if (B == std::string::npos || L[B] == '#') continue;
    CommonWords.push_back(Utf8ToCp1250(L.substr(B, L.find_last_not_of(" \t") - B + 1)));
  }

  // One run of the dictionary over every word the rules will ask about.
  std::vector<std::string> Ask = CommonWords;
  for (const wordlist::Frequent& F : Frequent) Ask.push_back(F.Word);
  Ask.insert(Ask.end(), Names.begin(), Names.end());
  std::vector<wordlist::Analysis> Analyses;
  const wordlist::DictionaryState State = wordlist::AnalyseWords(Ask, Analyses, Error);
  if (State != wordlist::DictionaryState::Ready) {
    std::cerr << "vx-wordlist: " << Error << "\n";
    return State == wordlist::DictionaryState::Failed ? 1 : kSkip;
  }

  wordlist::Blocklist Block;
  Block.Parse(Blocked);
  wordlist::Builder B(Block, wordlist::ParseWordSet(Rejected), {}, Names);
  int Bad = 0;
  // A name the dictionary does not know as one belongs to the words left out by the review.
  std::size_t At = CommonWords.size() + Frequent.size();
  for (const std::string& W : Names)
    if (!Analyses[At++].Name) {
      std::cerr
          << Arg["--names"] << ": \"" << Cp1250ToUtf8(W)
          << "\": the dictionary knows it as no name or abbreviation (put it among the words left out)\n";
      ++Bad;
    }
  for (std::size_t I = 0; I < CommonWords.size(); ++I) {
    const std::string Why = B.AddCommon(CommonWords[I], Analyses[I]);
    if (!Why.empty()) {
      std::cerr << Arg["--common"] << ": \"" << Cp1250ToUtf8(CommonWords[I]) << "\": " << Why << "\n";
      ++Bad;
    }
  }
  if (Bad) return 1;
  std::map<wordlist::Verdict, long> Count;
  for (std::size_t I = 0; I < Frequent.size(); ++I)
    ++Count[B.AddFrequent(Frequent[I].Word, Analyses[CommonWords.size() + I])];

  const auto& Words = B.Words();
  std::cout << "vx-wordlist: " << Frequent.size() << " frequent words of Zipf " << MinZipf
            << " or more read\n";
  for (wordlist::Verdict V :
       {wordlist::Verdict::NotLetters, wordlist::Verdict::Length, wordlist::Verdict::Foreign,
        wordlist::Verdict::NoVowel, wordlist::Verdict::Repeated, wordlist::Verdict::Unknown,
        wordlist::Verdict::Blocked, wordlist::Verdict::Name, wordlist::Verdict::Rejected,
        wordlist::Verdict::Duplicate})
    std::cout << "  removed, " << wordlist::VerdictName(V) << ": " << Count[V] << "\n";
  std::cout << "  taken: " << Count[wordlist::Verdict::Taken] << "\n"
            << "vx-wordlist: " << Words.size() << " words (" << B.CommonCount() << " common, "
            << Count[wordlist::Verdict::Taken] << " frequent)\n";
  for (const auto& [Lemma, Removed] : B.BlockedWords()) {
    std::cout << "  blocked " << Cp1250ToUtf8(Lemma) << ":";
    for (const std::string& W : Removed) std::cout << " " << Cp1250ToUtf8(W);
    std::cout << "\n";
  }
  const long Min = Arg.count("--min") ? std::atol(Arg["--min"].c_str()) : 1;
  if (static_cast<long>(Words.size()) < Min) {
    std::cerr << "vx-wordlist: only " << Words.size() << " words, at least " << Min << " are needed\n";
    return 1;
  }
  const std::string Text = wordlist::RenderUtf8(Words);
  if (Arg.count("--compare")) {
    std::string Have;
    if (!ReadFile(Arg["--compare"], Have)) {
      std::cerr << "vx-wordlist: cannot read " << Arg["--compare"] << "\n";
      return 1;
    }
    if (Have == Text) {
      std::cout << Arg["--compare"] << " is the list the sources make\n";
      return 0;
    }
    const auto A = SplitLines(Have), M = SplitLines(Text);
    std::size_t I = 0;
    while (I < A.size() && I < M.size() && A[I] == M[I]) ++I;
    std::cerr << Arg["--compare"] << ":" << I + 1 << ": differs from the list the sources make (\""
              << (I < A.size() ? A[I] : "") << "\" where the sources give \"" << (I < M.size() ? M[I] : "")
              << "\"); run vx-wordlist make again (see content/words/README.md)\n";
    return 1;
  }
  return WriteFile(Arg["--out"], Text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string Mode = argv[1];
  std::map<std::string, std::string> Arg;
  if (argc % 2 != 0) return Usage();
  for (int i = 2; i + 1 < argc; i += 2) Arg[argv[i]] = argv[i + 1];
  if (Mode == "convert" && Arg.count("--list") && Arg.count("--out")) return Convert(Arg);
  if (Mode == "make" && Arg.count("--frequencies") && Arg.count("--common") && Arg.count("--blocked") &&
      Arg.count("--rejected") && Arg.count("--min-zipf") && (Arg.count("--out") || Arg.count("--compare")))
    return Make(Arg);
  return Usage();
}
