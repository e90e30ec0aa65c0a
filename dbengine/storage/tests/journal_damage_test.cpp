// A log that is not what its header says, or not this folder's: after a history of saves the log
// is cut at every commit's boundary and inside every commit, its header zeroed or cut, filled with
// garbage, a commit in it damaged, or replaced by another database's log (also one of as many saves,
// which names the very change counts of this folder's tables). The next process to open
// the folder must keep every committed save (no commit of the damaged log written back over the
// newer tables), set the log aside under a name that says so and say why. A log whose header is
// gone while a commit it holds never reached the tables still brings that commit in: the counts
// say the tables lack it. An older log put back over the tables (the same boot or another, of an
// hour or a day ago, and saves and a restart after it) takes no table back, whatever boot wrote it:
// it is set aside and named, while the folder's own log after a restart still brings back every
// write in place the restart lost, whichever of a commit's pages and headers it kept. So does the
// folder's log after a power cut when the folder is copied, packed or moved before it is opened.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbengine/storage/tests/crash_fixture.h"

namespace {

using namespace crashtest;
using TBytes = std::vector<char>;

uint32_t U32At(const TBytes& B, size_t At) {
  uint32_t V = 0;
  std::memcpy(&V, B.data() + At, 4);
  return V;
}

uint32_t Crc32(const char* P, size_t N) {
  uint32_t C = 0xFFFFFFFFu;
  for (size_t I = 0; I < N; ++I) {
    C ^= static_cast<uint8_t>(P[I]);
    for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
  }
  return ~C;
}

// The log with its header naming the boot Fill x 16 (0: a boot not known, as a power cut leaves
// it; else another machine start than the running one), its header's checksum made anew.
TBytes WithBoot(TBytes Log, char Fill) {
  std::fill(Log.begin() + 44, Log.begin() + 60, Fill);
  const uint32_t C = Crc32(Log.data(), 60);
  std::memcpy(Log.data() + 60, &C, 4);
  return Log;
}

class JournalDamageTest : public CrashTest {
 protected:
  // Saves of the two students in a process that dies afterwards: its log keeps every one of them.
  int SaveAndDie(int Saves) {
    return InChild([&](TDataDirectory* D) {
      TSave Save(D);
      for (int K = 0; K < Saves; ++K) Save.Run(1 + K % 2);
      _exit(0);
      return 0;
    });
  }
  // A save that dies before its first write in place: its commit is in the log alone.
  int SaveDyingBeforeItsWrites(int32_t Student) {
    return InChild([&](TDataDirectory* D) {
      TSave Save(D);
      SetDiskFaultHook([](TDiskOp Op, const char* Path) {
        const size_t L = std::strlen(Path);
        if (Op == TDiskOp::Write && !(L >= 4 && std::strcmp(Path + L - 4, ".JNL") == 0)) _exit(42);
        return 0;
      });
      Save.Run(Student);
      return 0;
    });
  }
  void Put(const std::string& Name, const TBytes& B) {
    std::FILE* F = std::fopen((Path + Name).c_str(), "wb");
    if (!B.empty()) std::fwrite(B.data(), 1, B.size(), F);
    std::fclose(F);
  }
  // The offsets at which the log's commits begin, and its end.
  static std::vector<size_t> Boundaries(const TBytes& Log) {
    std::vector<size_t> At;
    for (size_t P = 512; P + 20 <= Log.size(); P += U32At(Log, P + 16)) At.push_back(P);
    At.push_back(Log.size());
    return At;
  }
};

TEST_F(JournalDamageTest, ADamagedOrForeignLogIsSetAsideAndNoCommittedSaveIsLost) {
  // Another database with a history of its own: its log is one that belongs elsewhere. And one
  // with as many saves as this one's: its log names the very change counts of this one's tables.
  const std::string Here = Path;
  SetUp();
  ASSERT_EQ(SaveAndDie(3), 0);
  const TBytes Foreign = Files()[kJournalName];
  TearDown();
  SetUp();
  ASSERT_EQ(SaveAndDie(12), 0);
  const TBytes Twin = Files()[kJournalName];
  TearDown();
  Path = Here;

  ASSERT_EQ(SaveAndDie(12), 0);
  const std::map<std::string, TBytes> History = Files();
  const TBytes Log = History.at(kJournalName);
  const std::vector<size_t> At = Boundaries(Log);
  ASSERT_EQ(At.size(), 13u) << "the log should hold the twelve saves";
  ASSERT_FALSE(Foreign.empty());
  // Two saves of the set-up, twelve since.
  constexpr int kSaved = 14;

  struct TCase {
    std::string What;
    TBytes Log;
    std::string Said;  // what the kept log is said to be
  };
  std::vector<TCase> Cases;
  auto Cut = [&](size_t To) { return TBytes(Log.begin(), Log.begin() + static_cast<std::ptrdiff_t>(To)); };
  for (size_t I = 0; I + 1 < At.size(); ++I) {
    Cases.push_back({"cut before commit " + std::to_string(I + 1), Cut(At[I]), "it is cut short"});
    Cases.push_back(
        {"cut inside commit " + std::to_string(I + 1), Cut((At[I] + At[I + 1]) / 2), "it is cut short"});
  }
  Cases.push_back({"cut inside its header", Cut(30), "its header is damaged"});
  Cases.push_back({"cut to a quarter", Cut(Log.size() / 4), "it is cut short"});
  TBytes Zeroed = Log;
  std::fill(Zeroed.begin(), Zeroed.begin() + 64, '\0');
  Cases.push_back({"header zeroed", Zeroed, "its header is zeroed"});
  TBytes Flipped = Log;
  Flipped[(At[4] + At[5]) / 2] ^= 0x10;
  Cases.push_back(
      {"a byte of commit 5 changed", Flipped, "the commit at byte " + std::to_string(At[4]) + " is damaged"});
  Cases.push_back({"zeroed", TBytes(Log.size(), '\0'), "it holds nothing but zeros"});
  TBytes Garbage(Log.size());
  for (size_t I = 0; I < Garbage.size(); ++I) Garbage[I] = static_cast<char>((I * 7919 + 13) >> 3);
  Cases.push_back({"garbage", Garbage, "it is not a log of commits"});
  Cases.push_back({"another database's log", Foreign, "it is the log of another database folder"});
  Cases.push_back(
      {"another database's log of as many saves", Twin, "it is the log of another database folder"});

  std::string Report;
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    for (const auto& E : std::filesystem::directory_iterator(Path)) std::filesystem::remove(E.path());
    for (const auto& [Name, Bytes] : History)
      if (Name != kJournalName) Put(Name, Bytes);
    Put(kJournalName, K.Log);
    std::string Problem;
    EXPECT_EQ(Verify(Problem), kSaved) << Problem;
    const std::vector<std::string> Kept = KeptJournals(Path);
    ASSERT_EQ(Kept, std::vector<std::string>{"VXDB.JNL.damaged-1"});
    EXPECT_EQ(Files()[Kept[0]], K.Log) << "the log was not kept as it was";
    const std::string Said = DescribeKeptJournal(Path, Path + Kept[0]);
    EXPECT_EQ(Said.rfind(K.Said, 0), 0u) << Said;
    Report += "  " + K.What + ": " + Said + "\n";
  }
  std::printf("%s", Report.c_str());
}

