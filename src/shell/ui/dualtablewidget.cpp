/*
 * Builds two empty three-column tables, wraps each in a named dock and places them at the top and
 * bottom edges of a docking surface. The docking flags are set before any dock exists, and they
 * stay in force for every other docking surface in the process. Later size changes reach the
 * surface only through resizeEvent().
 */
#include "shell/ui/dualtablewidget.h"

#include "shell/dockingconfig.h"
#include "shell/ui/dockmanager.h"
#include "shell/ui/hostdockwidget.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QTableWidget>

namespace {
QTableWidget* makeTable(const QStringList& headers)
{
    // Has no parent yet; the dock takes ownership when the table is passed to setWidget().
    auto* table = new QTableWidget(0, int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}
} // namespace

DualTableWidget::DualTableWidget(QWidget* parent)
    : QWidget(parent)
{
    // These attributes tell Qt that the widget covers all its pixels itself, so nothing is erased
    // behind the docking surface.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);

    // The parent is no QMainWindow, so the manager stays a plain child and does not install itself
    // as a central widget.
    m_dockManager = new DockManager(this);

    DockingConfig& config = DockingConfig::instance();
    config.setFlag(DockingConfig::OpaqueSplitterResize, true);
    config.setFlag(DockingConfig::DragPreviewIsDynamic, false);
    config.setFlag(DockingConfig::DragPreviewShowsContentPixmap, false);
    config.setFlag(DockingConfig::DragPreviewHasWindowFrame, false);
    // Matters for docks added later to an occupied edge. The two docks below go to different
    // edges, so neither finds a neighbour to share with.
    config.setFlag(DockingConfig::EqualSplitOnInsertion, true);
    config.setFlag(DockingConfig::AllTabsHaveCloseButton, false);
    config.setFlag(
        DockingConfig::ActiveTabHasCloseButton | DockingConfig::DockAreaHasCloseButton
            | DockingConfig::XmlCompression | DockingConfig::DragPreviewShowsContentPixmap
            | DockingConfig::DockAreaHasUndockButton | DockingConfig::DockAreaHasTabsMenuButton
            | DockingConfig::FloatingContainerHasWidgetTitle
            | DockingConfig::DoubleClickUndocksWidget,
        true);

    m_topTable = makeTable({ tr("Column 1"), tr("Column 2"), tr("Column 3") });
    m_bottomTable = makeTable({ tr("Data A"), tr("Data B"), tr("Data C") });

    m_topDock = m_dockManager->createDockWidget(tr("Top Table"));
    // QMainWindow's saved state identifies docks by object name, so the name stays untranslated
    // while the visible title goes through tr().
    m_topDock->setObjectName(QStringLiteral("Top Table"));
    m_topDock->setWidget(m_topTable);
    m_dockManager->addDockAtEdge(Qt::TopDockWidgetArea, m_topDock);
    m_bottomDock = m_dockManager->createDockWidget(tr("Bottom Table"));
    m_bottomDock->setObjectName(QStringLiteral("Bottom Table"));
    m_bottomDock->setWidget(m_bottomTable);
    m_dockManager->addDockAtEdge(Qt::BottomDockWidgetArea, m_bottomDock);

    setMinimumSize(400, 300);
}

void DualTableWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The docking surface sits in no layout; without this it keeps its first size and the
    // opaque widget shows stale pixels around it.
    m_dockManager->setGeometry(rect());
}
