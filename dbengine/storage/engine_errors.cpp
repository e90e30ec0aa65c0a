/*
 * Turns a 16-bit engine code into a message and throws it. FindEngineMessage binary-searches the
 * sorted message table, and Fill puts the table, field, index or message name into each '%s'
 * place. WithReasons then appends the system's text for an errno and a detail sentence, keeping
 * the whole within 254 characters. The Raise functions first write the names into the calling
 * thread's context, then construct EVXDBEngineError from that context. SystemError and Detail must
 * be set after SetEngineErrorContext, which zeroes them. The exception keeps the text twice: with
 * the "VXDB Engine Error # " prefix as its message, and without it in its single Errors item.
 */
#include "dbengine/storage/engine_errors.h"

#include <locale.h>
#include <string.h>

#include <algorithm>

namespace {

using F = TErrorFill;

// Must stay in ascending Code order, because FindEngineMessage uses lower_bound and would miss
// entries otherwise. FillCount and Fills say which names go into the '%s' places, in order; a '%s'
// past FillCount is copied as literal text.
const std::vector<TEngineMessage> kMessages = {
    {0x2201, "Beginning of file encountered in table '%s'", 1, {F::Table}},
    {0x2202, "End of file encountered in table '%s'", 1, {F::Table}},
    {0x2204,
     "Record has been changed or deleted by another user, session, or table cursor in table '%s'",
     1,
     {F::Table}},
    {0x2205, "No current record in table '%s'", 1, {F::Table}},
    {0x2206, "Record not found in table '%s'", 1, {F::Table}},
    {0x2207, "End of blob data in table '%s' reached prematurely", 1, {F::Table}},
    {0x2301, "Header information corrupt in table '%s'", 1, {F::Table}},
    {0x2302, "Data record buffers corrupt in table '%s'", 1, {F::Table}},
    {0x2303, "BLOB block buffers corrupt in table '%s'", 1, {F::Table}},
    {0x2305, "Index page buffers corrupt in table '%s'", 1, {F::Table}},
    {0x2401, "Error reading from table '%s'", 1, {F::Table}},
    {0x2402, "Error writing to table '%s'", 1, {F::Table}},
    {0x2404, "Cannot delete table '%s'", 1, {F::Table}},
    {0x2405, "Error accessing header information for table '%s'", 1, {F::Table}},
    {0x2505, "Maximum record size exceeded in table '%s'", 1, {F::Table}},
    {0x2507, "The table '%s' is full and cannot contain any more data", 1, {F::Table}},
    {0x250A, "Too many filters defined for table '%s'", 1, {F::Table}},
    {0x250F,
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in table '%s'",
     1,
     {F::Table}},
    {0x2514,
     "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in "
     "table '%s'",
     1,
     {F::Table}},
    {0x2516, "Too many blobs opened in table '%s'", 1, {F::Table}},
    {0x251A, "Too many blob fields or invalid blob block size specified for table '%s'", 1, {F::Table}},
    {0x2601, "Duplicate key found in index '%s' of table '%s'", 2, {F::Index, F::Table}},
    {0x2602,
     "The value for the field '%s' in table '%s' is below the minimum allowable value",
     2,
     {F::Field, F::Table}},
    {0x2603,
     "The value for the field '%s' in table '%s' is above the maximum allowable value",
     2,
     {F::Field, F::Table}},
    {0x2604, "A value must be provided for the field '%s' in table '%s'", 2, {F::Field, F::Table}},
    {0x2701, "Invalid field number or name '%s' specified for table '%s'", 2, {F::Field, F::Table}},
    {0x2709, "A primary index is already defined for table '%s' and cannot be added again", 1, {F::Table}},
    {0x270E, "Invalid blob offset into table '%s' specified", 1, {F::Table}},
    {0x2710, "Invalid field definition specified for the field '%s' in table '%s'", 2, {F::Field, F::Table}},
    {0x2716,
     "Invalid default, min or max validity check, or expression specified for '%s' in table '%s'",
     2,
     {F::Field, F::Table}},
    {0x271A, "The secondary index name is missing or not specified for table '%s'", 1, {F::Table}},
    {0x271F, "Password provided for table '%s' is invalid", 1, {F::Table}},
    {0x2726, "Invalid secondary index name '%s' specified for table '%s'", 2, {F::Index, F::Table}},
    {0x2727,
     "Invalid field number '%s' specified in index '%s' for table '%s'",
     3,
     {F::Field, F::Index, F::Table}},
    {0x272A, "Invalid key size specified in index '%s' for table '%s'", 2, {F::Index, F::Table}},
    {0x272B, "The secondary index '%s' already exists for table '%s'", 2, {F::Index, F::Table}},
    {0x272D, "Invalid blob length in table '%s'", 1, {F::Table}},
    {0x272E, "Invalid blob handle for table '%s' specified", 1, {F::Table}},
    {0x272F, "table '%s' is already in use", 1, {F::Table}},
    {0x2736, "Invalid or duplicate field name '%s' specified for table '%s'", 2, {F::Field, F::Table}},
    {0x2742, "Invalid filter handle specified for table '%s'", 1, {F::Table}},
    {0x2743, "Filter error for table '%s' - %s", 2, {F::Table, F::Message}},
    {0x2747, "The primary index cannot be removed from table '%s'", 1, {F::Table}},
    {0x2801, "The table '%s' is already locked by another user", 1, {F::Table}},
    {0x2802, "Cannot unlock table or record in table '%s'", 1, {F::Table}},
    {0x2809, "General lock failure with table '%s'", 1, {F::Table}},
    {0x280D, "table '%s' must be opened exclusively", 1, {F::Table}},
    {0x2812, "Record in table '%s' is in use by another user", 1, {F::Table}},
    {0x2902, "Insufficient rights to table '%s', a password is required", 1, {F::Table}},
    {0x2A01, "Invalid blob field '%s' specified for table '%s'", 2, {F::Field, F::Table}},
    {0x2A06, "Engine not initialized", 0, {}},
    {0x2B02, "Invalid path or file name for table '%s'", 1, {F::Table}},
    {0x2B04, "Too many files open while attempting to open table '%s'", 1, {F::Table}},
    {0x2B05, "Access denied to table '%s'", 1, {F::Table}},
    {0x2B06, "Invalid file handle for table '%s'", 1, {F::Table}},
    {0x2B08, "There is insufficient operating system memory available for the current operation", 0, {}},
    {0x2B09, "Invalid length for in-memory table '%s'", 1, {F::Table}},
    {0x2B0F, "Access denied to logical operating system device for table '%s'", 1, {F::Table}},
    {0x2B11, "table '%s' has been moved", 1, {F::Table}},
    {0x2B27, "An unknown operating system error occurred with table '%s'", 1, {F::Table}},
    {0x2EAD, "SQL error - %s", 1, {F::Message}},
    {0x2F03, "table '%s' is not the correct version", 1, {F::Table}},
    {0x3004, "Invalid field type specified for index '%s' in table '%s'", 2, {F::Index, F::Table}},
    {0x3304, "The table '%s' already exists", 1, {F::Table}},
    {0x3E06, "The language driver for table '%s' is not available or installed", 1, {F::Table}},
};

// Used for any code absent from the table. Fill treats its '%S' like '%s', so the table name goes
// into that place.
const TEngineMessage kUnknown = {0, "Unknown error occurred with table '%S'", 1, {F::Table}};

// Each inserted name is cut to kMaxName, and the finished message, before the exception prefix is
// added, is cut to kMaxMessage.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxMessage = 254;

std::string Cut(const std::string& S, size_t Max) {
  return S.size() > Max ? S.substr(0, Max) : S;
}

// Fills the '%s' (or '%S') places of Text one after another. Inserted names are not scanned again,
// so a '%' inside a table name is kept as it is.
std::string Fill(const TEngineMessage& M, const std::string& Table, const std::string& Field,
                 const std::string& Index, const std::string& Message) {
  std::string Out;
  int Next = 0;
  for (const char* P = M.Text; *P; ++P) {
    // A '%s' or '%S' is replaced only while Fills remain; other '%' characters, and places beyond
    // FillCount, are copied as text. Example: 0x2601 with index "ByName" and table "people.DAT"
    // gives "Duplicate key found in index 'ByName' of table 'people.DAT'".
    if (P[0] == '%' && (P[1] == 's' || P[1] == 'S') && Next < M.FillCount) {
      switch (M.Fills[Next++]) {
        case F::Table:
          Out += Cut(Table, kMaxName);
          break;
        case F::Field:
          Out += Cut(Field, kMaxName);
          break;
        case F::Index:
          Out += Cut(Index, kMaxName);
          break;
        case F::Message:
          Out += Cut(Message, kMaxName);
          break;
      }
      // Steps onto the 's' or 'S' of the place just filled, so the loop's ++P moves past it.
      ++P;
    } else {
      Out += *P;
    }
  }
  // Several 255-character names together can exceed the limit, so the joined text is cut again.
  return Cut(Out, kMaxMessage);
}

// Each thread has its own context. The Raise functions and the context-reading constructor both
// use the calling thread's copy, so the context must be filled on the thread that throws.
thread_local TEngineErrorContext tContext;

// Indexed by ComponentMessage: entries 0..10 are ids 65184..65194, and entries 11..19 are ids
// 65207..65215. The order must match those constants.
const char* const kComponentTexts[] = {
    "Cannot perform this operation on the active auto-session.",
    "The active auto-session can be the only active session.",
    "This auto-session already exists.",
    "Error creating table handle.",
    "Field '%s' is of unknown type",
    "Field '%s' is of an unsupported type",
    "No SQL statement available",
    "No value for parameter '%s'",
    "Database %s already has an active transaction.",
    "Database %s has no active transaction.",
    "Missing table name.",
    "Database name %s already exists.",
    "Session name %s already exists.",
    "Session name %s is not valid.",
    "Database name is missing.",
    "Database name %s is not valid.",
    "Session name is missing.",
    "Cannot perform this operation on an open database.",
    "Cannot perform this operation on a closed database.",
    "Cannot perform this operation on an active session.",
};

std::string BuildExceptionText(uint16_t Code, const std::string& Text) {
  // The code is printed in decimal, so 0x2402 becomes "VXDB Engine Error # 9218 ...". This prefix
  // is not counted in the 254-character limit.
  return "VXDB Engine Error # " + std::to_string(Code) + " " + Text;
}

// The message followed by a reason; the message gives way so that the reason is never cut off.
std::string WithReason(std::string Text, const std::string& Why) {
  if (Why.empty()) return Text;
  const std::string Reason = ": " + Why;
  // Room for the reason is taken from the end of the message. Example: a 250-character message
  // with Why "No space left on device" makes a 25-character Reason, so the message is cut to 229
  // and the result is exactly 254. A reason longer than 254 leaves no message, and the final Cut
  // then shortens the reason itself.
  Text.resize(std::min(Text.size(), kMaxMessage - std::min(kMaxMessage, Reason.size())));
  return Cut(Text + Reason, kMaxMessage);
}

// The message followed by the system's reason, then by what is wrong with the named item.
std::string WithReasons(const std::string& Text, int SystemError, const std::string& Detail) {
  // The system's text goes first and the detail second. Each WithReason may shorten what precedes
  // it, so with both present the engine message gives way twice. An errno of 0 and an empty Detail
  // each add nothing.
  return WithReason(WithReason(Text, SystemError == 0 ? std::string() : SystemErrorText(SystemError)),
                    Detail);
}

}  // namespace

