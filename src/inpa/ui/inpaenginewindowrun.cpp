// Running scripts and INPA sessions in the engine window, the coordinator's reports and the keys.
#include "inpa/ui/inpaenginewindow.h"

#include "diagnostics/logformat.h"
#include "inpa/inpasessioncoordinator.h"
#include "inpa/inpasettings.h"
#include "inpa/screentranslationscheduler.h"
#include "inpa/scriptfindentry.h"
#include "inpa/ui/scriptfinddialog.h"
#include "inpa/ui/scriptselectdialog.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/runtime/script_select_file.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "shell/appsettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace {

// Must stay the index of the simulator entry in modeCombo: onStart and runInpaScript compare the
// current index with it.
constexpr int kSimulatorIndex = 1;
// Milliseconds a job may stay unanswered before the light says so. The test is strict: at exactly
// 2000 the light doesn't show the wait yet.
constexpr qint64 kJobWaitMs = 2000;
constexpr qint64 kErrorShownMs = 10000;
// Age of the last frame or finished cycle above which a cyclic screen counts as busy.
constexpr qint64 kBusyMs = 5000;
constexpr int kLightTextLength = 60;
constexpr int kOverlayErrorLength = 120;

// F1 to F10 as 1 to 10; 0 for any other key.
int fKeyNumber(int key)
{
    // Relies on Qt numbering its F-key codes consecutively: Key_F3 - Key_F1 + 1 gives 3.
    return key >= Qt::Key_F1 && key <= Qt::Key_F10 ? key - Qt::Key_F1 + 1 : 0;
}

// Script and list names come from the script: only a plain name is looked up in the folders.
bool isBareFileName(const QString& name)
{
    // Blank names fail too, and so does any name with two dots in a row, even "a..b". Both callers
    // treat a refused name like a file that was not found.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'))
        && !name.contains(QLatin1String(".."));
}

void storeFolder(const QString& root)
{
    // Callers store the folder only after an installation was loaded from it, so a mistyped folder
    // doesn't replace the remembered one.
    AppSettings::instance()->setValue(QLatin1String(InpaSettings::kGroup),
                                      QLatin1String(InpaSettings::kFolderKey), root);
}

} // namespace

void InpaEngineWindow::connectCoordinator()
{
    using C = InpaSessionCoordinator;
    using W = InpaEngineWindow;
    // Queued slots run from the event loop, after the emitting call in the coordinator has
    // returned. onScriptFinished can therefore start the next script, and onScriptSelect can open
    // a modal dialog, without being nested inside the coordinator's own signal.
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    connect(coordinator, &C::frameReady, this, &W::onFrameReady, queued);
    connect(coordinator, &C::frameSnapshot, this, &W::onFrameSnapshot, queued);
    connect(screen, &Inpa::InpaGraphicScreen::fKeyClicked, this, &W::onFKeyClicked);
    connect(screen, &Inpa::InpaGraphicScreen::scrollRequested, coordinator, &C::scrollLines);
    connect(coordinator, &C::statusMessage, this, &W::onStatusMessage, queued);
    connect(coordinator, &C::scriptStarted, this, &W::onScriptStarted, queued);
    connect(coordinator, &C::scriptFinished, this, &W::onScriptFinished, queued);
    connect(coordinator, &C::cycleDone, this, &W::noteCycleDone);
    // No refresh here, because a pending job reaches the light only after kJobWaitMs. The restart
    // makes jobMs count from the newest job.
    connect(coordinator, &C::jobIssued, this, [this](const QString& job) {
        jobName = job;
        jobPending = true;
        jobTimer.restart();
    });
    connect(coordinator, &C::jobAnswered, this, [this] {
        jobPending = false;
        refreshStatusLight();
    });
    connect(coordinator, &C::scriptBoxOpen, this, [this](bool open) {
        boxOpen = open;
        refreshStatusLight();
    });
    // Decides in statusLightFor whether an old screen means a busy script or merely one waiting
    // for a key.
    connect(coordinator, &C::screenShown, this, [this](bool cyclic) { screenCyclic = cyclic; });
    connect(coordinator, &C::scriptError, this, [this](const QString& message) {
        errorText = message;
        errorTimer.restart();
        refreshStatusLight();
    });
    connect(coordinator, &C::stoppedFromBox, this, &W::onStop);
    connect(coordinator, &C::scriptSelectRequested, this, &W::onScriptSelect, queued);
    connect(coordinator, &C::scriptChangeRequested, this, &W::onScriptChange, queued);
    // The lambda reads the member at each call instead of capturing the pointer, because a start
    // can replace the translation. With none set, the text passes through unchanged.
    coordinator->setTextTranslator([this](const QString& text) {
        return translation ? translation->translateLines(text) : text;
    });
}

