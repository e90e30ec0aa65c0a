/*
 * Tests how typed values become index key bytes and how decimals convert to and from the engine's
 * 64-bit form. The encoders must produce bytes whose memcmp order matches the order of the values.
 * TDescriptor sets up a zeroed field descriptor so that SetFieldStorageSize and BuildIndexKey can
 * read a type and a declared size from it. BuildIndexKey tests fill keys with a marker byte to
 * show which bytes each part writes, inverts or leaves alone. The decimal tests trace rounding,
 * currency scaling and the overflow limit of the engine form.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dbengine/storage/collation.h"
#include "dbengine/storage/engine_decimal.h"
#include "dbengine/storage/engine_keys.h"
#include "platform/core/sysutils.h"

namespace {

// Each int is cut to its low 8 bits, so expected keys can be written as plain literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> L) {
  std::vector<uint8_t> V;
  for (int X : L) V.push_back(static_cast<uint8_t>(X));
  return V;
}

// Size must be the encoder's width: the encoder writes straight into a buffer of exactly that many
// bytes.
template <class F, class T>
std::vector<uint8_t> Enc(F Encoder, T Value, int Size) {
  std::vector<uint8_t> V(static_cast<size_t>(Size));
  Encoder(Value, V.data());
  return V;
}

// memcmp guarantees only the sign of its result, so it is reduced to -1, 0 or 1 before being
// compared with Cmp.
int Sign(int X) {
  return (X > 0) - (X < 0);
}

template <class T>
int Cmp(T A, T B) {
  return (A > B) - (A < B);
}

TEST(KeyEncoders, Vectors) {
  // Big-endian with the top bit flipped, so -1 (7F FF FF FF) sorts just below 0 (80 00 00 00), and
  // INT32_MIN becomes all zeros.
  EXPECT_EQ(Enc(EncodeIntegerKey, -1, 4), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Enc(EncodeIntegerKey, 0, 4), Bytes({0x80, 0, 0, 0}));
  EXPECT_EQ(Enc(EncodeIntegerKey, INT32_MIN, 4), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(Enc(EncodeIntegerKey, 0x01020304, 4), Bytes({0x81, 0x02, 0x03, 0x04}));
  EXPECT_EQ(Enc(EncodeSmallIntKey, int16_t(1), 2), Bytes({0x80, 0x01}));
  EXPECT_EQ(Enc(EncodeSmallIntKey, int16_t(-32768), 2), Bytes({0x00, 0x00}));
  EXPECT_EQ(Enc(EncodeWordKey, uint16_t(1), 2), Bytes({0x00, 0x01}));
  EXPECT_EQ(Enc(EncodeWordKey, uint16_t(0xABCD), 2), Bytes({0xAB, 0xCD}));
  // 12342 is 0x3036, stored big-endian with the same top-bit flip as the integers.
  EXPECT_EQ(Enc(EncodeBCDKey, int64_t(12342), 8), Bytes({0x80, 0, 0, 0, 0, 0, 0x30, 0x36}));
  // A positive double gets its sign bit set (3F F0 becomes BF F0), and a negative one has every
  // bit inverted (BF F0 00 becomes 40 0F FF), which reverses the order of negatives.
  EXPECT_EQ(Enc(EncodeFloatKey, 1.0, 8), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Enc(EncodeFloatKey, -1.0, 8), Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Enc(EncodeFloatKey, -0.0, 8), Enc(EncodeFloatKey, 0.0, 8));
  uint8_t B[3] = {0x00, 0x0F, 0xFF};
  // Only the first two bytes are inverted; the third keeps 0xFF.
  InvertKeyBytes(B, 2);
  EXPECT_EQ(std::vector<uint8_t>(B, B + 3), Bytes({0xFF, 0xF0, 0xFF}));
}

// memcmp of two encodings must have the sign of the value comparison, for edge values and for
// random values of every type.
TEST(KeyEncoders, ByteOrderIsValueOrder) {
  // A fixed seed makes any failing pair come back on every run.
  std::mt19937_64 Rng(12345);
  // ADD_FAILURE rather than an assertion, so one bad pair does not stop the remaining pairs.
  auto Check = [](auto Encoder, auto A, auto B, int Size) {
    auto EA = Enc(Encoder, A, Size), EB = Enc(Encoder, B, Size);
    int M = Sign(memcmp(EA.data(), EB.data(), static_cast<size_t>(Size)));
    if (M != Cmp(A, B)) ADD_FAILURE() << A << " vs " << B;
  };
  std::vector<int32_t> Ints = {INT32_MIN, INT32_MIN + 1, -65536,        -1,       0, 1,
                               255,       256,           INT32_MAX - 1, INT32_MAX};
  std::vector<int16_t> Smalls = {-32768, -32767, -256, -1, 0, 1, 255, 256, 32767};
  std::vector<uint16_t> Words = {0, 1, 255, 256, 0x7FFF, 0x8000, 0xFFFF};
  std::vector<int64_t> Bcds = {INT64_MIN, INT64_MIN + 1, -12352, -1, 0, 1, 12352, INT64_MAX};
  std::vector<double> Floats = {-INFINITY, -DBL_MAX, -1e300,  -1.0, -DBL_MIN, -4.9e-324, -0.0,    0.0,
                                4.9e-324,  2.2e-308, DBL_MIN, 0.1,  1.0,      1e300,     DBL_MAX, INFINITY};
  for (int I = 0; I < 300; ++I) {
    uint64_t R = Rng();
    Ints.push_back(static_cast<int32_t>(R));
    Smalls.push_back(static_cast<int16_t>(R >> 32));
    Words.push_back(static_cast<uint16_t>(R >> 16));
    Bcds.push_back(static_cast<int64_t>(Rng()));
    double D;
    uint64_t Bits = Rng();
    memcpy(&D, &Bits, 8);
    // NaN compares false both ways, so Cmp gives 0 for it against every value, and no byte order
    // could match that.
    if (!std::isnan(D)) Floats.push_back(D);
    // A mantissa below about ±9.2 is scaled by 2 to a power from -100 to 99, giving values of
    // ordinary size beside the raw bit patterns.
    Floats.push_back(
        std::ldexp(static_cast<double>(static_cast<int64_t>(R)) / 1e18, static_cast<int>(R % 200) - 100));
  }
  // Every ordered pair is checked, a value against itself included, so equal values must also
  // encode to equal bytes.
  for (auto A : Ints)
    for (auto B : Ints) Check(EncodeIntegerKey, A, B, 4);
  for (auto A : Smalls)
    for (auto B : Smalls) Check(EncodeSmallIntKey, A, B, 2);
  for (auto A : Words)
    for (auto B : Words) Check(EncodeWordKey, A, B, 2);
  for (auto A : Bcds)
    for (auto B : Bcds) Check(EncodeBCDKey, A, B, 8);
  for (auto A : Floats)
    for (auto B : Floats) Check(EncodeFloatKey, A, B, 8);
}

// A zeroed 768-byte descriptor holding only a type and a declared size; the data size is derived
// from them.
struct TDescriptor {
  uint8_t Bytes[768] = {};
  TDescriptor(uint8_t Type, uint8_t DeclaredSize) {
    Bytes[kFieldDescTypeOffset] = Type;
    Bytes[kFieldDescDeclaredSizeOffset] = DeclaredSize;
    SetFieldStorageSize(Bytes);
  }
  // Reads back the data size that SetFieldStorageSize wrote.
  int Size() const { return Bytes[kFieldDescDataSizeOffset]; }
};

TEST(KeyEncoders, StorageSizes) {
  struct Case {
    uint8_t Type, Declared;
    int Size;
  };
  // A string of 40 gets 41 bytes, one more for its terminator, while raw bytes keep their declared
  // 17.
  const Case Cases[] = {{ftString, 40, 41}, {ftDate, 0, 4},    {ftBlob, 0, 8},      {ftBoolean, 0, 2},
                        {ftSmallInt, 0, 2}, {ftInteger, 0, 4}, {ftFloat, 0, 8},     {ftBCD, 0, 8},
                        {ftBytes, 17, 17},  {ftTime, 0, 4},    {ftTimeStamp, 0, 8}, {ftWord, 0, 2},
                        {13, 0, 4},         {14, 0, 10},       {15, 9, 9}};
  for (const Case& C : Cases) EXPECT_EQ(TDescriptor(C.Type, C.Declared).Size(), C.Size) << int(C.Type);
}

TEST(KeyEncoders, BuildIndexKeyEncodesBoundsAndInverts) {
  // A record value is little-endian; the key part is big-endian after the caller's null byte.
  TDescriptor Int(ftInteger, 0);
  int32_t V = -1;
  uint8_t Key[16];
  // The 0xAA fill shows which key bytes the part leaves untouched.
  memset(Key, 0xAA, sizeof(Key));
  Key[2] = 1;  // null byte set by the caller
  // With offset 2, the null byte is Key[2] and the value goes big-endian into Key[3..6]; Key[7]
  // keeps 0xAA.
  BuildIndexKey(Int.Bytes, reinterpret_cast<uint8_t*>(&V), Key, 2, 0, 0, false, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 2, Key + 8), Bytes({1, 0x7F, 0xFF, 0xFF, 0xFF, 0xAA}));
  // Descending with language 0: null byte and value inverted, nothing after.
  BuildIndexKey(Int.Bytes, reinterpret_cast<uint8_t*>(&V), Key, 2, 0, 0, true, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 2, Key + 8), Bytes({0xFE, 0x80, 0x00, 0x00, 0x00, 0xAA}));
  // Other languages leave descending parts as they are.
  Key[2] = 1;
  // Key[2] is reset because the previous call inverted it to 0xFE; under Polish, a descending part
  // keeps both the null byte and the value as they are.
  BuildIndexKey(Int.Bytes, reinterpret_cast<uint8_t*>(&V), Key, 2, 0, kLanguagePolish, true, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 2, Key + 7), Bytes({1, 0x7F, 0xFF, 0xFF, 0xFF}));

  TDescriptor Str(ftString, 5);  // data size 6
  uint8_t Rec[6] = {'a', 'b', 0xB9 /* ą */, 0, 0, 0};
  uint8_t K2[10];
  memset(K2, 0x55, sizeof(K2));
  K2[0] = 1;
  // Without the last flag, the copy stops at the value's zero and writes no terminator, so K2[4]
  // keeps 0x55.
  BuildIndexKey(Str.Bytes, Rec, K2, 0, 0, kLanguagePolish, false, false);
  EXPECT_EQ(std::vector<uint8_t>(K2, K2 + 6), Bytes({1, 'a', 'b', 0xB9, 0x55, 0x55}));  // no terminator
  // With the last flag set, Polish upper-casing turns 0xB9 into 0xA5, and a zero is written after
  // the value.
  BuildIndexKey(Str.Bytes, Rec, K2, 0, 0, kLanguagePolish, false, true);
  EXPECT_EQ(std::vector<uint8_t>(K2, K2 + 6),
            Bytes({1, 'A', 'B', 0xA5, 0, 0x55}));  // upper-cased, terminated
  // A value without its terminating zero never writes past the part.
  uint8_t Full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  memset(K2, 0x55, sizeof(K2));
  // The part holds 6 value bytes, K2[1..6]; K2[7] and K2[8] keep 0x55, and language 0 still
  // upper-cases ASCII.
  BuildIndexKey(Str.Bytes, Full, K2, 0, 0, 0, false, true);
  EXPECT_EQ(std::vector<uint8_t>(K2 + 1, K2 + 9), Bytes({'A', 'B', 'C', 'D', 'E', 'F', 0x55, 0x55}));
  // A descending string part inverts its null byte and size - 1 value bytes.
  memset(K2, 0, sizeof(K2));
  K2[0] = 1;
  BuildIndexKey(Str.Bytes, Rec, K2, 0, 0, 0, true, false);
  // 'a' (0x61) inverts to 0x9E, and the two zeros after the value become 0xFF; K2[6] keeps its 0.
  EXPECT_EQ(std::vector<uint8_t>(K2, K2 + 8), Bytes({0xFE, 0x9E, 0x9D, 0x46, 0xFF, 0xFF, 0, 0}));

  TDescriptor Dbl(ftFloat, 0), Bcd(ftBCD, 0), Small(ftSmallInt, 0), Bool(ftBoolean, 0), Raw(ftBytes, 3);
  double D = 1.0;
  BuildIndexKey(Dbl.Bytes, reinterpret_cast<uint8_t*>(&D), Key, 0, 0, 0, false, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 1, Key + 9), Enc(EncodeFloatKey, 1.0, 8));
  int64_t E = -12352;
  BuildIndexKey(Bcd.Bytes, reinterpret_cast<uint8_t*>(&E), Key, 0, 0, 0, false, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 1, Key + 9), Enc(EncodeBCDKey, E, 8));
  int16_t S = 1;
  BuildIndexKey(Small.Bytes, reinterpret_cast<uint8_t*>(&S), Key, 0, 0, 0, false, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 1, Key + 3), Bytes({0x80, 0x01}));
  uint16_t T = 1;
  // The 2-byte Boolean is encoded big-endian with no sign flip, like a word.
  BuildIndexKey(Bool.Bytes, reinterpret_cast<uint8_t*>(&T), Key, 0, 0, 0, false, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 1, Key + 3), Bytes({0x00, 0x01}));
  uint8_t R3[3] = {9, 8, 7};
  BuildIndexKey(Raw.Bytes, R3, Key, 0, 0, 0, false, false);
  EXPECT_EQ(std::vector<uint8_t>(Key + 1, Key + 4), Bytes({9, 8, 7}));
}

