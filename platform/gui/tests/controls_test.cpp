// Standard controls, painting through back buffers, mouse routing and property access by name.
#include <functional>
#include <string>
#include <vector>

#include "gui_fixture.h"

namespace {

// Adds nothing to GuiTest; it only gives the control tests below their own suite name.
class ControlsTest : public GuiTest {};

TEST_F(ControlsTest, CheckedFromCodeFiresNoClickButUserClickDoes) {
  TForm* f = NewForm();
  auto* cb = new TCheckBox(f);
  cb->SetParent(f);
  int clicks = 0;
  cb->OnClick = [&](TObject*) { ++clicks; };
  // Both changes come from code, so neither may count as a click, and the box ends unchecked. The
  // user click then turns it on, which is why Checked is true at the end.
  cb->SetChecked(true);
  cb->SetChecked(false);
  EXPECT_EQ(clicks, 0);
  vxtest::Click(cb, 5, 8);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(cb->Checked());
}

// A click anywhere in a check box toggles it, also beside its caption on a box wider than the
// text, and also while the box sits in a modal dialog (the mouse then goes through the dialog's
// own loop).
TEST_F(ControlsTest, AClickAnywhereInACheckBoxTogglesItInAModalDialog) {
  // Owned by Application rather than made with NewForm, so the test deletes it itself once
  // ShowModal has returned.
  TForm* dlg = new TForm(Application);
  dlg->SetBounds(20, 20, 540, 400);
  auto* cb = new TCheckBox(dlg);
  cb->SetParent(dlg);
  cb->SetCaption("Show at startup");
  // The bounds are 484 wide against a short caption. The points at x 300 and 480 therefore lie
  // well past the text but still inside the control.
  cb->SetBounds(28, 304, 484, 22);
  // Starting checked, four toggles give false, true, false, true, which is the sequence the states
  // check expects.
  cb->SetChecked(true);
  int clicks = 0;
  cb->OnClick = [&](TObject*) { ++clicks; };
  struct Point {
    const char* where;
    int x, y;
  };
  const Point points[] = {{"on the box", 6, 11},
                          {"on the caption", 40, 11},
                          {"beside the caption", 300, 11},
                          {"at the far end", 480, 20}};
  std::vector<bool> states;
  dlg->OnShow = [&](TObject*) {
    // Queued from OnShow so that the clicks are handled while the dialog's modal loop is running,
    // which is the case under test.
    Application->QueueCall([&] {
      for (const Point& p : points) {
        SCOPED_TRACE(p.where);
        bool before = cb->Checked();
        vxtest::Click(cb, p.x, p.y);
        EXPECT_NE(cb->Checked(), before);
        states.push_back(cb->Checked());
      }
      // A modal result ends ShowModal with mrOk, the value checked below. Without it the loop
      // never returns.
      dlg->SetModalResult(mrOk);
    });
  };
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_EQ(clicks, 4);
  EXPECT_EQ(states, (std::vector<bool>{false, true, false, true}));
  delete dlg;
}

TEST_F(ControlsTest, RadioGroupsByParentMayBeLeftEmpty) {
  TForm* f = NewForm();
  auto* g1 = new TGroupBox(f);
  g1->SetParent(f);
  auto* g2 = new TGroupBox(f);
  g2->SetParent(f);
  g2->SetLeft(150);
  std::vector<TRadioButton*> a, b;
  int clicks = 0;
  // The buttons are owned by the form but parented to the group boxes. Grouping follows the
  // parent, so a and b form two independent groups.
  for (int i = 0; i < 3; ++i) {
    a.push_back(new TRadioButton(f));
    a.back()->SetParent(g1);
    a.back()->SetBounds(5, 15 + 20 * i, 100, 17);
    a.back()->OnClick = [&](TObject*) { ++clicks; };
    b.push_back(new TRadioButton(f));
    b.back()->SetParent(g2);
    b.back()->SetBounds(5, 15 + 20 * i, 100, 17);
  }
  // Checking from code unchecks the other buttons with the same parent (a[0] when a[2] is set),
  // fires no OnClick, and leaves b[1] in the other group checked.
  a[0]->SetChecked(true);
  b[1]->SetChecked(true);
  a[2]->SetChecked(true);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(a[0]->Checked());
  EXPECT_TRUE(a[2]->Checked());
  EXPECT_TRUE(b[1]->Checked());  // the other group is untouched
  // Unchecking the only checked button leaves the group with none checked; no sibling is checked
  // in its place.
  a[2]->SetChecked(false);
  for (auto* r : a) EXPECT_FALSE(r->Checked());  // none checked
  vxtest::Click(a[1], 5, 8);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(a[1]->Checked());
  vxtest::Click(a[0], 5, 8);
  EXPECT_TRUE(a[0]->Checked());
  EXPECT_FALSE(a[1]->Checked());
  vxtest::Click(a[0], 5, 8);  // clicking the checked one keeps it checked
  EXPECT_TRUE(a[0]->Checked());
  // The caption is empty, but x 90 is still inside the 100-wide bounds, so the click must still
  // reach the button.
  vxtest::Click(a[2], 90, 8);  // far right of its (empty) caption: still the button
  EXPECT_TRUE(a[2]->Checked());
  EXPECT_FALSE(a[0]->Checked());
}

// A custom control that draws outside Paint, as the typing table does in its key handler.
class Drawer : public TCustomControl {
 public:
  // Sits at 0,0 in a 100 x 40 box. Paint fills it white and counts its calls, so a test can tell a
  // real repaint from drawing done elsewhere.
  explicit Drawer(TComponent* o) : TCustomControl(o) { SetBounds(0, 0, 100, 40); }
  int paints = 0;
  void Paint() override {
    ++paints;
    Canvas()->Brush()->SetColor(clWhite);
    Canvas()->FillRect(ClientRect());
  }
};

// A caption never touches the frame line: trimmed (as translations come) or with the blanks a
// form gives it, the box looks the same, and the line stops short of the text on both sides.
TEST_F(ControlsTest, GroupBoxCaptionStandsInAGapOfItsFrame) {
  TForm* f = NewForm(300, 120);
  TBitmap shots[2];
  const char* captions[] = {"zestaw liter", "  zestaw liter "};
  // Each box is built at the same place, grabbed, and deleted before the next one. Each shot
  // therefore shows exactly one of the two captions.
  for (int i = 0; i < 2; ++i) {
    auto* g = new TGroupBox(f);
    g->SetParent(f);
    g->SetBounds(10, 10, 200, 80);
    g->SetColor(clWhite);
    g->SetCaption(captions[i]);
    vxtest::Pump();
    vxtest::Grab(f, &shots[i]);
    delete g;
  }
  // Only the upper band is compared, which holds the top line and the caption. The box spans x 10
  // to 209, so columns up to 219 cover it whole.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 220; ++x)
      ASSERT_EQ(shots[0].PixelColor(x, y), shots[1].PixelColor(x, y)) << x << "," << y;
  // The text's columns (its band without the frame's line) and where the line stops and resumes.
  TCanvas* c = f->Canvas();
  // The form's font is copied to the canvas so that the text height and the blank's width are
  // measured in the form's font.
  c->Font()->Assign(*f->Font());
  const int h = c->TextHeight("0"), line = 10 + h / 2 - 1, blank = c->TextWidth(" ");
  auto inked = [&](int x, int y) { return shots[0].PixelColor(x, y) != clWhite; };
  int firstText = -1, lastText = -1;
  // The first and last inked columns in the text band, ignoring the line's rows, give the
  // caption's left and right ends.
  for (int x = 11; x < 208; ++x)  // inside the box's side lines
    for (int y = 10; y < 10 + h; ++y)
      if (y != line && y != line + 1 && inked(x, y)) {
        if (firstText < 0) firstText = x;
        lastText = x;
      }
  ASSERT_GT(firstText, 0);
  // From each end of the text, the loops walk outward along the line row to the first inked pixel,
  // stopping at the side lines at 10 and 208. The blank gap on each side must be at least one
  // blank wide.
  int lineStop = firstText - 1, lineResume = lastText + 1;
  while (lineStop > 10 && !inked(lineStop, line)) --lineStop;
  while (lineResume < 208 && !inked(lineResume, line)) ++lineResume;
  EXPECT_GE(firstText - lineStop, blank) << "the line runs into the caption's first letter";
  EXPECT_GE(lineResume - lastText, blank) << "the line runs into the caption's last letter";
}

TEST_F(ControlsTest, BackBufferKeepsDrawingDoneOutsidePaint) {
  TForm* f = NewForm();
  auto* d = new Drawer(f);
  d->SetParent(f);
  // The control now covers form x 20 to 119. Its red square at 0..9 lands on form x 25 in the
  // shot, while form x 50 is control x 30, still white from Paint.
  d->SetLeft(20);
  vxtest::Pump();
  EXPECT_GE(d->paints, 1);
  d->Canvas()->Brush()->SetColor(clRed);
  d->Canvas()->FillRect(TRect(0, 0, 10, 10));
  TBitmap shot;
  vxtest::Grab(f, &shot);
  EXPECT_EQ(shot.PixelColor(25, 5), clRed);
  EXPECT_EQ(shot.PixelColor(50, 20), clWhite);
  // An Invalidate followed by a pump must cause exactly one more Paint, and that Paint covers the
  // red square with white again.
  int before = d->paints;
  d->Invalidate();
  vxtest::Pump();
  EXPECT_EQ(d->paints, before + 1);
  vxtest::Grab(f, &shot);
  EXPECT_EQ(shot.PixelColor(25, 5), clWhite);
}

TEST_F(ControlsTest, TransparentLabelOverParentBackgroundAndPolishText) {
  TForm* f = NewForm(200, 80);
  // The form paints itself navy, so only navy should show through the transparent label around its
  // yellow text.
  f->OnPaint = [f](TObject*) {
    f->Canvas()->Brush()->SetColor(clNavy);
    f->Canvas()->FillRect(f->ClientRect());
  };
  auto* l = new TLabel(f);
  l->SetParent(f);
  l->SetTransparent(true);
  l->Font()->SetColor(clYellow);
  l->Font()->SetSize(12);
  // Split into two literals because "d" is a hex digit: written inside one literal it would be
  // read as part of the \xF3 escape.
  l->SetCaption(
      "\xA3\xF3"
      "d\xBC \x9C\x9F\xBF");
  l->SetLeft(10);
  TBitmap shot;
  vxtest::Grab(f, &shot);
  // other being zero means the label paints no background of its own and its text has no pixels
  // blended between yellow and navy.
  int yellow = 0, navy = 0, other = 0;
  for (int y = l->Top(); y < l->Top() + l->Height(); ++y)
    for (int x = l->Left(); x < l->Left() + l->Width(); ++x) {
      TColor c = shot.PixelColor(x, y);
      if (c == clYellow)
        ++yellow;
      else if (c == clNavy)
        ++navy;
      else
        ++other;
    }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(navy, yellow);
  EXPECT_EQ(other, 0);
  EXPECT_GT(l->Width(), 40);  // auto-sized to the caption
}

// Window-less control with a hit mask: only its left half takes the mouse.
class HalfHit : public TGraphicControl {
 public:
  explicit HalfHit(TComponent* o) : TGraphicControl(o) {}
  // With a width of 100, only x 0 to 49 take the mouse. Anything to the right passes to whatever
  // lies beneath.
  bool HitTest(int x, int) override { return x < Width() / 2; }
  std::vector<std::string> log;
  void Paint() override {}
  void MouseEnter() override { log.push_back("enter"); }
  void MouseLeave() override { log.push_back("leave"); }
};

TEST_F(ControlsTest, MouseRoutingHitMaskEnterLeaveCaptureAndDoubleClick) {
  TForm* f = NewForm();
  auto* below = new TPaintBox(f);
  below->SetParent(f);
  below->SetBounds(10, 10, 100, 100);
  auto* top = new HalfHit(f);
  top->SetParent(f);
  top->SetBounds(10, 10, 100, 100);
  int belowClicks = 0, topClicks = 0, dbl = 0;
  below->OnClick = [&](TObject*) { ++belowClicks; };
  top->OnClick = [&](TObject*) { ++topClicks; };
  top->OnDblClick = [&](TObject*) { ++dbl; };
  std::vector<std::string> moves;
  top->OnMouseMove = [&](TObject*, TShiftState, int x, int y) {
    moves.push_back(std::to_string(x) + "," + std::to_string(y));
  };
  // The second point is in the right half, so the click goes to the paint box below, which has the
  // same bounds.
  vxtest::Click(top, 10, 10);
  vxtest::Click(top, 80, 10);  // transparent part: falls through
  EXPECT_EQ(topClicks, 1);
  EXPECT_EQ(belowClicks, 1);
  // Form point 20,20 is 10,10 in the control, inside the left half, so the control is entered.
  // 200,150 is outside both controls, so it is left.
  vxtest::MouseMove(f, 20, 20);
  vxtest::MouseMove(f, 200, 150);
  EXPECT_EQ(top->log, (std::vector<std::string>{"enter", "leave"}));
  // Pressed inside, moved outside: the control keeps the mouse until release.
  vxtest::MouseDown(top, 5, 5);
  // The move and release are in form coordinates. While captured, the control receives them
  // relative to itself: 250,190 minus its 10,10 gives the 240,180 checked below.
  vxtest::MouseMove(f, 250, 190, ssLeft);
  vxtest::MouseUp(f, 250, 190);
  EXPECT_EQ(moves.back(), "240,180");
  EXPECT_EQ(topClicks, 1);  // released outside: no click
  // One double click yields one OnDblClick and one OnClick for the first click of the pair, so
  // topClicks goes from 1 to 2.
  vxtest::DoubleClick(top, 5, 5);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(topClicks, 2);  // the first click of the pair only
}

TEST_F(ControlsTest, WheelAndMouseDownCarryButtonAndShift) {
  TForm* f = NewForm();
  auto* d = new Drawer(f);
  d->SetParent(f);
  TMouseButton btn = mbLeft;
  TShiftState st = 0;
  int wheel = 0;
  d->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int, int) {
    btn = b;
    st = s;
  };
  d->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
    wheel += delta;
    handled = true;
  };
  // The shift state must carry both the held modifier and ssRight for the button being pressed.
  vxtest::MouseDown(d, 3, 3, mbRight, ssShift);
  vxtest::MouseUp(d, 3, 3, mbRight);
  EXPECT_EQ(btn, mbRight);
  EXPECT_TRUE(st & ssShift);
  EXPECT_TRUE(st & ssRight);
  vxtest::Wheel(d, 3, 3, -120);
  EXPECT_EQ(wheel, -120);
}

