#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// The standard CRC-32 (reflected 0xEDB88320); its table is built on first use.
uint32_t zipCrc32(const QByteArray& data);

// A ZIP archive of one entry named fileName: deflated when that makes it smaller, else stored.
// No data descriptor, extra fields, comment or ZIP64 records, so the data must stay below 4 GiB.
QByteArray LogZipWriter(const QString& fileName, const QByteArray& data, const QDateTime& modified);