TEST(KeyEncoders, DescendingPartsReverseTheByteOrder) {
  // Language 0 inverts descending parts, so memcmp of two keys has the opposite sign.
  std::mt19937 Rng(77);
  TDescriptor Int(ftInteger, 0), Dbl(ftFloat, 0);
  for (int I = 0; I < 2000; ++I) {
    int32_t A = static_cast<int32_t>(Rng()), B = static_cast<int32_t>(Rng());
    // Every tenth pair is forced equal so that the zero result is also checked.
    if (I % 10 == 0) B = A;
    uint8_t KA[5] = {1}, KB[5] = {1};
    BuildIndexKey(Int.Bytes, reinterpret_cast<uint8_t*>(&A), KA, 0, 0, 0, true, false);
    BuildIndexKey(Int.Bytes, reinterpret_cast<uint8_t*>(&B), KB, 0, 0, 0, true, false);
    ASSERT_EQ(Sign(memcmp(KA, KB, 5)), -Cmp(A, B));
    // Y has the opposite sign to X; when A is 0, X and Y are 0 and -0, which encode alike.
    double X = std::ldexp(static_cast<double>(A), static_cast<int>(Rng() % 40) - 20), Y = -X / 3;
    uint8_t DA[9] = {1}, DB[9] = {1};
    BuildIndexKey(Dbl.Bytes, reinterpret_cast<uint8_t*>(&X), DA, 0, 0, 0, true, false);
    BuildIndexKey(Dbl.Bytes, reinterpret_cast<uint8_t*>(&Y), DB, 0, 0, 0, true, false);
    ASSERT_EQ(Sign(memcmp(DA, DB, 9)), -Cmp(X, Y));
  }
}

