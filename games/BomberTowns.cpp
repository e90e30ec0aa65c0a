/*
 * Loads the bomber game's data from zlib archives: the difficulty table from a levels member, the
 * list of town archives found through a configuration member, and one town's layout and bitmaps
 * turned into columns of stacked buildings. LoadBomberLevels fills the program-wide BomberLevels,
 * and LoadTowns fills the GTowns list once. LoadTown needs that list, picks a town by index and
 * reads its town.ini through ParseTownLayout, which checks the whole layout before any column is
 * built. A fault in a single town archive is stored on its list item instead of being thrown, so
 * the list still loads and only that town fails when it is chosen.
 */
#include "games/BomberTowns.h"

#include <memory>

#include "dx/dib.h"
#include "dx/dximagelist.h"
#include "games/GameFiles.h"
#include "platform/core/fileutils.h"
#include "services/ZLIBArchive.h"
#include "services/fmELog.h"
#include "tutor/ResourceNames.h"

// ReadBomberLevels writes only indexes 1 to 3, so entry 0 keeps its default values.
std::array<TBomberLevel, 4> BomberLevels;

namespace {

// Owned here: nullptr until LoadTowns and again after FreeTowns. While it is set, LoadTowns
// returns at once, so a second call never reloads.
TStringList* GTowns = nullptr;
// Set only when the configuration member could not be read; the list is then empty rather than
// null.
std::unique_ptr<EGameFileError> GTownsProblem;

int32_t TownInt(const std::string& Text, const std::string& TownName, int LineNo, const char* What) {
  try {
    return StrToInt(Trim(Text));
  } catch (const EConvertError&) {
    throw ETownError("Town " + TownName + ", line " + std::to_string(LineNo) + ": " + What + " '" + Text +
                     "' is not a number");
  }
}

}  // namespace

std::vector<TTownLine> ParseTownLayout(const TStrings& Lines, const std::string& TownName) {
  std::vector<TTownLine> Out;
  // Declared stays -1 until the '#' line and Column stays -1 until the first '@' line. Building
  // counts the buildings of the current column and is reset by each '@'.
  int Declared = -1, Column = -1, Building = 0;
  // LineNo 0 marks checks made after the last line, so those messages name no line.
  auto Fail = [&](int LineNo, const std::string& Why) -> void {
    throw ETownError("Town " + TownName + (LineNo > 0 ? ", line " + std::to_string(LineNo) : std::string()) +
                     ": " + Why);
  };
  for (int I = 0; I < Lines.Count(); ++I) {
    const std::string Line = Lines.Strings(I);
    const int No = I + 1;
    // Blank lines are skipped but still counted, so No keeps matching the file's line numbers.
    if (Trim(Line).empty()) continue;
    TTownLine L{TTownLine::kBuilding, No, "", 0, 0, 0, 0};
    // Trim(Line) was not empty, so Line has a first character, and that character decides the
    // kind. A line that starts with a space is therefore read as a building.
    if (Line[0] == '#') {
      if (Declared >= 0) Fail(No, "the column count is given twice");
      L.Kind = TTownLine::kCount;
      L.A = TownInt(ExtractField(Line, ',', 2), TownName, No, "column count");
      if (L.A < 1 || L.A > 800) Fail(No, "the column count must be 1 to 800");
      Declared = L.A;
    } else if (Line[0] == '@') {
      if (Declared < 0) Fail(No, "a column before the column count");
      // A column is checked for buildings only when the next one opens; the last column is checked
      // after the loop.
      if (Column >= 0 && Building == 0) Fail(No, "column " + std::to_string(Column + 1) + " has no building");
      ++Column;
      // Example: if '#' declares 3, a fourth '@' raises Column to 3, which equals Declared, and
      // the line is refused.
      if (Column >= Declared) Fail(No, "more columns than the " + std::to_string(Declared) + " declared");
      Building = 0;
      L.Kind = TTownLine::kColumn;
      L.ColumnNo = Column;
      L.A = TownInt(ExtractField(Line, ',', 3), TownName, No, "column top");
      L.B = TownInt(ExtractField(Line, ',', 4), TownName, No, "column hit offset");
    } else {
      if (Column < 0) Fail(No, "a building before the first column");
      // Building still holds the count so far, so the building that would make twelve (Building ==
      // 11) is refused.
      if (Building >= kMaxBuildings)
        Fail(No, "more than " + std::to_string(kMaxBuildings) + " buildings in column " +
                     std::to_string(Column + 1));
      L.Member = Trim(ExtractField(Line, ',', 1));
      if (L.Member.empty()) Fail(No, "a building without a picture");
      L.A = TownInt(ExtractField(Line, ',', 2), TownName, No, "building top");
      L.B = TownInt(ExtractField(Line, ',', 3), TownName, No, "building hit offset");
      L.ColumnNo = Column;
      // BuildingNo is 0-based within its column; LoadTown takes the column's geometry from
      // building 0.
      L.BuildingNo = Building++;
    }
    Out.push_back(L);
  }
  // These closing checks only pass a complete layout. For example, 3 declared columns with two '@'
  // lines leave Column at 1 and fail as "3 columns declared, 2 given".
  if (Declared < 0) Fail(0, "no column count");
  if (Column >= 0 && Building == 0) Fail(0, "column " + std::to_string(Column + 1) + " has no building");
  if (Column + 1 != Declared)
    Fail(0, std::to_string(Declared) + " columns declared, " + std::to_string(Column + 1) + " given");
  return Out;
}

