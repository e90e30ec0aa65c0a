// Form controls as real controls of the GUI layer: placed by the layout on the paint panel,
// holding their values, submitting, resetting, taking data back and printing as look-alikes.
#include <gtest/gtest.h>

#include "htmlview/htmlbuilder.h"
#include "htmlview/htmlforms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/testing.h"

namespace {

// Each test parses HTML into Doc, whose form controls get Panel as their parent, and records every
// submission through the OnFormSubmit handler set in SetUp.
class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    Font.SetName("Courier New");
    Font.SetSize(10);
    Panel.SetBounds(0, 0, 500, 400);
    Bmp.SetSize(500, 400);
    // Keeps only the last submission's action, method and name=value list, but counts every
    // submission, so tests can compare Submits to tell whether Enter or a click submitted at all.
    Doc.OnFormSubmit = [this](TObject*, const std::string& Action, const std::string&, const std::string&,
                              const std::string& Method, const std::vector<std::string>& Results) {
      Submitted = Results;
      SubmitAction = Action;
      SubmitMethod = Method;
      ++Submits;
    };
  }
  // The order matters: Arrange at width 500 gives the controls their positions, and only the
  // PaintDocument after it makes the ones in the 400-pixel view visible. Tests that read Left, Top
  // or Visible rely on both calls.
  void Build(const std::string& Html) {
    ParseHtmlDocument(Html, &Doc, Font);
    int Curs = 0, Max = 0;
    Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 500);
    Doc.PaintDocument(Bmp.Canvas(), TRect(0, 0, 500, 400));
  }
  template <class T>
  T* Control(int I) {
    return dynamic_cast<T*>(Doc.FormControlList.at(static_cast<size_t>(I)));
  }
  TMyFont Font;
  TPanel Panel{nullptr};
  TBitmap Bmp;
  // Declared after Panel, so Panel is built before Doc places controls on it and is destroyed
  // after Doc.
  TSectionList Doc{nullptr, &Panel};
  std::vector<std::string> Submitted;
  std::string SubmitAction, SubmitMethod;
  int Submits = 0;
};

// The eleven controls, in order: edit t, password pw, checkbox c, radios r and R, combo s,
// multi-select list m, text area ta, hidden h, submit go and reset. Control<T>(I) indexes follow
// this order.
const char* const Page =
    "<form action=\"send.cgi\" method=POST>"
    "<p>Name <input name=t value=hi size=20> pass <input type=password name=pw value=s>"
    "<p><input type=checkbox name=c checked> <input type=radio name=r value=1> <input type=radio name=R "
    "value=2 checked>"
    "<p><select name=s><option>x<option selected>y</select>"
    "<select name=m multiple><option selected>x<option value=yy selected>y<option>z</select>"
    "<p><textarea name=ta wrap=hard rows=3>l1\nl2</textarea>"
    "<input type=hidden name=h value=v><input type=submit name=go><input type=reset>"
    "</form>";

