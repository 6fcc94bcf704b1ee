#pragma once

#include <QTableView>

// The table browser's view: read-only, whole rows selected; Copy puts the selected cells on the
// clipboard, and Return or Enter reports the current row as a double-click does. GUI thread.
class PRGTableView : public QTableView
{
    Q_OBJECT
public:
    explicit PRGTableView(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