void InpaEngineWindow::appendText(const QString& text)
{
    // insertPlainText writes at the cursor and replaces a selection, so without this move the text
    // would land wherever the user last clicked. No line break is added; callers bring their own.
    textView->moveCursor(QTextCursor::End);
    textView->insertPlainText(text);
}

void InpaEngineWindow::clearScreen()
{
    // Only the drawing is emptied: lastFrame and hasFrame keep the last frame received.
    screen->setFrame(Inpa::InpaFrame());
}

void InpaEngineWindow::onStart()
{
    // A script started by path is no INPA session. With no instance, onScriptFinished has no start
    // screen to return to, and scriptselect and scriptchange requests are ignored. This comes
    // before the checks, so an empty path also ends the session.
    inpaInstance.reset();
    coordinator->inpaRoot.clear();
    stopRequested = false;
    const QString path = ipoEdit->text().trimmed();
    if (path.isEmpty()) {
        appendText(QStringLiteral("[error] No IPO path specified.\n"));
        return;
    }
    const bool simulator = modeCombo->currentIndex() == kSimulatorIndex;
    const QString json = simJsonEdit->text().trimmed();
    if (simulator && json.isEmpty()) {
        appendText(QStringLiteral("[error] Simulator mode selected but no JSON specified.\n"));
        return;
    }
    // Set before the start, so that the coordinator knows real or simulated operation when
    // startScript is called.
    coordinator->setSimulation(simulator, json);
    textView->clear();
    clearScreen();
    currentScriptPath = path;
    beginTranslation(path);
    // Disabled at once, since onScriptStarted arrives queued and a second click could come before
    // it.
    startInpaButton->setEnabled(false);
    findScriptButton->setEnabled(false);
    startThroughCoordinator(path);
}

void InpaEngineWindow::startThroughCoordinator(const QString& path)
{
    // After an accepted start the buttons are left to onScriptStarted and onScriptFinished.
    if (coordinator->startScript(path))
        return;
    // Refused before anything started: a session that has no script running is over.
    if (!coordinator->isRunning())
        inpaInstance.reset();
    // The callers have already disabled the two INPA buttons, so a refused start has to bring them
    // up to date here.
    updateInpaButtons();
}

void InpaEngineWindow::onRunIpo()
{
    if (ipoEdit->text().trimmed().isEmpty())
        chooseIpoAndRun();
    else
        onStart();
}

void InpaEngineWindow::chooseIpoAndRun()
{
    const QString current = ipoEdit->text().trimmed();
    // The dialog opens in the folder of the current script; an empty string leaves the folder to
    // Qt.
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString path
        = QFileDialog::getOpenFileName(this, tr("Run IPO file"), folder, tr("IPO files (*.ipo)"));
    // A cancelled dialog returns an empty path; the field keeps its text and nothing starts.
    if (path.isEmpty())
        return;
    ipoEdit->setText(QDir::toNativeSeparators(path));
    onStart();
}

void InpaEngineWindow::onStop()
{
    // Set before the stop, so that onScriptFinished finds it however soon the script ends. It then
    // reports Stopped instead of Ended and doesn't go back to the start script.
    stopRequested = true;
    coordinator->stopScript();
}

