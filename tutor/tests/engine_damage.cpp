// The engine's own error for a damaged table file, apart from the fixture: the engine's error codes
// and the dataset layer's resource texts share names.
#include "dbengine/storage/engine_errors.h"
#include "tutor/tests/install_fixture.h"

void RaiseTableDamage(const std::string& TableFile) {
  RaiseEngineError(ecRecordsCorrupt, TableFile);
}
