#include "tools/wordlist/hunspell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/cp1250.h"

namespace wordlist {

DictionaryState AnalyseWords(const std::vector<std::string>& Words, std::vector<Analysis>& Out,
                             std::string& Error) {
  Out.clear();
  if (std::system("hunspell -v >/dev/null 2>&1") != 0) {
    Error = "hunspell is not installed (packages hunspell and hunspell-pl, scripts/install-deps.sh)";
    return DictionaryState::NoProgram;
  }
  namespace fs = std::filesystem;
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
  while (std::fgets(Buf, sizeof Buf, P)) {
    Line += Buf;
    if (Line.empty() || Line.back() != '\n') continue;
    Line.pop_back();
    if (First.empty()) First = Line;
    if (Line.empty()) {
      if (Open) Got.push_back(Cur);
      Cur = Analysis();
      Open = false;
    } else {
      Open = true;
      const std::size_t Sp = Line.find(' ');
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
  if (Rc != 0 && First.find("pl_PL") != std::string::npos) {
    Error = "the Polish dictionary is not installed (package hunspell-pl): " + First;
    return DictionaryState::NoDictionary;
  }
  if (Got.size() != Words.size()) {
    Error = "hunspell answered for " + std::to_string(Got.size()) + " of " + std::to_string(Words.size()) +
            " words" + (First.empty() ? std::string() : ": " + First);
    return DictionaryState::Failed;
  }
  Out = std::move(Got);
  return DictionaryState::Ready;
}

}  // namespace wordlist
