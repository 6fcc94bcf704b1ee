// The engine window's tools: decompile views, the editor link, screenshots, the English view
// and the job monitor.
#include "inpa/ui/inpaenginewindow.h"

#include "diagnostics/logformat.h"
#include "inpa/inpasessioncoordinator.h"
#include "inpa/inpasettings.h"
#include "inpa/screentranslationscheduler.h"
#include "inpa/ui/decompiletextdialog.h"
#include "inpa/ui/inpajobmonitorwindow.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"
#include "shell/appsettings.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QTabWidget>
#include <QToolButton>

#include <exception>
#include <string>

namespace {

// Turns a script path into the key its English choice is stored under: "scripts/ms.v2.ipo" gives
// "MS.V2", as only the last suffix is dropped. Folder and letter case don't count, so copies of a
// script in different folders share one choice. An empty path gives an empty key, which callers
// check for before using it.
QString scriptKey(const QString& path)
{
    return QFileInfo(path).completeBaseName().toUpper();
}

const QString& englishGroup()
{
    static const QString group = QString::fromLatin1(InpaSettings::kEnglishGroup);
    return group;
}

} // namespace

void InpaEngineWindow::onDecompileOpcodes()
{
    decompileIpo(DecompileView::Opcodes);
}

void InpaEngineWindow::onDecompilePseudo()
{
    decompileIpo(DecompileView::PseudoSource);
}

void InpaEngineWindow::onDecompileSource()
{
    decompileIpo(DecompileView::ScriptSource);
}

// Asks for a file, loads and dumps it, then shows the text in a dialog. A cancelled picker ends it
// silently; a failed load or dump leaves a message box and a log line and opens no dialog.
void InpaEngineWindow::decompileIpo(DecompileView view)
{
    const QString current = ipoEdit->text().trimmed();
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Select IPO File to Decompile"), folder, tr("IPO Files (*.ipo);;All Files (*)"));
    if (path.isEmpty())
        return;
    const QString viewName = view == DecompileView::Opcodes ? QStringLiteral("Opcode")
        : view == DecompileView::PseudoSource               ? QStringLiteral("Pseudo-source")
                                                            : QStringLiteral("Script source");
    QString text;
    try {
        const Inpa::IpoProgram program = Inpa::loadIpoFile(path.toStdString());
        Inpa::IpoDumper::Options options;
        options.showBytes = true;
        options.showIndex = true;
        options.showLabels = true;
        options.showComments = true;
        // At most one of these two flags is set; for the opcode view both stay false.
        options.pseudoCode = view == DecompileView::PseudoSource;
        options.source = view == DecompileView::ScriptSource;
        options.sourceTags = false;
        const std::string dump = Inpa::IpoDumper(program, options).dump();
        // Passing the size keeps the whole dump even if it holds a NUL character, where a plain
        // char pointer would end the text.
        text = QString::fromUtf8(dump.data(), qsizetype(dump.size()));
    } catch (const std::exception& error) {
        QMessageBox::warning(
            this, tr("Decompile Failed"),
            tr("Could not decompile:\n%1\n\n%2").arg(path, QString::fromUtf8(error.what())));
        appendText(QStringLiteral("[Decompile failed: ") + path + QStringLiteral("]\n"));
        return;
    }
    const QString baseName = QFileInfo(path).completeBaseName();
    showTextDialog(this, QStringLiteral("%1 \u2014 %2 view").arg(baseName, viewName), text,
                   baseName);
    appendText(QStringLiteral("[Decompiled %1 (%2 view)]\n").arg(path, viewName));
}

void InpaEngineWindow::showTextDialog(QWidget* parent, const QString& title, const QString& text,
                                      const QString& baseName)
{
    (new DecompileTextDialog(parent, title, text, baseName))->show();
}

// Uses the path in the field if it names an existing file and asks otherwise. Cancelling returns
// before the tab is switched, so the view stays as it was.
void InpaEngineWindow::onEditInEditor()
{
    QString path = ipoEdit->text().trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        path = QFileDialog::getOpenFileName(this, tr("Open IPO file to edit"), QString(),
                                            tr("IPO files (*.ipo)"));
        if (path.isEmpty())
            return;
    }
    tabs->setCurrentWidget(editor);
    editor->openFile(path);
}

// With no script running, the edited copy starts at once. With one running, the path is parked in
// pendingRunPath and the running script is asked to stop first.
void InpaEngineWindow::onRunEdited(QString path)
{
    // This tab is addressed by position, so a change in tab order changes which page comes up
    // here.
    tabs->setCurrentIndex(0);
    // The stop button's enabled state serves as the sign that a script is running.
    if (stopButton->isEnabled()) {
        // The script's end starts the copy.
        pendingRunPath = path;
        // Path and flag are both set before stopScript(), so code that reacts to the stop finds
        // them even if it runs inside that call.
        stopRequested = true;
        coordinator->stopScript();
        return;
    }
    // onStart() takes no argument, so the field must hold the edited copy before the call.
    ipoEdit->setText(path);
    onStart();
    appendText(QStringLiteral("[Running edited copy: ") + path + QStringLiteral("]\n"));
}

