/*
 * Turns the name of a table-driven job into the rules for its argument: the separator, the table
 * that supplies the values, the key column and the fixed leading values. Separator and table come
 * from one row per job, while the column and the leading values are chosen by comparing the name
 * in code, so a new job needs both places. Splitting, joining, appending and removing take the
 * separator from the same row and therefore agree. Job names are compared case-sensitively.
 */
#include "customjobs/tablejobhelpers.h"

#include "ediabas/prgutils.h"
#include "jobs/cjob.h"

#include <initializer_list>

namespace {

constexpr char kMwSelect[] = "MW_SELECT_LESEN_NORM";

// Plain pointers to string literals let the rows be constexpr, and the address styleRow returns
// stays valid for the whole run.
struct StyleRow
{
    const char* job;
    TableJobHelpers::ArgumentStyle style;
    const char* separator;
    const char* table;
};

// Every job whose argument values come from a table; any other job is ArgumentStyle::Other.
constexpr StyleRow kStyles[] = {
    { kMwSelect, TableJobHelpers::ArgumentStyle::FourCharacterRun, "", "BETRIEBSWTAB" },
    { "STATUS_MESSWERTBLOCK_LESEN", TableJobHelpers::ArgumentStyle::MesswertBlock, ";",
      "MESSWERTETAB" },
    { "MESSWERTBLOCK_LESEN", TableJobHelpers::ArgumentStyle::CommaList, ",", "MESSWERTETAB" },
    { "MW_SELECT_LESEN_NORM2", TableJobHelpers::ArgumentStyle::SpaceList, " ", "MESSWERTETAB" },
    { "STATUS_BLOCK_LESEN", TableJobHelpers::ArgumentStyle::StatusBlock, ";", "SG_FUNKTIONEN" },
    { "STATUS_LESEN", TableJobHelpers::ArgumentStyle::StatusRead, ";", "SG_FUNKTIONEN" },
};

// Null means an unknown job; each caller supplies its own fallback.
const StyleRow* styleRow(const QString& jobName)
{
    for (const StyleRow& row : kStyles) {
        if (jobName == QLatin1String(row.job))
            return &row;
    }
    return nullptr;
}

} // namespace

int TableJobHelpers::argumentStyle(const QString& jobName)
{
    const StyleRow* row = styleRow(jobName);
    return static_cast<int>(row ? row->style : ArgumentStyle::Other);
}

QString TableJobHelpers::separatorFor(const QString& jobName)
{
    // An empty separator is a real answer here: the values of MW_SELECT_LESEN_NORM follow one
    // another without a break.
    const StyleRow* row = styleRow(jobName);
    return QLatin1String(row ? row->separator : ";");
}

