/*
 * Sends key presses to a HistoryLineEdit and compares the text shown after each one with the
 * history list. Up walks from the newest entry to the oldest and Down walks back to the text typed
 * before browsing began. Adding a command or replacing the list ends the browse, while an empty
 * command leaves both the list and the place in it alone. The list is cut to its newest 200
 * entries.
 */
#include "jsscripting/ui/historylineedit.h"

#include <QTest>

namespace {

// Counts from 1, so the number in an entry is also its place in the list, and a cut list shows
// directly how many were dropped.
QStringList numbered(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("cmd%1").arg(i);
    return list;
}

// The line's text after each key, in turn.
QStringList press(HistoryLineEdit& line, Qt::Key key, int times)
{
    // Recording each step, and not just the last text, shows where the browsing stops: a key
    // without further effect repeats the text before it.
    QStringList shown;
    for (int i = 0; i < times; ++i) {
        QTest::keyClick(&line, key);
        shown << line.text();
    }
    return shown;
}

} // namespace

class TestHistoryLineEdit : public QObject
{
    Q_OBJECT
private slots:
    void upAndDownWithoutHistoryChangeNothing();
    void browsesOlderThenBackToTheDraft();
    void addingSkipsARepeatOfTheNewestOnly();
    void anEmptyCommandKeepsThePlaceWhileBrowsing();
    void keepsTheNewestTwoHundred_data();
    void keepsTheNewestTwoHundred();
    void otherKeysEditTheLine();
};

void TestHistoryLineEdit::upAndDownWithoutHistoryChangeNothing()
{
    HistoryLineEdit line;
    line.setText(QStringLiteral("typed"));
    // In the middle of the text a move to either end would be noticed.
    line.setCursorPosition(2);
    for (const Qt::Key key : { Qt::Key_Up, Qt::Key_Down }) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // A new event starts out accepted. It is ignored first so that isAccepted() can only be
        // true if the widget took the key.
        event.ignore();
        QCoreApplication::sendEvent(&line, &event);
        QVERIFY(event.isAccepted());
        QCOMPARE(line.text(), QStringLiteral("typed"));
        QCOMPARE(line.cursorPosition(), 2); // QLineEdit's own handling would move it
    }
}

void TestHistoryLineEdit::browsesOlderThenBackToTheDraft()
{
    HistoryLineEdit line;
    line.setHistory({ "a", "b", "c" });
    line.setText(QStringLiteral("x"));
    // The fourth Up has no older entry to go to and stays at "a".
    QCOMPARE(press(line, Qt::Key_Up, 4), (QStringList{ "c", "b", "a", "a" }));
    QCOMPARE(line.cursorPosition(), 1);
    // Past the newest entry Down restores the draft "x", and a further Down leaves it there.
    QCOMPARE(press(line, Qt::Key_Down, 4), (QStringList{ "b", "c", "x", "x" }));

    // A command sent while browsing ends the browse: the next Down clears the line, Up starts
    // at the newest entry again.
    QCOMPARE(press(line, Qt::Key_Up, 2), (QStringList{ "c", "b" }));
    // The list is now a, b, c, b, since the newest entry was c and this is no direct repeat. The
    // old draft "x" is given up as well, which is why Down shows an empty line.
    line.addHistory(QStringLiteral("b"));
    QCOMPARE(press(line, Qt::Key_Down, 1), QStringList{ "" });
    QCOMPARE(press(line, Qt::Key_Up, 1), QStringList{ "b" });
    // Replacing the list ends the browse just as adding does.
    line.setHistory({ "p", "q" });
    QCOMPARE(press(line, Qt::Key_Down, 1), QStringList{ "" });
}

void TestHistoryLineEdit::addingSkipsARepeatOfTheNewestOnly()
{
    HistoryLineEdit line;
    for (const char* command : { "a", "b", "c", "c" })
        line.addHistory(QString::fromLatin1(command));
    QCOMPARE(line.history(), (QStringList{ "a", "b", "c" }));
    line.addHistory(QStringLiteral("a"));
    // The comparison with the newest entry respects case, so "A" after "a" is kept.
    line.addHistory(QStringLiteral("A"));
    QCOMPARE(line.history(), (QStringList{ "a", "b", "c", "a", "A" }));

    // setHistory takes the list as given.
    line.setHistory({ "x", "", "x" });
    QCOMPARE(line.history(), (QStringList{ "x", "", "x" }));
}

void TestHistoryLineEdit::anEmptyCommandKeepsThePlaceWhileBrowsing()
{
    HistoryLineEdit line;
    line.setHistory({ "a", "b", "c" });
    line.setText(QStringLiteral("draft"));
    QCOMPARE(press(line, Qt::Key_Up, 2), (QStringList{ "c", "b" }));
    // The place stays at "b": the next Up gives "a", and three times Down lead back over "b" and
    // "c" to the draft.
    line.addHistory(QString());
    QCOMPARE(line.history(), (QStringList{ "a", "b", "c" }));
    QCOMPARE(press(line, Qt::Key_Up, 1), QStringList{ "a" });
    QCOMPARE(press(line, Qt::Key_Down, 3), (QStringList{ "b", "c", "draft" }));
}

void TestHistoryLineEdit::keepsTheNewestTwoHundred_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("given");
    QTest::addColumn<QString>("oldest");
    QTest::addColumn<QString>("newest");
    // One over the limit drops exactly one entry, the oldest, cmd1.
    QTest::newRow("201 added") << false << 201 << "cmd2"
                               << "cmd201";
    QTest::newRow("200 added") << false << 200 << "cmd1"
                               << "cmd200";
    // Of 250 entries the last 200 stay, so the first one kept is number 250 - 200 + 1 = 51.
    QTest::newRow("250 set") << true << 250 << "cmd51"
                             << "cmd250";
}

void TestHistoryLineEdit::keepsTheNewestTwoHundred()
{
    QFETCH(bool, replace);
    QFETCH(int, given);
    QFETCH(QString, oldest);
    QFETCH(QString, newest);
    HistoryLineEdit line;
    if (replace) {
        line.setHistory(numbered(given));
    } else {
        for (const QString& command : numbered(given))
            line.addHistory(command);
    }
    const QStringList kept = line.history();
    QCOMPARE(kept.size(), 200);
    QCOMPARE(kept.first(), oldest);
    QCOMPARE(kept.last(), newest);
    // Browsing reaches the oldest kept entry and stops there.
    const QStringList shown = press(line, Qt::Key_Up, 201);
    // Index 199 is the 200th press, which reaches the oldest entry; the 201st at index 200 must
    // change nothing.
    QCOMPARE(shown.at(199), oldest);
    QCOMPARE(shown.at(200), oldest);
}

void TestHistoryLineEdit::otherKeysEditTheLine()
{
    HistoryLineEdit line;
    line.setHistory({ "a" });
    QTest::keyClicks(&line, QStringLiteral("1+1"));
    QTest::keyClick(&line, Qt::Key_Backspace);
    QCOMPARE(line.text(), QStringLiteral("1+"));
    // Typing and deleting touch only the line; nothing enters the history without addHistory() or
    // setHistory().
    QCOMPARE(line.history(), QStringList{ "a" });
}

QTEST_MAIN(TestHistoryLineEdit)
#include "tst_historylineedit.moc"
