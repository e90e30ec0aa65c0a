// Private folders of the engine's programs in the temporary folder.
//
// A tool keeps its temporary tables (the work table of a restructure, the tables a repair makes)
// in a folder of its own in the temporary folder. A program killed in the middle of its work
// cannot remove that folder, and a half-made copy of a table can be large: the next engine that
// starts in the same temporary folder removes it. Whose a folder is, and whether its owner still
// runs, is told by a lock, not by a name: the folder holds a lock file that its owner keeps locked
// for the folder's whole life, and the system gives the lock up when the owner dies, however it
// ends.
#pragma once

#include <string>

class TPrivateFolder {
 public:
  // Makes a new folder Prefix.XXXXXX (XXXXXX unique) in the temporary folder ($TMPDIR, else
  // /tmp) and locks it. Prefix begins with "vxdb" (the sweep looks at no other name). Raises
  // EInOutError naming the temporary folder and the system's reason when it cannot.
  explicit TPrivateFolder(const std::string& Prefix);
  // Removes the folder with everything in it, unless it was kept (Keep).
  ~TPrivateFolder();
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;

  // The folder, ending in '/'.
  const std::string& Path() const { return FPath; }
  // Leaves the folder and its contents where they are when this object goes, as nobody's private
  // folder: its lock file goes, and no sweep ever removes it (for looking at what a tool made).
  void Keep();

 private:
  std::string FPath;
  int FLock = -1;
  bool FKept = false;
};

// The name of the lock file inside a private folder.
extern const char* const kPrivateFolderLockName;

// Removes from Dir every private folder whose owner is dead: a folder whose name begins with
// "vxdb", owned by this process's user, holding a lock file that nobody holds locked. Nothing
// else is touched: folders of running programs, of other users, folders without a lock file
// (made by another program, or by an earlier version of these tools), files, links. One reading of
// Dir; it never fails (a folder it cannot remove stays). Returns the number of folders removed.
int SweepDeadPrivateFolders(const std::string& Dir);
// SweepDeadPrivateFolders of the temporary folder, once in the life of the process: an engine's
// start. Later calls do nothing.
void SweepTemporaryFolderOnce();
