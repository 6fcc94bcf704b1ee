/*
 * Checks how INI-like text becomes a tree of groups, read from disk with readFile or from a string
 * with parse. The result owns its groups in the order they were created, lists them again in
 * order, and links them through root and children, where underscores in the names decide the
 * nesting. The helpers turn these pointer structures into name lists, so that tests can compare
 * whole sequences at once.
 */
#include "inpaengine/src/runtime/script_select_file.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

using Inpa::ScriptSelectFile;
using Group = ScriptSelectFile::Group;
using Entry = ScriptSelectFile::Entry;

namespace {

QStringList names(const std::vector<Group*>& groups)
{
    QStringList out;
    for (const Group* group : groups)
        out << group->name;
    return out;
}

// Reads the owning list, which differs from file.order when the root was not written in the text
// but added by the parser.
QStringList creationOrder(const ScriptSelectFile& file)
{
    QStringList out;
    for (const auto& group : file.groups)
        out << group->name;
    return out;
}

// Compares names with exact case, so a group is found only under the spelling it was created with.
// The result is null without a match and otherwise points into the file's own group.
const Group* group(const ScriptSelectFile& file, const QString& name)
{
    for (const auto& g : file.groups) {
        if (g->name == name)
            return g.get();
    }
    return nullptr;
}

} // namespace

class TestScriptSelectFile : public QObject
{
    Q_OBJECT
private slots:
    void emptyAndUnreadableFilesHoldOnlyTheRoot();
    void createdRootStandsFirstInOrderAndLastInGroups();
    void headersReopenGroupsIgnoringCase();
    void entriesAndDescriptions();
    void groupsHangBelowTheLongestNamedPrefix_data();
    void groupsHangBelowTheLongestNamedPrefix();
};

// An empty file and a missing one give the same result, a lone empty group named ROOT; only the ok
// flag tells them apart.
void TestScriptSelectFile::emptyAndUnreadableFilesHoldOnlyTheRoot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.ini"));
    QVERIFY(testsupport::writeBytes(empty, QByteArray()));
    bool ok = false;
    for (const QString& path : { empty, dir.filePath(QStringLiteral("missing.ini")) }) {
        const ScriptSelectFile file = ScriptSelectFile::readFile(path, &ok);
        QCOMPARE(ok, path == empty);
        QCOMPARE(file.groups.size(), std::size_t(1));
        QCOMPARE(file.order.size(), std::size_t(1));
        QCOMPARE(file.root, file.groups.front().get());
        QCOMPARE(file.root->name, QStringLiteral("ROOT"));
        QVERIFY(file.root->entries.isEmpty());
        QVERIFY(file.root->children.empty());
    }
    // Windows-1252 text, and moving keeps the groups where they are.
    const QString e36 = dir.filePath(QStringLiteral("e36.ini"));
    // In Windows-1252 byte 80 is the euro sign and FC is ü, which the last comparison expects as
    // Unicode characters.
    QVERIFY(testsupport::writeBytes(e36, "[E36]\r\nDESCRIPTION=3er \x80 M\xfcnchen\r\n"));
    ScriptSelectFile read = ScriptSelectFile::readFile(e36);
    const Group* before = read.root;
    // The root, order and children pointers refer to the groups themselves, so a move must not
    // give the groups new addresses.
    const ScriptSelectFile moved = std::move(read);
    QCOMPARE(moved.root, before);
    QCOMPARE(moved.root->children.front()->description, QStringLiteral("3er \u20ac M\u00fcnchen"));
}

// No header names the root here, so the parser adds it after the four written groups, yet puts it
// first in order. E36_DME hangs below E36 and is missing from the root's children. The ENTRY line
// above the first header is dropped and does not end up in the root.
void TestScriptSelectFile::createdRootStandsFirstInOrderAndLastInGroups()
{
    const ScriptSelectFile file = ScriptSelectFile::parse(
        QStringLiteral("ENTRY=before,any header\n[E36]\n[E46]\n[E36_DME]\n[E39]\n"));
    QCOMPARE(creationOrder(file), QStringList({ "E36", "E46", "E36_DME", "E39", "ROOT" }));
    QCOMPARE(names(file.order), QStringList({ "ROOT", "E36", "E46", "E36_DME", "E39" }));
    QCOMPARE(file.root, file.groups.back().get());
    QCOMPARE(names(file.root->children), QStringList({ "E36", "E46", "E39" }));
    QCOMPARE(names(group(file, "E36")->children), QStringList({ "E36_DME" }));
    QVERIFY(file.root->entries.isEmpty());
}

