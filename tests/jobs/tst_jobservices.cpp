/*
 * Tests three services around jobs: a registry that tells which ECU names belong to external
 * sources, a receiver that keeps the latest job per key, and a shared thread that is started on
 * request. The registry and receiver cases build their own objects, so nothing carries over
 * between them. The thread case works on shared state and depends on its order of start, use, stop
 * and restart.
 */
#include "jobs/externalsourceregistry.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"
#include "jobs/sharedreceiverthread.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

class TestJobServices : public QObject
{
    Q_OBJECT
private slots:
    // Qt needs custom types registered before it can queue or record signals that carry them, so
    // this runs ahead of the cases.
    void initTestCase() { registerJobMetaTypes(); }
    void registryKinds_data();
    void registryKinds();
    void reRegisteringPrefixChangesItsKind();
    void emptyNamesAreIgnored();
    void receiverKeepsLastJobPerKey();
    void receiverRemoveOfUnknownStillSignals();
    void sharedReceiverThreadRunsAndStops();
};

void TestJobServices::registryKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("external");
    QTest::addColumn<bool>("queueDriven");

    // Prefixes match in any case, as the first two rows show, while a full name has to match
    // exactly, so plx is not found.
    QTest::newRow("prefix lower case") << "adx_x" << true << true;
    QTest::newRow("prefix upper case") << "ADX_BOOST" << true << true;
    QTest::newRow("free-running name") << "PLX" << true << false;
    QTest::newRow("name in other case") << "plx" << false << false;
    QTest::newRow("unknown") << "MSV70" << false << false;
}

void TestJobServices::registryKinds()
{
    QFETCH(QString, name);
    QFETCH(bool, external);
    QFETCH(bool, queueDriven);

    ExternalSourceRegistry r;
    r.registerPrefix(QStringLiteral("ADX_"), ExternalSourceRegistry::QueueDriven);
    r.registerName(QStringLiteral("PLX"), ExternalSourceRegistry::FreeRunning);
    QCOMPARE(r.isExternal(name), external);
    // The QString and the std::string overload have to agree.
    QCOMPARE(r.isExternal(name.toStdString()), external);
    QCOMPARE(r.isQueueDriven(name.toStdString()), queueDriven);
}

void TestJobServices::reRegisteringPrefixChangesItsKind()
{
    ExternalSourceRegistry r;
    r.registerPrefix(QStringLiteral("ADX_"), ExternalSourceRegistry::QueueDriven);
    // Apart from case this is the same prefix, so the later kind replaces the first: ADX_1 stays
    // external but is no longer queue driven.
    r.registerPrefix(QStringLiteral("adx_"), ExternalSourceRegistry::FreeRunning);
    QVERIFY(r.isExternal(QStringLiteral("ADX_1")));
    QVERIFY(!r.isQueueDriven("ADX_1"));

    r.registerName(QStringLiteral("CAN"), ExternalSourceRegistry::QueueDriven);
    r.registerName(QStringLiteral("CAN"), ExternalSourceRegistry::FreeRunning);
    QVERIFY(r.isQueueDriven("CAN")); // a later kind 0 leaves the kind 1 registration
    // Registrations are not counted: one call removes the name although it was registered twice.
    r.unregisterName(QStringLiteral("CAN"));
    QVERIFY(!r.isExternal(QStringLiteral("CAN")));
}

void TestJobServices::emptyNamesAreIgnored()
{
    ExternalSourceRegistry r;
    r.registerName(QString(), 0);
    // If it were stored, an empty prefix would match any name and turn each ECU into an external
    // source.
    r.registerPrefix(QString(), 1);
    QVERIFY(!r.isExternal(QStringLiteral("ANY")));
    QVERIFY(!r.isExternal(QString()));
}

void TestJobServices::receiverKeepsLastJobPerKey()
{
    GlobalJobReceiver r;
    QSignalSpy spy(&r, &GlobalJobReceiver::jobsChanged);
    CJob first("MSV70", "IDENT");
    first.argument = "1";
    CJob second("DME", "IDENT");
    second.argument = "2";
    r.storeJob(first);
    r.storeJob(second);
    QCOMPARE(spy.count(), 2);
    const QList<CJob> jobs = r.jobs();
    // The ECU does not count towards the receiver's key, so the DME job takes the place of the
    // MSV70 job of the same name.
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().ecu, std::string("DME"));
}

void TestJobServices::receiverRemoveOfUnknownStillSignals()
{
    GlobalJobReceiver r;
    r.storeJob(CJob("MSV70", "IDENT"));
    QSignalSpy spy(&r, &GlobalJobReceiver::jobsChanged);
    r.removeJob(CJob("MSV70", "OTHER"));
    // The signal comes even when nothing was removed, so a listener cannot take it as proof of a
    // change.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(r.jobs().size(), 1);
    r.removeJob(CJob("MSV70", "IDENT"));
    QVERIFY(r.jobs().isEmpty());
}

void TestJobServices::sharedReceiverThreadRunsAndStops()
{
    QThread* t = sharedReceiverThread();
    QVERIFY(t->isRunning());
    QCOMPARE(sharedReceiverThread(), t);
    auto* worker = new QObject;
    worker->moveToThread(t);
    // The worker belongs to t, so its deletion is left to that thread and must not be done from
    // here.
    connect(t, &QThread::finished, worker, &QObject::deleteLater);
    QThread* seen = nullptr;
    // Blocking, so that the lambda has written seen before it is compared. Called from t itself,
    // this would deadlock.
    QMetaObject::invokeMethod(
        worker, [&seen] { seen = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(seen, t);
    stopSharedReceiverThread(5000);
    stopSharedReceiverThread(5000); // a second stop is harmless
    // After a stop, the next request must give a running thread again and not the ended one.
    QThread* again = sharedReceiverThread();
    QVERIFY(again->isRunning());
}

QTEST_GUILESS_MAIN(TestJobServices)
#include "tst_jobservices.moc"
