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

// Clicks the box's default button, else its first one; a box without buttons is closed.
void pressDefault(QMessageBox* box);

// Answers modal widgets from a timer while alive, so code under test can exec() message boxes
// and dialogs. Message boxes are recorded and closed with their default (or only) button; any
// other modal widget goes to the handler, which should close it (else it is rejected).
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget* modal)>;
    using BoxHandler = std::function<void(QMessageBox* box)>;

    explicit ModalAnswerer(Handler otherModal = {});
    ~ModalAnswerer() override;

    QList<AnsweredBox> boxes() const { return m_boxes; }
    // The texts of the answered boxes, one line per box, for failure output.
    QString summary() const;
    void clear() { m_boxes.clear(); }
    // Later message boxes that offer this button are answered with it instead of their default;
    // NoButton goes back to the default.
    void setAnswer(QMessageBox::StandardButton button) { m_answer = button; }
    // Later message boxes are still recorded, but handed to the handler instead of answered,
    // each box once; the handler closes it (a button that is no standard one, a key). An empty
    // handler goes back to answering.
    void setBoxHandler(BoxHandler handler) { m_boxHandler = std::move(handler); }
    // Modal widgets for which this says true are left alone while they are the active modal
    // (a progress dialog the code under test closes itself).
    void setLeftOpen(std::function<bool(QWidget* modal)> leftOpen)
    {
        m_leftOpen = std::move(leftOpen);
    }

private:
    void poll();

    QTimer m_timer;
    Handler m_otherModal;
    QList<AnsweredBox> m_boxes;
    QWidget* m_handled = nullptr;
    BoxHandler m_boxHandler;
    std::function<bool(QWidget*)> m_leftOpen;
    QMessageBox* m_handledBox = nullptr;
    QMessageBox::StandardButton m_answer = QMessageBox::NoButton;
};

} // namespace testsupport
