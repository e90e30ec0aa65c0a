// The table component: one engine table of its database's directory, an index chosen by name or
// by fields, a master dataset it follows, its field and index definitions, and the lock slots and
// record-lock test that running copies of the program use to coordinate.
#pragma once

#include <functional>
#include <string>

#include "dbengine/storage/components/vxdb_dataset.h"

// Definitions kept with a table for a restructure of it (its fields, its indexes as they are to
// become): lists of the table that own their items and go out of date with its properties.
class TRestructureFieldDefs : public TDefCollection {
 public:
  explicit TRestructureFieldDefs(TDataSet* Owner)
      : TDefCollection(Owner, [](TCollection* C) -> TCollectionItem* { return new TFieldDef(C); }) {}
  std::string ClassName() const override { return "TRestructureFieldDefs"; }
  TFieldDef* Items(int Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

 protected:
  const std::string& ItemName(int Index) const override { return Items(Index)->Name; }
};

class TRestructureIndexDefs : public TDefCollection {
 public:
  explicit TRestructureIndexDefs(TDataSet* Owner)
      : TDefCollection(Owner, [](TCollection* C) -> TCollectionItem* { return new TIndexDef(C); }) {}
  std::string ClassName() const override { return "TRestructureIndexDefs"; }
  TIndexDef* Items(int Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

 protected:
  const std::string& ItemName(int Index) const override { return Items(Index)->Name; }
};

// Progress of a long operation on a table: the record it is at and how far it is, in percent.
using TProgressEvent = std::function<void(TObject* Sender, int CurrentRecord, uint16_t PercentDone)>;
using TUpgradeProgressEvent =
    std::function<void(TObject* Sender, const std::string& UpgradeStep, uint16_t PercentDone)>;
using TLogEvent = std::function<void(TObject* Sender, const std::string& LogMessage)>;
// Why a restructure would lose data: a value its new field cannot hold, or a field it drops.
enum TDataLossCause { dlcValueNotConverted, dlcFieldDropped };
using TDataLostEvent =
    std::function<void(TObject* Sender, TDataLossCause Cause, const std::string& ContextInfo,
                       bool& ContinueRestructure, bool& StopAsking)>;

class TVXDBTable : public TVXDBDBDataSet {
 public:
  explicit TVXDBTable(TComponent* AOwner);
  ~TVXDBTable() override;
  std::string ClassName() const override { return "TVXDBTable"; }

  std::string EngineVersion() const { return "2.08"; }
  void SetEngineVersion(const std::string&) {}
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  const std::string& TableName() const { return FTableName; }
  // A name with a folder sets the database to that folder (unless the table is in memory).
  void SetTableName(const std::string& Value);
  std::string IndexName() const { return FIndexByFields ? std::string() : FIndexText; }
  void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
  std::string IndexFieldNames() const { return FIndexByFields ? FIndexText : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, true); }
  TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }
  TIndexDefs* IndexDefs() { return &FIndexDefs; }
  TRestructureFieldDefs* RestructureFieldDefs() { return &FRestructureFieldDefs; }
  TRestructureIndexDefs* RestructureIndexDefs() { return &FRestructureIndexDefs; }
  bool StoreDefs = false;

  // Kept with the component for the table operations that report progress, log lines or lost data
  // (repair, upgrade, index building, copy, optimising, restructure); no operation of this
  // program raises them.
  TProgressEvent OnRepairProgress, OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnRestructureProgress;
  TUpgradeProgressEvent OnUpgradeProgress;
  TLogEvent OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;
  void SetDatabaseName(const std::string& Value) override;

  // A range on the current index: SetRangeStart and SetRangeEnd put the table in the set-key state
  // with the index fields writing the lowest and the highest key (Post keeps them, Cancel puts
  // the old ones back); ApplyRange shows only the records between them, from the first;
  // CancelRange shows all again.
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();

  // True when the current record is locked by this process or cannot be locked by it right now.
  bool IsRecordLocked();
  // User lock slots 1..1024 shared by every process: false for a slot out of range or one that
  // stays locked through the session's retries.
  bool LockSlot(int N);
  bool UnlockSlot(int N);

 protected:
  TDataCursor* CreateHandle() override;
  void DestroyHandle() override;
  void DataEvent(TDataEvent Event, intptr_t Info) override;
  void FillNewRecord() override;
  bool GetCanModify() override;
  TDataSource* GetDataSource() override { return FMasterLink->DataSource(); }
  void ReadIndexDefs() override;
  // Read from the open cursor, or from a cursor opened for that alone while the table is closed.
  void ReadFieldDefs() override;
  void ApplyIndexSelection() override;
  // A clone of the cursor on the index of KeyFields whose case option is CaseInsensitive (nullptr
  // when there is none, or while a range is set); kept for the next search on the same fields.
  TDataCursor* FindIndexForFields(const std::string& KeyFields, bool CaseInsensitive) override;
  void ResetIndexCache() override;

 private:
  void SetIndex(const std::string& Text, bool ByFields);
  std::string ResolveIndexName(const std::string& Text, bool ByFields);
  void ReadIndexDefsFrom(TDataCursor* C);
  // Runs Read with the open cursor, or with a cursor of the table opened for it alone.
  void ReadDefinitions(const std::function<void(TDataCursor*)>& Read);
  // The session's password request for the table's cursors (nullptr without a database).
  std::function<bool()> PasswordRequest();
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  bool MasterLinked() const;

  TIndexDefs FIndexDefs;
  TRestructureFieldDefs FRestructureFieldDefs;
  TRestructureIndexDefs FRestructureIndexDefs;
  TMasterDataLink* FMasterLink;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FInMemory = false;
  bool FIndexByFields = false;
  std::string FTableName;
  std::string FIndexText;
  TDataCursor* FLookupCursor = nullptr;
  bool FLookupCached = false;
  std::string FLookupFields;
  bool FLookupCaseInsensitive = false;
};
