#pragma once

#include <QObject>
#include <QPointer>

#include <log4cplus/logger.h>

class QMenu;
class QWidget;
struct AdxLibraryEntry;
struct AdxLibraryJob;

// Fills the ADX menu from the definition files each time it is about to show; a chosen job opens
// its plot view with a run lease, which keeps it polled while the view lives. GUI thread.
class AdxMenu : public QObject
{
    Q_OBJECT
public:
    // Message boxes open over boxParent.
    explicit AdxMenu(QWidget* boxParent, QObject* parent = nullptr);

    void fill(QMenu* menu);
    // False, after a warning box, when no view opened.
    bool start(const AdxLibraryEntry& entry, const AdxLibraryJob& job);

private:
    QPointer<QWidget> m_boxParent;
    log4cplus::Logger m_logger;
};