TEST_F(Forms, EveryKindIsAControlWithItsValue) {
  Build(Page);
  // The count includes the hidden input and both buttons, which are controls too.
  ASSERT_EQ(Doc.FormControlList.size(), 11u);
  ASSERT_EQ(Doc.Forms.Count(), 1);
  EXPECT_EQ(Doc.Forms[0]->Method, "POST");
  auto* Edit = Control<TEditFormControlObj>(0);
  ASSERT_NE(Edit, nullptr);
  EXPECT_EQ(Edit->Edit()->Text(), "hi");
  // SIZE=20: twenty widths of "0" and 5 pixels.
  Bmp.Canvas()->SetFont(*Edit->Control->Font());
  EXPECT_EQ(Edit->Width(), Bmp.Canvas()->TextWidth("0") * 20 + 5);
  EXPECT_EQ(Control<TEditFormControlObj>(1)->Edit()->PasswordChar(), '*');
  EXPECT_TRUE(Control<TCheckBoxFormControlObj>(2)->Box()->Checked());
  EXPECT_FALSE(Control<TRadioButtonFormControlObj>(3)->Checked());
  EXPECT_TRUE(Control<TRadioButtonFormControlObj>(4)->Checked());
  auto* Combo = Control<TComboFormControlObj>(5);
  ASSERT_NE(Combo, nullptr);
  // Index 1, because the second OPTION carries SELECTED.
  EXPECT_EQ(Combo->Combo()->ItemIndex(), 1);
  auto* List = Control<TListBoxFormControlObj>(6);
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(List->List()->MultiSelect());
  EXPECT_EQ(Control<TTextAreaFormControlObj>(7)->Memo()->Lines()->Count(), 2);
  EXPECT_NE(dynamic_cast<THiddenFormControlObj*>(Doc.FormControlList[8]), nullptr);
  EXPECT_EQ(Control<TButtonFormControlObj>(9)->Control->Caption(), "Submit");
  EXPECT_EQ(Control<TButtonFormControlObj>(10)->Control->Caption(), "Reset");
}

TEST_F(Forms, ControlsArePlacedInTheirLines) {
  Build(Page);
  auto* Edit = Control<TEditFormControlObj>(0);
  auto* Pass = Control<TEditFormControlObj>(1);
  EXPECT_TRUE(Edit->Control->Visible());
  EXPECT_EQ(Edit->Control->Parent(), &Panel);
  Bmp.Canvas()->SetFont(Font);
  // After the text "Name " on the first line; the password box further right on the same line.
  EXPECT_EQ(Edit->Control->Left(), Bmp.Canvas()->TextWidth("Name "));
  // The password box starts beyond the right edge of the edit box.
  EXPECT_GT(Pass->Control->Left(), Edit->Control->Left() + Edit->Width());
  // The bottoms match even if the heights differ, because both controls stand on the same text
  // line.
  EXPECT_EQ(Pass->Control->Top() + Pass->Height(), Edit->Control->Top() + Edit->Height());
  // Later paragraphs stand lower.
  auto* Area = Control<TTextAreaFormControlObj>(7);
  EXPECT_GT(Area->Control->Top(), Edit->Control->Top() + Edit->Height());
  // Scrolled out of view, the controls are hidden.
  Doc.SetScroll(5000);
  Doc.PaintDocument(Bmp.Canvas(), TRect(0, 0, 500, 400));
  EXPECT_FALSE(Edit->Control->Visible());
  Doc.SetScroll(0);
  Doc.PaintDocument(Bmp.Canvas(), TRect(0, 0, 500, 400));
  EXPECT_TRUE(Edit->Control->Visible());
}

// WRAP=hard sends a long line as the lines the text area shows it in; without it the line stays
// whole.
TEST_F(Forms, HardWrapSendsTheLinesShown) {
  const std::string Words = "one two three four five six seven eight";
  Build("<form><textarea name=h wrap=hard cols=10 rows=3>" + Words +
        "</textarea><textarea name=s cols=10 rows=3>" + Words + "</textarea></form>");
  auto* Hard = Control<TTextAreaFormControlObj>(0);
  auto* Soft = Control<TTextAreaFormControlObj>(1);
  ASSERT_TRUE(Hard && Soft);
  std::string H, S;
  // The argument 0 asks for the first, and here the only, name=value entry of the control.
  ASSERT_TRUE(Hard->GetSubmission(0, H));
  ASSERT_TRUE(Soft->GetSubmission(0, S));
  EXPECT_EQ(S, "s=" + Words);
  ASSERT_EQ(H.rfind("h=", 0), 0u);
  std::vector<std::string> Lines;
  // Splits the value after "h=" at each CRLF, and the piece after the last CRLF is pushed after
  // the loop. Pieces such as "one two " keep their trailing blank, so joining them must give Words
  // back unchanged.
  std::string Joined, Rest = H.substr(2);
  for (size_t Cut; (Cut = Rest.find("\r\n")) != std::string::npos; Rest.erase(0, Cut + 2))
    Lines.push_back(Rest.substr(0, Cut));
  Lines.push_back(Rest);
  for (const std::string& L : Lines) Joined += L;
  EXPECT_GT(Lines.size(), 1u);
  EXPECT_EQ(Joined, Words);  // cut only where the memo wraps, the blanks kept
  EXPECT_EQ(Lines, Hard->Memo()->DisplayLines());
  EXPECT_EQ(Soft->Memo()->DisplayLines().size(), Lines.size());  // both show the same lines
}

