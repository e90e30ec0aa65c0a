/*
 * Compares and converts single-byte strings by language. A table lists language names with their
 * IDs and code pages, and the position in that list decides which sort orders a language offers. A
 * language of 0, or one without a collation table, compares by plain unsigned bytes. Other
 * languages expand each byte into collation elements and compare them level by level, with flags
 * to skip the accent and case levels. Case mapping uses per-code-page byte tables. A list
 * protected by a mutex caches one sorted byte order per language and sort pair. LIKE patterns are
 * matched one character at a time through the locale comparison.
 */
#include "dbengine/storage/collation.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dbengine/storage/collation_data.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/engine_heap.h"
#include "dbengine/storage/system_list.h"

namespace {

// The order of entries matters: SortNames receives a position in this list, and the entries at
// positions 48 to 52 are the German ones. Name lookups are trimmed and case-insensitive, and the
// first match wins.
const std::vector<TLanguageEntry> kLanguages = {
    {"ANSI Standard", 0, 0},
    {"Afrikaans", 1078, 1252},
    {"Albanian", 1052, 1250},
    {"Arabic (Saudi Arabia)", 1025, 1256},
    {"Arabic (Iraq)", 2049, 1256},
    {"Arabic (Egypt)", 3073, 1256},
    {"Arabic (Libya)", 4097, 1256},
    {"Arabic (Algeria)", 5121, 1256},
    {"Arabic (Morocco)", 6145, 1256},
    {"Arabic (Tunisia)", 7169, 1256},
    {"Arabic (Oman)", 8193, 1256},
    {"Arabic (Yemen)", 9217, 1256},
    {"Arabic (Syria)", 10241, 1256},
    {"Arabic (Jordan)", 11265, 1256},
    {"Arabic (Lebanon)", 12289, 1256},
    {"Arabic (Kuwait)", 13313, 1256},
    {"Arabic (U.A.E)", 14337, 1256},
    {"Arabic (Bahrain)", 15361, 1256},
    {"Arabic (Qatar)", 16385, 1256},
    {"Basque", 1069, 1252},
    {"Belarusian", 1059, 1251},
    {"Bulgarian", 1026, 1251},
    {"Catalan", 1027, 1252},
    {"Croatian", 1050, 1250},
    {"Czech", 1029, 1250},
    {"Danish", 1030, 1252},
    {"Dutch (Standard)", 1043, 1252},
    {"Dutch (Belgian)", 2067, 1252},
    {"English (USA)", 1033, 1252},
    {"English (UK)", 2057, 1252},
    {"English (Australian)", 3081, 1252},
    {"English (Canadian)", 4105, 1252},
    {"English (New Zealand)", 5129, 1252},
    {"English (Irish)", 6153, 1252},
    {"English (South Africa)", 7177, 1252},
    {"English (Jamaica)", 8201, 1252},
    {"English (Caribbean)", 9225, 1252},
    {"English (Belize)", 10249, 1252},
    {"English (Trinidad)", 11273, 1252},
    {"Estonian", 1061, 1257},
    {"Faeroese", 1080, 1252},
    {"Farsi", 1065, 1256},
    {"Finnish", 1035, 1252},
    {"French (Standard)", 1036, 1252},
    {"French (Belgian)", 2060, 1252},
    {"French (Canadian)", 3084, 1252},
    {"French (Swiss)", 4108, 1252},
    {"French (Luxembourg)", 5132, 1252},
    {"German (Standard)", 1031, 1252},
    {"German (Swiss)", 2055, 1252},
    {"German (Austrian)", 3079, 1252},
    {"German (Luxembourg)", 4103, 1252},
    {"German (Liechtenstein)", 5127, 1252},
    {"Greek", 1032, 1253},
    {"Hebrew", 1037, 1255},
    {"Hungarian", 1038, 1250},
    {"Icelandic", 1039, 1252},
    {"Indonesian", 1057, 1252},
    {"Italian (Standard)", 1040, 1252},
    {"Italian (Swiss)", 2064, 1252},
    {"Latvian", 1062, 1257},
    {"Lithuanian", 1063, 1257},
    {"Norwegian (Bokmal)", 1044, 1252},
    {"Norwegian (Nynorsk)", 2068, 1252},
    {"Polish", 1045, 1250},
    {"Portuguese (Standard)", 2070, 1252},
    {"Portuguese (Brazilian)", 1046, 1252},
    {"Romanian", 1048, 1250},
    {"Russian", 1049, 1251},
    {"Serbian (Latin)", 2074, 1250},
    {"Serbian (Cyrillic)", 3098, 1251},
    {"Slovak", 1051, 1250},
    {"Slovenian", 1060, 1250},
    {"Spanish (Castilian)", 1034, 1252},
    {"Spanish (Mexican)", 2058, 1252},
    {"Spanish (Modern)", 3082, 1252},
    {"Spanish (Guatemala)", 4106, 1252},
    {"Spanish (Costa Rica)", 5130, 1252},
    {"Spanish (Panama)", 6154, 1252},
    {"Spanish (Dominican Republic)", 7178, 1252},
    {"Spanish (Venezuela)", 8202, 1252},
    {"Spanish (Colombia)", 9226, 1252},
    {"Spanish (Peru)", 10250, 1252},
    {"Spanish (Argentina)", 11274, 1252},
    {"Spanish (Ecuador)", 12298, 1252},
    {"Spanish (Chile)", 13322, 1252},
    {"Spanish (Uruguay)", 14346, 1252},
    {"Spanish (Paraguay)", 15370, 1252},
    {"Spanish (Bolivia)", 16394, 1252},
    {"Spanish (El Salvador)", 17418, 1252},
    {"Spanish (Honduras)", 18442, 1252},
    {"Spanish (Nicaragua)", 19466, 1252},
    {"Spanish (Puerto Rico)", 20490, 1252},
    {"Swedish (Standard)", 1053, 1252},
    {"Swedish (Finland)", 2077, 1252},
    {"Thai", 1054, 874},
    {"Turkish", 1055, 1254},
    {"Ukranian", 1058, 1251},
    {"Vietnamese", 1066, 1258},
};

constexpr int kFirstGerman = 48;
constexpr int kLastGerman = 52;
// The low 10 bits of each German ID: 1031 = 1024 + 7, and 2055 = 2048 + 7.
constexpr uint16_t kPrimaryGerman = 7;

const TCodePageData* CodePageData(uint16_t CodePage) {
  // A linear search that returns nullptr for a code page without data.
  for (int I = 0; I < kCodePageDataCount; ++I)
    if (kCodePageData[I].CodePage == CodePage) return &kCodePageData[I];
  return nullptr;
}

using TElements = const uint32_t (*)[2];

// The collation table of a listed, non-zero language; nullptr when the engine has none.
TElements CollationTable(uint16_t Language, uint16_t Sort) {
  // Polish uses its own table, and German with sort 1 uses the phone-book table. Every other
  // language uses the generic table of its code page.
  if (Language == kLanguagePolish) return kPolishCollation;
  if ((Language & 0x3FF) == kPrimaryGerman && Sort == 1) return kPhoneBookCollation;
  const TCodePageData* D = CodePageData(LanguageCodePage(Language));
  return D ? D->Generic : nullptr;
}

// Collation elements of a byte string.
void Expand(TElements T, const uint8_t* S, int Length, std::vector<uint32_t>& Out) {
  // Each byte adds one element, plus a second one only when that entry is non-zero, so a byte can
  // expand to two elements.
  Out.clear();
  for (int I = 0; I < Length; ++I) {
    Out.push_back(T[S[I]][0]);
    if (T[S[I]][1]) Out.push_back(T[S[I]][1]);
  }
}

int CompareLevel(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B, int Shift, uint32_t Mask) {
  // The sequences are compared element by element, looking only at the bits this level keeps. If
  // one sequence is a prefix of the other, the shorter one compares less.
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    uint32_t X = (A[I] >> Shift) & Mask, Y = (B[I] >> Shift) & Mask;
    if (X != Y) return X < Y ? -1 : 1;
  }
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  return 0;
}

