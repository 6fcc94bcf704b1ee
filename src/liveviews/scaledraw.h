#pragma once

#include <QString>

// Labels an axis's major ticks in place of its label formatter. The axis does not own it.
class ScaleDraw
{
public:
    virtual ~ScaleDraw() = default;
    virtual QString label(double value) const = 0;
};