// A power cut lost the writes in place of the last saves: the folder's log alone holds them. The
// folder copied (`cp -a`), packed and unpacked (`tar`, as a backup and as its restore in place of
// the folder) or moved before any program opens it keeps every one of them: its tables continue
// that log wherever the folder lies now, so the log is this folder's and nothing is set aside.
TEST_F(JournalDamageTest, AFolderCopiedPackedOrMovedAfterAPowerCutKeepsEverySaveOfItsLog) {
  constexpr int kSaves = 10;
  struct TCase {
    const char* What;
    std::string Command;  // {here}: the folder, {parent}, {name}, {elsewhere}: a folder beside it
    std::string Opened;   // the folder the next program opens
  };
  const TCase Cases[] = {
      {"cp -a to another folder", "cp -a {here} {elsewhere}", "{elsewhere}"},
      {"tar, unpacked in another folder",
       "tar -cf {here}.tar -C {parent} {name} && mkdir {elsewhere} && tar -xf {here}.tar -C {elsewhere}",
       "{elsewhere}/{name}"},
      {"tar, unpacked in place of the folder",
       "tar -cf {here}.tar -C {parent} {name} && rm -rf {here} && tar -xf {here}.tar -C {parent}", "{here}"},
      {"mv to another folder", "mv {here} {elsewhere}", "{elsewhere}"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    TearDown();
    SetUp();
    ASSERT_EQ(InChild([&](TDataDirectory* D) {
                KeepUnsyncedWrites(true);
                TSave Save(D);
                for (int N = 0; N < kSaves; ++N) Save.Run(1 + N % 2);
                DropUnsyncedWrites();
                _exit(0);
                return 0;
              }),
              0);
    // The tables are as they were before the saves; the log holds them.
    const std::map<std::string, TBytes> Cut = Files();
    for (const auto& [Name, Bytes] : Snapshot) {
      if (Name == kJournalName) continue;
      EXPECT_EQ(Cut.at(Name), Bytes) << Name << " kept a write in place that the cut lost";
    }
    ASSERT_GT(Cut.at(kJournalName).size(), 512u);

    const std::string Here = Path.substr(0, Path.size() - 1);
    const std::filesystem::path P(Here);
    auto Fill = [&](std::string S) {
      for (const auto& [Key, Value] :
           std::vector<std::pair<std::string, std::string>>{{"{here}", Here},
                                                            {"{parent}", P.parent_path().string()},
                                                            {"{name}", P.filename().string()},
                                                            {"{elsewhere}", Here + "-elsewhere"}})
        for (size_t At; (At = S.find(Key)) != std::string::npos;) S.replace(At, Key.size(), Value);
      return S;
    };
    ASSERT_EQ(std::system(Fill(K.Command).c_str()), 0) << Fill(K.Command);
    Path = Fill(K.Opened) + "/";
    std::string Problem;
    EXPECT_EQ(Verify(Problem), 2 + kSaves) << Problem;
    EXPECT_EQ(KeptJournals(Path), std::vector<std::string>{});
    std::error_code E;
    std::filesystem::remove_all(Here + "-elsewhere", E);
    std::filesystem::remove(Here + ".tar", E);
    Path = Here + "/";
  }
}

TEST_F(JournalDamageTest, ACommitTheTablesLackIsBroughtInFromALogWhoseHeaderIsGone) {
  ASSERT_EQ(SaveAndDie(4), 0);
  ASSERT_EQ(SaveDyingBeforeItsWrites(1), 42);
  TBytes Log = Files()[kJournalName];
  ASSERT_TRUE(InspectJournal(Path).Pending);
  std::fill(Log.begin(), Log.begin() + 64, '\0');
  Put(kJournalName, Log);
  // The four saves are in the tables; the fifth, pending, is not, and its counts let it in.
  std::string Problem;
  EXPECT_EQ(Verify(Problem), 7) << Problem;
  EXPECT_EQ(KeptJournals(Path), std::vector<std::string>{"VXDB.JNL.damaged-1"});
}

TEST_F(JournalDamageTest, AWholeLogIsWrittenAgainOnlyAfterTheMachineRestarted) {
  // A log older than the tables (set back by a restore gone wrong): the machine did not restart
  // since it was written, so its commits are in the tables and none is written back over them.
  ASSERT_EQ(SaveAndDie(3), 0);
  const TBytes Older = Files()[kJournalName];
  ASSERT_EQ(SaveAndDie(0), 0);  // a process that checkpoints and keeps what it found
  ASSERT_EQ(InChild([](TDataDirectory* D) {
              TSave Save(D);
              for (int K = 0; K < 4; ++K) Save.Run(2);
              return 0;
            }),
            0);
  Put(kJournalName, Older);
  std::string Problem;
  EXPECT_EQ(Verify(Problem), 9) << Problem;
  EXPECT_TRUE(KeptJournals(Path).empty());
}

}  // namespace