// The file name carries the script's base name and a time stamp in whole seconds, so a second save
// of the same script within one second replaces the first.
void InpaEngineWindow::onSavePng()
{
    const QString base = currentScriptPath.isEmpty()
        ? QStringLiteral("screen")
        : QFileInfo(currentScriptPath).completeBaseName();
    // Relative to the process's working directory, not to the program's own folder.
    const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
    const QString path = QDir(folder).filePath(
        QStringLiteral("inpa_%1_%2.png")
            .arg(base, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"))));
    bool saved = QDir().mkpath(folder);
    if (saved) {
        // A failed write leaves no half picture behind.
        QSaveFile file(path);
        // The chain stops at the first failure, so commit() is reached only after a complete PNG
        // was written. Without commit() the target file is not touched.
        saved = file.open(QIODevice::WriteOnly) && screen->renderTo().save(&file, "PNG")
            && file.commit();
    }
    const QString shown = QDir::toNativeSeparators(path);
    messageLabel->setText(saved ? tr("Screen saved: ") + shown
                                : tr("Could not save the screen to ") + shown);
    setFocus(Qt::OtherFocusReason);
}

// Sets up translation for a newly chosen script: restores its stored English choice, replaces the
// scheduler and resets the button. The scheduler gets a pointer to scriptLanguage, so the choice
// is entered there before the scheduler is created.
void InpaEngineWindow::beginTranslation(const QString& path)
{
    const QString key = scriptKey(path);
    const bool english
        = !key.isEmpty() && AppSettings::instance()->value(englishGroup(), key, false).toBool();
    if (!key.isEmpty())
        scriptLanguage.english.insert(key, english);

    // Deleting the old scheduler also cuts its connections, so no late frame of the previous
    // script reaches the screen. As it is deleted at once, this must not run from inside one of
    // its own signals.
    delete translation;
    translation = new ScreenTranslationScheduler(DescriptionCache::instance(),
                                                 DescriptionTranslator::instance(), &scriptLanguage,
                                                 key, this);
    connect(translation, &ScreenTranslationScheduler::translatedFrameReady, screen,
            &Inpa::InpaGraphicScreen::setFrame);
    // With 3 of 12 done the button reads "English 3/12"; at 12 of 12, or 0 of 0, it is plain
    // "English" again.
    connect(translation, &ScreenTranslationScheduler::progressChanged, this,
            [this](int done, int total) {
                englishButton->setText(done < total ? tr("English %1/%2").arg(done).arg(total)
                                                    : tr("English"));
            });
    connect(translation, &ScreenTranslationScheduler::problem, this, [this](const QString& reason) {
        KLOG_WARN(logger, "screen translation stopped: %s", reason);
        messageLabel->setText(tr("Translation stopped: ") + reason);
    });

    // lastFrame may still belong to the previous script; clearing the flag keeps
    // onEnglishToggled() from drawing it.
    hasFrame = false;
    {
        // Setting the restored state must not emit toggled(), or it would pass for a choice by the
        // user.
        const QSignalBlocker block(englishButton);
        englishButton->setChecked(english);
    }
    englishButton->setText(tr("English"));
    englishButton->setEnabled(true);
}

void InpaEngineWindow::onEnglishToggled(bool on)
{
    if (!translation || currentScriptPath.isEmpty())
        return;
    const QString key = scriptKey(currentScriptPath);
    if (!key.isEmpty()) {
        // The scheduler holds a pointer to this map, so the entry is updated before displayFrame()
        // and refresh() are called below.
        scriptLanguage.english.insert(key, on);
        // Only scripts switched on are stored. Switching off removes the key, and the default of
        // false in beginTranslation() covers it from then on.
        if (on)
            AppSettings::instance()->setValue(englishGroup(), key, true);
        else
            AppSettings::instance()->remove(englishGroup(), key);
    }
    englishButton->setText(tr("English"));
    if (on) {
        // Redraws the last frame through the scheduler, so the switch doesn't wait for the script
        // to draw again. Switching off puts the stored frame back as it is.
        if (hasFrame)
            screen->setFrame(translation->displayFrame(lastFrame));
        translation->refresh();
    } else if (hasFrame) {
        screen->setFrame(lastFrame);
    }
    setFocus(Qt::OtherFocusReason);
}

void InpaEngineWindow::onShowJobMonitor()
{
    // One monitor at a time: an open one is brought to the front instead of creating a second.
    if (jobMonitor) {
        jobMonitor->show();
        jobMonitor->raise();
        jobMonitor->activateWindow();
        return;
    }
    // Its own top-level window: it may stay open after this one closes.
    jobMonitor = new InpaJobMonitorWindow;
    jobMonitor->setAttribute(Qt::WA_DeleteOnClose);
    // Closing deletes the monitor, so the pointer is cleared here and the next call creates a new
    // one. With this window as context, the connection ends if this window goes first.
    connect(jobMonitor, &QObject::destroyed, this, [this] { jobMonitor = nullptr; });
    jobMonitor->show();
}