const uint8_t* CaseMap(uint16_t Language, bool Upper) {
  // Language 0 takes the English (USA) code page, and a code page without data falls back to the
  // tables of 1252.
  const TCodePageData* D = CodePageData(LanguageCodePage(Language == 0 ? kLanguageEnglishUSA : Language));
  if (!D) D = CodePageData(1252);
  return Upper ? D->Upper : D->Lower;
}

void MapCase(uint16_t Language, bool Upper, const char* Source, char* Dest) {
  const uint8_t* M = CaseMap(Language, Upper);
  size_t N = strlen(Source);
  // Through a temporary buffer so that Dest may overlap Source.
  uint8_t* Tmp = static_cast<uint8_t*>(EngineAlloc(static_cast<intptr_t>(N + 1)));
  for (size_t I = 0; I < N; ++I) Tmp[I] = M[static_cast<uint8_t>(Source[I])];
  memcpy(Dest, Tmp, N + 1);
  EngineFree(Tmp);
}

// ---- Character-map cache ----
struct TCharMapEntry {
  uint16_t Language;
  uint16_t Sort;
  uint8_t Map[256];
};

// The list is created on the first GetCharMap and gains one entry for each new language and sort
// pair. Every access holds gCharMapLock.
std::mutex gCharMapLock;
std::vector<TCharMapEntry>* gCharMaps = nullptr;

}  // namespace

