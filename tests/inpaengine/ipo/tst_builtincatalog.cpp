/*
 * Checks the table of built-in functions that gives each id a name and a parameter signature. The
 * tests walk the whole table for id order, unique names and the form of the signatures, and call
 * the two lookup functions for the ids 0x00 to 0xFF, where the ids without a row must give null.
 * They share no state and can run in any order. The row count, the gap ids and the two signature
 * counts must change together with the table.
 */
#include "inpaengine/src/ipo/builtin_catalog.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestBuiltinCatalog : public QObject
{
    Q_OBJECT
private slots:
    void rowsAreInIdOrder();
    void lookupsFollowTheLowByte();
    void namesAreUniqueIgnoringCase();
    void everySignatureFollowsTheGrammar();
};

void TestBuiltinCatalog::rowsAreInIdOrder()
{
    // Ids run from 0x00 to 0xA1, which is 162 values; the three gaps listed in
    // lookupsFollowTheLowByte leave 159 rows.
    QCOMPARE(BuiltinCatalog.size(), 159u);
    int none = 0;
    int unlisted = 0;
    for (std::size_t i = 0; i < BuiltinCatalog.size(); ++i) {
        // Strictly smaller, so a duplicate id fails as well as a misplaced one.
        if (i > 0)
            QVERIFY(BuiltinCatalog[i - 1].id < BuiltinCatalog[i].id);
        QVERIFY(BuiltinCatalog[i].id <= 0xA1);
        none += QByteArray(BuiltinCatalog[i].signature) == "()";
        unlisted += QByteArray(BuiltinCatalog[i].signature) == "(...)";
    }
    QCOMPARE(none, 19);
    QCOMPARE(unlisted, 3);
}

void TestBuiltinCatalog::lookupsFollowTheLowByte()
{
    const QSet<int> missing = { 0x19, 0x35, 0xA0 };
    for (int id = 0; id <= 0xFF; ++id) {
        const BuiltinEntry* entry = Inpa::findBuiltin(id);
        const bool expected = id <= 0xA1 && !missing.contains(id);
        QVERIFY2((entry != nullptr) == expected, qPrintable(QString::number(id, 16)));
        if (entry) {
            QCOMPARE(entry->id, std::uint64_t(id));
            QCOMPARE(Inpa::builtinName(std::uint8_t(id)), entry->name);
        } else {
            QVERIFY(!Inpa::builtinName(std::uint8_t(id)));
        }
    }
    QCOMPARE(QByteArray(Inpa::builtinName(0x00)), QByteArray("setmenutitle"));
    QCOMPARE(QByteArray(Inpa::builtinName(0xA1)), QByteArray("setitemrepeat"));
    // The lookup drops all but the low byte: 0x148 & 0xFF is 0x48, so both calls must return the
    // same row.
    QCOMPARE(Inpa::findBuiltin(0x148), Inpa::findBuiltin(0x48));
    QCOMPARE(QByteArray(Inpa::findBuiltin(0x48)->name), QByteArray("text"));

    const BuiltinEntry* structure = Inpa::findBuiltin(0x9F);
    QVERIFY(structure);
    QCOMPARE(QByteArray(structure->name), QByteArray("StructureString"));
    QCOMPARE(QByteArray(structure->signature),
             QByteArray("(in: long handle, in: int Offset, in: int length, inout: string value)"));
}

void TestBuiltinCatalog::namesAreUniqueIgnoringCase()
{
    QSet<QString> seen;
    for (const BuiltinEntry& entry : BuiltinCatalog) {
        // Folded because the text assembler's call sys finds SetMenuTitle as setmenutitle; two
        // names that differ in case alone would be ambiguous there.
        const QString folded = QString::fromLatin1(entry.name).toLower();
        QVERIFY2(!seen.contains(folded), entry.name);
        seen.insert(folded);
    }
}

void TestBuiltinCatalog::everySignatureFollowsTheGrammar()
{
    // direction ": " type " " name; a handle kind is always followed by the name "handle".
    const QRegularExpression parameter(
        QStringLiteral("^(in|out|inout): (?:(bool|byte|int|long|real|string) ([A-Za-z][A-Za-z0-9]*)"
                       "|(MENU|SCREEN|STATEMACHINE|STATE) handle)$"));
    for (const BuiltinEntry& entry : BuiltinCatalog) {
        const QString signature = QString::fromLatin1(entry.signature);
        if (signature == QLatin1String("()") || signature == QLatin1String("(...)"))
            continue;
        QVERIFY2(signature.startsWith(QLatin1Char('(')) && signature.endsWith(QLatin1Char(')')),
                 entry.name);
        // Drops the two parentheses, then splits: "(in: int a, out: bool b)" gives "in: int a" and
        // "out: bool b". The separator includes its space.
        const QStringList params
            = signature.mid(1, signature.size() - 2).split(QStringLiteral(", "));
        for (const QString& p : params) {
            QVERIFY2(parameter.match(p).hasMatch(),
                     qPrintable(QStringLiteral("%1: '%2'").arg(entry.name, p)));
        }
    }
    // The three unlisted ones are exactly the SPS transfers.
    for (const std::uint64_t id : { 0x94u, 0x95u, 0x96u })
        QCOMPARE(QByteArray(Inpa::findBuiltin(int(id))->signature), QByteArray("(...)"));
}

QTEST_GUILESS_MAIN(TestBuiltinCatalog)
#include "tst_builtincatalog.moc"
