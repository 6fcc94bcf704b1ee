/*
 * Presents the formulas of the XML file as a flat table of texts for a Qt view. Loading is the one
 * step that changes the rows, and it does so inside a model reset; the other methods answer from
 * the rows as they stand. The column order is fixed by position and has to agree between the cell
 * texts and the header labels.
 */
#include "customjobs/customexpressionsmodel.h"

#include "diagnostics/optionalconfigfile.h"
#include "diagnostics/logformat.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

#include <initializer_list>
#include <utility>

namespace {

constexpr char kDefaultPath[] = "config/customexpressions.xml";

// The trimmed texts of the element's child elements by tag; a repeated tag keeps its last text.
void readChildren(const QDomElement& parent,
                  std::initializer_list<std::pair<const char*, QString*>> fields)
{
    // Looks at direct child elements only and passes over tags that are not asked for. A field
    // whose tag is absent keeps the value the caller gave it.
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        for (const auto& [tag, text] : fields) {
            if (child.tagName() == QLatin1String(tag))
                *text = child.text().trimmed();
        }
    }
}

} // namespace

CustomExpressionsModel::CustomExpressionsModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_logger(log4cplus::Logger::getInstance("customexpressions"))
{
}

int CustomExpressionsModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(m_rows.size());
}

int CustomExpressionsModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

QVariant CustomExpressionsModel::data(const QModelIndex& index, int role) const
{
    // Both the row lookup and the column array below are indexed without further checks, so an
    // index outside the table has to be turned away here.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size() || index.column() < 0
        || index.column() >= kColumnCount)
        return {};
    const ExpressionRow& row = m_rows.at(index.row());
    // The position in this array is the column number: 2 is the result name and 3 the expression,
    // which the tooltip case relies on. A new column needs a change here, in headerData and in
    // kColumnCount.
    const QString* texts[kColumnCount]
        = { &row.ecu, &row.job, &row.resultName, &row.expression, &row.unit };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return *texts[index.column()];
    case Qt::ToolTipRole:
        // Names and formulas are often wider than their columns.
        if (index.column() == 2 || index.column() == 3)
            return *texts[index.column()];
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant CustomExpressionsModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const
{
    // Rows get no header text, since vertical sections return an empty value.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return tr("ECU");
    case 1:
        return tr("Job");
    case 2:
        return tr("Result Name");
    case 3:
        return tr("Expression");
    case 4:
        return tr("Unit");
    default:
        return {};
    }
}

Qt::ItemFlags CustomExpressionsModel::flags(const QModelIndex&) const
{
    // Without the editable flag a view opens no editor, although data() also answers the edit
    // role.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void CustomExpressionsModel::loadFromFile(const QString& path)
{
    // The reset opens before the rows are cleared, and each way out of this method must close it,
    // or attached views would stay in the middle of a reset.
    beginResetModel();
    m_rows.clear();
    QFile file(path.isEmpty() ? QString::fromLatin1(kDefaultPath) : path);
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // The old rows are already gone at this point, so leaving here shows an empty table and not
    // the previous file's content.
    if (!OptionalConfigFile::instance().open(file, m_logger,
                                             "Cannot open custom expressions file: %S")) {
        endResetModel();
        return;
    }
    // Parsing finishes before the first row is added, so a fault late in the file still yields no
    // rows at all.
    if (!document.setContent(&file, &error, &line, &column)) {
        KLOG_WARN(m_logger, "Failed to parse custom expressions XML: %S (line %d, column %d)",
                  error, line, column);
        endResetModel();
        return;
    }
    const QDomNodeList blocks
        = document.documentElement().elementsByTagName(QStringLiteral("customexpression"));
    for (int b = 0; b < blocks.count(); ++b) {
        const QDomElement block = blocks.at(b).toElement();
        QString ecu;
        QString job;
        readChildren(block, { { "ecu", &ecu }, { "job", &job } });
        const QDomNodeList results = block.elementsByTagName(QStringLiteral("result"));
        for (int r = 0; r < results.count(); ++r) {
            // Each row starts with its block's ECU and job: a block with three named results gives
            // three rows that share their first two columns.
            ExpressionRow row{ ecu, job, {}, {}, {} };
            readChildren(results.at(r).toElement(),
                         { { "resultname", &row.resultName },
                           { "expression", &row.expression },
                           { "unit", &row.unit } });
            // A result without a name, or with one of blanks only, is left out; a missing
            // expression or unit merely leaves its cell empty.
            if (!row.resultName.isEmpty())
                m_rows.append(row);
        }
    }
    endResetModel();
}