void InpaEngineWindow::onStartInpa()
{
    const QString root = inpaFolderEdit->text().trimmed();
    // Loaded into a local first: if the folder is refused, an existing inpaInstance stays as it
    // is.
    std::unique_ptr<Inpa::InpaInstance> install = Inpa::InpaInstance::load(root);
    if (!install || install->startScriptPath().isEmpty()) {
        QMessageBox::warning(this, tr("Start INPA"),
                             tr("No INPA install with a start script in:\n%1").arg(root));
        return;
    }
    storeFolder(root);
    KLOG_INFO(logger, "Start INPA: %s, start %s", install->root, install->startScriptPath());
    inpaInstance = std::move(install);
    // Remembered as the script onScriptFinished returns to when another script of the session
    // ends.
    startScriptPath = inpaInstance->startScriptPath();
    textView->clear();
    clearScreen();
    runInpaScript(startScriptPath);
}

void InpaEngineWindow::onFindScript()
{
    const QString root = inpaFolderEdit->text().trimmed();
    std::unique_ptr<Inpa::InpaInstance> install = Inpa::InpaInstance::load(root);
    if (!install) {
        QMessageBox::warning(this, tr("Find script"), tr("No INPA install in:\n%1").arg(root));
        return;
    }
    const QString caption
        = install->title.isEmpty() ? QDir::toNativeSeparators(root) : install->title;
    // The list is built from the local installation, which becomes the session only after a script
    // was picked.
    ScriptFindDialog dialog(buildScriptFindList(*install), caption, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    setFocus(Qt::OtherFocusReason);
    // The dialog runs its own event loop, so a script may have started meanwhile. An enabled Stop
    // button shows that, and the choice is then dropped.
    if (!accepted || dialog.selectedPath.isEmpty() || stopButton->isEnabled())
        return;
    storeFolder(root);
    KLOG_INFO(logger, "Find script: %s in %s", dialog.selectedPath, install->root);
    inpaInstance = std::move(install);
    // The picked script is its own start script. When it ends, onScriptFinished finds current and
    // start equal and closes the session instead of running it again.
    startScriptPath = dialog.selectedPath;
    textView->clear();
    clearScreen();
    runInpaScript(startScriptPath);
}

void InpaEngineWindow::runInpaScript(const QString& path)
{
    const bool simulator = modeCombo->currentIndex() == kSimulatorIndex;
    QString json = simJsonEdit->text().trimmed();
    // In a session the scripts change without the user touching the JSON field, so each start
    // looks up the file that belongs to its script.
    if (inpaInstance && simulator)
        json = simulatorJsonFor(path);
    coordinator->setSimulation(simulator, json);
    coordinator->inpaRoot = inpaInstance ? inpaInstance->root : QString();
    currentScriptPath = path;
    beginTranslation(path);
    // A stop of an earlier script must not keep this one from returning to the start screen.
    stopRequested = false;
    ipoEdit->setText(QDir::toNativeSeparators(path));
    startInpaButton->setEnabled(false);
    findScriptButton->setEnabled(false);
    if (inpaInstance && simulator)
        appendText(
            QStringLiteral("[INPA %1, simulator %2]\n")
                .arg(QFileInfo(path).fileName(), json.isEmpty() ? QStringLiteral("(none)") : json));
    startThroughCoordinator(path);
}

QString InpaEngineWindow::simulatorJsonFor(const QString& path)
{
    // The field may name a folder or a file; for a file, its folder is searched. With
    // "D:/sim/first.json" in the field, the script "Motor.ipo" gets "D:/sim/motor.json" if that
    // exists, otherwise an empty string.
    const QString field = simJsonEdit->text().trimmed();
    if (field.isEmpty())
        return QString();
    const QFileInfo named(field);
    const QDir folder(named.isDir() ? field : named.path());
    const QString wanted = QFileInfo(path).completeBaseName() + QStringLiteral(".json");
    const QStringList files
        = folder.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Unsorted);
    // Comparing the listed names, rather than testing for one path, finds the file in any letter
    // case on case-sensitive file systems too.
    for (const QString& name : files) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    }
    return QString();
}

