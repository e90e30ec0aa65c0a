// The database creator run as a program: each test has a temporary folder of its own (Root) whose
// "data" folder (Data) the creator is pointed at; removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dbengine/storage/table_files.h"

class CreatorFixture : public ::testing::Test {
 public:
  void SetUp() override {
    if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
    char Tmpl[] = "/tmp/vxdbc.XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl), nullptr);
    Root = Tmpl;
    Data = Root + "/data/";
  }
  void TearDown() override {
    std::error_code E;
    std::filesystem::remove_all(Root, E);
  }
  // The real tool; returns its exit status (-1 when it did not exit); its standard error goes to
  // Root/err.txt and to Err.
  int Run(const std::string& Args) {
    const std::string ErrFile = Root + "/err.txt";
    const int R = std::system((std::string(VXDB_CREATE_EXE) + " " + Args + " 2>" + ErrFile).c_str());
    std::ifstream In(ErrFile);
    Err.assign(std::istreambuf_iterator<char>(In), {});
    return WIFEXITED(R) ? WEXITSTATUS(R) : -1;
  }

  std::string Root, Data, Err;
};
