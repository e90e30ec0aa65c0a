// Every event handler of the screens, the data module and the games sets the error-log section to
// its own name before it works, so that a report names the step that failed. An event handler is
// a method that takes the sender (TObject*), or the method that a component's event (OnXxx) calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TDefinition {
  std::string File;
  std::string FirstStatement;
};

// The methods that may go without a section of their own, and why.
const std::map<std::string, std::string> kExempt = {
    {"TGameScene::HookMessage",
     "sees every message while a game runs and hands the keys to the scene's key handlers, which set "
     "their sections"},
};

std::vector<std::string> ReadLines(const fs::path& File) {
  std::ifstream In(File, std::ios::binary);
  std::vector<std::string> Lines;
  for (std::string L; std::getline(In, L);) {
    if (!L.empty() && L.back() == '\r') L.pop_back();
    Lines.push_back(L);
  }
  return Lines;
}

std::string Trimmed(const std::string& S) {
  const size_t B = S.find_first_not_of(" \t");
  if (B == std::string::npos) return "";
  return S.substr(B, S.find_last_not_of(" \t") - B + 1);
}

bool EndsWith(const std::string& S, char C) {
  const std::string T = Trimmed(S);
  return !T.empty() && T.back() == C;
}

TEST(HandlerSections, EveryHandlerSetsItsSectionFirst) {
  // A method definition begins at the start of a line: "void TForm1::Button1Click(TObject*) {".
  const std::regex Definition(R"(^(?:[^ \t/#].*?[ *&])?(T\w+)::(~?\w+)\((.*)$)");
  // A component event bound to a method: "Button1->OnClick = [this](TObject* S) { Button1Click(S); };".
  const std::regex Binding(R"(\bOn\w+\s*=\s*\[[^\]]*\]\s*\([^)]*\)\s*\{\s*(\w+)\s*\()");
  std::map<std::string, std::vector<TDefinition>> Definitions;  // "TClass::Method"
  std::set<std::string> Handlers;
  size_t Files = 0;
  for (const char* Folder : {"app", "tutor", "skinpages", "games"}) {
    for (const auto& E : fs::directory_iterator(fs::path(VX_SOURCE_DIR) / Folder)) {
      if (E.path().extension() != ".cpp") continue;
      ++Files;
      const std::vector<std::string> Lines = ReadLines(E.path());
      std::string Enclosing;  // the class of the method the lines belong to
      for (size_t I = 0; I < Lines.size(); ++I) {
        std::smatch M;
        if (std::regex_match(Lines[I], M, Definition) && !EndsWith(Lines[I], ';')) {
          std::string Signature = Lines[I];
          size_t J = I;
          while (J + 1 < Lines.size() && !EndsWith(Lines[J], '{') && !EndsWith(Lines[J], ';'))
            Signature += Lines[++J];
          if (EndsWith(Lines[J], '{')) {
            const std::string Name = M[1].str() + "::" + M[2].str();
            Enclosing = M[1];
            size_t K = J + 1;
            while (K < Lines.size() && Trimmed(Lines[K]).empty()) ++K;
            Definitions[Name].push_back(
                {E.path().filename().string(), K < Lines.size() ? Trimmed(Lines[K]) : ""});
            const std::string Params = Signature.substr(Signature.find('(') + 1);
            if (Params.find("TObject*") != std::string::npos) Handlers.insert(Name);
          }
          I = J;
        }
        for (std::sregex_iterator B(Lines[I].begin(), Lines[I].end(), Binding), End; B != End; ++B)
          if ((*B)[1] != "SetErrorSection" && !Enclosing.empty())
            Handlers.insert(Enclosing + "::" + (*B)[1].str());
      }
    }
  }
  ASSERT_GT(Files, 20u);
  ASSERT_GT(Handlers.size(), 100u);  // the scan found the handlers at all
  for (const std::string& H : Handlers) {
    if (kExempt.count(H)) continue;
    const auto It = Definitions.find(H);
    if (It == Definitions.end()) continue;  // a method of a base class outside these folders
    const std::string Class = H.substr(0, H.find("::"));
    for (const TDefinition& D : It->second) {
      const bool Named = D.FirstStatement.rfind("SetErrorSection(\"" + Class + ".", 0) == 0 ||
                         D.FirstStatement.rfind("SetErrorSection(ClassName() + \".", 0) == 0;
      EXPECT_TRUE(Named) << D.File << ": " << H << " begins with: " << D.FirstStatement;
    }
  }
}

}  // namespace
