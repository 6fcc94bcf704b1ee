/*
 * Opens the bar graph page and the D3 chart page in the browser while the window is being
 * constructed, then shows which of them opened. Each page is looked up and opened on its own, so
 * one missing page does not stop the other. The list of opened pages steers the rest: whether to
 * pause before the chart, and whether the window ends with the error text or the summary.
 */
#include "phonelink/ui/bargraphwindow.h"

#include <QDebug>
#include <QFileInfo>
#include <QThread>

BarGraphWindow::BarGraphWindow(QWidget* parent)
    : BarGraphWindow(WebPages::Setup{}, parent)
{
}

BarGraphWindow::BarGraphWindow(const WebPages::Setup& s, QWidget* parent)
    : WebPageWindow(s, parent)
{
    const QString barGraph
        = findWebPage({ QStringLiteral("bargraph-new.html"), QStringLiteral("bargraph.html") },
                      setup().programFolder, setup().currentFolder);
    const QString chart = findWebPage({ QStringLiteral("barchart/index.html") },
                                      setup().programFolder, setup().currentFolder);
    QStringList opened;
    // The empty test comes first, so open is never called without a page. The file name is escaped
    // because it goes into rich text.
    if (!barGraph.isEmpty()
        && open(barGraph, "BarGraphWindow: Exception opening browser:",
                "BarGraphWindow: Failed to open browser")
                .outcome
            == Opening::Outcome::Opened)
        opened << QStringLiteral("<b>%1</b>").arg(QFileInfo(barGraph).fileName().toHtmlEscaped());
    // The pause blocks the calling thread inside the constructor. It is skipped when the first
    // page did not open, and the test for a positive delay keeps a negative one from turning into
    // a huge unsigned sleep.
    if (!chart.isEmpty()) {
        // Lets the browser that the first page started come up before the second asks for it.
        if (!opened.isEmpty() && setup().chartDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(setup().chartDelayMs));
        if (open(chart, "BarGraphWindow: Exception opening D3 chart:",
                 "BarGraphWindow: Failed to open D3 chart")
                .outcome
            == Opening::Outcome::Opened)
            opened << QStringLiteral("<b>D3 Bar Chart</b>");
    }
    if (opened.isEmpty()) {
        qWarning() << "BarGraphWindow: Could not find any bar graph files";
        setMessage(tr("<h2>Error</h2><p>Could not find any bar graph visualization files.</p><p>"
                      "<b>Expected locations:</b></p><ul style='text-align: left;'><li>"
                      "www/bargraph-new.html</li><li>www/barchart/index.html</li></ul>"));
        return;
    }
    // The outer tags and the separator together wrap each entry: two entries A and B become
    // "<li>A</li><li>B</li>". With port 33333 the text names 33333 and 33334.
    setMessage(tr("<h2>Browsers Opened</h2><p>Opened the following visualizations:</p><ul "
                  "style='text-align: left;'>%1</ul><p><small>They connect to WebSocket port %2 "
                  "(or %3 when that port is taken)</small></p>")
                   .arg(QStringLiteral("<li>") + opened.join(QStringLiteral("</li><li>"))
                        + QStringLiteral("</li>"))
                   .arg(setup().port)
                   .arg(quint16(setup().port + 1)));
}