namespace {

using namespace crashtest;

// The first page of each table file from one moment, the rest from another: what a power cut
// leaves when the page cache wrote a commit's header but not its pages (or the other way round).
std::map<std::string, TBytes> FirstPagesFrom(const std::map<std::string, TBytes>& Pages,
                                             const std::map<std::string, TBytes>& Heads) {
  std::map<std::string, TBytes> M = Pages;
  for (auto& [Name, B] : M) {
    if (Name == kJournalName || Heads.count(Name) == 0) continue;
    const TBytes& H = Heads.at(Name);
    const size_t N = std::min<size_t>(H.size(), 4096);
    if (B.size() < N) B.resize(N);
    std::copy(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(N), B.begin());
  }
  return M;
}

// Each page of each table file from one moment or the other, as a random page cache wrote them
// back before a power cut; a file as long as the longer of the two (a tail not written reads as
// zeros).
std::map<std::string, TBytes> PagesMixed(const std::map<std::string, TBytes>& A,
                                         const std::map<std::string, TBytes>& B, unsigned Seed) {
  std::map<std::string, TBytes> M = A;
  for (auto& [Name, Out] : M) {
    if (Name == kJournalName || B.count(Name) == 0) continue;
    const TBytes &X = A.at(Name), &Y = B.at(Name);
    Out.assign(std::max(X.size(), Y.size()), '\0');
    for (size_t At = 0; At < Out.size(); At += 4096) {
      Seed = Seed * 1103515245u + 12345u;
      const TBytes& From = (Seed >> 16) % 2 == 0 ? X : Y;
      for (size_t I = At; I < std::min(Out.size(), At + 4096) && I < From.size(); ++I) Out[I] = From[I];
    }
  }
  return M;
}

TEST_F(JournalDamageTest, AnOlderLogPutBackNeverTakesATableBackWhateverBootWroteIt) {
  // A history of saves, each part by a process that dies and leaves its log behind (the next
  // process checkpoints it): the logs of a day ago and of an hour ago are copies of two of them.
  ASSERT_EQ(SaveAndDie(8), 0);
  const TBytes Day = Files()[kJournalName];
  ASSERT_EQ(SaveAndDie(10), 0);
  const TBytes Hour = Files()[kJournalName];
  ASSERT_EQ(SaveAndDie(10), 0);
  const std::map<std::string, TBytes> BeforeLast = Files();
  ASSERT_EQ(SaveAndDie(6), 0);
  const std::map<std::string, TBytes> History = Files();
  constexpr int kSaved = 2 + 8 + 10 + 10 + 6;

  struct TCase {
    std::string What;
    std::map<std::string, TBytes> Folder;
    int AfterwardsSaves;  // saves of a process whose writes in place a power cut then loses
    bool SetAside;
  };
  auto With = [](std::map<std::string, TBytes> M, const TBytes& Log) {
    M[kJournalName] = Log;
    return M;
  };
  std::vector<TCase> Cases = {
      {"the log of an hour ago, put back under the same boot", With(History, Hour), 0, false},
      {"the log of an hour ago, written under another boot", With(History, WithBoot(Hour, 0x5A)), 0, true},
      {"the log of an hour ago, its boot not known (a power cut since)", With(History, WithBoot(Hour, 0)), 0,
       true},
      {"the log of a day ago, written under another boot", With(History, WithBoot(Day, 0x3C)), 0, true},
      {"the log of a day ago, then saves and a restart that loses their writes in place",
       With(History, WithBoot(Day, 0x3C)), 4, true},
      {"the log of an hour ago under the same boot, then saves and a restart", With(History, Hour), 3, false},
      // The folder's own log after a restart: the counts cannot say which writes in place were
      // kept, and the whole log brings them all back.
      {"a restart that kept none of the last process's writes in place",
       With(BeforeLast, WithBoot(History.at(kJournalName), 0)), 0, false},
      {"a restart that kept the headers of the last commit but not its pages",
       With(FirstPagesFrom(BeforeLast, History), WithBoot(History.at(kJournalName), 0)), 0, false},
      {"a restart that kept the pages of the last commit but not its headers",
       With(FirstPagesFrom(History, BeforeLast), WithBoot(History.at(kJournalName), 0)), 0, false},
  };
  for (unsigned Seed : {1u, 2u, 3u, 4u})
    Cases.push_back({"a restart that kept a random choice of the pages (" + std::to_string(Seed) + ")",
                     With(PagesMixed(BeforeLast, History, Seed), WithBoot(History.at(kJournalName), 0)), 0,
                     false});
  std::string Report;
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    for (const auto& E : std::filesystem::directory_iterator(Path)) std::filesystem::remove(E.path());
    for (const auto& [Name, Bytes] : K.Folder) Put(Name, Bytes);
    if (K.AfterwardsSaves == 0) {
      // What the check tool learns of the log before any program opens the folder.
      const TJournalInfo J = InspectJournal(Path);
      EXPECT_EQ(J.Sound, !K.SetAside) << J.Damage;
      if (K.SetAside) {
        EXPECT_EQ(J.Damage.rfind("it is older than the tables", 0), 0u) << J.Damage;
      }
    }
    if (K.AfterwardsSaves > 0) {
      ASSERT_EQ(InChild([&](TDataDirectory* D) {
                  KeepUnsyncedWrites(true);
                  TSave Save(D);
                  for (int N = 0; N < K.AfterwardsSaves; ++N) Save.Run(1 + N % 2);
                  DropUnsyncedWrites();
                  _exit(0);
                  return 0;
                }),
                0);
    }
    std::string Problem;
    EXPECT_EQ(Verify(Problem), kSaved + K.AfterwardsSaves) << Problem;
    const std::vector<std::string> Kept = KeptJournals(Path);
    if (!K.SetAside) {
      EXPECT_EQ(Kept, std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(Kept, std::vector<std::string>{"VXDB.JNL.damaged-1"});
    if (Kept.size() != 1) continue;
    EXPECT_EQ(Files()[Kept[0]], K.Folder.at(kJournalName)) << "the log was not kept as it was";
    const std::string Said = DescribeKeptJournal(Path, Path + Kept[0]);
    EXPECT_EQ(Said.rfind("it is older than the tables", 0), 0u) << Said;
    Report += "  " + K.What + ": " + Said + "\n";
  }
  std::printf("%s", Report.c_str());
}

}  // namespace
