/*
 * Turns the form's texts into one semicolon-joined argument string per job. The texts are parsed
 * once; the loop then builds each job's arguments with the current address in the target field and
 * adds the step for the next round. Number texts that do not parse count as 0, and only a step
 * that is not positive in total mode sets an error.
 */
#include "jobservices/jobtoolplan.h"

namespace {

int fieldIndex(const QString& name)
{
    // "arg1" to "arg4"; anything else names no field.
    if (name.size() != 4 || !name.startsWith(QLatin1String("arg")))
        return -1;
    // digitValue() gives -1 for a character that is no digit, so "argx" ends at -2, "arg0" at -1
    // and "arg5" at 4; the range test refuses all three.
    const int index = name.at(3).digitValue() - 1;
    return index >= 0 && index < 4 ? index : -1;
}

QString fieldText(const JobToolFields& fields, const QString& name)
{
    const int index = fieldIndex(name);
    return index < 0 ? QString() : fields.args[size_t(index)];
}

} // namespace

JobToolPlan planJobToolRun(const JobToolFields& fields)
{
    JobToolPlan plan;
    int used = 0;
    for (const QString& arg : fields.args) {
        if (!arg.isEmpty())
            ++used;
    }
    int iterations = fields.iterationCount.toInt();
    plan.step = fieldText(fields, fields.amountArg).toInt();

    const QString start = fieldText(fields, fields.targetArg);
    const bool prefixed = start.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // Padding keeps the digits as typed: "0x000000" has width 6, so address 254 is written
    // "0x0000FE". A longer address is not cut.
    const int width = int(start.size()) - (prefixed ? 2 : 0);
    bool ok = false;
    qulonglong address = start.toULongLong(&ok, 16);
    if (!ok)
        address = 0;

    qulonglong remainder = 0;
    if (fields.totalMode) {
        // The count comes from a division: a step that is no positive number cannot give one.
        if (plan.step <= 0) {
            plan.error = QStringLiteral("Amount to increment must be a positive number");
            return plan;
        }
        const qulonglong total = fields.totalLength.toULongLong();
        remainder = total % qulonglong(plan.step);
        // 1024 by 254 gives 4 and leaves 8: four jobs of 254, then one of 8 in the extra round.
        // The cap keeps the loop's ++i from overflowing.
        iterations = int(qMin<qulonglong>(total / qulonglong(plan.step), INT_MAX - 1));
    }

    for (int i = 0; i <= iterations; ++i) {
        const QString addressText = QStringLiteral("0x")
            + QString::number(address, 16).toUpper().rightJustified(width, QLatin1Char('0'));
        QStringList parts;
        for (int j = 1; j <= used; ++j) {
            const QString name = QStringLiteral("arg") + QString::number(j);
            if (name == fields.targetArg)
                parts << addressText;
            else if (name == fields.amountArg)
                parts << (fields.totalMode && i == iterations ? QString::number(remainder)
                                                              : fieldText(fields, name));
            else
                parts << fieldText(fields, name);
        }
        plan.arguments << parts.join(QLatin1Char(';'));
        // The cast through qint64 extends the sign, so a negative step lowers the address.
        address += qulonglong(qint64(plan.step));
    }
    return plan;
}
