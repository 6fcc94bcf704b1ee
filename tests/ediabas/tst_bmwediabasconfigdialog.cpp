#include "ediabas/ui/bmwediabasconfigdialog.h"

#include "ediabas/bmwediabasconfigmodel.h"
#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/serialsettings.h"
#include "shell/appsettings.h"

#include "support/modalanswerer.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using PortInfo = SerialPortScan::PortInfo;

namespace {

// A port with the vendor and product ids of a USB serial adapter, which the dialog may pick by
// itself when the configured port is missing.
PortInfo ftdiPort(const QString& name)
{
    PortInfo port;
    port.portName = name;
    port.manufacturer = QStringLiteral("FTDI");
    port.description = QStringLiteral("FT232R USB UART");
    port.vendorId = 0x0403;
    port.productId = 0x6001;
    port.hasVidPid = true;
    return port;
}

// A port known by name only. It can confirm that a configured port exists, but the tests never
// expect it to be detected as an adapter.
PortInfo plainPort(const QString& name)
{
    PortInfo port;
    port.portName = name;
    return port;
}

// The list is captured by value, so the enumerator stays usable after the caller's list is gone.
SerialPortScan::PortEnumerator ports(const QList<PortInfo>& list)
{
    return [list] { return list; };
}

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// One process: the stand-in library stays loaded; its reported identity follows the variable.
class TestBmwEdiabasConfigDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void listsInterfacesFromTheFiles();
    void unknownInterfaceIsShownAsCurrent();
    void choosesThePort_data();
    void choosesThePort();
    void applyWritesInterfaceAndPort();
    void enetAndRplusDisableThePortControls();
    void missingObdIniStillWritesTheInterface();
    void isDisabledWhenEdiabasLibIsLoaded();

private:
    QString bin(const char* name) const { return QDir(m_library->dirPath()).filePath(name); }
    std::unique_ptr<BmwEdiabasConfigDialog> open(const QList<PortInfo>& list = {});
    // Finds a widget by object name. A missing one ends the whole run through qFatal, so callers
    // can use the result without a null check; renaming a widget in the dialog breaks the tests
    // here.
    template<typename T> T* child(QWidget* dialog, const char* name)
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    // Members are destroyed in reverse order, so the library goes before the working directory.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<testsupport::StandinLibrary> m_library;
};

void TestBmwEdiabasConfigDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // A directory set in the developer's environment could supply other ini files, for example
    // where a test expects obd.ini to be missing.
    qunsetenv("EDIABAS_CONFIG_DIR");
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    m_library = std::make_unique<testsupport::StandinLibrary>();
    QVERIFY2(m_library->isValid(), qPrintable(m_library->error()));
}

void TestBmwEdiabasConfigDialog::init()
{
    // Repeated for each test because one of them switches the identity to ediabaslib.
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    QVERIFY(testsupport::writeBytes(bin("ediabas.ini"),
                                    "; EDIABAS\n[Configuration]\nInterface=STD:OBD\nTrace=0\n"));
    QVERIFY(testsupport::writeBytes(bin("obd.ini"), "[OBD]\nPort=Com1\nHardware=USB\n"));
    QVERIFY(testsupport::writeBytes(bin("Rplus.ini"),
                                    "[ICOM_P]\nREMOTEHOST=10.0.0.1\nPort=6801\n[ICOM]\n"));
    // Some tests check that Apply stored no port, which proves something only if none is left from
    // an earlier test.
    AppSettings::instance()->remove(QLatin1String(SerialSettings::kGroup),
                                    QLatin1String(SerialSettings::kPortKey));
}

void TestBmwEdiabasConfigDialog::cleanupTestCase()
{
    qunsetenv("KOVR0_STANDIN_IDENTITY");
}

std::unique_ptr<BmwEdiabasConfigDialog>
TestBmwEdiabasConfigDialog::open(const QList<PortInfo>& list)
{
    // The dialog gets its ports from the given list, so the results do not depend on the hardware
    // of the machine.
    auto dialog = std::make_unique<BmwEdiabasConfigDialog>(nullptr, ports(list));
    dialog->show();
    // The dialog has to be shown, since isVisible() is false for children of a hidden window. Slow
    // exposure gives only a warning, and the checks that follow decide the test.
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning("dialog not exposed");
    return dialog;
}

