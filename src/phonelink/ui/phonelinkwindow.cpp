/*
 * Builds a window of phone tables, connection fields, a pairing code and a log around a server
 * object it knows only by method and signal names. User actions are posted to the server as queued
 * calls; its queued signals come back to slots that add or update table rows, redraw the code or
 * append to the log. Table cells double as data: the slots find rows by their text, and the
 * actions read ip and port back out of them. The widgets must all exist before the server is
 * connected, because connecting may already write to the log.
 */
#include "phonelink/ui/phonelinkwindow.h"

#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/qrimage.h"
#include "shell/appsettings.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Past this the log view drops its oldest lines, which bounds its memory in a long session.
constexpr int kMaxLogLines = 2000;
constexpr int kQrSize = 180;
constexpr int kQrBorder = 2;

// The order must match the headers buildFindGroup gives to makeTable: FoundPort is 1 because "WS
// port" is the second header.
enum FoundColumn { FoundIp, FoundPort, FoundName, FoundReportedIp, FoundLastSeen };
// Tied in the same way to the headers in buildConnectGroup.
enum ConnectionColumn { ConnectionPhone, ConnectionState, ConnectionSince };

QVariant setting(const char* group, const char* key, const QVariant& fallback)
{
    return AppSettings::instance()->value(QLatin1String(group), QLatin1String(key), fallback);
}

void storeSetting(const char* group, const char* key, const QVariant& value)
{
    AppSettings::instance()->setValue(QLatin1String(group), QLatin1String(key), value);
}

// Cells can't be edited because findRow, onConnectSelectedFound and selectedConnection read their
// texts back as addresses. Single selection fits the actions, which work on the current row only.
QTableWidget* makeTable(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The text field of a group's first row, filled from its "phonelink" setting.
struct FieldSpec
{
    QString label;
    // The key the field is filled from when it is built; saveFields must write the same key or the
    // text is lost between sessions.
    const char* key;
    QString placeholder;
    // Becomes the widget's object name, by which findChild can reach it.
    const char* name;
};

// The port spin box beside it.
struct PortSpec
{
    QString label;
    const char* key;
    // Shown while the setting has no stored value.
    int fallback;
    const char* name;
};

// Plain pointers into the finished row; the widgets belong to the layout's parent widget, so the
// struct may be dropped after use.
struct FieldRow
{
    QLineEdit* field = nullptr;
    QSpinBox* port = nullptr;
    QPushButton* button = nullptr;
};

// "label field label port button", the field taking the spare width.
FieldRow addFieldRow(QVBoxLayout& layout, const FieldSpec& field, const PortSpec& port,
                     const QString& buttonText)
{
    // The layout must already be installed on its group, as parentWidget() is null before that and
    // the new widgets would start without a parent.
    QWidget* parent = layout.parentWidget();
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(field.label, parent));
    FieldRow made;
    made.field = new QLineEdit(
        setting(PhoneLinkSettings::kPhoneLinkGroup, field.key, QString()).toString(), parent);
    made.field->setObjectName(QLatin1String(field.name));
    made.field->setPlaceholderText(field.placeholder);
    row->addWidget(made.field, 1);
    row->addWidget(new QLabel(port.label, parent));
    made.port = new QSpinBox(parent);
    made.port->setObjectName(QLatin1String(port.name));
    // The range has to come before the value: a new spin box ends at 99, so a stored 9999 would be
    // cut to 99. It also keeps 0 out and lets the later casts to quint16 lose nothing. A stored
    // value that isn't a number reads as 0 and is raised to 1.
    made.port->setRange(1, 65535);
    made.port->setValue(
        setting(PhoneLinkSettings::kPhoneLinkGroup, port.key, port.fallback).toInt());
    row->addWidget(made.port);
    made.button = new QPushButton(buttonText, parent);
    row->addWidget(made.button);
    layout.addLayout(row);
    return made;
}

// A left-aligned row of buttons.
QList<QPushButton*> addButtonRow(QVBoxLayout& layout, const QStringList& texts)
{
    auto* row = new QHBoxLayout;
    QList<QPushButton*> buttons;
    for (const QString& text : texts) {
        // Buttons come back in the order of the texts. Callers connect them by index, so
        // reordering the texts means reordering the connections too.
        buttons.append(new QPushButton(text, layout.parentWidget()));
        row->addWidget(buttons.last());
    }
    row->addStretch(1);
    layout.addLayout(row);
    return buttons;
}

