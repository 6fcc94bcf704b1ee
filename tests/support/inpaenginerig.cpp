/*
 * Opens a real engine window for tests and reaches its controls by object name. Free functions
 * write an installation folder with its INI file and scripts, and build script text for a title or
 * a menu. The rig's accessors look a widget up on each call, and the waits run the event loop
 * until the window shows the expected state or the time is up.
 */
#include "support/inpaenginerig.h"

#include "inpa/inpasessioncoordinator.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "support/inpascriptfile.h"
#include "support/testfiles.h"
#include "support/windowactivation.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace testsupport {

namespace {

// Upper bound for each wait; a condition that is met sooner ends it sooner.
constexpr int kWaitMs = 10000;

template<typename T> T& named(const QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    // A missing widget ends the test program with its name, so callers can use the reference
    // without a check.
    if (!found)
        qFatal("the engine window has no %s", name);
    return *found;
}

} // namespace

bool writeInpaInstallation(const QString& folder, const QString& language,
                           const QMap<QString, QString>& scripts, const QString& title)
{
    QByteArray ini = "[ENVIRON]\nLANGUAGE=" + language.toLatin1() + "\n";
    if (!title.isEmpty())
        ini += "[CONFIG]\nTITEL=" + title.toLatin1() + "\n";
    const QDir root(folder);
    if (!root.mkpath(QStringLiteral("CFGDAT")) || !root.mkpath(QStringLiteral("SGDAT"))
        || !writeBytes(root.filePath(QStringLiteral("CFGDAT/INPA.INI")), ini))
        return false;
    // The keys are paths relative to the folder, and missing directories are created. The first
    // failure stops the loop and leaves what was already written.
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        const QString path = root.filePath(it.key());
        if (!QDir().mkpath(QFileInfo(path).path()) || writeInpaScript(path, it.value()).isEmpty())
            return false;
    }
    return true;
}

QString inpaTitledScript(const QString& title, const QString& body)
{
    // The body follows the title call inside function 0, so it runs as part of the same function.
    return QStringLiteral(".global string|.function 0 \"inpainit\"|")
        + inpaSysCall(QStringLiteral("settitle"), { title }) + body;
}

QString inpaMenuScript(const QString& title, const QList<std::pair<int, QString>>& keys,
                       const QString& start)
{
    // The start code goes after the menu is set and before the menu section, so it still belongs
    // to function 0.
    QString text
        = inpaTitledScript(title, QStringLiteral("frame|pushref menu 1|call sys setmenu|") + start);
    text += QStringLiteral(".menu 1 \"main\"|");
    int id = 20;
    for (const auto& [key, code] : keys)
        text += QStringLiteral(".menuitem %1 \"\" key=%2 arg1=\"K%2\"|").arg(id++).arg(key) + code;
    return text;
}

InpaEngineRig::InpaEngineRig()
    : m_window(std::make_unique<InpaEngineWindow>())
{
    // Only a warning, so tests that do not depend on focus can still run.
    if (!showActive(*m_window))
        qWarning("the engine window did not become active");
}

InpaEngineRig::~InpaEngineRig() = default;

InpaSessionCoordinator& InpaEngineRig::coordinator() const
{
    return *m_window->sessionCoordinator();
}

QToolButton& InpaEngineRig::button(const char* name) const
{
    return named<QToolButton>(*m_window, name);
}

QLineEdit& InpaEngineRig::field(const char* name) const
{
    return named<QLineEdit>(*m_window, name);
}

QLabel& InpaEngineRig::label(const char* name) const
{
    return named<QLabel>(*m_window, name);
}

QComboBox& InpaEngineRig::mode() const
{
    return named<QComboBox>(*m_window, "modeCombo");
}

QPlainTextEdit& InpaEngineRig::textView() const
{
    return named<QPlainTextEdit>(*m_window, "textView");
}

Inpa::InpaGraphicScreen& InpaEngineRig::screen() const
{
    return named<Inpa::InpaGraphicScreen>(*m_window, "screen");
}

QWidget& InpaEngineRig::setupPanel() const
{
    return named<QWidget>(*m_window, "setupPanel");
}

QString InpaEngineRig::message() const
{
    return label("messageLabel").text();
}

QString InpaEngineRig::light() const
{
    return label("statusLight").text();
}

bool InpaEngineRig::waitForTitle(const QString& title) const
{
    // Reads the title from the screen's frame, not from the window's title bar.
    return QTest::qWaitFor([&] { return screen().frame().title == title; }, kWaitMs);
}

bool InpaEngineRig::waitForIdle() const
{
    // Both must hold: the stop button is disabled and the coordinator reports no running session.
    return QTest::qWaitFor(
        [&] { return !button("stopButton").isEnabled() && !coordinator().isRunning(); }, kWaitMs);
}

bool InpaEngineRig::waitForMessage(const QString& text) const
{
    return QTest::qWaitFor([&] { return message() == text; }, kWaitMs);
}

void InpaEngineRig::destroy()
{
    // Closing first lets the window handle its close event before it is deleted. A second call
    // does nothing, but the accessors must not be used after this.
    if (m_window)
        m_window->close();
    m_window.reset();
}

} // namespace testsupport
