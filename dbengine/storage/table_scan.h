// Reading a table's data and BLOB files record by record and block by block, without trusting what
// a damaged file says of itself: the check finds damage with it and the salvage keeps what it
// finds whole, so that both judge every record alike.
//
// A record is whole when its bytes are readable and every field holds a value its type allows, in
// the form the engine writes it: a null flag of 0 or 1 with nothing but zeros behind a null, a
// string ending in its slot with zeros after its end, a boolean of 0 or 1, a date, time or
// timestamp in the calendar, a row number of its own. (Required flags and limits are not asked:
// a change of the definition may tighten them over records stored before; a row number past the
// last one the header counts is a fault of the table, not of the record, since the last number
// may be set by hand.) A BLOB value is whole when its chain is: every
// link a block of the file, each block of the value's revision, linked back to the one before,
// full but the last, no block met twice (in this value or another one, or on the free chain), and
// as many bytes as the value's length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/storage/data_fields.h"
#include "dbengine/storage/data_file.h"

// What the records of a data file are read by.
struct TTableLayout {
  std::vector<TFieldDescriptor> Fields;
  int RecordSize = 0;
  int BlobBlockSize = 512;
  uint16_t LanguageId = 0, SortId = 0;
  bool Encrypted = false;  // records and BLOB blocks pass through the table cipher
  // Bounds the header sets, 0 when it cannot be trusted for them.
  uint32_t LastAutoInc = 0;
  uint32_t LastBlobRevision = 0;
  int64_t RecordsAt() const {
    return kDataHeaderSize + static_cast<int64_t>(kFieldDescriptorSize) * static_cast<int64_t>(Fields.size());
  }
  bool HasBlobs() const;
  // The same record layout: as many fields, each of the same stored size at the same offset.
  bool SameRecordLayout(const TTableLayout& Other) const;
};

// A data file's definition as the engine's open checks read it. A header whose descriptors pass
// the checks while its record count or the head of its chain of deleted records does not (a file
// cut short) still gives the definition.
struct TDataFileDefinition {
  bool Sound = false;     // the header and descriptors pass the open checks
  bool Readable = false;  // the descriptors pass them: Layout and the header values are the file's
  std::string Fault;      // the open check's message when they do not all pass
  TTableLayout Layout;
  uint32_t NextRecord = 0, FreeRecord = 0;
  std::string Description, Password;
  uint16_t UserMajor = 0, UserMinor = 0;
};
TDataFileDefinition ReadDataFileDefinition(const std::string& DatPath);

// How a definition differs from the one expected of the table (field names, types, sizes,
// options, limits and defaults), one line per field; empty when it is the same.
std::vector<std::string> DefinitionDifferences(const TTableLayout& Found, const TTableLayout& Expected);

// Why a record image of the layout's size is not whole ("" when it is): its prefix, each field.
std::string RecordFault(const TTableLayout& L, const uint8_t* Image, uint32_t Number);

// A live record the scan found whole, with its BLOB values (field position, bytes); a value whose
// chain is damaged is left out and listed in the scan's BlobFaults.
struct TWholeRecord {
  uint32_t Number = 0;
  const uint8_t* Image = nullptr;  // RecordSize bytes, valid during the call
  std::vector<std::pair<int, std::vector<uint8_t>>> Blobs;
  bool StatusMended = false;  // live by its own number although its status byte is damaged
};

struct TDataScan {
  uint32_t Slots = 0;    // whole record images in the file
  uint32_t Claimed = 0;  // records the header counts (0 when it cannot be trusted)
  uint32_t Live = 0, Deleted = 0;
  std::vector<std::pair<uint32_t, std::string>> Damaged;  // record number, why
  uint32_t Mended = 0;                                    // live records with a damaged status byte
  std::vector<uint32_t> PastLastRow;  // whole records whose row number lies past the header's last
  // Whole records followed by records whose first bytes are zeroed, whose own last byte is zero:
  // the zeroing may have begun inside them and left fields that read as empty.
  std::vector<uint32_t> Bordering;
  // Records the header counts that the file no longer holds (First..Last), and bytes of a record
  // cut short at the end.
  uint32_t MissingFirst = 0, MissingLast = 0;
  int64_t TrailingBytes = 0;
  struct TBlobFault {
    uint32_t Record;
    int Field;  // position
    std::string Why;
  };
  std::vector<TBlobFault> BlobFaults;
  // Faults of the files as a whole: the free-record chain, records past the header's count, the
  // BLOB file's header and free chain.
  std::vector<std::string> Problems;
  uint32_t HighestRowNumber = 0;  // over every record read, live or deleted
  bool Whole() const {
    return Damaged.empty() && Mended == 0 && MissingFirst == 0 && TrailingBytes == 0 && BlobFaults.empty() &&
           Problems.empty();
  }
};

// Reads every record of the data file at DatPath by the layout (all whole images in the file, also
// past the records the header counts) and, for tables with BLOB fields, every chain in the BLOB
// file at BlobPath. A row number that two live records hold belongs to the one the record status
// index of the index file at IndexPath files under it (the first one when it cannot be read). Definition
// gives the file's own header values when they can be trusted (nullptr otherwise: the free chain and counts
// are not checked then). Each whole live record goes to Keep in record order. Raises nothing: a file that
// cannot be read is a problem of the scan.
TDataScan ScanDataFile(const std::string& DatPath, const std::string& BlobPath, const std::string& IndexPath,
                       const TTableLayout& Layout, const TDataFileDefinition* Definition,
                       const std::function<void(const TWholeRecord& Record)>& Keep = nullptr);

// Record numbers as a short text: "7, 9-12 and 40".
std::string RecordList(const std::vector<uint32_t>& Numbers);
// The records First to Last as a short text: "30 to 215", or "30" when they are one.
std::string RecordRange(uint32_t First, uint32_t Last);
