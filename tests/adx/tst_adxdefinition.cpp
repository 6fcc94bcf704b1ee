/*
 * Checks how a hand-built AdxDefinition answers queries: expanding a name into send and listen
 * steps, picking the monitor packet, listing data commands, and finding the values, bitmasks and
 * lookup tables behind a hash. Helpers fill the definition's public containers directly, so no XML
 * is read here. Table-driven tests come in pairs: a slot ending in _data declares columns and
 * rows, and the slot of the same name fetches them. Results are mostly flattened to strings or
 * ids, so that one comparison covers both content and order.
 */
#include "adx/adxdefinition.h"

#include <QTest>

// Lets a test table carry whole definitions, since addColumn and QFETCH need a declared meta-type.
// The macro has to stay at global scope, ahead of the first use.
Q_DECLARE_METATYPE(AdxDefinition)

namespace {

// A string literal passed as bytes ends at its first zero byte, so a command containing 00 needs a
// QByteArray with an explicit length.
AdxCommand command(const QString& id, const QByteArray& bytes)
{
    AdxCommand c;
    c.id = id;
    c.bytes = bytes;
    return c;
}

AdxListenPacket packet(const QString& id, quint32 idHash)
{
    AdxListenPacket p;
    p.id = id;
    p.idHash = idHash;
    return p;
}

AdxValue value(const QString& id, quint32 idHash, quint32 parent)
{
    AdxValue v;
    v.id = id;
    v.idHash = idHash;
    v.parentCmdIdHash = parent;
    return v;
}

AdxBitmask bitmask(const QString& id, quint32 parent)
{
    AdxBitmask b;
    b.id = id;
    b.parentCmdIdHash = parent;
    return b;
}

// Keeps three containers in step: nodes and title are keyed by id, while macroOrder records the
// order of definition. An id given twice would replace the first two but appear twice in the
// order.
void addMacro(AdxDefinition& d, const QString& id, const QList<AdxMacroNode>& nodes,
              const QString& title = QString())
{
    d.macros.insert(id, nodes);
    d.macroTitles.insert(id, title);
    d.macroOrder.append(id);
}

// Macros M0 ... M(n-1), each naming the next, the last naming the command C.
AdxDefinition chain(int macroCount, int repeatCount)
{
    AdxDefinition d;
    d.commands.insert("C", command("C", "\x01"));
    for (int i = 0; i < macroCount; ++i) {
        // chain(2, 100) makes M0 name M1 100 times and M1 name C 100 times, so M0 expands to 100 *
        // 100 = 10000 sends.
        const QString next = i + 1 < macroCount ? QString("M%1").arg(i + 1) : QString("C");
        addMacro(d, QString("M%1").arg(i), { { next, repeatCount } });
    }
    return d;
}

// The prefix tells a command from a packet of the same id, which the name resolution test depends
// on.
QStringList stepIds(const QList<AdxStep>& steps)
{
    QStringList out;
    for (const AdxStep& s : steps)
        out << (s.kind == AdxStep::Kind::Send ? "send " + s.command.id : "listen " + s.listen.id);
    return out;
}

QStringList packetIds(const QList<AdxListenPacket>& packets)
{
    QStringList out;
    for (const AdxListenPacket& p : packets)
        out << p.id;
    return out;
}

template<typename Item> QStringList ids(const QList<const Item*>& items)
{
    QStringList out;
    for (const Item* item : items)
        out << item->id;
    return out;
}

} // namespace

class TestAdxDefinition : public QObject
{
    Q_OBJECT
private slots:
    void expandsRepeatCountTimes();
    void expansionStopsAtTheDepthLimit_data();
    void expansionStopsAtTheDepthLimit();
    void resolvesANameAsCommandThenPacketThenMacro_data();
    void resolvesANameAsCommandThenPacketThenMacro();
    void explodingExpansionIsCutOffPromptly_data();
    void explodingExpansionIsCutOffPromptly();
    void monitorPacketIsTheLastListenStep();
    void sendOnlyMonitorHasNoPacketAndListsOnlyMacros();
    void dataPacketsAreDistinctParentsOfData();
    void dataCommandsListMonitorFirstThenMacrosWithData();
    void childrenOfAPacketIncludeThoseWithoutParent();
    void lookupMatchesWithinTolerance_data();
    void lookupMatchesWithinTolerance();
    void unitLabelIsTheLastParenthesis_data();
    void unitLabelIsTheLastParenthesis();
    void lengthByteCountsHeaderAndBody_data();
    void lengthByteCountsHeaderAndBody();
};

