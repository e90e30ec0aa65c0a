/*
 * Lists the page classes the tests build, each paired with its class name and a factory that
 * creates it with no owner, typed as TSkinPage. Maker ties each name to its type. AllPages builds
 * a new list on every call, and every call of a factory makes a new page that the caller must
 * free.
 */
#include "tutor/app/tests/all_pages.h"

#include "games/GameSelect.h"
#include "games/TopTen.h"
#include "tutor/app/CertificateForm.h"
#include "tutor/app/HTMLInstruction.h"
#include "tutor/app/Hint.h"
#include "tutor/app/LessonHtml.h"
#include "tutor/app/MainForm.h"
#include "tutor/app/OptionsForm.h"
#include "tutor/app/ResultsForm.h"
#include "tutor/app/ScenarioForm.h"
#include "tutor/app/SelectForm.h"
#include "tutor/app/StatForm.h"
#include "tutor/app/StdLesson.h"
#include "tutor/app/StuddingForm.h"
#include "tutor/app/help.h"
#include "tutor/app/logon.h"

namespace {
// The lambda captures nothing, so it can be called any number of times, and the cast compiles only
// when T derives from TSkinPage.
template <class T>
TPageMaker Maker(const char* Name) {
  return {Name, [] { return static_cast<TSkinPage*>(new T(nullptr)); }};
}
}  // namespace

// Each name is written beside its type, so renaming a class means changing its string too.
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
