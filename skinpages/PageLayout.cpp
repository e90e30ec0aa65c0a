/*
 * Looks controls up in the compiled page layout table by page and name. Each kind has a form that
 * returns nullptr and a form that throws, and an area entry can be turned into a rectangle.
 */
#include "skinpages/PageLayout.h"

#include <string>

#include "platform/core/sysutils.h"

namespace {

// A linear scan in table order: the first entry whose kind is A or B and whose page and name match
// wins, so a later duplicate is never seen. Passing the same kind twice limits the match to that
// one kind.
const TLayoutEntry* Find(std::string_view Page, std::string_view Name, TLayoutKind A, TLayoutKind B) {
  for (const TLayoutEntry& E : PageLayoutTable())
    if ((E.Kind == A || E.Kind == B) && Page == E.Page && Name == E.Name) return &E;
  return nullptr;
}

const TLayoutEntry& Need(const TLayoutEntry* E, std::string_view Page, std::string_view Name,
                         const char* What) {
  // The message names the kind, the control and the page, e.g. "The page layout places no area Foo
  // on main_bcg".
  if (!E)
    throw EInvalidOperation("The page layout places no " + std::string(What) + " " + std::string(Name) +
                            " on " + std::string(Page));
  return *E;
}

}  // namespace

const TLayoutEntry* FindSkinEntry(std::string_view Page, std::string_view Name) {
  return Find(Page, Name, TLayoutKind::Skin, TLayoutKind::Skin);
}
const TLayoutEntry* FindAreaEntry(std::string_view Page, std::string_view Name) {
  return Find(Page, Name, TLayoutKind::Area, TLayoutKind::Panel);
}
const TLayoutEntry* FindPictureEntry(std::string_view Page, std::string_view Name) {
  return Find(Page, Name, TLayoutKind::Picture, TLayoutKind::Picture);
}

const TLayoutEntry& SkinEntry(std::string_view Page, std::string_view Name) {
  return Need(FindSkinEntry(Page, Name), Page, Name, "skinned control");
}
const TLayoutEntry& AreaEntry(std::string_view Page, std::string_view Name) {
  return Need(FindAreaEntry(Page, Name), Page, Name, "area");
}
const TLayoutEntry& PictureEntry(std::string_view Page, std::string_view Name) {
  return Need(FindPictureEntry(Page, Name), Page, Name, "picture");
}

TRect AreaRect(std::string_view Page, std::string_view Name) {
  const TLayoutEntry& E = AreaEntry(Page, Name);
  // TRect takes right and bottom rather than width and height: an entry with X 10 and W 50 spans
  // 10 to 60.
  return TRect(E.X, E.Y, E.X + E.W, E.Y + E.H);
}