TEST_F(ControlsTest, ListAndComboItemsWithObjectsAndOwnerDraw) {
  TForm* f = NewForm(300, 200);
  auto* lb = new TListBox(f);
  lb->SetParent(f);
  // In fixed owner-draw mode every item is 20 high and painted by OnDrawItem: lime normally, red
  // when selected.
  lb->SetStyle(lbOwnerDrawFixed);
  lb->SetItemHeight(20);
  TObject tag1, tag2;
  lb->Items()->AddObject("one", &tag1);
  lb->Items()->AddObject("two", &tag2);
  std::vector<int> drawn;
  lb->OnDrawItem = [&](TWinControl*, int i, TRect r, TOwnerDrawState st) {
    drawn.push_back(i);
    lb->Canvas()->Brush()->SetColor((st & odSelected) ? clRed : clLime);
    lb->Canvas()->FillRect(r);
  };
  int clicks = 0;
  lb->OnClick = [&](TObject*) { ++clicks; };
  // Selecting from code fires no OnClick, so clicks stays 0 until the real click further down.
  lb->SetItemIndex(1);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(lb->Items()->Objects(lb->ItemIndex()), &tag2);
  TBitmap shot;
  vxtest::Grab(f, &shot);
  EXPECT_FALSE(drawn.empty());
  TRect r0 = lb->ItemRect(0), r1 = lb->ItemRect(1);
  EXPECT_EQ(r0.Height(), 20);
  // ItemRect is relative to the list box, so its Left and Top are added to find each item in the
  // form's shot.
  EXPECT_EQ(shot.PixelColor(lb->Left() + r0.Left + 5, lb->Top() + r0.Top + 5), clLime);
  EXPECT_EQ(shot.PixelColor(lb->Left() + r1.Left + 5, lb->Top() + r1.Top + 5), clRed);
  auto* cb = new TComboBox(f);
  cb->SetParent(f);
  cb->SetTop(150);
  cb->SetStyle(csDropDownList);
  cb->Items()->AddObject("alfa", &tag1);
  cb->Items()->AddObject("beta", &tag2);
  int changes = 0;
  cb->OnChange = [&](TObject*) { ++changes; };
  // As with the list, selecting from code updates Text but fires no OnChange.
  cb->SetItemIndex(1);
  EXPECT_EQ(cb->Text(), "beta");
  EXPECT_EQ(cb->Items()->Objects(cb->ItemIndex()), &tag2);
  EXPECT_EQ(changes, 0);
  // The user picks the other item with the keyboard: OnChange, and Text follows.
  cb->SetFocus();
  vxtest::KeyStroke(cb, VK_UP);
  EXPECT_EQ(cb->ItemIndex(), 0);
  EXPECT_EQ(cb->Text(), "alfa");
  EXPECT_EQ(changes, 1);
  // Clearing the items also drops the selection to -1.
  cb->Items()->Clear();
  EXPECT_EQ(cb->ItemIndex(), -1);
  // A click on an item of the list selects it and fires OnClick; a double click OnDblClick.
  int dbl = 0;
  lb->OnDblClick = [&](TObject*) { ++dbl; };
  // Click coordinates are relative to the list box, like ItemRect. This is the first OnClick of
  // the test, because SetItemIndex did not fire one.
  vxtest::Click(lb, r0.Left + 5, r0.Top + 5);
  EXPECT_EQ(lb->ItemIndex(), 0);
  EXPECT_EQ(clicks, 1);
  vxtest::DoubleClick(lb, r0.Left + 5, r0.Top + 5);
  EXPECT_EQ(dbl, 1);
  lb->OnDrawItem = nullptr;  // the handlers refer to this test's locals
  lb->OnDblClick = nullptr;
  lb->OnClick = nullptr;
}

