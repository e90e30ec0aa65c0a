/*
 * Carries names across the system boundary: file names go from CP1250 bytes to UTF-8 and back, and
 * account and group numbers become names. A failed lookup, including one whose entry overflows the
 * 4096-byte buffer, yields the number as text.
 */
#include "dbengine/storage/os_names.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

#include "platform/core/cp1250.h"

std::string OsFileName(const std::string& Name) {
  return Cp1250ToUtf8(Name);
}

std::string EngineFileName(const std::string& OsName) {
  // A name that is not valid UTF-8 is taken byte for byte.
  return IsValidUtf8(OsName) ? Utf8ToCp1250(OsName) : OsName;
}

std::string AccountName(uid_t Uid) {
  struct passwd P, *Found = nullptr;
  std::vector<char> Buf(4096);
  if (getpwuid_r(Uid, &P, Buf.data(), Buf.size(), &Found) == 0 && Found != nullptr) return P.pw_name;
  return std::to_string(Uid);
}

std::string GroupName(gid_t Gid) {
  struct group G, *Found = nullptr;
  std::vector<char> Buf(4096);
  if (getgrgid_r(Gid, &G, Buf.data(), Buf.size(), &Found) == 0 && Found != nullptr) return G.gr_name;
  return std::to_string(Gid);
}
