/*
 * Drives a logging window through its widgets, as a user would, and reads back what they show.
 * makeRig() comes first, then open(), since the other helpers look up children of the current
 * window by object name. startLogging() and stopAndRead() form a pair around one log: the first
 * waits for the status pill, the second drains the service thread before reading the file.
 */
#include "support/loggingwindowtest.h"

#include "datalog/ui/loggingsettingswidget.h"
#include "plots/ui/loggingresulttableview.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

namespace testsupport {

bool LoggingWindowTest::makeRig()
{
    m_rig = std::make_unique<LoggingWindowRig>();
    return m_rig->isValid();
}

LoggingWindow* LoggingWindowTest::open(QWidget* parent)
{
    // m_window follows the newest window, so after a second open() the helpers no longer reach the
    // first one.
    m_window = new LoggingWindow(m_host, parent);
    // With a parent, the parent is shown and the window appears inside it as its child.
    if (parent)
        parent->show();
    else
        m_window->show();
    return m_window;
}

QString LoggingWindowTest::pill() const
{
    // The lookup result is used unchecked, here and in the readers below: a window must be open
    // and the object name must match the form.
    return child<QLabel>("lblStatusPill")->text();
}

QString LoggingWindowTest::lines() const
{
    return child<QLabel>("labelLinesCount")->text();
}

QString LoggingWindowTest::fileLabel() const
{
    return child<QLabel>("labelFileName")->text();
}

QPushButton* LoggingWindowTest::exec() const
{
    return child<QPushButton>("btnExec");
}

QComboBox* LoggingWindowTest::presets() const
{
    return child<QComboBox>("cmbPreset");
}

QStandardItemModel* LoggingWindowTest::rows() const
{
    return child<LoggingResultTableView>("tableView")->itemModel();
}

QList<int> LoggingWindowTest::checkedRows() const
{
    QList<int> checked;
    for (int row = 0; row < rows()->rowCount(); ++row) {
        // Column 0 carries the check box; the numbers returned are model rows, which can differ
        // from the positions seen in a filtered view.
        if (rows()->item(row, 0)->checkState() == Qt::Checked)
            checked << row;
    }
    return checked;
}

int LoggingWindowTest::rowOf(const char* result) const
{
    for (int row = 0; row < rows()->rowCount(); ++row) {
        // Column 2 holds the result name, compared exactly and with case.
        if (rows()->item(row, 2)->text() == QLatin1String(result))
            return row;
    }
    return -1;
}

void LoggingWindowTest::check(int row, bool on)
{
    rows()->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QString LoggingWindowTest::startLogging()
{
    QTest::mouseClick(exec(), Qt::LeftButton);
    // The click only starts things off; the event loop has to run until the pill changes, or the
    // wait gives up at Qt's default limit.
    if (!QTest::qWaitFor([this] { return pill() == QLatin1String("Logging"); }))
        return QString();
    return fileLabel();
}

QStringList LoggingWindowTest::stopAndRead()
{
    // The path is taken before the click, so the right file is read even if stopping changes the
    // label.
    const QString file = fileLabel();
    QTest::mouseClick(exec(), Qt::LeftButton);
    // Without this wait the file could be read before the last lines are written.
    if (!LoggingWindowRig::syncServiceThread())
        return {};
    return LoggingWindowRig::csvLines(file);
}

QString LoggingWindowTest::logFolderIsAFile()
{
    // A regular file at this path means no folder can be created or opened there, which makes
    // logging to it fail.
    const QString plain = QDir(m_rig->logDir()).filePath(QStringLiteral("plain"));
    QFile blocker(plain);
    if (!blocker.open(QIODevice::WriteOnly))
        return QString();
    blocker.close();
    m_window->settingsPage()->findChild<QLineEdit*>(QStringLiteral("txtLogFIle"))->setText(plain);
    return plain;
}

} // namespace testsupport