void InpaEngineWindow::onScriptSelect(QString file)
{
    if (!inpaInstance) {
        onStatusMessage(
            QStringLiteral("scriptselect(%1) ignored - use Start INPA to run the INPA start screen")
                .arg(file));
        return;
    }
    const QString selectPath = isBareFileName(file) ? inpaInstance->findDataFile(file) : QString();
    if (selectPath.isEmpty()) {
        onStatusMessage(QStringLiteral("scriptselect: %1 not found in CFGDAT or SGDAT").arg(file));
        return;
    }
    bool ok = false;
    const Inpa::ScriptSelectFile list = Inpa::ScriptSelectFile::readFile(selectPath, &ok);
    if (!ok) {
        onStatusMessage(QStringLiteral("scriptselect: cannot read %1").arg(selectPath));
        return;
    }
    // The dialog's own copy: the session may end while the dialog is open.
    const Inpa::InpaInstance installation = *inpaInstance;
    ScriptSelectDialog dialog(installation, list, file, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    setFocus(Qt::OtherFocusReason);
    // The session is tested again because onScriptFinished may have reset it while the dialog was
    // open.
    if (!accepted || dialog.selectedPath.isEmpty() || !inpaInstance)
        return;
    KLOG_INFO(logger, "INPA: picked %s", dialog.selectedPath);
    runInpaScript(dialog.selectedPath);
}

void InpaEngineWindow::onScriptChange(QString file)
{
    // The && binds tighter than the ?:, so findScript is called only with a session and a plain
    // name; otherwise the target is empty.
    const QString target
        = inpaInstance && isBareFileName(file) ? inpaInstance->findScript(file) : QString();
    if (target.isEmpty()) {
        onStatusMessage(QStringLiteral("scriptchange(%1) ignored - %2")
                            .arg(file,
                                 inpaInstance ? QStringLiteral("not in SGDAT")
                                              : QStringLiteral("not started with Start INPA")));
        return;
    }
    runInpaScript(target);
}

void InpaEngineWindow::onScriptStarted()
{
    runIpoButton->setEnabled(false);
    stopButton->setEnabled(true);
    updateInpaButtons();
    // Takes away only the hint of showNotRunningHint, whose two texts both begin this way; other
    // messages stay. Rewording those texts means changing this prefix too.
    if (messageLabel->text().startsWith(QLatin1String("The script ")))
        messageLabel->clear();
    // Lasts until the first frame or finished cycle turns it into Running.
    setRunState(RunState::Starting);
    setFocus(Qt::OtherFocusReason);
}

void InpaEngineWindow::onScriptFinished()
{
    runIpoButton->setEnabled(true);
    stopButton->setEnabled(false);
    updateInpaButtons();
    // Three outcomes, in this order: an edited script waiting to run, the return to the start
    // script, or the end. The first two return early, so the window shows no "ended" state between
    // scripts.
    if (!pendingRunPath.isEmpty()) {
        // Emptied as it is taken, or the next finish would run the same file again.
        const QString path = std::exchange(pendingRunPath, QString());
        inpaInstance.reset();
        onRunEdited(path);
        return;
    }
    // With start script S, a picked script A that ends leads back to S; when S itself ends, the
    // session is over. QFileInfo compares files rather than strings, so two spellings of one path
    // count as equal.
    if (inpaInstance && !stopRequested
        && QFileInfo(currentScriptPath) != QFileInfo(startScriptPath)) {
        KLOG_INFO(logger, "INPA: back to the start screen");
        runInpaScript(startScriptPath);
        return;
    }
    inpaInstance.reset();
    // Must precede the hint, which chooses its text by runState.
    setRunState(stopRequested ? RunState::Stopped : RunState::Ended);
    showNotRunningHint();
}

void InpaEngineWindow::onFrameReady(QString frame)
{
    // Replaces the whole text, including messages appended since the last frame.
    textView->setPlainText(frame);
}

void InpaEngineWindow::onFrameSnapshot(Inpa::InpaFrame frame)
{
    refreshHalted = frame.cyclicHalted;
    haltText = frame.haltReason;
    lastActivity.restart();
    // A new frame is taken as a sign that the script is no longer waiting for the job.
    jobPending = false;
    // Only Starting advances: a frame handled after the end must not turn Ended or Stopped back
    // into Running.
    if (runState == RunState::Starting)
        runState = RunState::Running;
    refreshStatusLight();
    // Kept as received, before translation.
    lastFrame = frame;
    hasFrame = true;
    if (translation) {
        screen->setFrame(translation->displayFrame(frame));
        translation->onFrameSnapshot(frame);
    } else {
        screen->setFrame(frame);
    }
}

void InpaEngineWindow::onStatusMessage(QString msg)
{
    appendText(QLatin1Char('[') + msg + QStringLiteral("]\n"));
    messageLabel->setText(msg);
}

void InpaEngineWindow::noteCycleDone()
{
    // A finished cycle counts as activity just as a frame does, so the light doesn't turn to
    // "busy" while cycles go on.
    lastActivity.restart();
    jobPending = false;
    if (runState == RunState::Starting)
        runState = RunState::Running;
    refreshStatusLight();
}

void InpaEngineWindow::setRunState(RunState state)
{
    runState = state;
    // Leftovers of the previous script would otherwise win in statusLightFor, such as a box still
    // marked open. jobTimer and errorTimer need no reset: without a pending job or an error text
    // their values are not used.
    if (state == RunState::Starting) {
        jobPending = false;
        boxOpen = false;
        refreshHalted = false;
        haltText.clear();
        errorText.clear();
        screenCyclic = true;
        lastActivity.restart();
    }
    QString overlay;
    if (state == RunState::Ended) {
        overlay = tr("Script ended");
        // Added however old the error is; the ten-second limit applies only to the status light.
        if (!errorText.isEmpty())
            overlay += QLatin1Char('\n')
                + tr("after an error: %1").arg(errorText.left(kOverlayErrorLength));
        overlay += QLatin1Char('\n') + tr("Press Run to start it again");
    } else if (state == RunState::Stopped) {
        overlay = tr("Stopped") + QLatin1Char('\n') + tr("Press Run to start again");
    }
    // In every other state the overlay is empty, so a new start also removes the old overlay and
    // the gray text.
    const bool shown = !overlay.isEmpty();
    screen->setOverlay(shown, overlay);
    textView->setStyleSheet(shown ? QStringLiteral("QPlainTextEdit { color: gray; }") : QString());
    refreshStatusLight();
}

void InpaEngineWindow::showNotRunningHint()
{
    messageLabel->setText(runState == RunState::Stopped
                              ? tr("The script was stopped. Press Run to start it again.")
                              : tr("The script has ended. Press Run to start it again."));
}

InpaEngineWindow::StatusLight InpaEngineWindow::statusLightFor(const StatusInputs& in)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    const QString amber = QStringLiteral("#ef6c00");
    const QString green = QStringLiteral("#2e7d32");
    switch (in.state) {
    case RunState::Idle:
        return { tr("No script running"), QStringLiteral("#9e9e9e") };
    case RunState::Starting:
        return { tr("Starting..."), QStringLiteral("#757575") };
    case RunState::Ended:
        return { tr("Script ended"), QStringLiteral("#616161") };
    case RunState::Stopped:
        return { tr("Stopped"), QStringLiteral("#616161") };
    case RunState::Running:
        break;
    }
    // From here on the order is the priority: the first condition that holds wins. An open box
    // hides a halted refresh, which hides a waiting job, then a recent error, then a busy screen.
    if (in.boxOpen)
        return { tr("Waiting for your answer"), QStringLiteral("#1565c0") };
    if (in.refreshHalted)
        return { tr("Refresh stopped: %1 - press an F-key").arg(in.haltText.left(kLightTextLength)),
                 amber };
    // Whole seconds, rounded down: 3500 ms shows as "3 s".
    if (in.jobPending && in.jobMs > kJobWaitMs)
        return { tr("Waiting for ECU: %1").arg(in.jobName) + separator
                     + tr("%1 s").arg(in.jobMs / 1000),
                 amber };
    if (!in.errorText.isEmpty() && in.errorMs < kErrorShownMs)
        return { tr("Script error: %1").arg(in.errorText.left(kLightTextLength)),
                 QStringLiteral("#c62828") };
    if (in.screenCyclic && in.activityMs > kBusyMs)
        return { tr("Script busy, screen not refreshing") + separator
                     + tr("%1 s").arg(in.activityMs / 1000),
                 amber };
    // activityMs is at most kBusyMs here, so the age runs from 0.0 to 5.0 s; 340 ms shows as
    // "0.3".
    if (in.screenCyclic)
        return { tr("Running") + separator
                     + tr("updated %1 s ago").arg(QString::number(in.activityMs / 1000.0, 'f', 1)),
                 green };
    // A screen that isn't cyclic is not expected to refresh, so its age is neither shown nor
    // judged.
    return { tr("Running") + separator + tr("waiting for a key"), green };
}

