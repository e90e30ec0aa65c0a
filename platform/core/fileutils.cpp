/*
 * Maps the program's paths, written in CP1250 with either '/' or '\' as separator, onto the UTF-8
 * file system and back; a component missing as written is matched without regard to case to an
 * existing entry. On top of that come file and folder tests, folder creation, size-limited
 * reading, path text helpers, a wildcard folder search, the program's install folder and the
 * user's data folders. Most calls that touch the disk pass their name through ToOsPath first, and
 * FromOsPath turns OS names back. The program folder is either set by SetProgramFolder or worked
 * out once from the running executable. A search keeps a sorted snapshot of the matching entries
 * in the shared FindData, which FindNext walks and FindClose drops.
 */
#include "platform/core/fileutils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/core/cp1250.h"
#include "platform/core/datetime.h"
#include "platform/core/sysutils.h"

namespace {

bool IsSep(char c) {
  return c == '/' || c == '\\';
}

bool OsExists(const std::string& OsPath, struct stat* St = nullptr) {
  struct stat s;
  // An empty path stands for the current folder, and St may be null when only existence matters.
  return ::stat(OsPath.empty() ? "." : OsPath.c_str(), St ? St : &s) == 0;
}

// The entries of an OS folder, sorted by their bytes; empty when it cannot be read.
std::vector<std::string> ListDir(const std::string& OsDir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(OsDir.empty() ? "." : OsDir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // With the entries sorted, FindInDir picks the same entry among names that differ only in case
  // on every run, and FindFirst lists entries in a fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// Finds the entry of OsDir that is Component without regard to case; "" when none.
std::string FindInDir(const std::string& OsDir, const std::string& Cp1250Component) {
  for (const std::string& n : ListDir(OsDir))
    if (AnsiSameText(Utf8ToCp1250(n), Cp1250Component)) return n;
  return std::string();
}

// 32-bit DOS date-time of a time_t in local time.
int32_t DosTime(time_t T) {
  struct tm lt;
  // Years before 1980 have no DOS form and give 0, as does a failed conversion.
  if (!::localtime_r(&T, &lt) || lt.tm_year < 80) return 0;
  // Year since 1980 in bits 9..15, month in 5..8, day in 0..4: 2024-03-15 gives (44<<9)|(3<<5)|15
  // = 22639.
  const uint32_t date = static_cast<uint32_t>(((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
  // Seconds count in two-second steps: 13:45:31 gives (13<<11)|(45<<5)|15 = 28079.
  const uint32_t time = static_cast<uint32_t>((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace

std::string ProgramFileName() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so the length n bounds the string; an unreadable link gives "".
  if (n <= 0) return std::string();
  return FromOsPath(std::string(buf, static_cast<std::size_t>(n)));
}

namespace {
std::string gProgramFolder;
bool gUnderPrefix = false;
}  // namespace

void SetProgramFolder(std::string_view Folder, bool UnderPrefix) {
  // An empty Folder clears the setting, so InstalledUnderPrefix and ProgramPath go back to the
  // executable's location.
  gProgramFolder = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  gUnderPrefix = !Folder.empty() && UnderPrefix;
}

std::string InstallationFolderOf(std::string_view ExePath) {
  const std::string Own = ExtractFilePath(ExePath);
  const std::string Bin = ExcludeTrailingPathDelimiter(Own);
  // A program in a folder named bin, such as /usr/bin/prog, has its files in /usr/share/prog/ when
  // that folder exists; otherwise in its own folder.
  if (ExtractFileName(Bin) == "bin") {
    const std::string Shared = JoinPath(ExtractFilePath(Bin), "share/" + ExtractFileName(ExePath));
    if (DirectoryExists(Shared)) return IncludeTrailingPathDelimiter(Shared);
  }
  return Own;
}

bool IsInstalledUnderPrefix(std::string_view ExePath) {
  return InstallationFolderOf(ExePath) != ExtractFilePath(ExePath);
}

bool InstalledUnderPrefix() {
  if (!gProgramFolder.empty()) return gUnderPrefix;
  // Worked out once, on the first call made while no folder is set.
  static const bool Installed = IsInstalledUnderPrefix(ProgramFileName());
  return Installed;
}

std::string ProgramPath(std::string_view FileName) {
  if (!gProgramFolder.empty()) return gProgramFolder + std::string(FileName);
  // The program does not move while it runs.
  static const std::string Installed = InstallationFolderOf(ProgramFileName());
  return Installed + std::string(FileName);
}

std::string FromOsPath(std::string_view OsPath) {
  return Utf8ToCp1250(OsPath);
}

std::string ToOsPath(std::string_view Path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : Path) {
    if (IsSep(c)) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  const bool absolute = !Path.empty() && IsSep(Path[0]);
  std::string os = absolute ? "/" : "";
  // Once one component is not found, nothing below it can exist, so the lookups stop.
  bool resolving = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const bool last = i + 1 == parts.size();
    if (p.empty()) {
      // "a/b/" splits into a, b and an empty last part, which keeps the trailing '/'.
      if (last && !os.empty() && os.back() != '/') os += '/';  // keep a trailing separator
      continue;
    }
    std::string name = Cp1250ToUtf8(p);
    // A component that exists as written is kept, and "." and ".." are never looked up; otherwise
    // the folder built so far is searched, so "Data\File.TXT" becomes "data/file.txt" when those
    // entries exist.
    if (resolving && p != "." && p != ".." && !OsExists(os + name)) {
      const std::string found = FindInDir(os, p);
      if (!found.empty())
        name = found;
      else
        resolving = false;  // the rest does not exist: keep it as written
    }
    os += name;
    if (!last) os += '/';
  }
  return os;
}

std::string ResolvePath(std::string_view Path) {
  return FromOsPath(ToOsPath(Path));
}

bool FileExists(std::string_view FileName) {
  struct stat st;
  // Anything that is not a folder counts, devices and pipes included.
  return !FileName.empty() && OsExists(ToOsPath(FileName), &st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view Directory) {
  struct stat st;
  return !Directory.empty() && OsExists(ToOsPath(Directory), &st) && S_ISDIR(st.st_mode);
}

bool CreateDir(std::string_view Directory) {
  return ::mkdir(ToOsPath(Directory).c_str(), 0777) == 0;
}

bool ForceDirectories(std::string_view Directory) {
  const std::string d = ExcludeTrailingPathDelimiter(Directory);
  // False for an empty name, true when the folder is already there.
  if (d.empty() || DirectoryExists(d)) return !d.empty();
  const std::string parent = ExtractFileDir(d);
  // Parents are made first, from the top down; an empty parent, as for a one-part relative name,
  // ends the recursion.
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  // Another process may make the folder between the test and mkdir, which still counts as success.
  return CreateDir(d) || DirectoryExists(d);
}

bool RemoveDir(std::string_view Directory) {
  return ::rmdir(ToOsPath(Directory).c_str()) == 0;
}
bool DeleteFile(std::string_view FileName) {
  return ::unlink(ToOsPath(FileName).c_str()) == 0;
}
bool RenameFile(std::string_view OldName, std::string_view NewName) {
  return ::rename(ToOsPath(OldName).c_str(), ToOsPath(NewName).c_str()) == 0;
}

std::string GetCurrentDir() {
  char buf[4096];
  // Empty when the current folder's path does not fit the buffer or cannot be found.
  return ::getcwd(buf, sizeof buf) ? FromOsPath(buf) : std::string();
}

int64_t FileSizeOf(std::string_view FileName) {
  struct stat st;
  // -1 both for a missing path and for a folder.
  if (!OsExists(ToOsPath(FileName), &st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

TReadFileResult ReadRegularFile(std::string_view FileName, std::size_t MaxBytes, std::string& Bytes) {
  Bytes.clear();
  const std::string Os = ToOsPath(FileName);
  struct stat st;
  if (::stat(Os.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? rfMissing : errno == ELOOP ? rfLinkLoop : rfUnreadable;
  if (!S_ISREG(st.st_mode)) return rfNotRegular;
  // This first test uses the size stat reports; the read loop tests again, because the file can
  // grow after the stat.
  if (static_cast<uint64_t>(st.st_size) > MaxBytes) return rfTooBig;
  // Not blocking: should a FIFO have taken the file's place since the look above, opening it
  // returns at once, and the second look refuses it.
  const int Fd = ::open(Os.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return errno == ENOENT ? rfMissing : errno == ELOOP ? rfLinkLoop : rfUnreadable;
  TReadFileResult Result = rfRead;
  if (::fstat(Fd, &st) != 0) {
    Result = rfUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    Result = rfNotRegular;
  } else {
    char Buf[65536];
    for (;;) {
      const ssize_t N = ::read(Fd, Buf, sizeof Buf);
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) {
        Result = rfUnreadable;
        break;
      }
      if (N == 0) break;
      // With MaxBytes 100 and a file grown to 150 bytes, the read that would pass 100 ends with
      // rfTooBig.
      if (Bytes.size() + static_cast<std::size_t>(N) > MaxBytes) {
        Result = rfTooBig;
        break;
      }
      Bytes.append(Buf, static_cast<std::size_t>(N));
    }
  }
  ::close(Fd);
  // Only a complete read leaves content in Bytes.
  if (Result != rfRead) Bytes.clear();
  return Result;
}

std::string ExtractFilePath(std::string_view FileName) {
  std::size_t i = FileName.size();
  while (i > 0 && !IsSep(FileName[i - 1])) --i;
  return std::string(FileName.substr(0, i));
}

std::string ExtractFileDir(std::string_view FileName) {
  std::size_t i = FileName.size();
  while (i > 0 && !IsSep(FileName[i - 1])) --i;
  // ExtractFileDir("a/b") gives "a", while "/a" gives "/"; ExtractFilePath would keep the
  // separator ("a/").
  if (i > 1) --i;  // drop the separator unless it is the root
  return std::string(FileName.substr(0, i));
}

std::string ExtractFileName(std::string_view FileName) {
  std::size_t i = FileName.size();
  while (i > 0 && !IsSep(FileName[i - 1])) --i;
  return std::string(FileName.substr(i));
}

std::string ExtractFileExt(std::string_view FileName) {
  for (std::size_t i = FileName.size(); i > 0; --i) {
    const char c = FileName[i - 1];
    if (IsSep(c)) break;
    // The extension includes its dot and comes from the last dot after the last separator: "a.b/c"
    // has none, and "x.tar.gz" gives ".gz".
    if (c == '.') return std::string(FileName.substr(i - 1));
  }
  return std::string();
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  const std::string ext = ExtractFileExt(FileName);
  // ChangeFileExt("x.txt", ".bak") gives "x.bak"; a name without an extension simply gets
  // Extension appended.
  return std::string(FileName.substr(0, FileName.size() - ext.size())) + std::string(Extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view S) {
  std::string r(S);
  if (r.empty() || !IsSep(r.back())) r += PathDelim;
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view S) {
  std::string r(S);
  while (r.size() > 1 && IsSep(r.back())) r.pop_back();
  return r;
}

std::string JoinPath(std::string_view Dir, std::string_view Name) {
  std::size_t b = 0;
  while (b < Name.size() && IsSep(Name[b])) ++b;
  if (Dir.empty()) return std::string(Name.substr(b));
  return IncludeTrailingPathDelimiter(Dir) + std::string(Name.substr(b));
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
  if (Mask == "*.*" || Mask == "*") return true;
  // Iterative wildcard match with backtracking to the last '*'.
  std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < Name.size()) {
    // Letters are compared through Cp1250UpCase, so "*.TXT" matches "a.txt".
    if (m < Mask.size() && (Mask[m] == '?' || Cp1250UpCase(Mask[m]) == Cp1250UpCase(Name[n]))) {
      ++n, ++m;
    } else if (m < Mask.size() && Mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // After a mismatch, the last '*' takes one more character of Name and matching resumes just
      // after it; "*.txt" against "a.b.txt" retries until the '*' has taken "a.b".
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

int FindFirst(std::string_view Path, int Attr, TSearchRec& F) {
  FindClose(F);
  const std::string dir = ExtractFilePath(Path);
  const std::string mask = ExtractFileName(Path);
  const std::string osDir = ToOsPath(dir);
  struct stat dst;
  // Returns 3 when the folder is missing or is not a folder, 2 when no entry matches, and 0 after
  // filling F with the first entry.
  if (!OsExists(osDir, &dst) || !S_ISDIR(dst.st_mode)) return 3;
  // Hidden, system, volume and folder entries are left out unless Attr names them; read-only and
  // archive entries are never excluded by Attr.
  F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  auto list = std::make_shared<std::vector<TSearchRec>>();
  const std::string osPrefix = osDir.empty() || osDir.back() == '/' ? osDir : osDir + "/";
  for (const std::string& n : ListDir(osDir)) {
    const std::string name = FromOsPath(n);
    if (!MatchesMask(name, mask)) continue;
    struct stat st;
    // stat follows links; a dangling link fails it and is described by lstat, which makes it
    // faSysFile.
    if (::stat((osPrefix + n).c_str(), &st) != 0 && ::lstat((osPrefix + n).c_str(), &st) != 0) continue;
    int a = 0;
    if (S_ISDIR(st.st_mode))
      a |= faDirectory;
    else if (S_ISREG(st.st_mode))
      a |= faArchive;
    else
      a |= faSysFile;
    if (!n.empty() && n[0] == '.') a |= faHidden;
    // access tests with the process's real ids.
    if (::access((osPrefix + n).c_str(), W_OK) != 0) a |= faReadOnly;
    if (a & F.ExcludeAttr) continue;
    TSearchRec r;
    r.Name = name;
    r.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    r.Attr = a;
    r.Time = DosTime(st.st_mtime);
    list->push_back(std::move(r));
  }
  if (list->empty()) return 2;
  // The entries are fixed at FindFirst, so later changes to the folder do not show in FindNext.
  F.FindData = list;
  F.FindIndex = 0;
  const TSearchRec& first = (*list)[0];
  F.Name = first.Name, F.Size = first.Size, F.Attr = first.Attr, F.Time = first.Time;
  return 0;
}

int FindNext(TSearchRec& F) {
  // 18 once the list is used up, or when no FindFirst succeeded.
  if (!F.FindData || F.FindIndex + 1 >= F.FindData->size()) return 18;
  const TSearchRec& r = (*F.FindData)[++F.FindIndex];
  F.Name = r.Name, F.Size = r.Size, F.Attr = r.Attr, F.Time = r.Time;
  return 0;
}

void FindClose(TSearchRec& F) {
  F.FindData.reset();
  F.FindIndex = 0;
}

TDateTime FileDateToDateTime(int32_t FileDate) {
  const uint32_t v = static_cast<uint32_t>(FileDate);
  // The inverse of DosTime: date in the high 16 bits, time in the low; a value of 0 has month 0
  // and raises.
  const uint32_t date = v >> 16, time = v & 0xFFFF;
  TDateTime d, t;
  if (!TryEncodeDate(static_cast<Word>((date >> 9) + 1980), static_cast<Word>((date >> 5) & 15),
                     static_cast<Word>(date & 31), d) ||
      !TryEncodeTime(static_cast<Word>(time >> 11), static_cast<Word>((time >> 5) & 63),
                     static_cast<Word>((time & 31) * 2), 0, t))
    throw EConvertError("Invalid argument to date encode");
  return d + t;
}

namespace {
// $Variable when it holds an absolute path, else the home folder's Fallback; with a trailing '/'.
std::string XdgDir(const char* Variable, const char* Fallback) {
  const char* v = std::getenv(Variable);
  // A relative value is ignored, as the XDG base directory rules require.
  if (v && v[0] == '/') return IncludeTrailingPathDelimiter(FromOsPath(v));
  std::string home;
  // The home folder is HOME, then the account's passwd entry, then /tmp.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  return IncludeTrailingPathDelimiter(JoinPath(FromOsPath(home), Fallback));
}
}  // namespace

std::string UserDataDir() {
  return XdgDir("XDG_DATA_HOME", ".local/share");
}

std::string UserStateDir() {
  return XdgDir("XDG_STATE_HOME", ".local/state");
}

std::string GetTempDir() {
  const char* t = std::getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(FromOsPath(t && *t ? t : "/tmp"));
}

std::string GetComputerNameStr() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
  const std::string n = FromOsPath(buf);
  // A name longer than 14 bytes gives "" rather than a shortened one.
  return n.size() <= 14 ? n : std::string();
}

std::string GetUserNameStr() {
  std::string n;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) n = pw->pw_name;
  if (n.empty())
    if (const char* u = std::getenv("USER")) n = u;
  n = FromOsPath(n);
  // A name longer than 49 bytes gives "".
  return n.size() <= 49 ? n : std::string();
}

namespace {
TTickSource gTickSource = nullptr;
}

TTickSource SetTickSource(TTickSource Source) {
  const TTickSource Old = gTickSource;
  gTickSource = Source;
  return Old;
}

uint32_t GetTickCount() {
  if (gTickSource) return gTickSource();
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Truncated to 32 bits, the count wraps about every 49.7 days; the difference between two
  // readings, taken as unsigned, stays right across the wrap.
  return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t Milliseconds) {
  timespec ts{static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left into ts, so after a signal the sleep resumes for the rest
  // instead of starting over.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string ExpandFileName(const std::string& FileName) {
  if (FileName.empty()) return FileName;
  const bool Absolute = FileName[0] == '/' || FileName[0] == '\\';
  // The name is normalized as text only: no links are followed and nothing is looked up on disk.
  const std::string Full = Absolute ? FileName : GetCurrentDir() + "/" + FileName;
  std::vector<std::string> Parts;
  std::string Cur;
  auto Push = [&] {
    // ".." at the root stays at the root, so "/../a" gives "/a".
    if (Cur == "..") {
      if (!Parts.empty()) Parts.pop_back();
    } else if (!Cur.empty() && Cur != ".") {
      Parts.push_back(Cur);
    }
    Cur.clear();
  };
  for (char C : Full) {
    if (C == '/' || C == '\\')
      Push();
    else
      Cur += C;
  }
  Push();
  std::string R;
  for (const std::string& P : Parts) R += "/" + P;
  return R.empty() ? "/" : R;
}