// A count of 3 yields three separate steps, each with the full command bytes, not one step with a
// counter. An unknown name expands to an empty list.
void TestAdxDefinition::expandsRepeatCountTimes()
{
    AdxDefinition d;
    d.commands.insert("PING", command("PING", "\x12\x05"));
    addMacro(d, "POLL", { { "PING", 3 } });

    const QList<AdxStep> steps = d.steps("POLL");
    QCOMPARE(stepIds(steps), QStringList(3, "send PING"));
    for (const AdxStep& s : steps)
        QCOMPARE(s.command.bytes, QByteArray("\x12\x05"));
    QVERIFY(d.steps("NOTHING").isEmpty());
}

void TestAdxDefinition::expansionStopsAtTheDepthLimit_data()
{
    QTest::addColumn<AdxDefinition>("definition");
    QTest::addColumn<int>("steps");

    // With a count of 1 the macro only ever leads back to itself, so the depth limit ends it
    // without a single step.
    AdxDefinition selfNaming;
    addMacro(selfNaming, "LOOP", { { "LOOP", 1 } });
    QTest::newRow("macro naming itself") << selfNaming << 0;
    QTest::newRow("8 nested macros") << chain(8, 1) << 1;
    // Eight levels still reach C. At nine the command lies beyond the limit and is dropped
    // silently, with no cut-off reported.
    QTest::newRow("9 nested macros") << chain(9, 1) << 0;
    // Each level doubles the steps: 2 to the power of 8 is 256.
    QTest::newRow("8 nested, twice each") << chain(8, 2) << 256;
}

void TestAdxDefinition::expansionStopsAtTheDepthLimit()
{
    QFETCH(AdxDefinition, definition);
    QFETCH(int, steps);
    const QString start = definition.macroOrder.first();
    // Starts as the opposite of the expected result, so the check fails if steps() leaves the flag
    // untouched.
    bool cutOff = true;
    QCOMPARE(definition.steps(start, &cutOff).size(), steps);
    QVERIFY(!cutOff);
}

// X is a macro in each row, and the two flags add a command or a packet of the same name. The
// macro's own nodes show up only when neither exists.
void TestAdxDefinition::resolvesANameAsCommandThenPacketThenMacro_data()
{
    QTest::addColumn<bool>("asCommand");
    QTest::addColumn<bool>("asPacket");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("command and macro") << true << false << QStringList{ "send X" };
    QTest::newRow("command and packet") << true << true << QStringList{ "send X" };
    QTest::newRow("packet and macro") << false << true << QStringList{ "listen X" };
    QTest::newRow("macro only") << false << false << QStringList{ "send Q", "listen R" };
}

void TestAdxDefinition::resolvesANameAsCommandThenPacketThenMacro()
{
    QFETCH(bool, asCommand);
    QFETCH(bool, asPacket);
    QFETCH(QStringList, steps);

    AdxDefinition d;
    d.commands.insert("Q", command("Q", "\x01"));
    d.listenPackets.insert("R", packet("R", 1));
    addMacro(d, "X", { { "Q", 1 }, { "R", 1 } });
    if (asCommand)
        d.commands.insert("X", command("X", "\x02"));
    if (asPacket)
        d.listenPackets.insert("X", packet("X", 2));
    QCOMPARE(stepIds(d.steps("X")), steps);
}

void TestAdxDefinition::explodingExpansionIsCutOffPromptly_data()
{
    QTest::addColumn<AdxDefinition>("definition");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("cutOff");

    // Repeat counts multiply along a chain; without a cap these ran for days.
    AdxDefinition selfNaming;
    // This macro never reaches a send or listen step, so counting finished steps alone would not
    // stop it. The expansion work itself has to be bounded.
    addMacro(selfNaming, "LOOP", { { "LOOP", 1000 } });
    QTest::newRow("macro naming itself 1000 times") << selfNaming << 0 << true;
    QTest::newRow("8 nested macros 100 times each") << chain(8, 100) << 0 << true;
    // The limit is inclusive: exactly kMaxSteps steps are returned in full. One more, as in the
    // next row, discards the whole list instead of returning the first part.
    QTest::newRow("exactly the step limit")
        << chain(1, AdxDefinition::kMaxSteps) << AdxDefinition::kMaxSteps << false;
    QTest::newRow("one step past the limit") << chain(1, AdxDefinition::kMaxSteps + 1) << 0 << true;
    QTest::newRow("the limit through nesting") << chain(2, 100) << 10000 << false;
}

void TestAdxDefinition::explodingExpansionIsCutOffPromptly()
{
    QFETCH(AdxDefinition, definition);
    QFETCH(int, steps);
    QFETCH(bool, cutOff);

    bool wasCut = !cutOff;
    QCOMPARE(definition.steps(definition.macroOrder.first(), &wasCut).size(), steps);
    QCOMPARE(wasCut, cutOff);
}

