// The spin edit: value conversion and clamping, typed-key filtering, arrow keys, Enter handed to
// the form, and the diagonal spin button's press, auto-repeat and faces.
#include <string>

#include "controls/spinedit.h"
#include "ext_fixture.h"

namespace {

// The text with '#' replaced by the locale's decimal separator.
std::string Local(std::string S) {
  // Each '#' in an expected text becomes the locale's separator, so "3#14" means 3.14 with a point
  // separator and 3,14 with a comma, and one table serves every locale.
  for (char& Ch : S)
    if (Ch == '#') Ch = FormatSettings.DecimalSeparator;
  return S;
}

// Counts the beeps instead of sounding them.
class TCountingSpinEdit : public TVxSpinEdit {
 public:
  using TVxSpinEdit::TVxSpinEdit;
  int Beeps = 0;

 protected:
  // The count lets a test compare refused input with an exact number: one per refused character,
  // Backspace or read-only step.
  void Beep() override { ++Beeps; }
};

class SpinEditTest : public ExtControlTest {
 protected:
  // The spin is owned and parented by the form; the pump lets queued messages run before text,
  // keys or mouse events reach it.
  TCountingSpinEdit* NewSpin(TForm* F) {
    auto* S = new TCountingSpinEdit(F);
    S->SetParent(F);
    S->SetBounds(10, 10, 100, 21);
    vxtest::Pump();
    return S;
  }
};

// Min and Max both 0 leave the value unbounded (5000 and -7 pass), hex clamps before formatting
// (4000 with Max 300 shows 12C), and a float shows two decimals by default.
TEST_F(SpinEditTest, WritingClampsRoundsAndFormatsByValueType) {
  TForm* F = NewForm();
  struct Case {
    double Min, Max;
    TValueType Type;
    double Written;
    const char* Shown;
  } Cases[] = {
      {8, 24, vtInteger, 30, "24"},
      {8, 24, vtInteger, 3, "8"},
      {8, 24, vtInteger, 10, "10"},
      {0, 0, vtInteger, 5000, "5000"},
      {0, 0, vtInteger, -7, "-7"},
      // The bounds apply when they differ, crossed or not: below MinValue gives MinValue, anything
      // else above MaxValue gives MaxValue.
      {10, 5, vtInteger, 3, "10"},
      {10, 5, vtInteger, 7, "10"},
      {10, 5, vtInteger, 12, "5"},
      {10, 5, vtInteger, 100, "5"},
      // Halves go to the even neighbour.
      {0, 0, vtInteger, 2.5, "2"},
      {0, 0, vtInteger, 3.5, "4"},
      {0, 0, vtInteger, -2.5, "-2"},
      {0, 0, vtHex, 255, "FF"},
      {0, 0, vtHex, 10, "A"},
      {0, 300, vtHex, 4000, "12C"},
      {0, 0, vtFloat, 3.14159, "3#14"},
      {1, 2, vtFloat, 7, "2#00"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Shown);
    auto* S = NewSpin(F);
    // Type and bounds are set before the value, so SetValue clamps and formats under this case's
    // settings.
    S->SetValueType(C.Type);
    S->SetMinValue(C.Min);
    S->SetMaxValue(C.Max);
    S->SetValue(C.Written);
    EXPECT_EQ(S->Text(), Local(C.Shown));
    delete S;
  }
}

TEST_F(SpinEditTest, ReadingConvertsWithoutClampingAndFallsBackToMinValue) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  // MinValue has a fraction so the fallback shows how each type reads it: 8 for integers, 8.7 for
  // floats.
  S->SetMinValue(8.7);
  S->SetMaxValue(24);
  // 99 lies above MaxValue 24, yet Value returns it: reading only converts the text.
  S->SetText("99");
  EXPECT_EQ(S->Value(), 99);
  S->SetText("");
  EXPECT_EQ(S->Value(), 8);  // truncated for integers
  // A text that is not a whole number reads as MinValue, just as an empty one does.
  S->SetText("1x");
  EXPECT_EQ(S->Value(), 8);
  S->SetValueType(vtFloat);
  S->SetText("");
  EXPECT_DOUBLE_EQ(S->Value(), 8.7);
  S->SetText(std::string("2") + FormatSettings.DecimalSeparator + "25");
  EXPECT_DOUBLE_EQ(S->Value(), 2.25);
  S->SetValueType(vtHex);  // rewritten through the new type: "2,25" is no hexadecimal number
  EXPECT_EQ(S->Text(), "9");
  // Hex reading accepts lower case, though written hex is upper case ("FF" for 255 above).
  S->SetText("ff");
  EXPECT_EQ(S->Value(), 255);
}

