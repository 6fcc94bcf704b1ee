/*
 * Turns the group into a settings key name and asks the credential store.
 */
#include "diagnostics/uploadcredentials.h"

#include "diagnostics/diagnosticssettings.h"
#include "platform/credentialstore.h"

QString uploadKey(const char* group)
{
    return CredentialStore::instance()->read(DiagnosticsSettings::keyName(group)).value;
}