TEST_F(ControlsTest, NotebookPagesByNameAndMemoLines) {
  TForm* f = NewForm();
  auto* nb = new TNotebook(f);
  nb->SetParent(f);
  nb->SetPageNames({"0", "1", "2"});
  auto* onTwo = new TButton(f);
  // PageByName returns the page control itself, so the button is a child of page "2" and shows
  // only while that page is active.
  onTwo->SetParent(nb->PageByName("2"));
  EXPECT_EQ(nb->ActivePage(), "0");
  nb->SetActivePage("2");
  EXPECT_EQ(nb->ActivePage(), "2");
  EXPECT_TRUE(nb->PageByName("2")->Visible());
  EXPECT_FALSE(nb->PageByName("0")->Visible());
  // An unknown page name is ignored; the active page stays "2".
  nb->SetActivePage("missing");
  EXPECT_EQ(nb->ActivePage(), "2");
  EXPECT_TRUE(onTwo->Showing());
  auto* memo = new TMemo(f);
  memo->SetParent(f);
  memo->Lines()->Add("first");
  memo->Lines()->Add("drugi \xB3");
  // Text joins the lines with CR LF and ends with a break after the last line.
  EXPECT_EQ(memo->Text(), "first\r\ndrugi \xB3\r\n");
  memo->Clear();
  EXPECT_EQ(memo->Lines()->Count(), 0);
}

