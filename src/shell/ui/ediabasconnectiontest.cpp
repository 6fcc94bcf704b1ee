/*
 * Decides the connection test as a chain of early exits and makes real EDIABAS calls only at its
 * end. run() settles what can be told from the loaded module and the selection, asking the
 * caller's callback on a mismatch, then hands over to initialise(). That borrows the runner's
 * session, does one end, init, state, end cycle through the Api functions and gives the session
 * back. Each exit returns a Result holding the text to show.
 */
#include "shell/ui/ediabasconnectiontest.h"

#include "ediabas/ediabasimplementationstatus.h"
#include "ediabas/ediabassettings.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/ediabastext.h"

#include <QApplication>
#include <QCursor>

#include <cstring>

namespace {

const QString kTitle = QStringLiteral("Test connection");

// Shows the wait cursor while alive; every way out of the calls restores it.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Override cursors form a stack, so a copy would pop an entry that it never pushed.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString versionText(const EdiabasLoader::ModuleInfo& info)
{
    // An empty version is shown as a question mark, which keeps the line in the message from
    // looking cut off.
    return info.fileVersion.isEmpty() ? QStringLiteral("?") : info.fileVersion;
}

} // namespace

EdiabasConnectionTest::Api EdiabasConnectionTest::Api::accessLayer()
{
    Api api;
    api.init = [] { return apiInit(); };
    api.end = [] { apiEnd(); };
    api.state = [] { return apiState(); };
    // A null pointer becomes an empty string, so strlen() is never given null.
    api.errorText = [] {
        const char* text = apiErrorText();
        return text ? decodeEdiabasText(text, qsizetype(std::strlen(text))) : QString();
    };
    return api;
}

// The module info is a snapshot held by this object: a library mapped later is not noticed. The
// runner is not owned and has to outlive the calls to run().
EdiabasConnectionTest::EdiabasConnectionTest(QRunnerThread* runner,
                                             EdiabasLoader::ModuleInfo loaded, Api api)
    : m_runner(runner)
    , m_loaded(std::move(loaded))
    , m_api(std::move(api))
{
}

EdiabasConnectionTest::Result EdiabasConnectionTest::run(const QString& selected,
                                                         const Confirm& confirm) const
{
    using namespace EdiabasImplementationStatus;
    const bool selIsBmw = selected == QLatin1String(EdiabasSettings::kImplementationBmw);
    const QString selectedName = selectedDisplayName(selected);
    if (!m_loaded.loaded) {
        return { Outcome::NotLoaded, true, kTitle,
                 QStringLiteral("No api64.dll is currently loaded into this process.\n\n"
                                "Selected implementation: %1\n\n"
                                "Run an ECU job first (e.g. File → Detect ECU) so the DLL is "
                                "mapped, then try again.")
                     .arg(selectedName) };
    }
    const QString loadedName = implementationDisplayName(m_loaded.implementation);
    // Only the two known implementations can mismatch. BMW loaded with "ediabaslib" selected asks
    // the user; a loaded library of any other kind raises no question and ends as Reachable below.
    const bool mismatch
        = (m_loaded.implementation == EdiabasLoader::kImplementationBmw && !selIsBmw)
        || (m_loaded.implementation == EdiabasLoader::kImplementationEdiabasLib
            && selected != QLatin1String(EdiabasSettings::kImplementationEdiabasLib));
    if (mismatch) {
        const QString question
            = QStringLiteral("The currently loaded DLL (%1) does not match the selected "
                             "implementation (%2).\n\nTest the loaded DLL anyway?")
                  .arg(loadedName, selectedName);
        // A missing callback counts as a no, so a mismatch is never tested without consent.
        if (!confirm || !confirm(question))
            return { Outcome::Declined, false, kTitle, QString() };
    }
    // Goes by the loaded library, not the selected one. A user who confirms testing a loaded BMW
    // library while EdiabasLib is selected still ends here, with no EDIABAS call made.
    if (m_loaded.implementation != EdiabasLoader::kImplementationEdiabasLib) {
        return { Outcome::Reachable, false, kTitle,
                 QStringLiteral("EDIABAS DLL is loaded and reachable.\n\nImplementation: %1\n"
                                "Version: %2\nPath: %3\n\nHardware adapter test skipped — BMW "
                                "EDIABAS probes the adapter during apiInit() which can crash if "
                                "the adapter is not connected.")
                     .arg(loadedName, versionText(m_loaded), m_loaded.path) };
    }
    return initialise();
}

EdiabasConnectionTest::Result EdiabasConnectionTest::initialise() const
{
    int initResult = 0;
    int state = kApiError;
    QString error;
    {
        // The runner owns the session: the calls run only while it is lent to us.
        EdiabasSessionGuard guard(m_runner, m_timeoutMs);
        // No EDIABAS call has been made yet, so leaving here does not disturb whoever holds the
        // session.
        if (!guard.ok()) {
            return { Outcome::Busy, true, kTitle,
                     QStringLiteral("EDIABAS is in use by another tool, or the job runner is "
                                    "still in a job. Try the test again when it is free.") };
        }
        // Declared after the guard, so it is destroyed first: the cursor is restored before the
        // session goes back.
        WaitCursor cursor;
        // Ends whatever session is open, so that the init below starts from a closed state.
        m_api.end();
        initResult = m_api.init();
        // The state alone decides between Ready and Failed; the return value of init is only shown
        // in the message.
        state = m_api.state();
        // Asked for before the closing end(), while the failed attempt is still the current one.
        if (state != kApiReady)
            error = m_api.errorText();
        // Reached for success and failure alike, so the test's own session is closed before the
        // guard lets go.
        m_api.end();
    }
    const QString loadedName
        = EdiabasImplementationStatus::implementationDisplayName(m_loaded.implementation);
    if (state == kApiReady) {
        return { Outcome::Ready, false, kTitle,
                 QStringLiteral("EDIABAS initialized successfully.\n\nImplementation: %1\n"
                                "Version: %2\nPath: %3\napiInit returned: %4\napiState: APIREADY")
                     .arg(loadedName, versionText(m_loaded), m_loaded.path)
                     .arg(initResult) };
    }
    // The error text is filled in last, so a percent sequence inside it cannot be taken for a
    // placeholder.
    return { Outcome::Failed, true, kTitle,
             QStringLiteral("EDIABAS initialization failed.\n\nImplementation: %1\nVersion: %2\n"
                            "Path: %3\napiInit returned: %4\napiState: %5\nError: %6")
                 .arg(loadedName, versionText(m_loaded), m_loaded.path)
                 .arg(initResult)
                 .arg(state)
                 .arg(error) };
}
