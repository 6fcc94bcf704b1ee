#pragma once

#include "jobs/cjobresult.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <string>

class CJob;

// Names one plotted result. Two pairs name the same result when job key and result name agree.
class CJobResultPair
{
public:
    QString jobKey;
    std::string jobDescription;
    std::string resultName;
    std::string displayName;
    std::string virtualName;
    std::string argument;
    std::string ecu;
    CJobResult result;

    CJobResultPair() = default;
    CJobResultPair(const CJob& job, const std::string& resultName);

    bool operator==(const CJobResultPair& other) const;
    bool operator<(const CJobResultPair& other) const;
};

Q_DECLARE_METATYPE(CJobResultPair)
