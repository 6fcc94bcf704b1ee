/*
 * Separates the cost of the scan logic from the cost of the jobs it issues, by recording the jobs
 * of a scan and replaying them without it. The engine half does this in memory: TableRunner both
 * answers the jobs and records them. The scanner half learns its jobs from log lines, which
 * JobRecorder collects on the scan's side and hands over between scans. main attaches the recorder
 * before anything runs, prints the engine figures first and returns 1 if the scanner half cannot
 * be set up or replayed.
 */
#include "benchsupport.h"

#include "ediabas/prgutils.h"
#include "jobs/ediabassessionguard.h"
#include "modulescan/ecutopology.h"
#include "modulescan/ediabasapijobrunner.h"
#include "modulescan/modulescanconfig.h"
#include "modulescan/modulescanengine.h"
#include "modulescan/modulescanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <utility>

// Two parts. First the module scan engine's own cost for a 60-module vehicle, over a runner that
// answers every job at once from a table, beside the cost of making the same runner calls without
// the engine. Then the whole scanner on its thread, with its own EDIABAS session on the stand-in,
// over a 60-unit vehicle that the demo generator turns into files, beside the same jobs replayed
// through one bare EDIABAS job runner. Log lines are formatted at INFO, as in the program, and
// dropped.
namespace {

constexpr int kModules = 60;
constexpr int kSilent = 5; // listed in the SVT but missing from the broadcast
constexpr int kGroupFiles = 300;
constexpr int kRounds = 200;

QList<CJobResult> results(std::initializer_list<std::pair<const char*, QString>> values)
{
    QList<CJobResult> list;
    for (const auto& [name, text] : values) {
        CJobResult r;
        r.name = name;
        r.format = CJobResult::FormatText;
        r.text = text;
        list.append(r);
    }
    return list;
}

// Set 0 is inserted empty and the given sets follow from key 1, so ok({ a, b }) yields keys 0, 1
// and 2.
JobOutcome ok(const QList<QList<CJobResult>>& sets)
{
    JobOutcome outcome(JobOutcome::OK, QString());
    outcome.resultSets.insert(0, {});
    for (int i = 0; i < sets.size(); ++i)
        outcome.resultSets.insert(i + 1, sets.at(i));
    return outcome;
}

// Upper-case hex of at least two digits: 1 becomes 01, 60 becomes 3C.
QString hex(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Answers come from a hash keyed by the text sgbd/job(args), so a lookup costs little next to the
// engine's work. The timeout is ignored and nothing is ever cancelled.
class TableRunner : public EdiabasJobRunner
{
public:
    JobOutcome run(const QString& sgbd, const QString& job, const QString& args, int) override
    {
        ++calls;
        if (record)
            recorded.append({ sgbd, job, args });
        return answers.value(
            sgbd + QLatin1Char('/') + job + QLatin1Char('(') + args + QLatin1Char(')'), missing);
    }
    bool isCancelled() override { return false; }
    QString configValue(const QString& name) override
    {
        return name == QLatin1String("Interface") ? QStringLiteral("ENET") : QString();
    }

    // The key has to be put together exactly as in run(), or the entry is never found:
    // fzgident/GM_LESEN_TYPSCHLUESSEL(8E1C) for a job with an argument, empty brackets for one
    // without.
    void answer(const QString& sgbd, const QString& job, const JobOutcome& outcome,
                const QString& args = QString())
    {
        answers.insert(sgbd + QLatin1Char('/') + job + QLatin1Char('(') + args + QLatin1Char(')'),
                       outcome);
    }

    QHash<QString, JobOutcome> answers;
    // Returned for each key without an entry, so an unknown job looks like a module that does not
    // respond.
    JobOutcome missing{ JobOutcome::ERROR, QStringLiteral("IFH-0009: no response") };
    // While set, run() also appends each call to recorded, in call order; the counter runs
    // regardless.
    bool record = false;
    QList<std::array<QString, 3>> recorded;
    qint64 calls = 0;
};

// A UDS vehicle that identifies itself; every module also has a group file that answers a probe.
void describeVehicle(TableRunner& runner, QStringList& groupFiles,
                     QList<AssignmentEntry>& assignments)
{
    runner.answer("zgw_01", "STATUS_VIN_LESEN",
                  ok({ results({ { "STAT_VIN", QStringLiteral("WBA8E1C55GK123456") } }) }));
    // The argument is characters 4 to 7 of the VIN above: WBA, then 8E1C. Changing one without the
    // other makes a lookup by that VIN end in the missing answer.
    runner.answer("fzgident", "GM_LESEN_TYPSCHLUESSEL",
                  ok({ results({ { "BR_TXT", QStringLiteral("F30") },
                                 { "VERK_TXT", QStringLiteral("320i") } }) }),
                  "8E1C");
    runner.answer("zgw_01", "STATUS_VCM_GET_FA",
                  ok({ results({ { "STAT_BAUREIHE", QStringLiteral("F030") },
                                 { "STAT_SALAPA", QStringLiteral("205,302,430") } }) }));
    runner.answer("zgw_01", "STATUS_VCM_I_STUFE_LESEN",
                  ok({ results({ { "STAT_I_STUFE_WERK", QStringLiteral("F020-13-07-500") } }) }));

    QList<QList<CJobResult>> broadcast;
    QList<QList<CJobResult>> svt;
    // Module 0 has address 01, variant ECU_01 and group G_MOD01; module 59 ends in 3C. Since i
    // starts at 0, the first kSilent modules are the ones left out of the broadcast, which leaves
    // 55 in it and 60 in the SVT.
    for (int i = 0; i < kModules; ++i) {
        const QString address = hex(i + 1);
        const QString variant = QStringLiteral("ECU_%1").arg(address);
        const QString group = QStringLiteral("G_MOD%1").arg(address);
        if (i >= kSilent)
            broadcast.append(results({ { "ECU_ADR", address },
                                       { "ECU_SGBD", variant },
                                       { "JOB_STATUS", QStringLiteral("OKAY") } }));
        svt.append(
            results({ { "STAT_SG_DIAG_ADRESSE", address }, { "STAT_SG_NAME_TEXT", variant } }));
        groupFiles << group;
        assignments.append({ address, QString(), group, QString(), QString() });
        runner.answer(
            group, "INITIALISIERUNG",
            ok({ results({ { "VARIANTE", variant }, { "JOB_STATUS", QStringLiteral("OKAY") } }) }));
        runner.answer(group, "IDENT",
                      ok({ results({ { "ID_BMW_NR", QStringLiteral("7 560 990") },
                                     { "ID_SW_NR", QStringLiteral("SW 4711") } }) }));
    }
    runner.answer("f01", "IDENT_FUNKTIONAL", ok(broadcast), "ALL");
    runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_ALL", ok(svt));
    runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_K_CAN", ok(svt.mid(0, kModules / 2)));
    // Pads the list to its full size with names that have no answers: 60 real groups plus D_X000
    // to D_X239 make 300. The loop ends on the list's size, i only numbers the names.
    for (int i = 0; groupFiles.size() < kGroupFiles; ++i)
        groupFiles << QStringLiteral("D_X%1").arg(i, 3, 10, QLatin1Char('0'));
    groupFiles.sort();
}

// Times and job count are means per round; modules is the count from the last round.
struct Figures
{
    double scanMs = 0;
    double bareMs = 0;
    qint64 jobs = 0;
    int modules = 0;
};

// Building the vehicle, the configuration and the topology stays outside the clock. Constructing
// the engine and copying its assignments and topology are inside, once per round.
Figures measure(ModuleScanEngine::Mode mode)
{
    TableRunner runner;
    QStringList groupFiles;
    QList<AssignmentEntry> assignments;
    describeVehicle(runner, groupFiles, assignments);
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    const EcuTopology topology = EcuTopology::builtInDefaults();

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kRounds; ++round) {
        // The engine gets pointers to the runner, the configuration and the group list, so these
        // have to outlive it. A fresh engine per round carries no state over from the previous
        // scan.
        ModuleScanEngine engine(&runner, &config, &groupFiles);
        engine.udsAssignments = assignments;
        engine.topology = topology;
        // One recorded round is enough for the replay, and the cost of recording touches only one
        // of the 200 timed rounds.
        runner.record = round == 0;
        figures.modules = static_cast<int>(engine.run(mode, VehicleInfo()).modules.size());
    }
    figures.scanMs = double(clock.nsecsElapsed()) / 1e6 / kRounds;
    // Has to be read before the replay, which goes through the same run() and raises the counter
    // further.
    figures.jobs = runner.calls / kRounds;

    // Without this a replay following a single recorded round would append to the recording again
    // and time that as well.
    runner.record = false;
    const QList<std::array<QString, 3>> calls = runner.recorded;
    clock.restart();
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [sgbd, job, args] : calls)
            runner.run(sgbd, job, args, 0);
    }
    figures.bareMs = double(clock.nsecsElapsed()) / 1e6 / kRounds;
    return figures;
}

