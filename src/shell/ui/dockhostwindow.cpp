/*
 * Builds a window with three docks around a DockManager: a job list on the left, details on the
 * right and logs at the bottom. All of it happens in the constructor, with two fixed rows in the
 * list and empty text fields.
 */
#include "shell/ui/dockhostwindow.h"

#include "shell/ui/dockmanager.h"
#include "shell/ui/hostdockwidget.h"

#include <QListView>
#include <QStringListModel>
#include <QTextEdit>
#include <QVBoxLayout>

DockHostWindow::DockHostWindow(QWidget* parent)
    : QWidget(parent)
    , m_dockManager(new DockManager(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dockManager);
    setMinimumSize(400, 300);

    // The window owns the model, because a view does not take ownership of one.
    auto* model = new QStringListModel(this);
    for (const QString& row : { QStringLiteral("foo"), QStringLiteral("foo2") }) {
        const int at = model->rowCount();
        // The row must exist before setData() can fill it. The old row count is the new index, so
        // "foo" lands in row 0 and "foo2" in row 1.
        model->insertRows(at, 1);
        model->setData(model->index(at), row, Qt::EditRole);
    }
    auto* jobList = new QListView;
    jobList->setModel(model);

    auto* details = new QTextEdit;
    details->setPlaceholderText(tr("Job details will appear here..."));
    auto* logs = new QTextEdit;
    logs->setPlaceholderText(tr("Job logs..."));

    const struct
    {
        QString title;
        QWidget* widget;
        Qt::DockWidgetArea edge;
    } docks[] = {
        { tr("Job List"), jobList, Qt::LeftDockWidgetArea },
        { tr("Job Details"), details, Qt::RightDockWidgetArea },
        { tr("Logs"), logs, Qt::BottomDockWidgetArea },
    };
    for (const auto& entry : docks) {
        HostDockWidget* dock = m_dockManager->createDockWidget(entry.title);
        dock->setObjectName(entry.title);
        dock->setWidget(entry.widget);
        m_dockManager->addDockAtEdge(entry.edge, dock);
    }
}
