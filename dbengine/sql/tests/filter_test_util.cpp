/*
 * Sets up the two tables that the filter tests share and reads back which records a filter lets
 * through. Fill creates "indexed" and "plain" with the same fields and the same rows, and
 * InsertItem writes each TItem with NULLs for absent values. Visible applies a text filter through
 * the cursor and collects IDs. BruteForce compiles the same text into a condition and tests the
 * fetched records one by one. MakeItems derives the rows from a seed, so every run gets identical
 * data.
 */
#include "filter_test_util.h"

#include <random>

namespace filtertest {

using namespace cursortest;

void FilterFixture::SetUp() {
  CursorTest::SetUp();
  RegisterEngineExpressions();
}

void FilterFixture::Fill(const std::vector<TItem>& Rows, uint16_t Language) {
  Items = Rows;
  for (const char* Table : {"indexed", "plain"}) {
    TCreateTableParams P;
    P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc),
                Field("NAME", ftString, 20),
                Field("QTY", ftInteger),
                Field("PRICE", ftFloat),
                Field("BORN", ftDate),
                Field("FLAG", ftBoolean)};
    // Both tables key uniquely on field 1, ID; only the indexed table adds secondary indexes.
    P.Indexes = {Index("", {1}, true)};
    P.LanguageID = Language;
    if (std::string(Table) == "indexed") {
      P.Indexes.push_back(Index("BYNAME", {kName}, false));
      P.Indexes.push_back(Index("BYQTY", {kQty}, false));
      P.Indexes.push_back(Index("BYPRICE", {kPrice}, false));
      P.Indexes.push_back(Index("BYBORN", {kBorn}, false));
      // UPPER(NAME) compares with the keys of an index that ignores case.
      std::array<uint8_t, 120> Folded = Index("BYUPPERNAME", {kName}, false);
      // The descriptor is a raw 120-byte block, and setting this byte makes the second NAME index
      // ignore case.
      Folded[kIndexDescCaseInsensitiveOffset] = 1;
      P.Indexes.push_back(Folded);
    }
    Create(Table, P);
    TDataCursor* C = NewCursor(Table);
    C->Open();
    // Rows go into both tables in the same order, which the comparison of ID sets across the two
    // tables relies on.
    for (const TItem& R : Rows) InsertItem(C, R);
    (std::string(Table) == "indexed" ? Indexed : Plain) = C;
  }
}

void FilterFixture::InsertItem(TDataCursor* C, const TItem& Row) {
  TBuffer B(C->RecordBufferSize);
  C->InitRecord(B.data());
  // Zeroing 21 bytes and copying at most 20 keeps the name terminated even at the field's full
  // length.
  char S[21] = {};
  std::strncpy(S, Row.Name.c_str(), 20);
  C->PutField(kName, B.data(), false, Row.Name.empty() ? nullptr : S);
  C->PutField(kQty, B.data(), false, Row.Qty ? &*Row.Qty : nullptr);
  C->PutField(kPrice, B.data(), false, Row.Price ? &*Row.Price : nullptr);
  C->PutField(kBorn, B.data(), false, Row.Born ? &*Row.Born : nullptr);
  // The flag is written as a 16-bit 1 or 0, and a missing flag passes null instead.
  uint16_t F = Row.Flag && *Row.Flag ? 1 : 0;
  C->PutField(kFlag, B.data(), false, Row.Flag ? &F : nullptr);
  C->InsertRecord(B.data(), false);
}

std::set<int32_t> FilterFixture::Visible(TDataCursor* C, const std::string& Text, bool CaseInsensitive,
                                         TFilterHandle* Handle) {
  // The filter stays active after return; the caller drops it through the handle.
  TFilterHandle H = C->AddFilter(nullptr, Text, false, CaseInsensitive, true, false, nullptr, true);
  C->ActivateFilter(H);
  if (Handle) *Handle = H;
  std::set<int32_t> R;
  TBuffer B(C->RecordBufferSize);
  C->MoveToBegin();
  while (C->GetNextRecord(B.data()) == 0) R.insert(static_cast<int32_t>(LoadU32(B.data() + 5)));
  // The count that the cursor reports under the filter must match the records actually enumerated.
  EXPECT_EQ(C->GetRecordCount(), static_cast<int32_t>(R.size())) << Text;
  return R;
}

std::set<int32_t> FilterFixture::BruteForce(TDataCursor* C, const std::string& Text, bool CaseInsensitive) {
  std::unique_ptr<TCursorCondition> Cond =
      MakeTreeCondition(*C, CompileFilterTree(*C, Text), false, CaseInsensitive);
  std::set<int32_t> R;
  TBuffer B(C->RecordBufferSize);
  C->MoveToBegin();
  while (C->GetNextRecord(B.data()) == 0)
    if (Cond->TestRecord(*C, B.data())) R.insert(static_cast<int32_t>(LoadU32(B.data() + 5)));
  return R;
}

std::string FilterFixture::NameOf(TDataCursor* C, const uint8_t* B) {
  char S[32] = {};
  bool Blank;
  C->GetField(kName, B, Blank, S);
  // A blank field comes back as an empty string, matching how an empty NAME is stored as NULL.
  return Blank ? std::string() : std::string(S);
}

std::vector<TItem> MakeItems(int Count, uint32_t Seed) {
  static const char* const Names[] = {"Kot",
                                      "KOT",
                                      "kot",
                                      "Ko\xF1",
                                      "Ala",
                                      "\xAF"
                                      "aba",
                                      "\xA3o\x9C",
                                      "Mysz",
                                      "Kozio\xB3",
                                      "\xB9"
                                      "ka",
                                      "Zenon",
                                      "abc",
                                      "Ab",
                                      "B\xF3"
                                      "br",
                                      "\x9C"
                                      "wit",
                                      "Kot ma"};
  std::mt19937 G(Seed);
  std::vector<TItem> R;
  for (int I = 0; I < Count; ++I) {
    TItem T;
    // Each column is NULL with its own odds: NAME in 1 row of 9, QTY 1 of 8, PRICE 1 of 7, BORN 1
    // of 6, FLAG 1 of 5.
    if (G() % 9 != 0) T.Name = Names[G() % (sizeof Names / sizeof Names[0])];
    if (G() % 8 != 0) T.Qty = static_cast<int32_t>(G() % 41) - 20;
    // Prices run from -10 to 89.95 in steps of 0.05; a draw of 300 gives 5.0.
    if (G() % 7 != 0) T.Price = static_cast<double>(G() % 2000) / 20.0 - 10.0;
    if (G() % 6 != 0) T.Born = 730000 + static_cast<int32_t>(G() % 1000);
    if (G() % 5 != 0) T.Flag = G() % 2 == 0;
    R.push_back(T);
  }
  return R;
}

}  // namespace filtertest
