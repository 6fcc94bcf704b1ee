#pragma once

#include "shell/theme.h"

#include <QMap>
#include <QObject>
#include <QString>

// Lists every readable theme of the search folders, once, on a thread of its own. Created without
// a parent; after start() it belongs to its thread, which deletes it (and itself) when done.
class ThemeScanner : public QObject
{
    Q_OBJECT
public:
    ThemeScanner();
    ~ThemeScanner() override;

    // Connect to themesReady first; the caller must not touch the scanner afterwards.
    void start();

public slots:
    // Runs on the scanner's thread; files that fail are left out silently.
    void scan();

signals:
    // Names in case-sensitive order; emitted exactly once, also when empty.
    void themesReady(QMap<QString, qt_themes::Theme> themes);
};
