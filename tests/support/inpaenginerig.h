#pragma once

#include "inpa/ui/inpaenginewindow.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <utility>

class InpaSessionCoordinator;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace Inpa {
class InpaGraphicScreen;
}

namespace testsupport {

// An INPA installation in folder: CFGDAT/INPA.INI with the language and the title, and each
// script assembled from the text form ('|' between statements) at its path below the folder.
// False when a file could not be written.
bool writeInpaInstallation(const QString& folder, const QString& language,
                           const QMap<QString, QString>& scripts, const QString& title = {});

// The start block of a script that shows the title; body runs after it.
QString inpaTitledScript(const QString& title, const QString& body = {});
// A script that shows the title and sets a menu whose keys (1 to 20) run their code; start runs
// after the title.
QString inpaMenuScript(const QString& title, const QList<std::pair<int, QString>>& keys,
                       const QString& start = {});

// An engine window, shown and active, with its parts as a user finds them. Make it after the
// working folder and kovra.ini are in place: the window reads its settings when built.
class InpaEngineRig
{
public:
    InpaEngineRig();
    ~InpaEngineRig();

    InpaEngineWindow& window() const { return *m_window; }
    InpaSessionCoordinator& coordinator() const;
    QToolButton& button(const char* name) const;
    QLineEdit& field(const char* name) const;
    QLabel& label(const char* name) const;
    QComboBox& mode() const;
    QPlainTextEdit& textView() const;
    Inpa::InpaGraphicScreen& screen() const;
    QWidget& setupPanel() const;
    QString message() const;
    QString light() const;

    // The screen shows a frame with the title / the window reports the script's end.
    bool waitForTitle(const QString& title) const;
    bool waitForIdle() const;
    bool waitForMessage(const QString& text) const;
    // Closes and deletes the window, as the host does.
    void destroy();

private:
    std::unique_ptr<InpaEngineWindow> m_window;
};

} // namespace testsupport
