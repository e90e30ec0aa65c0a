// Field and index definitions, and the numbered component texts.
#include "platform/data/db.h"

// A switch over the ids listed in dbconsts.h. Any other id, including gaps such as 65188 to 65191,
// falls to the default and yields nullptr, so callers must test the result before using it.
const char* DBResourceText(int Id) {
  switch (Id) {
    case 65184:
      return SAutoSessionActive;
    case 65185:
      return SAutoSessionExclusive;
    case 65186:
      return SAutoSessionExists;
    case 65187:
      return SHandleError;
    case 65192:
      return SInTransaction;
    case 65193:
      return SNotInTransaction;
    case 65207:
      return SDuplicateDatabaseName;
    case 65208:
      return SDuplicateSessionName;
    case 65209:
      return SInvalidSessionName;
    case 65210:
      return SDatabaseNameMissing;
    case 65211:
      return SInvalidDatabaseName;
    case 65212:
      return SSessionNameMissing;
    case 65213:
      return SDatabaseOpen;
    case 65214:
      return SDatabaseClosed;
    case 65215:
      return SSessionActive;
    case 65232:
      return SFieldIndexError;
    case 65233:
      return SNotIndexField;
    case 65234:
      return SIndexFieldMissing;
    case 65241:
      return SNotEditing;
    case 65263:
      return SFieldReadOnly;
    default:
      return nullptr;
  }
}

// Never returns: every path throws EDatabaseError, so code after a call in the same branch is not
// reached.
void DatabaseError(const std::string& Message) {
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const char* Fmt, std::initializer_list<FormatArg> Args) {
  throw EDatabaseError(Format(Fmt, Args));
}

// ---- TDefCollection -----------------------------------------------------------------------------
int TDefCollection::IndexOf(const std::string& Name) const {
  // Linear search by item name, ignoring case through AnsiSameText; the first match wins and -1
  // means absent.
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(ItemName(i), Name)) return i;
  return -1;
}

void TDefCollection::Update(TCollectionItem* Item) {
  (void)Item;
  // Forwards to the owning dataset's DefChanged whatever the item, and does nothing without a
  // dataset.
  if (FDataSet) FDataSet->DefChanged(this);
}

// ---- Field definitions --------------------------------------------------------------------------
void TFieldDef::Assign(TPersistent* Source) {
  // Any other kind of source goes to the base class; a field definition source also copies
  // FieldNo.
  auto* d = dynamic_cast<TFieldDef*>(Source);
  if (!d) {
    TCollectionItem::Assign(Source);
    return;
  }
  Name = d->Name;
  DataType = d->DataType;
  Size = d->Size;
  Precision = d->Precision;
  Required = d->Required;
  FieldNo = d->FieldNo;
}

TField* TFieldDef::CreateField(TComponent* Owner) const {
  TFieldClass make = FieldClass();
  // DatabaseErrorFmt throws here, so make is never null below.
  if (!make) DatabaseErrorFmt(SUnknownFieldType, {Name});
  auto* defs = static_cast<TFieldDefs*>(Collection());
  TField* f = make(Owner);
  // Until it is returned, the field is owned here. Any throw from the setters, such as a duplicate
  // name when joining the dataset, deletes it before passing the error on.
  try {
    f->SetFieldName(Name);
    // Only these types take the definition's size; the others keep the default their constructor
    // set.
    switch (DataType) {
      case ftString:
      case ftFixedChar:
      case ftGuid:
      case ftBytes:
      case ftVarBytes:
      case ftBCD:
        f->SetSize(Size);
        break;
      default:
        break;
    }
    if (auto* bcd = dynamic_cast<TBCDField*>(f)) bcd->Precision = Precision;
    f->SetRequired(Required);
    // Joining the dataset comes last, after the name is set, so TFields::Add can check that name
    // against the fields already there.
    if (defs && defs->DataSet()) f->SetDataSet(defs->DataSet());
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

TFieldDefs::TFieldDefs(TDataSet* ADataSet)
    : TDefCollection(ADataSet, [](TCollection* C) -> TCollectionItem* { return new TFieldDef(C); }) {}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  // A clash is found case-insensitively, so "ID" and "id" cannot both be added.
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name});
  TFieldDef* d = AddFieldDef();
  d->Name = Name;
  d->DataType = DataType;
  d->Size = Size;
  d->Required = Required;
  // FieldNo takes the count after the new item is added, so appended definitions are numbered from
  // 1.
  d->FieldNo = Count();
  return d;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SFieldNotFound, {Name});
  return Items(i);
}

std::string TFieldDefs::UniqueName(const std::string& Name) const {
  std::string n = Name;
  // Suffixes always build on the original Name. With "ID" and "ID_1" taken, the tries go ID, ID_1,
  // ID_2, and "ID_2" is returned.
  for (int i = 1; IndexOf(n) >= 0; ++i) n = Format("%s_%d", {Name, i});
  return n;
}

void TFieldDefs::Update() {
  // Reads the definitions from the dataset only when they are not already up to date.
  if (!Updated() && DataSet()) DataSet()->ReadFieldDefs();
}

// ---- Index definitions --------------------------------------------------------------------------
void TIndexDef::Assign(TPersistent* Source) {
  auto* d = dynamic_cast<TIndexDef*>(Source);
  if (!d) {
    TCollectionItem::Assign(Source);
    return;
  }
  Name = d->Name;
  Fields = d->Fields;
  Options = d->Options;
}

TIndexDefs::TIndexDefs(TDataSet* ADataSet)
    : TDefCollection(ADataSet, [](TCollection* C) -> TCollectionItem* { return new TIndexDef(C); }) {}

// Unlike field definitions, no duplicate check is made here; with two equal names, Find returns
// the first.
TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  TIndexDef* d = AddIndexDef();
  d->Name = Name;
  d->Fields = Fields;
  d->Options = Options;
  return d;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SIndexNotFound, {Name});
  return Items(i);
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
  std::size_t len = Fields.size();
  // First an index on exactly these fields, then one whose key begins with them.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < Count(); ++i) {
      TIndexDef* d = Items(i);
      // Descending and expression indexes are never chosen on either pass.
      if (d->Options & (ixDescending | ixExpression)) continue;
      // A case-insensitive request needs an ixCaseInsensitive index; a case-sensitive request
      // accepts either kind.
      if (CaseInsensitive && !(d->Options & ixCaseInsensitive)) continue;
      if (pass == 0) {
        if (AnsiSameText(d->Fields, Fields)) return d;
      } else if (d->Fields.size() > len && d->Fields[len] == ';' &&
                 AnsiSameText(d->Fields.substr(0, len), Fields)) {
        // The prefix must end at a ';', so "Name" matches "Name;City" but not "NameX".
        return d;
      }
    }
  }
  return nullptr;
}

// Never returns nullptr; a missing index throws instead.
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
  TIndexDef* d = GetIndexForFields(Fields, false);
  if (!d) DatabaseErrorFmt(SNoIndexForFields, {Fields});
  return d;
}

void TIndexDefs::Update() {
  if (!Updated() && DataSet()) DataSet()->ReadIndexDefs();
}
