#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <array>

// What one gauge shows, its scale and its look. Copied by value into the gauge views.
struct GaugeDef
{
    static constexpr int kColorCount = 5;

    QString title; // drawn in the tile's top-left corner when not empty
    QString jobName;
    QString resultName;
    double minValue = 0.0;
    double maxValue = 0.0;
    QString label;
    QString unit;
    std::array<QColor, kColorCount> colors; // invalid until the gauge view fills them
    int decimals = -1; // -1: general format with 6 significant digits
    double factor = 1.0; // applied to every incoming value
    int majorSteps = 10; // upper bound of major divisions
    int minorSteps = 4; // per major division; 0 or less: none

    GaugeDef();
};

Q_DECLARE_METATYPE(GaugeDef)
