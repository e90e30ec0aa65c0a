/*
 * A host window for tests that installs itself as the page host and shows one page at a time at
 * 800x600. It creates each page through its registered factory on first request and keeps one page
 * per id. Free notifications on every page and on the return page clear any pointer to a page
 * freed elsewhere. The destructor frees the pages still held. Pings are recorded as "Info1|Info2"
 * and passed on to the data module when one exists.
 */
#include "tutor/app/tests/exercise_road_host.h"

#include "tutor/core/DataModule.h"

TTestHost::TTestHost(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetBounds(0, 0, 800, 600);
  SetPageHost(this);
}

TTestHost::~TTestHost() {
  // Only uninstalls itself when it is still the installed host, so another host installed later
  // stays installed.
  if (PageHost() == this) SetPageHost(nullptr);
  for (auto& [Id, Page] : FPages)
    if (Page) {
      // Stops watching before deleting, so the page's removal does not call back into this host
      // while it is being destroyed.
      Page->RemoveFreeNotification(this);
      delete Page;
    }
}

void TTestHost::Present(TForm* Page) {
  // The other pages are hidden but not freed.
  for (auto& [Id, P] : FPages)
    if (P && P != Page) P->SetVisible(false);
  Page->SetParent(this);
  Page->SetBounds(0, 0, 800, 600);
  Page->Show();
  FShown = Page;
}

void TTestHost::ShowPage(TPageId Page) {
  // operator[] adds a null slot for a new id. The slot stays null when no factory exists, so
  // FindPage returns nullptr either way.
  TForm*& Slot = FPages[Page];
  if (!Slot) {
    const TPageFactory* Make = FindPageFactory(Page);
    if (!Make) return;
    Slot = (*Make)();
    if (!Slot) return;
    // If the page is freed elsewhere, for example by closing with caFree, Notification nulls this
    // slot and the next ShowPage builds a new page.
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
  if (FReturn) Present(FReturn);
}

void TTestHost::Ping(const std::string& Info1, const std::string& Info2, const std::string&) {
  Pings.push_back(Info1 + "|" + Info2);
  if (DM) DM->Ping(true, Info1, Info2, "");
}

// Returns -1 when there is no data module or no session, as with SessionId -1.
int TTestHost::CurrentStudent() const {
  return DM && DM->SessionId != -1 ? DM->CurrentStudent : -1;
}
int TTestHost::CurrentGroup() const {
  return DM && DM->SessionId != -1 ? DM->CurrentGroup : -1;
}

void TTestHost::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  // Only removals matter; every pointer equal to the removed component is cleared.
  if (Operation != opRemove) return;
  if (AComponent == FReturn) FReturn = nullptr;
  if (AComponent == FShown) FShown = nullptr;
  for (auto& [Id, Page] : FPages)
    if (Page == AComponent) Page = nullptr;
}
