// The texts of every screen, dialog and game page come from the message table or the form
// translations: the sources of the program's pages and games hold no Polish text of their own,
// neither a literal with Polish letters nor one that repeats a text of the tables, every message
// they look up by id is in the table (a missing one would show the child its id), and no message
// box shows an exception's own words instead of the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadSource(const std::string& Relative) {
  std::ifstream In(std::string(VX_SOURCE_DIR) + "/" + Relative, std::ios::binary);
  EXPECT_TRUE(In.good()) << Relative;
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The lines of a file of the source tree, without their line ends.
std::vector<std::string> SourceLines(const std::string& Relative) {
  std::vector<std::string> Lines;
  std::istringstream In(ReadSource(Relative));
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
  }
  return Lines;
}

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string Trim(const std::string& S) {
  const auto B = S.find_first_not_of(" \t\r\n");
  if (B == std::string::npos) return "";
  return S.substr(B, S.find_last_not_of(" \t\r\n") - B + 1);
}

// A string literal of a C++ source as written (escapes not resolved), and the name of the call
// it is the first argument of ("" when it is not one).
struct TLiteral {
  std::string Text;
  std::string Call;
};

// The string literals of a C++ source, without comments and character literals.
std::vector<TLiteral> StringLiterals(const std::string& Src) {
  std::vector<TLiteral> Out;
  size_t I = 0;
  while (I < Src.size()) {
    if (Src.compare(I, 2, "//") == 0) {
      I = Src.find('\n', I);
      if (I == std::string::npos) break;
    } else if (Src.compare(I, 2, "/*") == 0) {
      I = Src.find("*/", I + 2);
      if (I == std::string::npos) break;
      I += 2;
    } else if (Src[I] == '"' || Src[I] == '\'') {
      const size_t Open = I;
      const char Quote = Src[I++];
      std::string Lit;
      while (I < Src.size() && Src[I] != Quote) {
        if (Src[I] == '\\' && I + 1 < Src.size()) Lit += Src[I++];
        Lit += Src[I++];
      }
      ++I;
      if (Quote != '"') continue;
      // The name before "(" before the literal, blanks between them allowed.
      size_t B = Open;
      while (B > 0 && std::isspace(static_cast<unsigned char>(Src[B - 1]))) --B;
      std::string Call;
      if (B > 0 && Src[B - 1] == '(') {
        size_t E = B - 1;
        while (E > 0 && std::isspace(static_cast<unsigned char>(Src[E - 1]))) --E;
        size_t N = E;
        while (N > 0 && (std::isalnum(static_cast<unsigned char>(Src[N - 1])) || Src[N - 1] == '_')) --N;
        Call = Src.substr(N, E - N);
      }
      Out.push_back({Lit, Call});
    } else {
      ++I;
    }
  }
  return Out;
}

// The values of the message table and of the form translations, lower case, without their
// format specifications, trimmed.
std::set<std::string> TableTexts() {
  std::set<std::string> T;
  for (const char* File : {"content/text/messages.txt", "content/text/translation.txt"})
    for (const std::string& Line : SourceLines(File)) {
      const auto Eq = Line.find('=');
      if (Line.empty() || Line[0] == '[' || Line[0] == ';' || Eq == std::string::npos) continue;
      const std::string V = Trim(std::regex_replace(Line.substr(Eq + 1), std::regex("%[0-9.]*[sd]"), ""));
      if (V.size() >= 4) T.insert(Lower(V));
    }
  return T;
}

// What a literal has that only a text for the user would have; empty when nothing.
std::string PolishText(const std::string& Literal, const std::set<std::string>& Table) {
  if (std::any_of(Literal.begin(), Literal.end(),
                  [](char C) { return static_cast<unsigned char>(C) >= 0x80; }))
    return "letters outside ASCII";
  static const std::regex HighEscape("\\\\x[89A-Fa-f][0-9A-Fa-f]");
  if (std::regex_search(Literal, HighEscape)) return "an escaped letter of code page 1250";
  const std::string T = Lower(Trim(Literal));
  if (T.size() >= 4 && Table.count(T)) return "a text of the message table or the form translations";
  return "";
}

// The ids of the message table, lower case (lookups ignore case, so a second line of one id would
// never be found).
std::set<std::string> MessageIds() {
  std::set<std::string> Ids;
  for (const std::string& Line : SourceLines("content/text/messages.txt")) {
    const auto Eq = Line.find('=');
    if (Eq == std::string::npos || Eq == 0) continue;
    EXPECT_TRUE(Ids.insert(Lower(Line.substr(0, Eq))).second)
        << "messages.txt has the id of \"" << Line << "\" twice, whatever its case";
  }
  return Ids;
}

