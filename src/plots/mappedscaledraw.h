#pragma once

#include <QString>

// Labels of a scale drawn in another group's value range: turns a drawn value back into the
// curve's own value, rounded to the group's step.
class MappedScaleDraw
{
public:
    MappedScaleDraw(double scale, double offset, double step);

    QString label(double value) const;

    double scale() const { return m_scale; }
    double offset() const { return m_offset; }
    double step() const { return m_step; }

private:
    double m_scale;
    double m_offset;
    double m_step;
};
