// The HTML lesson page of a course: one document of the program folder under a title, and a
// button that goes on with the course.
#pragma once

#include <string>

#include "skinpages/SkinPage.h"

class TVxButton;
class TFrameViewer;

class TLessonHtmlForm : public TSkinPage {
 public:
  explicit TLessonHtmlForm(TComponent* AOwner);
  std::string ClassName() const override { return "TLessonHtmlForm"; }

  TLabel* TitleLabel = nullptr;
  TFrameViewer* FrameViewer = nullptr;
  TVxButton* BtnOK = nullptr;
  TButton* EnterBtn = nullptr;

  // Shows FileName (relative to the program folder; a page or a frameset) under the title
  // Text1 + " " + Text2 and reports the two texts as the activity. A document that cannot be shown
  // is replaced by the page that says why (logged).
  void ShowHtmlLesson(const std::string& FileName, const std::string& Text1, const std::string& Text2);
  void BtnOKClick(TObject* Sender);
};

void RegisterLessonHtmlPage();