// The calls whose first argument is a message id: the lookups and the logon's helpers around them.
bool LooksUpAMessage(const std::string& Call) {
  static const std::set<std::string> Calls = {"Translate", "TranslateFmt", "Lookup",
                                              "LookupFmt", "Fmt",          "Ask"};
  return Calls.count(Call) > 0;
}

// The sources of the pages, dialogs and games, relative to the source tree.
std::vector<std::string> ScreenSources() {
  std::vector<std::string> Files;
  for (const char* Dir : {"app", "games", "skinpages"})
    for (const auto& E : std::filesystem::directory_iterator(std::string(VX_SOURCE_DIR) + "/" + Dir)) {
      const std::string Ext = E.path().extension().string();
      if (E.is_regular_file() && (Ext == ".cpp" || Ext == ".h"))
        Files.push_back(std::string(Dir) + "/" + E.path().filename().string());
    }
  std::sort(Files.begin(), Files.end());
  return Files;
}

TEST(ScreenTexts, NoPageDialogOrGameHoldsPolishTextOfItsOwn) {
  const std::set<std::string> Table = TableTexts();
  ASSERT_GT(Table.size(), 100u);
  const std::set<std::string> Ids = MessageIds();
  ASSERT_TRUE(Ids.count("msg001"));
  // The checks themselves: each finds what it is for.
  EXPECT_NE(PolishText("sk\xC5\x82"
                       "adniki lekcji:",
                       Table),
            "");
  EXPECT_NE(PolishText("sk\\xB3"
                       "adniki",
                       Table),
            "");
  EXPECT_NE(PolishText("Pomoc", Table), "");
  EXPECT_EQ(PolishText("help/help_course.htm", Table), "");
  EXPECT_EQ(PolishText("MSG301", Table), "");
  {
    const std::vector<TLiteral> L = StringLiterals("X = Translate (\"menu\"); Y(\"Menu\"); // \"Pomoc\"\n");
    ASSERT_EQ(L.size(), 2u);
    EXPECT_EQ(L[0].Call, "Translate");
    EXPECT_EQ(L[1].Call, "Y");
  }

  // Literals that only look like texts, each with its reason.
  const std::set<std::pair<std::string, std::string>> Allowed = {
      // The scene buttons' pictures are named after the words drawn on them.
      {"games/BomberScene.cpp", "pauza"},
      {"games/BomberScene.cpp", "koniec"},
      {"games/GalleryScene.cpp", "pauza"},
      {"games/GalleryScene.cpp", "koniec"},
      {"games/GalleryScene.cpp", "nowy"},
      // The program's name, the title until the message table gives the window its caption.
      {"app/Program.cpp", "Zorbelin 2"},
      {"app/panel.cpp", "Zorbelin 2"},
  };
  // A message box says in the table's words what happened; an exception's own words go inside them.
  static const std::regex RawMessage(
      "\\b(HostMessage|TranslatedMessageDlg|ShowMessage)\\s*\\(\\s*\\w+\\.what\\(\\)");
  EXPECT_TRUE(std::regex_search("  HostMessage(E.what());", RawMessage));
  EXPECT_FALSE(std::regex_search("  HostMessage(TranslateFmt(\"ERR601\", {E.what()}));", RawMessage));
  const std::vector<std::string> Files = ScreenSources();
  ASSERT_GT(Files.size(), 60u);
  for (const std::string& File : Files) {
    const std::string Src = ReadSource(File);
    EXPECT_EQ(Src.find("Utf8ToCp1250"), std::string::npos) << File << " converts a text of its own";
    EXPECT_FALSE(std::regex_search(Src, RawMessage))
        << File << " shows an exception's own words as a message";
    for (const TLiteral& L : StringLiterals(Src)) {
      if (LooksUpAMessage(L.Call)) {
        EXPECT_TRUE(Ids.count(Lower(L.Text))) << File << ": the message table has no id \"" << L.Text << "\"";
        continue;
      }
      if (Allowed.count({File, L.Text})) continue;
      const std::string Why = PolishText(L.Text, Table);
      EXPECT_EQ(Why, "") << File << ": \"" << L.Text << "\" has " << Why;
    }
  }
}

}  // namespace
