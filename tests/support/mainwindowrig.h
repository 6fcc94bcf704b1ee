#pragma once

#include "platform/credentialstore.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class MainWindow;
class QWidget;

namespace testsupport {

// What a test of the whole main window sets up once: the current folder (and so kovra.ini and
// the day databases) in a temporary folder, an in-memory credential store holding the phone
// link's pairing secret, and the stand-in EDIABAS library bound as the program binds it.
class MainWindowRig
{
public:
    static const QString& pairingSecret();
    // The main window as the program makes it, but with its phone link server on 127.0.0.1 at a
    // free port, and the server's discovery on loopback and off the LAN, whatever kovra.ini says:
    // a test takes no port of the user's. A start from the settings dialog takes the port it asks
    // for, on 127.0.0.1. storedPort, where given, gets the port the settings asked for. Needs no
    // set-up of the rig.
    static std::unique_ptr<MainWindow> makeWindow(const QStringList& arguments
                                                  = { QStringLiteral("Kovr0") },
                                                  quint16* storedPort = nullptr);

    // False with the reason when a step fails.
    bool setUp(QString* error);

    CredentialStore& credentials() { return *m_credentials; }
    StandinLibrary& standin() { return *m_standin; }

private:
    std::unique_ptr<TempWorkDir> m_workDir;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<StandinLibrary> m_standin;
};

// Empties kovra.ini for the next main window of the test and sets the MDI or the docking host.
// Ends the test run when the file cannot be emptied.
void freshMainWindowSettings(bool docking);

// The size a document frame asked for, as far as the documents area has room for it right of and
// below where it opened: a sub-window shrinks into the area at its first show, but not below its
// minimum. Other frames keep the size asked.
QSize sizeInArea(const QWidget* frame, const QSize& asked);

} // namespace testsupport
