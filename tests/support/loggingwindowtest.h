#pragma once

#include "datalog/ui/loggingwindow.h"
#include "support/loggingwindowrig.h"
#include "support/testtoolhost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;
class QPushButton;
class QStandardItemModel;

namespace testsupport {

// What the logging window tests share: the rig, the window under test and its form read by the
// widgets' names. A test class derives from it and gives it its slots.
class LoggingWindowTest : public QObject
{
protected:
    // Made in the test's initTestCase, before anything reads the settings.
    bool makeRig();
    LoggingWindow* open(QWidget* parent = nullptr);

    template<typename T> T* child(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    QString pill() const;
    QString lines() const;
    QString fileLabel() const;
    QPushButton* exec() const;
    QComboBox* presets() const;
    // The table's item model: every row, also those the filter hides.
    QStandardItemModel* rows() const;
    QList<int> checkedRows() const;
    // The first row of the result, or -1.
    int rowOf(const char* result) const;
    void check(int row, bool on = true);
    // Clicks Start and waits until the window shows the file: its path, or empty.
    QString startLogging();
    // Own logger: clicks Stop and waits until the logger's thread is done; the lines of the file
    // shown.
    QStringList stopAndRead();

    // Types the path of a plain file into the settings page as the log folder; the path, or
    // empty when the file could not be made.
    QString logFolderIsAFile();

    std::unique_ptr<LoggingWindowRig> m_rig;
    TestToolHost m_host;
    QPointer<LoggingWindow> m_window;
};

} // namespace testsupport
