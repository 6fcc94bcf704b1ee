/*
 * Scans the theme folders on a worker thread: start() moves the object there, the thread's started
 * signal runs scan(), and themesReady both delivers the map and asks the thread to quit.
 */
#include "shell/themescanner.h"

#include "shell/qtthemes.h"

#include <QDir>
#include <QThread>

ThemeScanner::ThemeScanner()
{
    qt_themes::registerThemeMetaType();
}

ThemeScanner::~ThemeScanner() = default;

void ThemeScanner::start()
{
    auto* thread = new QThread;
    moveToThread(thread);
    connect(thread, &QThread::started, this, &ThemeScanner::scan);
    // The QThread object stays with the thread that called start(), so quit() is queued there and
    // needs that thread's event loop.
    connect(this, &ThemeScanner::themesReady, thread, &QThread::quit);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void ThemeScanner::scan()
{
    QMap<QString, qt_themes::Theme> themes;
    const QStringList nameFilter{ QStringLiteral("*.json") };
    for (const QString& folder : qt_themes::themeSearchPaths()) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QString& fileName : dir.entryList(nameFilter, QDir::Files, QDir::Unsorted)) {
            const QString name = fileName.chopped(5);
            // ".json" alone names no theme: an empty name means "no theme" everywhere else.
            if (name.isEmpty() || themes.contains(name))
                continue;
            // The first folder with a readable theme wins; a file that fails leaves its name free
            // for a later folder.
            if (const auto theme = qt_themes::readThemeFile(dir.filePath(fileName)))
                themes.insert(name, *theme);
        }
    }
    emit themesReady(themes);
}