uint32_t MakeLocaleId(uint16_t Language, uint16_t Sort) {
  // For example, Sort 1 with Language 1031 gives 65536 + 1031 = 66567.
  return static_cast<uint32_t>(Sort) * 65536u + Language;
}

uint16_t MakeLangId(uint16_t Primary, uint16_t Sub) {
  // For example, Sub 1 with Primary 7 gives 1024 + 7 = 1031.
  return static_cast<uint16_t>(Sub * 1024 + Primary);
}

const std::vector<TLanguageEntry>& LanguageList() {
  return kLanguages;
}

bool IsValidLanguageName(const std::string& Name) {
  for (const TLanguageEntry& L : kLanguages)
    if (AnsiSameText(L.Name, Trim(Name))) return true;
  return false;
}

uint16_t LanguageIdFromName(const std::string& Name) {
  for (const TLanguageEntry& L : kLanguages)
    if (AnsiSameText(L.Name, Trim(Name))) return L.LanguageId;
  // An unknown name returns 0, the same ID as the first entry.
  return 0;
}

int LanguageNameIndex(uint16_t LanguageId) {
  for (size_t I = 0; I < kLanguages.size(); ++I)
    if (kLanguages[I].LanguageId == LanguageId) return static_cast<int>(I);
  return -1;
}

bool IsLanguageAvailable(uint16_t LanguageId) {
  return LanguageNameIndex(LanguageId) >= 0;
}

void CheckLanguageAvailable(uint16_t LanguageId, const std::string& TableName) {
  if (!IsLanguageAvailable(LanguageId)) RaiseEngineError(ecNoLanguageDriver, TableName);
}

uint16_t LanguageCodePage(uint16_t LanguageId) {
  // Language 0 reads as code page 1252, although its list entry holds 0. An unlisted ID gives 0.
  if (LanguageId == 0) return 1252;
  int I = LanguageNameIndex(LanguageId);
  return I < 0 ? 0 : kLanguages[static_cast<size_t>(I)].CodePage;
}

std::vector<std::string> SortNames(int Position) {
  // The position of a name in this list is its sort ID: 0 is the default order and 1 is the
  // phone-book order that CollationTable checks for. The German positions are the only ones with a
  // second order, and position −1 gets only the default.
  std::vector<std::string> L{"Default Order"};
  if (Position >= kFirstGerman && Position <= kLastGerman) L.push_back("German Phone Book Order");
  return L;
}

void FillSortNames(int Position, std::vector<std::string>& List) {
  List = SortNames(Position);
}

bool IsValidSortName(uint16_t LanguageId, const std::string& Name) {
  for (const std::string& S : SortNames(LanguageNameIndex(LanguageId)))
    if (AnsiSameText(S, Trim(Name))) return true;
  return false;
}

uint16_t SortIdFromName(uint16_t LanguageId, const std::string& Name) {
  std::vector<std::string> L = SortNames(LanguageNameIndex(LanguageId));
  for (size_t I = 0; I < L.size(); ++I)
    if (AnsiSameText(L[I], Trim(Name))) return static_cast<uint16_t>(I);
  // An unknown sort name gives 0, the default order.
  return 0;
}

