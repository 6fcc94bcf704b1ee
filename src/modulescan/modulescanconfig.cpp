/*
 * Builds the settings of a module scan and answers two questions from them: a group's category and
 * a series' protocol family. Built-in defaults are laid out first; fromJson then walks tables that
 * tie a JSON section and name to a field, and hands the structured members to functions of their
 * own. Plain lists and the source lists are replaced as a whole, while the maps are changed key by
 * key, so a file needs to name only what differs. Keys are brought to one case on the way in
 * because the lookups compare them exactly.
 */
#include "modulescan/modulescanconfig.h"

#include "modulescan/groupnames.h"
#include "modulescan/moduleinfo.h"
#include "modulescan/scanjson.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace {

// Tables as space-separated names: plain constant data, split when the defaults are built.
struct CategoryGroups
{
    const char* category;
    const char* groups;
};

// A group belongs in one row only, since a later row would replace the category of an earlier one.
// Names must be upper case, because categoryForGroup upper-cases its argument before the lookup.
// Where a list runs over two literals, the space at the end of the first keeps the names on either
// side apart.
constexpr CategoryGroups kCategories[] = {
    { "engine",
      "D_MOTOR D_MOTOR2 G_MOTOR G_MOTOR2 D_0010 D_0012 D_0013 D_0014 D_0020 D_0022 D_0065" },
    { "transmission", "D_EGS D_EGS2 G_EGS D_0019 D_0032 D_006C" },
    { "chassis", "D_DSC D_ABSKWP D_EHC D_EDC G_DSC D_002E D_0036 D_0056 D_00A6 D_00AC" },
    { "safety", "D_SRS D_AIRBAG G_AIRBAG D_00A4 D_00CE" },
    { "instrument", "D_KOMBI D_KOMBI2 G_KOMBI D_000D D_0080 D_00CD" },
    { "immobilizer", "D_CAS G_CAS D_0044" },
    { "body",
      "D_JBE D_SHD G_JBBF G_FEM G_BDC D_0000 D_0008 D_0011 D_0021 D_0040 D_0045 D_0072 D_009C "
      "D_00B9 D_00E8" },
    { "gateway", "D_ZGM G_ZGW" },
    { "steering", "D_SZL D_EPS D_AFS D_0050 D_0057 D_005A D_0069" },
    { "hvac", "D_IHKA D_HKA D_0059 D_005B" },
    { "infotainment", "D_CCC D_CIC D_NBT D_0068 D_006A D_0076 D_007F D_00C8 D_00F0" },
    { "parking", "D_PDC D_0060" },
    { "tire", "D_RDC D_0070" },
    { "lighting", "D_LMA D_AL D_FRM D_0066 D_009A D_00D0 D_00F5" },
    { "trailer", "D_AHK D_0086" },
};

// One probe for every series of the row, appended in table order.
struct ProbeRow
{
    const char* series;
    const char* address;
    const char* sgbd;
    const char* group;
    const char* label;
};

constexpr char kE60Series[] = "E60 E61 E63 E64";
constexpr char kE90Series[] = "E81 E82 E84 E87 E88 E89 E90 E91 E92 E93";

// The addresses are copied without normalising, so write them as two upper-case hex digits. The
// order of the rows is the order of the probes: an E90 gets 12 and then 45, an E72 its eight rows
// from 12 to 9A. An empty group is allowed.
constexpr ProbeRow kExtraProbes[] = {
    { kE60Series, "12", "MSD80N43", "D_MOTOR", "DME/DDE" },
    { kE90Series, "12", "MSD80N43", "D_MOTOR", "DME/DDE" },
    { kE90Series, "45", "RLS_87", "D_RLS", "RLS" },
    { "E65 E66 E67 E68 RR1 RR2 RR3", "50", "SINE_65", "D_SINE", "SINE" },
    { "E70 E71", "12", "MSD85", "D_MOTOR", "DME/DDE" },
    { "E72", "12", "MSD85", "D_MOTOR", "DME/DDE" },
    { "E72", "28", "APM_72", "D_APM", "APM" },
    { "E72", "1A", "HCP_72", "D_HCP", "HCP" },
    { "E72", "18", "TCM_72", "D_TCM", "TCM" },
    { "E72", "96", "MCPA72", "", "MCPA" },
    { "E72", "97", "MCPB72", "", "MCPB" },
    { "E72", "99", "EMPI72", "D_EMPI", "EMPI" },
    { "E72", "9A", "BPCM72", "D_BPCM", "BPCM" },
};

