/*
 * Covers seeking, reading, writing and resizing on TMemoryStream. Covers copying between a
 * TStringStream and a memory stream. Covers TFileStream open modes and the exceptions it raises.
 * Also covers saving and loading text through TStringList and TMemoryStream. File tests work
 * inside a TTempDir. ReadRaw reads the bytes back directly, independent of the stream classes
 * under test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/core/classes.h"
#include "test_util.h"

namespace {

std::string ReadRaw(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(MemoryStream, SeekOriginsSizeAndShortReads) {
  TMemoryStream m;
  m.WriteString("0123456789");
  EXPECT_EQ(m.Size(), 10);
  EXPECT_EQ(m.Position(), 10);
  // Seek returns the new position. From the end, -4 of 10 bytes lands at 6.
  EXPECT_EQ(m.Seek(2, soFromBeginning), 2);
  EXPECT_EQ(m.Seek(3, soFromCurrent), 5);
  EXPECT_EQ(m.Seek(-4, soFromEnd), 6);
  // ReadBuffer below asks for more than the stream holds: the buffer must hold what is asked for,
  // since the bytes that are there arrive before the error is raised.
  char buf[16] = {};
  // Read reports the short count instead of raising, and at the end it returns 0.
  EXPECT_EQ(m.Read(buf, 8), 4);  // only four bytes are left
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(m.Read(buf, 8), 0);
  // A position before the start raises EStreamError.
  EXPECT_THROW(m.Seek(-1, soFromBeginning), EStreamError);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadBuffer(buf, 11), EReadError);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // Writing past the end fills the gap with zeros.
  m.Seek(12, soFromBeginning);
  m.WriteString("X");
  EXPECT_EQ(m.Size(), 13);
  EXPECT_EQ(m.Memory()[10], 0);
  EXPECT_EQ(m.Memory()[12], 'X');
  // Shrinking pulls the position back.
  m.SetSize(4);
  EXPECT_EQ(m.Position(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 4), "0123");
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, CopyFromAndStringStream) {
  TStringStream src("hello world");
  TMemoryStream dst;
  // A count of 0 copies the whole source from its start, 11 bytes, whatever its position was.
  EXPECT_EQ(dst.CopyFrom(&src, 0), 11);  // whole source from its start
  src.SetPosition(6);
  // From position 6, five bytes are "world", appended after the first copy.
  EXPECT_EQ(dst.CopyFrom(&src, 5), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 16), "hello worldworld");
  src.SetPosition(8);
  // From position 8 only three bytes remain, so asking for 10 raises EReadError.
  EXPECT_THROW(dst.CopyFrom(&src, 10), EReadError);
  TStringStream out;
  out.WriteString("abc");
  EXPECT_EQ(out.DataString(), "abc");
}

TEST(FileStream, CreateWriteReopenAndErrors) {
  TTempDir tmp;
  const std::string path = tmp.Path() + "data.bin";
  {
    // Each block's scope closes the file before ReadRaw or the next open sees it. SetSize(4)
    // truncates "abcdef" on disk.
    TFileStream f(path, fmCreate);
    f.WriteString("abcdef");
    EXPECT_EQ(f.Size(), 6);
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
  }
  EXPECT_EQ(ReadRaw(path), "abcd");
  {
    TFileStream f(path, fmOpenReadWrite | fmShareDenyNone);
    // -1 from the end of four bytes is position 3. "Z!" overwrites 'd' and grows the file to five
    // bytes.
    f.Seek(-1, soFromEnd);
    f.WriteString("Z!");
    f.SetPosition(0);
    // ReadString stops at the end of the file rather than failing on the larger count.
    EXPECT_EQ(f.ReadString(100), "abcZ!");
  }
  {
    TFileStream f(path, fmOpenRead);
    // On a read-only stream, Write reports zero bytes and WriteBuffer turns that into EWriteError.
    EXPECT_EQ(f.Write("x", 1), 0);  // read-only: nothing written
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
  }
  try {
    TFileStream f(tmp.Path() + "missing.txt", fmOpenRead);
    // Reached only if opening the missing file did not throw.
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    // Only the message prefix up to ". " is compared, so whatever text follows it is not checked.
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + tmp.Path() + "missing.txt\". ", 0), 0u)
        << e.Message();
    EXPECT_EQ(e.ClassName(), "EFOpenError");
  }
  // A missing parent folder makes creation fail with EFCreateError.
  EXPECT_THROW(TFileStream(tmp.Path() + "no/such/dir/x", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(tmp.Path(), fmOpenRead), EFOpenError);  // a folder is not a file
}

TEST(StringListFiles, SaveWritesCrLfAndLoadReadsAnyLineEnd) {
  TTempDir tmp;
  TStringList l;
  l.Add("one");
  l.Add("two");
  l.SaveToFile(tmp.Path() + "list.txt");
  // Every line, the last included, ends with CR LF.
  EXPECT_EQ(ReadRaw(tmp.Path() + "list.txt"), "one\r\ntwo\r\n");
  {
    std::ofstream f(tmp.Path() + "unix.txt", std::ios::binary);
    // The file mixes LF, lone CR, CR LF and no ending on the last line, so each ending must split
    // a line and the file yields four lines.
    f << "a\nb\rc\r\nd";
  }
  TStringList r;
  r.LoadFromFile(tmp.Path() + "unix.txt");
  ASSERT_EQ(r.Count(), 4);
  EXPECT_EQ(r.Strings(3), "d");
  EXPECT_THROW(r.LoadFromFile(tmp.Path() + "none.txt"), EFOpenError);
  TMemoryStream m;
  m.LoadFromFile(tmp.Path() + "list.txt");
  // "one\r\ntwo\r\n" is 10 bytes, loaded unchanged.
  EXPECT_EQ(m.Size(), 10);
  m.SaveToFile(tmp.Path() + "copy.txt");
  EXPECT_EQ(ReadRaw(tmp.Path() + "copy.txt"), "one\r\ntwo\r\n");
}

}  // namespace