TEST(EngineDecimal, Vectors) {
  struct Case {
    int Decimals;
    double Value;
    int64_t Encoded;
  };
  // The encoded value is the rounded digits times 10 plus the decimals: 12.346 at 2 decimals
  // rounds to 1235, and 1235×10+2 = 12352. Halves round away from zero, so 2.5 gives 30 and -2.5
  // gives -30.
  const Case ToBcd[] = {{2, 12.346, 12352}, {2, -12.346, -12352}, {0, 7, 70},
                        {2, 12.34, 12342},  {0, -5, -50},         {3, 0.5, 5003},
                        {2, 0.125, 122},    {2, 0.0, 2},          {2, -0.001, 2},
                        {0, 2.5, 30},       {0, -2.5, -30},       {4, 1234567.8912, 123456789124}};
  for (const Case& C : ToBcd) EXPECT_EQ(FloatToEngineBCD(C.Decimals, C.Value), C.Encoded) << C.Value;
  struct Back {
    int64_t Encoded;
    double Value;
  };
  // 13 is digit 1 with 3 decimals, which is 0.001; 9 is digit 0 with 9 decimals.
  const Back FromBcd[] = {{12352, 12.35}, {5003, 0.5}, {-12352, -12.35}, {70, 7}, {-50, -5},
                          {122, 0.12},    {2, 0},      {13, 0.001},      {0, 0},  {9, 0}};
  for (const Back& B : FromBcd) EXPECT_DOUBLE_EQ(EngineBCDToFloat(B.Encoded), B.Value) << B.Encoded;
  // A round trip through the engine form keeps the rounded value.
  for (double X : {0.01, 99.99, -1234.56, 123456.78})
    EXPECT_DOUBLE_EQ(EngineBCDToFloat(FloatToEngineBCD(2, X)), X);
}

