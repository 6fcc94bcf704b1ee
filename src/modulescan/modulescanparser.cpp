/*
 * Reads EDIABAS result sets into ModuleInfo and VehicleInfo records by exact result name, and
 * passes most texts through cleanValue so that placeholder answers count as empty. Module lists
 * are built by parseEcuList, joined by mergeModules, checked against the list from
 * parseExpectedList in applyExpectedList, then labelled and sorted; each step works on the
 * caller's list in place. Vehicle data comes from several alternative answers, and their parsers
 * test the key fields before they write. Emptiness is the shared convention: an empty field may
 * still be filled by a later answer, so a placeholder that slipped through would block a real
 * value. The only shared state is the constant set of compiled patterns.
 */
#include "modulescan/modulescanparser.h"

#include "modulescan/ecutopology.h"
#include "modulescan/jobresulthelpers.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Compiled once under the static's guard and only matched afterwards, so any thread may share
// them.
struct Patterns
{
    // The two groups leave out the zero between them, so "E089" is put together again as "E" +
    // "89". A three-character series such as "E90" does not match and needs no change.
    QRegularExpression series{ QStringLiteral("^([A-Z])0([0-9]{2})$") };
    QRegularExpression orderField{ QStringLiteral("^[0-9A-Z]{4}$") };
    QRegularExpression optionCode{ QStringLiteral("^[0-9A-Z]{3}$") };
    QRegularExpression optionSeparator{ QStringLiteral("[^0-9A-Za-z]+") };

    Patterns()
    {
        for (QRegularExpression* pattern : { &series, &orderField, &optionCode, &optionSeparator })
            pattern->optimize();
    }
};

const Patterns& patterns()
{
    static const Patterns s_patterns;
    return s_patterns;
}

QString cleanFirst(const ResultSets& sets, const char* name)
{
    return ModuleScanParser::cleanValue(firstResultText(sets, QLatin1String(name)));
}

QString cleanInSet(const ResultSets& sets, int set, const char* name)
{
    return ModuleScanParser::cleanValue(resultText(sets, set, QLatin1String(name)));
}

void appendIfSet(QStringList& list, const QString& value)
{
    if (!value.isEmpty())
        list.append(value);
}

// Addresses are normalised hex; anything that does not parse sorts as 0.
uint addressValue(const QString& address)
{
    bool ok = false;
    const uint value = address.toUInt(&ok, 16);
    return ok ? value : 0;
}

// Digits pair up from the start; separators and other characters are skipped, and a lone last
// digit is dropped.
QByteArray decodeHex(const QString& hex)
{
    QByteArray digits;
    for (const char c : hex.toLatin1()) {
        // The cast matters because std::isxdigit is undefined for negative values, which a plain
        // char above 0x7F can be.
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.append(c);
    }
    // QByteArray::fromHex pairs digits from the end, so an odd count would shift every byte.
    // Dropping the last digit first keeps the pairing from the start: "12 34 5" becomes "1234" and
    // gives 0x12, 0x34.
    digits.chop(digits.size() % 2);
    return QByteArray::fromHex(digits);
}

// Reads 6-bit characters (the value plus 32, so 16 is "0" and 33 is "A") most significant bit
// first, after the leading byte of the order.
class SixBitReader
{
public:
    explicit SixBitReader(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    // Signed on purpose: the value goes below zero for an empty array or after a skip past the
    // end, and read then returns nothing. Sixteen bytes give 15 * 8 = 120 bits.
    qsizetype remaining() const { return (m_bytes.size() - 1) * 8 - m_position; }
    void skip(int bits) { m_position += bits; }

    // Fewer characters than asked when the bits run out.
    QString read(int count)
    {
        QString text;
        for (int i = 0; i < count && remaining() >= 6; ++i) {
            uint value = 0;
            for (int bit = 0; bit < 6; ++bit, ++m_position) {
                // The 1 steps over the leading byte, and the shift picks bits from the top down.
                // If the first data byte is 0x84 (10000100), its upper six bits are 100001 = 33,
                // and 33 + 32 = 65 is "A"; the next character takes the two bits left over and
                // four from the following byte.
                const uchar byte = static_cast<uchar>(m_bytes.at(1 + m_position / 8));
                value = value << 1 | ((byte >> (7 - m_position % 8)) & 1u);
            }
            text.append(QChar(char16_t(value + 32)));
        }
        return text;
    }

private:
    // Held by reference, so the byte array must outlive the reader and keep its size while it is
    // read.
    const QByteArray& m_bytes;
    qsizetype m_position = 0;
};

} // namespace

