// The packer and the checker against the tutor's reader: random round trips through the writer,
// and the two command-line tools run as a content build runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "services/ZLIBArchive.h"
#include "tools/zlb/zlbwriter.h"

namespace {

namespace fs = std::filesystem;

// Makes a fresh directory under $TMPDIR, or /tmp when it is unset or empty. mkdtemp fills in the
// XXXXXX inside the buffer, which is why T.data() is passed. The destructor removes the whole tree
// and ignores errors, so a failed cleanup never throws.
class TempDir {
 public:
  TempDir() {
    const char* Base = std::getenv("TMPDIR");
    std::string T = std::string(Base && *Base ? Base : "/tmp") + "/zlbtools-XXXXXX";
    if (!mkdtemp(T.data())) throw std::runtime_error("mkdtemp");
    Path = T;
  }
  ~TempDir() {
    std::error_code Ec;
    fs::remove_all(Path, Ec);
  }
  std::string Path;
};

std::string ReadFile(const std::string& P) {
  std::ifstream F(P, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

// Binary mode writes exactly the given bytes, with no line-end translation.
void WriteFile(const std::string& P, const std::string& Bytes) {
  std::ofstream F(P, std::ios::binary);
  F << Bytes;
}

// Copies the member out of the memory stream into a string so it can be compared byte for byte
// with the writer's input.
std::string Extracted(TZLBArchive& A, int I) {
  TMemoryStream S;
  A.Extract(I, &S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
}

TEST(ZlbRoundTrip, RandomMembersComeBackByteForByte) {
  // The fixed seed makes every run build the same 300 members.
  std::mt19937 Rng(20261210);
  // CP1250 letters of Polish, lower and upper case.
  const std::string Polish = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
  std::vector<TZLBWriterMember> Members;
  for (int i = 0; i < 300; ++i) {
    TZLBWriterMember M;
    M.Name = "m" + std::to_string(i) + "_";
    // Three random Polish letters in each name exercise non-ASCII names and the case-blind lookup
    // below.
    for (int k = 0; k < 3; ++k) M.Name += Polish[Rng() % Polish.size()];
    M.Name += ".bin";
    const int Kind = static_cast<int>(Rng() % 20);
    // Of the 20 kinds, 8 give under 100 bytes, 8 under 10000, 3 under 100000 and 1 up to 1 MiB.
    std::size_t Size = Kind < 8    ? Rng() % 100
                       : Kind < 16 ? Rng() % 10000
                       : Kind < 19 ? Rng() % 100000
                                   : Rng() % (1 << 20);
    // Members 0 and 1 force the edges: an empty member and one of exactly 1048576 bytes.
    if (i == 0) Size = 0;
    if (i == 1) Size = 1 << 20;
    M.Data.resize(Size);
    const bool Noise = Rng() % 2;
    // Noise is random and does not compress; otherwise the bytes repeat 0, 31, ..., 186 every
    // seven, which compresses well.
    for (std::size_t b = 0; b < Size; ++b) M.Data[b] = static_cast<char>(Noise ? Rng() : (b % 7) * 31);
    // On average one member in three is stored rather than compressed.
    M.Stored = Rng() % 3 == 0;
    Members.push_back(std::move(M));
  }
  TempDir Dir;
  for (bool StoreDir : {false, true}) {
    SCOPED_TRACE(StoreDir ? "stored directory" : "compressed directory");
    const std::string File = Dir.Path + "/random.zlb";
    WriteFile(File, BuildZLBArchive(Members, StoreDir));
    TZLBArchive A;
    A.SetCheckCRC(true);
    ASSERT_TRUE(A.OpenArchive(File));
    ASSERT_EQ(A.Count(), static_cast<int>(Members.size()));
    for (int i = 0; i < A.Count(); ++i) {
      TZLBEntry E;
      A.GetEntry(i, E);
      ASSERT_EQ(E.Name(), Members[i].Name);
      EXPECT_EQ(E.Folder(), "");
      EXPECT_EQ(E.Stored(), Members[i].Stored);
      // IndexOf must find each member by its name passed through UpperCase, so the lookup has to
      // ignore case.
      EXPECT_EQ(A.IndexOf(UpperCase(Members[i].Name)), i);
      EXPECT_TRUE(Extracted(A, i) == Members[i].Data) << "member " << i;
    }
  }
}

TEST(ZlbRoundTrip, WriterRefusesNamesTooLongForTheDirectory) {
  TZLBWriterMember M;
  M.Name = std::string(256, 'a');
  // A 256-character name throws std::invalid_argument and a 255-character one is accepted, which
  // pins the limit at 255.
  EXPECT_THROW(BuildZLBArchive({M}, false), std::invalid_argument);
  M.Name = std::string(255, 'a');
  EXPECT_NO_THROW(BuildZLBArchive({M}, false));
}

struct TRun {
  int Code;
  std::string Out, Err;
};

TRun RunTool(const std::string& Dir, const std::string& Cmd) {
  const std::string OutF = Dir + "/stdout.txt", ErrF = Dir + "/stderr.txt";
  // Paths are single-quoted for the shell, and both streams go to files in Dir that each run
  // overwrites; a tool that does not exit normally gives code -1.
  const int Rc = std::system((Cmd + " >'" + OutF + "' 2>'" + ErrF + "'").c_str());
  return {WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1, ReadFile(OutF), ReadFile(ErrF)};
}

class ZlbTools : public ::testing::Test {
 protected:
  // Four inputs: a UTF-8 text with Polish letters in its name, all 256 byte values, an empty file
  // and 3000 repeated bytes.
  void SetUp() override {
    In = Dir.Path + "/in";
    fs::create_directories(In);
    WriteFile(In + "/źdźbło.txt", "Zażółć gęślą jaźń\n");
    Raw.clear();
    for (int i = 0; i < 256; ++i) Raw += static_cast<char>(i);
    WriteFile(In + "/raw.bin", Raw);
    WriteFile(In + "/empty.dat", "");
    WriteFile(In + "/messages.txt", std::string(3000, 'x'));
  }
  TempDir Dir;
  std::string In, Raw;
  // Paths of the built tools, supplied as compile definitions.
  const std::string Pack = ZLB_PACK_EXE, List = ZLB_LIST_EXE;
};

TEST_F(ZlbTools, PackThenListAndExtract) {
  for (bool StoreDir : {false, true}) {
    SCOPED_TRACE(StoreDir ? "--store-dir" : "compressed directory");
    const std::string Out = Dir.Path + "/content.zlb";
    // raw.bin and empty.dat are named for storing and the text file for CP1250 conversion;
    // messages.txt is compressed.
    const TRun P =
        RunTool(Dir.Path, Pack + (StoreDir ? " --store-dir" : "") + " --store raw.bin --store empty.dat" +
                              " --cp1250 'źdźbło.txt' '" + Out + "' '" + In + "/źdźbło.txt' '" + In +
                              "/raw.bin' '" + In + "/empty.dat' '" + In + "/messages.txt'");
    ASSERT_EQ(P.Code, 0) << P.Err;
    const std::string Bytes = ReadFile(Out);
    ASSERT_GT(Bytes.size(), 36u);
    // The last 36 bytes are read as the trailer; its byte 20 must be nonzero exactly when the
    // directory is compressed.
    EXPECT_EQ(Bytes[Bytes.size() - 36 + 20] != 0, !StoreDir);

    const std::string X = Dir.Path + "/x";
    const TRun L = RunTool(Dir.Path, List + " --extract '" + X + "' '" + Out + "'");
    ASSERT_EQ(L.Code, 0) << L.Err;
    // Members are listed in command-line order. The text member is 18 bytes, one per character in
    // CP1250, against 27 in the UTF-8 source, so the listing shows that the conversion happened.
    EXPECT_EQ(L.Out,
              "źdźbło.txt\t18\tzlib\nraw.bin\t256\tstored\nempty.dat\t0\tstored\nmessages.txt\t3000\tzlib\n");
    // The text member holds CP1250 bytes; binary members are as they were.
    EXPECT_EQ(ReadFile(X + "/źdźbło.txt"), "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\n");
    EXPECT_EQ(ReadFile(X + "/raw.bin"), Raw);
    // An empty member must still be created as a file.
    EXPECT_TRUE(fs::exists(X + "/empty.dat"));
    EXPECT_EQ(ReadFile(X + "/empty.dat"), "");
    EXPECT_EQ(ReadFile(X + "/messages.txt"), std::string(3000, 'x'));
    // Listing without --extract must print the same lines.
    EXPECT_EQ(RunTool(Dir.Path, List + " '" + Out + "'").Out, L.Out);
  }
}

TEST_F(ZlbTools, ErrorsExitNonZeroWithTheMessage) {
  const std::string Out = Dir.Path + "/a.zlb";
  ASSERT_EQ(RunTool(Dir.Path, Pack + " '" + Out + "' '" + In + "/raw.bin'").Code, 0);
  std::string Bytes = ReadFile(Out);
  // The member count in the trailer lies outside the CRC: a zeroed one is damage, not an empty archive.
  std::string Uncounted = Bytes;
  // Zeroes the four bytes starting at offset 4 of the trailer and leaves the rest as written.
  for (int i = 0; i < 4; ++i) Uncounted[Uncounted.size() - 36 + 4 + i] = 0;
  WriteFile(Dir.Path + "/uncounted.zlb", Uncounted);
  // Flips one bit of byte 3 so that the reader reports corruption for this copy.
  Bytes[3] = static_cast<char>(Bytes[3] ^ 1);
  WriteFile(Dir.Path + "/bad.zlb", Bytes);

  struct TCase {
    const char* What;
    std::string Cmd;
    const char* Message;
  };
  WriteFile(In + "/kanji.txt", "\xE6\x97\xA5\xE6\x9C\xAC");
  // RAW.BIN differs from raw.bin only in case, so packing both gives two files with one member
  // name.
  WriteFile(Dir.Path + "/RAW.BIN", "other");
  const std::vector<TCase> Cases = {
      {"corrupt archive", List + " '" + Dir.Path + "/bad.zlb'",
       "zlb-list: The archive file appears to be corrupted\n"},
      {"missing archive", List + " '" + Dir.Path + "/none.zlb'", "zlb-list: Archive file not found\n"},
      {"zeroed member count", List + " '" + Dir.Path + "/uncounted.zlb'",
       "zlb-list: Unable to read archive file list\n"},
      {"--store naming no file", Pack + " --store nothing.bin '" + Dir.Path + "/b.zlb' '" + In + "/raw.bin'",
       "zlb-pack: --store nothing.bin names no file\n"},
      {"text outside the code page",
       Pack + " --cp1250 kanji.txt '" + Dir.Path + "/b.zlb' '" + In + "/kanji.txt'", nullptr},
      {"two files with one member name",
       Pack + " '" + Dir.Path + "/b.zlb' '" + In + "/raw.bin' '" + Dir.Path + "/RAW.BIN'", nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TRun R = RunTool(Dir.Path, C.Cmd);
    EXPECT_EQ(R.Code, 1);
    // Cases without a fixed message only need some error text.
    if (C.Message) {
      EXPECT_EQ(R.Err, C.Message);
    } else {
      EXPECT_FALSE(R.Err.empty());
    }
  }
  // Every failing pack above targets b.zlb, and none of them may leave it behind.
  EXPECT_FALSE(fs::exists(Dir.Path + "/b.zlb"));
}

TEST_F(ZlbTools, ExtractKeepsMembersInsideTheTargetFolder) {
  TZLBWriterMember InSub;
  InSub.Name = "a.txt";
  // Folders use backslashes and end in one; extraction maps them onto directories below the
  // target.
  InSub.Folder = "sub\\deeper\\";
  InSub.Data = "inside";
  WriteFile(Dir.Path + "/folders.zlb", BuildZLBArchive({InSub}, false));
  const TRun Good =
      RunTool(Dir.Path, List + " --extract '" + Dir.Path + "/x' '" + Dir.Path + "/folders.zlb'");
  ASSERT_EQ(Good.Code, 0) << Good.Err;
  // The size 6 is the length of "inside", and the listing joins folder and name as stored.
  EXPECT_EQ(Good.Out, "sub\\deeper\\a.txt\t6\tzlib\n");
  EXPECT_EQ(ReadFile(Dir.Path + "/x/sub/deeper/a.txt"), "inside");

  // A parent step, a climb out through a subfolder, a root and a drive letter: each must be
  // refused.
  for (const char* Folder : {"..\\", "sub\\..\\..\\", "\\", "C:"}) {
    SCOPED_TRACE(Folder);
    TZLBWriterMember Escape = InSub;
    Escape.Folder = Folder;
    Escape.Name = "escaped.txt";
    WriteFile(Dir.Path + "/escape.zlb", BuildZLBArchive({Escape}, false));
    // The target is y/z, so an escape through one parent step would land in y, which is checked
    // below.
    const TRun Bad =
        RunTool(Dir.Path, List + " --extract '" + Dir.Path + "/y/z' '" + Dir.Path + "/escape.zlb'");
    EXPECT_EQ(Bad.Code, 1);
    EXPECT_EQ(Bad.Err, "zlb-list: unsafe member path " + std::string(Folder) + "escaped.txt\n");
    EXPECT_FALSE(fs::exists(Dir.Path + "/y/escaped.txt"));
    EXPECT_FALSE(fs::exists(Dir.Path + "/escaped.txt"));
    // Also checks that nothing landed in the filesystem root.
    EXPECT_FALSE(fs::exists("/escaped.txt"));
  }
}

}  // namespace