// A word-wrapped memo tells the lines it shows: worked out the same way before it is shown as
// the edit lays them out once it is, whatever its width.
TEST_F(ControlsTest, AWrappedMemoTellsTheLinesItShows) {
  TForm* f = NewForm();
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  for (int width : {60, 75, 90, 113, 140, 170}) {
    auto* memo = new TMemo(f);
    // Hidden before it gets a parent, so DisplayLines at first is worked out without the edit
    // having laid the text out.
    memo->SetVisible(false);
    memo->SetParent(f);
    memo->SetBounds(0, 0, width, 80);
    memo->SetScrollBars(ssVertical);
    memo->Lines()->Add(words);
    memo->Lines()->Add("");
    memo->Lines()->Add("end");
    const std::vector<std::string> computed = memo->DisplayLines();
    memo->SetVisible(true);
    vxtest::Pump();
    const std::vector<std::string> shown = memo->DisplayLines();
    EXPECT_GT(shown.size(), 3u) << width;
    EXPECT_EQ(computed, shown) << width;
    std::string joined;
    // The last two entries are the empty line and "end". Joining the rest without separators must
    // give the words back exactly, so each wrapped piece keeps its own spaces.
    for (size_t i = 0; i + 2 < shown.size(); ++i) joined += shown[i];
    EXPECT_EQ(joined, words) << width;
    // With wrapping off, each line of Lines is exactly one display line.
    memo->SetWordWrap(false);
    EXPECT_EQ(memo->DisplayLines(), (std::vector<std::string>{words, "", "end"})) << width;
    delete memo;
  }
}

