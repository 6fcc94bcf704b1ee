#pragma once

#include <QString>

// Reads string values below HKEY_LOCAL_MACHINE. The base reads the Windows registry through
// QSettings' native format; elsewhere there is no registry and every value reads as empty.
// Tests derive from it to feed their own values.
class RegistrySource
{
public:
    virtual ~RegistrySource();

    // keyPath is relative to "HKEY_LOCAL_MACHINE/", with "/" between key names. A missing key
    // or value gives an empty text.
    virtual QString value(const QString& keyPath, const QString& valueName) const;

    // The process's own registry; lives for the whole process.
    static const RegistrySource& system();
};