void printEngineFigures()
{
    // The engine's share per job is the difference of the two times: 2.0 ms per scan, 0.5 ms for
    // the bare calls and 300 jobs give 1.5 * 1000 / 300 = 5 us. A count of zero jobs prints 0
    // instead of dividing.
    for (const ModuleScanEngine::Mode mode : { ModuleScanEngine::Quick, ModuleScanEngine::Full }) {
        const Figures f = measure(mode);
        std::printf("module scan %s, %d-module UDS vehicle, %d group files: %.3f ms per scan "
                    "(%lld jobs, %d modules kept); the same runner calls alone: %.3f ms "
                    "(engine %.1f us per job)\n",
                    qPrintable(ModuleScanEngine::modeName(mode)), kModules, kGroupFiles, f.scanMs,
                    f.jobs, f.modules, f.bareMs,
                    f.jobs > 0 ? (f.scanMs - f.bareMs) * 1000.0 / double(f.jobs) : 0.0);
    }
}

// The whole scanner.

#ifndef KOVR0_DEMOGEN
#define KOVR0_DEMOGEN ""
#endif

constexpr int kUnits = 60;
constexpr int kScanRounds = 3;
constexpr int kReplayRounds = 20;
// Printed beside the measured wall time only; a slower scan does not change the exit code.
constexpr int kTargetMs = 10000;
constexpr int kJobTimeoutMs = 10000;