TEST(EngineDecimal, RoundingAndCurrency) {
  EXPECT_DOUBLE_EQ(RoundToDecimals(2, 0.125), 0.12);  // divides by the double 0.1^2
  EXPECT_DOUBLE_EQ(RoundToDecimals(0, 2.5), 3);
  EXPECT_DOUBLE_EQ(RoundToDecimals(0, -2.5), -3);
  EXPECT_DOUBLE_EQ(RoundToDecimals(1, 0.25), 0.3);
  EXPECT_EQ(RoundToDecimals(3, 0), 0);
  // Currency values in units of 1/10,000.
  struct Case {
    int Decimals;
    int64_t In, Out;
  };
  // 25000 (2.5) rounds away from zero to 30000, while 24999 rounds down to 20000; 4 or more
  // decimals leave the value unchanged.
  const Case Rounds[] = {{0, 25000, 30000},     {0, -25000, -30000}, {0, 24999, 20000},  {2, 123450, 123500},
                         {2, -123450, -123500}, {4, 123456, 123456}, {7, 123456, 123456}};
  for (const Case& C : Rounds) EXPECT_EQ(RoundCurrToDecimals(C.Decimals, C.In), C.Out) << C.In;
  EXPECT_EQ(CurrToEngineBCD(2, 123456), 12352);  // 12.3456 -> 12.35
  EXPECT_EQ(CurrToEngineBCD(2, -123456), -12352);
  EXPECT_EQ(CurrToEngineBCD(6, 15000), 15000006);  // 1.5 with 6 decimals
  // 12352 is 12.35, which in units of 1/10,000 is 123500.
  EXPECT_EQ(EngineBCDToCurr(12352), 123500);
  EXPECT_EQ(EngineBCDToCurr(-50), -50000);
  EXPECT_EQ(EngineBCDToCurr(15000006), 15000);
  EXPECT_EQ(EngineBCDToCurr(12345676), 12346);  // 1.234567 -> 1.2346
}

