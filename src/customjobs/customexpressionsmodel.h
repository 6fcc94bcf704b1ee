#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <log4cplus/logger.h>

// One "result" of the custom expressions file, as the window lists it.
struct ExpressionRow
{
    QString ecu;
    QString job;
    QString resultName;
    QString expression;
    QString unit;
};

// The custom expressions of the file, one row per named "result", in file order; read-only.
// Children are taken by tag name and trimmed, so a block may name its job before its ECU.
// GUI thread.
class CustomExpressionsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;

    explicit CustomExpressionsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reloads the rows in one reset; an empty path is "config/customexpressions.xml". A file
    // that cannot be read or parsed leaves the table empty.
    void loadFromFile(const QString& path);

    const QList<ExpressionRow>& rows() const { return m_rows; }

private:
    QList<ExpressionRow> m_rows;
    log4cplus::Logger m_logger;
};