// The row whose cells in the given columns hold the texts, or -1.
int findRow(const QTableWidget* table, int column, const QString& text, int column2 = -1,
            const QString& text2 = QString())
{
    // Returns the first match from the top. A negative column2 makes the first column decide
    // alone; otherwise both texts must match exactly, so the same ip with ports 8080 and 8081 is
    // two different rows.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, column);
        if (!item || item->text() != text)
            continue;
        if (column2 < 0)
            return row;
        const QTableWidgetItem* item2 = table->item(row, column2);
        if (item2 && item2->text() == text2)
            return row;
    }
    return -1;
}

int appendRow(QTableWidget* table)
{
    const int row = table->rowCount();
    table->insertRow(row);
    // insertRow leaves the cells without items and item() would return null. Filling them all here
    // is what lets the callers use item(row, column) without a check. The row number stays valid
    // while the caller fills it because the tables aren't sorted.
    for (int column = 0; column < table->columnCount(); ++column)
        table->setItem(row, column, new QTableWidgetItem);
    return row;
}

QString clockText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// The server is held by a QPointer, which turns null when the object is destroyed; that is why the
// slots test it at each use. The window doesn't own it.
PhoneLinkWindow::PhoneLinkWindow(QObject* serverObject, QWidget* parent)
    : QWidget(parent)
    , server(serverObject)
{
    setWindowTitle(tr("Phone Link"));
    auto* layout = new QVBoxLayout(this);
    // The address line is computed once here and doesn't follow later network changes, unlike the
    // pairing code, which reads the interfaces again at each pairing message.
    auto* here = new QLabel(
        tr("This PC: %1").arg(localIpv4Summary(PhoneDiscovery::systemInterfaces())), this);
    here->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(here);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(buildFindGroup());
    // The connect and pairing groups share one splitter pane, so they are resized together in
    // height; the stretch factor gives the spare width to the connect group.
    auto* connectRow = new QWidget(splitter);
    auto* connectLayout = new QHBoxLayout(connectRow);
    connectLayout->setContentsMargins(0, 0, 0, 0);
    connectLayout->addWidget(buildConnectGroup(), 1);
    connectLayout->addWidget(buildPairingGroup());
    splitter->addWidget(connectRow);
    splitter->addWidget(buildLogGroup());
    layout->addWidget(splitter, 1);

    // Both branches can write to the log, so they must come after buildLogGroup has created
    // logView.
    if (server) {
        connectServer();
    } else {
        appendLog(tr("WebSocketServer not available - nothing will work."));
    }
}

PhoneLinkWindow::~PhoneLinkWindow()
{
    // The fields can still be read here, as child widgets are deleted only later, in the QWidget
    // destructor.
    saveFields();
    // Only drops the pointer; the server object itself lives on.
    server.clear();
}