// Holds the same text as kUnknown; Fill uses kUnknown, not this pointer.
const char* const SUnknownEngineError = "Unknown error occurred with table '%S'";

const std::vector<TEngineMessage>& EngineMessages() {
  return kMessages;
}

const TEngineMessage* FindEngineMessage(uint16_t Code) {
  auto It = std::lower_bound(kMessages.begin(), kMessages.end(), Code,
                             [](const TEngineMessage& M, uint16_t C) { return M.Code < C; });
  // lower_bound returns the first entry not below Code, so a different code at that spot means
  // Code is not in the table.
  if (It == kMessages.end() || It->Code != Code) return nullptr;
  return &*It;
}

std::string FormatEngineMessage(uint16_t Code, const std::string& TableName, const std::string& FieldName,
                                const std::string& IndexName, const std::string& MessageText) {
  const TEngineMessage* M = FindEngineMessage(Code);
  // An unknown code still yields a message, with the table name placed in kUnknown's text.
  return Fill(M ? *M : kUnknown, TableName, FieldName, IndexName, MessageText);
}

void SetEngineErrorContext(uint16_t Code, const std::string& TableName, const std::string& FieldName,
                           const std::string& IndexName, const std::string& MessageText) {
  // Stores the names cut to 255 and resets SystemError and Detail. Callers must therefore set
  // those two only after this call.
  tContext.Code = Code;
  tContext.TableName = Cut(TableName, kMaxName);
  tContext.FieldName = Cut(FieldName, kMaxName);
  tContext.IndexName = Cut(IndexName, kMaxName);
  tContext.MessageText = Cut(MessageText, kMaxName);
  tContext.SystemError = 0;
  tContext.Detail.clear();
}

