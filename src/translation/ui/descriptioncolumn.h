#pragma once

#include <QObject>
#include <QString>

class DescriptionCache;
class DescriptionTranslator;
class QStandardItemModel;
class QTableView;

// An English column beside a column of German descriptions in a view's item model, filled from
// the process-wide description cache by each text's simplified form. GUI thread.
class DescriptionColumn : public QObject
{
    Q_OBJECT
public:
    // The view and the model must outlive this object; parent usually owns all three.
    DescriptionColumn(QTableView* view, QStandardItemModel* model, QWidget* parent);

    // Both at 0 or above: widens the model to the target column, titles it "English" and fills
    // every row's cell. A negative value switches the column off and leaves the model alone.
    void setColumns(int sourceColumn, int targetColumn);

    int sourceColumn() const { return m_sourceColumn; }
    int targetColumn() const { return m_targetColumn; }
    bool isActive() const { return m_sourceColumn >= 0 && m_targetColumn >= 0; }

signals:
    void translationStopped(QString message);

private:
    void fillRows();

    QTableView* m_view;
    QStandardItemModel* m_model;
    DescriptionCache* m_cache;
    DescriptionTranslator* m_translator;
    int m_sourceColumn = -1;
    int m_targetColumn = -1;
};