// A memo's text reads back as it was set or typed: one that ends in a line break keeps it. Every
// line break reads back as CR LF; the lines of the text are those before a final line break.
TEST_F(ControlsTest, AMemoReadsBackItsTextAsSetOrTyped) {
  TForm* f = NewForm();
  auto* memo = new TMemo(f);
  memo->SetParent(f);
  const struct {
    const char* set;
    const char* text;
    int lines;
  } cases[] = {
      {"abc", "abc", 1},
      {"abc\r\n", "abc\r\n", 1},
      {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n", 3},
      {"a\nb\rc\n\r", "a\r\nb\r\nc\r\n\r\n", 4},
      {"\r\n", "\r\n", 1},
      {"", "", 0},
  };
  // Lone CR and lone LF are each read as a break and written back as CR LF. For example,
  // "a\nb\rc\n\r" has four breaks and lines a, b, c and an empty one: four lines, with no line
  // after the final break.
  for (const auto& c : cases) {
    memo->SetText(c.set);
    EXPECT_EQ(memo->Text(), c.text) << c.set;
    EXPECT_EQ(memo->Lines()->Count(), c.lines) << c.set;
  }
  // Typed: a last Enter is a line break of the text, not a line of it.
  memo->SetText("");
  memo->SetFocus();
  vxtest::TypeText(memo, "typed");
  // The key stroke carries "\r" as its text. The final Enter adds a break to Text but no third
  // line, so Count is 2.
  vxtest::KeyStroke(memo, VK_RETURN, "\r");
  vxtest::TypeText(memo, "lines");
  vxtest::KeyStroke(memo, VK_RETURN, "\r");
  EXPECT_EQ(memo->Text(), "typed\r\nlines\r\n");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->DisplayLines(), (std::vector<std::string>{"typed", "lines"}));
}