// The expansion listens for B and then A. A wins as the later listen step, even though one more
// send follows it. A monitor command that names a packet directly yields that packet.
void TestAdxDefinition::monitorPacketIsTheLastListenStep()
{
    AdxDefinition d;
    d.commands.insert("Q", command("Q", "\x01"));
    d.listenPackets.insert("A", packet("A", 1));
    d.listenPackets.insert("B", packet("B", 2));
    addMacro(d, "POLL", { { "Q", 1 }, { "B", 1 }, { "Q", 1 }, { "A", 1 }, { "Q", 1 } });
    d.monitorCommand = "POLL";

    const AdxListenPacket* monitor = d.monitorPacket();
    QVERIFY(monitor);
    // Compares addresses: the result must point into the definition's own container, not at a
    // copy. Such a pointer is good only while that container is left unmodified.
    QCOMPARE(monitor, &*d.listenPackets.constFind("A"));

    d.monitorCommand = "B";
    QCOMPARE(d.monitorPacket(), &*d.listenPackets.constFind("B"));
}

// POLL expands to two sends and no listen, so there is no packet to monitor and POLL is left out
// of the data commands. READ qualifies because V names R's hash 7 as its parent.
void TestAdxDefinition::sendOnlyMonitorHasNoPacketAndListsOnlyMacros()
{
    AdxDefinition d;
    d.commands.insert("Q", command("Q", "\x01"));
    d.listenPackets.insert("R", packet("R", 7));
    d.values.append(value("V", 1, 7));
    addMacro(d, "POLL", { { "Q", 2 } });
    addMacro(d, "READ", { { "Q", 1 }, { "R", 1 } });
    d.monitorCommand = "POLL";

    QVERIFY(!d.monitorPacket());
    const QList<AdxDataCommand> commands = d.dataCommands();
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands[0].id, "READ");
    QVERIFY(!commands[0].isMonitor);
}

// A packet counts as data when a value or bitmask names its hash as parent. Each is listed once,
// at its first occurrence: WITH_VALUE is listened for three times but reported once, and ACK,
// which nothing refers to, is dropped.
void TestAdxDefinition::dataPacketsAreDistinctParentsOfData()
{
    AdxDefinition d;
    d.commands.insert("Q", command("Q", "\x01"));
    d.listenPackets.insert("WITH_VALUE", packet("WITH_VALUE", 0x10));
    d.listenPackets.insert("WITH_BIT", packet("WITH_BIT", 0x20));
    d.listenPackets.insert("ACK", packet("ACK", 0x30));
    d.listenPackets.insert("NO_HASH", packet("NO_HASH", 0));
    d.values.append(value("V", 1, 0x10));
    d.values.append(value("UNPARENTED", 2, 0)); // makes no packet with a hash a data packet
    d.bitmasks.append(bitmask("B", 0x20));
    addMacro(
        d, "READ",
        { { "Q", 1 }, { "ACK", 1 }, { "WITH_VALUE", 2 }, { "WITH_BIT", 1 }, { "WITH_VALUE", 1 } });
    addMacro(d, "READ_UNHASHED", { { "Q", 1 }, { "NO_HASH", 1 } });

    QCOMPARE(packetIds(d.dataPackets("READ")), QStringList({ "WITH_VALUE", "WITH_BIT" }));
    QCOMPARE(packetIds(d.dataPackets("READ_UNHASHED")), QStringList{ "NO_HASH" });
    // Removes UNPARENTED. Its parent 0 equalled the hash 0 of NO_HASH, which was all that made
    // that packet a data packet.
    d.values.removeLast();
    QVERIFY(d.dataPackets("READ_UNHASHED").isEmpty());
}

// All macros but SEND_ONLY read data, yet OPEN and CLOSE are left out as the connect and
// disconnect commands. POLL comes first although defined last; ZETA and ALPHA keep definition
// order, not alphabetical. ALPHA has an empty title, so its id stands in.
void TestAdxDefinition::dataCommandsListMonitorFirstThenMacrosWithData()
{
    AdxDefinition d;
    d.commands.insert("Q", command("Q", "\x01"));
    d.listenPackets.insert("R", packet("R", 5));
    d.values.append(value("V", 1, 5));
    d.connectCommand = "OPEN";
    d.monitorCommand = "POLL";
    d.disconnectCommand = "CLOSE";
    const QList<AdxMacroNode> reads = { { "Q", 1 }, { "R", 1 } };
    addMacro(d, "OPEN", reads);
    addMacro(d, "ZETA", reads, "Last in the alphabet");
    addMacro(d, "CLOSE", reads);
    addMacro(d, "SEND_ONLY", { { "Q", 1 } });
    addMacro(d, "ALPHA", reads);
    addMacro(d, "POLL", reads, "Live data");

    const QList<AdxDataCommand> commands = d.dataCommands();
    QStringList seen;
    for (const AdxDataCommand& c : commands)
        seen << QString("%1|%2|%3").arg(c.id, c.title).arg(c.isMonitor);
    QCOMPARE(seen,
             QStringList({ "POLL|Live data|1", "ZETA|Last in the alphabet|0", "ALPHA|ALPHA|0" }));
}

