#pragma once

#include "translation/descriptioncache.h"

namespace testsupport {

// A translation as the user types it; the cache fills in the time.
inline DescriptionCache::Entry manualEntry(const QString& english)
{
    DescriptionCache::Entry entry;
    entry.english = english;
    entry.backend = QStringLiteral("manual");
    return entry;
}

} // namespace testsupport