// Empty parts are dropped, so doubled or trailing spaces do not create nameless entries.
QStringList texts(const char* names)
{
    return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Has the signature applyListMap expects for its key function. Two keys of the file that differ
// only in case or outer spaces end up as one, and the one visited later wins.
QString upperKey(const QString& key)
{
    return key.trimmed().toUpper();
}

QString lowerKey(const QString& key)
{
    return key.trimmed().toLower();
}

// A member that is absent or not an object reads as an empty object, so its fields keep their
// defaults. A null name is the object itself.
QJsonObject section(const QJsonObject& object, const char* name)
{
    return name ? object.value(QLatin1String(name)).toObject() : object;
}

// An empty string is a valid value and replaces the default. An empty expectedList sgbd, for
// example, makes readExpectedList return without running a job.
void applyText(const QJsonObject& object, const char* name, QString& field)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString())
        field = value.toString();
}

// The current list is passed along as the fallback for an unusable value. A usable one replaces
// the list completely; nothing is appended to the default.
void applyList(const QJsonObject& object, const char* name, QStringList& field)
{
    field = jsonStringList(object.value(QLatin1String(name)), field);
}

// A number outside the 32-bit range is refused like any other unusable value; a fraction is cut
// toward zero.
void applyCount(const QJsonObject& object, const char* name, int& field)
{
    // A negative number becomes 0: repeatPasses of -3, for example, means no repeats.
    if (const std::optional<int> number = jsonInt32(object.value(QLatin1String(name))))
        field = std::max(0, *number);
}

// Unlike a count, the number is stored as it is, without a lower bound. If extraProbe is 0,
// probeGroup falls back to the probe timeout for the expected addresses, while probeExtraModules
// passes the 0 on to its jobs.
void applyTimeout(const QJsonObject& object, const char* name, int& field)
{
    if (const std::optional<int> number = jsonInt32(object.value(QLatin1String(name))))
        field = *number;
}

// Only a JSON true or false counts; 1 or the text "true" leaves the flag as it was.
void applyFlag(const QJsonObject& object, const char* name, bool& field)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isBool())
        field = value.toBool();
}

// Replaces the list of each key the file names and leaves all other keys alone. A "seriesSgbds"
// with only "e90" changes the entry E90, while E91 keeps its default list.
void applyListMap(const QJsonObject& object, const char* name, QHash<QString, QStringList>& field,
                  QString (*normalizeKey)(const QString&))
{
    const QJsonObject members = section(object, name);
    for (auto it = members.begin(); it != members.end(); ++it)
        field.insert(normalizeKey(it.key()), jsonStringList(it.value()));
}

// Adds or changes single groups; the built-in groups the file does not mention keep their
// category.
void applyCategories(const QJsonObject& object, QHash<QString, QString>& field)
{
    const QJsonObject members = section(object, "categories");
    for (auto it = members.begin(); it != members.end(); ++it)
        field.insert(upperKey(it.key()), it.value().toString());
}

// Replaces the probes of each series the file names and keeps those of the others. To change one
// probe of a series, the file must therefore repeat all the probes that series should have.
void applyExtraProbes(const QJsonObject& object, QHash<QString, QList<ExtraProbe>>& field)
{
    const QJsonObject members = section(object, "extraProbes");
    for (auto it = members.begin(); it != members.end(); ++it) {
        QList<ExtraProbe> probes;
        const QJsonArray elements = it.value().toArray();
        for (const QJsonValue& element : elements) {
            const QJsonObject entry = element.toObject();
            ExtraProbe probe{ normalizeAddress(entry.value(QLatin1String("address")).toString()),
                              entry.value(QLatin1String("sgbd")).toString().trimmed(),
                              entry.value(QLatin1String("group")).toString(),
                              entry.value(QLatin1String("label")).toString() };
            // An entry without an address or SGBD could not be probed, so it is left out while its
            // neighbours are kept. Group and label may be empty.
            if (!probe.address.isEmpty() && !probe.sgbd.isEmpty())
                probes.append(probe);
        }
        // Inserted even when no entry is left: "E72": [] turns off the built-in extra probes of
        // that series.
        field.insert(upperKey(it.key()), probes);
    }
}

