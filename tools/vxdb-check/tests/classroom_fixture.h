// A database folder of its own in /tmp with the application's tables, made as the creator makes a
// shared installation's (group 1); removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dbengine/storage/table_files.h"
#include "tools/vxdb-create/vxdb_schema.h"

class ClassroomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
    char Tmpl[] = "/tmp/vxclass.XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl), nullptr);
    Path = std::string(Tmpl) + "/";
    TVXDatabaseOptions O;
    O.SharedGroup = "1";
    CreateVXDatabase(Path, O);
  }
  void TearDown() override {
    std::error_code E;
    std::filesystem::remove_all(Path, E);
  }
  std::string Path;  // ends in a separator
};