// Whole numbers beyond 32 bits are shown whole, in hexadecimal as the 64-bit pattern of the
// number (so a negative one has 16 digits), and read back as the number written; a step from
// there goes on from it.
TEST_F(SpinEditTest, WholeNumbersBeyondThirtyTwoBitsShowAndReadBackWhole) {
  TForm* F = NewForm();
  struct Case {
    TValueType Type;
    double Written;
    const char* Shown;
    const char* AfterUp;
  } Cases[] = {
      {vtHex, 5e9, "12A05F200", "12A05F201"},
      {vtHex, 2147483648.0, "80000000", "80000001"},
      {vtHex, 4294967295.0, "FFFFFFFF", "100000000"},
      {vtHex, 255, "FF", "100"},
      {vtHex, -1, "FFFFFFFFFFFFFFFF", "0"},
      {vtHex, -5e9, "FFFFFFFED5FA0E00", "FFFFFFFED5FA0E01"},
      {vtHex, 4503599627370495.0, "FFFFFFFFFFFFF", "10000000000000"},
      {vtInteger, 5e9, "5000000000", "5000000001"},
      {vtInteger, -5e9, "-5000000000", "-4999999999"},
      {vtInteger, 2147483648.0, "2147483648", "2147483649"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Shown);
    auto* S = NewSpin(F);
    S->SetValueType(C.Type);
    S->SetValue(C.Written);
    EXPECT_EQ(S->Text(), C.Shown);
    // Exact equality holds because each written number is whole and below 2^53, the largest being
    // 2^52 - 1, so a double holds it exactly.
    EXPECT_EQ(S->Value(), C.Written);
    // UpClick steps by the default increment of 1: -1 gives 0, and FFFFFFFF carries into a ninth
    // digit.
    S->UpClick(S);
    EXPECT_EQ(S->Text(), C.AfterUp);
    delete S;
  }
}

TEST_F(SpinEditTest, IntegerTypesRoundTheIncrement) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  S->SetValueType(vtFloat);
  // The increment is set under vtFloat, so it is the switch of type that turns 2.6 into 3 and 0.4
  // into 1 rather than 0.
  S->SetIncrement(2.6);
  S->SetValueType(vtInteger);
  EXPECT_EQ(S->Increment(), 3);
  S->SetValueType(vtFloat);
  S->SetIncrement(0.4);
  S->SetValueType(vtHex);
  EXPECT_EQ(S->Increment(), 1);
}

TEST_F(SpinEditTest, LeavingTheFieldShowsTheClampedValue) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  auto* Other = new TEdit(F);
  Other->SetParent(F);
  Other->SetBounds(10, 50, 100, 21);
  S->SetMinValue(8);
  S->SetMaxValue(24);
  S->SetValue(10);
  S->SetFocus();
  vxtest::Pump();
  S->SelectAll();
  vxtest::TypeText(S, "99");
  EXPECT_EQ(S->Text(), "99");
  EXPECT_EQ(S->Value(), 99);
  Other->SetFocus();
  vxtest::Pump();
  // Losing the focus rewrites the typed 99 as the value clamped to MaxValue.
  EXPECT_EQ(S->Text(), "24");
}

