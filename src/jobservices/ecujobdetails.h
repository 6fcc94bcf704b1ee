#pragma once

#include "ediabas/prgjobinfo.h"

#include <QHash>
#include <QString>

class CJob;

// The HTML that the job list window's detail pane shows for one job. Pure; any thread.
class EcuJobDetails
{
public:
    static constexpr int kArgumentCommentLength = 120;
    static constexpr int kResultCommentLength = 100;

    static QString buildHtml(const CJob& job, const QHash<QString, PrgJobInfo>& jobInfos,
                             const QHash<QString, QString>& tableArgNames);

    // At most `length` characters of the raw text, escaped, and "..." when it was cut.
    static QString shortened(const QString& text, int length);

private:
    static QString itemTable(const QList<PrgJobInfo::Item>& items, int commentLength);
    static QString argumentBlock(const CJob& job, const QHash<QString, QString>& tableArgNames);
};
