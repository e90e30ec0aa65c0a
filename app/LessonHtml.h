// The HTML lesson page of a course: one document of the program folder under a title, and a
// button that goes on with the course.
#pragma once

#include <string>

#include "skinpages/SkinPage.h"

class TVxButton;
class THTMLViewer;

class TLessonHtmlForm : public TSkinPage {
 public:
  explicit TLessonHtmlForm(TComponent* AOwner);
  std::string ClassName() const override { return "TLessonHtmlForm"; }

  TLabel* TitleLabel = nullptr;
  THTMLViewer* HTMLViewer = nullptr;
  TVxButton* BtnOK = nullptr;
  TButton* EnterBtn = nullptr;

  // Shows FileName (relative to the program folder) under the title Text1 + " " + Text2 and
  // reports the two texts as the activity. A missing document shows an empty page (logged).
  void ShowHtmlLesson(const std::string& FileName, const std::string& Text1, const std::string& Text2);
  void BtnOKClick(TObject* Sender);
};

void RegisterLessonHtmlPage();