QWidget* PhoneLinkWindow::buildFindGroup()
{
    auto* group = new QGroupBox(tr("Find phones (Kovra sends query, phone replies)"), this);
    auto* layout = new QVBoxLayout(group);
    const FieldRow row
        = addFieldRow(*layout,
                      { tr("Target:"), PhoneLinkSettings::kQueryTargetKey,
                        tr("empty = broadcast + multicast, or a phone IP (127.0.0.1 = emulator via "
                           "redir)"),
                        "targetEdit" },
                      { tr("UDP port:"), PhoneLinkSettings::kQueryPortKey,
                        PhoneLinkSettings::kDefaultQueryPort, "queryPortSpin" },
                      tr("Send query"));
    targetEdit = row.field;
    queryPortSpin = row.port;

    answerScansCheck = new QCheckBox(
        tr("Answer phone scans + listen for beacons on UDP 9999 (inbound: lets the phone find and "
           "connect to Kovra; blocked by a strict firewall)"),
        group);
    answerScansCheck->setObjectName(QStringLiteral("answerScansCheck"));
    // Set before toggled is connected further down, so restoring the stored state neither writes
    // the setting back nor posts a call to the server.
    answerScansCheck->setChecked(setting(PhoneLinkSettings::kServicesGroup,
                                         PhoneLinkSettings::kAnswerPhoneScansKey,
                                         PhoneLinkSettings::kDefaultAnswerPhoneScans)
                                     .toBool());
    layout->addWidget(answerScansCheck);

    foundTable = makeTable(
        { tr("IP"), tr("WS port"), tr("Name"), tr("Reported IP"), tr("Last seen") }, group);
    foundTable->setObjectName(QStringLiteral("foundTable"));
    layout->addWidget(foundTable, 1);
    const QList<QPushButton*> buttons
        = addButtonRow(*layout, { tr("Connect selected"), tr("Clear list") });

    connect(row.button, &QPushButton::clicked, this, &PhoneLinkWindow::onQuery);
    connect(targetEdit, &QLineEdit::returnPressed, this, &PhoneLinkWindow::onQuery);
    connect(answerScansCheck, &QCheckBox::toggled, this, &PhoneLinkWindow::onBeaconListenToggled);
    connect(buttons[0], &QPushButton::clicked, this, &PhoneLinkWindow::onConnectSelectedFound);
    // The signal's row and column are dropped, as the slot takes no arguments. The double click
    // has already made its row current, and the slot reads that.
    connect(foundTable, &QTableWidget::cellDoubleClicked, this,
            &PhoneLinkWindow::onConnectSelectedFound);
    // Only the rows: the server's known phones stay.
    connect(buttons[1], &QPushButton::clicked, this, [this] { foundTable->setRowCount(0); });
    return group;
}

QWidget* PhoneLinkWindow::buildConnectGroup()
{
    auto* group = new QGroupBox(tr("Connect to phone (Kovra opens ws://ip:port/ws)"), this);
    auto* layout = new QVBoxLayout(group);
    const FieldRow row = addFieldRow(
        *layout,
        { tr("Phone IP:"), PhoneLinkSettings::kLastIpKey,
          tr("e.g. 192.168.1.23, or 127.0.0.1 for emulator (adb forward)"), "phoneIpEdit" },
        { tr("WS port:"), PhoneLinkSettings::kLastPortKey, PhoneLinkSettings::kDefaultLastPort,
          "wsPortSpin" },
        tr("Connect"));
    phoneIpEdit = row.field;
    wsPortSpin = row.port;

    connectionsTable = makeTable({ tr("Phone"), tr("State"), tr("Since") }, group);
    connectionsTable->setObjectName(QStringLiteral("connectionsTable"));
    layout->addWidget(connectionsTable, 1);
    const QList<QPushButton*> buttons = addButtonRow(
        *layout, { tr("Disconnect selected"), tr("Test selected (RTT)"), tr("Test all") });

    // The button and the Return key in the ip field lead to the same slot, so the empty-address
    // check applies to both.
    connect(row.button, &QPushButton::clicked, this, &PhoneLinkWindow::onConnect);
    connect(phoneIpEdit, &QLineEdit::returnPressed, this, &PhoneLinkWindow::onConnect);
    connect(buttons[0], &QPushButton::clicked, this, &PhoneLinkWindow::onDisconnectSelected);
    connect(buttons[1], &QPushButton::clicked, this, &PhoneLinkWindow::onTestSelected);
    connect(buttons[2], &QPushButton::clicked, this, &PhoneLinkWindow::onTestAll);
    return group;
}

QWidget* PhoneLinkWindow::buildPairingGroup()
{
    auto* group = new QGroupBox(tr("Pair a phone"), this);
    auto* layout = new QVBoxLayout(group);
    qrLabel = new QLabel(group);
    qrLabel->setObjectName(QStringLiteral("qrLabel"));
    qrLabel->setAlignment(Qt::AlignCenter);
    qrLabel->setMinimumSize(kQrSize, kQrSize);
    layout->addWidget(qrLabel);
    auto* row = new QHBoxLayout;
    secretEdit = new QLineEdit(group);
    secretEdit->setObjectName(QStringLiteral("secretEdit"));
    secretEdit->setReadOnly(true);
    secretEdit->setEchoMode(QLineEdit::Password);
    row->addWidget(secretEdit, 1);
    showSecretButton = new QPushButton(tr("Show"), group);
    showSecretButton->setCheckable(true);
    row->addWidget(showSecretButton);
    layout->addLayout(row);
    auto* renewButton = new QPushButton(tr("New pairing secret"), group);
    layout->addWidget(renewButton);
    layout->addStretch(1);

    // showSecret reads the button's checked state itself, so the signal's argument isn't needed.
    connect(showSecretButton, &QPushButton::toggled, this, [this] { showSecret(); });
    // Only asks for a new secret. The field and the code change when the server answers with
    // pairingInfo, so without a server the click does nothing.
    connect(renewButton, &QPushButton::clicked, this, [this] {
        if (server)
            QMetaObject::invokeMethod(server, "renewPairingSecret", Qt::QueuedConnection);
    });
    // Gives the group its "not listening" picture until the server reports. It needs qrLabel and
    // secretEdit, so it has to stay below their creation.
    onPairingInfo(QString(), 0);
    return group;
}