// A value whose digits and decimals do not fit the 64-bit form is refused: it was stored as 0 (from
// a float) or as the largest form, which reads back as another number (from a currency).
TEST(EngineDecimal, DigitsThatDoNotFitAreRefused) {
  struct Case {
    int Decimals;
    double Value;
    bool Fits;
  };
  // At 0 decimals, 9.2e17×10 = 9.2e18 stays below INT64_MAX (about 9.22e18) and 9.3e17 passes it;
  // each extra decimal divides the limit by ten.
  const Case Floats[] = {{0, 9.2e17, true}, {0, -9.2e17, true}, {0, 9.3e17, false},   {0, -9.3e17, false},
                         {2, 9.2e15, true}, {2, 9.3e15, false}, {4, 9.2e13, true},    {4, 9.3e13, false},
                         {2, 1e19, false},  {2, 1e300, false},  {0, INFINITY, false}, {0, -INFINITY, false},
                         {0, NAN, false},   {9, 9.2e8, true},   {9, 9.3e8, false}};
  for (const Case& C : Floats) {
    if (C.Fits)
      EXPECT_DOUBLE_EQ(EngineBCDToFloat(FloatToEngineBCD(C.Decimals, C.Value)), C.Value) << C.Value;
    else
      EXPECT_THROW(FloatToEngineBCD(C.Decimals, C.Value), EOverflow) << C.Value << " " << C.Decimals;
  }
  // Currencies: 922,337,203,685,477.5807 is the largest; with 4 decimals its digits and the 4 after
  // them pass 64 bits, with 2 they fit.
  EXPECT_EQ(CurrToEngineBCD(4, 922337203685477570), 9223372036854775704);
  // 922337203685477581×10 = 9223372036854775810, which is past INT64_MAX.
  EXPECT_THROW(CurrToEngineBCD(4, 922337203685477581), EOverflow);
  EXPECT_THROW(CurrToEngineBCD(4, INT64_MAX), EOverflow);
  EXPECT_THROW(CurrToEngineBCD(4, INT64_MIN), EOverflow);
  // INT64_MAX rounds to 922,337,203,685,477.58 at 2 decimals.
  EXPECT_EQ(CurrToEngineBCD(2, INT64_MAX), 92233720368547758 * 10 + 2);
  // 1,000,000,000 at 9 decimals has 1e18 as its digits, and times 10 that passes 64 bits.
  EXPECT_THROW(CurrToEngineBCD(9, 10000LL * 1000000000), EOverflow);
}

}  // namespace
