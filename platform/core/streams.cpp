/*
 * Byte streams: TStream builds Size, exact-count ReadBuffer/WriteBuffer, CopyFrom and ReadString
 * on the virtual Read, Write and Seek of its subclasses. TMemoryStream keeps its bytes in FData
 * with a position FPosition that may lie past the end, and a write there grows the buffer.
 * TFileStream wraps a POSIX descriptor that it opens in its constructor and closes in its
 * destructor. Read and Write report short counts, and the Buffer variants and the other methods
 * turn failures into E* exceptions.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/classes.h"
#include "platform/core/fileutils.h"

// ---- TStream ----------------------------------------------------------------------------------------
int64_t TStream::Size() {
  // The size is the offset of the end; the caller's position is restored afterwards.
  const int64_t pos = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  // A Count of 0 copies all of Source from its start. Any other Count copies from Source's current
  // position, and ReadBuffer throws EReadError when fewer bytes remain.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  const int64_t total = Count;
  // Copying goes in chunks: a Count of 150000 goes as 65536, 65536 and 18928.
  char buf[65536];
  while (Count > 0) {
    const int64_t n = Count > static_cast<int64_t>(sizeof buf) ? static_cast<int64_t>(sizeof buf) : Count;
    Source->ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    Count -= n;
  }
  return total;
}

std::string TStream::ReadString(int64_t Count) {
  std::string s;
  if (Count <= 0) return s;
  s.resize(static_cast<std::size_t>(Count));
  const int64_t n = Read(s.data(), Count);
  // A short read gives a shorter string, and a negative result gives "".
  s.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return s;
}

// ---- TMemoryStream ----------------------------------------------------------------------------------
int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // A position at or past the end, which Seek allows, reads nothing.
  if (Count <= 0 || FPosition >= Size()) return 0;
  const int64_t n = std::min(Count, Size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  try {
    // A write past the end grows FData up to the write's end, and the gap left by a seek past the
    // end becomes part of the data.
    if (end > Size()) FData.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, int Origin) {
  int64_t p;
  switch (Origin) {
    case soFromBeginning:
      p = Offset;
      break;
    case soFromCurrent:
      p = FPosition + Offset;
      break;
    case soFromEnd:
      p = Size() + Offset;
      break;
    default:
      throw EStreamError("Invalid seek origin");
  }
  // Only negative positions throw; a position past the end is accepted.
  if (p < 0) throw EStreamError("Invalid stream position");
  FPosition = p;
  return p;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  try {
    FData.resize(static_cast<std::size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
  // When the data shrinks, the position is pulled back to its new end.
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // shrink_to_fit also returns the buffer's memory, not just its length.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  // The whole source is loaded whatever its position was, and the source is left at its end.
  Stream->SetPosition(0);
  const int64_t n = Stream->Size();
  SetSize(n);
  // ReadBuffer throws EReadError when the source yields fewer than Size bytes.
  if (n > 0) Stream->ReadBuffer(FData.data(), n);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TMemoryStream::SaveToStream(TStream* Stream) {
  if (!FData.empty()) Stream->WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(&f);
}

TStringStream::TStringStream(std::string_view S) {
  FData.assign(S.begin(), S.end());
}

// ---- TFileStream ------------------------------------------------------------------------------------
TFileStream::TFileStream(const std::string& FileName, Word Mode) : FFileName(FileName) {
  const std::string os = ToOsPath(FileName);
  // fmCreate is compared in the high byte. It truncates an existing file, or creates one with mode
  // 0666 less the umask, and opens it read-write.
  if ((Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(os.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    return;
  }
  int flags;
  // The low two bits choose the access, and any other value opens read-only.
  switch (Mode & 3) {
    case fmOpenWrite:
      flags = O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags = O_RDWR;
      break;
    default:
      flags = O_RDONLY;
      break;
  }
  FHandle = ::open(os.c_str(), flags | O_CLOEXEC);
  if (FHandle >= 0) {
    struct stat st;
    // A read-only open of a directory succeeds, so this check turns it into an EFOpenError with
    // the EISDIR message.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n =
        ::read(FHandle, static_cast<char*>(Buffer) + done, static_cast<std::size_t>(Count - done));
    // An interrupted call is retried. Any other error, or end of file, stops the loop and returns
    // the count so far, which ReadBuffer turns into an exception.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n =
        ::write(FHandle, static_cast<const char*>(Buffer) + done, static_cast<std::size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, int Origin) {
  int whence;
  switch (Origin) {
    case soFromBeginning:
      whence = SEEK_SET;
      break;
    case soFromCurrent:
      whence = SEEK_CUR;
      break;
    case soFromEnd:
      whence = SEEK_END;
      break;
    default:
      throw EStreamError("Invalid seek origin");
  }
  // lseek accepts a position past the end; only its failure throws.
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) throw EStreamError("Invalid stream position");
  return r;
}

void TFileStream::SetSize(int64_t NewSize) {
  const int64_t pos = Position();
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Stream size cannot be changed: " + std::string(std::strerror(errno)));
  // ftruncate leaves the offset alone, so a position of 100 with NewSize 40 is moved to 40.
  if (pos > NewSize) Seek(NewSize, soFromBeginning);
}