using Job = std::array<QString, 3>; // sgbd, job, argument

// Collects the jobs the scan's EDIABAS runner reports ("<< sgbd/job(args) OK in ..."), so the
// same sequence can be replayed without the scanner.
class JobRecorder : public log4cplus::Appender
{
public:
    // log4cplus wants destructorImpl called from the derived destructor, because it calls the
    // virtual close(), which the base destructor could no longer dispatch to this class.
    ~JobRecorder() override { destructorImpl(); }
    void close() override { }

    // Returns the jobs logged since the previous call and empties the buffer, so a call whose
    // result is dropped serves as a reset. Parsing happens here and not in append(), which keeps
    // the regular expression out of the timed scan.
    QList<Job> take()
    {
        QMutexLocker lock(&m_mutex);
        QList<Job> jobs;
        // A line starting "<< D_U00/IDENT() OK in " yields D_U00, IDENT and an empty argument.
        // Failed jobs, logged as an upper-case word and "after", match too, so the replay includes
        // them. The argument group is greedy and may itself contain brackets.
        static const QRegularExpression kLine(
            QStringLiteral("^<< ([^/]*)/([^(]*)\\((.*)\\) (OK in|[A-Z]+ after) "));
        for (const QString& line : std::as_const(m_lines)) {
            const QRegularExpressionMatch m = kLine.match(line);
            if (m.hasMatch())
                jobs.append({ m.captured(1), m.captured(2), m.captured(3) });
        }
        m_lines.clear();
        return jobs;
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        // An appender also receives the events of loggers below the one it is attached to, so the
        // name is compared exactly.
        if (event.getLoggerName() != "modulescan.job")
            return;
        const std::string& message = event.getMessage();
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test that does not scan the message.
        if (message.rfind("<< ", 0) != 0)
            return;
        QMutexLocker lock(&m_mutex);
        m_lines.append(QString::fromStdString(message));
    }

private:
    // Guards m_lines, which the scan's thread appends to and the main thread takes from.
    QMutex m_mutex;
    QStringList m_lines;
};

QJsonObject textResult(const char* name, const QString& value)
{
    return { { "name", QLatin1String(name) }, { "type", "string" }, { "value", value } };
}

