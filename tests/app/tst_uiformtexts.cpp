/*
 * Scans the .ui forms under src/ for string properties that still hold one of Designer's default
 * texts and fails the row of each form that has any. One parser function serves both tests: the
 * data-driven test feeds it the form files below the directory named in KOVR0_SOURCE_DIR, the
 * other a small form in memory whose hits are known. A scan answers through two channels, the list
 * of hits and an error string, and both have to be checked.
 */
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// The texts Designer gives a new label, button, check box, radio button or group box.
const QStringList kDesignerDefaults{
    QStringLiteral("TextLabel"),   QStringLiteral("PushButton"), QStringLiteral("CheckBox"),
    QStringLiteral("RadioButton"), QStringLiteral("GroupBox"),
};

QString sourceRoot()
{
    return QString::fromLocal8Bit(qgetenv("KOVR0_SOURCE_DIR"));
}

// "widget name: property" for every string property left at a Designer default.
QStringList placeholders(QIODevice& form, QString* error)
{
    QStringList found;
    QStringList widgets; // names of the enclosing widgets, innermost last
    QString property;
    QXmlStreamReader xml(&form);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("widget")) {
                // A stack, as widgets nest: inside btnGo of the sample below it holds Form,
                // grpOuter, btnGo, and when btnGo ends, grpOuter names the hits again.
                widgets << xml.attributes().value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("property")) {
                property = xml.attributes().value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("string") && !property.isEmpty()) {
                // Reads up to the closing string tag, so that end tag never reaches the branch
                // below. IncludeChildElements keeps nested markup from counting as a parse error.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (kDesignerDefaults.contains(text.trimmed()))
                    found << QStringLiteral("%1: %2 \"%3\"")
                                 .arg(widgets.isEmpty() ? QString() : widgets.last(), property,
                                      text);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("widget") && !widgets.isEmpty())
                widgets.removeLast();
            else if (xml.name() == QLatin1String("property"))
                property.clear();
        }
    }
    // atEnd() is also true after a parse error, so without this a broken form would look like one
    // without placeholders.
    if (xml.hasError())
        *error = xml.errorString();
    return found;
}

} // namespace

// No placeholder text of Designer's reaches a user from any form of the program.
class TestUiFormTexts : public QObject
{
    Q_OBJECT
private slots:
    void formHasNoDesignerPlaceholder_data();
    void formHasNoDesignerPlaceholder();
    void placeholdersAreFoundWhereverTheyHide();
};

void TestUiFormTexts::formHasNoDesignerPlaceholder_data()
{
    QTest::addColumn<QString>("path");
    const QString root = sourceRoot();
    // The empty check matters by itself: with the variable unset the path would become "/src" at
    // the file system's root.
    if (root.isEmpty() || !QDir(root + QStringLiteral("/src")).exists())
        QFAIL("KOVR0_SOURCE_DIR does not name the source tree");
    QDirIterator it(root + QStringLiteral("/src"), { QStringLiteral("*.ui") }, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList forms;
    while (it.hasNext())
        forms << it.next();
    // The iterator promises no order; sorting keeps the rows the same on each machine.
    forms.sort();
    if (forms.isEmpty())
        QFAIL("no .ui form under src/");
    for (const QString& path : std::as_const(forms))
        QTest::newRow(qPrintable(QDir(root).relativeFilePath(path))) << path;
}

void TestUiFormTexts::formHasNoDesignerPlaceholder()
{
    QFETCH(QString, path);
    QFile form(path);
    QVERIFY2(form.open(QIODevice::ReadOnly), qPrintable(form.errorString()));
    QString error;
    const QStringList found = placeholders(form, &error);
    // Checked before the hits, which cover just the part read up to the error.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
}

void TestUiFormTexts::placeholdersAreFoundWhereverTheyHide()
{
    // The check above must see a placeholder in any string property of any nested widget.
    QByteArray xml = R"(<ui version="4.0"><widget class="QWidget" name="Form">
      <property name="windowTitle"><string>Form</string></property>
      <layout class="QVBoxLayout" name="lay"><item>
        <widget class="QGroupBox" name="grpOuter"><property name="title"><string>GroupBox</string></property>
          <layout class="QVBoxLayout" name="inner"><item>
            <widget class="QPushButton" name="btnGo"><property name="text"><string notr="true">PushButton</string></property></widget>
          </item></layout>
        </widget></item>
        <item><widget class="QLabel" name="lblFine"><property name="text"><string>Speed:</string></property></widget></item>
      </layout></widget></ui>)";
    QBuffer buffer(&xml);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QString error;
    // Hits come in document order; "Form" and "Speed:" are no defaults, and the notr attribute
    // does not hide a text.
    QCOMPARE(placeholders(buffer, &error),
             (QStringList{ "grpOuter: title \"GroupBox\"", "btnGo: text \"PushButton\"" }));
    QVERIFY(error.isEmpty());
}

QTEST_APPLESS_MAIN(TestUiFormTexts)
#include "tst_uiformtexts.moc"
