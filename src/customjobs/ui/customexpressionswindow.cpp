/*
 * Shows the expressions file through two layers: the source model loads the rows, and a proxy
 * filters and sorts them for the table view. Typing changes the proxy's filter and leaves the
 * loaded rows alone; Refresh reloads the source model and keeps the filter. The status label is
 * computed from the row counts of both layers.
 */
#include "customjobs/ui/customexpressionswindow.h"

#include "customjobs/customexpressionsmodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

// The models and widgets are children of the window, so Qt deletes them and the raw pointers need
// no cleanup.
CustomExpressionsWindow::CustomExpressionsWindow(QWidget* parent)
    : QWidget(parent)
    , m_model(new CustomExpressionsModel(this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_table(new QTableView(this))
    , m_filter(new QLineEdit(this))
    , m_refresh(new QPushButton(tr("Refresh"), this))
    , m_status(new QLabel(tr("Loading..."), this))
    , m_path(QStringLiteral("config/customexpressions.xml"))
{
    setWindowTitle(tr("Custom Expressions"));

    m_filter->setObjectName(QStringLiteral("txtFilter"));
    m_filter->setPlaceholderText(tr("Filter by ECU, Job, Result or Expression..."));
    m_filter->setClearButtonEnabled(true);
    m_refresh->setObjectName(QStringLiteral("btnRefresh"));
    m_refresh->setToolTip(tr("Reload expressions from file"));
    m_table->setObjectName(QStringLiteral("tblExpressions"));
    m_status->setObjectName(QStringLiteral("lblStatus"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Filter:"), this));
    top->addWidget(m_filter, 1);
    top->addWidget(m_refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);

    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Column -1 makes the filter look in all columns, so a row stays when any one of its cells
    // contains the text.
    m_proxy->setFilterKeyColumn(-1);
    m_table->setModel(m_proxy);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No sort column yet: the rows start in file order until a header is clicked.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's current indicator, so the indicator has to be
    // cleared before this call.
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    // The loop reads one width per model column without a bounds check, so a new column needs a
    // width here too.
    const int widths[] = { 120, 150, 180, 350, 80 };
    for (int column = 0; column < CustomExpressionsModel::kColumnCount; ++column)
        m_table->setColumnWidth(column, widths[column]);

    connect(m_filter, &QLineEdit::textChanged, this, &CustomExpressionsWindow::onFilterTextChanged);
    connect(m_refresh, &QPushButton::clicked, this, &CustomExpressionsWindow::onRefreshClicked);
    // The label follows the proxy's own signals as well, so row changes that do not start in this
    // window's slots are counted.
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this,
            &CustomExpressionsWindow::updateStatusLabel);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this,
            &CustomExpressionsWindow::updateStatusLabel);
    connect(m_proxy, &QAbstractItemModel::modelReset, this,
            &CustomExpressionsWindow::updateStatusLabel);

    m_model->loadFromFile(m_path);
    // Replaces the "Loading..." text even if the load changed no rows and the proxy sent no
    // signal.
    updateStatusLabel();
}

QSize CustomExpressionsWindow::sizeHint() const
{
    // Corrects the layout's own hint for the table. The width is at least the current column
    // widths plus frame, scroll bar and margins. The height swaps the table's hint for the header
    // and kShownRows rows: with a laid-out height of 300, a table hint of 192 and 390 needed, the
    // result is 300 + 198 = 498.
    const QSize laidOut = QWidget::sizeHint();
    const int frame = 2 * m_table->frameWidth();
    const int columns = m_table->horizontalHeader()->length() + frame
        + m_table->verticalScrollBar()->sizeHint().width();
    const int rows = m_table->horizontalHeader()->sizeHint().height() + frame
        + m_table->verticalHeader()->defaultSectionSize() * kShownRows;
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int width = qMax(laidOut.width(), columns + margins.left() + margins.right());
    const int height = laidOut.height() + qMax(0, rows - m_table->sizeHint().height());
    return QSize(width, height);
}

void CustomExpressionsWindow::onFilterTextChanged(const QString& text)
{
    // The text is taken literally, so characters such as "*" or "(" in an expression can be
    // searched for as typed.
    m_proxy->setFilterFixedString(text);
    updateStatusLabel();
}

void CustomExpressionsWindow::onRefreshClicked()
{
    m_model->loadFromFile(m_path);
    updateStatusLabel();
}

void CustomExpressionsWindow::updateStatusLabel()
{
    const int total = m_model->rowCount();
    const int shown = m_proxy->rowCount();
    if (total == shown)
        m_status->setText(tr("%1 expressions").arg(total));
    else
        m_status->setText(tr("%1 of %2 expressions shown").arg(shown).arg(total));
}
