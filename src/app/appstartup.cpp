/*
 * Holds the separate steps a start goes through: naming the application, building its font and
 * palette, applying the look, setting up logging, arming two delayed tasks and running the text
 * conversion without a window. The functions keep no state of their own; they work on the
 * QApplication, the settings and the services they call. The two arm functions only queue work,
 * which runs once the event loop does and only while the window exists.
 */
#include "app/appstartup.h"

#include "app/darklook.h"

#include "diagnostics/runtimelogcontroller.h"
#include "diagnostics/ui/crashreportoffer.h"
#include "diagnostics/ui/updatemanager.h"
#include "shell/appearancesettings.h"
#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "translation/translationmanagerservice.h"

#include <QApplication>
#include <QIODevice>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace AppStartup {

// Qt derives per-application paths such as those of QStandardPaths from the application name, so
// this belongs before code that asks for them.
void setIdentity(QApplication& app)
{
    QApplication::setStyle(QString::fromLatin1(kStyle));
    app.setApplicationName(QString::fromLatin1(kApplicationName));
    app.setApplicationDisplayName(QString::fromLatin1(kDisplayName));
    app.setApplicationVersion(QString::fromLatin1(kVersion));
    app.setWindowIcon(QIcon(QString::fromLatin1(kIcon)));
}

// Each entry falls back by itself: a stored size without a family gives that size in the default
// family.
QFont applicationFont(const AppSettings& settings)
{
    const QString group = QString::fromLatin1(LookSettings::kGroup);
    const QString family = settings
                               .value(group, QString::fromLatin1(LookSettings::kFontFamilyKey),
                                      QString::fromLatin1(LookSettings::kDefaultFontFamily))
                               .toString();
    const int size = settings
                         .value(group, QString::fromLatin1(LookSettings::kFontSizeKey),
                                LookSettings::kDefaultFontSize)
                         .toInt();
    const bool bold
        = settings.value(group, QString::fromLatin1(LookSettings::kFontBoldKey), false).toBool();
    const bool italic
        = settings.value(group, QString::fromLatin1(LookSettings::kFontItalicKey), false).toBool();
    // 700 and 400 are Qt's bold and normal weights.
    QFont font(family, size, bold ? 700 : 400, italic);
    // Guides the choice of a substitute when the family is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setStyleStrategy(QFont::PreferDevice);
    return font;
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor text(212, 212, 212);
    palette.setColor(QPalette::Window, QColor(37, 37, 38));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(45, 45, 48));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(224, 168, 95));
    palette.setColor(QPalette::Highlight, QColor(38, 79, 120));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(86, 156, 214));
    // darker(120) divides the brightness by 1.2, so the strongest channel falls from 214 to about
    // 178.
    palette.setColor(QPalette::LinkVisited, QColor(86, 156, 214).darker(120));
    palette.setColor(QPalette::ToolTipBase, QColor(50, 50, 50));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(156, 156, 156));
    // setColor without a group writes all groups, disabled included. These three calls must
    // therefore come after the general ones, or the grey would be overwritten.
    const QColor disabled(106, 106, 106);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

// A saved look is applied alone and nothing here is laid over it. Otherwise the dark palette comes
// with just the item check box rules, not the full dark style sheet.
void applyLook()
{
    if (AppearanceSettings::isSaved()) {
        AppearanceSettings::load().apply();
        return;
    }
    QApplication::setPalette(darkPalette());
    qApp->setStyleSheet(DarkLook::itemIndicatorStyleSheet());
}

void configureLogging()
{
    RuntimeLogController& controller = RuntimeLogController::instance();
    controller.configure();
    // Comes second so that the environment switches act on logging that is already configured.
    controller.applyEnvironment();
}

void armUpdateCheck(QWidget* window, int delayMs, UpdateCheck check)
{
    // An empty function stands for the real check; a caller can pass its own to replace it.
    if (!check)
        check = [](bool manual, QWidget* requester) {
            return UpdateManager::checkForUpdates(manual, requester);
        };
    // The window is the timer's context: a window closed before the delay cancels the check.
    QTimer::singleShot(delayMs, window,
                       [window, check = std::move(check)] { check(false, window); });
}

void armCrashReportOffer(QWidget* window)
{
    // A delay of 0 runs the offer on a later pass of the event loop, after the calling code has
    // returned. Closing the window first cancels it.
    QTimer::singleShot(0, window, [window] { CrashReportOffer::offer(window); });
}

bool hasWord(const QStringList& arguments, const char* word)
{
    const QString wanted = QString::fromLatin1(word);
    // Starts at 1: for "translate", the list {"app", "translate"} matches, while {"translate"}
    // alone and {"app", "Translate"} do not. An empty list gives false.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == wanted)
            return true;
    }
    return false;
}

int runTranslate(QIODevice& out)
{
    TranslationManagerService service;
    // The direct connection writes each line inside the emitting call, so progress appears without
    // a running event loop. The lambda holds out by reference, which works because the service
    // ends with this function.
    QObject::connect(
        &service, &TranslationManagerService::logLine, &service,
        [&out](const QString& line) {
            out.write(line.toLocal8Bit());
            out.write("\n");
        },
        Qt::DirectConnection);
    return service.convertTxtToPoNow() ? 0 : 1;
}

} // namespace AppStartup
