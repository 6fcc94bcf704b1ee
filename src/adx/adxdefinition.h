#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The records of one ADX definition: plain copyable values. An id hash of 0 means "none".

// A request to write.
struct AdxCommand
{
    QString id;
    quint32 idHash = 0;
    QByteArray bytes;
    int baud = 0; // 0: the definition's baud
};

// A reply to wait for.
struct AdxListenPacket
{
    QString id;
    quint32 idHash = 0;
    QByteArray header; // every reply starts with these bytes
    int bodyLength = 0; // bytes after the header
    int offsetInBody = 0; // where the values' data begins within the body
    int timeoutMs = 500; // for the whole packet
    int baud = 0; // 0: the definition's baud

    // The second header byte states the packet's total length; such replies end in an XOR
    // checksum.
    bool hasLengthByte() const;
};

// One step of an expanded command sequence; the part that the kind does not use stays default.
struct AdxStep
{
    enum class Kind { Send = 0, Listen = 1 };

    Kind kind = Kind::Send;
    AdxCommand command;
    AdxListenPacket listen;
};

struct AdxMacroNode
{
    QString commandId; // a command, listen packet or macro
    int repeatCount = 1;
};

// Names a value of the same reply that an equation uses under varId.
struct AdxVarLink
{
    QString varId;
    quint32 linkIdHash = 0;
};

// One value inside a reply.
struct AdxValue
{
    QString id;
    quint32 idHash = 0;
    QString title;
    QString units;
    quint32 parentCmdIdHash = 0; // 0: read from the monitor packet's reply
    int packetOffset = 0; // from the start of the data (the body after offsetInBody)
    int sizeInBits = 8; // whole bytes are read: sizeInBits / 8, at least one
    bool lsbFirst = false;
    bool isSigned = false;
    int digCount = 2;
    bool integerOutput = false;
    QString equation;
    QList<AdxVarLink> links;
    quint32 lookupIdHash = 0;

    // The text in the last parentheses of the units ("Volts (V)" gives "V"), else the units.
    QString unitLabel() const;
};

// One on/off state inside a reply: (byte at packetOffset & operand) == result.
struct AdxBitmask
{
    QString id;
    quint32 idHash = 0;
    QString title;
    quint32 parentCmdIdHash = 0;
    int packetOffset = 0;
    quint32 operand = 0;
    quint32 result = 0;
};

struct AdxLookupEntry
{
    double input = 0;
    double output = 0;
};

struct AdxLookupTable
{
    quint32 idHash = 0;
    QString id;
    QList<AdxLookupEntry> entries;

    // The output of the first entry whose input matches x within 1e-9; 0 when none does. No
    // interpolation.
    double map(double x) const;
};

// One data-producing command, for menus and job lists.
struct AdxDataCommand
{
    QString id;
    QString title;
    bool isMonitor = false;
};

// One parsed ADX definition file. Built once by the parser and only read afterwards, so the
// pointers that the queries return stay good while the definition lives.
struct AdxDefinition
{
    // A command reached through more macros than this is left out, silently.
    static constexpr int kMaxDepth = 8;
    // Repeat counts multiply along a macro chain, so one expansion is capped: past either limit
    // it gives nothing at all.
    static constexpr int kMaxSteps = 10000;
    static constexpr int kMaxExpansionCalls = 100000;

    bool valid = false;
    QString title;
    int baud = 9600;
    int parity = 0; // 1 odd, 2 even, anything else none
    QString connectCommand;
    QString monitorCommand;
    QString disconnectCommand;
    QHash<QString, AdxCommand> commands;
    QHash<QString, AdxListenPacket> listenPackets;
    QHash<QString, QList<AdxMacroNode>> macros;
    QStringList macroOrder; // file order; an id defined twice stands twice
    QHash<QString, QString> macroTitles;
    QList<AdxValue> values;
    QList<AdxBitmask> bitmasks;
    QHash<quint32, AdxLookupTable> lookupTables;

    // The flat steps of a command, listen packet or macro (in that order of precedence); empty
    // for an unknown name. cutOff, when given, tells whether the expansion hit the cap.
    QList<AdxStep> steps(const QString& name, bool* cutOff = nullptr) const;
    // The stored packet of the last Listen step of the monitor command, or null.
    const AdxListenPacket* monitorPacket() const;
    // The distinct packets the steps of the name listen for that are the parent of a value or
    // bitmask, in order of first appearance.
    QList<AdxListenPacket> dataPackets(const QString& name) const;
    // The monitor command first (when it reads a packet), then the other macros with data.
    QList<AdxDataCommand> dataCommands() const;
    QString commandTitle(const QString& id) const;
    // Those whose parent is the given packet or none, in definition order.
    QList<const AdxValue*> valuesFor(quint32 idHash) const;
    QList<const AdxBitmask*> bitmasksFor(quint32 idHash) const;
    const AdxValue* valueByIdHash(quint32 idHash) const;
    const AdxLookupTable* lookupTable(quint32 idHash) const;
};
