#include "datalog/csvnumber.h"

#include "datalog/csvjoblog.h"

#include <optional>

double parseCsvNumber(QStringView text, bool* ok)
{
    std::optional<double> value = CsvJobLog::cNumber(text);
    if (!value) {
        QString digits = text.toString();
        digits.remove(QLatin1Char(' '));
        digits.remove(QChar(0x00A0)); // no-break space
        digits.remove(QChar(0x202F)); // narrow no-break space
        // With a point present the commas group thousands; alone a comma is the decimal mark.
        if (digits.contains(QLatin1Char('.')))
            digits.remove(QLatin1Char(','));
        else
            digits.replace(QLatin1Char(','), QLatin1Char('.'));
        value = CsvJobLog::cNumber(digits);
    }
    if (ok)
        *ok = value.has_value();
    return value.value_or(0.0);
}
