#pragma once

#include "plots/cjobresultpair.h"

#include <QWidget>

class PlotWidget;
class QLabel;
class QScrollBar;

// One plotted result: a slim header with its name and the value under the mouse, the plot, and
// a scroll bar over its time pages. GUI thread.
class PlotWidgetContainer : public QWidget
{
    Q_OBJECT
public:
    // The plot's least height, in lines of the window's font.
    static constexpr int kMinimumPlotLines = 8;

    explicit PlotWidgetContainer(QWidget* parent = nullptr, bool ownThread = false);

    PlotWidget* plotWidget() const { return m_plot; }
    QScrollBar* scrollBar() const { return m_scrollBar; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* valueLabel() const { return m_valueLabel; }

    void setResultPair(const CJobResultPair& pair);
    CJobResultPair resultPair() const { return m_resultPair; }

public slots:
    void onScaleChanged(int axis, double min, double max);
    void onMouseValueChanged(QString resultName, QString valueString, QString unit);

private:
    PlotWidget* m_plot;
    QScrollBar* m_scrollBar;
    QLabel* m_nameLabel;
    QLabel* m_valueLabel;
    CJobResultPair m_resultPair;
};