// An array replaces the whole list, because the sources are tried in order and a merge would leave
// that order unclear. An empty array leaves no source at all; a value that is not an array keeps
// the defaults.
void applyVinSources(const QJsonObject& object, QList<VinSource>& field)
{
    const QJsonValue value = object.value(QLatin1String("vinSources"));
    if (!value.isArray())
        return;
    field.clear();
    const QJsonArray elements = value.toArray();
    for (const QJsonValue& element : elements) {
        const QJsonObject entry = element.toObject();
        field.append({ entry.value(QLatin1String("sgbd")).toString(),
                       entry.value(QLatin1String("job")).toString(),
                       entry.value(QLatin1String("args")).toString(),
                       entry.value(QLatin1String("result")).toString(),
                       vehicleFamilyFromName(entry.value(QLatin1String("family")).toString()) });
    }
}

// Follows the same replace-or-keep rule as applyVinSources.
void applyZcsSources(const QJsonObject& object, QList<ZcsSource>& field)
{
    const QJsonValue value = object.value(QLatin1String("zcsSources"));
    if (!value.isArray())
        return;
    field.clear();
    const QJsonArray elements = value.toArray();
    for (const QJsonValue& element : elements) {
        const QJsonObject entry = element.toObject();
        const QJsonValue result = entry.value(QLatin1String("result"));
        // Only a missing result name, or one that is not text, falls back to GM; an empty string
        // from the file is kept.
        field.append({ entry.value(QLatin1String("sgbd")).toString(),
                       entry.value(QLatin1String("job")).toString(),
                       result.isString() ? result.toString() : QStringLiteral("GM") });
    }
}

// The plain members of the file by rule; a null section is the top level.
template<typename T> struct Member
{
    const char* section;
    const char* name;
    // A pointer to member, so one loop can fill any number of fields through config.*m.field.
    T ModuleScanConfig::*field;
};

using C = ModuleScanConfig;

// A text that has no row here is not read from the file. A new plain setting needs its default in
// builtInDefaults, or in the header, and a row in the table of its type.
constexpr Member<QString> kTexts[] = {
    { "functional", "job", &C::functionalJob },
    { "functional", "argument", &C::functionalArgument },
    { "expectedList", "sgbd", &C::expectedListSgbd },
    { "expectedList", "job", &C::expectedListJob },
    { "assignmentTable", "sgbd", &C::assignmentSgbd },
    { "assignmentTable", "udsTable", &C::assignmentUdsTable },
    { "assignmentTable", "kwpTable", &C::assignmentKwpTable },
    { "fzgident", "sgbd", &C::fzgidentSgbd },
    { "fzgident", "typeKeyJob", &C::typeKeyJob },
    { "fzgident", "gmCodeJob", &C::gmCodeJob },
    { "vehicleOrder", "sgbd", &C::vehicleOrderSgbd },
    { "vehicleOrder", "job", &C::vehicleOrderJob },
    { "vehicleOrder", "iLevelJob", &C::iLevelJob },
    { "vehicleOrder", "casSgbd", &C::casSgbd },
    { "vehicleOrder", "casJob", &C::casJob },
    { "vehicleOrder", "casResult", &C::casResult },
    { nullptr, "engineAddress", &C::engineAddress }, // normalised afterwards
    { "probe", "job", &C::probeJob },
    { "probe", "identJob", &C::identJob },
};

constexpr Member<QStringList> kLists[] = {
    { "functional", "kwp", &C::functionalKwpSgbds },
    { "functional", "uds", &C::functionalUdsSgbds },
    { "functional", "altArguments", &C::functionalAltArguments },
    { "functional", "expectedAddresses", &C::expectedAddresses },
    { "vehicleOrder", "skipInterfaces", &C::skipInterfaces },
    { "series", "legacy", &C::legacySeries },
    { "series", "udsPrefixes", &C::udsSeriesPrefixes },
    { nullptr, "skipGroups", &C::skipGroups },
};

// Kept apart from the timeouts although both are plain numbers, because applyCount raises negative
// values to 0 and applyTimeout does not.
constexpr Member<int> kCounts[] = {
    { "functional", "repeatPasses", &C::repeatPasses },
    { "functional", "minModules", &C::minModules },
    { "functional", "expectedProbeMax", &C::expectedProbeMax },
};

