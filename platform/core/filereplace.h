// Replacing a file's content whole: the new content goes to a temporary file beside the file and
// is renamed into its place only when it is complete and on disk, so a reader finds the old
// content or the new one, never a part of it, and a failure at any step leaves the old file as it
// was and no temporary file behind.
//
// * A file reached through symbolic links is replaced where the links lead: each link stays a
//   link (a settings file that several accounts share through links stays shared), and the new
//   file is made in the target's folder, where the rename is atomic. A link that leads to a name
//   not yet there makes the file there, when that folder exists; a link loop is never written.
// * The new file keeps the old one's permission bits, and its owner and group where this account
//   may give them (otherwise it belongs to this account, as any file it makes).
// * A file that is read-only is never replaced: one that nobody may write (no write bit in its
//   mode: whoever runs the program, root included, leaves it as its user marked it) or that this
//   account may not write. Nor is anything that is not a regular file (a folder, a pipe, a device).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Follows the symbolic links that OsFileName's last part names (a chain of them; a relative link
// counts from its own folder) to the path they lead to, which may not exist yet. A path that is no
// link is its own target. False, with errno ELOOP, for a loop or an endless chain.
bool ResolveFileLinks(const std::string& OsFileName, std::string& Target);

class TFileReplacement {
 public:
  TFileReplacement() = default;
  ~TFileReplacement() { Discard(); }
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Starts replacing OsFileName: finds its target, asks whether it may be replaced and creates the
  // temporary file beside it, open for writing. NewFileMode is the mode of a file made where none
  // was (the umask applies). False, with errno, when it cannot start: ELOOP for a link loop, EACCES
  // for a read-only file, EISDIR for a folder, EINVAL for another kind of file, or what creating
  // the temporary file met (a missing or unwritable folder, a full disk). Nothing is changed then.
  bool Open(const std::string& OsFileName, mode_t NewFileMode);
  // The temporary file's descriptor while open, else -1.
  int Handle() const { return FFd; }
  // Writes Bytes to the temporary file; false, with errno, when they do not all go (a full disk).
  bool Write(std::string_view Bytes);
  // The path that Commit replaces (the links' target).
  const std::string& Target() const { return FTarget; }
  // Puts the written content on disk, gives it the old file's mode and owner and renames it over
  // the target. False, with errno, when any step fails: the temporary file is gone and the target
  // as it was.
  bool Commit();
  // Drops the temporary file; the target stays as it was.
  void Discard();

 private:
  int FFd = -1;
  std::string FTarget, FTemp;
  bool FHadTarget = false;
  mode_t FMode = 0;
  uid_t FOwner = 0;
  gid_t FGroup = 0;
};

// Makes the folder that OsFileName goes in when it is missing, and the folders above it, private to
// this account. False, with errno, when it cannot be made or is not a folder.
bool MakeFileFolder(const std::string& OsFileName);

// Replaces OsFileName durably with Bytes, as TFileReplacement does, a new file private to this
// account; its folder is created when missing. False (and the old file untouched) on failure,
// with errno telling why.
bool WriteFileDurably(const std::string& OsFileName, std::string_view Bytes);

// Keeps the other processes that write a file out while it lives, on this machine and on a network
// folder: one who reads a file, changes it and replaces it holds it from the reading to the rename,
// so no two of them start from the same old content and one's change goes lost. The lock is a POSIX
// record lock on a lock file beside the file's target (its name with ".lock"), made when missing
// with the target's permission bits, so every account that may write the file may take the lock.
// The lock file stays for the next writer: one removed while another waits for its lock would let
// a third lock a new one, and two would write at once. A lock on the file itself would not do:
// the rename puts a new file in its place, and a writer that opens the new one does not see the
// lock on the old. Such a lock belongs to the process: within one, writes come one at a time.
//
// A lock that cannot be had (a folder where no lock file can be made, a network folder without
// locking, a lock kept for more than a few seconds by a writer that hangs) never stops the writing:
// the writer goes on without it, as one with no other copy running.
class TReplaceLock {
 public:
  explicit TReplaceLock(const std::string& OsFileName);
  ~TReplaceLock();
  TReplaceLock(const TReplaceLock&) = delete;
  TReplaceLock& operator=(const TReplaceLock&) = delete;

 private:
  int FFd = -1;
};