// U00 to U59 in the demo description format: each with a group, an address, INITIALISIERUNG and
// IDENT; the generator adds the VIN, the type key and the functional answer listing all of them.
QByteArray syntheticVehicle()
{
    QJsonArray ecus;
    for (int i = 0; i < kUnits; ++i) {
        // Unit 0 is U00 in group D_U00 at address 01, unit 59 is U59 at 3c. Addresses start at 1,
        // and unlike hex() above the digits stay lower case.
        const QString name = QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0'));
        const QJsonArray jobs{
            QJsonObject{ { "name", "INITIALISIERUNG" },
                         { "results",
                           QJsonArray{ QJsonObject{
                               { "name", "DONE" }, { "type", "int" }, { "value", 1 } } } } },
            QJsonObject{ { "name", "IDENT" },
                         { "results",
                           QJsonArray{ textResult("ID_BMW_NR", QStringLiteral("75%1").arg(i)),
                                       textResult("ID_LIEF_TEXT", QStringLiteral("Bench")) } } },
        };
        ecus.append(
            QJsonObject{ { "name", name },
                         { "group", QStringLiteral("D_") + name },
                         { "address", QStringLiteral("%1").arg(i + 1, 2, 16, QLatin1Char('0')) },
                         { "description", QStringLiteral("Steuergeraet ") + name },
                         { "jobs", jobs } });
    }
    const QJsonObject vehicle{ { "series", "E90" },
                               { "name", "Bench 60" },
                               { "engine", "N54" },
                               { "generation", "E89X" },
                               { "vin", "WBAPM71090A123456" } };
    const QJsonObject root{ { "format", 1 }, { "vehicle", vehicle }, { "ecus", ecus } };
    return QJsonDocument(root).toJson();
}

// Writes the description, lets the generator fill the demo folder below work, and returns the text
// of the scenario it wrote. On failure it prints a message and returns false, leaving standinJson
// untouched.
bool generateVehicle(const QTemporaryDir& work, QString& standinJson)
{
    const QString description = work.filePath(QStringLiteral("vehicle60.json"));
    QFile file(description);
    if (!file.open(QIODevice::WriteOnly) || file.write(syntheticVehicle()) < 0) {
        std::fprintf(stderr, "cannot write the vehicle description\n");
        return false;
    }
    // Flushes the buffered text to disk before another process reads it.
    file.close();
    if (QStringLiteral(KOVR0_DEMOGEN).isEmpty()) {
        std::fprintf(stderr, "built without the demo generator\n");
        return false;
    }
    QProcess demogen;
    demogen.start(QStringLiteral(KOVR0_DEMOGEN),
                  { description, work.filePath(QStringLiteral("demo")) });
    // waitForFinished also returns false when the program could not be started or runs longer than
    // 60 s. The exit status and code are looked at only after it has returned true.
    if (!demogen.waitForFinished(60000) || demogen.exitStatus() != QProcess::NormalExit
        || demogen.exitCode() != 0) {
        std::fprintf(stderr, "demogen failed: %s\n", demogen.readAllStandardError().constData());
        return false;
    }
    QFile scenario(work.filePath(QStringLiteral("demo/standin.json")));
    if (!scenario.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no scenario written\n");
        return false;
    }
    standinJson = QString::fromUtf8(scenario.readAll());
    return true;
}

struct ScanFigures
{
    double wallMs = 0; // start of the thread to the finished signal on this thread, per scan
    int modules = 0;
    QList<Job> jobs; // of the last scan
};

// Each round builds its own guard, thread and scanner, so each scan includes opening its session.
// The guard is declared first and therefore destroyed last, once the thread has ended.
ScanFigures measureScanner(ModuleScanEngine::Mode mode, JobRecorder& recorder)
{
    ScanFigures figures;
    for (int round = 0; round < kScanRounds; ++round) {
        EdiabasSessionGuard guard(nullptr, 3000);
        QThread thread;
        // Created without a parent, since Qt refuses to move an object with a parent to another
        // thread. The deleteLater connection on the thread's finished signal is what frees it.
        auto* scanner = new ModuleScanner(mode);
        scanner->moveToThread(&thread);
        QObject context;
        QEventLoop loop;
        QElapsedTimer clock;
        QObject::connect(&thread, &QThread::started, scanner, &ModuleScanner::detect);
        QObject::connect(&thread, &QThread::finished, scanner, &QObject::deleteLater);
        // The loop waits for the end of the thread, not of the scan. The quit is queued to this
        // thread, so it is not lost even if the scan ends before exec() starts.
        QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        // The context object lives on this thread, so the lambda is queued here and the delivery
        // counts into the wall time. Without it the lambda would run on the scanner's thread and
        // write figures from there.
        QObject::connect(scanner, &ModuleScanner::finished, &context, [&](int found, int, bool) {
            figures.wallMs += double(clock.nsecsElapsed()) / 1e6;
            figures.modules = found;
            thread.quit();
        });
        // Drops lines left from earlier work, so that the take() after the scan returns this
        // round's jobs alone.
        recorder.take();
        clock.start();
        thread.start();
        loop.exec();
        // Destroying a QThread that still runs aborts the program. Waiting also means the scan's
        // last log lines are in before the jobs are taken.
        thread.wait();
        figures.jobs = recorder.take();
    }
    figures.wallMs /= kScanRounds;
    return figures;
}

