// A table's files while other programs may use them: who has them open, holding them against
// everyone else, a copy of them as one moment of the database holds them, and new files put in
// the place of damaged ones that are kept beside them.
//
// Every program that opens a table file holds a lock on its open-mode byte (file_layer.h): a read
// lock when it shares the file, a write lock when it has it to itself. Asking for that lock without
// taking it tells whether a file is in use; the system's list of locks (/proc/locks) tells how many
// programs of this computer hold it. Programs on other computers of a network share hold their
// locks on the server, where this one cannot count them.
#pragma once

#include <string>
#include <vector>

class TDataDirectory;

// The files of the table Name in Dir (a path ending in a separator) that exist: .DAT, .IDX, .BLB.
std::vector<std::string> ExistingTableFiles(const std::string& Dir, const std::string& Name);

struct TFileUsers {
  bool InUse = false;      // another program has the file open
  bool Exclusive = false;  // ... to itself
  // Programs of this computer that have it open; 0 when it is in use by programs this computer
  // cannot see (on another computer of a network share).
  int Local = 0;
};
TFileUsers FileUsers(const std::string& Path);
// The users of the files of a table (the most of any one file) or of a whole database directory,
// its journal included.
TFileUsers TableUsers(const std::string& Dir, const std::string& Name);
TFileUsers DirectoryUsers(const std::string& Dir, const std::vector<std::string>& Tables);
// "2 sessions on this computer", "a session on another computer".
std::string DescribeUsers(const TFileUsers& U);

// What the programs that ended left in the directory's log, for a teacher's tool that opens the
// folder: a log that is damaged or another folder's is set aside now, as the next program would; a
// commit one of them was writing is completed by the first table that names it; a log whose tables
// went past it while the machine ran is emptied now, as the next program to open the folder alone
// would, when no other program has the folder's Tables open. Returns the lines that tell the
// teacher so ("VXDB.JNL: ..."; Tool names the program that removes an emptied log when it ends).
// A log a running program is writing is left to it. Raises engine errors.
std::vector<std::string> NoteLeftJournal(TDataDirectory* D, const std::vector<std::string>& Tables,
                                         const std::string& Tool);

// Files held against every other program (their open-mode byte write-locked) for the object's
// lifetime.
class TExclusiveHold {
 public:
  TExclusiveHold() = default;
  ~TExclusiveHold();
  TExclusiveHold(const TExclusiveHold&) = delete;
  TExclusiveHold& operator=(const TExclusiveHold&) = delete;
  // False (nothing more held) when another program has the file open or it cannot be written;
  // Error then says which.
  bool Take(const std::string& Path, std::string& Error);
  void Release();

 private:
  std::vector<int> FDescriptors;
};

struct TSnapshot {
  bool Copied = false;
  bool InUse = false;  // not copied: another program holds the table to itself, or writes it all the time
  TFileUsers Users;
  std::string Error;  // not copied for another reason (no data file, a file that cannot be read, no room)
};
// Copies the files of the table Name of Directory into the directory Into (a path ending in a
// separator) as they stand between two commits: under the table's read lock, or, where this
// program may only read the files and takes no locks, read again until no commit came in between.
// A table the engine cannot open (damaged, or without its index file) is copied as it lies: no
// program writes it then.
TSnapshot SnapshotTable(TDataDirectory* Directory, const std::string& Name, const std::string& Into);

// Copies the files of the table Name (as ExistingTableFiles finds them) from From into Into.
// Empty, or why not; Unwritten (when given) says whether it was the copy that could not be written
// (the write error, as a full disk gives it) rather than a table file that could not be read.
std::string CopyTableFiles(const std::string& From, const std::string& Into, const std::string& Name,
                           bool* Unwritten = nullptr);

// Puts the table Name's files in Work (a directory of the same file system or another) in place of
// the ones in Dir: Kinds lists the extensions taken from Work (".DAT", ".IDX", ".BLB"); Replaced
// lists the extensions of Dir's files that give way (renamed to NAME.EXT.damaged-N, N the first
// number free for all of them). The new files are written and synced under other names first and
// take the mode and owner of the files they replace; a failure before they take their names leaves
// Dir as it was. Returns the names the old files were given; raises an exception when it fails.
std::vector<std::string> PutTableFilesInPlace(const std::string& Dir, const std::string& Work,
                                              const std::string& Name, const std::vector<std::string>& Kinds,
                                              const std::vector<std::string>& Replaced);
