#pragma once

#include <QJsonObject>
#include <QString>

// What the ECU itself said of a job that EDIABAS ran to the end: the JOB_STATUS result of an
// execJob "result" object. A job can end APIREADY while the ECU refused it, so callers that act
// on the car (fault read and clear, script run outcomes) judge it by this as well.

// The value of the first result named JOB_STATUS (any case), sets and results in order; empty
// when there is none or its value is not a JSON string.
QString jobStatusOfResult(const QJsonObject& jobResult);

// "JOB_STATUS = <status>" when the job reports a status other than OKAY (any case); empty when
// it reports OKAY or none.
QString jobStatusRefusal(const QJsonObject& jobResult);