// A text area sends its text as it stands: a last line break, written in the page or typed,
// stays, and so it does in the form state kept for a reload. With WRAP=hard the lines shown are
// sent, none after the last.
TEST_F(Forms, ATextAreaSendsItsLastLineBreak) {
  Build(
      "<form><textarea name=t>a\n\nb\n</textarea><textarea name=u>x</textarea>"
      "<textarea name=h wrap=hard>a\nb\n</textarea></form>");
  auto* Written = Control<TTextAreaFormControlObj>(0);
  auto* Typed = Control<TTextAreaFormControlObj>(1);
  ASSERT_TRUE(Written && Typed);
  // The page text "x" is cleared first, then two lines are typed, each ended with Enter. Each
  // typed "\r" must come out as "\r\n" in the submission.
  Typed->Memo()->SetText("");
  vxtest::TypeText(Typed->Memo(), "typed");
  vxtest::KeyStroke(Typed->Memo(), VK_RETURN, "\r");
  vxtest::TypeText(Typed->Memo(), "lines");
  vxtest::KeyStroke(Typed->Memo(), VK_RETURN, "\r");
  // t keeps its last break. h, with WRAP=hard, sends its shown lines "a" and "b" with no break
  // after the last.
  const std::vector<std::string> Want = {"t=a\r\n\r\nb\r\n", "u=typed\r\nlines\r\n", "h=a\r\nb"};
  EXPECT_EQ(Doc.Forms[0]->CollectSubmission(), Want);
  // The state is taken before ResetAll, which brings Typed back to "x"; restoring it must give the
  // same submission again, last breaks included.
  const auto State = Doc.SaveFormState();
  Doc.Forms[0]->ResetAll();
  EXPECT_EQ(Typed->Memo()->Text(), "x");
  Doc.RestoreFormState(State);
  EXPECT_EQ(Doc.Forms[0]->CollectSubmission(), Want);
}

TEST_F(Forms, SubmissionResetAndRestore) {
  Build(Page);
  auto* Submit = Control<TButtonFormControlObj>(9);
  // A click on the submit button calls OnFormSubmit once. Unchecked r is left out, checkbox c
  // without VALUE sends "on", s sends its option text, m sends a VALUE where one is given, and go
  // sends its caption; the reset button sends nothing.
  Submit->ButtonClicked();
  EXPECT_EQ(Submits, 1);
  EXPECT_EQ(SubmitAction, "send.cgi");
  EXPECT_EQ(Submitted, (std::vector<std::string>{"t=hi", "pw=s", "c=on", "R=2", "s=y", "m=x", "m=yy",
                                                 "ta=l1\r\nl2", "h=v", "go=Submit"}));
  // Typing, then reset brings the document's values back.
  Control<TEditFormControlObj>(0)->Edit()->SetCaption("changed");
  // Index 10 is the reset button.
  Control<TButtonFormControlObj>(10)->ButtonClicked();
  EXPECT_EQ(Control<TEditFormControlObj>(0)->Edit()->Text(), "hi");
  // Saved state goes back into the controls.
  Control<TEditFormControlObj>(0)->Edit()->SetCaption("kept");
  Control<TCheckBoxFormControlObj>(2)->Box()->SetChecked(false);
  // The state is saved after the edits, so ResetAll followed by RestoreFormState must give the
  // edited values back, not the page's.
  const auto State = Doc.SaveFormState();
  Doc.Forms[0]->ResetAll();
  Doc.RestoreFormState(State);
  EXPECT_EQ(Control<TEditFormControlObj>(0)->Edit()->Text(), "kept");
  EXPECT_FALSE(Control<TCheckBoxFormControlObj>(2)->Box()->Checked());
}

