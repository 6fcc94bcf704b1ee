/*
 * Tests the form that sets the two timing values of a 14point7 source, from the text typed in to
 * the values a source ends up with. Form wraps the adjuster and its widgets, and its enter() fills
 * both fields and presses Apply. The tests then look at the emitted signal, at the adjuster's own
 * settings and at a Q14Point7Thread connected to it.
 */
#include "extsources/q14point7thread.h"
#include "extsources/ui/q14point7settingsadjuster.h"
#include "support/tempworkdir.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestQ14Point7SettingsAdjuster : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensWithTheStoredTiming();
    void applyEmitsTheParsedNumbers_data();
    void applyEmitsTheParsedNumbers();
    void applyChangesTheTimingOfAConnectedSource();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

namespace {

struct Form
{
    Form()
        : dataPause(adjuster.findChild<QLineEdit*>(QStringLiteral("editDataPause")))
        , readTimeout(adjuster.findChild<QLineEdit*>(QStringLiteral("editReadTimeout")))
        , apply(adjuster.findChild<QPushButton*>(QStringLiteral("pushButton")))
    {
    }
    // findChild() gives null for a name it cannot find, so this is checked before enter() or any
    // direct use of the widgets.
    bool complete() const { return dataPause && readTimeout && apply; }
    void enter(const QString& pause, const QString& timeout)
    {
        dataPause->setText(pause);
        readTimeout->setText(timeout);
        QTest::mouseClick(apply, Qt::LeftButton);
    }

    // Has to stay the first member. Members are initialised in the order of declaration, and the
    // three pointers below are looked up in it.
    Q14Point7SettingsAdjuster adjuster;
    QLineEdit* dataPause;
    QLineEdit* readTimeout;
    QPushButton* apply;
};

} // namespace

void TestQ14Point7SettingsAdjuster::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestQ14Point7SettingsAdjuster::opensWithTheStoredTiming()
{
    Form form;
    QVERIFY(form.complete());
    QCOMPARE(form.adjuster.windowTitle(), QStringLiteral("14point7 adjuster"));
    QCOMPARE(form.apply->text(), QStringLiteral("Apply"));
    // Qt Test runs the slots in the order they are declared, so these values are read before any
    // test presses Apply.
    QCOMPARE(form.dataPause->text(), QStringLiteral("40"));
    QCOMPARE(form.readTimeout->text(), QStringLiteral("40"));
}

void TestQ14Point7SettingsAdjuster::applyEmitsTheParsedNumbers_data()
{
    QTest::addColumn<QString>("pause");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("dataPause");
    QTest::addColumn<int>("readTimeout");
    QTest::newRow("numbers") << "25"
                             << "70" << 25 << 70;
    QTest::newRow("text gives 0") << "fast"
                                  << "12" << 0 << 12;
    QTest::newRow("empty gives 0") << ""
                                   << "" << 0 << 0;
    // Only plain decimal digits count. Read as hexadecimal the texts would give 16 and 483, and
    // 1e3 as a real number 1000; both give 0 instead.
    QTest::newRow("not hexadecimal") << "0x10"
                                     << "1e3" << 0 << 0;
}

void TestQ14Point7SettingsAdjuster::applyEmitsTheParsedNumbers()
{
    QFETCH(QString, pause);
    QFETCH(QString, timeout);
    QFETCH(int, dataPause);
    QFETCH(int, readTimeout);
    Form form;
    QVERIFY(form.complete());
    // The spy has to exist before Apply is pressed, as it records only what is emitted after its
    // creation.
    QSignalSpy changed(&form.adjuster, &Q14Point7SettingsAdjuster::settingsChanged);
    form.enter(pause, timeout);
    QCOMPARE(changed.count(), 1);
    const Q14point7TimingSettings expected{ dataPause, readTimeout };
    QCOMPARE(changed.at(0).at(0).value<Q14point7TimingSettings>(), expected);
    QCOMPARE(form.adjuster.settings(), expected);
}

void TestQ14Point7SettingsAdjuster::applyChangesTheTimingOfAConnectedSource()
{
    Form form;
    QVERIFY(form.complete());
    Q14Point7Thread source(QStringLiteral("14POINT7"));
    // A queued connection delivers through the event loop even within one thread. The new timing
    // is therefore not there right after enter(), and the comparison below has to wait for it.
    connect(&form.adjuster, &Q14Point7SettingsAdjuster::settingsChanged, &source,
            &Q14Point7Thread::onTimingSettingsChanged, Qt::QueuedConnection);
    form.enter(QStringLiteral("250"), QStringLiteral("90"));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QTRY_COMPARE(source.timingSettings(), (Q14point7TimingSettings{ 250, 90 }));
}

QTEST_MAIN(TestQ14Point7SettingsAdjuster)
#include "tst_q14point7settingsadjuster.moc"
