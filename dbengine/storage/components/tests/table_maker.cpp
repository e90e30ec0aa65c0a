/*
 * Turns the tests' plain field and index descriptions into the engine's table-creation parameters
 * and creates tables through an exclusive cursor. MakeParams writes each field and index into a
 * zeroed descriptor buffer. CreateTestTableIn creates the table in a directory that is already
 * open. CreateTestTable wraps it with a session and directory that last only for the call. The
 * expression helpers install the engine's filter compiler or take it away for a scope.
 */
#include "dbengine/storage/components/tests/table_maker.h"

#include <array>

#include "dbengine/storage/cursor_filters.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_fields.h"
#include "dbengine/storage/table_files.h"
#ifdef VXDB_WITH_EXPRESSIONS
#include "dbengine/sql/expr_filters.h"
#endif

namespace comptest {

namespace {

// Fields are numbered from 1 in list order, and index descriptors refer to them by those numbers.
// An index over {2, 3} stores 2 in the first 16-bit slot and 3 in the slot two bytes later.
TCreateTableParams MakeParams(const std::vector<TTestField>& Fields, const std::vector<TTestIndex>& Indexes) {
  TCreateTableParams P;
  uint16_t No = 0;
  for (const TTestField& F : Fields) {
    std::array<uint8_t, 768> D{};
    auto* Desc = reinterpret_cast<TFieldDescriptor*>(D.data());
    Desc->SetNumber(++No);
    Desc->SetName(F.Name);
    // Type, size, subtype and scale each take one byte of the descriptor.
    D[kFieldDescTypeOffset] = static_cast<uint8_t>(F.Type);
    D[kFieldDescDeclaredSizeOffset] = static_cast<uint8_t>(F.Size);
    D[kFieldDescSubTypeOffset] = static_cast<uint8_t>(F.SubType);
    D[kFieldDescDeclaredScaleOffset] = static_cast<uint8_t>(F.Scale);
    D[kFieldDescRequiredOffset] = F.Required ? 1 : 0;
    P.Fields.push_back(D);
  }
  for (const TTestIndex& X : Indexes) {
    std::array<uint8_t, 120> D{};
    SetShortString(D.data() + kIndexDescNameOffset, 30, X.Name);
    D[kIndexDescUniqueOffset] = X.Unique ? 1 : 0;
    D[kIndexDescCaseInsensitiveOffset] = X.CaseInsensitive ? 1 : 0;
    D[kIndexDescDescendingOffset] = X.Descending ? 1 : 0;
    for (std::size_t I = 0; I < X.Fields.size(); ++I)
      SetU16(D.data() + kIndexDescFieldNumbersOffset + 2 * I, static_cast<uint16_t>(X.Fields[I]));
    P.Indexes.push_back(D);
  }
  return P;
}

}  // namespace

void CreateTestTableIn(TDataDirectory* Directory, const std::string& Table,
                       const std::vector<TTestField>& Fields, const std::vector<TTestIndex>& Indexes,
                       bool InMemory, const std::string& Password, uint16_t Language) {
  TDataCursor C(Directory);
  C.SetTableName(Table);
  // Exclusive access is set before CreateTable, as the cursor needs it for creating the file.
  C.SetExclusive(true);
  C.SetInMemory(InMemory);
  TCreateTableParams P = MakeParams(Fields, Indexes);
  // An empty password leaves the table plain; any non-empty one enciphers it with that password.
  P.Encrypted = !Password.empty();
  P.Password = Password;
  P.LanguageID = Language;
  C.CreateTable(std::move(P));
}

void CreateTestTable(const std::string& Dir, const std::string& Table, const std::vector<TTestField>& Fields,
                     const std::vector<TTestIndex>& Indexes, const std::string& Password, uint16_t Language) {
  TDataSession Session;
  TDataDirectory* Directory = Session.OpenDirectory("maker", Dir);
  // The password is added to the temporary session so that it can create the enciphered table.
  Session.AddPassword(Password);
  CreateTestTableIn(Directory, Table, Fields, Indexes, false, Password, Language);
  Session.CloseDirectory(Directory);
}

// table_test returns early when this is false, skipping its expression-filter checks.
bool RegisterExpressions() {
#ifdef VXDB_WITH_EXPRESSIONS
  RegisterEngineExpressions();
  return true;
#else
  return false;
#endif
}

// The current compiler is saved before being cleared; the destructor restores exactly that saved
// pointer.
TNoExpressionCompiler::TNoExpressionCompiler() : FSaved(CursorExpressionCompiler()) {
  SetCursorExpressionCompiler(nullptr);
}

TNoExpressionCompiler::~TNoExpressionCompiler() {
  SetCursorExpressionCompiler(static_cast<TCursorExpressionCompiler*>(FSaved));
}

}  // namespace comptest