// A long SELECT reaches its windowed control in one batch, not one refill per option.
TEST_F(Forms, LongSelectsFillTheirControlsOnce) {
  std::string Html = "<form><select name=d>";
  std::string Opts;
  for (int I = 0; I < 1000; ++I)
    Opts += "<option" + std::string(I == 700 ? " selected" : "") + ">o" + std::to_string(I);
  Html += Opts + "</select><select name=l size=4>" + Opts + "</select></form>";
  Build(Html);
  auto* Combo = Control<TComboFormControlObj>(0);
  auto* List = Control<TListBoxFormControlObj>(1);
  ASSERT_NE(Combo, nullptr);
  ASSERT_NE(List, nullptr);
  int Refills[2] = {0, 0};
  // Both controls must hold a TStringList, because its OnChange is what gets wrapped and counted.
  TStringList* Items[2] = {dynamic_cast<TStringList*>(Combo->Combo()->Items()),
                           dynamic_cast<TStringList*>(List->List()->Items())};
  for (int K = 0; K < 2; ++K) {
    ASSERT_NE(Items[K], nullptr);
    TNotifyEvent Sync = Items[K]->OnChange;
    // The old handler is kept and still called, so the control stays in step with its list. The
    // count alone tells how many refills one ResetAll causes.
    Items[K]->OnChange = [Sync, &Refills, K](TObject* Sender) {
      ++Refills[K];
      if (Sync) Sync(Sender);
    };
  }
  Doc.Forms[0]->ResetAll();
  EXPECT_EQ(Refills[0], 1);
  EXPECT_EQ(Refills[1], 1);
  EXPECT_EQ(Combo->Combo()->Items()->Count(), 1000);
  // Option 700 carries SELECTED, and the reset brings it back in both controls.
  EXPECT_EQ(Combo->Combo()->ItemIndex(), 700);
  EXPECT_EQ(Combo->Combo()->Text(), "o700");
  EXPECT_EQ(List->List()->Count(), 1000);
  EXPECT_EQ(List->List()->ItemIndex(), 700);
  // An empty argument is passed; the submission still reaches the handler, with d first and l
  // last.
  Doc.Forms[0]->Submit("");
  EXPECT_EQ(Submitted.front(), "d=o700");
  EXPECT_EQ(Submitted.back(), "l=o700");
}

TEST_F(Forms, RadioGroupsByNameWithinAForm) {
  Build(
      "<form><input type=radio name=a value=1 checked><input type=radio name=A value=2></form>"
      "<form><input type=radio name=a value=3 checked></form>");
  auto* First = Control<TRadioButtonFormControlObj>(0);
  auto* Second = Control<TRadioButtonFormControlObj>(1);
  auto* Other = Control<TRadioButtonFormControlObj>(2);
  // SetChecked followed by RadioClicked stands for a user click. Names "a" and "A" form one group,
  // so First is cleared, but Other belongs to the second form and keeps its check.
  Second->SetChecked(true);
  Second->RadioClicked();
  EXPECT_FALSE(First->Checked());
  EXPECT_TRUE(Second->Checked());
  EXPECT_TRUE(Other->Checked());
}

