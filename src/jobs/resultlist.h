#pragma once

#include "jobs/cjobresult.h"

#include <QHash>
#include <QList>

// Result sets of one EDIABAS job by set number (0 is the system set).
using ResultList = QHash<int, QList<CJobResult>>;