TEST_F(SpinEditTest, TypedCharactersAreFilteredWithABeep) {
  TForm* F = NewForm();
  // Beeps counts refused characters: "a", "b" and "." for integers, the second separator and the
  // final "E" for floats, "g" for hex; signs pass for integers.
  struct Case {
    TValueType Type;
    const char* Typed;
    const char* Shown;
    int Beeps;
  } Cases[] = {
      {vtInteger, "a1b2.", "12", 3},
      {vtInteger, "-5+", "-5+", 0},
      {vtFloat, "1#5#2e3E", "1#52e3", 2},
      {vtHex, "fFg9", "fF9", 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Typed);
    auto* S = NewSpin(F);
    S->SetValueType(C.Type);
    // The text is emptied first so the typed characters alone make up the expected text.
    S->SetText("");
    vxtest::TypeText(S, Local(C.Typed));
    EXPECT_EQ(S->Text(), Local(C.Shown));
    EXPECT_EQ(S->Beeps, C.Beeps);
    delete S;
  }
}

TEST_F(SpinEditTest, EditorDisabledRefusesTypingButStillSteps) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  S->SetValue(5);
  // With the editor disabled, the typed 7 and the Backspace each beep without changing the text,
  // while the arrow key and the button still step.
  S->SetEditorEnabled(false);
  vxtest::TypeText(S, "7");
  vxtest::KeyStroke(S, VK_BACK);
  EXPECT_EQ(S->Text(), "5");
  EXPECT_EQ(S->Beeps, 2);
  vxtest::KeyStroke(S, VK_UP);
  EXPECT_EQ(S->Text(), "6");
  // (2, 2) lies in the button's top half, so press and release step up once.
  vxtest::MouseDown(S->Button(), 2, 2);
  vxtest::MouseUp(S->Button(), 2, 2);
  EXPECT_EQ(S->Text(), "7");
}

TEST_F(SpinEditTest, ArrowKeysStepAndNotifyOnce) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  S->SetMinValue(8);
  S->SetMaxValue(24);
  S->SetIncrement(5);
  // Increment 5 from 20 would reach 25, so the first up arrow clamps at MaxValue 24.
  S->SetValue(20);
  int Changes = 0, Tops = 0, Bottoms = 0;
  S->OnChange = [&](TObject*) { ++Changes; };
  S->OnTopClick = [&](TObject*) { ++Tops; };
  S->OnBottomClick = [&](TObject*) { ++Bottoms; };
  vxtest::KeyStroke(S, VK_UP);
  EXPECT_EQ(S->Text(), "24");
  EXPECT_EQ(Changes, 1);
  vxtest::KeyStroke(S, VK_UP);  // already at the top: no change, but the click event fires
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Tops, 2);
  vxtest::KeyStroke(S, VK_DOWN);
  EXPECT_EQ(S->Text(), "19");
  EXPECT_EQ(Bottoms, 1);
  EXPECT_EQ(Changes, 2);
  EXPECT_TRUE(S->Modified());
  // With arrow keys off, VK_UP neither steps nor beeps; the only beep counted comes from the
  // read-only step below.
  S->SetArrowKeys(false);
  vxtest::KeyStroke(S, VK_UP);
  EXPECT_EQ(S->Text(), "19");
  S->SetArrowKeys(true);
  S->SetReadOnly(true);
  vxtest::KeyStroke(S, VK_UP);
  EXPECT_EQ(S->Text(), "19");
  EXPECT_EQ(S->Beeps, 1);
  // A change typed by the user is reported.
  S->SetReadOnly(false);
  vxtest::TypeText(S, "1");
  EXPECT_EQ(Changes, 3);
}

