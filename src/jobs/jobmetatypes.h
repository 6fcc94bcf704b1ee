#pragma once

// Registers the job types under the names queued signals and QVariant use. Idempotent.
void registerJobMetaTypes();