TableJobHelpers::TableJob TableJobHelpers::findTableJob(const QString& ecu) const
{
    // The order is the priority: an ECU offering both STATUS_BLOCK_LESEN and STATUS_LESEN gets the
    // first. Each pair has to agree with the job's row in kStyles, because argumentTableFor later
    // finds the table from the job name alone.
    static const TableJob candidates[] = {
        { QStringLiteral("STATUS_BLOCK_LESEN"), QStringLiteral("SG_FUNKTIONEN") },
        { QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"), QStringLiteral("MESSWERTETAB") },
        { QStringLiteral("MW_SELECT_LESEN_NORM"), QStringLiteral("BETRIEBSWTAB") },
        { QStringLiteral("STATUS_LESEN"), QStringLiteral("SG_FUNKTIONEN") },
    };
    const QString folder = PRGUtils::ecuPath();
    const QString file = ecu + QLatin1String(".prg");
    const QStringList jobs = PRGUtils::listJobNames(folder, file);
    for (const TableJob& candidate : candidates) {
        if (!jobs.contains(candidate.job))
            continue;
        // Only the first job offered counts, even when its table is missing.
        if (PRGUtils::readTable(folder, file, candidate.table))
            return candidate;
        return {};
    }
    return {};
}

QStringList TableJobHelpers::splitArguments(const QString& jobName, const QString& argument,
                                            int* error) const
{
    // QString::split with an empty separator would cut between single characters, so this job is
    // cut by length instead. For other jobs an empty argument still gives one empty value.
    if (jobName != QLatin1String(kMwSelect))
        return argument.split(separatorFor(jobName), Qt::KeepEmptyParts);
    // "12345678" becomes "1234" and "5678"; six characters give no values and error 1. An empty
    // argument passes and gives an empty list. error is not written on success, so the caller sets
    // it to 0 beforehand.
    if (argument.size() % 4 != 0) {
        if (error)
            *error = 1;
        return {};
    }
    QStringList values;
    for (qsizetype i = 0; i < argument.size(); i += 4)
        values.append(argument.mid(i, 4));
    return values;
}

namespace {

// The preferred name wins wherever it stands in the header; if it is absent, the fallbacks are
// tried in the order given. Names must match exactly, including case.
int columnIndex(const QStringList& header, const QString& preferred,
                std::initializer_list<const char*> fallbacks)
{
    if (!preferred.isEmpty()) {
        const qsizetype index = header.indexOf(preferred);
        if (index >= 0)
            return static_cast<int>(index);
    }
    for (const char* name : fallbacks) {
        const qsizetype index = header.indexOf(QLatin1String(name));
        if (index >= 0)
            return static_cast<int>(index);
    }
    return -1;
}

// The fixed leading values of the job's argument, ";"-separated.
QString argumentPrefixFor(const QString& ecu, const QString& jobName)
{
    // argumentColumnFor reads this leading 3 back as the mode, which makes ID the key column of a
    // new argument.
    if (jobName == QLatin1String("STATUS_MESSWERTBLOCK_LESEN"))
        return QStringLiteral("3");
    if (jobName == QLatin1String("STATUS_BLOCK_LESEN")) {
        // Part of the ECU name is enough and case is ignored, so a name containing "N63" starts
        // with 0 and the others with 3.
        for (const char* family : { "n63", "s55", "mevd" }) {
            if (ecu.contains(QLatin1String(family), Qt::CaseInsensitive))
                return QStringLiteral("0;JA;ID");
        }
        return QStringLiteral("3;JA;ID");
    }
    // This first value also names the key column: argumentColumnFor reads it back from the
    // argument.
    if (jobName == QLatin1String("STATUS_LESEN"))
        return QStringLiteral("ARG");
    return QString();
}

} // namespace

QString TableJobHelpers::argumentTableFor(const QString& jobName)
{
    const StyleRow* row = styleRow(jobName);
    return row ? QLatin1String(row->table) : QString();
}

QString TableJobHelpers::argumentColumnFor(const QString& ecu, const QString& jobName,
                                           const QString& argument)
{
    if (jobName == QLatin1String(kMwSelect)) {
        // These diesel units address their values by the primary address column.
        static const char* const primaryAddress[]
            = { "dde40kw0", "dde41kr0", "dde41kl0", "dde30ds0", "d40m57a1", "d40mv401b",
                "d50m47a",  "d50m57a0", "d50m57a1", "d50m57c0", "d50m57d0" };
        const QString lower = ecu.toLower();
        // The whole name has to match here, ignoring case, unlike the substring test in
        // argumentPrefixFor.
        for (const char* name : primaryAddress) {
            if (lower == QLatin1String(name))
                return QStringLiteral("ADR");
        }
        return QStringLiteral("ADR_ALT");
    }
    if (jobName == QLatin1String("STATUS_MESSWERTBLOCK_LESEN")) {
        if (argument.isEmpty())
            return QString();
        bool ok = false;
        // The text before the first ";" selects the column: "3;A;B" gives mode 3 and so ID. Text
        // that is no number falls back to ARG, while a number outside 0 to 5 gives no column.
        const int mode = argument.section(QLatin1Char(';'), 0, 0).toInt(&ok, 10);
        if (!ok)
            return QStringLiteral("ARG");
        if (mode == 0 || mode == 1)
            return QStringLiteral("ARG");
        if (mode == 2 || mode == 3)
            return QStringLiteral("ID");
        if (mode == 4 || mode == 5)
            return QStringLiteral("LABEL");
        return QString();
    }
    if (jobName == QLatin1String("MW_SELECT_LESEN_NORM2"))
        return QStringLiteral("LABEL");
    if (jobName == QLatin1String("MESSWERTBLOCK_LESEN")
        || jobName == QLatin1String("STATUS_BLOCK_LESEN"))
        return QStringLiteral("ID");
    if (jobName == QLatin1String("STATUS_LESEN")) {
        // Trimming and upper-casing let " id ;X" select ID; the cleaned text is returned because
        // it has to equal a header name.
        const QString first = argument.section(QLatin1Char(';'), 0, 0).trimmed().toUpper();
        if (first == QLatin1String("ID") || first == QLatin1String("LABEL"))
            return first;
        return QStringLiteral("ARG");
    }
    return QString();
}

QString TableJobHelpers::resultNameColumnName(const QString& table)
{
    if (table == QLatin1String("BETRIEBSWTAB"))
        return QStringLiteral("NAME");
    if (table == QLatin1String("MESSWERTETAB") || table == QLatin1String("SG_FUNKTIONEN"))
        return QStringLiteral("RESULTNAME");
    return QString();
}

int TableJobHelpers::resultNameColumn(const QString& table, const QStringList& header)
{
    // A table with no preferred name of its own still resolves if its header has RESULTNAME or,
    // failing that, NAME.
    return columnIndex(header, resultNameColumnName(table), { "RESULTNAME", "NAME" });
}

int TableJobHelpers::descriptionColumn(const QString& table, const QStringList& header)
{
    // The preferred name stays empty for other tables, so columnIndex goes straight to the
    // fallbacks.
    QString preferred;
    if (table == QLatin1String("BETRIEBSWTAB"))
        preferred = QStringLiteral("LNAME");
    else if (table == QLatin1String("MESSWERTETAB") || table == QLatin1String("SG_FUNKTIONEN"))
        preferred = QStringLiteral("INFO");
    return columnIndex(header, preferred, { "INFO", "BESCHREIBUNG", "LNAME" });
}

QString TableJobHelpers::resultNameFor(const QString& cell)
{
    // "N_MOTOR" becomes "STAT_N_MOTOR_WERT", while "STATUS_X" is kept because it starts with STAT.
    // An empty cell stays empty instead of turning into a name made of prefix and suffix alone.
    const QString name = cell.trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1String("STAT")))
        return name;
    return QLatin1String("STAT_") + name + QLatin1String("_WERT");
}

