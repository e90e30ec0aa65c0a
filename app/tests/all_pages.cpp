/*
 * Builds the list of makers for every page and dialog of the program. Each entry pairs the form's
 * class name with a function that makes a new instance with no owner and hands it back through its
 * TSkinPage base, so the tests that take AllPages can create, check and free each page alike.
 */
#include "app/tests/all_pages.h"

#include "app/CertificateForm.h"
#include "app/HTMLInstruction.h"
#include "app/Hint.h"
#include "app/LessonHtml.h"
#include "app/MainForm.h"
#include "app/OptionsForm.h"
#include "app/ResultsForm.h"
#include "app/ScenarioForm.h"
#include "app/SelectForm.h"
#include "app/StatForm.h"
#include "app/StdLesson.h"
#include "app/StuddingForm.h"
#include "app/help.h"
#include "app/logon.h"
#include "games/GameSelect.h"
#include "games/TopTen.h"

namespace {
template <class T>
TPageMaker Maker(const char* Name) {
  // The lambda captures nothing, so each call makes a fresh page that the caller has to free. The
  // cast compiles only when T derives from TSkinPage.
  return {Name, [] { return static_cast<TSkinPage*>(new T(nullptr)); }};
}
}  // namespace

std::vector<TPageMaker> AllPages() {
  return {Maker<TMainForm>("TMainForm"),
          Maker<THintForm>("THintForm"),
          Maker<TLogonForm>("TLogonForm"),
          Maker<TPopUpHelpForm>("TPopUpHelpForm"),
          Maker<TMessageForm2>("TMessageForm2"),
          Maker<THelpForm>("THelpForm"),
          Maker<TLessonHtmlForm>("TLessonHtmlForm"),
          Maker<TOptionsForm>("TOptionsForm"),
          Maker<TSelectForm>("TSelectForm"),
          Maker<TStdLessonForm>("TStdLessonForm"),
          Maker<TResultsForm>("TResultsForm"),
          Maker<TCertificateForm>("TCertificateForm"),
          Maker<TStatForm>("TStatForm"),
          Maker<TStuddingForm>("TStuddingForm"),
          Maker<TScenarioForm>("TScenarioForm"),
          Maker<TGameSelectForm>("TGameSelectForm"),
          Maker<TBomberTopTenForm>("TBomberTopTenForm"),
          Maker<TGalleryTopTenForm>("TGalleryTopTenForm")};
}
