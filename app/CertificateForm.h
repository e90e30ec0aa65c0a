// The course certificate: an HTML template whose markers take the student's name, the date, the
// course title, the latest exercise's speed and accuracy and three phrases that follow the
// student's sex. Shown in the screen's viewer and printed through the print dialog.
#pragma once

#include <map>
#include <string>

#include "skinpages/SkinPage.h"

class TVxButton;
class THTMLViewer;
class TPrintDialog;

// The values spliced into a template, by marker (lower case, with its '#').
using TCertificateValues = std::map<std::string, std::string>;

// Replaces every marker of Values in Template (case ignored) in one pass over the template: a
// value is never searched for markers itself. Values are escaped.
std::string FillCertificate(const std::string& Template, const TCertificateValues& Values);

class TCertificateForm : public TSkinPage {
 public:
  explicit TCertificateForm(TComponent* AOwner);
  std::string ClassName() const override { return "TCertificateForm"; }

  THTMLViewer* HTMLViewer = nullptr;
  TVxButton* BtnPrint = nullptr;
  TVxButton* BtnOK = nullptr;
  TButton* EnterBtn = nullptr;
  TPrintDialog* PrintDialog = nullptr;
  std::string TemplateName;

  // Fills the template (a path in the program folder) for the current student and shows it.
  // False when the template cannot be read: the screen says so and the return page comes back.
  bool Prepare(const std::string& ATemplateName);
  // The values of the markers for the current student (also for tests).
  TCertificateValues StudentValues() const;
  const std::string& Document() const { return FDocument; }

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void BtnPrintClick(TObject* Sender);
  void BtnOKClick(TObject* Sender);

 private:
  std::string FDocument;
};

void RegisterCertificatePage();
