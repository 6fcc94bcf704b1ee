/*
 * Lets the user narrow a list of scripts by typing and pick one to start. The constructor makes
 * one row per entry, each carrying its path and its index in m_entries. applyFilter() hides the
 * rows that don't match and keeps a visible row current, and acceptCurrent() takes the path from
 * that row into selectedPath. The filter text is kept in the settings and filled in again when the
 * dialog next opens.
 */
#include "inpa/ui/scriptfinddialog.h"

#include "inpa/inpasettings.h"
#include "shell/appsettings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPathRole = Qt::UserRole + 1;
// Position of the row's entry in m_entries, so that list must not be reordered once the rows
// exist.
constexpr int kIndexRole = Qt::UserRole + 2;

} // namespace

ScriptFindDialog::ScriptFindDialog(const QList<ScriptFindEntry>& entries, const QString& caption,
                                   QWidget* parent)
    : QDialog(parent)
    , m_entries(entries)
    , m_filter(new QLineEdit(this))
    , m_tree(new QTreeWidget(this))
    , m_count(new QLabel(this))
{
    setWindowTitle(tr("Find script - %1").arg(caption));
    resize(860, 520);

    m_filter->setObjectName(QStringLiteral("edtFilter"));
    m_filter->setPlaceholderText(tr("Script name, description or series, e.g. HC2 or heading"));
    m_filter->setClearButtonEnabled(true);

    m_tree->setObjectName(QStringLiteral("treeScripts"));
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({ tr("Script"), tr("Description"), tr("Series lists") });
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    QList<QTreeWidgetItem*> items;
    items.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const ScriptFindEntry& entry = m_entries.at(i);
        auto* item = new QTreeWidgetItem(
            { entry.name, entry.description, entry.series.join(QLatin1String(", ")) });
        item->setData(0, kPathRole, entry.path);
        item->setData(0, kIndexRole, int(i));
        item->setToolTip(0, entry.path);
        items.append(item);
    }
    // Added in one call, so the view handles one insertion instead of one per script.
    m_tree->addTopLevelItems(items);

    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Has to follow the call above, which sets the mode of all columns. The description takes the
    // spare width while the other two stay adjustable by hand.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->resizeSection(0, 160);
    header->resizeSection(2, 180);

    m_count->setObjectName(QStringLiteral("lblCount"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Start"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_count, 1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_tree, 1);
    layout->addLayout(bottom);

    connect(m_filter, &QLineEdit::textChanged, this, &ScriptFindDialog::applyFilter);
    connect(m_filter, &QLineEdit::returnPressed, this, &ScriptFindDialog::acceptCurrent);
    connect(m_tree, &QTreeWidget::itemActivated, this, &ScriptFindDialog::acceptCurrent);
    connect(buttons, &QDialogButtonBox::accepted, this, &ScriptFindDialog::acceptCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Set after the connections, so a stored filter already runs applyFilter() through
    // textChanged.
    m_filter->setText(AppSettings::instance()
                          ->value(QLatin1String(InpaSettings::kGroup),
                                  QLatin1String(InpaSettings::kFindScriptKey),
                                  QLatin1String(InpaSettings::kDefaultFindScript))
                          .toString());
    m_filter->selectAll();
    // An empty stored filter changes no text and emits no signal; this call still sets the count
    // and the current row.
    applyFilter();
}

// Rows are hidden, not removed, so clearing the filter only has to show them again. The count
// covers both: 3 matches among 120 rows read "3 of 120 scripts".
void ScriptFindDialog::applyFilter()
{
    const QString filter = m_filter->text();
    const int total = m_tree->topLevelItemCount();
    QTreeWidgetItem* firstMatch = nullptr;
    int matches = 0;
    for (int i = 0; i < total; ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const qsizetype index = item->data(0, kIndexRole).toInt();
        const bool match = scriptFindEntryMatches(m_entries.at(index), filter);
        item->setHidden(!match);
        if (match) {
            ++matches;
            if (!firstMatch)
                firstMatch = item;
        }
    }
    const QTreeWidgetItem* current = m_tree->currentItem();
    // A selection that still matches is kept while typing; otherwise the first match takes over,
    // so Return can start it at once. With no match firstMatch is null, which clears the current
    // row.
    if (!current || current->isHidden())
        m_tree->setCurrentItem(firstMatch);
    m_count->setText(tr("%1 of %2 scripts").arg(matches).arg(total));
}

// Shared end of the Start button, Return in the filter and activating a row.
void ScriptFindDialog::acceptCurrent()
{
    const QTreeWidgetItem* current = m_tree->currentItem();
    // With nothing visible to start, the dialog stays open.
    if (!current || current->isHidden())
        return;
    // Set before accept(), so the path is in place when the dialog reports its result.
    selectedPath = current->data(0, kPathRole).toString();
    // Stored only on this way out; cancelling keeps the filter remembered before.
    AppSettings::instance()->setValue(QLatin1String(InpaSettings::kGroup),
                                      QLatin1String(InpaSettings::kFindScriptKey),
                                      m_filter->text());
    accept();
}