namespace ModuleScanParser {

QString cleanValue(const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || value == QLatin1String("-") || value == QLatin1String("--")
        || value.startsWith(QLatin1String("???"))
        || value.compare(QLatin1String("UNBEK"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("UNBEKANNT"), Qt::CaseInsensitive) == 0)
        return {};
    return value;
}

QString normalizeSeries(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Only the match sees the upper-case copy. "e089" gives "E89", but "e90" does not match and
    // comes back in its own case.
    const QRegularExpressionMatch match = patterns().series.match(trimmed.toUpper());
    if (match.hasMatch())
        return match.captured(1) + match.captured(2);
    return trimmed;
}

void parseIdent(ModuleInfo& info, const ResultSets& sets)
{
    if (info.partNumber.isEmpty())
        info.partNumber = cleanFirst(sets, "ID_BMW_NR");
    if (info.hwNumber.isEmpty())
        info.hwNumber = cleanFirst(sets, "ID_HW_NR");
    if (info.supplier.isEmpty())
        info.supplier = cleanFirst(sets, "ID_LIEF_TEXT");
    // A complete date wins over week and year. Week 12 with year 05 gives "KW 12/05"; one of the
    // two alone leaves the date empty, so that a later identification can still supply it.
    if (info.date.isEmpty()) {
        const QString date = cleanFirst(sets, "ID_DATUM");
        const QString week = cleanFirst(sets, "ID_DATUM_KW");
        const QString year = cleanFirst(sets, "ID_DATUM_JAHR");
        if (!date.isEmpty())
            info.date = date;
        else if (!week.isEmpty() && !year.isEmpty())
            info.date = QStringLiteral("KW %1/%2").arg(week, year);
    }
    // The list is filled from one answer or not at all: once it holds a number, later
    // identifications add nothing, so numbers from different answers do not mix. Missing numbers
    // leave no gap, so a position in the list does not tell which result it came from.
    if (info.sw.isEmpty()) {
        for (const char* name : { "ID_SW_NR", "ID_SW_NR_MCV", "ID_SW_NR_FSV", "ID_SW_NR_OSV" })
            appendIfSet(info.sw, cleanFirst(sets, name));
    }
}

QString parseVariant(const ResultSets& sets)
{
    return cleanFirst(sets, "VARIANTE");
}

QList<ModuleInfo> parseEcuList(const ResultSets& sets)
{
    QList<ModuleInfo> modules;
    for (const int set : resultSetNumbers(sets)) {
        const QString address = normalizeAddress(resultText(sets, set, QStringLiteral("ECU_ADR")));
        // Address matching in applyExpectedList relies on the normalised form, so a set whose
        // address gives none is dropped here whatever else it holds.
        if (address.isEmpty())
            continue;
        ModuleInfo module;
        module.address = address;
        module.shortName = cleanInSet(sets, set, "ECU_GROBNAME");
        module.variant = cleanInSet(sets, set, "ECU_SGBD");
        module.grp = cleanInSet(sets, set, "ECU_GRUPPE").toUpper();
        module.description = cleanInSet(sets, set, "ECU_NAME");
        module.partNumber = cleanInSet(sets, set, "ID_BMW_NR");
        module.hwNumber = cleanInSet(sets, set, "ID_HW_NR");
        module.supplier = cleanInSet(sets, set, "ID_LIEF_TEXT");
        module.date = cleanInSet(sets, set, "ID_DATUM");
        for (const char* name : { "ID_SW_NR_MCV", "ID_SW_NR_FSV", "ID_SW_NR_OSV" })
            appendIfSet(module.sw, cleanInSet(sets, set, name));
        // Taken raw rather than through cleanValue, so even a status of "-" is kept as the error
        // text. A status other than OKAY does not drop the set; the module is still listed as
        // present.
        const QString status = resultText(sets, set, QStringLiteral("JOB_STATUS")).trimmed();
        if (!status.isEmpty() && status != QLatin1String("OKAY"))
            module.error = status;
        // The placeholder is set only when the variant is missing too. A module with a variant
        // keeps its empty description, which mergeModules can then fill from another list.
        if (module.variant.isEmpty() && module.description.isEmpty())
            module.description = QStringLiteral("Unknown variant (not in the assignment table)");
        module.source = ModuleInfo::Functional;
        module.setStatus(ModuleInfo::Present);
        modules.append(module);
    }
    return modules;
}

QList<ExpectedEcu> parseExpectedList(const ResultSets& sets)
{
    QList<ExpectedEcu> expected;
    QSet<QString> seen;
    for (const int set : resultSetNumbers(sets)) {
        const QString address
            = normalizeAddress(resultText(sets, set, QStringLiteral("STAT_SG_DIAG_ADRESSE")));
        if (address.isEmpty() || seen.contains(address))
            continue;
        // Recorded whether or not the set has a name, so a later set of the same address cannot
        // supply a name the first one lacked. The order of the answer is kept.
        seen.insert(address);
        expected.append({ address, cleanInSet(sets, set, "STAT_SG_NAME_TEXT") });
    }
    return expected;
}

// Example: with 12, 40 and 60 expected, and modules 12 present, 40 absent and 72 present, module
// 72 becomes NotInSvt, 40 and 60 are returned, and only 60 is added as a new module.
QList<ExpectedEcu> applyExpectedList(QList<ModuleInfo>& modules, const QList<ExpectedEcu>& expected)
{
    // An empty list means there is nothing to compare with. Without this return every present
    // module with an address would be marked NotInSvt.
    if (expected.isEmpty())
        return {};
    QSet<QString> listed;
    for (const ExpectedEcu& entry : expected)
        listed.insert(entry.address);
    QSet<QString> answered;
    for (const ModuleInfo& module : std::as_const(modules)) {
        if (module.present && !module.address.isEmpty())
            answered.insert(module.address);
    }
    // Modules without an address cannot be looked up in the list and keep their status, as do
    // those whose status is anything but Present.
    for (ModuleInfo& module : modules) {
        if (!module.address.isEmpty() && module.status == ModuleInfo::Present
            && !listed.contains(module.address))
            module.setStatus(ModuleInfo::NotInSvt);
    }

    QList<ExpectedEcu> silent;
    for (const ExpectedEcu& entry : expected) {
        if (answered.contains(entry.address))
            continue;
        silent.append(entry);
        // A module that is known but absent is reported as silent without a second entry. The
        // search also sees modules appended in earlier passes, so an address repeated in the
        // expected list is added only once.
        const bool known = std::any_of(modules.cbegin(), modules.cend(), [&](const ModuleInfo& m) {
            return m.address == entry.address;
        });
        if (known)
            continue;
        ModuleInfo module;
        module.address = entry.address;
        module.shortName = entry.name;
        module.description = entry.name;
        module.source = ModuleInfo::Expected;
        module.setStatus(ModuleInfo::ExpectedNoAnswer);
        modules.append(module);
    }
    return silent;
}

void mergeModules(QList<ModuleInfo>& into, const QList<ModuleInfo>& from)
{
    // address and error are left out: the key holds the one, and the other follows the status.
    static constexpr QString ModuleInfo::*kFilledFields[]
        = { &ModuleInfo::grp,         &ModuleInfo::variant,  &ModuleInfo::prg,
            &ModuleInfo::description, &ModuleInfo::category, &ModuleInfo::shortName,
            &ModuleInfo::label,       &ModuleInfo::bus,      &ModuleInfo::partNumber,
            &ModuleInfo::hwNumber,    &ModuleInfo::supplier, &ModuleInfo::date };

    for (const ModuleInfo& incoming : from) {
        const QString key = incoming.key();
        // Searched afresh for each incoming module, because append may move the elements and
        // invalidate an iterator. It also lets two incoming modules with the same new key meet:
        // the first is appended, the second merged into it.
        const auto target = std::find_if(into.begin(), into.end(),
                                         [&](const ModuleInfo& m) { return m.key() == key; });
        if (target == into.end()) {
            into.append(incoming);
            continue;
        }
        // Runs whether or not either side is present, so an absent module can still contribute a
        // missing text. The unary * binds before .*, so the expression reads a member of the
        // module the iterator points to.
        for (const auto field : kFilledFields) {
            if ((*target.*field).isEmpty())
                *target.*field = incoming.*field;
        }
        if (target->sw.isEmpty())
            target->sw = incoming.sw;
        // Status, source and error move together so that they describe the same answer. A target
        // that is already present keeps all three, even when the incoming module is present too.
        if (!target->present && incoming.present) {
            target->setStatus(incoming.status);
            target->source = incoming.source;
            target->error = incoming.error;
        }
    }
}

void sortModules(QList<ModuleInfo>& modules)
{
    std::stable_sort(modules.begin(), modules.end(), [](const ModuleInfo& a, const ModuleInfo& b) {
        // When just one of the two has an address, that one sorts first: the result is true
        // exactly when b is the one without. Past this test both have an address or both lack one,
        // which keeps the ordering consistent for the sort. Addresses "40", none and "12" end up
        // as "12", "40", none.
        if (a.address.isEmpty() != b.address.isEmpty())
            return b.address.isEmpty();
        if (!a.address.isEmpty())
            return addressValue(a.address) < addressValue(b.address);
        return a.grp < b.grp;
    });
}

bool applyTopology(ModuleInfo& info, const EcuTopology& topology, const QString& series,
                   VehicleFamily family, const QHash<QString, QString>& busByAddress)
{
    const EcuTopology::Module node = topology.lookup(series, family, info.address);
    const QString label = node.name.isEmpty() ? fallbackLabel(info) : node.name;
    const QString reported = info.address.isEmpty() ? QString() : busByAddress.value(info.address);
    // Label and bus are replaced rather than filled. If neither the gateway's list nor the
    // topology names a bus, a bus set earlier is cleared, and that counts as a change.
    const QString bus = reported.isEmpty() ? node.bus : reported;
    if (label == info.label && bus == info.bus)
        return false;
    info.label = label;
    info.bus = bus;
    return true;
}

QString fallbackLabel(const ModuleInfo& info)
{
    const QString group = info.grp.trimmed().toUpper();
    // An address group ("D_0012") names no module, and neither does a group of no known kind.
    const bool addressGroup = group.size() == 6 && group.startsWith(QLatin1String("D_00"));
    const bool prefixed
        = group.startsWith(QLatin1String("G_")) || group.startsWith(QLatin1String("D_"));
    // "G_MOTOR" gives "MOTOR" through the last line, while "D_0012" ends here and takes the short
    // name, or the upper-case variant if there is none. The result is empty when both are.
    if (addressGroup || !prefixed)
        return info.shortName.isEmpty() ? info.variant.toUpper() : info.shortName;
    return group.mid(2);
}

bool parseFzgident(VehicleInfo& vehicle, const ResultSets& sets)
{
    const QString series = cleanFirst(sets, "BR_TXT");
    if (series.isEmpty())
        return false;
    // Overwrites a series that is already known, unlike the vehicle order parsers, which only fill
    // an empty one.
    vehicle.series = series;
    // These fields are set even when the answer lacks them, so the description comes from one
    // answer and no text of an earlier one stays behind. The type key below is only filled when
    // empty.
    static constexpr std::pair<const char*, QString VehicleInfo::*> kOverwritten[] = {
        { "VERK_TXT", &VehicleInfo::salesName }, { "REIHE_TXT", &VehicleInfo::modelLine },
        { "MOTOR_TXT", &VehicleInfo::engine },   { "ANTR_TXT", &VehicleInfo::drive },
        { "GETR_TXT", &VehicleInfo::gearbox },   { "HUBR_TXT", &VehicleInfo::displacement },
        { "KAROS_TXT", &VehicleInfo::body },     { "LEIST_TXT", &VehicleInfo::power },
        { "LENK_TXT", &VehicleInfo::steering },  { "TUER_TXT", &VehicleInfo::doors },
        { "LAND_TXT", &VehicleInfo::market },
    };
    for (const auto& [name, field] : kOverwritten)
        vehicle.*field = cleanFirst(sets, name);
    if (vehicle.typeKey.isEmpty())
        vehicle.typeKey = cleanFirst(sets, "TYPSNR_TXT");
    return true;
}

bool parseVehicleOrder(VehicleInfo& vehicle, const ResultSets& sets)
{
    const QString series = normalizeSeries(cleanFirst(sets, "STAT_BAUREIHE"));
    if (series.isEmpty())
        return false;
    if (vehicle.series.isEmpty())
        vehicle.series = cleanValue(series);
    if (vehicle.typeKey.isEmpty())
        vehicle.typeKey = cleanFirst(sets, "STAT_TYP_SCHLUESSEL");
    vehicle.productionDate = cleanFirst(sets, "STAT_ZEIT_KRITERIUM");
    vehicle.paintCode = cleanFirst(sets, "STAT_LACKCODE");
    vehicle.upholsteryCode = cleanFirst(sets, "STAT_POLSTERCODE");

    // Codes are collected from all data sets, and one text may hold several. "$205$249" in one set
    // and "$205" in the next give 205 and 249, in order of first appearance.
    vehicle.options.clear();
    for (const int set : resultSetNumbers(sets)) {
        const QStringList codes = resultText(sets, set, QStringLiteral("STAT_SALAPA"))
                                      .split(patterns().optionSeparator, Qt::SkipEmptyParts);
        for (const QString& code : codes) {
            if (!vehicle.options.contains(code))
                vehicle.options.append(code);
        }
    }
    return true;
}

bool parseVehicleOrderHex(VehicleInfo& vehicle, const QString& hex)
{
    // Five fields of four characters take 120 bits after the leading byte.
    constexpr qsizetype kMinBytes = 16;
    const QByteArray bytes = decodeHex(hex);
    if (bytes.size() < kMinBytes)
        return false;

    SixBitReader reader(bytes);
    const Patterns& p = patterns();
    QString fields[5]; // time criterion, series, type key, paint, upholstery
    // All fields are read and checked before the vehicle is touched, so a rejected order changes
    // nothing. Each takes 4 * 6 = 24 bits; a zero value decodes to a space, which the pattern
    // refuses.
    for (QString& field : fields) {
        field = reader.read(4);
        if (!p.orderField.match(field).hasMatch())
            return false;
    }
    const auto& [timeCriterion, series, typeKey, paint, upholstery] = fields;
    if (vehicle.series.isEmpty())
        vehicle.series = cleanValue(normalizeSeries(series));
    if (vehicle.typeKey.isEmpty())
        vehicle.typeKey = cleanValue(typeKey);
    vehicle.productionDate = timeCriterion;
    vehicle.paintCode = paint;
    vehicle.upholsteryCode = upholstery;

    // The options are stored in ascending order; the first code out of order is padding.
    reader.skip(4);
    vehicle.options.clear();
    // A code takes 3 * 6 = 18 bits, and the first starts at bit 120 + 4 = 124. Nineteen bytes are
    // thus the least that yield an option: 18 * 8 - 124 = 20 bits remain. With 16 bytes the count
    // is already negative and the list stays empty.
    while (reader.remaining() >= 18) {
        const QString code = reader.read(3);
        if (!p.optionCode.match(code).hasMatch())
            break;
        // The order must rise strictly, so a repeated code ends the list as well: 205, 249, 249
        // keeps the first two. The text comparison puts digits before letters.
        if (!vehicle.options.isEmpty() && !(code > vehicle.options.last()))
            break;
        vehicle.options.append(code);
    }
    return true;
}

bool parseILevel(VehicleInfo& vehicle, const ResultSets& sets)
{
    vehicle.iLevelFactory = cleanFirst(sets, "STAT_I_STUFE_WERK");
    vehicle.iLevelCurrent = cleanFirst(sets, "STAT_I_STUFE_HO");
    // Either level alone makes the answer usable.
    return !vehicle.iLevelFactory.isEmpty() || !vehicle.iLevelCurrent.isEmpty();
}

} // namespace ModuleScanParser
