/*
 * Turns translation messages into a compiled Qt catalogue that a test can load. One function
 * assembles the TS XML as bytes; the other stores such bytes through the temporary folder and runs
 * lconvert on them, handing any failure back as text.
 */
#include "support/jobtextcatalogue.h"

#include "support/tempworkdir.h"

#include <QLibraryInfo>
#include <QProcess>

namespace testsupport {

bool writeJobTextCatalogue(const TempWorkDir& work, const QByteArray& ts, QString* error,
                           const QString& name)
{
    const QString source = work.writeFile(name + QStringLiteral(".ts"), ts);
    // An empty path is how a failed write shows; stop here, as the converter would have no input.
    if (source.isEmpty()) {
        *error = QStringLiteral("cannot write the catalogue source");
        return false;
    }
    QProcess convert;
    // Merging stderr into stdout lets the readAll() below pick up the converter's complaints for
    // the error text.
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start(QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lconvert"),
                  { QStringLiteral("-i"), source, QStringLiteral("-o"),
                    work.filePath(name + QStringLiteral(".qm")) });
    // False covers both a converter that never started and one still running after 30 seconds.
    if (!convert.waitForFinished(30000)) {
        *error = convert.errorString();
        return false;
    }
    if (convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0) {
        *error = QString::fromLocal8Bit(convert.readAll());
        return false;
    }
    return true;
}

QByteArray catalogueSource(const QByteArray& context,
                           const QList<std::pair<QByteArray, QByteArray>>& messages)
{
    QByteArray ts = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                    "<TS version=\"2.1\" language=\"en_EN\">\n<context>\n    <name>"
        + context + "</name>\n";
    // Nothing is escaped here, so a text holding "&" or "<" must arrive as an XML entity.
    for (const auto& [source, translation] : messages)
        ts += "    <message><source>" + source + "</source><translation>" + translation
            + "</translation></message>\n";
    return ts + "</context>\n</TS>\n";
}

} // namespace testsupport
