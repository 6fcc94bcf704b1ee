// demogen: turns the demo vehicle description into the demo ECU folder (one .prg file per
// unit, one .grp file per group and the module scan's assignment table), the stand-in scenario
// that answers their jobs and the module scan's identification, and the ECU list file.
#include "demoprgbuilder.h"
#include "demoscenariobuilder.h"
#include "description.h"
#include "vehicledescription.h"

#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTextStream>

namespace {

// Names of the files this tool wrote last time, so it removes only its own stale ones.
constexpr char kManifest[] = ".demogen-files";

struct Output
{
    QString path;
    QByteArray bytes;
};

bool save(const Output& out, QString* error)
{
    QString reason;
    if (!WholeFile::write(out.path, out.bytes, &reason)) {
        *error = QStringLiteral("%1: %2").arg(out.path, reason);
        return false;
    }
    return true;
}

void removeStaleFiles(const QDir& ecuDir, const QSet<QString>& current, QTextStream& err)
{
    QFile manifest(ecuDir.filePath(QLatin1String(kManifest)));
    if (!manifest.open(QIODevice::ReadOnly))
        return;
    const QStringList previous = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'));
    for (const QString& name : previous) {
        if (name.isEmpty() || current.contains(name) || name.contains(QLatin1Char('/')))
            continue;
        if (!QFile::remove(ecuDir.filePath(name)) && ecuDir.exists(name))
            err << "demogen: cannot remove stale " << ecuDir.filePath(name) << '\n';
    }
}

int run(const QString& descriptionPath, const QString& outputPath)
{
    QTextStream err(stderr);
    QFile file(descriptionPath);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "demogen: " << descriptionPath << ": " << file.errorString() << '\n';
        return 1;
    }
    demo::VehicleDescription vehicle;
    QString error;
    if (!demo::VehicleDescription::parse(file.readAll(), vehicle, &error)) {
        err << "demogen: " << descriptionPath << ": " << error << '\n';
        return 1;
    }

    // Everything is built and checked before the first file is written, so a bad description
    // leaves the previous output whole.
    const QByteArray scenario
        = QJsonDocument(demo::standinScenario(vehicle)).toJson(QJsonDocument::Indented);
    standin::Description parsed;
    if (!standin::parseDescription(scenario, parsed, &error)) {
        err << "demogen: " << descriptionPath << ": the stand-in refuses the scenario: " << error
            << '\n';
        return 1;
    }
    const QDir out(outputPath);
    const QDir ecuDir(out.filePath(QStringLiteral("ecu")));
    QList<Output> outputs;
    QSet<QString> generated; // names in the ECU folder
    const auto addEcuFile = [&](const QString& name, const QByteArray& bytes) {
        outputs.append({ ecuDir.filePath(name), bytes });
        generated.insert(name);
    };
    QByteArray ecuList;
    for (const demo::DemoEcu& ecu : vehicle.ecus) {
        addEcuFile(ecu.fileName(), demo::prgWriterFor(ecu).toBytes());
        if (!ecu.group.isEmpty())
            addEcuFile(ecu.groupFileName(), demo::groupWriterFor(ecu).toBytes());
        ecuList += ecu.name.toUtf8() + '\n';
    }
    if (demo::hasAssignments(vehicle))
        addEcuFile(demo::assignmentFileName(), demo::assignmentWriterFor(vehicle).toBytes());
    outputs.append({ out.filePath(QStringLiteral("standin.json")), scenario });
    outputs.append({ out.filePath(QStringLiteral("eculist.txt")), ecuList });

    if (!QDir().mkpath(ecuDir.path())) {
        err << "demogen: cannot create " << ecuDir.path() << '\n';
        return 1;
    }
    removeStaleFiles(ecuDir, generated, err);
    QStringList names(generated.begin(), generated.end());
    names.sort();
    outputs.append({ ecuDir.filePath(QLatin1String(kManifest)),
                     names.join(QLatin1Char('\n')).toUtf8() + '\n' });
    for (const Output& o : outputs) {
        if (!save(o, &error)) {
            err << "demogen: " << error << '\n';
            return 1;
        }
    }
    QTextStream(stdout) << "demogen: " << vehicle.ecus.size() << " control units written to "
                        << QDir::toNativeSeparators(out.absolutePath()) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: demogen <vehicle description .json> <output folder>\n"
                               "writes <output folder>/ecu/*.prg and *.grp, standin.json and "
                               "eculist.txt\n";
        return 2;
    }
    return run(args.at(1), args.at(2));
}
