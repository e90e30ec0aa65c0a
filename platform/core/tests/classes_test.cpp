/*
 * Tests for component ownership and notification, string lists and collections, checked through
 * their public calls. TProbe appends each notification it receives, and its own deletion, to a
 * shared log, so a test can delete components and then check which events happened. The string
 * list tests cover bounds errors, line splitting, name=value lines, Polish sorting of CP1250 text
 * (built with Utf8ToCp1250), the duplicates policy, owned objects and batched change events.
 * TWatchedCollection logs its Update and Notify calls, so the collection tests can check IDs,
 * moves, detaching and how updates are reported.
 */
#include "platform/core/classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cp1250.h"

namespace {

// A component that records what it hears and reports its own deletion.
class TProbe : public TComponent {
 public:
  // The base constructor registers the probe with Owner before SetName runs. A name that clashes
  // with a sibling, ignoring case, makes SetName throw EComponentError, and the owner's count then
  // stays unchanged.
  TProbe(TComponent* Owner, std::string N, std::vector<std::string>* Log) : TComponent(Owner), FLog(Log) {
    SetName(N);
  }
  // The probe's own log line is written only after all children are destroyed, so "delete Form" is
  // the last entry in the first test.
  ~TProbe() override {
    DestroyComponents();  // children go while this is still a TProbe
    FLog->push_back("delete " + Name());
  }
  std::string ClassName() const override { return "TProbe"; }
  // Set by a test to a component this probe refers to but does not own; Notification clears it
  // when that component is removed.
  TComponent* Watched = nullptr;
  // Counts Loaded calls; the loading test expects exactly one, after SetLoading(false).
  int LoadedCalls = 0;

 protected:
  // The base handler runs first so its bookkeeping is kept. Entries are formatted as "<own name>
  // heard remove|insert <other name>", the exact strings the tests look for.
  void Notification(TComponent* C, TOperation Op) override {
    TComponent::Notification(C, Op);
    FLog->push_back(Name() + (Op == opRemove ? " heard remove " : " heard insert ") + C->Name());
    if (Op == opRemove && C == Watched) Watched = nullptr;
  }
  void Loaded() override { ++LoadedCalls; }

 private:
  // Not owned. The vector must outlive every probe that writes to it, because the destructor still
  // logs.
  std::vector<std::string>* FLog;
};

// Exact, case-sensitive match against any entry, in any position.
bool Contains(const std::vector<std::string>& Log, const std::string& S) {
  return std::find(Log.begin(), Log.end(), S) != Log.end();
}

TEST(Component, OwnerDeletesItsComponentsAndFindsThemWithoutCase) {
  std::vector<std::string> log;
  auto* form = new TProbe(nullptr, "Form", &log);
  auto* button = new TProbe(form, "CloseBtn", &log);
  auto* panel = new TProbe(form, "Panel1", &log);
  auto* inner = new TProbe(panel, "Inner", &log);
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), button);
  EXPECT_EQ(form->Components(1), panel);
  // Valid indexes are 0 to ComponentCount() - 1, so index 2 with two components throws.
  EXPECT_THROW(form->Components(2), EListError);
  EXPECT_EQ(form->FindComponent("closebtn"), button);
  EXPECT_EQ(form->FindComponent("CLOSEBTN"), button);
  EXPECT_EQ(form->FindComponent("Inner"), nullptr);  // only directly owned components
  EXPECT_EQ(panel->FindComponent("inner"), inner);
  EXPECT_EQ(button->Owner(), form);
  EXPECT_EQ(panel->ComponentIndex(), 1);
  // A second component of the same name under one owner is refused.
  EXPECT_THROW(new TProbe(form, "closeBTN", &log), EComponentError);
  EXPECT_EQ(form->ComponentCount(), 2);
  // Deleting form deletes button and panel, and panel in turn deletes inner, so all four deletions
  // appear in the log.
  delete form;
  EXPECT_TRUE(Contains(log, "delete CloseBtn"));
  EXPECT_TRUE(Contains(log, "delete Panel1"));
  EXPECT_TRUE(Contains(log, "delete Inner"));
  EXPECT_EQ(log.back(), "delete Form");
}

