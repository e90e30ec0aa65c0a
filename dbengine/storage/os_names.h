// File names cross into the operating system here: engine names are CP1250 bytes, the file system
// takes UTF-8.
#pragma once

#include <sys/types.h>

#include <string>

// CP1250 name -> name for system calls.
std::string OsFileName(const std::string& Name);
// Name from the system (a directory entry) -> CP1250.
std::string EngineFileName(const std::string& OsName);
// The names of an account and of a group as the system's lists give them; the number where they
// give none.
std::string AccountName(uid_t Uid);
std::string GroupName(gid_t Gid);
