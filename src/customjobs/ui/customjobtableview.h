#pragma once

#include <QModelIndex>
#include <QTableView>

class QKeyEvent;

// The argument table of the custom job editor. Copy puts the selected cells on the clipboard;
// every other key is announced to the owner before the view handles it. GUI thread.
class CustomJobTableVIew : public QTableView
{
    Q_OBJECT
public:
    explicit CustomJobTableVIew(QWidget* parent = nullptr);

signals:
    // Direct connections only: the event lives for the call.
    void onKeyPressed(QKeyEvent* e, QModelIndex index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