int CollateStrings(uint16_t Language, uint16_t Sort, const char* A, int LengthA, const char* B, int LengthB,
                   uint32_t Flags) {
  TElements T = Language == 0 ? nullptr : CollationTable(Language, Sort);
  // Without a table, the common length is compared by bytes and then the lengths decide. For
  // example, "ab" against "abc" is equal over 2 bytes, so the shorter one gives −1.
  if (!T) {
    int N = std::min(LengthA, LengthB);
    int R = CompareBuffers(A, B, N, false);
    if (R != 0 || LengthA == LengthB) return R;
    return LengthA < LengthB ? -1 : 1;
  }
  // Each byte has elements of its own, so the bytes both strings begin with weigh the same at
  // every level: only what follows them is compared (keys of one index share long beginnings).
  int Same = 0;
  for (const int N = std::min(LengthA, LengthB); Same < N && A[Same] == B[Same];) ++Same;
  if (Same == LengthA && Same == LengthB) return 0;
  // Each thread keeps its own element buffers and reuses them on every call.
  thread_local std::vector<uint32_t> EA, EB;
  Expand(T, reinterpret_cast<const uint8_t*>(A) + Same, LengthA - Same, EA);
  Expand(T, reinterpret_cast<const uint8_t*>(B) + Same, LengthB - Same, EB);
  // The top 16 bits of an element are the primary weight, bits 8 to 15 the accent level and the
  // low byte the case level. A later level is compared only when every earlier one is equal.
  int R = CompareLevel(EA, EB, 16, 0xFFFF);
  if (R == 0 && !(Flags & kCompareIgnoreNonSpace)) R = CompareLevel(EA, EB, 8, 0xFF);
  if (R == 0 && !(Flags & kCompareIgnoreCase)) R = CompareLevel(EA, EB, 0, 0xFF);
  return R;
}

int CompareBuffers(const void* A, const void* B, int Length, bool Descending) {
  // A null A compares greater whatever B is. The result is normalised to −1, 0 or 1 before
  // Descending flips it.
  if (!A) return 1;
  // memcmp compares as unsigned bytes, word by word: the keys of every index search come here.
  const int C = std::memcmp(A, B, static_cast<uint16_t>(Length));
  const int R = (C > 0) - (C < 0);
  return Descending ? -R : R;
}

int CompareLocaleStrings(uint16_t Language, uint16_t Sort, char* A, bool CaseInsensitive, int Length,
                         char* B) {
  // Each string ends at its zero or after Length bytes, whichever comes first: a Length beyond a
  // string never reads past its zero, whatever buffer follows it.
  auto TextLength = [Length](const char* S) {
    return static_cast<int>(Length > 0 ? strnlen(S, static_cast<size_t>(Length)) : strlen(S));
  };
  const int LA = TextLength(A), LB = TextLength(B);
  // With a language, accents are always ignored, and case is ignored only when asked.
  if (Language != 0)
    return CollateStrings(Language, Sort, A, LA, B, LB,
                          kCompareIgnoreNonSpace | (CaseInsensitive ? kCompareIgnoreCase : 0));
  // Without a language, both callers' buffers are uppercased in place before the byte comparison.
  if (CaseInsensitive) {
    auto Upper = [Map = CaseMap(0, true)](char* S, int N) {
      for (int I = 0; I < N; ++I) S[I] = static_cast<char>(Map[static_cast<uint8_t>(S[I])]);
    };
    Upper(A, LA);
    Upper(B, LB);
  }
  // Byte order; a string that is a prefix of the other compares less.
  return CollateStrings(0, Sort, A, LA, B, LB, 0);
}

int CompareLocaleChar(uint16_t Language, uint16_t Sort, uint8_t C1, uint8_t C2) {
  if (Language == 0) return CompareBuffers(&C1, &C2, 1, false);
  // Accents are ignored, but case counts.
  return CollateStrings(Language, Sort, reinterpret_cast<const char*>(&C1), 1,
                        reinterpret_cast<const char*>(&C2), 1, kCompareIgnoreNonSpace);
}

void LocaleUpperCase(uint16_t Language, uint16_t, const char* Source, char* Dest) {
  MapCase(Language, true, Source, Dest);
}

void LocaleLowerCase(uint16_t Language, uint16_t, const char* Source, char* Dest) {
  MapCase(Language, false, Source, Dest);
}