constexpr Member<int> kTimeouts[] = {
    { "timeoutsMs", "functional", &C::functionalTimeoutMs },
    { "timeoutsMs", "ident", &C::identTimeoutMs },
    { "timeoutsMs", "probe", &C::probeTimeoutMs },
    { "timeoutsMs", "functionalRetry", &C::functionalRetryTimeoutMs },
    { "timeoutsMs", "extraProbe", &C::extraProbeTimeoutMs },
};

} // namespace

// Fills the texts, lists and maps. Numbers and flags get their defaults from the initialisers in
// the header, and seriesGroups stays empty, so a legacy scan uses the address groups unless the
// file says otherwise.
ModuleScanConfig ModuleScanConfig::builtInDefaults()
{
    ModuleScanConfig config;
    // Turns the table round, from category with groups to group with category: the gateway row
    // gives the two keys D_ZGM and G_ZGW.
    for (const CategoryGroups& row : kCategories) {
        for (const QString& group : texts(row.groups))
            config.categories.insert(group, QString::fromLatin1(row.category));
    }
    config.functionalKwpSgbds = texts("e60");
    config.functionalUdsSgbds = texts("f01 f01bn2k");
    config.functionalJob = QStringLiteral("IDENT_FUNKTIONAL");
    config.functionalArgument = QStringLiteral("ALL");
    config.expectedListSgbd = QStringLiteral("zgw_01");
    config.expectedListJob = QStringLiteral("STATUS_VCM_GET_ECU_LIST_ALL");
    config.assignmentSgbd = QStringLiteral("t_grtb");
    config.assignmentUdsTable = QStringLiteral("ZUORDNUNGSTABELLEUDS");
    // These are additions, not replacements: functionalSgbdsFor puts them after the general list,
    // so an E90 is asked through e60 and then e89x.
    for (const QString& series : texts(kE90Series))
        config.seriesFunctionalSgbds.insert(series, texts("e89x"));
    // A list with one empty argument, which is not the same as an empty list: it makes one extra
    // pass that sends no argument.
    config.functionalAltArguments = QStringList{ QString() };
    for (const ProbeRow& row : kExtraProbes) {
        const ExtraProbe probe{ QString::fromLatin1(row.address), QString::fromLatin1(row.sgbd),
                                QString::fromLatin1(row.group), QString::fromLatin1(row.label) };
        // The index operator creates the list on first use, so several rows can add to one series.
        for (const QString& series : texts(row.series))
            config.extraProbes[series].append(probe);
    }
    config.assignmentKwpTable = QStringLiteral("ZUORDNUNGSTABELLE");
    config.expectedAddresses = texts("12 40 60 29 56 18 00 72 78");
    // The key must be lower case, the form that fromJson gives to the keys of the file.
    config.sgbdAlternatives.insert(QStringLiteral("zgw_01"), texts("g_zgw"));
    config.vinSources = {
        { QStringLiteral("d_cas"), QStringLiteral("STATUS_FAHRGESTELLNUMMER"), QString(),
          QStringLiteral("FGNUMMER"), VehicleFamily::Kwp },
        { QStringLiteral("zgw_01"), QStringLiteral("STATUS_VIN_LESEN"), QString(),
          QStringLiteral("STAT_VIN"), VehicleFamily::Uds },
        { QStringLiteral("d_0044"), QStringLiteral("FGNR_LESEN"), QString(),
          QStringLiteral("FG_NR"), VehicleFamily::Legacy },
        { QStringLiteral("d_0080"), QStringLiteral("AIF_FG_NR_LESEN"), QString(),
          QStringLiteral("AIF_FG_NR"), VehicleFamily::Legacy },
    };
    config.zcsSources = {
        { QStringLiteral("d_0044"), QStringLiteral("ZCS_LESEN"), QStringLiteral("GM") },
        { QStringLiteral("d_0080"), QStringLiteral("ZCS_LESEN"), QStringLiteral("GM") },
    };
    config.fzgidentSgbd = QStringLiteral("fzgident");
    config.typeKeyJob = QStringLiteral("GM_LESEN_TYPSCHLUESSEL");
    config.gmCodeJob = QStringLiteral("GRUNDMERKMALE_LESEN");
    config.vehicleOrderSgbd = QStringLiteral("zgw_01");
    config.vehicleOrderJob = QStringLiteral("STATUS_VCM_GET_FA");
    config.iLevelJob = QStringLiteral("STATUS_VCM_I_STUFE_LESEN");
    config.skipInterfaces = texts("OBD");
    config.casSgbd = QStringLiteral("g_cas");
    config.casJob = QStringLiteral("STATUS_FAHRZEUGAUFTRAG");
    config.casResult = QStringLiteral("STAT_FAHRZEUGAUFTRAG_KOMPLETT_WERT");
    // Must already be in normalised form, because load returns these defaults directly when there
    // is no usable file.
    config.engineAddress = QStringLiteral("12");
    config.legacySeries = texts("E30 E31 E32 E34 E36 E38 E39 E46 E52 E53 E83 E85 E86 R50 R52 R53");
    config.udsSeriesPrefixes = texts("F G I U RR4 RR5 RR6");
    config.skipGroups = texts("D_0099 D_00FF");
    config.probeJob = QStringLiteral("INITIALISIERUNG");
    config.identJob = QStringLiteral("IDENT");
    return config;
}

