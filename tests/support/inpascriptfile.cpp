/*
 * Writes assembled scripts to disk for tests that need a real file, and resets the process-wide
 * session between them.
 */
#include "support/inpascriptfile.h"

#include "inpa/inparealsession.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "support/testfiles.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace testsupport {

// For the function "text" and the one text "a" the result is: frame|load const "a"|call sys text|.
// The final '|' lets calls be joined by plain concatenation.
QString inpaSysCall(const QString& function, const QStringList& texts)
{
    QString out = QStringLiteral("frame|");
    for (const QString& text : texts)
        out += QStringLiteral("load const \"%1\"|").arg(text);
    return out + QStringLiteral("call sys ") + function + QLatin1Char('|');
}

QString writeInpaScript(const QString& path, const QString& source)
{
    QString text = source;
    text.replace(QLatin1Char('|'), QLatin1Char('\n'));
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(text.toStdString());
    if (!writeBytes(
            path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))))
        return {};
    return path;
}

void resetInpaRealSession()
{
    InpaRealSession& session = InpaRealSession::instance();
    // Closes the session before the remaining state is cleared. The runner is only forgotten here,
    // not deleted.
    session.closeRealSessionIfOpen();
    session.activeRunner = nullptr;
    session.jobPending = false;
    session.lastJobText.clear();
    session.lastBinaryResult.clear();
}

} // namespace testsupport
