/*
 * Joins a scan engine to recording lists and builds the job outcomes that its scripted runner can
 * be given. The harness constructor installs the callbacks, so what the engine reports ends up in
 * the harness members in call order, until unsetCallbacks() clears them. The free functions
 * produce identification, variant and vehicle-order answers, and reduce modules to their keys for
 * comparison.
 */
#include "support/scanengineharness.h"

namespace testsupport {

ScanEngineHarness::ScanEngineHarness()
{
    // The callbacks capture this, so the harness has to stay at the address where it was built;
    // its copies are deleted.
    engine.describeSgbd = [this](const QString& sgbd, QString* fileName) {
        // Recorded in the caller's spelling and before the lookup, so an unknown SGBD is listed
        // too. The lookup uses lower case, so a key with capitals in descriptions is not found.
        described << sgbd;
        const QString key = sgbd.toLower();
        const auto it = descriptions.constFind(key);
        if (it == descriptions.cend())
            return QString();
        // The file name is optional, and an unknown SGBD leaves it untouched.
        if (fileName)
            *fileName = key + QLatin1String(".prg");
        return it.value();
    };
    engine.onProgress = [this](const QString& text, int current, int total) {
        progress.append({ text, current, total });
    };
    engine.onVehicleIdentified = [this](const VehicleInfo& vehicle) { identified << vehicle; };
    engine.onModuleFound = [this](const ModuleInfo& module) { found << module; };
}

void ScanEngineHarness::unsetCallbacks()
{
    engine.describeSgbd = nullptr;
    engine.onProgress = nullptr;
    engine.onVehicleIdentified = nullptr;
    engine.onModuleFound = nullptr;
}

JobOutcome ecuListOutcome(std::initializer_list<std::pair<const char*, const char*>> modules)
{
    JobOutcome outcome = okOutcome();
    // okOutcome() has already filled set 0, so the modules start at 1.
    int set = 1;
    for (const auto& [address, sgbd] : modules) {
        outcome.resultSets.insert(set++,
                                  resultSet({ { "ECU_ADR", QString::fromLatin1(address) },
                                              { "ECU_SGBD", QString::fromLatin1(sgbd) },
                                              { "JOB_STATUS", QStringLiteral("OKAY") } }));
    }
    return outcome;
}

QStringList moduleKeys(const QList<ModuleInfo>& modules)
{
    QStringList keys;
    for (const ModuleInfo& m : modules)
        keys << m.key();
    return keys;
}

JobOutcome variantOutcome(const QString& variant)
{
    return okOutcome({ resultSet({ { "VARIANTE", variant }, { "JOB_STATUS", "OKAY" } }) });
}

QString sixBitOrder(const QStringList& fields, const QStringList& options, int bytes)
{
    QString bits;
    // Appends six binary digits per character: 'A' is 65 - 32 = 33, which gives 100001. Only codes
    // 32 to 95 fit, because the width of 6 is a minimum: a higher code would give seven digits and
    // shift all that follows.
    const auto put = [&bits](const QString& text) {
        for (const QChar c : text)
            bits += QStringLiteral("%1").arg(c.unicode() - 32, 6, 2, QLatin1Char('0'));
    };
    for (const QString& field : fields)
        put(field);
    if (!options.isEmpty()) {
        // Five 4-character fields take 120 bits, so these four bring the options to bit 124. One
        // 3-character option then ends at 142, and the fill below makes it 144, or 18 bytes.
        bits += QLatin1String("0000");
        for (const QString& option : options)
            put(option);
    }
    while (bits.size() % 8 != 0)
        bits += QLatin1Char('0');
    QByteArray data(1, char(0xA5));
    for (qsizetype i = 0; i < bits.size(); i += 8)
        data.append(char(bits.mid(i, 8).toUInt(nullptr, 2)));
    // The limit counts the leading byte as well, so 1 leaves just that byte and 0 gives an empty
    // string.
    if (bytes >= 0)
        data.truncate(bytes);
    return QString::fromLatin1(data.toHex(' '));
}

} // namespace testsupport
