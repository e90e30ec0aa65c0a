/*
 * Registers factories for the game selection page and both top-ten pages, each created without an
 * owner, under its page identifier.
 */
#include "games/GameSelect.h"
#include "games/GameServices.h"
#include "games/TopTen.h"
#include "tutor/PageHost.h"

void RegisterGamePages() {
  RegisterPageFactory(TPageId::GameSelect, [] { return new TGameSelectForm(nullptr); });
  RegisterPageFactory(TPageId::BomberTopTen, [] { return new TBomberTopTenForm(nullptr); });
  RegisterPageFactory(TPageId::GalleryTopTen, [] { return new TGalleryTopTenForm(nullptr); });
}
