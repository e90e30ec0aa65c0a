/*
 * Pages are made by their registered factories, kept by id, and shown one at a time at 800×600
 * over the host. Free notifications clear the map slot, the return page and the shown page when a
 * page is destroyed elsewhere, so no stored pointer outlives its form. Every request from the
 * pages is recorded in public lists, and Ping, CurrentStudent and CurrentGroup reach DM only while
 * its SessionId is not -1.
 */
#include "tutor/tests/test_host.h"

#include "tutor/DataModule.h"

TTestHost::TTestHost(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetBounds(0, 0, 800, 600);
  SetPageHost(this);
}

// The map is swapped out and FReturn and FShown are cleared before any delete, so a Notification
// sent during a delete finds nothing left to null; RemoveFreeNotification first stops that page
// from notifying this host.
TTestHost::~TTestHost() {
  if (PageHost() == this) SetPageHost(nullptr);
  std::map<TPageId, TForm*> Live;
  Live.swap(FPages);
  FReturn = FShown = nullptr;
  for (auto& [Id, Page] : Live)
    if (Page) {
      Page->RemoveFreeNotification(this);
      delete Page;
    }
}

// Hides every other page made so far, then reparents and sizes the given one; the return page need
// not be in FPages.
void TTestHost::Present(TForm* Page) {
  for (auto& [Id, P] : FPages)
    if (P && P != Page) P->SetVisible(false);
  Page->SetParent(this);
  Page->SetBounds(0, 0, 800, 600);
  Page->Show();
  FShown = Page;
}

void TTestHost::ShowPage(TPageId Page) {
  ShownPages.push_back(Page);
  // Indexing creates a null slot for a new id. A missing factory, or one that returns null, leaves
  // that slot null and presents nothing, but the request is still in ShownPages.
  TForm*& Slot = FPages[Page];
  if (!Slot) {
    const TPageFactory* Make = FindPageFactory(Page);
    if (!Make) return;
    Slot = (*Make)();
    if (!Slot) return;
    Slot->FreeNotification(this);
  }
  Present(Slot);
}

TForm* TTestHost::FindPage(TPageId Page) const {
  auto It = FPages.find(Page);
  return It == FPages.end() ? nullptr : It->second;
}

void TTestHost::SetReturnPage(TForm* Page) {
  FReturn = Page;
  if (Page) Page->FreeNotification(this);
}

void TTestHost::ShowReturnPage() {
  ++ReturnShown;
  if (FReturn) Present(FReturn);
}

void TTestHost::Ping(const std::string& Info1, const std::string& Info2, const std::string& Info3) {
  Pings.push_back(Info1 + "|" + Info2 + "|" + Info3);
  if (DM && DM->SessionId != -1) DM->Ping(true, Info1, Info2, Info3);
}

int TTestHost::CurrentStudent() const {
  return DM && DM->SessionId != -1 ? DM->CurrentStudent : -1;
}

int TTestHost::CurrentGroup() const {
  return DM && DM->SessionId != -1 ? DM->CurrentGroup : -1;
}

void TTestHost::Message(const std::string& Text, TMsgDlgType Type) {
  Messages.push_back(Text);
  MessageTypes.push_back(Type);
  if (DuringModal) DuringModal();
}

bool TTestHost::Question(const std::string& Text) {
  Messages.push_back(Text);
  if (DuringModal) DuringModal();
  return QuestionAnswer;
}

void TTestHost::ShowHelp(const std::string& Document) {
  Helps.push_back(Document);
  if (DuringModal) DuringModal();
}

bool TTestHost::ExecutePrintDialog(TPrintDialog& Dialog) {
  ++PrintDialogs;
  PrintDialogMaxPage = Dialog.MaxPage;
  if (DuringModal) DuringModal();
  if (!PrintConfirm) return false;
  Dialog.PrintRange = PrintRange;
  Dialog.FromPage = PrintFrom;
  Dialog.ToPage = PrintTo;
  return true;
}

void TTestHost::PlayWave(TDXWaveList*, int Index) {
  Waves.push_back(Index);
}

bool TTestHost::StartGameStep(TGameKind Game, const std::string& Allowed, const std::string& Preferred,
                              int Level) {
  GameSteps.push_back(std::string(Game == TGameKind::Bomber ? "Bomber" : "Gallery") + "|" + Allowed + "|" +
                      Preferred + "|" + std::to_string(Level));
  // The step is reported done before the start result is returned, as a game that ends while it
  // starts.
  if (GameStepEndsAtOnce) StepDone();
  return GameStepStarts;
}

void TTestHost::StepDone() {
  ++StepsDone;
  TPageHost::StepDone();
  if (OnStepDone) OnStepDone();
}

// Slots are set to nullptr rather than erased, so a later ShowPage of that id builds the page
// anew.
void TTestHost::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FReturn) FReturn = nullptr;
  if (AComponent == FShown) FShown = nullptr;
  for (auto& [Id, Page] : FPages)
    if (Page == AComponent) Page = nullptr;
}
