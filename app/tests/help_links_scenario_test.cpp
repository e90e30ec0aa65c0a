// Links of the help that lead nowhere the program may go (a page that is not there, a FIFO, a
// file outside the installation by "../" or "..\", a web address) and a course page step that
// names a file outside the installation: the running program stays up, and the pane says in
// Polish which page cannot be opened and why, and offers the way back.
#include <sys/stat.h>

#include <fstream>

#include "app/LessonHtml.h"
#include "app/MainForm.h"
#include "app/help.h"
#include "app/panel.h"
#include "app/tests/scenario.h"
#include "controls/vxbutton.h"
#include "htmlview/framview.h"
#include "htmlview/htmlsection.h"
#include "htmlview/htmlview.h"
#include "htmlview/styleun.h"
#include "htmlview/tests/viewer_points.h"
#include "platform/gui/testing.h"

using namespace scenario;

namespace {

// The text of V's document, its line ends and other runs of white space as one blank.
std::string Text(THTMLViewer* V) {
  V->SelectAll();
  std::string T;
  for (const char C : V->SelText()) {
    const bool Space = C == ' ' || C == '\r' || C == '\n';
    if (!Space)
      T += C;
    else if (!T.empty() && T.back() != ' ')
      T += ' ';
  }
  V->SetSelection(0, 0);
  return T;
}

THelpForm* Help() {
  return dynamic_cast<THelpForm*>(PanelForm->ClearPanel->ClientForm());
}

THTMLViewer* HelpViewer() {
  THelpForm* H = Help();
  return H && H->FrameViewer->ViewerCount() == 1 ? H->FrameViewer->Viewers(0) : nullptr;
}

bool Shows(THTMLViewer* V, const std::string& What) {
  return V && Text(V).find(What) != std::string::npos;
}
bool Shows(THTMLViewer* V, const std::vector<std::string>& All) {
  for (const std::string& What : All)
    if (!Shows(V, What)) return false;
  return true;
}

// What the pane says of Shown: that it cannot be opened, and why.
std::vector<std::string> Told(const std::string& Shown, const std::string& Reason) {
  return {Format(TInstallFolder::Message("ERR700"), {Shown}), TInstallFolder::Message(Reason)};
}

TEST(HelpLinksScenario, LinksThatLeadNowhereKeepTheProgramUpAndSaySo) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  const std::string Up = "../../../../../../../../../..";
  std::ofstream(Folder.Path() + "help/index.htm", std::ios::binary)
      << "<html><body><h1>Pomoc</h1><p><a href=\"none.htm\">brak</a> <a href=\"fifo.htm\">potok</a> "
         "<a href=\""
      << Up << "/etc/hostname\">poza</a> <a href=\"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd\">"
      << "poza2</a> <a href=\"http://example.org/\">sie\xE6</a></p></body></html>";
  ASSERT_EQ(::mkfifo((Folder.Path() + "help/fifo.htm").c_str(), 0600), 0);
  struct Case {
    std::string Href;
    std::vector<std::string> Told;
  };
  static std::vector<Case> Cases;
  Cases = {{"none.htm", Told("help/none.htm", "ERR701")},
           {"fifo.htm", Told("help/fifo.htm", "ERR702")},
           {Up + "/etc/hostname", Told("/etc/hostname", "ERR703")},
           {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd", Told("/etc/passwd", "ERR703")},
           {"http://example.org/", Told("http://example.org/", "ERR704")}};
  TRunOptions O;
  O.Settings = {{vx::setting::ShowLogonAtStartup, false},
                {vx::setting::ShowHintAtStartup, false},
                {vx::setting::LastID_STUDENT, S},
                {vx::setting::LastID_GROUP, -1}};
  O.Steps = {WaitForMenu(), {"help", nullptr, [] {
                               ClickSkin(dynamic_cast<TMainForm*>(VisibleForm("TMainForm"))->HelpBtn);
                               SCN_CHECK(Shows(HelpViewer(), "Pomoc"));
                               // The families this computer has decide: an unknown first family gives way.
                               SCN_CHECK_EQ(FirstAvailableFont("'No Such Family', monospace"),
                                            std::string("Courier New"));
                             }}};
  for (size_t I = 0; I < Cases.size(); ++I) {
    O.Steps.push_back({"link " + Cases[I].Href, [] { return HelpViewer() && Shows(HelpViewer(), "Pomoc"); },
                       [I] {
                         THTMLViewer* V = HelpViewer();
                         int X = 0, Y = 0;
                         SCN_CHECK(FindViewerLink(V, Cases[I].Href, X, Y));
                         vxtest::Click(V->PaintPanel(), X, Y);
                         vxtest::Pump();
                       }});
    O.Steps.push_back(
        {"why " + Cases[I].Href, [] { return HelpViewer() && !Shows(HelpViewer(), "Pomoc"); },
         [I] {
           THTMLViewer* V = HelpViewer();
           SCN_CHECK(Shows(V, Cases[I].Told));
           if (I == 0)
             SCN_CHECK(vxtest::SaveGrabPng(Help(), std::string(VX_TEST_OUTPUT_DIR) + "/help_dead_link.png"));
           // The way back, to the page the link was on: the page's one link.
           SCN_CHECK(Shows(V, TInstallFolder::Message("ERR708")));
           SCN_CHECK_EQ(V->SectionList()->Links.empty(), false);
           int X = 0, Y = 0;
           SCN_CHECK(!V->SectionList()->Links.empty() &&
                     FindViewerLink(V, V->SectionList()->Links.front()->Url, X, Y));
           vxtest::Click(V->PaintPanel(), X, Y);
           vxtest::Pump();
         }});
  }
  O.Steps.push_back(
      {"a course page outside the installation", [] { return Shows(HelpViewer(), "Pomoc"); },
       [] {
         PressKey(Help(), VK_RETURN);
         PanelForm->ShowPage(TPageId::LessonHtml);
         auto* L = dynamic_cast<TLessonHtmlForm*>(PanelForm->ClearPanel->ClientForm());
         SCN_CHECK(L != nullptr);
         if (!L) return;
         L->ShowHtmlLesson("..\\..\\..\\etc\\passwd", "Kurs", "krok");
         std::vector<std::string> Why = Told("..\\..\\..\\etc\\passwd", "ERR703");
         Why.push_back(TInstallFolder::Message("ERR709"));
         SCN_CHECK(Shows(L->FrameViewer->ViewerCount() == 1 ? L->FrameViewer->Viewers(0) : nullptr, Why));
         SCN_CHECK(vxtest::SaveGrabPng(L, std::string(VX_TEST_OUTPUT_DIR) + "/course_step_outside.png"));
         PanelForm->ShowMainPage();
       }});
  O.Steps.push_back(WaitForMenu());
  O.Steps.push_back(CloseWithTheMenuButton());
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

}  // namespace
