#pragma once

#include <vector>

// The square grid of the 3D surface: samples (x, y, z) binned into cells over the x and y ranges
// seen so far. Cell (row, column) holds row along y and column along x; the ranges grow with the
// samples and the filled cells move with them. A value type; its owner's thread.
class SurfaceGrid
{
public:
    explicit SurfaceGrid(int size);

    int size() const { return m_size; }
    // Empties every cell and forgets the ranges.
    void reset();
    // Widens the ranges to the point, then stores z in its cell; a later sample in the same cell
    // replaces an earlier one. A sample with a coordinate the surface cannot draw (not finite, or
    // beyond single precision) is left out: false.
    bool addSample(double x, double y, double z);
    // A grid of n by n cells; the filled cells move to the same relative place, the ranges stay.
    void resize(int n);

    bool rangesSet() const { return m_rangesSet; }
    double xMin() const { return m_xMin; }
    double xMax() const { return m_xMax; }
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }
    double zMin() const { return m_zMin; }
    double zMax() const { return m_zMax; }
    // zMax − zMin, or 0 before two different z values were seen.
    double zSpan() const;

    // The nearest cell centre in the current ranges, limited to the grid.
    int column(double x) const;
    int row(double y) const;
    bool isFilled(int row, int column) const { return m_filled[row][column]; }
    float value(int row, int column) const { return m_values[row][column]; }

    // A surface needs samples spanning a non-zero range in x, y and z.
    bool hasSurface() const;
    // The x of a column and the y of a row in the current ranges.
    double columnX(int column) const;
    double rowY(int row) const;
    // A filled cell's value; empty cells lie flat at the lowest z seen.
    float height(int row, int column) const;

private:
    using Values = std::vector<std::vector<float>>;
    using Filled = std::vector<std::vector<bool>>;

    void makeEmpty(int n, Values& values, Filled& filled) const;
    void widen(double x, double y);
    static int cellOf(double v, double lo, double hi, int cells);

    int m_size;
    Values m_values;
    Filled m_filled;
    double m_xMin = 0;
    double m_xMax = 0;
    double m_yMin = 0;
    double m_yMax = 0;
    double m_zMin = 0;
    double m_zMax = 0;
    bool m_rangesSet = false;
};
