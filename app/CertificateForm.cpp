/*
 * Builds a certificate page from an HTML template. StudentValues gathers the current student's
 * data and latest practice figures, FillCertificate splices them into the template text, and
 * Prepare loads the result into the viewer. Prepare must run after construction; when the template
 * cannot be read, the form closes and the host's return page comes back. Printing and OK go
 * through the page host, and closing frees the form.
 */
#include "app/CertificateForm.h"

#include <fstream>
#include <iterator>

#include "dbengine/sql/vxdb_query.h"
#include "htmlview/htmlview.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "platform/gui/dialogs.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"
#include "tutor/Scenario.h"

namespace {

// Only A to Z are folded, so any other byte compares unchanged.
char LowerAscii(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

}  // namespace

std::string FillCertificate(const std::string& Template, const TCertificateValues& Values) {
  std::string R;
  // The extra room allows for values that are longer than their markers.
  R.reserve(Template.size() + 256);
  size_t I = 0;
  while (I < Template.size()) {
    if (Template[I] == '#') {
      // The longest marker that matches here wins ("#sex1" before a shorter one).
      const std::pair<const std::string, std::string>* Best = nullptr;
      for (const auto& M : Values) {
        const std::string& K = M.first;
        // A marker is skipped when it runs past the template's end or is no longer than the best
        // match so far, so ties keep the first key in map order.
        if (I + K.size() > Template.size() || (Best && Best->first.size() >= K.size())) continue;
        bool Same = true;
        for (size_t J = 0; J < K.size() && Same; ++J) Same = LowerAscii(Template[I + J]) == K[J];
        if (Same) Best = &M;
      }
      if (Best) {
        R += HtmlEscape(Best->second);
        I += Best->first.size();
        continue;
      }
    }
    // A '#' that starts no known marker is copied as it is.
    R += Template[I++];
  }
  return R;
}

TCertificateForm::TCertificateForm(TComponent* AOwner)
    : TSkinPage(AOwner, "CertificateForm", "certificate_bcg") {
  HTMLViewer = AreaControl<THTMLViewer>("HTMLViewer");
  BtnPrint = SkinButton("BtnPrint", [this](TObject* S) { BtnPrintClick(S); });
  BtnOK = SkinButton("BtnOK", [this](TObject* S) { BtnOKClick(S); });
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { BtnOKClick(S); });
  PrintDialog = new TPrintDialog(this);
  PrintDialog->SetName("PrintDialog");
  // Without a page limit the dialog offers no page range at all.
  PrintDialog->MinPage = 1;
  PrintDialog->MaxPage = 9999;

