#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

class QPainter;

namespace Inpa {

struct AnalogItem;
struct InpaFrame;
struct OutputItem;
struct UserBox;

// Draws INPA frames with a QPainter: title bar, the 80 x 30 character page and the F-key area.
// Stateless functions over a layout record; GUI thread only, on a copy of the frame. The cell
// grid is not drawn here: it serves the plain-text form.
namespace FrameRenderer {

inline constexpr int kKeyCount = 10;

// All measures in floating-point device pixels. The line height is the unit of every vertical
// measure.
struct FrameLayout
{
    QRectF bounds;
    QRectF titleBar;
    QRectF grid;
    QRectF menuBar;
    std::array<QRectF, kKeyCount> keyLabels;
    std::array<QRectF, kKeyCount> keyButtons;
    double charWidth = 0;
    double lineHeight = 0;
};

struct KeyBarState
{
    bool shiftDown = false; // the keys show and mean F11-F20
    int pressedKey = -1; // index 0-9 of the button held down, -1 none
};

enum class TickAlignment { Left = 1, Right = 2, Centre = 4 };

struct AnalogZone
{
    double x0 = 0;
    double x1 = 0;
    bool good = false; // inside the valid range
};

struct AnalogTick
{
    double value = 0;
    double x = 0;
    TickAlignment alignment = TickAlignment::Centre;
    QString label;
};

// The geometry of one analog bar; an invalid one has nothing but its place.
struct AnalogBarLayout
{
    double x = 0;
    double width = 0;
    bool valid = false;
    QList<AnalogZone> zones;
    std::optional<double> fillEnd;
    std::optional<double> marker;
    std::optional<double> zeroLine;
    QList<AnalogTick> ticks;
};

// The line height never drops below 4 pixels: a tiny target is overdrawn rather than shrunk.
FrameLayout computeFrameLayout(const QRectF& target);
// Between the title bar and the menu bar, full width.
QRectF contentRect(const FrameLayout& layout);
// The content magnified by zoom and moved by pan; the keys stay where they are.
FrameLayout zoomedLayout(const FrameLayout& layout, double zoom, QPointF pan);
QRectF analogBarRect(const FrameLayout& layout, int row, int col);
// Index 0-9 of the key whose label or button holds the point, else -1.
int fKeyAt(const FrameLayout& layout, QPointF point);

void paintFrame(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout,
                KeyBarState keys);
void drawScreenContent(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout);
void drawScreenChrome(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout,
                      KeyBarState keys);
// An empty size gives a null image.
QImage renderFrameImage(const InpaFrame& frame, QSize size, KeyBarState keys);

// fontSize and fontAttr are the INPA font numbers of a text item: attribute bits 1 bold,
// 2 italic, 4 underlined.
QFont screenFont(double lineHeight, int fontSize, int fontAttr);
QFont monospaceFont(double lineHeight);
QFont tickLabelFont(double lineHeight);
QFont keyLabelFont(double lineHeight);
QFont keyTextFont(double lineHeight);
// INPA colour numbers 0-15; any other number is opaque black.
QColor inpaColor(int number);

// Draws text from its top left; an empty text draws nothing, not even its background.
void drawCellText(QPainter& painter, QPointF position, const QString& text, const QFont& font,
                  int fore, int back, double charWidth, bool fillBackground);
void drawKeyBevel(QPainter& painter, const QRectF& rect, bool pressed);
void drawAnalogItem(QPainter& painter, const AnalogItem& item, const FrameLayout& layout);
// x and w are the bar's left and width.
AnalogBarLayout computeAnalogBar(const AnalogItem& item, double x, double w);
void drawDigitalItem(QPainter& painter, const OutputItem& item, const FrameLayout& layout);
void drawUserBox(QPainter& painter, const UserBox& box, const FrameLayout& layout);
void drawViewPanel(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout);
void drawScrollArrows(QPainter& painter, const FrameLayout& layout, bool up, bool down);

} // namespace FrameRenderer

} // namespace Inpa
