// What the help pages, the about page, the tips and the metainfo say of the letters of the
// exercise generator and of the games is read from their text and held against the pages the
// program builds: a page may promise a choice of letters, or letters the program picks from the
// learner's weakest keys, only while the page has a control that is enabled for it, and the pages
// that name the letters name the ones the program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/SelectForm.h"
#include "controls/spinedit.h"
#include "games/GameSelect.h"
#include "platform/core/classes.h"
#include "platform/core/cp1250.h"
#include "platform/gui/stdctrls.h"
#include "tutor/Dictionary.h"
#include "tutor/WeakKeys.h"

namespace {

std::string ReadContent(const std::string& Relative) {
  std::ifstream In(std::string(VX_SOURCE_DIR) + "/content/" + Relative, std::ios::binary);
  EXPECT_TRUE(In.good()) << Relative;
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The sentences of an HTML page (UTF-8) without its tags, blanks collapsed; the text of each
// <tt> element kept between "[[" and "]]", where the pages write letters to type.
std::vector<std::string> Sentences(std::string Html) {
  Html = std::regex_replace(Html, std::regex("<head>[\\s\\S]*?</head>", std::regex::icase), " ");
  Html = std::regex_replace(Html, std::regex("<tt>", std::regex::icase), "[[");
  Html = std::regex_replace(Html, std::regex("</tt>", std::regex::icase), "]]");
  // A heading, paragraph, item or cell ends a sentence as its full stop does.
  Html = std::regex_replace(
      Html, std::regex("</?(h[1-6]|p|li|ul|ol|table|tr|td|th|div|br)\\b[^>]*>", std::regex::icase), ". ");
  Html = std::regex_replace(Html, std::regex("<[^>]*>"), " ");
  Html = std::regex_replace(Html, std::regex("\\s+"), " ");
  std::vector<std::string> Out;
  const std::regex End("[.!?](\\s|$)");
  for (std::sregex_token_iterator I(Html.begin(), Html.end(), End, -1), E; I != E; ++I) {
    const std::string S = std::regex_replace(I->str(), std::regex("^ +| +$"), "");
    if (!S.empty()) Out.push_back(S);
  }
  return Out;
}

bool Has(const std::string& Sentence, const char* Pattern) {
  return std::regex_search(Sentence, std::regex(Pattern, std::regex::icase));
}

// The characters a sentence writes inside its <tt> elements.
std::set<char> TypedLetters(const std::string& Sentence) {
  std::set<char> Out;
  const std::regex Tt("\\[\\[([^\\]]*)\\]\\]");
  for (std::sregex_iterator I(Sentence.begin(), Sentence.end(), Tt), E; I != E; ++I)
    for (char C : (*I)[1].str()) Out.insert(C);
  return Out;
}

std::set<char> Letters(const std::string& Keys) {
  return std::set<char>(Keys.begin(), Keys.end());
}

std::string Text(const std::set<char>& Set) {
  return std::string(Set.begin(), Set.end());
}

// Every help page, the about page among them, every tip, and the description of the software
// centres.
std::vector<std::string> HelpFiles() {
  std::vector<std::string> Out{"desktop/org.example.zorbelin.vx.metainfo.xml.in"};
  for (const char* Dir : {"help", "tips"})
    for (const auto& E : std::filesystem::directory_iterator(std::string(VX_SOURCE_DIR) + "/content/" + Dir))
      if (E.path().extension() == ".htm")
        Out.push_back(std::string(Dir) + "/" + E.path().filename().string());
  return Out;
}

struct TProgramLetters {
  bool Choosable = false;     // some control lets the learner choose or add letters
  bool FromWeakKeys = false;  // some control lets the letters come from the weakest keys
  std::string GeneratorAllowed, GeneratorEmphasis;
  std::string GalleryAllowed, GalleryPreferred, BomberAllowed, BomberPreferred;
};

// The letters as the exercise selection's generator and the games page start them.
TProgramLetters ProgramLetters() {
  TProgramLetters L;
  auto Select = std::make_unique<TSelectForm>(nullptr);
  auto Games = std::make_unique<TGameSelectForm>(nullptr);
  for (TControl* C : std::vector<TControl*>{
           Select->RadioAll, Select->RadioDone, Select->Edit1, Select->Edit2, Select->RadioAllOld,
           Games->RadioAll, Games->RadioDone, Games->RadioEqual, Games->Edit3, Games->Edit4,
           Games->RadioBomAll, Games->RadioBomDone, Games->RadioBomEqual, Games->Edit6, Games->Edit5})
    L.Choosable = L.Choosable || C->Enabled();
  for (TControl* C : std::vector<TControl*>{Select->RadioSuggest, Games->RadioPref, Games->RadioBomPref})
    L.FromWeakKeys = L.FromWeakKeys || C->Enabled();
  // The generator's start takes the letters of the edits beside the two checked choices.
  EXPECT_TRUE(Select->RadioButton5->Checked() && Select->RadioOther->Checked());
  L.GeneratorAllowed = WithoutBlanks(Select->Edit1->Text() + kHomeRowKeys);
  L.GeneratorEmphasis = Select->Edit2->Text();
  Games->Notebook->SetActivePage("1");
  Games->LetterSets(L.GalleryAllowed, L.GalleryPreferred);
  Games->Notebook->SetActivePage("0");
  Games->LetterSets(L.BomberAllowed, L.BomberPreferred);
  return L;
}

}  // namespace

TEST(HelpPromises, NoPagePromisesAChoiceOfLettersOrWeakKeysThatTheProgramDoesNotOffer) {
  const TProgramLetters L = ProgramLetters();
  // A sentence about letters or keys that offers to choose or add them, or says the program picks
  // them from the weakest keys (a sentence that says they cannot be changed offers nothing).
  struct TPromise {
    const char* What;
    const char* Verb;
    bool Offered;
  };
  const TPromise Promises[] = {
      {"letters to choose or add",
       "dopisa|dodaj[^.]* liter|dodanymi literami|wybranych liter|wybierz[^.]* "
       "liter|zmieni[^.]* zestaw|w polu inne",
       L.Choosable},
      {"letters picked from the weakest keys",
       "proponuj|sugeruj|podsuwa|dopasowan|ułoży dla nich|z najsłabszych klawiszy", L.FromWeakKeys}};
  int Pages = 0;
  for (const std::string& Page : HelpFiles()) {
    ++Pages;
    for (const std::string& S : Sentences(ReadContent(Page))) {
      if (!Has(S, "liter|klawisz|zestaw") || Has(S, "nie można")) continue;
      for (const TPromise& P : Promises)
        EXPECT_TRUE(P.Offered || !Has(S, P.Verb))
            << Page << " promises " << P.What << ", which the program does not offer: \"" << S << "\"";
    }
  }
  EXPECT_GT(Pages, 40);
}

TEST(HelpPromises, TheGeneratorAndGamePagesNameTheLettersTheProgramUses) {
  const TProgramLetters L = ProgramLetters();
  // Each page names its allowed letters in the sentence with the first phrase, and the emphasised
  // ones in the sentence with the second (none: the page names one set, which is both).
  struct TNamed {
    const char* Page;
    const char* AllowedPhrase;
    const char* PreferredPhrase;
    std::string Allowed, Preferred;
  };
  const TNamed Cases[] = {
      {"help/help_exerc_1.htm", "składa się z liter", "najwięcej", L.GeneratorAllowed, L.GeneratorEmphasis},
      {"help/help_games_1.htm", "składają się z liter", "najwięcej", L.GalleryAllowed, L.GalleryPreferred},
      {"help/help_games_0.htm", "na bombach są litery", nullptr, L.BomberAllowed, L.BomberPreferred}};
  for (const TNamed& C : Cases) {
    SCOPED_TRACE(C.Page);
    const std::vector<std::string> Said = Sentences(ReadContent(C.Page));
    auto Named = [&Said](const char* Phrase) {
      for (const std::string& S : Said)
        if (Has(S, Phrase)) return Text(TypedLetters(S));
      ADD_FAILURE() << "no sentence names the letters with \"" << Phrase << "\"";
      return std::string();
    };
    EXPECT_EQ(Named(C.AllowedPhrase), Text(Letters(C.Allowed)));
    EXPECT_EQ(C.PreferredPhrase ? Named(C.PreferredPhrase) : Text(Letters(C.Allowed)),
              Text(Letters(C.Preferred)));
  }
}

// The generator page gives an exercise's length in what the generators count: the number beside
// "ilość liter" is a count of words for an exercise of words (100 of them make some 520
// characters) and of letters for one of random letters. Each "od N do M" and its unit in the
// page's sentence on the length must span the spin edit's range, and each kind of exercise made
// at both ends of the range, counted in a unit the sentence names, must come near the number
// asked for (a line break adds a word; blanks and line breaks are characters); a unit that fits
// no kind is wrong.
TEST(HelpPromises, TheGeneratorPageGivesTheLengthInWhatTheGeneratorsCount) {
  const TProgramLetters L = ProgramLetters();
  auto Select = std::make_unique<TSelectForm>(nullptr);
  const int Min = static_cast<int>(Select->VxSpinEdit1->MinValue());
  const int Max = static_cast<int>(Select->VxSpinEdit1->MaxValue());
  TStringList Words;
  Words.SetText(Utf8ToCp1250(ReadContent("words/words.txt")));
  // An exercise's lines counted in a unit of the page.
  const auto Counted = [](const TStringList& Lines, const std::string& Unit) {
    int Words = 0, Letters = 0, Characters = 0;
    for (int I = 0; I < Lines.Count(); ++I) {
      const std::string& Line = Lines.Strings(I);
      Characters += static_cast<int>(Line.size()) + (I + 1 < Lines.Count() ? 1 : 0);
      for (std::size_t C = 0; C < Line.size(); ++C) {
        Letters += Line[C] != ' ';
        Words += Line[C] != ' ' && (C == 0 || Line[C - 1] == ' ');
      }
    }
    if (std::regex_match(Unit, std::regex("słów|słowa|słowo"))) return Words;
    if (std::regex_match(Unit, std::regex("liter|litery|litera"))) return Letters;
    if (std::regex_match(Unit, std::regex("znaków|znaki|znak"))) return Characters;
    ADD_FAILURE() << "a unit the test does not know: " << Unit;
    return -1;
  };
  const struct {
    const char* Kind;
    std::function<void(TStringList*, int)> Make;
  } Kinds[] = {
      {"words",
       [&](TStringList* Out, int N) {
         GenerateWordsFrom(Words, Out, L.GeneratorAllowed, L.GeneratorEmphasis, N, 70);
       }},
      {"random letters",
       [&](TStringList* Out, int N) {
         GenerateLetters(Out, L.GeneratorAllowed, L.GeneratorEmphasis, N, 70);
       }},
  };
  std::vector<std::string> Units;
  for (const std::string& S : Sentences(ReadContent("help/help_exerc_1.htm"))) {
    if (!Has(S, "długość ćwiczenia")) continue;
    const std::regex Range("od (\\d+) do (\\d+) ([^ ,.;:]+)");
    for (std::sregex_iterator I(S.begin(), S.end(), Range), E; I != E; ++I) {
      EXPECT_EQ(std::stoi((*I)[1]), Min) << S;
      EXPECT_EQ(std::stoi((*I)[2]), Max) << S;
      Units.push_back((*I)[3]);
    }
  }
  ASSERT_FALSE(Units.empty()) << "no sentence on the exercise's length gives its range";
  std::set<std::string> Fitting;
  for (const auto& K : Kinds) {
    bool Fits = false;
    for (const std::string& Unit : Units) {
      bool Near = true;
      for (const int N : {Min, Max}) {
        TStringList Lines;
        K.Make(&Lines, N);
        const int Got = Counted(Lines, Unit);
        Near = Near && Got >= N && Got <= N + N / 5;
      }
      if (Near) Fitting.insert(Unit);
      Fits = Fits || Near;
    }
    EXPECT_TRUE(Fits) << "no unit the page names counts an exercise of " << K.Kind;
  }
  for (const std::string& Unit : Units)
    EXPECT_EQ(Fitting.count(Unit), 1u) << "\"" << Unit << "\" counts no kind of generated exercise";
}