// The defaults come first and each step only overlays them, so an empty object yields exactly the
// built-in configuration.
ModuleScanConfig ModuleScanConfig::fromJson(const QJsonObject& object)
{
    ModuleScanConfig config = builtInDefaults();
    for (const Member<QString>& m : kTexts)
        applyText(section(object, m.section), m.name, config.*m.field);
    for (const Member<QStringList>& m : kLists)
        applyList(section(object, m.section), m.name, config.*m.field);
    for (const Member<int>& m : kCounts)
        applyCount(section(object, m.section), m.name, config.*m.field);
    for (const Member<int>& m : kTimeouts)
        applyTimeout(section(object, m.section), m.name, config.*m.field);
    applyFlag(section(object, "probe"), "identifyFoundModules", config.identifyFoundModules);

    applyCategories(object, config.categories);
    applyListMap(section(object, "functional"), "seriesSgbds", config.seriesFunctionalSgbds,
                 upperKey);
    applyListMap(object, "sgbdAlternatives", config.sgbdAlternatives, lowerKey);
    applyListMap(object, "seriesGroups", config.seriesGroups, upperKey);
    applyExtraProbes(object, config.extraProbes);
    applyVinSources(object, config.vinSources);
    applyZcsSources(object, config.zcsSources);
    // Done after the text table has been applied, since the file may give the address in another
    // notation, while fillEngineEcu compares it exactly with the module addresses.
    config.engineAddress = normalizeAddress(config.engineAddress);
    return config;
}

// Falls back to the complete defaults whenever no object could be read, so the caller always gets
// a usable configuration and learns of a broken file only through error.
ModuleScanConfig ModuleScanConfig::load(const QString& path, QString* error)
{
    const std::optional<QJsonObject> object = readJsonObjectFile(path, error);
    return object ? fromJson(*object) : builtInDefaults();
}

// Resolved on each call, so the result changes if the process changes its current directory.
QString ModuleScanConfig::defaultPath()
{
    return QDir::current().absoluteFilePath(QStringLiteral("config/modulescan.json"));
}

QString ModuleScanConfig::categoryForGroup(const QString& group) const
{
    const QString name = group.trimmed().toUpper();
    if (name.isEmpty())
        return QStringLiteral("unknown");
    // The table is asked before the form of the name, so a listed group such as D_0010 is "engine"
    // and not the general "module".
    if (const auto it = categories.constFind(name); it != categories.cend())
        return it.value();
    return classifyGroupName(name) == GroupNameKind::Other ? QStringLiteral("unknown")
                                                           : QStringLiteral("module");
}

// Checks the exact legacy names, then the UDS prefixes, and takes anything else as KWP2000. With
// the defaults E46 is Legacy, f30 becomes F30 and is Uds through the prefix F, and E90 and RR1
// match neither list and are Kwp. An unknown name thus ends as Kwp; only an empty name or a dash
// placeholder gives Unknown.
VehicleFamily ModuleScanConfig::familyForSeries(const QString& series) const
{
    const QString name = series.trimmed().toUpper();
    if (name.isEmpty() || name == QLatin1String("-") || name == QLatin1String("--"))
        return VehicleFamily::Unknown;
    for (const QString& legacy : legacySeries) {
        if (name == legacy.toUpper())
            return VehicleFamily::Legacy;
    }
    for (const QString& prefix : udsSeriesPrefixes) {
        const QString upper = prefix.toUpper();
        // Every name starts with the empty string, so an empty prefix in the file would turn all
        // the remaining series into UDS ones.
        if (!upper.isEmpty() && name.startsWith(upper))
            return VehicleFamily::Uds;
    }
    return VehicleFamily::Kwp;
}
