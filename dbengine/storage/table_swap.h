// Putting a restructured table's files in place so that a process killed at any moment leaves the
// table whole, in its old shape or in its new one, never a mixture and never without a file.
//
// A restructure that changes a disk table's files first writes a marker beside them, NAME.RST, and
// holds a lock on it until it is done. The marker says what the restructure does and whether it
// has passed its commit point:
// - a rewrite makes the new table elsewhere, brings its files beside the table as NAME.DAT.new,
//   NAME.IDX.new and NAME.BLB.new (a copy from another file system is written under the name with
//   ".part" added and renamed when complete), commits, then moves each new file over the table's
//   file of its kind, the data file last, and removes a file of a kind the new table has not;
// - an index rebuild copies the index file to NAME.IBK (through NAME.IBK.part), keeps in the
//   marker the heads of the data and BLOB files (the header and the field descriptors, all of them
//   that it may write), changes the files in place, makes them durable, commits, and removes
//   NAME.IBK;
// - a change of the heads alone (descriptions, index names, header values) keeps in the marker the
//   heads of the data, index and BLOB files, everything it writes, and no copy of a file.
// The commit is one byte of the marker, written and synced once everything the new shape needs is
// durable. The marker goes last. Whoever finds a marker whose lock no one holds finishes the
// restructure as that byte says, holding the lock (so that two programs never both do it): before
// the commit the table keeps its old shape (the new files are removed; an index rebuild's backup
// goes back over the index file and the heads kept in the marker back into their files), after it
// the new shape is completed (the remaining new files take their places, the backup is removed). A table's
// open does this before it opens the files, and looks again once they are open, since a restructure may have
// begun and ended meanwhile; the check tool does it before it checks. The marker takes its name
// complete and locked (written as a file without a name, or as NAME.RST.part where the file system
// cannot make one), so that no one finds it half written or unlocked while its restructure runs. A
// commit of the directory's log that a dead process left half in place is completed before a
// restructure is finished, and the log is emptied before a file changes outside it. Backups of the
// table's files without a marker (NAME.DBK, .IBK, .BBK of an earlier version) are nobody's here.
//
// Format of the marker (little-endian): "VXDBSWP1", the state byte ('P' prepared, 'C' committed),
// the kind byte ('R' rewrite, 'I' index rebuild, 'H' heads alone), a byte with a bit for each file
// kind the new table has (1 data, 2 index, 4 BLOB), u32 length and the bytes of the data file's
// head, u32 length and the bytes of the BLOB file's head (both empty for a rewrite), for the heads
// alone u32 length and the bytes of the index file's head, u64 FNV-1a hash of everything from the
// kind byte on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDirectoryLog;

// Called by a restructure after each step of putting its files in place; the step names the file
// it concerns ("marker", "copy t.DAT.new", "stage t.DAT.new", "commit", "replace t.DAT", ...). An
// exception thrown from it is a failure of that step. Tests set it; nothing else does.
extern std::function<void(const std::string& Step)> RestructureStepHook;

// The marker of the table whose files are Base + extension.
std::string SwapMarkerPath(const std::string& Base);
// The path without extension of the files of the table whose data file is named DatName (path and
// name, any case): as the data file is spelt on disk when it is there.
std::string TableDiskBase(const std::string& DatName);
// Whether a restructure of the table has left (or is writing) its marker.
bool TableSwapPending(const std::string& Base);
// The work files a restructure of the table makes beside it (NAME.DAT.new, NAME.IBK.part, ...) and
// the backups of its files (NAME.DBK, NAME.IBK, NAME.BBK) that are there, file names only.
std::vector<std::string> TableSwapFiles(const std::string& Base);
std::vector<std::string> TableBackupFiles(const std::string& Base);
// Without a marker, the work files of a restructure are left over from one that ended before its
// marker was in place (NAME.RST.part, on a file system that cannot make a file without a name):
// removes those no running restructure holds and returns their names.
std::vector<std::string> RemoveStraySwapFiles(const std::string& Base);

