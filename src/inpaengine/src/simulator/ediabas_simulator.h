#pragma once

#include "inpaengine/src/base/engine_logger.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Inpa {

class VM;

// One simulated result. type is the definition's name ("int", "real", "bool", "text",
// "binary", or anything else as written); value holds it as converted at load.
struct SimResult
{
    QString type;
    QVariant value;
};

using SimResultMap = QMap<QString, SimResult>;

// One answer of a job: how many result sets it reports, the results of set 1, and results by
// set number.
struct SimAnswer
{
    int sets = 1;
    SimResultMap results;
    QMap<int, SimResultMap> resultsBySet;

    // Set 1 looks in results, then in resultsBySet; every other set only in resultsBySet.
    const SimResult* find(const QString& name, int set) const;
};

// A job: its default answer and the answers chosen by a normalised first argument.
struct SimJob : SimAnswer
{
    QMap<QString, SimAnswer> byArgument;
};

// Answers the EDIABAS jobs of an INPA script from a JSON definition, and keeps the job state
// the simulated system functions read. Lives on the thread that runs the VM; not locked.
class EdiabasSimulator
{
public:
    EdiabasSimulator() = default;
    EdiabasSimulator(const EdiabasSimulator&) = delete;
    EdiabasSimulator& operator=(const EdiabasSimulator&) = delete;

    // Merges the file into what is loaded; on failure only errorText changes.
    bool loadDefinition(const QString& path);
    void init();
    void end();
    void job(const QString& ecu, const QString& job, const QString& arg1, const QString& arg2);
    void fsMode(int mode, const QString& fileMode, const QString& preInfoFile,
                const QString& postInfoFile, const QString& jobName);
    // Selects the FS job's results; writes no file.
    void fsLesen(const QString& ecu, const QString& fileName);
    // Null when nothing answers; nothing answers before the first job.
    const SimResult* findResult(const QString& name, int set) const;
    QString resultType(const QString& name, int set) const;
    QString resultText(const QString& name, int set, const QString& format) const;

    bool loaded = false;
    QString errorText;
    QString sgbd;
    QString description;
    QMap<QString, SimJob> jobs;
    SimResultMap systemResults;
    QString currentJob;
    QString currentArgument;
    QString jobStatus;
    int resultSets = 0;
    bool jobOk = true;
    QByteArray binaryBuffer;
    // The FS settings; only fsJobName is read back.
    int fsModeBits = 2047;
    QString fsFileMode = QStringLiteral("w");
    QString fsPreInfoFile;
    QString fsPostInfoFile;
    QString fsJobName = QStringLiteral("FS_LESEN");

private:
    log4cplus::Logger m_logger = engineLogger();
};

// A job or answer object of the definition; defaultSets stands where "sets" is missing or not
// an integral number.
SimAnswer parseSimAnswer(const QJsonObject& object, int defaultSets);
// "value" of a result object as the type name stores it.
QVariant simValueFromJson(const QString& type, const QJsonValue& value);
// Trimmed, trailing ',' and ';' dropped, upper case: " abc ;" and "ABC" are one key.
QString normalizeArgumentKey(const QString& text);

// Conversions at read time; values that do not convert give 0, false or an empty text.
bool simResultToBool(const SimResult& result);
// A "real" outside the 32-bit range gives the 32-bit minimum, as everywhere in the engine.
std::int32_t simResultToInt(const SimResult& result);
double simResultToReal(const SimResult& result);
// format is applied to "int" and "real" results only when it holds exactly one conversion
// that fits the value; any other format renders as an empty one would.
QString simResultToText(const SimResult& result, const QString& format);
QByteArray simResultToBinary(const SimResult& result);

// The value-type code a result of this type name reports: 5 real, 3 int, 4 long, 1 bool,
// 2 byte, otherwise 6 (string). Case-insensitive.
std::uint8_t resultTypeCode(const QString& typeName);

// Binds the EDIABAS system functions (ids 96 to 120) of vm to simulator; both must be set, or
// nothing is bound. The simulator must outlive the VM's bindings.
void installSimulatorOverrides(VM* vm, EdiabasSimulator* simulator);

} // namespace Inpa
