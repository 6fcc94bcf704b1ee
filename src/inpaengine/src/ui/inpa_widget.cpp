/*
 * Feeds keys and clicks to a bound script and shows its state on a status line. F-keys end at the
 * scheduler, whether typed, clicked on the graphic screen or returned by a script box; cursor and
 * page keys go to the screen model instead. The running flag and the scheduler pointer together
 * gate F-keys, so input after an exit or an unbind is dropped with a log line. The widget owns the
 * program but not the objects that use it, which sets the order of binding and teardown.
 */
#include "inpaengine/src/ui/inpa_widget.h"

#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/script_message_box.h"

#include "diagnostics/logformat.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace Inpa {

namespace {

// Home and End scroll this far, which the screen model clamps to the first and last page.
constexpr int kScrollToEnd = 100000;

// Gives 1 to 10 for F1 to F10 and 0 for other keys: F3 is two above F1, so 2 + 1 = 3.
int fKeyNumber(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F10 ? key - Qt::Key_F1 + 1 : 0;
}

} // namespace

InpaWidget::InpaWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("INPA Runtime"));
    setMinimumSize(900, 600);
    layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);

    screen = new InpaGraphicScreen(this);
    layout->addWidget(screen, 1);
    // The item already includes Shift (F3 with Shift arrives as 13), so nothing is added here.
    // Focus returns to this widget because the graphic screen takes none and the keys must keep
    // arriving here.
    connect(screen, &InpaGraphicScreen::fKeyClicked, this, [this](int item) {
        handleFKeyPress(item);
        setFocus(Qt::OtherFocusReason);
    });
    connect(screen, &InpaGraphicScreen::scrollRequested, this, [this](int delta) {
        if (provider)
            provider->scrollLines(delta);
    });

    statusLabel = new QLabel(tr("Ready - Open an .IPO file to begin"), this);
    statusLabel->setStyleSheet(
        QStringLiteral("background-color: #c0c0c0; color: black; padding: 2px;"));
    layout->addWidget(statusLabel, 0);
    setFocusPolicy(Qt::StrongFocus);
}

// The scheduler stops while the program still exists, since the script it drives runs from that
// program. The label is still alive here: child widgets are deleted later, by the base class
// destructor.
InpaWidget::~InpaWidget()
{
    running = false;
    if (scheduler)
        scheduler->stop();
    statusLabel->setText(tr("Stopped"));
    program.reset();
}

// Taking the new program deletes the former one, so the VM that points at the former one must be
// gone by now. A null scheduler leaves the widget not running.
void InpaWidget::bindScript(std::unique_ptr<IpoProgram> script, UIProvider* model,
                            MainScheduler* controller)
{
    program = std::move(script);
    provider = model;
    scheduler = controller;
    running = scheduler != nullptr;
}

// The program is kept on purpose: the VM holds a plain pointer to it and may be deleted only after
// this call.
void InpaWidget::unbindScript()
{
    provider = nullptr;
    scheduler = nullptr;
    running = false;
}

void InpaWidget::setStatusText(const QString& text)
{
    statusLabel->setText(text);
}

QString InpaWidget::statusText() const
{
    return statusLabel->text();
}

void InpaWidget::handleFKeyPress(int fkey)
{
    if (scheduler && running) {
        KLOG_DEBUG(engineLogger(), "handleFKeyPress: F%d", fkey);
        scheduler->handleFKey(fkey);
        return;
    }
    KLOG_DEBUG(engineLogger(), "handleFKeyPress: F%d NOT dispatched (running=%d)", fkey,
               running ? 1 : 0);
}

void InpaWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Shift) {
        screen->setShiftDown(true);
        QWidget::keyPressEvent(event);
        return;
    }
    // These keys return without the base class call, so they go no further. With no model bound
    // they fall through and are handled like other keys.
    if (provider) {
        switch (key) {
        case Qt::Key_Home:
            provider->scrollLines(-kScrollToEnd);
            return;
        case Qt::Key_End:
            provider->scrollLines(kScrollToEnd);
            return;
        case Qt::Key_Up:
            provider->scrollLines(-1);
            return;
        case Qt::Key_Down:
            provider->scrollLines(1);
            return;
        case Qt::Key_PageUp:
            provider->scrollPages(-1);
            return;
        case Qt::Key_PageDown:
            provider->scrollPages(1);
            return;
        default:
            break;
        }
    }
    // Keys that are not F1 to F10 go to the base class, which lets a parent widget have them.
    int n = fKeyNumber(key);
    if (n == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift moves F1-F10 to 11-20: F3 with Shift gives 3 + 10 = 13.
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        n += 10;
    if (scheduler && running) {
        KLOG_DEBUG(engineLogger(), "KeyPress: F%d dispatching to scheduler", n);
        scheduler->handleFKey(n);
    } else {
        KLOG_DEBUG(engineLogger(), "KeyPress: F%d NOT dispatched (scheduler=%d running=%d)", n,
                   scheduler ? 1 : 0, running ? 1 : 0);
    }
    event->accept();
}

void InpaWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        screen->setShiftDown(false);
    QWidget::keyReleaseEvent(event);
}

// A Shift released while another widget has the focus sends no release event here, so the screen
// would go on showing the shifted keys.
void InpaWidget::focusOutEvent(QFocusEvent* event)
{
    screen->setShiftDown(false);
    QWidget::focusOutEvent(event);
}

void InpaWidget::onShowMessageBox(QString title, QString text)
{
    runScriptBox(title, text, false);
}

void InpaWidget::onShowInfoBox(QString title, QString text)
{
    runScriptBox(title, text, true);
}

// Only marks the end; the pointers stay bound until unbindScript, which the host calls right
// after.
void InpaWidget::onScriptExited()
{
    running = false;
    statusLabel->setText(tr("Script exited"));
}

// Blocks in the box's own event loop until it closes. A positive result is an F-key number to pass
// on; other results are dropped. The running state is checked when the timer fires, so a key for a
// script that has ended by then is not dispatched.
void InpaWidget::runScriptBox(const QString& title, const QString& text, bool info)
{
    const int key = execScriptMessageBox(this, title, text, info, false);
    // Dispatched once the box and its event loop are gone, never from inside them.
    if (key > 0)
        QTimer::singleShot(0, this, [this, key] { handleFKeyPress(key); });
}

} // namespace Inpa