QWidget* PhoneLinkWindow::buildLogGroup()
{
    auto* group = new QGroupBox(tr("Log"), this);
    auto* layout = new QVBoxLayout(group);
    logView = new QPlainTextEdit(group);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setMaximumBlockCount(kMaxLogLines);
    logView->setFont(QFont(QStringLiteral("Consolas")));
    layout->addWidget(logView, 1);
    auto* clearLog = new QPushButton(tr("Clear log"), group);
    layout->addWidget(clearLog, 0, Qt::AlignLeft);
    connect(clearLog, &QPushButton::clicked, logView, &QPlainTextEdit::clear);
    return group;
}

void PhoneLinkWindow::connectServer()
{
    // By signature: the window takes any object that speaks the server's signals.
    const QMetaObject* from = server->metaObject();
    // The window's own slots are looked up by name as well, so renaming a slot or changing its
    // parameters breaks its entry below at run time, not at compile time.
    const QMetaObject* to = metaObject();
    // Signal first, then the slot that receives it. The parameter lists in a pair must agree for
    // Qt to connect them.
    const char* const pairs[][2] = {
        { "phoneReplied(QString,quint16,QString,QString)",
          "onPhoneReplied(QString,quint16,QString,QString)" },
        { "phoneDiscovered(QString,quint16)", "onPhoneDiscovered(QString,quint16)" },
        { "phoneConnectionChanged(QString,quint16,QString)",
          "onPhoneConnectionChanged(QString,quint16,QString)" },
        { "phoneLog(QString)", "appendLog(QString)" },
        { "pairingInfo(QString,quint16)", "onPairingInfo(QString,quint16)" },
    };
    for (const auto& pair : pairs) {
        // The index is -1 when the object lacks the signature. That pair is logged and skipped and
        // the others are still connected, so a server with only some of the signals still works in
        // part.
        const int signal = from->indexOfSignal(QMetaObject::normalizedSignature(pair[0]));
        const int slot = to->indexOfSlot(QMetaObject::normalizedSignature(pair[1]));
        if (signal < 0 || slot < 0) {
            appendLog(QStringLiteral("Server has no signal %1").arg(QLatin1String(pair[0])));
            continue;
        }
        // Queued, so the slots run on the GUI thread though the signals come from the server's
        // thread. Qt copies the arguments into the event.
        connect(server, from->method(signal), this, to->method(slot), Qt::QueuedConnection);
    }
    // Requested after the connections are made, otherwise the answers would be emitted with nobody
    // listening. This is how a window opened late learns of connections and a secret that already
    // exist.
    QMetaObject::invokeMethod(server, "reportPhoneConnections", Qt::QueuedConnection);
    QMetaObject::invokeMethod(server, "reportPairingInfo", Qt::QueuedConnection);
}

QString PhoneLinkWindow::localIpv4Summary(const QList<PhoneDiscovery::Interface>& interfaces)
{
    const QStringList labels = PhoneDiscovery::localIpv4Labels(interfaces);
    return labels.isEmpty() ? tr("no IPv4 address") : labels.join(QStringLiteral(", "));
}

QString PhoneLinkWindow::pairingUrl(const QString& host, quint16 port, const QString& secret)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("host"), host);
    query.addQueryItem(QStringLiteral("port"), QString::number(port));
    query.addQueryItem(QStringLiteral("secret"), secret);
    return QStringLiteral("kovra://pair?") + query.toString(QUrl::FullyEncoded);
}