int32_t LevelValue(const TStrings& Levels, const std::string& Key, int Level) {
  // Level selects this difficulty's comma-separated field of the key's value. Any field that does
  // not convert raises ETownError naming the key and the difficulty.
  const std::string Field = ExtractField(Levels.Values(Key), ',', Level);
  try {
    return StrToInt(Trim(Field));
  } catch (const EConvertError&) {
    throw ETownError("levels.ini: " + Key + " has no number for difficulty " + std::to_string(Level));
  }
}

void ReadBomberLevels(const TStrings& Levels, std::array<TBomberLevel, 4>& Table) {
  // Turns a percent change into a factor: 10 gives 1.1, -20 gives 0.8 and 0 gives 1.
  auto Delta = [](int32_t V) { return (V + 100) / 100.0; };
  for (int D = 1; D <= 3; ++D) {
    // Index D is difficulty D, so entry 0 is left untouched.
    TBomberLevel& L = Table[static_cast<size_t>(D)];
    L.Speed = LevelValue(Levels, "Speed", D);
    L.SpeedDelta = Delta(LevelValue(Levels, "SpeedDelta", D));
    L.Interval = LevelValue(Levels, "Interval", D);
    L.IntervalDelta = Delta(LevelValue(Levels, "IntervalDelta", D));
    L.LevelCount = LevelValue(Levels, "LevelCount", D);
    L.LevelDelta = Delta(LevelValue(Levels, "LevelDelta", D));
    L.BombsMax = LevelValue(Levels, "BombsMax", D);
    L.BombScore1 = LevelValue(Levels, "BombScore1", D);
    L.BombScore2 = LevelValue(Levels, "BombScore2", D);
    L.LevelScore = LevelValue(Levels, "LevelScore", D);
    L.ErrorScore = LevelValue(Levels, "ErrorScore", D);
    L.MaxTime = LevelValue(Levels, "MaxTime", D);
  }
}

void LoadBomberLevels() {
  TStringList Levels;
  {
    // A exists only for this block, so the archive object is destroyed before the values are read.
    TGameArchive A(ProgramPath(vx::res::kBomberArchive));
    A.Archive.ExtractToStrings(&Levels, vx::res::kBomberLevelsMember);
  }
  // Read into a copy first: a broken file leaves the table as it was.
  std::array<TBomberLevel, 4> Table = BomberLevels;
  ReadBomberLevels(Levels, Table);
  BomberLevels = Table;
}

TStringList* TownList() {
  return GTowns;
}

const std::exception* TownListProblem() {
  return GTownsProblem.get();
}

// Returns everything to the state before LoadTowns, so the next LoadTowns reads the configuration
// and all archives again.
void FreeTowns() {
  delete GTowns;
  GTowns = nullptr;
  GTownsProblem.reset();
}

void LoadTowns() {
  if (GTowns) return;
  TStringList Config;
  try {
    const std::string Archive = ProgramPath(vx::res::kBomberArchive);
    TGameArchive A(Archive);
    ReadingGameFile(Archive, [&] { A.Archive.ExtractToStrings(&Config, vx::res::kBomberConfigMember); });
  } catch (const EGameFileError& E) {
    // Without its configuration the bomber has no towns; starting it says which file is damaged.
    LogAndContinue(E);
    // The error is copied so that TownListProblem can still report it after the catch. The empty
    // list keeps TownList non-null, so later LoadTowns calls do not retry.
    GTownsProblem = std::make_unique<EGameFileError>(E);
    GTowns = new TStringList(true);
    return;
  }
  // Both values come from the configuration member: the name of the info member inside each town
  // archive, and the file name of the default town.
  const std::string InfoFile = Config.Values("TownInfoFile");
  const std::string DefTown = Config.Values("DefTown");
  auto List = std::make_unique<TStringList>(true);
  // Each archive matching TownLibMask becomes one item, in the order GameFilesOf yields them.
  for (const TGameFile& F : GameFilesOf(Config.Values("TownLibMask"))) {
    auto Item = std::make_unique<TTownItem>();
    Item->FileName = F.Path;
    try {
      TStringList Info;
      {
        TGameArchive A(Item->FileName);
        A.Archive.ExtractToStrings(&Info, InfoFile);
      }
      Item->Name = Info.Values("name");
      const std::string Ground = Info.Values("Ground");
      // A Ground that does not convert becomes an ETownError naming the town. The outer catch then
      // records it as this item's Problem.
      try {
        Item->Ground = StrToInt(Trim(Ground));
      } catch (const EConvertError&) {
        throw ETownError("Town " + F.Name + ": Ground '" + Ground + "' is not a number");
      }
    } catch (const std::exception& E) {
      // The other towns can still be played; this one is listed by its file name.
      LogAndContinue(E);
      Item->Name = F.Name;
      Item->Problem = E.what();
    }
    // The default town is matched against the archive's file name without regard to case.
    Item->IsDefault = UpperCase(F.Name) == UpperCase(DefTown);
    // The name is copied first because the order in which call arguments are evaluated is
    // unspecified. Reading Item->Name in the same call as Item.release() could read through a
    // pointer that is already null.
    const std::string Name = Item->Name;
    List->AddObject(Name, Item.release());
  }
  // The global is set only after every archive was visited. If anything escapes the loop, List
  // frees the partial list and GTowns stays null.
  GTowns = List.release();
}

