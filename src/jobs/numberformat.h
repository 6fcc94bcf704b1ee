#pragma once

#include <QString>

#include <optional>
#include <string>

// A printf width and precision such as "5.1", as result records carry it. Parsed into numbers so
// that text from a data file can never become a printf format.
struct NumberFormat
{
    int width = -1;
    int precision = -1;

    // Accepts "", "5", "5.1", ".2" and "4."; anything else is rejected.
    static std::optional<NumberFormat> parse(const std::string& text);

    // The value as "%<width>.<precision>f" would print it.
    QString formatFixed(double value) const;
};