void InpaEngineWindow::refreshStatusLight()
{
    // The elapsed time of a timer never started is undefined in Qt, hence the 0.
    const auto elapsed
        = [](const QElapsedTimer& timer) { return timer.isValid() ? timer.elapsed() : qint64(0); };
    StatusInputs in;
    in.state = runState;
    in.boxOpen = boxOpen;
    in.refreshHalted = refreshHalted;
    in.jobPending = jobPending;
    in.screenCyclic = screenCyclic;
    in.haltText = haltText;
    in.jobName = jobName;
    in.errorText = errorText;
    in.jobMs = elapsed(jobTimer);
    in.errorMs = elapsed(errorTimer);
    in.activityMs = elapsed(lastActivity);
    const StatusLight light = statusLightFor(in);
    // Four times a second: nothing is redrawn while nothing changes.
    if (statusLight->text() != light.text)
        statusLight->setText(light.text);
    const QString style = QStringLiteral("QLabel { background: %1; color: white; border-radius: "
                                         "9px; padding: 2px 10px; font-weight: bold; }")
                              .arg(light.colour);
    if (statusLight->styleSheet() != style)
        statusLight->setStyleSheet(style);
}

bool InpaEngineWindow::event(QEvent* e)
{
    // While a script runs, F1 to F10 are its keys, not the program's shortcuts.
    if (e->type() == QEvent::ShortcutOverride && coordinator && coordinator->isRunning()
        && fKeyNumber(static_cast<QKeyEvent*>(e)->key()) > 0) {
        // Accepting the override makes Qt deliver the key as a normal key press, which brings it
        // to keyPressEvent instead of firing a shortcut.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void InpaEngineWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Shift) {
        screen->setShiftDown(true);
        QWidget::keyPressEvent(e);
        return;
    }
    // Arrow and page keys scroll only while a script runs; otherwise they take the default path
    // below.
    if (coordinator->isRunning()) {
        switch (e->key()) {
        case Qt::Key_Up:
            coordinator->scrollLines(-1);
            e->accept();
            return;
        case Qt::Key_Down:
            coordinator->scrollLines(1);
            e->accept();
            return;
        case Qt::Key_PageUp:
            coordinator->scrollPages(-1);
            e->accept();
            return;
        case Qt::Key_PageDown:
            coordinator->scrollPages(1);
            e->accept();
            return;
        default:
            break;
        }
    }
    int number = fKeyNumber(e->key());
    if (number == 0) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Taken even when no script runs, so that the press ends here with the hint instead of going
    // on to the parent widget.
    e->accept();
    if (!coordinator->isRunning()) {
        showNotRunningHint();
        return;
    }
    // Shift selects the second row of ten: F3 sends 3, Shift+F3 sends 13, so the range is 1 to 20.
    if (e->modifiers() & Qt::ShiftModifier)
        number += 10;
    KLOG_DEBUG(logger, "F-key pressed -> sendFKey(%d)", number);
    coordinator->sendFKey(number);
}

void InpaEngineWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Shift)
        screen->setShiftDown(false);
    QWidget::keyReleaseEvent(e);
}

void InpaEngineWindow::focusOutEvent(QFocusEvent* e)
{
    // Once the focus is elsewhere, the release of Shift no longer arrives here, and the screen
    // would go on showing Shift as held.
    screen->setShiftDown(false);
    QWidget::focusOutEvent(e);
}

void InpaEngineWindow::onFKeyClicked(int item)
{
    // Takes the keyboard back after the mouse click, so that the next F-key reaches keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    if (!coordinator->isRunning()) {
        showNotRunningHint();
        return;
    }
    KLOG_DEBUG(logger, "F-key button clicked -> sendFKey(%d)", item);
    // The item goes out as the screen reports it; unlike in keyPressEvent, no 10 is added for
    // Shift.
    coordinator->sendFKey(item);
}