TEST_F(Forms, EnterInAnEditSubmitsImageClicksSendTheirPoint) {
  Build("<input name=q value=w><textarea name=t>x</textarea><input type=image name=map src=nothing.gif>");
  char Key = '\r';
  auto* Edit = Control<TEditFormControlObj>(0);
  // Enter in an edit submits and sets Key to 0, so the key goes no further.
  Edit->Form->KeyPressed(Edit->Control, Key);
  EXPECT_EQ(Key, 0);
  EXPECT_EQ(Submits, 1);
  Key = '\r';
  auto* Area = Control<TTextAreaFormControlObj>(1);
  // In a text area Enter is left as it is and submits nothing, so Submits stays 1.
  Area->Form->KeyPressed(Area->Control, Key);
  EXPECT_EQ(Key, '\r');
  EXPECT_EQ(Submits, 1);
  TImageFormControlObj* Image = nullptr;
  for (TFormControlObj* C : Doc.FormControlList)
    if (auto* I = dynamic_cast<TImageFormControlObj*>(C)) Image = I;
  ASSERT_NE(Image, nullptr);
  // The pending point is what the image click sends as map.x and map.y, after the other controls'
  // values.
  Image->PendingX = 10;
  Image->PendingY = 20;
  Image->ImageClicked();
  EXPECT_EQ(Submitted, (std::vector<std::string>{"q=w", "t=x", "map.x=10", "map.y=20"}));
  // The click position is sent once.
  EXPECT_EQ(Image->Form->CollectSubmission(), (std::vector<std::string>{"q=w", "t=x"}));
}

TEST_F(Forms, PrintedCopyDrawsLookAlikes) {
  Build("<p>x<input type=checkbox checked name=c> <input name=e value=printed></p>");
  // The copy is arranged and painted on its own white page, at the same width 500 as Doc.
  TSectionList Copy(Doc, true);
  TBitmap Page;
  Page.SetSize(500, 400);
  Page.Canvas()->Brush()->SetColor(clWhite);
  Page.Canvas()->FillRect(TRect(0, 0, 500, 400));
  int Curs = 0, Max = 0;
  Copy.Arrange(Page.Canvas(), 0, Curs, Max, 0, 500);
  Copy.PaintDocument(Page.Canvas(), TRect(0, 0, 500, 400));
  // Something is drawn where the edit box stands, though no window is printed.
  auto* Edit = Control<TEditFormControlObj>(1);
  // The edit's place is taken from the screen control in Doc, on the assumption that the copy's
  // layout at the same width puts the look-alike there too.
  const int X = Edit->Control->Left(), Y = Edit->Control->Top();
  int Ink = 0;
  // Counts non-white pixels along the box's top row; ink over more than half its width shows a
  // drawn frame.
  for (int I = X; I < X + Edit->Width(); ++I)
    if ((Page.PixelColor(I, Y) & 0xFFFFFF) != 0xFFFFFF) ++Ink;
  EXPECT_GT(Ink, Edit->Width() / 2);
}

TEST_F(Forms, PanelsStandInTheTextAndReachTheProgram) {
  std::vector<std::string> Log;
  TPanel* Made = nullptr;
  // Records the panel's attributes and keeps the panel, so the destroy handler can check that the
  // same panel goes away on Clear.
  Doc.OnPanelCreate = [&](TObject*, const std::string& Name, const std::string& Type, const std::string& Src,
                          TPanel* P) {
    Log.push_back("create " + Name + " " + Type + " " + Src);
    Made = P;
  };
  Doc.OnPanelDestroy = [&](TObject*, TPanel* P) {
    Log.push_back(P == Made ? "destroy same" : "destroy other");
  };
  Build("<p>before <panel name=kb type=keys src=k.dat width=\"50%\" ratio=0.25> after");
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->Parent(), &Panel);
  EXPECT_TRUE(Made->Visible());
  // 50% of the 500-pixel panel.
  EXPECT_EQ(Made->Width(), 250);
  // 250 * 0.25 = 62.5, which comes out as 63.
  EXPECT_EQ(Made->Height(), 63);  // 250 x 0.25, rounded
  Bmp.Canvas()->SetFont(Font);
  EXPECT_EQ(Made->Left(), Bmp.Canvas()->TextWidth("before ") + 3);
  Doc.Clear();
  EXPECT_EQ(Log, (std::vector<std::string>{"create kb keys k.dat", "destroy same"}));
}

}  // namespace
