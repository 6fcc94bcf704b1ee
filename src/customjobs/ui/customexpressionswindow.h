#pragma once

#include <QString>
#include <QWidget>

class CustomExpressionsModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// Lists what "config/customexpressions.xml" holds, filtered as the user types, reloaded on
// Refresh. It edits nothing and does not show what the running evaluators loaded. GUI thread.
class CustomExpressionsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CustomExpressionsWindow(QWidget* parent = nullptr);

    CustomExpressionsModel* model() const { return m_model; }
    // Every column at its starting width, and a dozen rows: the hosts open it at this size.
    QSize sizeHint() const override;

public slots:
    void onFilterTextChanged(const QString& text);
    void onRefreshClicked();
    void updateStatusLabel();

private:
    static constexpr int kShownRows = 12;

    CustomExpressionsModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QTableView* m_table;
    QLineEdit* m_filter;
    QPushButton* m_refresh;
    QLabel* m_status;
    QString m_path;
};
