// The repair of a damaged index file against the engine's own load of the same rows, run by hand:
//
//   bench_index_repair [--rows=200000,3000000] [--dir=FOLDER]
//
// For each size a new database is made in FOLDER (the system's temporary folder by default) and
// its netstat table loaded as a school's year of exercises fills it: 30 students' exercises after
// each other, 35 key rows each, through the table component's Append, the fields set, Post, in one
// transaction (the load). Then the table's index file is cut at half, as a copy or a disk cut short
// leaves it, and the check tool repairs the table (the repair: the check that finds the damage,
// the copy of the table's files, the index made anew from the records, the check of the new files
// and their putting in place). The index build alone (RebuildIndexes on a copy of the damaged
// files) is timed too. Reported per size: seconds of the load, of the repair and of the build,
// microseconds per row of each, and the repair's multiple of the load.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_measure.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/table_files.h"
#include "tools/vxdb-check/db_check.h"
#include "tools/vxdb-create/vxdb_schema.h"

// The load, in a file of its own (the components' field types and the engine's share names).
double LoadNetstat(const std::string& Folder, long Rows);

namespace {

using vxbench::Ms;
using vxbench::ParseList;
using vxbench::TClock;

void CutInHalf(const std::string& File) {
  std::filesystem::resize_file(File, std::filesystem::file_size(File) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> Sizes = {200000, 3000000};
  std::string Base = std::filesystem::temp_directory_path().string();
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A.rfind("--rows=", 0) == 0) {
      Sizes = ParseList(A.substr(7));
    } else if (A.rfind("--dir=", 0) == 0) {
      Base = A.substr(6);
    } else {
      std::fprintf(stderr, "usage: bench_index_repair [--rows=200000,3000000] [--dir=FOLDER]\n");
      return 2;
    }
  }
  if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
  std::printf("%9s %9s %9s %9s %9s %9s %9s %8s\n", "rows", "load s", "repair s", "build s", "load us",
              "repair us", "build us", "repair/load");
  for (long Rows : Sizes) {
    std::string Tmpl = Base + "/vxrepair.XXXXXX";
    if (mkdtemp(Tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    const std::string Folder = Tmpl + "/";
    TVXDatabaseOptions O;
    O.SharedGroup = "1";
    CreateVXDatabase(Folder, O);
    const double LoadMs = LoadNetstat(Folder, Rows);
    CutInHalf(Folder + "netstat.IDX");

    // The index build alone, on a copy of the damaged files.
    const std::string Copy = Tmpl + "-copy/";
    std::filesystem::create_directory(Copy);
    for (const char* Ext : {".DAT", ".IDX"})
      std::filesystem::copy_file(Folder + "netstat" + Ext, Copy + "netstat" + Ext);
    double BuildMs = 0;
    {
      auto S = std::make_unique<TDataSession>();
      S->SetPrivateDir(Copy);
      TDataDirectory* D = S->OpenDirectory("copy", Copy);
      const auto T0 = TClock::now();
      RebuildIndexes(D, "netstat");
      BuildMs = Ms(T0, TClock::now());
    }

    TCheckOptions C;
    C.Repair = true;
    C.Directory = Folder;
    C.Tables = {"netstat"};
    std::ostringstream Out;
    const auto T0 = TClock::now();
    const int Status = RunCheck(C, Out, Out);
    const double RepairMs = Ms(T0, TClock::now());
    if (Status != kCheckSound ||
        Out.str().find("netstat: repaired: " + std::to_string(Rows) + " records kept") == std::string::npos) {
      std::fprintf(stderr, "the repair did not keep every row (status %d):\n%s", Status, Out.str().c_str());
      return 1;
    }
    const double N = static_cast<double>(Rows);
    std::printf("%9ld %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f %8.1fx\n", Rows, LoadMs / 1000, RepairMs / 1000,
                BuildMs / 1000, LoadMs * 1000 / N, RepairMs * 1000 / N, BuildMs * 1000 / N,
                RepairMs / LoadMs);
    std::fflush(stdout);
    std::error_code E;
    std::filesystem::remove_all(Folder, E);
    std::filesystem::remove_all(Copy, E);
  }
  return 0;
}