TEST_F(ControlsTest, PropertiesByNameForTheTranslator) {
  TForm* f = NewForm();
  f->SetName("OptionsForm");
  auto* group = new TGroupBox(f);
  group->SetName("GroupSound");
  group->SetParent(f);
  auto* btn = new TButton(f);
  btn->SetName("EnterBtn");
  btn->SetParent(group);
  auto* lb = new TListBox(f);
  lb->SetName("ListBox1");
  lb->SetParent(f);
  std::string prop;
  // Blanks around each part of the path are trimmed and names match regardless of case. The button
  // is found though its parent is the group box, and the property comes back spelled "Caption".
  TComponent* obj = ResolvePropertyPath(f, " enterbtn . Caption ", prop);
  ASSERT_EQ(obj, btn);
  EXPECT_EQ(prop, "Caption");
  EXPECT_TRUE(SetPropertyText(obj, prop, "Dalej"));
  EXPECT_EQ(btn->Caption(), "Dalej");
  // The first part of the path may name the form itself, and an unknown name gives nullptr.
  EXPECT_EQ(ResolvePropertyPath(f, "OptionsForm.Caption", prop), f);
  EXPECT_EQ(ResolvePropertyPath(f, "Nothing.Caption", prop), nullptr);
  EXPECT_TRUE(SetPropertyText(btn, "hint", "Podpowied\x9F"));
  EXPECT_EQ(btn->Hint(), "Podpowied\x9F");
  EXPECT_EQ(PropertyKind(btn, "Width"), pkInteger);
  EXPECT_TRUE(SetPropertyText(btn, "Width", "120"));
  EXPECT_EQ(btn->Width(), 120);
  // A non-numeric value for an integer property throws. An unknown property name instead returns
  // false.
  EXPECT_THROW(SetPropertyText(btn, "Width", "12a"), EConvertError);
  EXPECT_FALSE(SetPropertyText(btn, "NoSuchProperty", "x"));
  // The list text is split at the separator and each item trimmed; the empty piece after the
  // trailing comma is dropped, which leaves three items.
  EXPECT_TRUE(SetPropertyText(lb, "Items", " jeden , dwa,trzy , ", ","));
  ASSERT_EQ(lb->Items()->Count(), 3);
  EXPECT_EQ(lb->Items()->Strings(0), "jeden");
  EXPECT_EQ(lb->Items()->Strings(2), "trzy");
  EXPECT_TRUE(SetPropertyText(lb, "Items", "a;b", ";"));
  EXPECT_EQ(lb->Items()->Count(), 2);
  EXPECT_EQ(GetPropertyText(btn, "Caption"), "Dalej");
}

TEST_F(ControlsTest, CaretIsDrawnAsInvertedBar) {
  TForm* f = NewForm();
  auto* d = new Drawer(f);
  d->SetParent(f);
  vxtest::Pump();
  TPoint p;
  EXPECT_FALSE(d->GetCaretPos(p));
  // At 30,5 the caret is 2 wide and 12 high, covering x 30..31 and y 5..16. The Drawer sits at 0,0
  // and its buffer is white, so form point 30,8 turns black while 33,8 stays white.
  d->CreateCaret(2, 12);
  d->SetCaretPos(30, 5);
  d->ShowCaret();
  ASSERT_TRUE(d->GetCaretPos(p));
  EXPECT_EQ(p, TPoint(30, 5));
  TBitmap shot;
  vxtest::Grab(f, &shot);
  EXPECT_EQ(shot.PixelColor(30, 8), clBlack);  // white buffer inverted
  EXPECT_EQ(shot.PixelColor(33, 8), clWhite);
  d->HideCaret();
  vxtest::Grab(f, &shot);
  EXPECT_EQ(shot.PixelColor(30, 8), clWhite);
  d->DestroyCaret();
  EXPECT_FALSE(d->GetCaretPos(p));
}

TEST_F(ControlsTest, AlignLaysOutChildren) {
  TForm* f = NewForm(300, 200);
  auto* top = new TPanel(f);
  top->SetParent(f);
  top->SetHeight(30);
  top->SetAlign(alTop);
  auto* client = new TPanel(f);
  client->SetParent(f);
  client->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), TRect(0, 0, 300, 30));
  EXPECT_EQ(client->BoundsRect(), TRect(0, 30, 300, 200));
  int resized = 0;
  // Set after the first layout, so only the resize below is counted, and it must be counted
  // exactly once.
  client->OnResize = [&](TObject*) { ++resized; };
  // The top panel keeps its 30 rows, and the client panel fills the rest of the new 400 x 300
  // area.
  f->SetBounds(f->Left(), f->Top(), 400, 300);
  EXPECT_EQ(client->BoundsRect(), TRect(0, 30, 400, 300));
  EXPECT_EQ(resized, 1);
}