void ClearEngineErrorContext() {
  // Resets the context to code 0, empty names, SystemError 0 and an empty Detail.
  tContext = TEngineErrorContext();
}

TEngineErrorContext EngineErrorContext() {
  return tContext;
}

std::string EngineErrorMessage(uint16_t Code) {
  // The code comes from the parameter; tContext.Code is not read here.
  return WithReasons(FormatEngineMessage(Code, tContext.TableName, tContext.FieldName, tContext.IndexName,
                                         tContext.MessageText),
                     tContext.SystemError, tContext.Detail);
}

// Reads the calling thread's context at construction; the Raise functions fill it just before
// throwing. The message code comes from the argument, not from tContext.Code.
EVXDBEngineError::EVXDBEngineError(uint16_t Code)
    : EVXDBEngineError(Code, tContext.TableName, tContext.FieldName, tContext.IndexName, tContext.MessageText,
                       tContext.SystemError, tContext.Detail) {}

EVXDBEngineError::EVXDBEngineError(uint16_t Code, const std::string& TableName, const std::string& FieldName,
                                   const std::string& IndexName, const std::string& MessageText,
                                   int SystemError, const std::string& Detail) {
  const std::string Text = WithReasons(
      FormatEngineMessage(Code, TableName, FieldName, IndexName, MessageText), SystemError, Detail);
  // The message carries the prefix, while the Errors item keeps the text without it for callers
  // that show only the engine's words.
  SetMessage(BuildExceptionText(Code, Text));
  Errors.push_back(TVXDBError{Code, Text, SystemError});
  // Stored as passed, so it is not cut to 255 as the names in the message and context are.
  this->TableName = TableName;
}

