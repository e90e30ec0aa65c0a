/*
 * Builds a throwaway program folder for tests and reads or writes its database. The constructor
 * writes the archives the program opens at start-up: interface pictures with the shipped texts,
 * words, keyboards, sounds and the bomber's data. It adds tips, help pages and a created database
 * with config rows when the options ask for them. TFolderSession gives each helper its own session
 * over the data directory, apart from the program's data module, and Exec, AddStudent and Rows
 * each close that database before returning. Message and LoadShippedMessages read the message
 * member from the source text directory, converted from UTF-8 to CP1250, so tests compare against
 * the texts a user reads.
 */
#include "tutor/tests/install_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "dbengine/sql/vxdb_query.h"
#include "dbengine/storage/components/vxdb_session.h"
#include "dbengine/storage/components/vxdb_table.h"
#include "platform/core/cp1250.h"
#include "services/translations.h"
#include "tools/vxdb-create/vxdb_schema.h"
#include "tutor/DataModule.h"
#include "tutor/ResourceNames.h"

namespace {

// The message table as the build ships it: the tests show the texts a user reads. Ids in lower
// case: the program's lookups ignore case.
const std::map<std::string, std::string>& Messages() {
  // Built once, on the first call, from lines of the form Id=Text.
  static const std::map<std::string, std::string> M = [] {
    std::map<std::string, std::string> All;
    TStringList Lines;
    Lines.SetText(TInstallFolder::ShippedText(vx::res::kMessagesMember));
    for (int I = 0; I < Lines.Count(); ++I) {
      const std::string& Line = Lines.Strings(I);
      const std::size_t Eq = Line.find('=');
      // The line splits at its first '=', so a text may itself hold '='. Lines with no id or no
      // '=' are skipped, and emplace keeps the first text when an id repeats.
      if (Eq != std::string::npos && Eq > 0) All.emplace(LowerCase(Line.substr(0, Eq)), Line.substr(Eq + 1));
    }
    return All;
  }();
  return M;
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  // Creating the parent directories lets callers pass nested paths such as bomber/towns/town1.zlb.
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// The picture members the host and the menu, tip, help and logon dialogs read, with their sizes.
std::vector<TTestMember> InterfacePictures() {
  std::vector<TTestMember> P;
  auto Add = [&](const std::string& Name, int W, int H, unsigned Color) {
    P.emplace_back(Name, MakeTestBmp(W, H, Color));
  };
  Add("main_bcg.bmp", 800, 600, 0x7D3200);
  const char* Buttons[] = {"BtlCourse",   "BtlExercises", "BtlGames", "BtlResults", "BtlOptions",
                           "BtnStudents", "BtnHelp",      "BtnAbout", "BtnSite",    "BtnExit"};
  unsigned Shade = 0x406080;
  int Index = 0;
  for (const char* B : Buttons) {
    const int W = Index < 5 ? 250 : 160, H = Index < 5 ? 60 : 46;  // large menu buttons, then standard ones
    Add(std::string(B) + "_up.bmp", W, H, Shade);
    Add(std::string(B) + "_down.bmp", W, H, Shade + 0x101010);
    Add(std::string(B) + "_over.bmp", W, H, Shade + 0x202020);
    Add(std::string(B) + "_disabled.bmp", W, H, 0x808080);
    // Each button gets a slightly lighter shade than the one before, and its down and over
    // pictures are lighter still, so the states differ from one another.
    Shade += 0x080808;
    ++Index;
  }
  for (int I = 0; I < 10; ++I)
    Add("MainHint" + std::to_string(I) + ".bmp", 380, 300, 0x203040 + 0x101010u * I);
  Add("MainHintX.bmp", 380, 300, 0x000000);
  Add("instruction_bcg.bmp", 540, 420, 0x7D3200);
  Add("popuphelp_bcg.bmp", 600, 450, 0x7D3200);
  Add("help_bcg.bmp", 800, 600, 0x7D3200);
  Add("students_bcg.bmp", 520, 360, 0x208020);
  for (const char* B : {"BtnOK", "BtnHelp", "BtnCancel"}) {
    Add(std::string(B) + "_up.bmp", 160, 46, 0x305070);
    Add(std::string(B) + "_down.bmp", 160, 46, 0x406080);
    Add(std::string(B) + "_over.bmp", 160, 46, 0x507090);
  }
  for (const char* B :
       {"NewStudentBtn", "DeleteStudentBtn", "HelpStudentBtn", "OKStudentBtn", "CancelStudentBtn"}) {
    Add(std::string(B) + "_up.bmp", 150, 46, 0x305070);
    Add(std::string(B) + "_down.bmp", 150, 46, 0x406080);
    Add(std::string(B) + "_over.bmp", 150, 46, 0x507090);
  }
  return P;
}

}  // namespace

std::string MakeTestBmp(int Width, int Height, unsigned Color, bool Corner) {
  // Each pixel row is padded to a multiple of four bytes: a width of 3 gives 9 bytes, and (9 + 3)
  // & ~3 = 12.
  const int Row = (Width * 3 + 3) & ~3;
  // 54 bytes hold the 14-byte file header and the 40-byte info header, followed by the padded
  // rows.
  std::string B(54 + static_cast<std::size_t>(Row) * Height, '\0');
  auto Put32 = [&](std::size_t At, uint32_t V) { PutU32(B, At, V); };
  B[0] = 'B';
  B[1] = 'M';
  // The header fields sit at these offsets: file size at 2, pixel offset at 10, info size at 14,
  // then width and height, one plane at 26 and 24 bits per pixel at 28. Compression stays zero.
  Put32(2, static_cast<uint32_t>(B.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, static_cast<uint32_t>(Width));
  Put32(22, static_cast<uint32_t>(Height));
  B[26] = 1;
  B[28] = 24;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      const std::size_t At = 54 + static_cast<std::size_t>(Y) * Row + X * 3;
      const bool Green = Corner && X == 0 && Y == 0;  // rows go bottom up: row 0 is the bottom row
      // Bytes go out in blue, green, red order with the top byte of Color first, so Color reads as
      // 0xBBGGRR: 0x7D3200 gives blue 0x7D, green 0x32 and red 0.
      B[At] = static_cast<char>(Green ? 0 : (Color >> 16) & 0xFF);
      B[At + 1] = static_cast<char>(Green ? 0xFF : (Color >> 8) & 0xFF);
      B[At + 2] = static_cast<char>(Green ? 0 : Color & 0xFF);
    }
  return B;
}

std::string TInstallFolder::ShippedText(const std::string& Member) {
  // An unreadable text throws instead of returning an empty string, so a missing shipped member
  // fails the test rather than testing against blanks.
  const std::string Path = std::string(VX_TEXT_SOURCE_DIR) + "/" + Member;
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error(Path + " cannot be read");
  return Utf8ToCp1250(std::string(std::istreambuf_iterator<char>(In), {}));
}

void TInstallFolder::LoadShippedMessages() {
  // Replaces whatever the program's translation lines held, so lookups in the program see the
  // shipped messages.
  Translations->Lines().SetText(ShippedText(vx::res::kMessagesMember));
}

std::string TInstallFolder::Message(const std::string& Id) {
  auto It = Messages().find(LowerCase(Id));
  // An unknown id comes back unchanged, so a test that compares against it still shows which id
  // was asked for.
  return It == Messages().end() ? Id : It->second;
}

// FPath ends in '/', so member and file names are appended to it directly.
TInstallFolder::TInstallFolder(const TInstallOptions& Options) : FPath(FDir.Path() + "/") {
  std::vector<TTestMember> Interface = InterfacePictures();
  for (const char* Member : {vx::res::kMessagesMember, vx::res::kTranslationMember})
    Interface.emplace_back(Member, ShippedText(Member));
  // The interface archive carries the message and translation texts beside the pictures.
  WriteFile(FPath + vx::res::kInterfaceArchive, MakeArchive(Interface, false));
  WriteFile(FPath + vx::res::kVxArchive, MakeArchive({{vx::res::kLevelsMember, "[levels]\r\n"},
                                                      {vx::res::kWordsMember, "ala\r\nma\r\nkota\r\n"}},
                                                     false));
  WriteFile(FPath + vx::res::kKeyboardsArchive, MakeArchive({{vx::res::kKeyboardsMember, ""}}, false));
  // An archive of sounds that opens (the start-up says when it cannot), with no wave in it.
  WriteFile(FPath + vx::res::kSoundsArchive, MakeArchive({{"readme.txt", ""}}, false));
  // The bomber's configuration and one town: the host loads the town list at start-up.
  WriteFile(
      FPath + vx::res::kBomberArchive,
      MakeArchive({{vx::res::kBomberConfigMember,
                    "TownLibMask=bomber\\towns\\*.zlb\r\nTownInfoFile=info.txt\r\nDefTown=town1.zlb\r\n"},
                   {vx::res::kBomberLevelsMember, ""}},
                  false));
  WriteFile(FPath + "bomber/towns/town1.zlb",
            MakeArchive({{"info.txt", "name=Miasto\r\nGround=480\r\n"}}, false));
  // With Hints set the archive is written even when Tips is 0, and it then holds no member.
  if (Options.Hints) {
    std::vector<TTestMember> Tips;
    for (int I = 1; I <= Options.Tips; ++I)
      Tips.emplace_back("tip" + std::to_string(I) + ".htm",
                        "<html><body><p>Porada numer " + std::to_string(I) + "</p></body></html>");
    WriteFile(FPath + vx::res::kHintsArchive, MakeArchive(Tips, false));
  }
  if (Options.Help) {
    WriteFile(FPath + "help/index.htm", "<html><body><h1>Pomoc</h1><p>Spis tre\xB6\x63i</p></body></html>");
    WriteFile(FPath + "help/about.htm", "<html><body><p>Zorbelin 2</p></body></html>");
    WriteFile(FPath + "help/help_logon.htm", "<html><body><p>Logowanie</p></body></html>");
  }
  if (Options.Data) {
    TVXDatabaseOptions D;
    D.SharedGroup = Options.SharedGroup;
    CreateVXDatabase(DataPath(), D);
    // Each parameter's row is deleted first, so an empty value leaves the parameter absent and a
    // non-empty one replaces any created row.
    for (const auto& [Param, Value] : Options.Config) {
      std::vector<std::string> S = {"DELETE FROM config WHERE PARAM = '" + Param + "'"};
      if (!Value.empty())
        S.push_back("INSERT INTO config (PARAM, [VALUE]) VALUES ('" + Param + "', '" + Value + "')");
      Exec(S);
    }
  }
}

TInstallFolder::~TInstallFolder() = default;

TFolderSession::TFolderSession(const std::string& Dir) : FOwner(std::make_unique<TComponent>(nullptr)) {
  // The counter gives every session a distinct name, and the database takes the same name, so two
  // sessions in one test process never share one by name.
  static int Sessions = 0;
  FSession = new TVXDBSession(FOwner.get());
  FSession->SetSessionName("FolderSession" + std::to_string(++Sessions));
  FSession->SetLanguageID(1045);
  FDatabase = new TVXDBDatabase(FOwner.get());
  FDatabase->SetSessionName(FSession->SessionName());
  FDatabase->SetDatabaseName(FSession->SessionName());
  FDatabase->SetDirectory(Dir);
}

TFolderSession::~TFolderSession() {
  // Tables and queries made by Open and Exec name FOwner as their owner and are not deleted
  // anywhere else, so they are released through this reset.
  FOwner.reset();
}

// The returned table belongs to the session's owner: callers close it but do not delete it.
TVXDBTable* TFolderSession::Open(const std::string& Table, bool ReadOnly) {
  auto* T = new TVXDBTable(FOwner.get());
  T->SetSessionName(FSession->SessionName());
  T->SetDatabaseName(FDatabase->DatabaseName());
  T->SetTableName(Table);
  T->SetReadOnly(ReadOnly);
  T->Open();
  return T;
}

void TFolderSession::Exec(const std::vector<std::string>& Statements) {
  auto* Q = new TVXDBQuery(FOwner.get());
  Q->SetSessionName(FSession->SessionName());
  Q->SetDatabaseName(FDatabase->DatabaseName());
  // Statements run in order on one query. An exception from ExecSQL stops the rest, and the owner
  // still releases the query.
  for (const std::string& S : Statements) {
    Q->SQL()->SetText(S);
    Q->ExecSQL();
  }
  Q->Close();
}

void TInstallFolder::Exec(const std::vector<std::string>& Statements) const {
  TFolderSession F(DataPath());
  F.Exec(Statements);
  // Closing the database before returning lets a later session or the data module open the same
  // folder.
  F.Database().Close();
}

int TInstallFolder::AddStudent(const std::string& Name, int Group, const std::string& Sex, int Course) const {
  TFolderSession F(DataPath());
  TVXDBTable* T = F.Open("student.DAT");
  // A null first value leaves the id to the engine. The appended record stays current, so its
  // ID_STUDENT can be read straight after.
  T->AppendRecord({Variant(), Group, Name, Course, Sex});
  const int Id = T->FieldByName("ID_STUDENT")->AsInteger();
  T->Close();
  F.Database().Close();
  return Id;
}

TDM* TInstallFolder::OpenDataModule() const {
  // The unique_ptr frees the module if Open throws. On success the caller owns the returned
  // pointer.
  auto Dm = std::make_unique<TDM>(nullptr);
  Dm->DBLocal = false;
  Dm->DBPath = DataPath();
  Dm->Open();
  return Dm.release();
}

std::vector<std::string> TInstallFolder::Rows(const std::string& Table, const std::string& Fields) const {
  TFolderSession F(DataPath());
  TVXDBTable* T = F.Open(Table + ".DAT", true);
  std::vector<TField*> List;
  T->GetFieldList(List, Fields);
  std::vector<std::string> R;
  for (T->First(); !T->Eof(); T->Next()) {
    std::string Row;
    // Fields of a row are joined with '|': a row with values 5 and Ala gives "5|Ala".
    for (std::size_t I = 0; I < List.size(); ++I) Row += (I ? "|" : "") + List[I]->AsString();
    R.push_back(Row);
  }
  T->Close();
  F.Database().Close();
  return R;
}