TPictureCollectionItem* LoadTownPicture(TZLBArchive* Archive, const std::string& FileName,
                                        TPictureCollection* Pictures) {
  // The DIB is handed to the picture item below, which then holds it.
  auto Dib = std::make_unique<TDIB>();
  Archive->ExtractAndLoad(FileName, [&](TStream* S) { Dib->LoadFromStream(S); });
  std::string Base = FileName;
  // Reduces the member name to its base name. For example, "dir\roof.bmp" loses ".bmp" first and
  // then everything up to the last ':' or '\', leaving "roof".
  if (const size_t Dot = Base.rfind('.'); Dot != std::string::npos) Base.resize(Dot);
  if (const size_t Sep = Base.find_last_of(":\\"); Sep != std::string::npos) Base = Base.substr(Sep + 1);
  TPictureCollectionItem* Item = Pictures->Add();
  Item->Picture()->SetGraphic(std::move(Dib));
  Item->SetName(Base);
  return Item;
}

void LoadTown(TBomberTown& Town, TPictureCollection* Pictures, int TownIndex) {
  // A missing list and an out-of-range index raise the same error.
  if (!GTowns || TownIndex < 0 || TownIndex >= GTowns->Count())
    throw ETownError("There is no town to play in");
  const auto* Item = static_cast<const TTownItem*>(GTowns->Objects(TownIndex));
  // A town whose archive could not be read during LoadTowns is reported with its file name and the
  // stored reason.
  if (!Item->Problem.empty()) throw EGameFileError(Item->FileName, Item->Problem);
  // The town is built in a local and moved into Town only at the end, so Town keeps its old
  // contents if any step throws. Pictures, however, is cleared right away.
  TBomberTown T;
  T.Ground = Item->Ground;
  Pictures->Clear();
  TGameArchive A(Item->FileName);
  TStringList Layout;
  A.Archive.ExtractToStrings(&Layout, "town.ini");
  const std::vector<TTownLine> Lines = ParseTownLayout(Layout, Item->Name);
  // Columns are placed left to right with no gaps. With first-building widths of 40 and 60, the
  // columns get Left 0 and 40, and RunningX ends at 100.
  int32_t RunningX = 0;
  // Points into Lines, which outlives the loop. The parser guarantees an '@' line before every
  // building, so this pointer is set when building 0 reads it.
  const TTownLine* ColumnLine = nullptr;
  for (const TTownLine& L : Lines) {
    if (L.Kind == TTownLine::kCount) {
      T.ColumnCount = L.A;
      // The parser puts the count line before any column, so Columns has its size before any
      // building is stored.
      T.Columns.assign(static_cast<size_t>(L.A), TTownColumn());
      continue;
    }
    if (L.Kind == TTownLine::kColumn) {
      ColumnLine = &L;
      continue;
    }
    TTownColumn& C = T.Columns[static_cast<size_t>(L.ColumnNo)];
    TPictureCollectionItem* Pic = LoadTownPicture(&A.Archive, L.Member, Pictures);
    const size_t B = static_cast<size_t>(L.BuildingNo);
    // Building 0 fixes the column's top, its intact hit line, and its width and height, all taken
    // from the column line and from the first building's picture.
    if (B == 0) {
      C.IntactHitLine = ColumnLine->A + ColumnLine->B;
      C.Top = ColumnLine->A;
      C.Width = Pic->Picture()->Width();
      C.FirstHeight = Pic->Picture()->Height();
      C.Left = RunningX;
      RunningX += C.Width;
    }
    // Overwritten by each building, so after the column's last building both counts equal the
    // number of its buildings.
    C.RemainingCount = C.BuildingCount = L.BuildingNo + 1;
    C.BuildingPicture[B] = Pic;
    C.BuildingTop[B] = L.A;
    // A building's hit line is its top plus its hit offset; the intact line on the column is
    // computed the same way.
    C.BuildingHitLine[B] = L.A + L.B;
  }
  // The background joins the same collection under the base name "background".
  LoadTownPicture(&A.Archive, "background.bmp", Pictures);
  for (const TTownColumn& C : T.Columns) T.TotalBuildings += C.BuildingCount;
  Pictures->Restore();
  Pictures->BuildColorTable();
  Town = std::move(T);
}
