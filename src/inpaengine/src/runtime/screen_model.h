#pragma once

#include "inpaengine/src/runtime/screen_records.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Inpa {

struct InpaFrame;

// The screen model of one running script: a 30 x 80 grid of cells, the title and menu, the
// output items placed on it, the user boxes, the text view and the LINE scroll state. It paints
// nothing; renderers take snapshots. Lives on the thread that runs the script and takes no
// locks: every call, scrolling included, comes on that thread.
//
// The state is public because the screen executor resets and reads the row trackers around
// each LINE it lays out. Script rows of the output operations have rowOffset added on entry;
// the five virtual grid operations take grid rows, and every grid write goes through them, so a
// subclass can take the grid over.
class UIProvider : public QObject
{
    Q_OBJECT
public:
    explicit UIProvider(QObject* parent = nullptr);

    int screenId = -1;
    bool cyclic = false;
    QString title;
    int foreColor = 1;
    int backColor = 0;
    int menuHandle = -1;
    QString menuTitle;
    QList<MenuItem> menuItems;
    QList<TextItem> textItems;
    QList<AnalogItem> analogItems;
    QList<OutputItem> digitalItems;
    QList<HexLine> hexLines;
    QMap<int, UserBox> userBoxes;
    CellGrid cells;
    int rowOffset = 0;
    int maxRowWritten = -1; // -1: no row written since the last reset
    int minRowWritten = -1;
    int maxAnalogRow = -1;
    int scrollOffset = 0; // first LINE shown
    int visibleLines = 0; // LINEs per page
    int lineCount = 0; // LINEs that can be shown
    bool viewMode = false;
    QString viewTitle;
    QStringList viewLines;
    int viewScroll = 0;
    bool selectionActive = false;
    bool cyclicHalted = false;
    QString haltReason;

    virtual void writeCells(int row, int col, const QString& text, int fore, int back);
    virtual void writeDigitalCells(int row, int col, bool value, const QString& trueText,
                                   const QString& falseText, int back);
    virtual void writeTextCells(int row, int col, const QString& text, int fore, int back);
    virtual void clearCells(int row, int col, int width, int height);
    virtual void clearAllCells();

    void setTitle(const QString& text);
    void setMenuTitle(const QString& text);
    void setItem(int number, const QString& text, bool enabled);
    void setItemRepeat(int number, bool enabled);
    void setMenu(int handle);
    void setColor(int fore, int back);
    void text(int row, int col, const QString& text);
    void textOut(const QString& text, int row, int col);
    void fTextOut(const QString& text, int row, int col, int fontSize, int fontAttr);
    void fTextClear(const QString& text, int row, int col, int size, int attr);
    void digitalOut(bool value, int row, int col, const QString& trueText,
                    const QString& falseText);
    void analogOut(double value, int row, int col, double min, double max, double minValid,
                   double maxValid, const QString& format);
    void multiAnalogOut(double value, int row, int col, double min, double max, double minValid,
                        double maxValid, const QString& format, int mode);
    // data: the raw bytes of the script string; len caps how many of them are shown.
    void hexDump(int row, int col, const QByteArray& data, int len);
    void clearRect(int row, int col, int width, int height);
    void blankScreen();
    void requestMessageBox(const QString& title, const QString& text);
    void requestInfoBox(const QString& title, const QString& text);

    // Box numbers 0 to 11; the others are refused by userBoxOpen and found by nothing else.
    void userBoxOpen(int number, int row, int col, int height, int width, const QString& title,
                     const QString& text);
    void userBoxClose(int number);
    void userBoxFTextOut(int number, const QString& text, int row, int col, int fontSize,
                         int fontAttr);
    void userBoxClear(int number);
    void userBoxSetColor(int number, int fore, int back);
    std::optional<UserBox> findUserBox(int number) const;
    void viewOpen(const QString& title, const QStringList& lines);
    void viewClose();

    void setScreen(int id, bool isCyclic);
    void setRowOffset(int rows);
    void setLineCount(int n);
    void setVisibleLines(int n);
    void resetScroll();
    void setSelectionActive(bool active);
    void setCyclicHalted(bool halted, const QString& reason);
    // Move the text view while one is open, else the LINEs; clamped to what can be shown.
    void scrollLines(int delta);
    void scrollPages(int pages);

    // A value copy that shares the model's lists; cheap enough to take after every change.
    InpaFrame snapshot() const;

signals:
    void screenChanged();
    void menuChanged();
    void needsRepaint();
    void scrollChanged();
    void showMessageBox(QString title, QString text);
    void showInfoBox(QString title, QString text);

private:
    int gridRow(int scriptRow) const;
    void noteRowWritten(int row);
    void drawAnalogScale(const AnalogItem& item);
    void scrollBy(std::int64_t delta);
};

} // namespace Inpa