std::string LocaleUpperCase(uint16_t Language, uint16_t, const std::string& S) {
  // The Sort argument is not used; only the language's code page decides the mapping.
  const uint8_t* M = CaseMap(Language, true);
  std::string R = S;
  for (char& C : R) C = static_cast<char>(M[static_cast<uint8_t>(C)]);
  return R;
}

std::string LocaleLowerCase(uint16_t Language, uint16_t, const std::string& S) {
  const uint8_t* M = CaseMap(Language, false);
  std::string R = S;
  for (char& C : R) C = static_cast<char>(M[static_cast<uint8_t>(C)]);
  return R;
}

const uint8_t* CodePageUpperMap(uint16_t CodePage) {
  const TCodePageData* D = CodePageData(CodePage);
  // Returns nullptr for a code page without data.
  return D ? D->Upper : nullptr;
}

const uint8_t* CodePageLowerMap(uint16_t CodePage) {
  const TCodePageData* D = CodePageData(CodePage);
  return D ? D->Lower : nullptr;
}

void GetCharMap(uint16_t Language, uint16_t Sort, uint8_t Map[256]) {
  // A pair already in the cache is copied out; otherwise a new map is built and added while the
  // same lock is held.
  std::lock_guard<std::mutex> G(gCharMapLock);
  if (!gCharMaps) gCharMaps = new std::vector<TCharMapEntry>();
  for (const TCharMapEntry& E : *gCharMaps) {
    if (E.Language == Language && E.Sort == Sort) {
      memcpy(Map, E.Map, 256);
      return;
    }
  }
  TCharMapEntry E;
  E.Language = Language;
  E.Sort = Sort;
  // Language 0 keeps the identity map.
  for (int I = 0; I < 256; ++I) E.Map[I] = static_cast<uint8_t>(I);
  if (Language != 0) {
    // The byte values sorted as one-character strings: case-sensitive and with diacritics.
    void* Items[256];
    for (int I = 0; I < 256; ++I) Items[I] = reinterpret_cast<void*>(static_cast<intptr_t>(I));
    QuickSortPointers(Items, 0, 255, [&](void* X, void* Y) {
      char A = static_cast<char>(reinterpret_cast<intptr_t>(X));
      char B = static_cast<char>(reinterpret_cast<intptr_t>(Y));
      return CollateStrings(Language, Sort, &A, 1, &B, 1, 0);
    });
    for (int I = 0; I < 256; ++I) E.Map[I] = static_cast<uint8_t>(reinterpret_cast<intptr_t>(Items[I]));
  }
  gCharMaps->push_back(E);
  memcpy(Map, E.Map, 256);
}

// Backtracks to the most recent '%' only: on a mismatch, that '%' takes one more text character.
// For example, with "abc" against "a%c", the first try compares 'c' with 'b' and fails. The
// restart moves the text to 'c' and matches. A trailing '%' matches any rest, and '_' takes
// exactly one character.
bool MatchLikePattern(uint16_t Language, uint16_t Sort, const char* Text, const char* Pattern) {
  const char* T = Text;
  const char* P = Pattern;
  const char* RestartP = nullptr;
  const char* RestartT = nullptr;
  for (;;) {
    if (P[0] == '%' && P[1] == 0) return true;
    // The text has run out while pattern remains, so the only chance left is to let the last '%'
    // absorb more text.
    if (*T == 0 && *P != 0) {
      if (!RestartP) return false;
      P = RestartP;
      T = ++RestartT;
      RestartP = nullptr;
      // The restart moved past the end of the text: nothing is left to match.
      if (T > Text + strlen(Text)) return false;
      continue;
    }
    if (*T == 0 && *P == 0) return true;
    if (*P == '%') {
      RestartP = P;
      RestartT = T;
      ++P;
      continue;
    }
    if (*P == '_') {
      ++P;
      ++T;
      continue;
    }
    if (*P != 0 &&
        CompareLocaleChar(Language, Sort, static_cast<uint8_t>(*T), static_cast<uint8_t>(*P)) == 0) {
      ++P;
      ++T;
      continue;
    }
    if (!RestartP) return false;
    P = RestartP;
    T = ++RestartT;
    RestartP = nullptr;
  }
}
