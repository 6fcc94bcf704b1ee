#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

namespace testsupport {

struct AnsweredBox
{
    QString title;
    QString text;
    bool warning = false; // a warning or critical icon
};

// Answers modal widgets from a timer while alive, so code under test can exec() message boxes
// and dialogs. Message boxes are recorded and closed with their default (or only) button; any
// other modal widget goes to the handler, which should close it (else it is rejected).
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget* modal)>;

    explicit ModalAnswerer(Handler otherModal = {});
    ~ModalAnswerer() override;

    QList<AnsweredBox> boxes() const { return m_boxes; }
    // The texts of the answered boxes, one line per box, for failure output.
    QString summary() const;
    void clear() { m_boxes.clear(); }
    // Boxes that have this button are answered with it instead of their default.
    void setBoxAnswer(QMessageBox::StandardButton button) { m_boxAnswer = button; }

private:
    void poll();

    QTimer m_timer;
    Handler m_otherModal;
    QList<AnsweredBox> m_boxes;
    QWidget* m_handled = nullptr;
    QMessageBox::StandardButton m_boxAnswer = QMessageBox::NoButton;
};

} // namespace testsupport
