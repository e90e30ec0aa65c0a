/*
 * Asks the hunspell program about Polish words through a shell pipe. Stem writes the words as
 * UTF-8 into a temporary file, runs "hunspell -s" on it and reads back one block per word: it is
 * known if the block lists lemmas. AnalyseWords asks about each word three times, as given,
 * capitalized and in capitals, all in one run. It uses the second and third answers to mark names
 * and abbreviations. DictionaryForms expands the installed dictionary with unmunch and keeps the
 * lower-case forms as CP1250.
 */
#include "tools/wordlist/hunspell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/cp1250.h"

namespace wordlist {

namespace {

namespace fs = std::filesystem;

// hunspell -s over Words: one analysis per word, or a state other than Ready with Error set.
DictionaryState Stem(const std::vector<std::string>& Words, std::vector<Analysis>& Out, std::string& Error) {
  // The file name holds the process id. The file is removed once hunspell has been read, or when
  // it cannot be started.
  const fs::path Tmp = fs::temp_directory_path() / ("vx-words-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream F(Tmp, std::ios::binary | std::ios::trunc);
    for (const std::string& W : Words) F << Cp1250ToUtf8(W) << "\n";
    if (!F) {
      Error = "cannot write " + Tmp.string();
      return DictionaryState::Failed;
    }
  }
  // Every input line gives one block of lines ended by an empty line: "word lemma" for each lemma
  // of a known word, the word alone for an unknown one.
  const std::string Cmd = "hunspell -d pl_PL -i utf-8 -s < '" + Tmp.string() + "' 2>&1";
  std::vector<Analysis> Got;
  std::string First;
  FILE* P = ::popen(Cmd.c_str(), "r");
  if (!P) {
    fs::remove(Tmp);
    Error = "cannot start hunspell";
    return DictionaryState::Failed;
  }
  Analysis Cur;
  bool Open = false;
  std::string Line;
  char Buf[4096];
  // fgets returns at most 4095 characters at a time, so a longer line is gathered in Line until
  // its newline arrives.
  while (std::fgets(Buf, sizeof Buf, P)) {
    Line += Buf;
    if (Line.empty() || Line.back() != '\n') continue;
    Line.pop_back();
    // The first line read is kept; error messages quote it, since hunspell's own complaints arrive
    // through 2>&1.
    if (First.empty()) First = Line;
    if (Line.empty()) {
      if (Open) Got.push_back(Cur);
      Cur = Analysis();
      Open = false;
    } else {
      Open = true;
      const std::size_t Sp = Line.find(' ');
      // A line with a blank is "word lemma". A line without one is an unknown word, whose block
      // still counts, with Known left false.
      if (Sp != std::string::npos) {
        Cur.Known = true;
        Cur.Stems.push_back(Utf8ToCp1250(Line.substr(Sp + 1)));
      }
    }
    Line.clear();
  }
  if (Open) Got.push_back(Cur);
  const int Rc = ::pclose(P);
  fs::remove(Tmp);
  // A failing run whose first line names pl_PL means the dictionary is missing rather than the
  // program.
  if (Rc != 0 && First.find("pl_PL") != std::string::npos) {
    Error = "the Polish dictionary is not installed (package hunspell-pl): " + First;
    return DictionaryState::NoDictionary;
  }
  // With a count mismatch the answers cannot be paired with the words, so Out is left as it was
  // and only Error is set.
  if (Got.size() != Words.size()) {
    Error = "hunspell answered for " + std::to_string(Got.size()) + " of " + std::to_string(Words.size()) +
            " words" + (First.empty() ? std::string() : ": " + First);
    return DictionaryState::Failed;
  }
  Out = std::move(Got);
  return DictionaryState::Ready;
}

bool IsUpper(char C) {
  // A character is upper case exactly when lower-casing changes it, so digits and punctuation
  // never are.
  return Cp1250LoCase(C) != C;
}

}  // namespace

DictionaryState AnalyseWords(const std::vector<std::string>& Words, std::vector<Analysis>& Out,
                             std::string& Error) {
  Out.clear();
  if (std::system("hunspell -v >/dev/null 2>&1") != 0) {
    Error = "hunspell is not installed (packages hunspell and hunspell-pl, scripts/install-deps.sh)";
    return DictionaryState::NoProgram;
  }
  // The words as they are, with a capital (a name's lemma begins with one) and in capitals (an
  // abbreviation's lemma is written so).
  std::vector<std::string> Ask = Words;
  for (const std::string& W : Words) {
    std::string Cap = W;
    if (!Cap.empty()) Cap[0] = Cp1250UpCase(Cap[0]);
    Ask.push_back(Cap);
  }
  for (const std::string& W : Words) {
    std::string Up = W;
    for (char& C : Up) C = Cp1250UpCase(C);
    Ask.push_back(Up);
  }
  std::vector<Analysis> All;
  const DictionaryState State = Stem(Ask, All, Error);
  if (State != DictionaryState::Ready) return State;
  const std::size_t N = Words.size();
  for (std::size_t I = 0; I < N; ++I) {
    Analysis A = All[I];
    for (const std::string& S : All[N + I].Stems)
      if (!S.empty() && IsUpper(S[0]) && (S.size() < 2 || !IsUpper(S[1]))) A.Name = true;
    for (const std::string& S : All[2 * N + I].Stems)
      if (S.size() >= 2 && IsUpper(S[0]) && IsUpper(S[1])) A.Name = true;
    Out.push_back(std::move(A));
  }
  return DictionaryState::Ready;
}

DictionaryState DictionaryForms(std::vector<std::string>& Out, std::string& Error) {
  Out.clear();
  const std::string Dic = "/usr/share/hunspell/pl_PL.dic", Aff = "/usr/share/hunspell/pl_PL.aff";
  if (!fs::exists(Dic) || !fs::exists(Aff)) {
    Error = "the Polish dictionary is not installed (package hunspell-pl)";
    return DictionaryState::NoDictionary;
  }
  if (std::system("command -v unmunch >/dev/null 2>&1") != 0) {
    Error = "unmunch is not installed (package hunspell-tools, scripts/install-deps.sh)";
    return DictionaryState::NoProgram;
  }
  // The dictionary's files are in the character set its affix file names.
  std::string Set = "UTF-8";
  {
    std::ifstream In(Aff);
    for (std::string L; std::getline(In, L);)
      if (L.rfind("SET ", 0) == 0) {
        // "SET ISO8859-2\r" gives "ISO8859-2". The first SET line wins, and without one the set
        // stays UTF-8.
        Set = L.substr(4);
        while (!Set.empty() && (Set.back() == '\r' || Set.back() == ' ')) Set.pop_back();
        break;
      }
  }
  // Set goes unquoted into a shell command, so only letters, digits, '-' and '_' are accepted.
  if (Set.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
      std::string::npos) {
    Error = Aff + ": the character set \"" + Set + "\" is not one iconv can be given";
    return DictionaryState::Failed;
  }
  const std::string Cmd =
      "unmunch '" + Dic + "' '" + Aff + "' 2>/dev/null | iconv -c -f " + Set + " -t UTF-8";
  FILE* P = ::popen(Cmd.c_str(), "r");
  if (!P) {
    Error = "cannot start unmunch";
    return DictionaryState::Failed;
  }
  std::string Line;
  char Buf[4096];
  while (std::fgets(Buf, sizeof Buf, P)) {
    Line += Buf;
    if (Line.back() != '\n') continue;
    Line.pop_back();
    const std::string W = Utf8ToCp1250(Line);
    Line.clear();
    // Forms starting with a capital are names and are left out.
    if (W.empty() || IsUpper(W[0])) continue;
    Out.push_back(W);
  }
  // A failed unmunch or an empty result leaves Out empty.
  if (::pclose(P) != 0 || Out.empty()) {
    Error = "unmunch gave no words of " + Dic;
    Out.clear();
    return DictionaryState::Failed;
  }
  return DictionaryState::Ready;
}

}  // namespace wordlist