// Parent 0 means the item belongs to any packet, so B appears for both 5 and 6. Results keep list
// order.
void TestAdxDefinition::childrenOfAPacketIncludeThoseWithoutParent()
{
    AdxDefinition d;
    d.values = { value("A", 1, 5), value("B", 2, 0), value("C", 3, 6), value("D", 2, 5) };
    d.bitmasks = { bitmask("X", 6), bitmask("Y", 0), bitmask("Z", 5) };

    QCOMPARE(ids(d.valuesFor(5)), QStringList({ "A", "B", "D" }));
    QCOMPARE(ids(d.valuesFor(6)), QStringList({ "B", "C" }));
    QCOMPARE(ids(d.bitmasksFor(5)), QStringList({ "Y", "Z" }));
    // B and D share hash 2; the first in the list is found.
    QCOMPARE(d.valueByIdHash(2), &d.values[1]);
    QVERIFY(!d.valueByIdHash(9));
    QVERIFY(!d.lookupTable(9));
}

void TestAdxDefinition::lookupMatchesWithinTolerance_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("exact") << 1.0 << 10.0;
    QTest::newRow("within 1e-9") << 2.0000000001 << 20.0;
    QTest::newRow("between entries") << 1.5 << 0.0;
    QTest::newRow("beyond the last") << 3.0 << 0.0;
}

void TestAdxDefinition::lookupMatchesWithinTolerance()
{
    QFETCH(double, x);
    QFETCH(double, y);
    AdxDefinition d;
    AdxLookupTable table;
    table.idHash = 0x40;
    // Input 2 occurs twice and the first entry wins: 2.0000000001 is 1e-10 away and gives 20, not
    // 99. Nothing is interpolated, so 1.5 gives 0 rather than 15.
    table.entries = { { 1, 10 }, { 2, 20 }, { 2, 99 } };
    d.lookupTables.insert(table.idHash, table);
    QVERIFY(d.lookupTable(0x40));
    QCOMPARE(d.lookupTable(0x40)->map(x), y);
}

// The label is the trimmed text between the last opening and the last closing parenthesis. If they
// are missing or in the wrong order, as in "(C) (F", the whole trimmed text is used. An empty pair
// is still a pair and gives an empty label.
void TestAdxDefinition::unitLabelIsTheLastParenthesis_data()
{
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("label");
    QTest::newRow("one pair") << "Volts (V)"
                              << "V";
    QTest::newRow("two pairs") << "deg (C) (F)"
                               << "F";
    QTest::newRow("blanks inside") << "Pressure ( kPa )"
                                   << "kPa";
    QTest::newRow("open after close") << " deg (C) (F "
                                      << "deg (C) (F";
    QTest::newRow("close only") << "rpm)"
                                << "rpm)";
    QTest::newRow("none") << " rpm "
                          << "rpm";
    QTest::newRow("empty pair") << "x ()"
                                << "";
}

void TestAdxDefinition::unitLabelIsTheLastParenthesis()
{
    QFETCH(QString, units);
    QFETCH(QString, label);
    AdxValue v;
    v.units = units;
    QCOMPARE(v.unitLabel(), label);
}

// The second header byte is a length byte when it equals header size plus body length: 0x0A is 2 +
// 8, and 0x95 (149) is 3 + 146. A one-byte header has no such byte, even though 0x0A is 1 + 9.
void TestAdxDefinition::lengthByteCountsHeaderAndBody_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<bool>("hasLengthByte");
    QTest::newRow("80 0A + 8") << QByteArray("\x80\x0A", 2) << 8 << true;
    QTest::newRow("80 0A + 7") << QByteArray("\x80\x0A", 2) << 7 << false;
    QTest::newRow("three header bytes") << QByteArray("\xF4\x95\x01", 3) << 146 << true;
    QTest::newRow("one header byte") << QByteArray("\x0A", 1) << 9 << false;
    // 0xFF must be compared as unsigned 255 = 2 + 253; read as a signed char it would be -1 and
    // never match.
    QTest::newRow("high length byte") << QByteArray("\x80\xFF", 2) << 253 << true;
}

void TestAdxDefinition::lengthByteCountsHeaderAndBody()
{
    QFETCH(QByteArray, header);
    QFETCH(int, bodyLength);
    QFETCH(bool, hasLengthByte);
    AdxListenPacket p;
    p.header = header;
    p.bodyLength = bodyLength;
    QCOMPARE(p.hasLengthByte(), hasLengthByte);
}

QTEST_GUILESS_MAIN(TestAdxDefinition)
#include "tst_adxdefinition.moc"
