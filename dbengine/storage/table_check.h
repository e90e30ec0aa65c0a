// Checks of a table's files as the check tool and the crash tests run them: the data file read
// record by record and the BLOB file chain by chain (table_scan.h), the structure checks made at
// open, every index tree and free chain, and each index against the records of the data file, key
// by key; and the repair that makes every index anew from the records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/table_scan.h"

class TDataCursor;
class TDataDirectory;

// What a table is expected to be, when its program knows (the tables of the application): a
// definition that differs from it with the same record layout is damage, and a definition that can
// no longer be read is taken from it.
struct TExpectedTable {
  TTableLayout Layout;
  std::vector<std::array<uint8_t, 120>> Indexes;  // the primary one first (no key fields: none)
};

// Which moment each file of a table is of. The data file's header counts its changes; the index and
// BLOB headers keep the data file's count as it was when they were last written with it (files of
// earlier writers keep none: they are not compared). A file whose mark differs from the data file's
// count was not written together with it: one of the two was put back from a copy (or a copy of
// the folder was taken while a program saved). The one with the smaller count is the older.
struct TTableMoments {
  uint32_t DataChanges = 0;  // the data file's change count
  double DataSaved = 0;      // when the data file's header was last written (as stored there)
  struct TApart {
    std::string Older, Newer;  // file names ("results.DAT", "results.IDX")
    std::string Data, Other;   // the same two: the data file, the index or BLOB file
    bool Blob = false;         // the BLOB file is one of them
    uint32_t Changes = 0;      // how many changes of the table lie between them
    bool DataOlder = false;    // the data file is the older one
    uint32_t OtherMark = 0;    // the data file's count the index or BLOB file was written with
    double OtherSaved = 0;     // and the data file's time of writing then (as stored in the header)
  };
  std::vector<TApart> Apart;
  // Files written together with the data file (the same time of writing) whose mark still differs
  // from its count: a header's count is damaged, no file is of another moment.
  std::vector<TApart> Miscounted;
  // Files whose mark names the data file's count but another time of writing: not written with
  // this data file (another table's file of the same history, or a damaged header).
  std::vector<TApart> Unpaired;
};
// Reads the headers of the table's files at Base (the path without extension); Table is the name
// used in the file names.
TTableMoments ReadTableMoments(const std::string& Base, const std::string& Table);
// The line of the check for one file apart: "results.DAT is older than results.IDX: it was put
// back from a copy".
std::string MomentProblem(const TTableMoments::TApart& A);
// The line of the check for a header whose change count disagrees with the file written with it.
std::string MiscountProblem(const TTableMoments::TApart& A, uint32_t DataChanges);
// The line of the check for a file that was not written with the data file.
std::string UnpairedProblem(const TTableMoments::TApart& A);
// Every line of the check on the moments of the files: of the BLOB file (Blob) or of the index file.
std::vector<std::string> MomentProblems(const TTableMoments& M, bool Blob);
// What a repair from the data file keeps: the records as the data file holds them, of its moment.
std::string KeptMoment(const TTableMoments& M, const std::string& Table);
// A moment as a header stores it (the writer's local time, as days since 30 December 1899), as a
// report gives it: " as saved on 2024-05-06 10:00:00"; "" when it is no time of a calendar.
std::string SavedOn(double Stored);
// What a repair that kept the BLOB values of the records Records (numbers in the table made anew)
// from a BLOB file of another moment than their data file cannot vouch for, one line each: whose
// moment the values are of, against that of the records' other values. Empty when the table's BLOB
// file is of the data file's moment, or no value was kept.
std::vector<std::string> BlobValuesOfAnotherMoment(const TTableMoments& M,
                                                   const std::vector<uint32_t>& Records);
// Marks the index file at IdxPath as made for the data file at DatPath (a repair makes the index
// file anew beside a data file it leaves in place). False when the files cannot be read or written.
bool MatchIndexToDataFile(const std::string& IdxPath, const std::string& DatPath);

struct TTableCheckResult {
  bool Opened = false;
  int32_t Records = 0;                // live records found by a scan of the data file
  std::vector<std::string> Problems;  // one line per damage found; empty when the table is sound
  // Damage in the data file (its definition, counts or records) or the BLOB file, which only
  // salvaging the records mends; without it the damage lies in the index file alone.
  bool DataDamaged = false;
  TTableMoments Moments;  // files of other moments than the data file's
  // What is not the program's without being damage, one line each: indexes added beside its own.
  std::vector<std::string> Notes;
  bool Sound() const { return Opened && Problems.empty(); }
};

// Checks the table Name (with or without ".DAT") of Directory, opening it exclusively.
TTableCheckResult CheckTable(TDataDirectory* Directory, const std::string& Name,
                             const TExpectedTable* Expected = nullptr);
// Checks a table open through Cursor.
void CheckOpenTable(TDataCursor* Cursor, TTableCheckResult& Result);

// Whether two lists of index definitions define the same indexes (names compared as the engine
// compares names, options and key fields; root and free pages aside).
bool SameIndexes(const std::vector<std::array<uint8_t, 120>>& A,
                 const std::vector<std::array<uint8_t, 120>>& B);

// The index definitions an index file's header holds: the primary one first (no key fields when
// the table has none), then the secondary ones. Empty when the header cannot be read.
std::vector<std::array<uint8_t, 120>> SavedIndexes(const std::string& IdxPath);

// How an index file's definitions (Saved, the primary first) stand against the program's
// (Expected): the program's indexes that are missing or defined otherwise, one line each (damage,
// or a change the program does not know), and the indexes added beside them, as CREATE INDEX adds
// them: whole definitions under names the program does not use. A secondary definition without a
// name or a key field is no index's: a problem too.
struct TIndexComparison {
  std::vector<std::string> Problems;
  std::vector<std::array<uint8_t, 120>> Added;
};
TIndexComparison CompareIndexes(const std::vector<std::array<uint8_t, 120>>& Saved,
                                const std::vector<std::array<uint8_t, 120>>& Expected);
// An index's name and key fields as a report names them: "BYNAME2 (NAME)", the fields by number
// when Layout is not known.
std::string DescribeIndex(const std::array<uint8_t, 120>& Index, const TTableLayout* Layout);

// The index definitions of a table made anew from its records: the index file's own (at IdxPath)
// when they hold the program's (Expected) and indexes added beside them, else the program's with
// those added ones behind them; the program's when the file's cannot be read, and only the
// record status index when nothing is expected either (an empty list). Lines gets what was chosen
// and why; Added the added indexes among them, which the caller says it kept (or dropped).
std::vector<std::array<uint8_t, 120>> ChooseIndexDefinitions(const std::string& IdxPath,
                                                             const TExpectedTable* Expected,
                                                             std::vector<std::string>& Lines,
                                                             std::vector<std::array<uint8_t, 120>>& Added);

// Makes the index file of the table anew from its data file, keeping the index definitions it can
// still read from the damaged index file when they are the expected ones (or nothing is expected),
// else the expected ones. Returns what it did, one line per step; raises an engine error when it
// cannot.
std::vector<std::string> RebuildIndexes(TDataDirectory* Directory, const std::string& Name,
                                        const TExpectedTable* Expected = nullptr);
