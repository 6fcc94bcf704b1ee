#pragma once

// Registers the scan records and their lists under the names queued signals and QVariant use.
// Idempotent.
void registerModuleScanMetaTypes();
