// demogen: turns the demo vehicle description into the demo ECU folder (one .prg file per
// unit, one .grp file per group and the module scan's assignment table), the stand-in scenario
// that answers their jobs and the module scan's identification, the ECU list file, the demo
// INPA installation from the scripts in the inpa folder beside the description, and the job
// simulation's data: a recorded run of the vehicle and the quantities file beside the
// description.
#include "demoinpa.h"
#include "demoprgbuilder.h"
#include "demoquantities.h"
#include "demorecording.h"
#include "demoscenariobuilder.h"
#include "description.h"
#include "vehicledescription.h"

#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A manifest names files inside its folder: plain names, or in the INPA tree one sub-folder
// deep; nothing that climbs out.
bool isManifestName(const QString& name, bool subFolders)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() > (subFolders ? 2 : 1))
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

void removeStaleFiles(const QDir& dir, const QSet<QString>& current, bool subFolders,
                      QTextStream& err)
{
    QFile manifest(dir.filePath(QLatin1String(kManifest)));
    if (!manifest.open(QIODevice::ReadOnly))
        return;
    const QStringList previous = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'));
    for (const QString& name : previous) {
        if (current.contains(name) || !isManifestName(name, subFolders))
            continue;
        if (!QFile::remove(dir.filePath(name)) && dir.exists(name))
            err << "demogen: cannot remove stale " << dir.filePath(name) << '\n';
    }
}

QByteArray manifestOf(const QSet<QString>& generated)
{
    QStringList names(generated.begin(), generated.end());
    names.sort();
    return names.join(QLatin1Char('\n')).toUtf8() + '\n';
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
    for (const demo::DemoEcu& ecu : vehicle.benchEcus)
        addEcuFile(ecu.fileName(), demo::prgWriterFor(ecu).toBytes());
    if (demo::hasAssignments(vehicle))
        addEcuFile(demo::assignmentFileName(), demo::assignmentWriterFor(vehicle).toBytes());
    outputs.append({ out.filePath(QStringLiteral("standin.json")), scenario });
    outputs.append({ out.filePath(QStringLiteral("eculist.txt")), ecuList });

    // The INPA installation, when the description has scripts beside it.
    const QDir inpaSources(QFileInfo(descriptionPath).dir().filePath(QStringLiteral("inpa")));
    const QDir inpaDir(out.filePath(QStringLiteral("inpa")));
    const bool withInpa = inpaSources.exists();
    QSet<QString> inpaGenerated;
    if (withInpa) {
        QList<demo::InpaFile> files;
        QStringList warnings;
        if (!demo::buildInpaInstallation(inpaSources.path(), vehicle, parsed, &files, &error,
                                         &warnings)) {
            err << "demogen: " << error << '\n';
            return 1;
        }
        for (const QString& warning : std::as_const(warnings))
            err << "demogen: warning: " << warning << '\n';
        for (const demo::InpaFile& f : files) {
            outputs.append({ inpaDir.filePath(f.path), f.bytes });
            inpaGenerated.insert(f.path);
        }
    }

    // The job simulation's data: the recorded run always, the quantities file when there is one.
    const QDir simDir(out.filePath(QStringLiteral("sim")));
    const QDir recordedDir(simDir.filePath(QStringLiteral("recorded")));
    QSet<QString> recordedGenerated;
    for (const demo::RecordedFile& f : demo::recordedRun(vehicle, parsed)) {
        outputs.append({ recordedDir.filePath(f.name), f.bytes });
        recordedGenerated.insert(f.name);
    }
    const QString quantities
        = QFileInfo(descriptionPath).dir().filePath(QStringLiteral("sim/quantities.json"));
    if (QFileInfo::exists(quantities)) {
        if (!demo::checkQuantities(quantities, vehicle, &error)) {
            err << "demogen: " << error << '\n';
            return 1;
        }
        QFile source(quantities);
        if (!source.open(QIODevice::ReadOnly)) {
            err << "demogen: " << quantities << ": " << source.errorString() << '\n';
            return 1;
        }
        outputs.append({ simDir.filePath(QStringLiteral("quantities.json")), source.readAll() });
    }

    if (!QDir().mkpath(ecuDir.path()) || !QDir().mkpath(recordedDir.path())) {
        err << "demogen: cannot create " << ecuDir.path() << " or " << recordedDir.path() << '\n';
        return 1;
    }
    removeStaleFiles(ecuDir, generated, false, err);
    outputs.append({ ecuDir.filePath(QLatin1String(kManifest)), manifestOf(generated) });
    removeStaleFiles(recordedDir, recordedGenerated, false, err);
    outputs.append(
        { recordedDir.filePath(QLatin1String(kManifest)), manifestOf(recordedGenerated) });
    if (withInpa) {
        for (const char* folder : { "CFGDAT", "SGDAT" }) {
            if (!QDir().mkpath(inpaDir.filePath(QLatin1String(folder)))) {
                err << "demogen: cannot create " << inpaDir.filePath(QLatin1String(folder)) << '\n';
                return 1;
            }
        }
        removeStaleFiles(inpaDir, inpaGenerated, true, err);
        outputs.append({ inpaDir.filePath(QLatin1String(kManifest)), manifestOf(inpaGenerated) });
    }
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
                               "writes <output folder>/ecu/*.prg and *.grp, standin.json, "
                               "eculist.txt, sim/recorded/, inpa/ from the scripts in the inpa "
                               "folder and sim/quantities.json from the one in the sim folder "
                               "beside the description\n";
        return 2;
    }
    return run(args.at(1), args.at(2));
}