TEST(Component, DeletingAComponentNotifiesItsOwnerSiblingsAndWatchers) {
  std::vector<std::string> log;
  auto* form = new TProbe(nullptr, "Form", &log);
  auto* source = new TProbe(form, "Source", &log);
  auto* sibling = new TProbe(form, "Sibling", &log);
  auto* stranger = new TProbe(nullptr, "Stranger", &log);
  stranger->Watched = source;
  // Registers stranger to be told when source is destroyed, although it neither owns source nor is
  // owned by it.
  stranger->FreeNotification(source);
  // Clears the creation noise so that only events from the deletion are checked.
  log.clear();
  delete source;
  // The owner, every remaining sibling and the registered watcher each receive opRemove.
  EXPECT_TRUE(Contains(log, "Form heard remove Source"));
  EXPECT_TRUE(Contains(log, "Sibling heard remove Source"));
  EXPECT_TRUE(Contains(log, "Stranger heard remove Source"));
  EXPECT_EQ(stranger->Watched, nullptr);
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(form->FindComponent("Source"), nullptr);
  // The watcher is not told twice nor about a component it no longer watches.
  log.clear();
  delete stranger;
  EXPECT_FALSE(Contains(log, "Sibling heard remove Stranger"));
  // Also deletes sibling, which the test never deletes directly.
  delete form;
  (void)sibling;
}

TEST(Component, WatcherDeletedFirstIsForgotten) {
  std::vector<std::string> log;
  auto* a = new TProbe(nullptr, "A", &log);
  auto* b = new TProbe(nullptr, "B", &log);
  b->FreeNotification(a);
  delete b;  // must unregister itself from a
  log.clear();
  delete a;  // would call into the deleted b otherwise
  // This entry could only be written through the already freed b.
  EXPECT_FALSE(Contains(log, "B heard remove A"));
}

TEST(Component, InsertNotifiesAndLoadedRunsWhenLoadingEnds) {
  std::vector<std::string> log;
  TProbe form(nullptr, "Form", &log);
  auto* child = new TProbe(nullptr, "Child", &log);
  // The child was created without an owner; InsertComponent makes form its owner and sends form an
  // insert notification.
  form.InsertComponent(child);
  EXPECT_TRUE(Contains(log, "Form heard insert Child"));
  EXPECT_EQ(child->Owner(), &form);
  // While csLoading is set, Loaded is held back; it runs once, when loading is switched off.
  form.SetLoading(true);
  EXPECT_TRUE(form.HasState(csLoading));
  EXPECT_EQ(form.LoadedCalls, 0);
  form.SetLoading(false);
  EXPECT_EQ(form.LoadedCalls, 1);
  // Detaches child without deleting it, so the test deletes child itself afterwards.
  form.RemoveComponent(child);
  EXPECT_EQ(child->Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 0);
  delete child;
}

TEST(StringList, AddInsertDeleteAndIndexOfWithoutCase) {
  TStringList l;
  // Add returns the index of the new item.
  EXPECT_EQ(l.Add("one"), 0);
  EXPECT_EQ(l.Add("Two"), 1);
  l.Insert(0, "zero");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "zero");
  EXPECT_EQ(l.Strings(2), "Two");
  EXPECT_EQ(l.IndexOf("TWO"), 2);
  // Items are CP1250 bytes, so the search text is converted too; nothing matches before "żaba" is
  // added.
  EXPECT_EQ(l.IndexOf(Utf8ToCp1250("Żaba")), -1);
  l.Add(Utf8ToCp1250("żaba"));
  // Case-insensitive matching covers Polish letters in CP1250: Ż matches ż, found at index 3.
  EXPECT_EQ(l.IndexOf(Utf8ToCp1250("ŻABA")), 3);
  // operator[] returns a reference that can be assigned to.
  l[1] = std::string("uno");
  EXPECT_EQ(l.Strings(1), "uno");
  l.Delete(0);
  EXPECT_EQ(l.Strings(0), "uno");
  // With three items, index 10, index -1 and insertion at 5 are all out of range.
  EXPECT_THROW(l.Strings(10), EStringListError);
  EXPECT_THROW(l.Delete(-1), EStringListError);
  EXPECT_THROW(l.Insert(5, "x"), EStringListError);
  // The error message includes the offending index.
  try {
    l.Strings(7);
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
}

