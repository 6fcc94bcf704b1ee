#pragma once

#include <QString>
#include <QStringList>

#include <array>

// What the Job Tool's fields say, as texts; the defaults are the form's initial values.
struct JobToolFields
{
    std::array<QString, 4> args{ QStringLiteral("LAR"), QStringLiteral("0x000000"),
                                 QStringLiteral("254"), QString() }; // arg1 to arg4
    QString amountArg = QStringLiteral("arg3"); // the field holding the step, "arg1" to "arg4"
    QString targetArg = QStringLiteral("arg2"); // the field holding the start address
    QString iterationCount = QStringLiteral("4");
    bool totalMode = true;
    QString totalLength = QStringLiteral("1024");
};

// The jobs of one Job Tool run: the argument of each job in order, and the step, which is both
// the address increment and the data length per job.
struct JobToolPlan
{
    QStringList arguments;
    int step = 0;
    QString error; // the run is refused when set
};

// Steps the target field's hexadecimal address by the step; in total mode the last job reads the
// remainder, so the jobs cover exactly the total from the start address.
JobToolPlan planJobToolRun(const JobToolFields& fields);
