#pragma once

#include "platform/credentialstore.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"

#include <QString>

#include <memory>

namespace testsupport {

// What a test of the whole main window sets up once: the current folder (and so kovra.ini and
// the day databases) in a temporary folder, an in-memory credential store holding the phone
// link's pairing secret, and the stand-in EDIABAS library bound as the program binds it.
class MainWindowRig
{
public:
    static const QString& pairingSecret();

    // False with the reason when a step fails.
    bool setUp(QString* error);

    CredentialStore& credentials() { return *m_credentials; }
    StandinLibrary& standin() { return *m_standin; }

private:
    std::unique_ptr<TempWorkDir> m_workDir;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<StandinLibrary> m_standin;
};

// Empties kovra.ini for the next main window of the test and gives it what every test window
// needs: the phone link on 127.0.0.1 at a free port, and the MDI or the docking host. Ends the
// test run when the file cannot be emptied.
void freshMainWindowSettings(bool docking);

} // namespace testsupport