TEST(StringList, TextSplitsEveryLineEndAndJoinsWithCrLf) {
  struct Case {
    std::string In;
    std::vector<std::string> Items;
  };
  // CR LF, a lone LF and a lone CR each end a line. A final line end adds no empty item, empty
  // text gives no items, and in "x\n\r\ny" the LF followed by CR LF yields one empty line.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
      {"x\n\r\ny", {"x", "", "y"}},
  };
  for (const Case& c : cases) {
    TStringList l;
    l.SetText(c.In);
    // Asserting first stops the test before c.Items could be indexed past its end.
    ASSERT_EQ(l.Count(), static_cast<int>(c.Items.size())) << c.In;
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.Strings(i), c.Items[static_cast<std::size_t>(i)]);
  }
  TStringList l;
  l.Add("a");
  l.Add("");
  l.Add("b");
  // Every item, including the empty one and the last, is followed by CR LF.
  EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
}

TEST(StringList, NameValuePairs) {
  TStringList l;
  // Resulting items: 0 "Speed=1,2,3", 1 "speed=9", 2 "empty=", 3 "noequals", 4 "=novalue", 5
  // "Key=a=b".
  l.SetText("Speed=1,2,3\nspeed=9\nempty=\nnoequals\n=novalue\nKey=a=b\n");
  EXPECT_EQ(l.Values("SPEED"), "1,2,3");  // first match, without regard to case
  EXPECT_EQ(l.IndexOfName("speed"), 0);
  EXPECT_EQ(l.Values("empty"), "");
  EXPECT_EQ(l.IndexOfName("empty"), 2);
  // A line without '=' has no name, so it never matches and Names() returns empty for it.
  EXPECT_EQ(l.IndexOfName("noequals"), -1);
  EXPECT_EQ(l.Values("key"), "a=b");  // the name ends at the first '='
  EXPECT_EQ(l.Names(5), "Key");
  EXPECT_EQ(l.Names(3), "");
  // The value is read after the '=' even when the name before it is empty.
  EXPECT_EQ(l.ValueFromIndex(4), "novalue");
  // The first line matching the name, ignoring case, is rewritten completely, using the spelling
  // passed in.
  l.SetValues("speed", "7");
  EXPECT_EQ(l.Strings(0), "speed=7");
  // A name not yet present is appended as a new line.
  l.SetValues("New", "x");
  EXPECT_EQ(l.Strings(l.Count() - 1), "New=x");
  // Setting an empty value removes the line.
  l.SetValues("NEW", "");
  EXPECT_EQ(l.IndexOfName("new"), -1);
}

