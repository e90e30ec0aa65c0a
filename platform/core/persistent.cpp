// The assignable object and the owned item collection.
#include <algorithm>

#include "platform/core/classes.h"
#include "platform/core/sysutils.h"

// ---- TPersistent --------------------------------------------------------------------------------
void TPersistent::Assign(TPersistent* Source) {
  // The copy is left to the source's AssignTo, so the source class decides how it copies into this
  // one; with no source, this object's own AssignTo raises the error.
  if (Source != nullptr)
    Source->AssignTo(this);
  else
    AssignTo(this);  // nothing to copy from: report the failure for this class
}

void TPersistent::AssignTo(TPersistent* Dest) {
  // Dest equals this only when Assign had no source, so the message names "nil", as in "Cannot
  // assign a nil to a TFoo"; otherwise it names this class. The base version always throws
  // EConvertError.
  const std::string source = Dest == this ? std::string("nil") : ClassName();
  throw EConvertError("Cannot assign a " + source + " to a " + Dest->ClassName());
}

// ---- TCollectionItem ----------------------------------------------------------------------------
TCollectionItem::TCollectionItem(TCollection* ACollection) {
  // InsertItem appends the item, sets its FCollection and gives it the next ID.
  SetCollection(ACollection);
}

TCollectionItem::~TCollectionItem() {
  // Unlinking keeps the collection's list free of a deleted pointer; TCollection's destructor and
  // Clear delete items until FItems is empty and rely on each delete shrinking it.
  if (FCollection != nullptr) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (Value == FCollection) return;
  // Moving to another collection appends the item there and gives it a new ID from that
  // collection.
  if (FCollection != nullptr) FCollection->RemoveItem(this);
  if (Value != nullptr) Value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (FCollection == nullptr) return -1;
  const auto& v = FCollection->FItems;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TCollectionItem::SetIndex(int Value) {
  if (FCollection == nullptr) return;
  FCollection->MoveItem(this, Value);
}

// AllItems passes nullptr to Update, meaning the whole collection. Nothing is reported inside
// BeginUpdate/EndUpdate; the outermost EndUpdate reports once.
void TCollectionItem::Changed(bool AllItems) {
  if (FCollection != nullptr && FCollection->FUpdateCount == 0)
    FCollection->Update(AllItems ? nullptr : this);
}

// ---- TCollection --------------------------------------------------------------------------------
TCollection::TCollection(TItemFactory ItemFactory) : FItemFactory(std::move(ItemFactory)) {}

TCollection::~TCollection() {
  // With FUpdateCount at 1, each RemoveItem's Changed skips Update.
  FUpdateCount = 1;  // no change notices while going away
  while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[static_cast<size_t>(Index)];
}

TCollectionItem* TCollection::Add() {
  // A factory may attach the item itself, through TCollectionItem's constructor; SetCollection
  // runs only when it did not.
  TCollectionItem* item = FItemFactory ? FItemFactory(this) : new TCollectionItem(this);
  if (item->FCollection != this) item->SetCollection(this);
  return item;
}

TCollectionItem* TCollection::Insert(int Index) {
  TCollectionItem* item = Add();
  // Add appends; SetIndex then moves the item and clamps the index into 0..Count-1.
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(int Index) {
  delete Items(Index);
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  // One Changed at the end instead of one per deleted item.
  BeginUpdate();
  while (!FItems.empty()) delete FItems.back();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (TCollectionItem* i : FItems)
    if (i->FID == ID) return i;
  return nullptr;
}

void TCollection::BeginUpdate() {
  ++FUpdateCount;
}

void TCollection::EndUpdate() {
  // Nested calls are counted, and only the outermost EndUpdate reports. An EndUpdate at zero does
  // nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TCollection*>(Source);
  if (src == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  // Clear would delete the very items being copied.
  if (src == this) return;
  BeginUpdate();
  // EndUpdate runs even when copying an item throws, so the counter is not left raised.
  try {
    Clear();
    for (TCollectionItem* i : src->FItems) Add()->Assign(i);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.push_back(Item);
  Item->FCollection = this;
  // FNextID only counts up, so an ID is not given twice by one collection, even after deletes.
  Item->FID = FNextID++;
  Notify(Item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  // The notice comes while the item is still in the list.
  Notify(Item, cnExtracting);
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end());
  Item->FCollection = nullptr;
  Changed();
}

void TCollection::MoveItem(TCollectionItem* Item, int NewIndex) {
  const int old = Item->Index();
  if (old < 0) return;
  // With Count 3, NewIndex 7 becomes 2 and -1 becomes 0.
  NewIndex = std::clamp(NewIndex, 0, Count() - 1);
  if (NewIndex == old) return;
  FItems.erase(FItems.begin() + old);
  FItems.insert(FItems.begin() + NewIndex, Item);
  Changed();
}
