/*
 * Rewrites one field's stored default in place by scanning a data file's field descriptors, which
 * sit after its header, and writing back the matching one.
 */
#include "dbengine/storage/tests/old_defaults.h"

#include <fstream>

#include "dbengine/storage/data_fields.h"
#include "dbengine/storage/data_file.h"
#include "dbengine/storage/table_file_owner.h"
#include "platform/core/sysutils.h"

bool StoreOldDefault(const std::string& DatPath, const std::string& Field, const std::string& Default) {
  std::fstream F(DatPath, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t H[kDataHeaderSize] = {};
  if (!F.read(reinterpret_cast<char*>(H), sizeof H)) return false;
  for (int I = 0; I < LoadU16(H + kDatFieldCount); ++I) {
    const std::streamoff At = kDataHeaderSize + std::streamoff{kFieldDescriptorSize} * I;
    TFieldDescriptor D;
    F.seekg(At);
    if (!F.read(reinterpret_cast<char*>(D.Bytes), kFieldDescriptorSize)) return false;
    if (Trim(D.Name()) != Field) continue;
    SetShortString(D.Bytes + kFieldDescDefaultOffset, 50, Default);
    // The read moved the position, so seek back to make the write replace this descriptor.
    F.seekp(At);
    return static_cast<bool>(F.write(reinterpret_cast<const char*>(D.Bytes), kFieldDescriptorSize));
  }
  return false;
}