// A later header with the same name in another case continues the first group and keeps its first
// spelling, so E36 collects both a and b. A written root keeps its place instead of being moved.
// Text after the closing bracket is ignored, and "[E39" counts as a header even without one.
void TestScriptSelectFile::headersReopenGroupsIgnoringCase()
{
    const ScriptSelectFile file = ScriptSelectFile::parse(QStringLiteral(
        "[Root]\nDESCRIPTION=top\n[E36] 3er\nENTRY=a,A\n[e36]\nENTRY=b,B\n[ROOT]\nENTRY=r,R\n"
        "[E39\nENTRY=c\n"));
    QCOMPARE(creationOrder(file), QStringList({ "Root", "E36", "E39" }));
    QCOMPARE(names(file.order), creationOrder(file));
    QCOMPARE(file.root->name, QStringLiteral("Root"));
    QCOMPARE(file.root->entries, QList<Entry>({ { "r", "R" } }));
    QCOMPARE(group(file, "E36")->entries, QList<Entry>({ { "a", "A" }, { "b", "B" } }));
    QCOMPARE(group(file, "E39")->entries, QList<Entry>({ { "c", "" } }));
    QCOMPARE(names(file.root->children), QStringList({ "E36", "E39" }));
}

void TestScriptSelectFile::entriesAndDescriptions()
{
    // Keys are trimmed and match in any case. An ENTRY value is split at its first comma, so
    // "Engine DME, M50" stays whole, and a trailing comma is removed. Repeated and empty entries
    // are kept in file order, while comment lines, lines without an equals sign and other keys add
    // nothing. The last description wins and may itself contain an equals sign.
    const ScriptSelectFile file
        = ScriptSelectFile::parse(QStringLiteral("[E36]\r\n"
                                                 " ENTRY = e36ds2,Engine DME, M50\r\n"
                                                 "entry=e36ds2\r\n"
                                                 "ENTRY=e36ds2,Text,\r\n"
                                                 "ENTRY=\r\n"
                                                 "; ENTRY=comment\r\n"
                                                 "// ENTRY=comment\r\n"
                                                 "no equals here\r\n"
                                                 "COMMENT=other key\r\n"
                                                 "Description=first\r\n"
                                                 "DESCRIPTION= second = part \r\n"));
    const Group* e36 = group(file, "E36");
    QVERIFY(e36);
    const QList<Entry> expected
        = { { "e36ds2", "Engine DME, M50" }, { "e36ds2", "" }, { "e36ds2", "Text" }, { "", "" } };
    QCOMPARE(e36->entries, expected);
    QCOMPARE(e36->description, QStringLiteral("second = part"));
}

// A parent of "ROOT" stands for the file's root, written or created; other values are looked up by
// their exact name.
void TestScriptSelectFile::groupsHangBelowTheLongestNamedPrefix_data()
{
    QTest::addColumn<QString>("headers"); // comma-separated
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("parent");
    QTest::newRow("below A_B") << "A,A_B,A_B_C"
                               << "A_B_C"
                               << "A_B";
    // A_B has no header, so the search goes on to the shorter prefix A.
    QTest::newRow("below A") << "A,A_B_C"
                             << "A_B_C"
                             << "A";
    QTest::newRow("below the root") << "A_B_C"
                                    << "A_B_C"
                                    << "ROOT";
    QTest::newRow("case of the prefix") << "a_b,A_B_C"
                                        << "A_B_C"
                                        << "a_b";
    // The part before the underscore is empty and names no group, which leaves the root.
    QTest::newRow("leading underscore") << "X,_X"
                                        << "_X"
                                        << "ROOT";
    // The parent's header comes later, so groups can be linked only after the headers have been
    // read.
    QTest::newRow("parent after child") << "A_B,A"
                                        << "A_B"
                                        << "A";
    QTest::newRow("ROOT_ prefix reaches a created root") << "ROOT_X"
                                                         << "ROOT_X"
                                                         << "ROOT";
    QTest::newRow("written root by name") << "Root,Root_X"
                                          << "Root_X"
                                          << "Root";
}

void TestScriptSelectFile::groupsHangBelowTheLongestNamedPrefix()
{
    QFETCH(QString, headers);
    QFETCH(QString, child);
    QFETCH(QString, parent);
    QString text;
    for (const QString& header : headers.split(QLatin1Char(',')))
        text += QLatin1Char('[') + header + QStringLiteral("]\n");
    const ScriptSelectFile file = ScriptSelectFile::parse(text);
    // The comparison is case-sensitive, so the row with "Root" goes through the lookup and also
    // proves that the written name is kept.
    const Group* expected = parent == QLatin1String("ROOT") ? file.root : group(file, parent);
    QVERIFY(expected);
    QVERIFY2(names(expected->children).contains(child),
             qPrintable(names(expected->children).join(',')));
    // Every group but the root hangs exactly once.
    qsizetype linked = 0;
    // For "A,A_B,A_B_C" the order holds four groups with the created root, so the child lists must
    // add up to three.
    for (const Group* g : file.order)
        linked += qsizetype(g->children.size());
    QCOMPARE(linked, qsizetype(file.order.size()) - 1);
}

// The parser needs no GUI, so a core application is enough. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestScriptSelectFile)
#include "tst_scriptselectfile.moc"
