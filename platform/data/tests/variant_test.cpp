/*
 * Checks the Currency text parsing and printing with the ',' separator, including rounding of
 * decimals past the fourth and the limits of the 64-bit range, and the conversions and two kinds
 * of equality of Variant. Each table case runs under a trace of its text, so a failing case names
 * its input.
 */
#include "platform/data/variant.h"

#include <gtest/gtest.h>

#include "platform/core/datetime.h"

namespace {

TEST(Currency, KeepsFourDecimalsExactlyAndRoundsHalvesToEven) {
  struct Case {
    const char* Text;
    int64_t Raw;
  };
  // Traced through TryStrToCurr: "0,00005" keeps raw 0 with a fifth decimal of 5 and nothing after
  // it, and 0 is even, so it stays 0. "0,00015" keeps 1, which is odd, so it becomes 2. "0,000051"
  // has a non-zero digit after the 5, so it rounds up to 1.
  const Case cases[] = {
      {"12,3456", 123456}, {"-0,5", -5000}, {"  7 ", 70000},
      {"0,00005", 0},  // half to even: 0
      {"0,00015", 2},      {"0,000051", 1}, {"922337203685477,5807", INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToCurr(c.Text).Raw, c.Raw);
  }
  EXPECT_THROW(StrToCurr("1.5"), EConvertError);  // the program's separator is ','
  // One ten-thousandth above the int64 maximum fails the final range check.
  EXPECT_THROW(StrToCurr("922337203685477,5808"), EConvertError);
  EXPECT_THROW(StrToCurr(""), EConvertError);
  EXPECT_EQ(CurrToStr(Currency::FromRaw(123450)), "12,345");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-5000)), "-0,5");
  // INT64_MIN has no positive int64 counterpart, so this checks the unsigned magnitude path.
  EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MIN)), "-922337203685477,5808");
  // 0.1 + 0.2 scales to about 3000.0000000000005, which rounds to 3000.
  EXPECT_EQ(Currency::FromDouble(0.1 + 0.2).Raw, 3000);
  EXPECT_THROW(Currency::FromDouble(1e300), EOverflow);
  // This value times 10,000 is about ten times INT64_MAX.
  EXPECT_THROW(Currency::FromInt(INT64_MAX / 1000), EOverflow);
}

TEST(Variant, ConvertsBetweenTypesWithThePolishFormats) {
  EXPECT_EQ(Variant(2.5).AsString(), "2,5");
  EXPECT_DOUBLE_EQ(Variant("2,5").AsFloat(), 2.5);
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant::Date(EncodeDate(2024, 3, 1)).AsString(), "2024-03-01");
  EXPECT_DOUBLE_EQ(Variant("2024-03-01").AsDateTime(), EncodeDate(2024, 3, 1));
  EXPECT_EQ(Variant(Currency::FromRaw(15000)).AsString(), "1,5");
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant::Null().AsString(), "");
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantError);
  EXPECT_THROW(Variant("abc").AsInteger(), EConvertError);
  // 1e12 rounds to an int64 outside the int32 range.
  EXPECT_THROW(Variant(1e12).AsInteger(), EOverflow);
  Variant a = VarArrayOf({1, "x"});
  EXPECT_EQ(a.ArrayCount(), 2);
  EXPECT_EQ(a[1].AsString(), "x");
  // Index 2 equals the count, one past the last item.
  EXPECT_THROW(a[2], EVariantError);
}

TEST(Variant, EqualityComparesNumbersByValueAndNullOnlyWithNull) {
  EXPECT_EQ(Variant(3), Variant(3.0));
  EXPECT_EQ(Variant::Smallint(3), Variant(Currency::FromInt(3)));
  EXPECT_NE(Variant(3), Variant("3"));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_NE(Variant::Null(), Variant(0));
  // Null and Empty differ because both are clear and == then compares their types.
  EXPECT_NE(Variant::Null(), Variant());
  EXPECT_TRUE(VarSameValue(Variant(3), Variant("3")));
  EXPECT_TRUE(VarSameValue(Variant("1,5"), Variant(1.5)));
  EXPECT_FALSE(VarSameValue(Variant("abc"), Variant(1)));
  EXPECT_TRUE(VarSameValue(Variant::Date(EncodeDate(2024, 3, 1)), Variant("2024-03-01")));
  // A clear value goes to ==, which compares types, so Null never matches a text.
  EXPECT_FALSE(VarSameValue(Variant::Null(), Variant("")));
}

}  // namespace