// A rewrite's new files take the owner, group and mode of the table's files they replace (Stage),
// so that whoever could write the table writes it after the restructure too. Raises 0x2B05, saying
// why and what to do, when this process cannot give new files the owner or group of the table's
// files at Base (only root gives a file to another user; a group is given only by its members):
// asked before a rewrite changes anything.
void CheckOwnersCanBeKept(const std::string& Base);

// One restructure's side. Raises engine errors naming TableName.
class TTableSwap {
 public:
  // Base: the path of the table's files without extension, spelt as its data file is on disk. Log:
  // the journal of the table's directory (told before a table file changes outside it), or null.
  TTableSwap(std::string Base, std::string TableName, TDirectoryLog* Log);
  // Closes the marker: its lock goes with it, and what is left unfinished is the next opener's.
  ~TTableSwap();
  TTableSwap(const TTableSwap&) = delete;
  TTableSwap& operator=(const TTableSwap&) = delete;

  // A rewrite: the marker, for a new table with the files of the extensions NewExts.
  void BeginRewrite(const std::vector<std::string>& NewExts);
  // Brings the new table's file From beside the table as NAME + Ext + ".new", with the owner, group
  // and mode of the file it replaces.
  void Stage(const std::string& From, const std::string& Ext);
  // An index rebuild of the open table, whose files are written and synced: the marker with the
  // files' heads, then the index file's copy NAME.IBK.
  void BeginIndexes(std::vector<uint8_t> DataHead, std::vector<uint8_t> BlobHead);
  // A change of the open table's heads alone (whose files are written and synced): the marker with
  // the heads of the data, BLOB and index files, all that the change may write.
  void BeginHeads(std::vector<uint8_t> DataHead, std::vector<uint8_t> BlobHead,
                  std::vector<uint8_t> IndexHead);
  // The commit point: from here on the new shape is the table's.
  void Commit();
  bool Committed() const { return FCommitted; }
  // After the commit: the new shape completed and the marker removed.
  void Finish();
  // Before the commit, the table's files closed: the old shape put back and the marker removed.
  void Abort();

 private:
  std::string FBase, FTable;
  TDirectoryLog* FLog;
  int FFd = -1;
  bool FCommitted = false;
  std::vector<uint8_t> FMarker;
  void WriteMarker();
  void Step(const std::string& Name);
};

// What SettleTableSwap found and did.
struct TSwapSettlement {
  bool Found = false;                // a restructure had left its marker
  bool Busy = false;                 // a running program holds the marker: nothing was done
  bool Completed = false;            // the new shape was completed (else the old shape kept)
  bool Rewrite = false;              // a rewrite (else an index rebuild or a change of heads)
  std::vector<std::string> Removed;  // file names removed, the marker's last
  std::vector<std::string> Moved;    // "t.DAT.new -> t.DAT", "t.IBK -> t.IDX"
};
// Finishes or undoes what a restructure of the table whose files are Base + extension left
// unfinished (see above), waiting for a running one as many tries as Retries, 3 ms apart. Raises
// an engine error when the marker cannot be read (0x2301 naming the marker) or a file cannot be
// changed; the marker then stays for the next try.
TSwapSettlement SettleTableSwap(const std::string& Base, TDirectoryLog* Log, int Retries);
// A marker that cannot be read (never a restructure's own: it names its marker only whole and synced;
// outside damage) leaves the table unopenable. Where the table's files are known to be whole, the
// repair sets it aside as NAME.RST.damaged-N (the first N free; never removed), holding its lock,
// and the table opens as its files hold it. Returns that file name; empty when there is no marker,
// it can be read, or a running restructure holds it.
std::string SetAsideUnreadableMarker(const std::string& Base);
// The teacher's line for a settlement: "a restructure that a program ended in the middle of is
// undone: the table keeps its earlier shape (t.DAT.new removed, t.RST removed)".
std::string DescribeSettlement(const TSwapSettlement& S);
