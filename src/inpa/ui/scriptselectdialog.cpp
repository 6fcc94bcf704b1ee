/*
 * Offers the scripts of a script-select file by group and turns the choice into a path. The
 * constructor flattens the group tree into the left list, and m_groupOrder records the group
 * behind each row, so the two must stay in step. A new current group refills the right list, whose
 * items carry their resolved path in a data role. Start and item activation both lead to
 * acceptCurrent(), which closes the dialog only for an item that has a path.
 */
#include "inpa/ui/scriptselectdialog.h"

#include "inpaengine/src/runtime/inpa_instance.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPathRole = Qt::UserRole + 1;

} // namespace

ScriptSelectDialog::ScriptSelectDialog(const Inpa::InpaInstance& installation,
                                       const Inpa::ScriptSelectFile& file, const QString& caption,
                                       QWidget* parent)
    : QDialog(parent)
    , m_installation(&installation)
    , m_groupList(new QListWidget(this))
    , m_scriptList(new QListWidget(this))
{
    setWindowTitle(
        tr("Script selection (<TAB> to change listbox, <ESC> to abort) - %1").arg(caption));
    resize(820, 420);
    m_groupList->setObjectName(QStringLiteral("lstGroups"));
    m_scriptList->setObjectName(QStringLiteral("lstScripts"));

    // Script-select texts line up in columns as INPA showed them.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(10);
    m_groupList->setFont(fixed);
    m_scriptList->setFont(fixed);

    // Filled before the connections below exist, so adding rows can't trigger showGroup().
    if (file.root)
        addGroups(file.root, 0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Start"));

    auto* lists = new QHBoxLayout;
    lists->addWidget(m_groupList, 2);
    lists->addWidget(m_scriptList, 5);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addWidget(buttons, 0);

    connect(m_groupList, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item, which showGroup() doesn't check for.
        if (row >= 0)
            showGroup(row);
    });
    connect(m_scriptList, &QListWidget::itemActivated, this, &ScriptSelectDialog::acceptCurrent);
    connect(buttons, &QDialogButtonBox::accepted, this, &ScriptSelectDialog::acceptCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Comes after the connection, because this selection is what first fills the script list.
    m_groupList->setCurrentRow(0);
    m_groupList->setFocus();
}

// Walks the tree depth first, a group before its children, adding one m_groupOrder entry and one
// row for each. A group at depth 2 is indented by four spaces.
void ScriptSelectDialog::addGroups(const Inpa::ScriptSelectFile::Group* group, int depth)
{
    m_groupOrder.push_back(group);
    const QString& label = group->description.isEmpty() ? group->name : group->description;
    m_groupList->addItem(QString(depth * 2, QLatin1Char(' ')) + label);
    for (const Inpa::ScriptSelectFile::Group* child : group->children)
        addGroups(child, depth + 1);
}

void ScriptSelectDialog::showGroup(int row)
{
    // Clearing also drops the current item, so a script chosen in the previous group can't be
    // started by mistake.
    m_scriptList->clear();
    if (row >= int(m_groupOrder.size()))
        return;
    for (const Inpa::ScriptSelectFile::Entry& entry : m_groupOrder[size_t(row)]->entries) {
        auto* item = new QListWidgetItem;
        // An entry with neither script nor text becomes a thin spacer that can't be selected and
        // holds no path.
        if (entry.script.isEmpty() && entry.text.isEmpty()) {
            item->setFlags(Qt::NoItemFlags);
            item->setSizeHint(QSize(1, 6));
            m_scriptList->addItem(item);
            continue;
        }
        const QString path = m_installation->findScript(entry.script);
        const QString& display = entry.text.isEmpty() ? entry.script : entry.text;
        item->setData(kPathRole, path);
        // A script that isn't found stays visible but disabled, and its empty path keeps
        // acceptCurrent() from taking it.
        if (path.isEmpty()) {
            item->setText(tr("%1  (%2.IPO missing)").arg(display, entry.script));
            item->setFlags(Qt::NoItemFlags);
        } else {
            item->setText(display);
            item->setToolTip(path);
        }
        m_scriptList->addItem(item);
    }
}

void ScriptSelectDialog::acceptCurrent()
{
    const QListWidgetItem* current = m_scriptList->currentItem();
    const QString path = current ? current->data(kPathRole).toString() : QString();
    if (path.isEmpty()) {
        // The first Start from the group list only moves into its scripts.
        m_scriptList->setFocus();
        if (!current) {
            // Takes the first enabled row: with a spacer in row 0 and a found script in row 1, row
            // 1 becomes current.
            for (int row = 0; row < m_scriptList->count(); ++row) {
                if (m_scriptList->item(row)->flags().testFlag(Qt::ItemIsEnabled)) {
                    m_scriptList->setCurrentRow(row);
                    break;
                }
            }
        }
        return;
    }
    selectedPath = path;
    accept();
}
