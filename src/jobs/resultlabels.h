#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class CJob;
class CJobResult;

// Readable labels for job results, for result tables and CSV headings, from one of five sources
// with fallbacks. Stateless except for the process-wide result-comment cache.

// Stored in settings by key; values are the slot indexes of ResultLabelTexts.
enum class ResultLabelSource : int {
    ResultName = 0,
    JobTranslation = 1,
    JobDescription = 2,
    TableText = 3,
    DescriptionTranslation = 4,
};

// The candidate texts of one result, indexed by source; slot 0 is the raw result name.
struct ResultLabelTexts
{
    std::array<QString, 5> candidates;

    QString text(int source) const;
};

struct ResolvedResultLabel
{
    QString text;
    int source = 0;
    bool fallback = false; // the wanted source had nothing usable
};

// One column of a result table or CSV file, for building unique headings.
struct LabelledColumn
{
    QString source; // what tells like columns apart, such as ECU and job
    QString resultName;
    QString label;
    QString unit;
};

QList<int> allResultLabelSources();
QString resultLabelSourceKey(int source);
QString resultLabelSourceCaption(int source);
int resultLabelSourceFromKey(const QString& key, int defaultSource);

QString trimResultName(const QString& name);
QString simplifyLabel(const QString& text);
bool isBlankResultLabel(const QString& candidate, const QString& resultName);
ResolvedResultLabel resolveResultLabel(const ResultLabelTexts& texts, int wantedSource);
// Reads translations, the SGBD file and tables: GUI thread.
ResultLabelTexts collectResultLabelTexts(const CJob& job, const CJobResult& result);

QString translatedDescription(const QString& german);
// The result's comment in the ECU's description file; read once per ECU. GUI thread.
QString prgResultComment(const QString& ecu, const QString& job, const QString& result);

QStringList makeUniqueColumnHeadings(const QList<LabelledColumn>& columns, bool withUnits);
QString quoteCsvField(const QString& text, const QString& separator);
