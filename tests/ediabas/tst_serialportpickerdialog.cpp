#include "ediabas/ui/serialportpickerdialog.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using PortInfo = SerialPortPickerDialog::PortInfo;

namespace {

PortInfo port(const QString& name, const QString& manufacturer = {},
              const QString& description = {}, quint16 vendor = 0)
{
    PortInfo p;
    p.portName = name;
    p.manufacturer = manufacturer;
    p.description = description;
    p.vendorId = vendor;
    p.hasVidPid = vendor != 0;
    return p;
}

PortInfo ftdi(const QString& name)
{
    return port(name, QStringLiteral("FTDI"), QStringLiteral("USB Serial Port"), 0x0403);
}

SerialPortPickerDialog::PortEnumerator fixed(QList<PortInfo> ports)
{
    return [ports] { return ports; };
}

QListWidget* listOf(QDialog& dialog)
{
    return dialog.findChild<QListWidget*>(QStringLiteral("listPorts"));
}

QString statusOf(QDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
}

QPushButton* button(QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

QStringList portNames(QListWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->data(Qt::UserRole).toString();
    return names;
}

// Answers the picker once its scan is shown: accepts the preselected port or cancels.
class PickerAnswer : public QObject
{
public:
    explicit PickerAnswer(bool accept)
    {
        connect(&m_timer, &QTimer::timeout, this, [this, accept] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<SerialPortPickerDialog*>(widget);
                if (!dialog || !dialog->isVisible() || !button(*dialog, "btnRefresh")->isEnabled())
                    continue;
                m_shown = statusOf(*dialog);
                if (QListWidgetItem* item = listOf(*dialog)->currentItem())
                    m_preselected = item->data(Qt::UserRole).toString();
                if (accept)
                    button(*dialog, "btnUseSelected")->click();
                else
                    button(*dialog, "btnCancel")->click();
                m_timer.stop();
            }
        });
        m_timer.start(10);
    }
    QString shown() const { return m_shown; }
    QString preselected() const { return m_preselected; }

private:
    QTimer m_timer;
    QString m_shown;
    QString m_preselected;
};

} // namespace

class TestSerialPortPickerDialog : public QObject
{
    Q_OBJECT
private slots:
    void scanSortsByComNumber();
    void preselectsCurrentPortIgnoringCase();
    void noPortsSaysSoAndOffersRefresh();
    void refreshShowsTheNewScan();
    void activatingAnItemAccepts();
    void askReturnsThePickOrNone_data();
    void askReturnsThePickOrNone();
};

void TestSerialPortPickerDialog::scanSortsByComNumber()
{
    const QList<PortInfo> scanned = SerialPortPickerDialog::scanPorts(
        fixed({ port("ttyUSB0"), port("COM10"), port("com5"), port("COM2") }));
    QStringList names;
    for (const PortInfo& p : scanned)
        names << p.portName;
    QCOMPARE(names, (QStringList{ "COM2", "com5", "COM10", "ttyUSB0" }));
}

void TestSerialPortPickerDialog::preselectsCurrentPortIgnoringCase()
{
    SerialPortPickerDialog dialog(
        nullptr, QStringLiteral("com3"),
        fixed({ port("COM10"), ftdi("COM3"), port("COM1", {}, QStringLiteral("Port")) }));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select serial port"));
    QVERIFY(!button(dialog, "btnUseSelected")->isEnabled());
    QTRY_COMPARE(statusOf(dialog), QStringLiteral("3 port(s) detected."));

    QListWidget* list = listOf(dialog);
    // The dialog lists in scan order, not by score.
    QCOMPARE(portNames(list), (QStringList{ "COM1", "COM3", "COM10" }));
    QCOMPARE(list->item(0)->text(), QStringLiteral("COM1 — Port"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("COM3 — USB Serial Port  [FTDI]"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("COM10"));
    QVERIFY(list->currentItem());
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("COM3"));
    QVERIFY(button(dialog, "btnUseSelected")->isEnabled());
    QVERIFY(button(dialog, "btnRefresh")->isEnabled());

    button(dialog, "btnUseSelected")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedPort(), QStringLiteral("COM3"));
}

void TestSerialPortPickerDialog::noPortsSaysSoAndOffersRefresh()
{
    SerialPortPickerDialog dialog(nullptr, QStringLiteral("COM3"), fixed({}));
    QTRY_COMPARE(statusOf(dialog), QStringLiteral("No serial ports detected."));
    QCOMPARE(listOf(dialog)->count(), 0);
    QVERIFY(!button(dialog, "btnUseSelected")->isEnabled());
    QVERIFY(button(dialog, "btnRefresh")->isEnabled());
    // Nothing to take: Use selected does not accept.
    button(dialog, "btnUseSelected")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.selectedPort().isEmpty());
}

void TestSerialPortPickerDialog::refreshShowsTheNewScan()
{
    auto scans = std::make_shared<std::atomic_int>(0);
    SerialPortPickerDialog dialog(nullptr, QString(), [scans] {
        return ++*scans == 1 ? QList<PortInfo>{ port("COM1") }
                             : QList<PortInfo>{ port("COM1"), ftdi("COM4") };
    });
    QTRY_COMPARE(statusOf(dialog), QStringLiteral("1 port(s) detected."));
    // No current port given: nothing is preselected.
    QVERIFY(!listOf(dialog)->currentItem());
    QVERIFY(!button(dialog, "btnUseSelected")->isEnabled());

    button(dialog, "btnRefresh")->click();
    QTRY_COMPARE(statusOf(dialog), QStringLiteral("2 port(s) detected."));
    QCOMPARE(portNames(listOf(dialog)), (QStringList{ "COM1", "COM4" }));
    listOf(dialog)->setCurrentRow(1);
    QVERIFY(button(dialog, "btnUseSelected")->isEnabled());
}

void TestSerialPortPickerDialog::activatingAnItemAccepts()
{
    SerialPortPickerDialog dialog(nullptr, QString(), fixed({ port("COM1"), port("COM7") }));
    QTRY_COMPARE(listOf(dialog)->count(), 2);
    QListWidget* list = listOf(dialog);
    list->setCurrentRow(1);
    emit list->itemActivated(list->item(1));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedPort(), QStringLiteral("COM7"));
}

void TestSerialPortPickerDialog::askReturnsThePickOrNone_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("picked"); // empty: none
    QTest::newRow("accepted") << true << "COM3";
    QTest::newRow("cancelled") << false << "";
}

void TestSerialPortPickerDialog::askReturnsThePickOrNone()
{
    QFETCH(bool, accept);
    QFETCH(QString, picked);
    PickerAnswer answer(accept);
    const std::optional<QString> result = SerialPortPickerDialog::ask(
        nullptr, QStringLiteral("COM3"), fixed({ port("COM1"), ftdi("COM3") }));
    QCOMPARE(answer.shown(), QStringLiteral("2 port(s) detected."));
    QCOMPARE(answer.preselected(), QStringLiteral("COM3"));
    QCOMPARE(result.has_value(), accept);
    if (result)
        QCOMPARE(*result, picked);
}

QTEST_MAIN(TestSerialPortPickerDialog)
#include "tst_serialportpickerdialog.moc"