// Every standard control shows that it is disabled: its text greyed towards its background (and an
// edit field of the window colour greyed), also in colours of its own like the exercise
// selection's navy letter choices on their coloured page.
TEST_F(ControlsTest, DisabledStandardControlsLookDisabled) {
  struct TCase {
    const char* What;
    std::function<TControl*(TForm*)> Make;
    TColor Ink = clBlack;  // the colour of its text while enabled
  };
  // Each control goes at 10,10 in the given size; the parent is set before the bounds.
  auto Place = [](TWinControl* Parent, TControl* C, int W, int H) {
    C->SetParent(Parent);
    C->SetBounds(10, 10, W, H);
    return C;
  };
  const std::vector<TCase> Cases = {
      {"edit",
       [&](TForm* F) {
         auto* E = new TEdit(F);
         E->SetCaption("asdfjkl;e");
         return Place(F, E, 120, 24);
       }},
      {"radio button in colours of its own",
       [&](TForm* F) {
         // The form's own colours. The radio button's enabled text is expected in 0x800000, the
         // Ink given for this case.
         F->SetColor(static_cast<TColor>(14860437));
         F->Font()->SetColor(static_cast<TColor>(0x800000));
         auto* R = new TRadioButton(F);
         R->SetCaption("wszystkie litery");
         return Place(F, R, 160, 20);
       },
       static_cast<TColor>(0x800000)},
      {"check box",
       [&](TForm* F) {
         auto* C = new TCheckBox(F);
         C->SetCaption("metronom");
         C->SetChecked(true);
         return Place(F, C, 160, 20);
       }},
      {"button",
       [&](TForm* F) {
         auto* B = new TButton(F);
         B->SetCaption("OK");
         return Place(F, B, 75, 25);
       }},
      {"combo box",
       [&](TForm* F) {
         auto* C = new TComboBox(F);
         Place(F, C, 120, 24);
         C->Items()->Add("Polska");
         C->SetItemIndex(0);
         return C;
       }},
      {"owner-drawn combo box",
       [&](TForm* F) {
         auto* C = new TComboBox(F);
         C->SetStyle(csOwnerDrawFixed);
         // The handler sets no colours itself and draws with the canvas as handed to it, so any
         // Ink-coloured pixel in Off cannot come from a colour the handler chose.
         C->OnDrawItem = [C](TWinControl*, int Index, TRect Rect, TOwnerDrawState) {
           C->Canvas()->FillRect(Rect);
           C->Canvas()->TextOut(Rect.Left + 2, Rect.Top + 2, C->Items()->Strings(Index));
         };
         Place(F, C, 120, 24);
         C->Items()->Add("Polska");
         C->SetItemIndex(0);
         return C;
       }},
      {"list box",
       [&](TForm* F) {
         auto* L = new TListBox(F);
         Place(F, L, 120, 60);
         L->Items()->Add("Lekcja 1");
         L->Items()->Add("Lekcja 2");
         return L;
       }},
      {"memo",
       [&](TForm* F) {
         auto* M = new TMemo(F);
         Place(F, M, 120, 60);
         M->SetText("ala ma kota");
         return M;
       }},
      {"label",
       [&](TForm* F) {
         auto* L = new TLabel(F);
         L->SetCaption("ilo\x9C\xE6 liter:");
         return Place(F, L, 100, 20);
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TForm* F = NewForm(220, 100);
    TControl* Control = C.Make(F);
    TBitmap On, Off;
    // Both images show the same form and control, one grabbed enabled and one disabled, so the two
    // counts below differ only in the enabled state.
    vxtest::GrabEnabledAndDisabled(F, Control, &On, &Off);
    // The text's colour is gone: the text is greyed (or embossed).
    EXPECT_GE(vxtest::CountPixels(On, Control->BoundsRect(), C.Ink), 10);
    EXPECT_EQ(vxtest::CountPixels(Off, Control->BoundsRect(), C.Ink), 0);
    // Each case gets a fresh form, so the colours set for the radio button case do not reach the
    // cases after it.
    delete F;
  }
}

}  // namespace

namespace {

class TimerProbe : public TCustomControl {
 public:
  explicit TimerProbe(TComponent* o) : TCustomControl(o) {}
  std::vector<unsigned> msgs;
  std::vector<intptr_t> timerIds;
  // Records the WParam of each WM_TIMER and every message from WM_USER up to CM_BASE, then passes
  // every message on unchanged.
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_TIMER) timerIds.push_back(m.WParam);
    if (m.Msg >= WM_USER && m.Msg < CM_BASE) msgs.push_back(m.Msg);
    TCustomControl::WndProc(m);
  }
};

class MiscControlsTest : public GuiTest {};

