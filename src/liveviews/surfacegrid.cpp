/*
 * Bins scattered samples into a square grid whose x and y ranges grow as samples arrive. addSample
 * first widens the ranges, which re-bins the filled cells if a limit moved, and only then picks
 * the cell. Positions are not stored with the values: a cell stands for its centre in the current
 * ranges, so each re-binning rounds again.
 */
#include "liveviews/surfacegrid.h"

#include "liveviews/labelformatter.h"

#include <algorithm>

namespace {
// Start values beyond any drawable sample, so the first z replaces both limits.
constexpr double kNoMin = 1e300;
constexpr double kNoMax = -1e300;
} // namespace

SurfaceGrid::SurfaceGrid(int size)
    : m_size(std::max(1, size))
{
    reset();
}

void SurfaceGrid::makeEmpty(int n, Values& values, Filled& filled) const
{
    values.assign(n, std::vector<float>(n, 0.0f));
    filled.assign(n, std::vector<bool>(n, false));
}

void SurfaceGrid::reset()
{
    makeEmpty(m_size, m_values, m_filled);
    m_xMin = m_yMin = m_zMin = kNoMin;
    m_xMax = m_yMax = m_zMax = kNoMax;
    m_rangesSet = false;
}

int SurfaceGrid::cellOf(double v, double lo, double hi, int cells)
{
    // A range without width puts everything in cell 0 and avoids a division by zero.
    if (lo >= hi)
        return 0;
    // Centres lie on both range ends, hence cells - 1. With 5 cells over 0 to 10, a value of 6
    // gives 2.4 + 0.5, cut to cell 2, whose centre is 5.
    const int cell = int((v - lo) / (hi - lo) * (cells - 1) + 0.5);
    return std::clamp(cell, 0, cells - 1);
}

int SurfaceGrid::column(double x) const
{
    return cellOf(x, m_xMin, m_xMax, m_size);
}

int SurfaceGrid::row(double y) const
{
    return cellOf(y, m_yMin, m_yMax, m_size);
}

bool SurfaceGrid::addSample(double x, double y, double z)
{
    if (!isDrawableValue(x) || !isDrawableValue(y) || !isDrawableValue(z))
        return false;
    widen(x, y);
    // The z limits do not shrink when a later sample replaces the value that set them.
    m_zMin = std::min(m_zMin, z);
    m_zMax = std::max(m_zMax, z);
    const int r = row(y);
    const int c = column(x);
    m_values[r][c] = float(z);
    m_filled[r][c] = true;
    return true;
}

void SurfaceGrid::widen(double x, double y)
{
    if (!m_rangesSet) {
        m_xMin = m_xMax = x;
        m_yMin = m_yMax = y;
        m_rangesSet = true;
        return;
    }
    const double oldXMin = m_xMin;
    const double oldXMax = m_xMax;
    const double oldYMin = m_yMin;
    const double oldYMax = m_yMax;
    m_xMin = std::min(m_xMin, x);
    m_xMax = std::max(m_xMax, x);
    m_yMin = std::min(m_yMin, y);
    m_yMax = std::max(m_yMax, y);
    if (m_xMin == oldXMin && m_xMax == oldXMax && m_yMin == oldYMin && m_yMax == oldYMax)
        return;

    const double dx = oldXMin < oldXMax ? (oldXMax - oldXMin) / (m_size - 1) : 0.0;
    const double dy = oldYMin < oldYMax ? (oldYMax - oldYMin) / (m_size - 1) : 0.0;
    Values values;
    Filled filled;
    makeEmpty(m_size, values, filled);
    for (int i = 0; i < m_size; ++i) {
        for (int j = 0; j < m_size; ++j) {
            if (!m_filled[i][j])
                continue;
            // The old limits give the cell's position, while row() and column() already use the
            // widened ones. If x grows from 0..10 to 0..20 with 5 columns, old columns 3 and 4
            // both land in column 2; the one visited later stays.
            const int r = row(oldYMin + i * dy);
            const int c = column(oldXMin + j * dx);
            values[r][c] = m_values[i][j];
            filled[r][c] = true;
        }
    }
    m_values.swap(values);
    m_filled.swap(filled);
}

void SurfaceGrid::resize(int n)
{
    n = std::max(1, n);
    if (n == m_size)
        return;
    Values values;
    Filled filled;
    makeEmpty(n, values, filled);
    if (m_rangesSet) {
        const int oldSize = m_size;
        const auto place = [n, oldSize](int index) {
            // Scales by relative position: from 3 to 5 cells, index 1 is at 0.5 and goes to 2.
            // Growing leaves unfilled cells between, and shrinking can merge several, with the
            // last visited kept.
            const double relative = oldSize < 2 ? 0.0 : double(index) / (oldSize - 1);
            return std::clamp(int((n - 1) * relative + 0.5), 0, n - 1);
        };
        for (int i = 0; i < oldSize; ++i) {
            for (int j = 0; j < oldSize; ++j) {
                if (!m_filled[i][j])
                    continue;
                values[place(i)][place(j)] = m_values[i][j];
                filled[place(i)][place(j)] = true;
            }
        }
    }
    m_size = n;
    m_values.swap(values);
    m_filled.swap(filled);
}

double SurfaceGrid::zSpan() const
{
    return m_zMin < m_zMax ? m_zMax - m_zMin : 0.0;
}

bool SurfaceGrid::hasSurface() const
{
    return m_rangesSet && m_xMax - m_xMin > 0 && m_yMax - m_yMin > 0 && zSpan() > 0;
}

double SurfaceGrid::columnX(int column) const
{
    // A single cell has no spacing to divide by, so it stands at the lower limit.
    if (m_size == 1)
        return m_xMin;
    return m_xMin + double(column) / (m_size - 1) * (m_xMax - m_xMin);
}

double SurfaceGrid::rowY(int row) const
{
    if (m_size == 1)
        return m_yMin;
    return m_yMin + double(row) / (m_size - 1) * (m_yMax - m_yMin);
}

float SurfaceGrid::height(int row, int column) const
{
    if (m_filled[row][column])
        return m_values[row][column];
    // Tests whether the start value 1e300 is still in place; before any sample the surface lies at
    // 0.
    return m_zMin < 1e299 ? float(m_zMin) : 0.0f;
}