TEST(StringList, SortedListsKeepPolishOrderAndApplyDuplicates) {
  TStringList l;
  for (const char* s : {"żaba", "Zebra", "ala", "Ćma", "cyrk", "Łódź", "lis", "ąb", "b"})
    l.Add(Utf8ToCp1250(s));
  // Case is ignored, and each accented letter sorts directly after its base letter: ą after a, Ć
  // after c, Ł after l, ż after z.
  l.Sort();
  const char* expected[] = {"ala", "ąb", "b", "cyrk", "Ćma", "lis", "Łódź", "Zebra", "żaba"};
  ASSERT_EQ(l.Count(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Cp1250ToUtf8(l.Strings(i)), expected[i]);

  TStringList s;
  // The list is now sorted, so "m", "a", "z" are stored as a, m, z.
  s.SetSorted(true);
  s.Add("m");
  s.Add("a");
  s.Add("z");
  // "M" equals "m" ignoring case; it is not added, and the index of the existing item is returned.
  EXPECT_EQ(s.Add("M"), 1);  // dupIgnore: the index of the existing item
  EXPECT_EQ(s.Count(), 3);
  EXPECT_EQ(s.IndexOf("Z"), 2);
  int at = -1;
  // Find reports the position where "n" would be inserted: after m (1) and before z, which is 2.
  EXPECT_FALSE(s.Find("n", at));
  EXPECT_EQ(at, 2);
  // A sorted list refuses insertion at a chosen position.
  EXPECT_THROW(s.Insert(0, "b"), EStringListError);
  s.SetDuplicates(dupError);
  try {
    s.Add("A");
    ADD_FAILURE();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  s.SetDuplicates(dupAccept);
  // With dupAccept, the duplicate is stored next to the existing "a", so indexes 0 and 1 both hold
  // an a.
  s.Add("A");
  EXPECT_EQ(s.Count(), 4);
  EXPECT_TRUE(SameText(s.Strings(0), "a") && SameText(s.Strings(1), "a"));
}

// Counts its own deletions, for the ownership tests.
struct TCounted : TObject {
  // Keeps a pointer to the counter, which must outlive the object.
  explicit TCounted(int* C) : Count(C) {}
  ~TCounted() override { ++*Count; }
  int* Count;
};

TEST(StringList, OwnedObjectsAreDeletedWithTheirItems) {
  int deleted = 0;
  {
    // Passing true makes the list own its objects and delete them.
    TStringList l(true);
    l.AddObject("a", new TCounted(&deleted));
    l.AddObject("b", new TCounted(&deleted));
    l.AddObject("c", new TCounted(&deleted));
    // Removing the item deletes a's object: one deletion.
    l.Delete(0);
    EXPECT_EQ(deleted, 1);
    // The replaced object is deleted, bringing the count to two.
    l.SetObjects(0, new TCounted(&deleted));  // replaces b's object
    EXPECT_EQ(deleted, 2);
    l.Move(1, 0);  // moving keeps the object alive
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(l.Strings(0), "c");
  }
  // When the list goes out of scope it deletes its two remaining objects: 2 + 2 = 4.
  EXPECT_EQ(deleted, 4);
  int kept = 0;
  TCounted obj(&kept);
  {
    // A default list does not own its objects, so the stack object obj is never deleted by it.
    TStringList l;
    l.AddObject("x", &obj);
    EXPECT_EQ(l.Objects(0), &obj);
    EXPECT_EQ(l.IndexOfObject(&obj), 0);
  }
  EXPECT_EQ(kept, 0);
}

TEST(StringList, OnChangeFiresOncePerBatch) {
  TStringList l;
  int changes = 0;
  // Every change event passes the list itself as Sender.
  l.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &l);
    ++changes;
  };
  l.Add("a");
  EXPECT_EQ(changes, 1);
  // BeginUpdate holds back events; EndUpdate then fires a single event for the whole batch.
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  // Replacing the whole text counts as one change, although it adds three lines.
  l.SetText("x\ny\nz");
  EXPECT_EQ(changes, 3);
  TStringList copy;
  copy.Assign(&l);
  EXPECT_EQ(copy.Text(), l.Text());
  // Adding a list to itself appends each of the three original lines exactly once: 3 becomes 6.
  copy.AddStrings(&copy);
  EXPECT_EQ(copy.Count(), 6);
}

TEST(StringList, CommaText) {
  TStringList l;
  // A space after a comma is skipped, quotes allow spaces inside an item, a doubled quote inside
  // quotes is one literal quote, and nothing between two commas gives an empty item.
  l.SetCommaText("a, \"b c\",\"d\"\"e\",,f");
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l.Strings(1), "b c");
  EXPECT_EQ(l.Strings(2), "d\"e");
  EXPECT_EQ(l.Strings(3), "");
  // Only items holding a space or a quote are quoted, with inner quotes doubled; plain items and
  // empty items are written bare.
  EXPECT_EQ(l.CommaText(), "a,\"b c\",\"d\"\"e\",,f");
}

}  // namespace

// ---- TPersistent / TCollection ------------------------------------------------------------------
namespace {

// Assign copies Value only from another TNamedItem; any other source is passed on to the base
// class.
class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string ClassName() const override { return "TNamedItem"; }
  std::string Value;
  void Assign(TPersistent* Source) override {
    if (auto* s = dynamic_cast<TNamedItem*>(Source)) {
      Value = s->Value;
      return;
    }
    TCollectionItem::Assign(Source);
  }
  // Changed(false) reports a change to this one item; the log shows it as "item <ID>".
  void Touch() { Changed(false); }
};

class TWatchedCollection : public TCollection {
 public:
  // The factory makes every Add create a TNamedItem, which is what the static_casts in these tests
  // rely on.
  TWatchedCollection() : TCollection([](TCollection* C) { return new TNamedItem(C); }) {}
  std::string ClassName() const override { return "TWatchedCollection"; }
  std::vector<std::string> Log;