void TestBmwEdiabasConfigDialog::listsInterfacesFromTheFiles()
{
    const auto dialog = open({ plainPort(QStringLiteral("COM1")) });
    auto* combo = child<QComboBox>(dialog.get(), "interfaceCombo");
    // The order is one STD entry for each obd.ini section, then the Rplus.ini sections, then ENET.
    // The text may carry an address or a hint, while the item data holds the bare value meant for
    // ediabas.ini.
    QCOMPARE(itemTexts(combo),
             (QStringList{ "STD:OBD", "RPLUS:ICOM_P  (10.0.0.1)", "RPLUS:ICOM  (no REMOTEHOST)",
                           "ENET" }));
    QCOMPARE(combo->itemData(1).toString(), QStringLiteral("RPLUS:ICOM_P"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(dialog.get(), "portEdit")->text(), QStringLiteral("Com1"));
    QVERIFY(child<QLabel>(dialog.get(), "iniPathLabel")->text().startsWith("ediabas.ini: "));
    QVERIFY(child<QLabel>(dialog.get(), "obdPathLabel")->text().startsWith("obd.ini:     "));

    combo->setCurrentIndex(1);
    auto* icom = child<QLabel>(dialog.get(), "icomInfoLabel");
    QVERIFY(icom->isVisible());
    QCOMPARE(icom->text(),
             QStringLiteral("10.0.0.1:6801  (Rplus.ini [ICOM_P])\nThe ICOM must be "
                            "reachable at this address and reserved for this PC "
                            "(e.g. in ISTA)."));
    // This section has no REMOTEHOST, so the label explains what is missing instead of showing an
    // address.
    combo->setCurrentIndex(2);
    QVERIFY(icom->text().startsWith("[ICOM] has no REMOTEHOST"));
}

void TestBmwEdiabasConfigDialog::unknownInterfaceIsShownAsCurrent()
{
    QVERIFY(testsupport::writeBytes(bin("ediabas.ini"), "[Configuration]\nInterface=std:obd\n"));
    {
        // Matches an item only in letter case: that item is selected and written back.
        const auto dialog = open({ plainPort(QStringLiteral("COM1")) });
        QCOMPARE(child<QComboBox>(dialog.get(), "interfaceCombo")->currentText(),
                 QStringLiteral("STD:OBD"));
    }
    QVERIFY(testsupport::writeBytes(bin("ediabas.ini"), "[Configuration]\nInterface=STD:KLINE\n"));
    // Apply reports its result in a modal box, which would block click() until someone closed it.
    // The answerer therefore has to exist before the click.
    testsupport::ModalAnswerer answerer;
    const auto dialog = open();
    auto* combo = child<QComboBox>(dialog.get(), "interfaceCombo");
    QCOMPARE(combo->currentText(), QStringLiteral("STD:KLINE  (current)"));
    // Four entries come from the files, as in the first test, and the fifth is the configured
    // value that none of them matches.
    QCOMPARE(combo->count(), 5);
    child<QPushButton>(dialog.get(), "applyButton")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // The "(current)" suffix belongs to the display only; the bare value goes back into the file.
    QVERIFY(testsupport::readBytes(bin("ediabas.ini")).contains("Interface=STD:KLINE\n"));
}

void TestBmwEdiabasConfigDialog::choosesThePort_data()
{
    QTest::addColumn<QByteArray>("obdIni");
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("notice");
    // An adapter is present on COM5, but the configured Com3 exists, and an existing port is never
    // replaced. Port names are compared without regard to case, so COM3 confirms Com3.
    QTest::newRow("configured port exists")
        << QByteArray("[OBD]\nPort=Com3\n")
        << QList<PortInfo>{ ftdiPort("COM5"), plainPort("COM3") } << "Com3" << false;
    // The detected COM5 is shown as Com5, the spelling used in obd.ini, and the notice says that
    // the change is not saved yet.
    QTest::newRow("missing port replaced by the detected one")
        << QByteArray("[OBD]\nPort=Com3\n") << QList<PortInfo>{ ftdiPort("COM5") } << "Com5"
        << true;
    // Lower case is brought to the same form: com12 becomes Com12.
    QTest::newRow("empty port detected")
        << QByteArray("[OBD]\n") << QList<PortInfo>{ ftdiPort("com12") } << "Com12" << true;
    // Without a detected adapter there is nothing better to offer, so the missing port stays and
    // no notice appears.
    QTest::newRow("nothing detected keeps the old port")
        << QByteArray("[OBD]\nPort=Com3\n") << QList<PortInfo>{} << "Com3" << false;
    QTest::newRow("detected equals configured apart from case")
        << QByteArray("[OBD]\nPort=com5\n") << QList<PortInfo>{ ftdiPort("/dev/x"), ftdiPort("x") }
        << "com5" << false;
}

void TestBmwEdiabasConfigDialog::choosesThePort()
{
    QFETCH(QByteArray, obdIni);
    QFETCH(QList<PortInfo>, ports);
    QFETCH(QString, shown);
    QFETCH(bool, notice);
    // The file has to be in place before open(), because the dialog fills its fields while it is
    // being opened.
    QVERIFY(testsupport::writeBytes(bin("obd.ini"), obdIni));
    const auto dialog = open(ports);
    QCOMPARE(child<QLineEdit>(dialog.get(), "portEdit")->text(), shown);
    auto* label = child<QLabel>(dialog.get(), "autoDetectLabel");
    QCOMPARE(label->isVisible(), notice);
    if (notice)
        QCOMPARE(label->text(),
                 QStringLiteral("ℹ Auto-detected adapter: %1 was selected based on connected USB "
                                "serial devices. Click Apply to save this change.")
                     .arg(shown));
    // Nothing is written before Apply.
    QCOMPARE(testsupport::readBytes(bin("obd.ini")), obdIni);
}

void TestBmwEdiabasConfigDialog::applyWritesInterfaceAndPort()
{
    // The [USB] section makes STD:USB selectable and brings its own port, so the test can tell
    // which section was read and which was written.
    QVERIFY(testsupport::writeBytes(bin("obd.ini"), "[OBD]\nPort=Com1\n[USB]\nPort=Com2\n"));
    testsupport::ModalAnswerer answerer;
    const auto dialog = open({ plainPort("COM1"), plainPort("COM2") });
    auto* combo = child<QComboBox>(dialog.get(), "interfaceCombo");
    // Choosing another interface reloads the port field from that interface's section, here from
    // Com1 to Com2.
    combo->setCurrentIndex(combo->findData(QStringLiteral("STD:USB")));
    auto* port = child<QLineEdit>(dialog.get(), "portEdit");
    QCOMPARE(port->text(), QStringLiteral("Com2"));
    // The blanks are trimmed, but a typed name keeps its letter case: " com9 " is saved as com9,
    // not Com9.
    port->setText(QStringLiteral(" com9 "));
    child<QPushButton>(dialog.get(), "applyButton")->click();

    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Saved"));
    QVERIFY(!answerer.boxes().first().warning);
    QCOMPARE(
        testsupport::readBytes(bin("ediabas.ini")),
        testsupport::writtenLineEnds("; EDIABAS\n[Configuration]\nInterface=STD:USB\nTrace=0\n"));
    // Only the section of the chosen interface changes; the port under [OBD] stays Com1.
    QCOMPARE(testsupport::readBytes(bin("obd.ini")),
             testsupport::writtenLineEnds("[OBD]\nPort=Com1\n[USB]\nPort=com9\n"));
    // The port is also kept in the application settings, so the two places have to agree after
    // Apply.
    QCOMPARE(
        AppSettings::instance()
            ->value(QLatin1String(SerialSettings::kGroup), QLatin1String(SerialSettings::kPortKey))
            .toString(),
        QStringLiteral("com9"));
}

void TestBmwEdiabasConfigDialog::enetAndRplusDisableThePortControls()
{
    testsupport::ModalAnswerer answerer;
    const auto dialog = open({ plainPort("COM1") });
    auto* combo = child<QComboBox>(dialog.get(), "interfaceCombo");
    auto* port = child<QLineEdit>(dialog.get(), "portEdit");
    auto* button = child<QPushButton>(dialog.get(), "configurePortButton");
    QVERIFY(port->isEnabled());
    QVERIFY(!child<QLabel>(dialog.get(), "icomLabel")->isVisible());
    // ENET and RPLUS do not use a serial port, so the field is emptied and locked. The order
    // matters: the second value is still selected after the loop and is the one Apply writes.
    for (const QString& data : { QStringLiteral("ENET"), QStringLiteral("RPLUS:ICOM_P") }) {
        combo->setCurrentIndex(combo->findData(data));
        QVERIFY(!port->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(port->text().isEmpty());
        QCOMPARE(child<QLabel>(dialog.get(), "icomLabel")->isVisible(), data != "ENET");
    }
    child<QPushButton>(dialog.get(), "applyButton")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(testsupport::readBytes(bin("ediabas.ini")).contains("Interface=RPLUS:ICOM_P\n"));
    // With the port field disabled, its empty text must not be taken as a new port, so obd.ini
    // keeps its exact bytes and no setting is stored.
    QCOMPARE(testsupport::readBytes(bin("obd.ini")),
             QByteArray("[OBD]\nPort=Com1\nHardware=USB\n"));
    QVERIFY(!AppSettings::instance()->contains(QLatin1String(SerialSettings::kGroup),
                                               QLatin1String(SerialSettings::kPortKey)));
}

void TestBmwEdiabasConfigDialog::missingObdIniStillWritesTheInterface()
{
    QVERIFY(QFile::remove(bin("obd.ini")));
    testsupport::ModalAnswerer answerer;
    // A port was detected and Apply promised to save it, then saved nothing and said "Saved".
    const auto dialog = open({ ftdiPort("COM4") });
    QVERIFY(child<QLabel>(dialog.get(), "obdPathLabel")->text().contains("not found"));
    auto* combo = child<QComboBox>(dialog.get(), "interfaceCombo");
    // Interfaces of the STD kind come from obd.ini. Without that file the configured STD:OBD
    // matches no entry and is added as the current one.
    QCOMPARE(combo->currentText(), QStringLiteral("STD:OBD  (current)"));
    auto* port = child<QLineEdit>(dialog.get(), "portEdit");
    QVERIFY(!port->isEnabled());
    QVERIFY(port->text().isEmpty());
    // An adapter is connected, but there is no file to save its port in, so the dialog must not
    // announce the choice.
    QVERIFY(!child<QLabel>(dialog.get(), "autoDetectLabel")->isVisible());
    child<QPushButton>(dialog.get(), "applyButton")->click();
    QVERIFY2(dialog->result() == QDialog::Accepted, qPrintable(answerer.summary()));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Saved"));
    QVERIFY(!answerer.boxes().first().text.contains(QLatin1String("Com4")));
    // Apply must not create obd.ini on its own.
    QVERIFY(!QFile::exists(bin("obd.ini")));
    QVERIFY(!AppSettings::instance()->contains(QLatin1String(SerialSettings::kGroup),
                                               QLatin1String(SerialSettings::kPortKey)));

    // A port that reaches Apply anyway is reported as not saved.
    const ConfigApplyResult result = BmwEdiabasConfigModel::apply(
        BmwEdiabasIniFiles(), QStringLiteral("STD:OBD"), QStringLiteral("Com4"));
    // The interface was written, so the call as a whole succeeds; the port that could not be saved
    // shows up as a warning in the single message.
    QVERIFY(result.ok);
    QCOMPARE(result.messages.size(), 1);
    QVERIFY(result.messages.first().warning);
    QCOMPARE(result.messages.first().text,
             QStringLiteral("ediabas.ini was updated (Interface=STD:OBD), but the port Com4 was "
                            "not saved: obd.ini was not found."));
    QVERIFY(!QFile::exists(bin("obd.ini")));
}

void TestBmwEdiabasConfigDialog::isDisabledWhenEdiabasLibIsLoaded()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    const auto dialog = open({ plainPort("COM1") });
    QVERIFY(child<QLabel>(dialog.get(), "iniPathLabel")
                ->text()
                .startsWith("BMW EDIABAS is not currently loaded."));
    for (const char* name : { "interfaceCombo", "portEdit", "configurePortButton", "applyButton" })
        QVERIFY2(!child<QWidget>(dialog.get(), name)->isEnabled(), name);
    QVERIFY(!child<QWidget>(dialog.get(), "openRplusButton")->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), "closeButton")->isEnabled());
    // With another EDIABAS loaded, the interface list stays empty even though init() has put valid
    // ini files in place.
    QCOMPARE(child<QComboBox>(dialog.get(), "interfaceCombo")->count(), 0);
}

QTEST_MAIN(TestBmwEdiabasConfigDialog)
#include "tst_bmwediabasconfigdialog.moc"
