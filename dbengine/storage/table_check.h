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

struct TTableCheckResult {
  bool Opened = false;
  int32_t Records = 0;                // live records found by a scan of the data file
  std::vector<std::string> Problems;  // one line per damage found; empty when the table is sound
  // Damage in the data file (its definition, counts or records) or the BLOB file, which only
  // salvaging the records mends; without it the damage lies in the index file alone.
  bool DataDamaged = false;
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

// Makes the index file of the table anew from its data file, keeping the index definitions it can
// still read from the damaged index file when they are the expected ones (or nothing is expected),
// else the expected ones. Returns what it did, one line per step; raises an engine error when it
// cannot.
std::vector<std::string> RebuildIndexes(TDataDirectory* Directory, const std::string& Name,
                                        const TExpectedTable* Expected = nullptr);
