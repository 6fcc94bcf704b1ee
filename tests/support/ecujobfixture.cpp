/*
 * Writes a small set of ECU files with known contents below the current directory and opens the
 * job list window on them. The PRG files come from the real PRG writer, while the lists, the
 * custom jobs and the scan result are literal text. The entries are chosen for their edge cases:
 * names that differ only in case, missing fields, and a variant for which no PRG file is written.
 * The files have to be in place before the window is opened, because it reads its ECU list then.
 */
#include "support/ecujobfixture.h"

#include "ediabas/prgjobinfo.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "prgwriter/prgfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace testsupport::ecujobfixture {

namespace {

bool writeText(const QString& path, const QByteArray& content, QString* error)
{
    // Creates the missing parent folders first, as QFile does not make them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(content);
    return true;
}

} // namespace

QString longComment()
{
    // The 117 "c" fill indexes 0 to 116, "x" is at 117 and "&" at 118. Once escaped, "&amp;"
    // covers 118 to 122, so a cut after 120 characters would keep just "&a".
    return QString(117, QLatin1Char('c')) + QStringLiteral("x&y") + QString(10, QLatin1Char('z'));
}

bool writePrgFiles(QString* error)
{
    QDir().mkpath(QStringLiteral("ecu"));
    PrgFileWriter motor;
    motor.setDescription(QStringLiteral("ECU:Motor DME:test unit"));
    PrgJobInfo status;
    status.name = QStringLiteral("STATUS_LESEN");
    status.comments = { QStringLiteral("reads a status") };
    status.arguments = { { QStringLiteral("ARG"), QStringLiteral("string"), longComment() } };
    status.results = { { QStringLiteral("JOB_STATUS"), QStringLiteral("string"),
                         QStringLiteral("OKAY when done") } };
    motor.addJob(status);
    PrgJobInfo ident;
    ident.name = QStringLiteral("IDENT");
    ident.comments = { QStringLiteral("identification") };
    ident.results = { { QStringLiteral("ID_SG_ADR"), QStringLiteral("long"), QString() } };
    motor.addJob(ident);
    // One ID is written in hexadecimal and the other in decimal, so a reader of the table meets
    // both forms.
    motor.addTable(QStringLiteral("SG_FUNKTIONEN"), { "ARG", "ID", "RESULTNAME" },
                   { { "ARG_A", "0x10", "STAT_A" }, { "ARG_B", "20", "STAT_B" } });
    // Spelt unlike the list's "MOTOR", as installations and the demo have it: a reader that
    // took the name as given used to find no descriptions or tables.
    if (!motor.write(QStringLiteral("ecu/motor.prg"), error))
        return false;

    PrgFileWriter getriebe;
    getriebe.setDescription(QStringLiteral("ECU:GETRIEBE:gearbox"));
    PrgJobInfo gearIdent;
    // This job has a name only, without comments, arguments or results, unlike the IDENT of the
    // motor file.
    gearIdent.name = QStringLiteral("IDENT");
    getriebe.addJob(gearIdent);
    return getriebe.write(QStringLiteral("ecu/GETRIEBE.prg"), error);
}

QByteArray scanFile(const QString& vin, bool withGetriebe)
{
    // The array is left open here, so that the GETRIEBE entry can be added with its leading comma
    // before the bracket is closed. "motor" and "MOTOR" are the same variant in different case, at
    // different addresses.
    QByteArray modules = R"([
      {"variant": "motor", "address": "12", "label": "DME", "bus": "PT-CAN", "status": "present"},
      {"variant": "MOTOR", "address": "13", "label": "Other", "bus": "K-CAN", "status": "present"},
      {"variant": "NOPRG", "address": "40", "status": "present"},
      {"variant": "", "address": "41", "status": "present"})";
    // Either way GETRIEBE is listed; the flag decides whether it counts as present. It has no
    // address in both cases.
    if (withGetriebe)
        modules += R"(,
      {"variant": "GETRIEBE", "shortName": "getriebe", "status": "present"})";
    else
        modules += R"(,
      {"variant": "GETRIEBE", "status": "notPresent"})";
    modules += "\n    ]";
    return QByteArray(R"({"version": 1, "vehicles": [
  {"id": "x", "vehicle": {"vin": ")")
        + vin.toLatin1() + R"(", "series": "E90", "salesName": "330i"},
   "scannedAt": "2026-01-05T10:00:00", "mode": "quick", "modules": )"
        + modules + "}\n]}\n";
}

std::unique_ptr<EcuJobListWindow> openWindow(ToolHost* host)
{
    auto window
        = host ? std::make_unique<EcuJobListWindow>(*host) : std::make_unique<EcuJobListWindow>();
    window->show();
    // Each of the two waits has its own limit of 5 s. On a timeout the window is destroyed on
    // return.
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    if (!QTest::qWaitFor([&] { return window->isEcuListLoaded(); }, 5000))
        return nullptr;
    return window;
}

bool writeAll(QString* error)
{
    if (!writePrgFiles(error))
        return false;
    // The chain stops at the first file that fails, so the error text belongs to that one and the
    // later files are not written. The third custom job names its ECU "motor" in lower case, next
    // to two for "MOTOR".
    return writeText(QStringLiteral("jobs/eculist.txt"), "MOTOR\nGETRIEBE\n\n", error)
        && writeText(QStringLiteral("jobs/serialjobs/X_SERIAL.biv"),
                     "ECU:Serial box\nJOBNAME:READ_RPM\nJOBCOMMENT:Reads RPM\n"
                     "TELEGRAM:12050B031F\nRESULT:RPM\nRESULTTYPE:int\n",
                     error)
        && writeText(QStringLiteral("config/customjobs.xml"),
                     "<?xml version=\"1.0\"?>\n<customjobs>\n"
                     " <customjob ecu=\"MOTOR\"><jobname>STATUS_LESEN</jobname>"
                     "<virtualname>A_VIRT</virtualname><comment>Custom A</comment>"
                     "<argument>ARG;0x10;20</argument></customjob>\n"
                     " <customjob ecu=\"MOTOR\"><jobname>IDENT</jobname>"
                     "<virtualname>B_VIRT</virtualname><comment>Custom B</comment>"
                     "<argument></argument></customjob>\n"
                     " <customjob ecu=\"motor\"><jobname>IDENT</jobname>"
                     "<virtualname>C_VIRT</virtualname><comment>other case</comment>"
                     "<argument></argument></customjob>\n"
                     "</customjobs>\n",
                     error)
        && writeText(QStringLiteral("data/scanned_vehicles.json"),
                     scanFile(QLatin1String(kVin), false), error);
}

} // namespace testsupport::ecujobfixture
