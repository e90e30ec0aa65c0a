/*
 * Keeps the page factory registry keyed by TPageId, the installed host pointer and the table of
 * page class names. It gives StepDone its default behaviour, and it holds two helpers that fall
 * back when no host is installed.
 */
#include "tutor/PageHost.h"

#include <iostream>
#include <map>

#include "platform/gui/controls.h"
#include "tutor/DataModule.h"

namespace {
// Not owned here; SetPageHost only stores it.
TPageHost* gHost = nullptr;
std::map<TPageId, TPageFactory>& Factories() {
  // The map is a function-local static, built on first call, so a registration made during another
  // file's static initialisation does not depend on initialisation order.
  static std::map<TPageId, TPageFactory> F;
  return F;
}
}  // namespace

void RegisterPageFactory(TPageId Page, TPageFactory Factory) {
  // Registering the same page again replaces the earlier factory.
  Factories()[Page] = std::move(Factory);
}

const TPageFactory* FindPageFactory(TPageId Page) {
  auto It = Factories().find(Page);
  // A registered empty function counts as no factory.
  return It == Factories().end() || !It->second ? nullptr : &It->second;
}

const char* PageClassName(TPageId Page) {
  static const char* const Names[] = {
      "TMainForm",      "TSelectForm",   "TGameSelectForm", "TBomberTopTenForm", "TGalleryTopTenForm",
      "TStdLessonForm", "TOptionsForm",  "THelpForm",       "TStatForm",         "TResultsForm",
      "TScenarioForm",  "TStuddingForm", "TLessonHtmlForm", "TCertificateForm"};
  // The order of Names must follow TPageId: Studding (11) gives "TStuddingForm", and a value past
  // the table gives "?".
  const auto I = static_cast<std::size_t>(Page);
  return I < std::size(Names) ? Names[I] : "?";
}

TPageHost* PageHost() {
  return gHost;
}
void SetPageHost(TPageHost* Host) {
  gHost = Host;
}

void TPageHost::StepDone() {
  // Does nothing unless the Studding page exists and implements TCourseRunner.
  if (auto* Course = dynamic_cast<TCourseRunner*>(FindPage(TPageId::Studding))) Course->NextExercise();
}

void HostMessage(const std::string& Text, TMsgDlgType Type) {
  if (TPageHost* Host = PageHost())
    Host->Message(Text, Type);
  else
    std::cerr << "vx: " << Text << "\n";
}

int HostStudent() {
  if (TPageHost* Host = PageHost()) return Host->CurrentStudent();
  // DM is checked for null, so a page with neither a host nor a data module gets -1.
  return DM ? DM->CurrentStudent : -1;
}
