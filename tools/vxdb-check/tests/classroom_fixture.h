// A database folder of its own in /tmp with the application's tables, made as the creator makes a
// shared installation's (group 1); removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>

#include "dbengine/storage/data_cursor.h"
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

// Creates the table "notes" (ID auto-increment, primary; NAME; NOTE, a BLOB of 64-byte blocks)
// through C, which names no table yet, and leaves C with it closed and exclusive.
inline void CreateNotesTable(TDataCursor& C) {
  C.SetTableName("notes");
  C.SetExclusive(true);
  auto Field = [](const std::string& Name, uint8_t Type, uint8_t Size, uint8_t Sub, uint16_t Number) {
    std::array<uint8_t, 768> F{};
    reinterpret_cast<TFieldDescriptor*>(F.data())->SetName(Name);
    reinterpret_cast<TFieldDescriptor*>(F.data())->SetNumber(Number);
    F[kFieldDescTypeOffset] = Type;
    F[kFieldDescDeclaredSizeOffset] = Size;
    F[kFieldDescSubTypeOffset] = Sub;
    return F;
  };
  TCreateTableParams P;
  P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc, 1), Field("NAME", ftString, 20, 0, 2),
              Field("NOTE", ftBlob, 0, 0, 3)};
  std::array<uint8_t, 120> Primary{};
  Primary[kIndexDescUniqueOffset] = 1;
  StoreU16(Primary.data() + kIndexDescFieldNumbersOffset, 1);
  P.Indexes = {Primary};
  P.BlobBlockSize = 64;
  C.CreateTable(P);
}