void RaiseEngineError(uint16_t Code, const std::string& TableName, const std::string& FieldName,
                      const std::string& IndexName, const std::string& MessageText) {
  ClearEngineErrorContext();
  SetEngineErrorContext(Code, TableName, FieldName, IndexName, MessageText);
  throw EVXDBEngineError(Code);
}

void RaiseEngineSystemError(uint16_t Code, const std::string& TableName, int SystemError) {
  ClearEngineErrorContext();
  SetEngineErrorContext(Code, TableName, std::string(), std::string(), std::string());
  // Set after SetEngineErrorContext, because that call resets SystemError to 0.
  tContext.SystemError = SystemError;
  throw EVXDBEngineError(Code);
}

void RaiseEngineErrorBecause(uint16_t Code, const std::string& TableName, const std::string& Reason) {
  ClearEngineErrorContext();
  SetEngineErrorContext(Code, TableName, std::string(), std::string(), std::string());
  // Set after SetEngineErrorContext, because that call clears Detail.
  tContext.Detail = Reason;
  throw EVXDBEngineError(Code);
}

void RaiseEngineFieldError(uint16_t Code, const std::string& TableName, const std::string& FieldName,
                           const std::string& Detail) {
  ClearEngineErrorContext();
  SetEngineErrorContext(Code, TableName, FieldName, std::string(), std::string());
  tContext.Detail = Detail;
  throw EVXDBEngineError(Code);
}

std::string SystemErrorText(int Error) {
  // The "C" locale's texts: a process whose locale is Polish would get UTF-8 texts otherwise.
  static const locale_t C = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The locale is created once, on the first call. If newlocale fails, the text falls back to
  // "error " followed by the number, for example "error 28".
  if (C == static_cast<locale_t>(nullptr)) return "error " + std::to_string(Error);
  return strerror_l(Error, C);
}

std::string ComponentMessage(int Id) {
  // Each range maps onto kComponentTexts by offset; for example, 65207 is entry 11, "Database name
  // %s already exists.". Ids 65195..65206 and all others fall through to the empty string.
  if (Id >= 65184 && Id <= 65194) return kComponentTexts[Id - 65184];
  if (Id >= 65207 && Id <= 65215) return kComponentTexts[11 + (Id - 65207)];
  return std::string();
}
