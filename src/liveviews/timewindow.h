#pragma once

// The visible time range of a plot with follow, pan, drag and zoom; seconds. A range is taken
// only when its span exceeds kMinSpan.
class TimeWindow
{
public:
    static constexpr double kMinSpan = 1e-9;

    bool setRange(double from, double to);
    void pan(double delta);
    void beginDrag();
    // Dragging right (positive pixelDelta) shows earlier times.
    void dragBy(double pixelDelta, double widthPixels);
    // anchor: where the fixed time sits, 0 (left) to 1 (right).
    void zoom(bool zoomIn, double anchor);
    void setFollow(bool on) { follow = on; }
    // With follow on and now at or past the right end: jumps a whole page forward so that now
    // stands at the left edge.
    bool followTo(double now);

    double span() const { return to - from; }

    double from = 0.0;
    double to = 0.0;
    bool follow = false;
    double dragFrom = 0.0;
    double dragTo = 0.0;
};
