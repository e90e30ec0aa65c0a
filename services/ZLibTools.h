// Loading archive members into the objects that use them.
#pragma once

#include <string>

#include "platform/core/classes.h"
#include "platform/core/inifiles.h"
#include "services/ZLIBArchive.h"

// The largest tip or course script an archive member may inflate to. Both are small pages of a
// few kilobytes (the largest shipped is under 5 KB); one far larger is no page of the program's
// and would keep a busy program laying it out for seconds: it is refused before it is inflated.
constexpr std::uint64_t MaxPageMemberSize = 128u << 10;

// Extracts Member of the open Archive into a fresh memory stream at position 0 and hands it to
// Loader. Every failure (missing member, corrupt data, a member above MaxSize, a loader that
// throws) is swallowed and yields false; true when the loader returned.
bool ReadArchiveMember(const std::string& Member, TZLBArchive* Archive,
                       const TZLBArchive::TStreamLoader& Loader,
                       std::uint64_t MaxSize = TZLBArchive::NoSizeLimit);

// Opens ArchiveFile in a throw-away archive (errors of opening pass on; an empty name gives
// false), reads Member as ReadArchiveMember does, and closes the archive again.
bool OpenArchiveAndRead(const std::string& ArchiveFile, const std::string& Member,
                        const TZLBArchive::TStreamLoader& Loader);

// A text member (CP1250 lines, CR LF, LF or CR) into a string list, replacing its items.
// False, with the list untouched, when the member cannot be read (or is above MaxSize).
bool LoadStringsFromArchive(TStrings* Strings, const std::string& Member, TZLBArchive* Archive,
                            std::uint64_t MaxSize = TZLBArchive::NoSizeLimit);

// An ini member (CP1250) into Ini, replacing its content. False, with Ini untouched, when the
// member cannot be read.
bool LoadIniFromArchive(TMemIniFile* Ini, const std::string& Member, TZLBArchive* Archive);