 protected:
  // A null Item means the whole collection changed and is logged as "all"; otherwise the item's ID
  // is logged.
  void Update(TCollectionItem* Item) override {
    Log.push_back(Item != nullptr ? "item " + std::to_string(Item->ID()) : "all");
  }
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override {
    Log.push_back((Action == cnAdded ? "added " : "leaving ") + std::to_string(Item->ID()));
  }
};

// Concatenates the Value of every item, in index order.
std::string Values(TCollection& C) {
  std::string s;
  for (int i = 0; i < C.Count(); ++i) s += static_cast<TNamedItem*>(C.Items(i))->Value;
  return s;
}

}  // namespace

TEST(Collection, ItemsKeepIdsMoveAndLeaveWithTheirCollection) {
  TWatchedCollection C;
  // IDs 0 to 3 are given out in the order the items are added.
  for (const char* v : {"a", "b", "c", "d"}) static_cast<TNamedItem*>(C.Add())->Value = v;
  EXPECT_EQ(Values(C), "abcd");
  EXPECT_EQ(C.Items(2)->ID(), 2);

  C.Items(3)->SetIndex(0);   // moving keeps the identity
  C.Items(1)->SetIndex(99);  // clamped to the last place
  // Moving item 3 to the front gives dabc. Sending item 1 (a) to 99 places it last, giving dbca.
  EXPECT_EQ(Values(C), "dbca");
  // a, which had ID 0, is now at index 3.
  EXPECT_EQ(C.FindItemID(0)->Index(), 3);

  delete C.Items(1);  // deleting an item takes it out of its collection
  C.Delete(0);
  // Deleting b leaves dca; Delete(0) then removes d.
  EXPECT_EQ(Values(C), "ca");
  EXPECT_EQ(C.Add()->ID(), 4);  // identities are never reused
  // ID 3 belonged to d, which has been deleted.
  EXPECT_EQ(C.FindItemID(3), nullptr);

  TCollectionItem* orphan = C.Items(0);
  // Detaching removes the item from the collection without deleting it: Count falls from 3 to 2
  // and Index becomes -1.
  orphan->SetCollection(nullptr);
  EXPECT_EQ(orphan->Index(), -1);
  EXPECT_EQ(C.Count(), 2);
  delete orphan;

  try {
    C.Items(5);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
}

TEST(Collection, ChangesAreReportedOnceAfterUpdates) {
  TWatchedCollection C;
  C.Add();
  static_cast<TNamedItem*>(C.Items(0))->Touch();
  // Add logs "added 0" followed by a whole-collection "all"; Touch then logs "item 0".
  EXPECT_EQ(C.Log, (std::vector<std::string>{"added 0", "all", "item 0"}));

  C.Log.clear();
  // During an update, Notify still fires for each addition and removal, but Update calls are held
  // back.
  C.BeginUpdate();
  C.Add();
  static_cast<TNamedItem*>(C.Items(1))->Touch();
  C.Delete(0);
  EXPECT_EQ(C.Log, (std::vector<std::string>{"added 1", "leaving 0"}));
  // EndUpdate reports a single "all" for the batch, so the log holds three entries in total.
  C.EndUpdate();
  EXPECT_EQ(C.Log.back(), "all");
  EXPECT_EQ(C.Log.size(), 3u);
}

TEST(Collection, AssignCopiesItemsAndRefusesStrangers) {
  TWatchedCollection A, B;
  for (const char* v : {"x", "y"}) static_cast<TNamedItem*>(A.Add())->Value = v;
  static_cast<TNamedItem*>(B.Add())->Value = "old";
  B.Assign(&A);
  EXPECT_EQ(Values(B), "xy");
  EXPECT_NE(B.Items(0), A.Items(0));

  TComponent Stranger;
  try {
    B.Assign(&Stranger);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // The message is built from the ClassName of both the source and the target.
    EXPECT_EQ(e.Message(), "Cannot assign a TComponent to a TWatchedCollection");
  }
  EXPECT_EQ(Values(B), "xy");  // a refused assignment changes nothing
}