bool TableJobHelpers::isMwSelectHexArgument(const QString& jobName, const QString& text)
{
    // The prefix test is case-sensitive. The job editor uses it to drop the two characters, since
    // "0x" would upset the four-character pieces.
    return jobName == QLatin1String(kMwSelect) && text.startsWith(QLatin1String("0x"));
}

int TableJobHelpers::argumentCount(const CJob& job)
{
    const QString jobName = QString::fromStdString(job.jobName);
    const QString prefix = argumentPrefixFor(QString::fromStdString(job.ecu), jobName);
    const QString separator = separatorFor(jobName);
    // Splitting an empty prefix would still give one part, and the job's first table value would
    // then count as fixed. With "0;JA;ID" the result is 3.
    if (prefix.isEmpty() || separator.isEmpty())
        return 0;
    return static_cast<int>(prefix.split(separator, Qt::KeepEmptyParts).size());
}

QString TableJobHelpers::initialArgument(const QString& jobName, const CJob& job)
{
    return argumentPrefixFor(QString::fromStdString(job.ecu), jobName);
}

QString TableJobHelpers::joinArguments(const CJob& job, const QStringList& values)
{
    return values.join(separatorFor(QString::fromStdString(job.jobName)));
}

void TableJobHelpers::appendArgument(CJob& job, const QString& value)
{
    // For MW_SELECT_LESEN_NORM the separator is empty, so value should bring exactly four
    // characters: splitArguments rejects a total length that is not a multiple of four.
    const QString jobName = QString::fromStdString(job.jobName);
    job.argument
        = (QString::fromStdString(job.argument) + separatorFor(jobName) + value).toStdString();
}

bool TableJobHelpers::removeArgument(CJob& job, int index)
{
    int error = 0;
    // Splits, drops one value and joins again: index 1 of "3;A;B" leaves "3;B". A failed split
    // gives no values, so the range check below also covers it. The fixed leading values are not
    // protected here; the caller compares the index with argumentCount first.
    QStringList values = TableJobHelpers().splitArguments(
        QString::fromStdString(job.jobName), QString::fromStdString(job.argument), &error);
    if (index < 0 || index >= values.size())
        return false;
    values.removeAt(index);
    job.argument = joinArguments(job, values).toStdString();
    return true;
}

bool TableJobHelpers::isReadableService(const QString& jobName, const QStringList& header,
                                        const QStringList& row, QString* service)
{
    // The position found in the header is used on the row, so both must have the same columns left
    // out. A row too short for it counts as having an empty cell.
    const qsizetype column = header.indexOf(QLatin1String("SERVICE"));
    const QString text = column >= 0 && column < row.size() ? row.at(column).trimmed() : QString();
    if (service)
        *service = text;
    // service is filled before this return, so the caller gets the cell text whatever the verdict.
    if (column < 0 || jobName != QLatin1String("STATUS_LESEN"))
        return true;
    // Only a read-by-identifier service answers STATUS_LESEN; routines and writes do not.
    const QStringList parts = text.split(QLatin1Char(';'));
    // Whole parts are compared: "2E; 22" passes, "222" does not, and an empty cell is refused.
    for (const QString& part : parts) {
        if (part.trimmed() == QLatin1String("22"))
            return true;
    }
    return false;
}