// Recovers the address from the text of the phone cell, which onPhoneConnectionChanged wrote with
// phoneKey. The two helpers must stay each other's inverse. With no current row the result is an
// empty ip and port 0.
std::pair<QString, quint16> PhoneLinkWindow::selectedConnection() const
{
    const int row = connectionsTable->currentRow();
    const QTableWidgetItem* item
        = row >= 0 ? connectionsTable->item(row, ConnectionPhone) : nullptr;
    if (!item)
        return {};
    return PhoneDiscovery::splitPhoneKey(item->text());
}

// An empty target is posted as it is; the field's placeholder tells the user what that means. The
// spin box's int is cast because a call by name must match the invokable's parameter types.
void PhoneLinkWindow::onQuery()
{
    if (server)
        QMetaObject::invokeMethod(server, "queryPhones", Qt::QueuedConnection,
                                  Q_ARG(QString, targetEdit->text().trimmed()),
                                  Q_ARG(quint16, quint16(queryPortSpin->value())));
}

void PhoneLinkWindow::onBeaconListenToggled(bool on)
{
    // Stored at once and even without a server, so saveFields has no need to handle this box.
    storeSetting(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kAnswerPhoneScansKey, on);
    if (server)
        QMetaObject::invokeMethod(server, "setAnswerPhoneScans", Qt::QueuedConnection,
                                  Q_ARG(bool, on));
}

void PhoneLinkWindow::onConnect()
{
    if (!server)
        return;
    const QString ip = phoneIpEdit->text().trimmed();
    // The text is trimmed first, so a field of spaces counts as empty and gets the message instead
    // of a call.
    if (ip.isEmpty()) {
        appendLog(tr("Enter phone IP first"));
        return;
    }
    QMetaObject::invokeMethod(server, "connectToPhone", Qt::QueuedConnection, Q_ARG(QString, ip),
                              Q_ARG(quint16, quint16(wsPortSpin->value())));
}

// Goes through the connect fields rather than calling the server directly. The chosen phone
// therefore stays visible there, and saveFields keeps it as the last address.
void PhoneLinkWindow::onConnectSelectedFound()
{
    const int row = foundTable->currentRow();
    if (row < 0) {
        appendLog(tr("Select a phone in the list first"));
        return;
    }
    phoneIpEdit->setText(foundTable->item(row, FoundIp)->text());
    wsPortSpin->setValue(foundTable->item(row, FoundPort)->text().toInt());
    onConnect();
}

void PhoneLinkWindow::onDisconnectSelected()
{
    postForSelectedConnection("disconnectPhone");
}

void PhoneLinkWindow::onTestSelected()
{
    postForSelectedConnection("sendPhoneTest");
}

// The method is found by name at run time and must take a QString and a quint16, in that order. A
// missing server and a missing selection end in the same log message.
void PhoneLinkWindow::postForSelectedConnection(const char* method)
{
    const auto [ip, port] = selectedConnection();
    if (!server || ip.isEmpty()) {
        appendLog(tr("Select a connection first"));
        return;
    }
    QMetaObject::invokeMethod(server, method, Qt::QueuedConnection, Q_ARG(QString, ip),
                              Q_ARG(quint16, port));
}

// Posts the same sendPhoneTest as a single test, but with an empty ip and port 0 in place of a
// phone. postForSelectedConnection refuses an empty ip, so a lost selection can't turn into this
// call.
void PhoneLinkWindow::onTestAll()
{
    if (server)
        QMetaObject::invokeMethod(server, "sendPhoneTest", Qt::QueuedConnection,
                                  Q_ARG(QString, QString()), Q_ARG(quint16, quint16(0)));
}

void PhoneLinkWindow::onPhoneReplied(QString ip, quint16 wsPort, QString name, QString reportedIp)
{
    upsertFoundPhone(ip, wsPort, name, reportedIp);
}

// This signal carries no name or reported address; the empty texts tell upsertFoundPhone to leave
// those cells alone.
void PhoneLinkWindow::onPhoneDiscovered(QString ip, quint16 port)
{
    upsertFoundPhone(ip, port, QString(), QString());
}

