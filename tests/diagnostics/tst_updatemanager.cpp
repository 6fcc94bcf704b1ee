#include "diagnostics/ui/updatemanager.h"
#include "shell/appsettings.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using testsupport::ModalAnswerer;

// The update check of this build, which has no version source: each check ends as a failed one.
class TestUpdateManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void automaticCheckHonoursTheStartUpSetting_data();
    void automaticCheckHonoursTheStartUpSetting();
    void failedCheckSpeaksOnlyWhenAskedFor_data();
    void failedCheckSpeaksOnlyWhenAskedFor();
    void checkOutlivesTheWindowThatAsked();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestUpdateManager::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestUpdateManager::init()
{
    QFile::remove(AppSettings::instance()->filePath());
}

void TestUpdateManager::automaticCheckHonoursTheStartUpSetting_data()
{
    QTest::addColumn<QVariant>("checkAtStartup");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("made");
    QTest::newRow("automatic, unset") << QVariant() << false << true;
    QTest::newRow("automatic, on") << QVariant(true) << false << true;
    QTest::newRow("automatic, off") << QVariant(false) << false << false;
    QTest::newRow("manual, off") << QVariant(false) << true << true;
}

void TestUpdateManager::automaticCheckHonoursTheStartUpSetting()
{
    QFETCH(QVariant, checkAtStartup);
    QFETCH(bool, manual);
    QFETCH(bool, made);
    if (checkAtStartup.isValid())
        AppSettings::instance()->setValue(QStringLiteral("updates"),
                                          QStringLiteral("checkAtStartup"), checkAtStartup);
    QWidget window;
    ModalAnswerer answerer;
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(manual, &window);
    QCOMPARE(!manager.isNull(), made);
    if (!manager)
        return;
    QCOMPARE(manager->parent(), QCoreApplication::instance());
    QCOMPARE(manager->isManual(), manual);
    QCOMPARE(manager->parentWindow(), &window);
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    // The check waits for the event loop, so a caller connects before it ends.
    QCOMPARE(finished.count(), 0);
    QTRY_VERIFY(manager.isNull());
    QCOMPARE(finished.count(), 1);
}

void TestUpdateManager::failedCheckSpeaksOnlyWhenAskedFor_data()
{
    QTest::addColumn<bool>("manual");
    QTest::newRow("manual") << true;
    QTest::newRow("automatic") << false;
}

void TestUpdateManager::failedCheckSpeaksOnlyWhenAskedFor()
{
    QFETCH(bool, manual);
    QWidget window;
    window.show();
    QWidget* boxParent = nullptr;
    ModalAnswerer answerer;
    // Seen before the answerer closes the box.
    QTimer peek;
    connect(&peek, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            boxParent = box->parentWidget();
    });
    peek.start(5);
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(manual, &window);
    QVERIFY(manager);
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    QVERIFY(finished.wait(5000));
    if (!manual) {
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
        return;
    }
    QCOMPARE(answerer.boxes().size(), 1);
    const testsupport::AnsweredBox box = answerer.boxes().constFirst();
    QCOMPARE(box.title, QStringLiteral("Update Check Failed"));
    QCOMPARE(box.text, QStringLiteral("Update checking is not available in this version."));
    QVERIFY(box.warning);
    QCOMPARE(boxParent, &window);
}

void TestUpdateManager::checkOutlivesTheWindowThatAsked()
{
    // A window that goes while its box is up takes the box along; the check still ends once.
    QPointer<QWidget> window = new QWidget;
    window->show();
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            delete window.data();
    });
    closer.start(5);
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(true, window);
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    QTRY_VERIFY(manager.isNull());
    QCOMPARE(finished.count(), 1);
    QVERIFY(window.isNull());
}

QTEST_MAIN(TestUpdateManager)
#include "tst_updatemanager.moc"