TEST_F(SpinEditTest, FloatStepsKeepTheDecimals) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  S->SetValueType(vtFloat);
  // With one decimal, 1 shows as "1#0", steps of 0.5 give "1#5" and "2#0", and the third up clamps
  // at MaxValue 2.
  S->SetDecimal(1);
  S->SetIncrement(0.5);
  S->SetMinValue(0);
  S->SetMaxValue(2);
  S->SetValue(1);
  EXPECT_EQ(S->Text(), Local("1#0"));
  vxtest::KeyStroke(S, VK_UP);
  EXPECT_EQ(S->Text(), Local("1#5"));
  vxtest::KeyStroke(S, VK_UP);
  vxtest::KeyStroke(S, VK_UP);
  EXPECT_EQ(S->Text(), Local("2#0"));
  S->SetDecimal(3);
  EXPECT_EQ(S->Text(), Local("2#000"));
}

TEST_F(SpinEditTest, EnterGoesToTheFormAndNotIntoTheText) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  int Clicks = 0;
  AddDefaultButton(F, Clicks);
  S->SetValue(12);
  // Enter should reach the form and raise Clicks once, while its "\r" is neither inserted nor
  // refused with a beep.
  vxtest::KeyStroke(S, VK_RETURN, "\r");
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(S->Text(), "12");
  EXPECT_EQ(S->Beeps, 0);
}

TEST_F(SpinEditTest, HeldSpinButtonRepeatsWhileThePointerStaysInItsHalf) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  S->SetValue(10);
  TVxSpinButton* B = S->Button();
  ASSERT_NE(B, nullptr);
  const int W = B->Width(), H = B->Height();
  EXPECT_EQ(B->RepeatTimer(), nullptr);
  vxtest::MouseDown(B, 2, 2);  // top half: one step at once
  EXPECT_EQ(S->Text(), "11");
  EXPECT_EQ(B->Down(), TopDown);
  TTimer* T = B->RepeatTimer();
  ASSERT_NE(T, nullptr);
  EXPECT_TRUE(T->Enabled());
  // The first repeat waits 400 ms; after the first tick the interval drops to 100 ms. Ticks are
  // fired by hand so no real time passes.
  EXPECT_EQ(T->Interval(), 400u);
  T->OnTimer(T);
  EXPECT_EQ(T->Interval(), 100u);
  EXPECT_EQ(S->Text(), "12");
  T->OnTimer(T);
  EXPECT_EQ(S->Text(), "13");
  vxtest::MouseMove(B, W - 2, H - 2, ssLeft);  // into the bottom half: the steps stop
  EXPECT_EQ(B->Down(), NotDown);
  T->OnTimer(T);
  EXPECT_EQ(S->Text(), "13");
  vxtest::MouseMove(B, 3, 3, ssLeft);  // back: they go on
  EXPECT_EQ(B->Down(), TopDown);
  T->OnTimer(T);
  EXPECT_EQ(S->Text(), "14");
  // Release disables the timer, which is kept, and the face returns to NotDown.
  vxtest::MouseUp(B, 3, 3);
  EXPECT_EQ(B->Down(), NotDown);
  EXPECT_FALSE(T->Enabled());
  // The bottom half steps down.
  vxtest::MouseDown(B, W - 2, H - 2);
  EXPECT_EQ(S->Text(), "13");
  EXPECT_EQ(B->Down(), BottomDown);
  vxtest::MouseUp(B, W - 2, H - 2);
}