// The same jobs straight through one runner on an open session: what EDIABAS itself costs.
double replayMs(const QList<Job>& jobs, double& openMs)
{
    EdiabasSessionGuard guard(nullptr, 3000);
    EdiabasApiJobRunner runner({});
    QElapsedTimer clock;
    clock.start();
    // A negative result tells the caller that no session was opened. On success the opening time
    // goes to openMs, apart from the mean of the replays.
    if (!runner.open())
        return -1;
    openMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    for (int round = 0; round < kReplayRounds; ++round) {
        for (const auto& [sgbd, job, args] : jobs)
            runner.run(sgbd, job, args, kJobTimeoutMs);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6 / kReplayRounds;
    runner.close();
    return ms;
}

// The steps depend on each other from left to right: the generator writes below work, and binding
// needs the scenario text it returned. The temporary folder lasts until this function returns, so
// the scans and replays have to happen inside it.
bool printScannerFigures(int argc, char** argv, JobRecorder& recorder)
{
    QTemporaryDir work;
    QString scenario;
    if (!benchsupport::enterFolder(work) || !generateVehicle(work, scenario)
        || !benchsupport::bindStandin(argc, argv, work, scenario.toUtf8()))
        return false;
    // As an installation's folder is: unchanged for a while, so its listing is trusted (a folder
    // changed in the last seconds is listed again for every name it lacks).
    const QString ecuFolder = work.filePath(QStringLiteral("demo/ecu"));
    std::error_code error;
    std::filesystem::last_write_time(
        ecuFolder.toStdString(),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), error);
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = ecuFolder;
    PRGUtils::resolveEcuPath(inputs);

    const ScanFigures full = measureScanner(ModuleScanEngine::Full, recorder);
    const ScanFigures quick = measureScanner(ModuleScanEngine::Quick, recorder);
    double openMs = 0;
    const double fullReplay = replayMs(full.jobs, openMs);
    // Both replays write openMs, so the opening time used for the two rows below is the one of
    // this second call.
    const double quickReplay = replayMs(quick.jobs, openMs);
    if (fullReplay < 0 || quickReplay < 0) {
        std::fprintf(stderr, "the stand-in did not open a session\n");
        return false;
    }

    std::printf("EDIABAS open pause: %.1f ms, in the scan's wall time and in the runner's alike\n",
                openMs);
    for (const auto& [scan, replay] :
         { std::pair{ &full, fullReplay }, std::pair{ &quick, quickReplay } }) {
        // At least 1, so that a scan without recorded jobs does not divide by zero.
        const auto jobs = double(std::max<qsizetype>(scan->jobs.size(), 1));
        // The scan's time includes opening a session, so the opening time is added to the replay
        // to compare like with like. With 100 ms to open, 50 ms of replay and a scan of 180 ms the
        // ratio is 1.2 and the scanner's own share 30 ms.
        const double runner = openMs + replay;
        std::printf("module scanner %s, %d-unit stand-in vehicle, %d group files: %.1f ms wall "
                    "(target %d ms), %lld jobs, %.2f ms per job (%.3f without the pause), %d "
                    "modules present; the same jobs through one runner, opened: %.1f ms, %.2f ms "
                    "per job (%.3f without the pause); scanner/runner %.3f, the scanner's own "
                    "share %.1f ms\n",
                    scan == &full ? "full" : "quick", kUnits, kUnits, scan->wallMs, kTargetMs,
                    qint64(scan->jobs.size()), scan->wallMs / jobs, (scan->wallMs - openMs) / jobs,
                    scan->modules, runner, runner / jobs, replay / jobs, scan->wallMs / runner,
                    scan->wallMs - runner);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::DroppedLogs logs(log4cplus::INFO_LOG_LEVEL);
    // The logger's shared pointer takes ownership, so the recorder must not be deleted here; the
    // raw pointer stays usable as long as the appender is attached.
    auto* recorder = new JobRecorder;
    log4cplus::Logger::getInstance("modulescan.job")
        .addAppender(log4cplus::SharedAppenderPtr(recorder));

    printEngineFigures();
    return printScannerFigures(argc, argv, *recorder) ? 0 : 1;
}
