/*
 * Loads the speed and accuracy level tables from name=value lines, keeps them in two globals, and
 * answers lookups by value and by level index. LoadLevels goes through LoadLevelsFrom, which
 * clears both tables and reads the member from the archive, and then LoadLevelsFromLines, which
 * fills each table through FillTable. Only LoadLevels stores the result for LevelsProblem. Find
 * walks a table in index order and skips entries the file did not fill, so the first matching
 * level wins. Of returns an entry only when that slot was filled for that index.
 */
#include "tutor/Levels.h"

#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/ZLibTools.h"
#include "services/fmELog.h"
#include "tutor/ResourceNames.h"

TLevelTable AccuracyLevels;
TLevelTable SpeedLevels;

namespace {

// Set only by LoadLevels; a direct call to LoadLevelsFrom or LoadLevelsFromLines leaves it as it
// was.
std::string GLevelsProblem;

// A level table that could not be read stops nothing: the results show no level texts.
void LogProblem(const std::string& Text) {
  // Every problem gets the "Levels: " prefix, so the log names the source.
  LogAndContinue(Exception("Levels: " + Text));
}

// Fills Table from the keys Prefix1 .. Prefix10; "" or the first problem.
std::string FillTable(const TStrings& Lines, const std::string& Prefix, TLevelTable& Table) {
  // Reset first, so a table that stops early keeps nothing from a previous load; the slots after
  // the stop keep Index 0.
  Table = TLevelTable{};
  for (int i = 1; i <= 10; ++i) {
    const std::string Key = Prefix + IntToStr(i);
    const std::string Value = Lines.Values(Key);
    // A missing key ends the table with no problem: with acc1 to acc4 present and acc5 absent, the
    // table has four levels and FillTable returns "".
    if (Value.empty()) return "";
    TLevel L;
    L.Index = i;
    // Only the two bounds are trimmed; the texts are kept as written. For example, "0,
    // 50,Slow,Try" gives Low 0 and High 50.
    const std::string Low = Trim(ExtractField(Value, ',', 1)), High = Trim(ExtractField(Value, ',', 2));
    // A bad number stops the table here; the levels stored before this key stay filled.
    if (!TryStrToFloat(Low, L.Low, '.') || !TryStrToFloat(High, L.High, '.'))
      return Key + "=" + Value + " is not \"Low,High,Text1,Text2\" with decimal numbers";
    L.Text1 = ExtractField(Value, ',', 3);
    L.Text2 = ExtractField(Value, ',', 4);
    Table[static_cast<std::size_t>(i - 1)] = L;
  }
  return "";
}

int Find(const TLevelTable& Table, double Value) {
  for (const TLevel& L : Table) {
    if (L.Index == 0) continue;
    // A bound of -1 means unbounded. With levels {-1,100} and {100,200}, a value of 100 fails the
    // first (100 < 100 is false) and matches the second, so the result is 2; a value of 250 gives
    // -1.
    if ((Value >= L.Low || L.Low == -1) && (Value < L.High || L.High == -1)) return L.Index;
  }
  return -1;
}

const TLevel* Of(const TLevelTable& Table, int Index) {
  if (Index < 1 || Index > 10) return nullptr;
  const TLevel& L = Table[static_cast<std::size_t>(Index - 1)];
  // The index comparison rejects slots the file never filled, whose Index is still 0.
  return L.Index == Index ? &L : nullptr;
}

}  // namespace

std::string LoadLevelsFromLines(const TStrings& Lines) {
  std::string Problem = FillTable(Lines, "acc", AccuracyLevels);
  // The speed table is filled even when accuracy failed; only the accuracy problem is reported
  // when both fail.
  const std::string SpeedProblem = FillTable(Lines, "cpm", SpeedLevels);
  if (Problem.empty()) Problem = SpeedProblem;
  if (!Problem.empty()) LogProblem(Problem);
  return Problem;
}

std::string LoadLevelsFrom(const std::string& ArchiveFile) {
  // Cleared before the archive is opened, so a failed read leaves both tables empty.
  AccuracyLevels = TLevelTable{};
  SpeedLevels = TLevelTable{};
  TStringList Lines;
  bool Read = false;
  std::string Why;
  // Exceptions derived from std::exception become the returned text, so the caller gets a string
  // and never a throw.
  try {
    TZLBArchive Archive;
    if (Archive.OpenArchive(ArchiveFile))
      Read = LoadStringsFromArchive(&Lines, vx::res::kLevelsMember, &Archive);
    // Also reached when OpenArchive fails, because Read is still false.
    if (!Read) Why = std::string(vx::res::kLevelsMember) + " cannot be read from " + ArchiveFile;
  } catch (const std::exception& E) {
    Why = ArchiveFile + ": " + E.what();
  }
  if (!Read) {
    LogProblem(Why);
    return Why;
  }
  return LoadLevelsFromLines(Lines);
}

void LoadLevels() {
  // The archive is looked up in the program folder through ProgramPath.
  GLevelsProblem = LoadLevelsFrom(ProgramPath(vx::res::kVxArchive));
}

const std::string& LevelsProblem() {
  return GLevelsProblem;
}

// Returns -1 when the value matches no level, which includes a table that is empty.
int SpeedLevel(double Value) {
  return Find(SpeedLevels, Value);
}
int AccuracyLevel(double Value) {
  return Find(AccuracyLevels, Value);
}
const TLevel* SpeedLevelOf(int Index) {
  return Of(SpeedLevels, Index);
}
const TLevel* AccuracyLevelOf(int Index) {
  return Of(AccuracyLevels, Index);
}
