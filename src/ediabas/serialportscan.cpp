/*
 * Gathers serial ports, sorts them by COM number, scores them from their texts and USB vendor id,
 * and decides whether one stands out enough to be used without asking. An enumerator or the system
 * yields the PortInfo values, scanPorts sorts them, rankPorts scores and reorders them, and
 * tryAutoDetect compares the two top scores. The rankPorts and tryAutoDetect overloads without
 * arguments run a fresh system scan and pass it to the overload that takes a list.
 */
#include "ediabas/serialportscan.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <climits>
#include <initializer_list>

namespace SerialPortScan {

namespace {

constexpr char kLoggerName[] = "portpicker";
constexpr auto logger = &fileLogger<kLoggerName>;

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return text.contains(QLatin1String(w)); });
}

} // namespace

// Names without the prefix, and names whose rest is not a whole decimal number, share INT_MAX,
// which places them behind the numbered ports: COM10 gives 10, while COM and COM3a give INT_MAX.
int comPortNumber(const QString& portName)
{
    if (!portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return INT_MAX;
    bool ok = false;
    const int n = portName.mid(3).toInt(&ok, 10);
    return ok ? n : INT_MAX;
}

void sortPorts(QList<PortInfo>& ports)
{
    // The number decides first, since plain text order would put COM10 before COM2. Names with the
    // same number, such as those at INT_MAX, fall back to text order, so ttyUSB10 comes before
    // ttyUSB2.
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        const int na = comPortNumber(a.portName);
        const int nb = comPortNumber(b.portName);
        if (na != nb)
            return na < nb;
        return a.portName < b.portName;
    });
}

QList<PortInfo> systemPorts()
{
    QList<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortInfo port;
        port.portName = info.portName();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        // Both identifiers must be present; otherwise they stay 0 and hasVidPid stays false, which
        // keeps scorePort out of its vendor switch.
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendorId = info.vendorIdentifier();
            port.productId = info.productIdentifier();
            port.hasVidPid = true;
        }
        ports << port;
    }
    return ports;
}

QList<PortInfo> scanPorts(const PortEnumerator& enumerate)
{
    // An empty function selects the system's ports. An enumerator that returns an empty list is
    // taken at its word, with no fallback to the system.
    QList<PortInfo> ports = enumerate ? enumerate() : systemPorts();
    sortPorts(ports);
    return ports;
}

QList<PortInfo> scanPorts()
{
    return scanPorts(PortEnumerator());
}

// Manufacturer, description and vendor id add at most one bonus each, then the penalties are
// subtracted and can stack. Manufacturer FTDI, description "USB Serial Port" and vendor 0x0403
// give 100 + 30 + 50 = 180.
int scorePort(const PortInfo& port)
{
    const QString mfr = port.manufacturer.toLower();
    const QString desc = port.description.toLower();
    int score = 0;
    if (mfr.contains(QLatin1String("ftdi")))
        score += 100;
    else if (containsAny(mfr, { "silicon", "silabs", "cp210" }))
        score += 80;
    else if (containsAny(mfr, { "prolific", "pl2303" }))
        score += 60;
    else if (containsAny(mfr, { "wch", "qinheng", "ch340", "ch341" }))
        score += 50;
    else if (containsAny(mfr, { "microchip", "mcp2200" }))
        score += 40;
    else if (containsAny(mfr, { "texas instruments", "ti " }))
        score += 30;

    // The more specific words are tested first because the first match ends the chain: "usb
    // serial" earns 30 and not the 10 for "serial" as well.
    if (containsAny(desc, { "ft232", "ft2232", "ftdi" }))
        score += 50;
    else if (containsAny(desc, { "usb uart", "usb serial" }))
        score += 30;
    else if (desc.contains(QLatin1String("serial")))
        score += 10;

    if (port.hasVidPid) {
        switch (port.vendorId) {
        case 0x0403:
            score += 50;
            break;
        case 0x10C4:
            score += 40;
            break;
        case 0x067B:
            score += 30;
            break;
        case 0x1A86:
            score += 20;
            break;
        default:
            break;
        }
    }
    // Bluetooth counts twice for a Microsoft port, here and in the penalty of 150 below: "Standard
    // Serial over Bluetooth link" ends at 10 - 200 - 150 = -340.
    const bool bluetooth = desc.contains(QLatin1String("bluetooth"));
    if (mfr.contains(QLatin1String("microsoft")))
        score -= bluetooth ? 200 : 100;
    if (mfr.contains(QLatin1String("intel")) && desc.contains(QLatin1String("management")))
        score -= 200;
    // com0com's author, as virtual port pairs report him.
    if (containsAny(mfr, { "vyacheslav", "frolov" })
        || containsAny(desc, { "com0com", "emulator" }))
        score -= 300;
    if (bluetooth)
        score -= 150;
    // Adds to the 300 already taken above, so a description with "emulator" loses 450 in total.
    if (desc.contains(QLatin1String("emulator")))
        score -= 150;

    KLOG_DEBUG(logger(), "scorePort: %S | mfr=%S | desc=%S | vid=%d | pid=%d | score=%d",
               port.portName, port.manufacturer, port.description,
               port.hasVidPid ? port.vendorId : 0, port.hasVidPid ? port.productId : 0, score);
    return score;
}

QList<RankedPort> rankPorts(const QList<PortInfo>& ports)
{
    QList<RankedPort> ranked;
    for (const PortInfo& port : ports)
        ranked << RankedPort{ scorePort(port), port };
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const RankedPort& a, const RankedPort& b) { return a.score > b.score; });
    return ranked;
}

QList<RankedPort> rankPorts()
{
    return rankPorts(scanPorts());
}

QString tryAutoDetect(const QList<PortInfo>& ports)
{
    KLOG_DEBUG(logger(), "tryAutoDetect: starting port scan");
    const QList<RankedPort> ranked = rankPorts(ports);
    KLOG_DEBUG(logger(), "tryAutoDetect: found %d ports", ranked.size());
    for (const RankedPort& r : ranked)
        KLOG_DEBUG(logger(), "  ranked: %S score=%d mfr=%S desc=%S", r.port.portName, r.score,
                   r.port.manufacturer, r.port.description);
    if (ranked.isEmpty()) {
        KLOG_DEBUG(logger(), "tryAutoDetect: no ports found");
        return {};
    }
    if (ranked.size() == 1 && ranked.first().score > 0) {
        KLOG_DEBUG(logger(), "tryAutoDetect: single candidate -> %S", ranked.first().port.portName);
        return ranked.first().port.portName;
    }
    const int best = ranked.first().score;
    // Also catches a lone port that scored 0 or less, so at least two entries exist when at(1) is
    // read below.
    if (best <= 0) {
        KLOG_DEBUG(logger(), "tryAutoDetect: top score <= 0, no real adapter");
        return {};
    }
    const int second = ranked.at(1).score;
    KLOG_DEBUG(logger(), "tryAutoDetect: topScore=%d secondScore=%d", best, second);
    // A runner-up with at least half the best score blocks the choice: against 180, a score of 90
    // is ambiguous and 80 is not. A runner-up at 0 or below is no rival.
    if (second > 0 && second >= best / 2) {
        KLOG_DEBUG(logger(), "tryAutoDetect: ambiguous — two plausible candidates");
        return {};
    }
    KLOG_DEBUG(logger(), "tryAutoDetect: selected -> %S", ranked.first().port.portName);
    return ranked.first().port.portName;
}

QString tryAutoDetect()
{
    return tryAutoDetect(scanPorts());
}

} // namespace SerialPortScan
