/*
 * Applies the viewer's file rules with POSIX and std::filesystem calls. Three function-local
 * statics hold the shared state: the allowed folders, a running count of picture bytes read, and
 * the program's error-page maker. DocumentPathFault checks, in order, for a web address, an empty
 * name, the folders, then existence and kind; ReadDocumentFile reads only when it allows. The
 * picture readers skip the folder check and add whatever they read to the count.
 */
#include "htmlview/docfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"

namespace {

std::vector<std::string>& Folders() {
  static std::vector<std::string> F;
  return F;
}

std::uint64_t& PictureBytes() {
  static std::uint64_t N = 0;
  return N;
}

TDocumentErrorPage& ErrorPageMaker() {
  static TDocumentErrorPage P;
  return P;
}

// The path as the system spells it, with every link and "." or ".." folded away (as far as it
// exists).
std::filesystem::path RealPath(const std::string& Path) {
  // On an error the path is only tidied as text, so ".." still folds away for the folder check.
  std::error_code Ec;
  const std::filesystem::path P(ToOsPath(ExpandFileName(Path)));
  std::filesystem::path Real = std::filesystem::weakly_canonical(P, Ec);
  return Ec ? P.lexically_normal() : Real;
}

// Compares whole components, so /docs/a and /docs itself are inside /docs, while /docs2/a is not.
bool Inside(const std::filesystem::path& Path, const std::filesystem::path& Folder) {
  auto F = Folder.begin(), P = Path.begin();
  for (; F != Folder.end(); ++F, ++P) {
    if (F->empty() && std::next(F) == Folder.end()) return true;  // a trailing separator
    if (P == Path.end() || *F != *P) return false;
  }
  return true;
}

TDocumentFault FaultOfRead(TReadFileResult R) {
  switch (R) {
    case rfRead:
      return TDocumentFault::None;
    case rfMissing:
      return TDocumentFault::Missing;
    case rfNotRegular:
      return TDocumentFault::NotRegular;
    case rfTooBig:
      return TDocumentFault::TooBig;
    default:
      return TDocumentFault::Unreadable;
  }
}

}  // namespace

void SetDocumentFolders(const std::vector<std::string>& NewFolders) {
  Folders() = NewFolders;
}

const std::vector<std::string>& DocumentFolders() {
  return Folders();
}

bool IsWebAddress(const std::string& Url) {
  const std::string U = Trim(Url);
  size_t I = 0;
  while (I < U.size() &&
         (std::isalnum(static_cast<unsigned char>(U[I])) || U[I] == '+' || U[I] == '-' || U[I] == '.'))
    ++I;
  if (I < 2 || I >= U.size() || U[I] != ':' || !std::isalpha(static_cast<unsigned char>(U[0]))) return false;
  return !SameText(U.substr(0, I), "file");
}

TDocumentFault DocumentPathFault(const std::string& Path) {
  if (IsWebAddress(Path)) return TDocumentFault::WebAddress;
  if (Path.empty()) return TDocumentFault::Missing;
  // Both sides are resolved, so a link or ".." that leads out of a folder is caught; this runs
  // before stat.
  if (!Folders().empty()) {
    const std::filesystem::path Real = RealPath(Path);
    const bool Allowed = std::any_of(Folders().begin(), Folders().end(),
                                     [&Real](const std::string& F) { return Inside(Real, RealPath(F)); });
    if (!Allowed) return TDocumentFault::Outside;
  }
  struct stat St;
  // stat follows links, so a link to a regular file passes once its target is inside the folders.
  if (::stat(ToOsPath(Path).c_str(), &St) != 0) return TDocumentFault::Missing;
  if (!S_ISREG(St.st_mode)) return TDocumentFault::NotRegular;
  return TDocumentFault::None;
}

TDocumentFault ReadDocumentFile(const std::string& Path, std::string& Text) {
  // Emptied first, so Text stays empty after any path fault.
  Text.clear();
  const TDocumentFault Fault = DocumentPathFault(Path);
  if (Fault != TDocumentFault::None) return Fault;
  return FaultOfRead(ReadRegularFile(Path, MaxDocumentBytes, Text));
}

bool ReadPictureFile(const std::string& Path, std::string& Bytes) {
  // The count grows by whatever Bytes holds, whether or not the read succeeded.
  const bool Read = ReadRegularFile(Path, MaxPictureBytes, Bytes) == rfRead;
  PictureBytes() += Bytes.size();
  return Read;
}

bool ReadPictureHead(const std::string& Path, std::size_t Count, std::string& Bytes) {
  Bytes.clear();
  // Not blocking, and looked at once open: a FIFO or device is refused without a read.
  const int Fd = ::open(ToOsPath(Path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return false;
  struct stat St;
  // fstat looks at the descriptor just opened, so the file checked is the file read.
  bool Read = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
  Bytes.resize(Read ? Count : 0);
  std::size_t Got = 0;
  // Short reads repeat, an interrupted read is retried, end of file stops with fewer bytes, and
  // any other error empties Bytes.
  while (Read && Got < Count) {
    const ssize_t N = ::read(Fd, Bytes.data() + Got, Count - Got);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) Read = false;
    if (N <= 0) break;
    Got += static_cast<std::size_t>(N);
  }
  ::close(Fd);
  Bytes.resize(Read ? Got : 0);
  PictureBytes() += Bytes.size();
  return Read;
}

std::uint64_t PictureBytesRead() {
  return PictureBytes();
}

void SetDocumentErrorPage(TDocumentErrorPage Page) {
  ErrorPageMaker() = std::move(Page);
}

std::string DocumentErrorPage(const std::string& Name, TDocumentFault Fault, const std::string& Back) {
  // Once set, the program's maker replaces the built-in page entirely.
  if (ErrorPageMaker()) return ErrorPageMaker()(Name, Fault, Back);
  // The picture's name names no file, so its "Error" text shows.
  std::string Page = "<p><img src=\"qw%&.bmp\" alt=\"Error\"> Can't load " + HtmlEscape(Name);
  // Name and Back are escaped, so characters such as < in them show as text.
  if (!Back.empty()) Page += "<p><a href=\"" + HtmlEscape(Back) + "\">Back</a>";
  return Page;
}