TEST_F(SpinEditTest, SpinButtonFacesShowWhichHalfIsPressed) {
  TForm* F = NewForm();
  // A bevel-less panel holds the button so a grab of the panel shows the button's own pixels from
  // (0, 0).
  auto* Host = new TPanel(F);
  Host->SetParent(F);
  Host->SetBevelOuter(bvNone);
  Host->SetBounds(0, 0, 40, 40);
  auto* B = new TVxSpinButton(F);
  B->SetParent(Host);
  B->SetBounds(0, 0, 20, 20);
  // Face sets the pressed state and samples the corner, a pixel near the top-left edge, one on the
  // right and one near the bottom.
  auto Face = [&](TSpinButtonState S) {
    B->SetDown(S);
    TBitmap Shot;
    vxtest::Grab(Host, &Shot);
    return std::vector<TColor>{Shot.PixelColor(0, 0), Shot.PixelColor(1, 2), Shot.PixelColor(18, 10),
                               Shot.PixelColor(5, 18)};
  };
  const TColor Frame = ColorToRGB(clWindowFrame), Light = ColorToRGB(clBtnHighlight),
               Shadow = ColorToRGB(clBtnShadow);
  EXPECT_EQ(Face(NotDown), (std::vector<TColor>{Frame, Light, Shadow, Shadow}));
  EXPECT_EQ(Face(TopDown), (std::vector<TColor>{Frame, Shadow, Shadow, Shadow}));
  EXPECT_EQ(Face(BottomDown), (std::vector<TColor>{Frame, Light, Light, Light}));
  // The up arrow's black pixels sit in the upper left quarter.
  B->SetDown(NotDown);
  TBitmap Shot;
  vxtest::Grab(Host, &Shot);
  int Black = 0;
  for (int Y = 2; Y < 10; ++Y)
    for (int X = 2; X < 10; ++X) Black += Shot.PixelColor(X, Y) == clBlack;
  EXPECT_EQ(Black, 12);
}

// The text stays left of the button (a long typed number shows its end, not runs under the
// button), and the alignment places it inside that room.
TEST_F(SpinEditTest, TheTextStaysClearOfTheButtonAndFollowsTheAlignment) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  // At 60 pixels wide the 17-digit numbers below cannot fit, so their ends must scroll into view.
  S->SetBounds(10, 10, 60, 21);
  // The button sits in its own parent, whose Left marks where the room for the text ends.
  const int ButtonLeft = S->Button()->Parent()->Left();
  const TRect Room(0, 3, ButtonLeft, S->Height() - 3);
  TBitmap Ends1, Ends8;
  GrabEndOfText(S, "12345678901234561", &Ends1);
  GrabEndOfText(S, "12345678901234568", &Ends8);
  // The numbers differ only in their last digit, so the grabs differ only if that end of the text
  // is shown.
  EXPECT_GT(PixelsThatDiffer(Ends1, Ends8, TRect(0, 2, ButtonLeft - 2, S->Height() - 2)), 5);
  EXPECT_LT(InkColumns(Ends8, Room).second, ButtonLeft - 1);
  struct Case {
    TAlignment Alignment;
    int FirstMin, FirstMax;  // where the ink of "7" begins
  } Cases[] = {
      {taLeftJustify, 0, 6},
      {taCenter, ButtonLeft / 2 - 8, ButtonLeft / 2},
      {taRightJustify, ButtonLeft - 14, ButtonLeft - 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Alignment);
    S->SetAlignment(C.Alignment);
    EXPECT_EQ(S->Alignment(), C.Alignment);
    TBitmap Shot;
    GrabEndOfText(S, "7", &Shot);
    // Each alignment must start the ink of "7" inside its window and end it before the button's
    // left edge.
    const auto [First, Last] = InkColumns(Shot, Room);
    EXPECT_GE(First, C.FirstMin);
    EXPECT_LE(First, C.FirstMax);
    EXPECT_LT(Last, ButtonLeft - 1);
  }
}

TEST_F(SpinEditTest, StandardButtonKindSteps) {
  TForm* F = NewForm();
  auto* S = NewSpin(F);
  // The standard kind replaces the diagonal button with an up-down control; switching back undoes
  // it.
  S->SetButtonKind(bkStandard);
  EXPECT_EQ(S->Button(), nullptr);
  ASSERT_NE(S->UpDown(), nullptr);
  S->SetValue(3);
  vxtest::Click(S->UpDown(), 5, 2);
  EXPECT_EQ(S->Text(), "4");
  vxtest::Click(S->UpDown(), 5, S->UpDown()->Height() - 2);
  vxtest::Click(S->UpDown(), 5, S->UpDown()->Height() - 2);
  EXPECT_EQ(S->Text(), "2");
  S->SetButtonKind(bkDiagonal);
  EXPECT_EQ(S->UpDown(), nullptr);
  EXPECT_NE(S->Button(), nullptr);
}

}  // namespace