  TranslateTexts({"CertificateForm.Caption", "BtnPrint.Caption", "BtnOK.Caption"});
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TCertificateValues TCertificateForm::StudentValues() const {
  TCertificateValues V;
  std::string Name, Sex;
  int Course = -1;
  const int S = HostStudent();
  TVXDBTable* T = DM ? DM->TbStudent : nullptr;
  // The student's name, sex and course are taken only when the table's current row belongs to
  // HostStudent; otherwise they stay empty and -1.
  if (T && T->Active() && !T->IsEmpty() && T->FieldByName("ID_STUDENT")->AsInteger() == S) {
    Name = T->FieldByName("NAME")->AsString();
    Sex = T->FieldByName("SEX")->AsString();
    // A NULL course keeps -1, which later gives an empty course title.
    if (!T->FieldByName("COURSE")->IsNull()) Course = T->FieldByName("COURSE")->AsInteger();
  }
  double Cpm = 0, Accuracy = 0;
  if (S >= 0 && DM && DM->VXSession) {
    try {
      TVXDBQuery Q(nullptr);
      Q.SetSessionName(DM->VXSession->SessionName());
      Q.SetDatabaseName("db");
      Q.SQL()->SetText(
          Format("select max(id_practice) as id_practice from practice where id_student = %d", {S}));
      Q.Open();
      // No practice gives one row holding NULL: both figures stay 0.
      const int Last =
          Q.Eof() || Q.FieldByName("id_practice")->IsNull() ? -1 : Q.FieldByName("id_practice")->AsInteger();
      Q.Close();
      if (Last >= 0) {
        Q.SQL()->SetText(
            Format("select * from practice where id_student = %d and id_practice =%d", {S, Last}));
        Q.Open();
        if (!Q.Eof()) {
          Cpm = Q.FieldByName("cpm")->AsFloat();
          Accuracy = Q.FieldByName("accuracy")->AsFloat();
        }
        Q.Close();
      }
    } catch (const std::exception& E) {
      LogAndContinue(E);
    }
  }
  // Any sex other than "M", an empty one included, takes the "b" phrases.
  const bool Male = Sex == "M";
  V["#name"] = Name;
  V["#date"] = DateToStr(Date());
  V["#course"] = Course >= 0 ? CourseTitle(Course) : "";
  // Two decimals, so 123.456 becomes "123.46".
  V["#cpm"] = Format("%.2f", {Cpm});
  V["#accuracy"] = Format("%.2f", {Accuracy});
  V["#sex1"] = Translate(Male ? "CERT01a" : "CERT01b");
  V["#sex2"] = Translate(Male ? "CERT02a" : "CERT02b");
  V["#sex3"] = Translate(Male ? "CERT03a" : "CERT03b");
  return V;
}

bool TCertificateForm::Prepare(const std::string& ATemplateName) {
  SetErrorSection("TCertificateForm.Prepare");
  TemplateName = ATemplateName;
  // Opened in binary mode, so the template bytes reach FillCertificate unchanged.
  std::ifstream In(ToOsPath(ProgramPath(ATemplateName)), std::ios::binary);
  // An empty name is refused even when a path was opened for it.
  if (!In || ATemplateName.empty()) {
    HostMessage(Format(Translate("MSG304"), {ATemplateName}));
    Close();
    if (PageHost()) PageHost()->ShowReturnPage();
    return false;
  }
  // The whole file is read into one string.
  const std::string Template((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  FDocument = FillCertificate(Template, StudentValues());
  // The filled text stays in FDocument, which is also what Document() returns.
  HTMLViewer->LoadFromBuffer(FDocument.data(), static_cast<int>(FDocument.size()));
  return true;
}

void TCertificateForm::FormShow(TObject*) {
  SetErrorSection("TCertificateForm.FormShow");
  if (PageHost()) PageHost()->Ping(Translate("certificate"));
}

void TCertificateForm::BtnPrintClick(TObject*) {
  SetErrorSection("TCertificateForm.BtnPrintClick");
  // With no host, or when the dialog is cancelled, nothing is printed.
  if (!PageHost() || !PageHost()->ExecutePrintDialog(*PrintDialog)) return;
  try {
    // Pages 1 to 9999 are printed unless the user chose a page range, which matches the bounds the
    // dialog offers.
    if (PrintDialog->PrintRange == prPageNums)
      HTMLViewer->Print(PrintDialog->FromPage, PrintDialog->ToPage);
    else
      HTMLViewer->Print(1, 9999);
  } catch (const std::exception& E) {
    // A print failure is logged and reported, and the form stays open.
    LogAndContinue(E);
    HostMessage(TranslateFmt("MSG305", {E.what()}));
  }
}

void TCertificateForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TCertificateForm.FormClose");
  // The form is freed after it closes, so no pointer to it may be used after Close.
  Action = caFree;
}

void TCertificateForm::BtnOKClick(TObject*) {
  SetErrorSection("TCertificateForm.BtnOKClick");
  Close();
  // Without a host the form only closes.
  if (TPageHost* H = PageHost()) {
    H->ShowReturnPage();
    H->StepDone();
  }
}

void RegisterCertificatePage() {
  // The form is created without an owner and frees itself on close through caFree.
  RegisterPageFactory(TPageId::Certificate,
                      [] { return static_cast<TForm*>(new TCertificateForm(nullptr)); });
}