TEST_F(MiscControlsTest, WindowTimersTimersAndPostedMessages) {
  TForm* f = NewForm();
  auto* p = new TimerProbe(f);
  p->SetParent(f);
  auto* t = new TTimer(f);
  t->SetInterval(1);
  int ticks = 0;
  t->OnTimer = [&](TObject*) {
    if (++ticks == 3) t->SetEnabled(false);
  };
  // A window timer with id 1, running alongside the TTimer, which disables itself on its third
  // tick.
  p->SetTimer(1, 1);
  p->PostMessage(WM_USER + 100);
  EXPECT_TRUE(p->msgs.empty());  // posted: delivered later, from the loop
  // done stays false so the idle handler keeps running, and the loop ends only once both the three
  // ticks and two window timer messages have arrived.
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    if (ticks >= 3 && p->timerIds.size() >= 2) Application->Terminate();
  };
  Application->Run();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(p->msgs, (std::vector<unsigned>{WM_USER + 100}));
  EXPECT_EQ(p->timerIds.front(), 1);
  // Both timers are stopped and the handler dropped because it captures this test's local ticks.
  p->KillTimer(1);
  t->OnTimer = nullptr;
}

TEST_F(MiscControlsTest, ScrollBarKeepsThirtyTwoBitRangesAndPageControlPagesByName) {
  TForm* f = NewForm();
  auto* sb = new TScrollBar(f);
  sb->SetParent(f);
  sb->SetKind(sbVertical);
  // Positions near the top of the 32-bit range must be kept as set and not cut to 16 bits.
  sb->SetParams(2000000000, 0, 2100000000);
  EXPECT_EQ(sb->Position(), 2000000000);
  EXPECT_EQ(sb->Max(), 2100000000);
  // With this page size the highest allowed position is 2100000000 - 100000000 + 1 = 2000000001.
  sb->SetPageSize(100000000);
  sb->SetPosition(2100000000);
  EXPECT_EQ(sb->Position(), 2000000001);  // the last page starts at Max - PageSize + 1
  // A minimum above the maximum is rejected with an exception.
  EXPECT_THROW(sb->SetParams(0, 10, 5), EInvalidOperation);
  auto* pc = new TPageControl(f);
  pc->SetParent(f);
  auto* user = new TTabSheet(f);
  user->SetName("TabUser");
  user->SetCaption("User");
  user->SetPageControl(pc);
  auto* err = new TTabSheet(f);
  err->SetCaption("Error");
  err->SetPageControl(pc);
  // The first sheet added to the page control becomes its active page.
  EXPECT_EQ(pc->ActivePage(), user);
  // The second sheet has no name, so "error" can only match its caption "Error", ignoring case.
  pc->SetActivePageByName("error");
  EXPECT_EQ(pc->ActivePage(), err);
  EXPECT_TRUE(err->Visible());
  EXPECT_FALSE(user->Visible());
  // A click on the first tab switches back.
  TRect tab = pc->TabRect(0);
  vxtest::Click(pc, tab.Left + 3, tab.Top + 3);
  EXPECT_EQ(pc->ActivePageIndex(), 0);
  // Deleting a sheet also removes it from its page control.
  delete err;
  EXPECT_EQ(pc->PageCount(), 1);
}

}  // namespace

namespace {

class RegionTest : public GuiTest {};

TEST_F(RegionTest, ClicksOutsideWindowRegionFallThrough) {
  TForm* f = NewForm();
  auto* shaped = new TPanel(f);
  shaped->SetParent(f);
  shaped->SetBounds(20, 20, 100, 40);
  TBitmap mask;
  mask.SetSize(100, 40);
  // Fuchsia marks what lies outside the shape. The black left half, columns 0 to 49, becomes the
  // region that FromMask builds.
  mask.Canvas()->Brush()->SetColor(clFuchsia);  // key colour: outside the shape
  mask.Canvas()->FillRect(TRect(0, 0, 100, 40));
  mask.Canvas()->Brush()->SetColor(clBlack);
  mask.Canvas()->FillRect(TRect(0, 0, 50, 40));
  TRegion rgn = TRegion::FromMask(mask, clFuchsia);
  shaped->SetWindowRegion(&rgn);
  int shapeClicks = 0, formClicks = 0;
  shaped->OnClick = [&](TObject*) { ++shapeClicks; };
  f->OnClick = [&](TObject*) { ++formClicks; };
  // 10,10 lies inside the region and reaches the panel. 80,10 lies outside it and falls through to
  // the form.
  vxtest::Click(shaped, 10, 10);
  vxtest::Click(shaped, 80, 10);
  EXPECT_EQ(shapeClicks, 1);
  EXPECT_EQ(formClicks, 1);
  TBitmap shot;
  f->SetColor(clWhite);
  shaped->SetColor(clRed);
  vxtest::Grab(f, &shot);
  // Form point 30,40 is panel 10,20, inside the shape, so it is red. Form point 100,40 is panel
  // 80,20, outside the shape, so the white form shows.
  EXPECT_EQ(shot.PixelColor(30, 40), clRed);
  EXPECT_EQ(shot.PixelColor(100, 40), clWhite);
}

}  // namespace
