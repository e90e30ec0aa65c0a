// Salvage of a damaged table: every record the scan of table_scan.h finds whole is copied, with its
// row number, into a new table of the same definition, which the engine then holds to be sound;
// the rest are counted by record number. A BLOB value whose chain is damaged is cleared and its
// record kept (a value cut short would be a wrong value, not a salvaged one); the damaged files
// keep every byte of it.
//
// The definition is the data file's own when its header passes the open checks and, where the
// table's expected definition is known and has the same record layout, equals it; a definition
// that differs from the expected one with the same layout was damaged in place and is taken from
// the expected one, as is the definition of a header that no longer passes the checks. The data
// file keeps no second copy of its header, and the index file holds only the field numbers of the
// keys, so a table that nobody expects cannot be salvaged once its header is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/table_check.h"

struct TSalvageResult {
  uint32_t Kept = 0;
  uint32_t Lost = 0;               // live or unreadable records the new table does not hold
  std::vector<std::string> Lines;  // what was found and done, one line each
  // The records of the new table (by their numbers there) that keep a value read from the BLOB
  // file: whether it is of their moment, the salvage cannot tell (see BlobValuesOfAnotherMoment).
  std::vector<uint32_t> BlobValuesKept;
};

// Makes the table Name anew in the directory Work (where it must not exist yet) from the whole
// records of its files in the directory From (a path ending in a separator), with the indexes that
// RebuildIndexes would choose. Raises an exception with a readable message when nothing can be
// salvaged (no definition, an encrypted table) or the engine fails; Work then holds nothing of it.
TSalvageResult SalvageTable(const std::string& From, TDataDirectory* Work, const std::string& Name,
                            const TExpectedTable* Expected);
