/*
 * Redirects the home and configuration variables to a temporary folder and puts the saved values
 * back on destruction.
 */
#include "support/temphome.h"

namespace testsupport {

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    if (!m_dir.isValid())
        return;
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral(".config")).toLocal8Bit());
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    // An empty value differs from an unset variable, so one that was not set before is removed
    // again.
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace testsupport
