// What the system refused, in the engine's message: a full file system (also while a restructure
// copies its new table across file systems), a read-only one, a table file without write permission
// and a file-size limit each end the message with the system's own reason. Each case runs in a
// forked child, which makes its own file system where it needs one (a small tmpfs in a mount
// namespace of its own).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

using namespace cursortest;

namespace {

// Thrown by a child that cannot make what its case needs: the case is skipped, saying why.
struct TCannot {
  std::string Why;
};

// Mounts a tmpfs of Bytes over Path in a mount namespace of this process alone: as root directly,
// otherwise in a user namespace of its own.
void MountSmallFileSystem(const std::string& Path, int Bytes) {
  if (geteuid() != 0) {
    const uid_t Uid = geteuid();
    const gid_t Gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      throw TCannot{"no user namespace: " + SystemErrorText(errno)};
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << Uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << Gid << " 1";
  } else if (unshare(CLONE_NEWNS) != 0) {
    throw TCannot{"no mount namespace: " + SystemErrorText(errno)};
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    throw TCannot{"mounts cannot be made private: " + SystemErrorText(errno)};
  const std::string Options = "size=" + std::to_string(Bytes);
  if (mount("tmpfs", Path.c_str(), "tmpfs", 0, Options.c_str()) != 0)
    throw TCannot{"no tmpfs: " + SystemErrorText(errno)};
}

// The children work in sessions of their own (a child's file system may be mounted after the
// fixture's session opened the folder).
class SystemReasonTest : public CursorTest {
 public:
  using CursorTest::Path;
  using CursorTest::SetUp;
  using CursorTest::TearDown;

  // Runs Body in a forked child; returns the engine message it raised ("skip: why" when the
  // child could not make what it needs, "no error" when nothing failed, "killed by signal n").
  std::string InChild(const std::function<void()>& Body) {
    std::string Got;
    const int Status = RunInChild(
        [&](std::string& Out) {
          Out = "no error";
          try {
            Body();
          } catch (const TCannot& C) {
            Out = "skip: " + C.Why;
          } catch (const EVXDBEngineError& E) {
            Out = E.Message();
          } catch (const std::exception& E) {
            Out = std::string("other error: ") + E.what();
          }
          return 0;
        },
        Got);
    if (Status == -1) return "no pipe";
    if (Status >= 100) return "killed by signal " + std::to_string(Status - 100);
    return Got;
  }

  // In a child: a table "notes" (ID auto-increment, TEXT of 250 characters) with a primary index.
  void CreateNotes() {
    TDataSession S;
    TDataDirectory* D = S.OpenDirectory("db", Path);
    TCreateTableParams P;
    P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("TEXT", ftString, 250)};
    Number(P.Fields);
    P.Indexes = {Index("", {1}, true)};
    TDataCursor C(D);
    C.SetTableName("notes");
    C.SetExclusive(true);
    C.CreateTable(std::move(P));
  }
  // In a child: inserts rows into notes, each one committed, until Rows are in (or one fails).
  void InsertNotes(int Rows) {
    TDataSession S;
    TDataDirectory* D = S.OpenDirectory("db", Path);
    TDataCursor C(D);
    C.SetTableName("notes");
    C.Open();
    std::vector<uint8_t> B(static_cast<size_t>(C.RecordBufferSize));
    const std::string Text(250, 'x');
    for (int I = 0; I < Rows; ++I) {
      C.InitRecord(B.data());
      C.PutField(2, B.data(), false, Text.c_str());
      C.InsertRecord(B.data(), false);
    }
  }
  // In a child: fills the folder's file system but for Room bytes.
  void FillBut(int Room) {
    const std::string Filler = Path + "filler";
    const int Fd = open(Filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string Block(4096, 'f');
    off_t Size = 0;
    while (write(Fd, Block.data(), Block.size()) == static_cast<ssize_t>(Block.size())) Size += 4096;
    if (ftruncate(Fd, Size > Room ? Size - Room : 0) != 0) throw TCannot{"no room can be made again"};
    close(Fd);
  }
  // In a child: adds a field to notes, which rewrites the table in a private folder on another
  // file system than the table's.
  void AddToNotes() {
    const std::string Private = Path.substr(0, Path.size() - 1) + ".private/";
    std::filesystem::create_directories(Private);
    TDataSession S;
    S.SetPrivateDir(Private);
    TDataDirectory* D = S.OpenDirectory("db", Path);
    TDataCursor C(D);
    C.SetTableName("notes");
    C.SetExclusive(true);
    C.Open();
    TRestructureParams P = DefinitionOf(&C);
    C.Close();
    P.Fields.push_back(Field("EXTRA", ftInteger));
    SetU16(P.Fields.back().data() + kFieldDescNumberOffset, 3);
    try {
      C.RestructureTable(std::move(P));
    } catch (...) {
      std::filesystem::remove_all(Private);
      throw;
    }
    std::filesystem::remove_all(Private);
  }
};

TEST_F(SystemReasonTest, WriteRefusalsEndWithTheSystemsReason) {
  struct TCase {
    const char* What;
    std::function<void(SystemReasonTest*)> Body;
    const char* Start;   // the engine's own text
    const char* Reason;  // what follows it
  };
  const TCase Cases[] = {
      {"a full file system",
       [](SystemReasonTest* T) {
         MountSmallFileSystem(T->Path, 256 << 10);
         T->CreateNotes();
         T->InsertNotes(100000);
       },
       "VXDB Engine Error # 9218 Error writing to table '", ": No space left on device"},
      {"a full file system while a restructure copies its new table from another one",
       [](SystemReasonTest* T) {
         MountSmallFileSystem(T->Path, 512 << 10);
         T->CreateNotes();
         T->InsertNotes(200);
         T->FillBut(16 << 10);
         T->AddToNotes();
       },
       "VXDB Engine Error # 9218 Error writing to table 'notes.DAT'", ": No space left on device"},
      {"a file-size limit (the engine ignores SIGXFSZ itself)",
       [](SystemReasonTest* T) {
         T->CreateNotes();
         const rlimit L{128 << 10, 128 << 10};
         setrlimit(RLIMIT_FSIZE, &L);
         T->InsertNotes(100000);
       },
       "VXDB Engine Error # 9218 Error writing to table '", ": File too large"},
      {"a read-only file system",
       [](SystemReasonTest* T) {
         MountSmallFileSystem(T->Path, 256 << 10);
         T->CreateNotes();
         T->InsertNotes(1);
         if (mount(nullptr, T->Path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
           throw TCannot{"no read-only remount: " + SystemErrorText(errno)};
         T->InsertNotes(1);
       },
       "VXDB Engine Error # 11013 Access denied to table 'notes.DAT'", ": Read-only file system"},
      {"table files without write permission",
       [](SystemReasonTest* T) {
         T->CreateNotes();
         for (const char* F : {"notes.DAT", "notes.IDX"}) chmod((T->Path + F).c_str(), 0444);
         // Root writes whatever the permissions say: the table is written by nobody instead.
         if (geteuid() == 0 &&
             (chmod(T->Path.c_str(), 0755) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
           throw TCannot{"cannot become nobody: " + SystemErrorText(errno)};
         T->InsertNotes(1);
       },
       "VXDB Engine Error # 11013 Access denied to table 'notes.DAT'", ": Permission denied"},
  };
  std::string Skipped;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Message = InChild([&] { C.Body(this); });
    TearDown();
    SetUp();
    if (Message.rfind("skip: ", 0) == 0) {
      Skipped += std::string(Skipped.empty() ? "" : "; ") + C.What + " (" + Message.substr(6) + ")";
      continue;
    }
    EXPECT_EQ(Message.rfind(C.Start, 0), 0u) << Message;
    const std::string Reason = C.Reason;
    EXPECT_TRUE(Message.size() > Reason.size() &&
                Message.compare(Message.size() - Reason.size(), Reason.size(), Reason) == 0)
        << Message;
  }
  if (!Skipped.empty()) GTEST_SKIP() << "not made here: " << Skipped;
}

}  // namespace