void PhoneLinkWindow::upsertFoundPhone(const QString& ip, quint16 port, const QString& name,
                                       const QString& reportedIp)
{
    // A phone is identified by ip and port together. A second message with the same pair refreshes
    // its row; the same ip with another port gets a new one.
    const QString portText = QString::number(port);
    int row = findRow(foundTable, FoundIp, ip, FoundPort, portText);
    if (row < 0) {
        row = appendRow(foundTable);
        foundTable->item(row, FoundIp)->setText(ip);
        foundTable->item(row, FoundPort)->setText(portText);
    }
    // Empty texts don't overwrite. If a reply has set the name to "Desk phone" and a discovery for
    // the same ip and port follows, the name stays and only the time moves on.
    if (!name.isEmpty())
        foundTable->item(row, FoundName)->setText(name);
    if (!reportedIp.isEmpty())
        foundTable->item(row, FoundReportedIp)->setText(reportedIp);
    foundTable->item(row, FoundLastSeen)->setText(clockText());
    foundTable->resizeColumnsToContents();
}

// Each phone has one row, which keeps its latest state. Rows are updated but not removed, so a
// phone remains listed after its connection ends.
void PhoneLinkWindow::onPhoneConnectionChanged(QString ip, quint16 port, QString state)
{
    const QString key = PhoneDiscovery::phoneKey(ip, port);
    int row = findRow(connectionsTable, ConnectionPhone, key);
    if (row < 0) {
        row = appendRow(connectionsTable);
        connectionsTable->item(row, ConnectionPhone)->setText(key);
    }
    QTableWidgetItem* stateItem = connectionsTable->item(row, ConnectionState);
    stateItem->setText(state);
    // Starts from the normal text colour at each change, so a row going from "error" to a state
    // not named below loses its red. The state names are compared exactly, including case.
    QColor colour = palette().color(QPalette::Text);
    if (state == QLatin1String("connected"))
        colour = QColor(76, 175, 80);
    else if (state == QLatin1String("error"))
        colour = QColor(229, 57, 53);
    stateItem->setForeground(colour);
    // The time at which the latest state message arrived here, not one sent by the server.
    connectionsTable->item(row, ConnectionSince)->setText(clockText());
    connectionsTable->resizeColumnsToContents();
}

void PhoneLinkWindow::appendLog(QString line)
{
    // Both texts go into one arg() call, so a line that itself contains %1 or %2 is shown as
    // written. Chained calls would substitute into it.
    logView->appendPlainText(QStringLiteral("[%1] %2").arg(
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), line));
}

// The secret field is filled whatever the port is, but the code needs both: a secret with port 0
// still gives the error picture, since a phone would have nothing to connect to.
void PhoneLinkWindow::onPairingInfo(QString secret, quint16 port)
{
    secretEdit->setText(secret);
    if (secret.isEmpty() || port == 0) {
        qrLabel->setPixmap(QPixmap::fromImage(
            makeErrorImage(kQrSize, tr("The WebSocket server is not listening."))));
        return;
    }
    // Read again for each message, so the code carries the address the PC has at that moment. Only
    // the first address is used; on a PC with several networks the phone must be able to reach
    // that one.
    QString host = PhoneDiscovery::firstLocalIpv4(PhoneDiscovery::systemInterfaces());
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    qrLabel->setPixmap(
        QPixmap::fromImage(makeQrImage(pairingUrl(host, port, secret), kQrSize, kQrBorder)));
}

void PhoneLinkWindow::showSecret()
{
    const bool shown = showSecretButton->isChecked();
    secretEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    showSecretButton->setText(shown ? tr("Hide") : tr("Show"));
}

// Called from the destructor, so edits made in an open window are stored when it is destroyed. The
// keys are those addFieldRow reads; the next window starts with these values.
void PhoneLinkWindow::saveFields() const
{
    using namespace PhoneLinkSettings;
    storeSetting(kPhoneLinkGroup, kQueryTargetKey, targetEdit->text().trimmed());
    storeSetting(kPhoneLinkGroup, kQueryPortKey, queryPortSpin->value());
    storeSetting(kPhoneLinkGroup, kLastIpKey, phoneIpEdit->text().trimmed());
    storeSetting(kPhoneLinkGroup, kLastPortKey, wsPortSpin->value());
}
