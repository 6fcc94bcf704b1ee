/*
 * Runs the include-check shell script in bash on small source trees and compares its exit code and
 * output with what each case expects. A case adds its planted files to a tree that passes by
 * itself, so a finding can only come from the planted file or the allow-list. Tree and list are
 * written to a fresh temporary folder for each run, and the last test runs the script once without
 * arguments.
 */
#include "support/tempworkdir.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTest>

namespace {

using Tree = QMap<QString, QByteArray>;

// The environment variable must name the source folder. If it is unset, the path becomes relative
// to the current folder, and the script is found only when the test is started from there.
QString script()
{
    return QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("scripts/check-includes.sh");
}

// Includes that point down or stay level, across the levels the check knows, and includes it
// leaves alone.
Tree cleanTree()
{
    // Must give no finding by itself, or every count below is off. The entries also record what is
    // allowed: ediabas and elm include each other, so they share a level; qcustomplot.h names no
    // folder and is ignored; src/app may use form headers outside a ui folder.
    return {
        { "src/shell/appsettings.h", "#pragma once\n" },
        { "src/ediabas/loader.h", "#pragma once\n#include \"shell/appsettings.h\"\n" },
        { "src/elm/bridge.h", "#pragma once\n#include \"ediabas/loader.h\"\n" },
        { "src/ediabas/loader.cpp", "#include \"elm/bridge.h\"\n" },
        { "src/jobs/runner.h",
          "#pragma once\n#include \"ediabas/loader.h\"\n#include <QObject>\n" },
        { "src/jobs/runner.cpp", "#include \"jobs/runner.h\"\n#include \"qcustomplot.h\"\n" },
        { "src/inpaengine/src/base/clock.h", "#pragma once\n" },
        { "src/inpaengine/src/ipo/loader.h",
          "#pragma once\n#include \"inpaengine/src/base/clock.h\"\n#include \"jobs/runner.h\"\n" },
        { "src/inpaengine/src/runtime/vm.h",
          "#pragma once\n#include \"inpaengine/src/ipo/loader.h\"\n" },
        { "src/inpaengine/src/tools/dumper.h",
          "#pragma once\n#include \"inpaengine/src/ipo/loader.h\"\n" },
        { "src/inpaengine/src/simulator/bindings.cpp",
          "#include \"inpaengine/src/runtime/vm.h\"\n" },
        { "src/inpaengine/src/ui/editor.cpp",
          "#include \"inpaengine/src/runtime/vm.h\"\n"
          "#include \"inpaengine/src/tools/dumper.h\"\n" },
        { "src/scripting/service.cpp", "#include \"inpaengine/src/runtime/vm.h\"\n" },
        { "src/shell/ui/windowhost.h", "#pragma once\n#include \"scripting/service.h\"\n" },
        { "src/shell/ui/form.cpp", "#include \"shell/ui/windowhost.h\"\n#include \"ui_form.h\"\n" },
        { "src/jobservices/ui/list.cpp", "#include \"shell/ui/windowhost.h\"\n" },
        { "src/app/mainwindow.cpp",
          "#include \"app/ui/messages.h\"\n#include \"jobservices/ui/list.h\"\n"
          "#include \"ui_mainwindow.h\"\n" },
    };
}

// The default of -1 stands for a script that did not finish. It equals neither 0 nor 1, so such a
// run fails whatever the case expected.
struct Run
{
    int exitCode = -1;
    QString output;
};

Run runScript(const QStringList& arguments)
{
    QProcess process;
    // Both output streams are read as one, so the line count covers all that the script prints,
    // wherever it prints it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("bash", QStringList{ script() } + arguments);
    // False when bash cannot be started as well as when 30 seconds run out. Both give the default
    // Run with empty output.
    if (!process.waitForFinished(30000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAll()) };
}

// Runs the check on the tree, written into a fresh folder with the allow-list beside it.
Run check(const Tree& tree, const QByteArray& allowList)
{
    // Removed no earlier than the return, and runScript waits for the script, so the files exist
    // for the whole check.
    const testsupport::TempWorkDir dir;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        // An empty path from writeFile means the file was not written. Stopping here keeps a
        // half-written tree from being judged.
        if (dir.writeFile(it.key(), it.value()).isEmpty())
            return {};
    }
    const QString allow = dir.writeFile("allow.txt", allowList);
    if (allow.isEmpty())
        return {};
    return runScript({ dir.path(), allow });
}

} // namespace

// Lets Qt Test carry a Tree as a data column, which addColumn and QFETCH need. The macro must
// stand outside any namespace.
Q_DECLARE_METATYPE(Tree)

class TestIncludeCheck : public QObject
{
    Q_OBJECT
private slots:
    void judgesPlantedIncludes_data();
    void judgesPlantedIncludes();
    void passesOnTheTree();
};

void TestIncludeCheck::judgesPlantedIncludes_data()
{
    // The findings column is the exact number of problems, while line is only a piece of text the
    // output must contain.
    QTest::addColumn<Tree>("planted");
    QTest::addColumn<QByteArray>("allowList");
    QTest::addColumn<int>("findings");
    QTest::addColumn<QString>("line");

    const QByteArray upward = "#include \"jobs/runner.h\"\n#include \"jobservices/service.h\"\n";
    // An entry is the file, the include and then a reason in free words. The comment and the blank
    // line before it are skipped but still counted, which is why messages about it say
    // allow.txt:3.
    const QByteArray allowed = "# comment\n\nsrc/jobs/lease.cpp jobservices/service.h named call\n";

    QTest::newRow("clean tree") << Tree{} << QByteArray() << 0 << "point the way the layers allow";
    QTest::newRow("upward include")
        << Tree{ { "src/jobs/lease.cpp", upward } } << QByteArray() << 1
        << "src/jobs/lease.cpp:2: #include \"jobservices/service.h\": jobs (level 2b) reaches up "
           "to jobservices (level 3)";
    QTest::newRow("upward include on the allow-list")
        << Tree{ { "src/jobs/lease.cpp", upward } } << allowed << 0
        << "point the way the layers allow";
    // The other file's include is refused, and the allowed line then matches nothing.
    QTest::newRow("allowed from another file only")
        << Tree{ { "src/jobs/other.cpp", upward } } << allowed << 2
        << "src/jobs/other.cpp:2: #include \"jobservices/service.h\"";
    // The missing reason is one finding, yet two are expected, so an entry without a reason does
    // not settle the matter of the include either.
    QTest::newRow("allow-list line without a reason")
        << Tree{ { "src/jobs/lease.cpp", upward } }
        << QByteArray("src/jobs/lease.cpp jobservices/service.h\n") << 2
        << "allow.txt:1: an allowed include needs a reason";
    QTest::newRow("allow-list line that matches nothing")
        << Tree{} << allowed << 1
        << "allow.txt:3: no such upward include any more: src/jobs/lease.cpp jobservices/service.h";
    // Levels 2a and 2b are ordered as well: jobs may include ediabas, as the clean tree does, but
    // not the other way round.
    QTest::newRow("jobs above ediabas")
        << Tree{ { "src/ediabas/config.cpp", "#include \"jobs/runner.h\"\n" } } << QByteArray() << 1
        << "ediabas (level 2a) reaches up to jobs (level 2b)";
    QTest::newRow("ui header in a logic file")
        << Tree{ { "src/jobs/view.cpp", "#include \"shell/ui/windowhost.h\"\n" } } << QByteArray()
        << 1
        << "src/jobs/view.cpp:1: #include \"shell/ui/windowhost.h\": a ui/ header is included "
           "outside a ui/ folder and src/app";
    // Blanks before and after the hash must not hide an include, and the message prints it in the
    // plain form without them.
    QTest::newRow("form header in a logic file")
        << Tree{ { "src/jobs/view.cpp", "  #  include \"ui_view.h\"\n" } } << QByteArray() << 1
        << "src/jobs/view.cpp:1: #include \"ui_view.h\": a form header is included outside a ui/ "
           "folder";
    QTest::newRow("app included from a ui folder")
        << Tree{ { "src/shell/ui/tool.cpp", "#include \"app/mainwindow.h\"\n" } } << QByteArray()
        << 1
        << "src/shell/ui/tool.cpp:1: #include \"app/mainwindow.h\": only src/app includes "
           "src/app";
    // Shared by the rows that reach into tools from different engine folders, so only the
    // including file decides the outcome and the wording, up or across.
    const QByteArray toTools = "#include \"inpaengine/src/tools/dumper.h\"\n";
    QTest::newRow("engine: ipo into tools")
        << Tree{ { "src/inpaengine/src/ipo/patcher.cpp", toTools } } << QByteArray() << 1
        << "src/inpaengine/src/ipo/patcher.cpp:1: #include \"inpaengine/src/tools/dumper.h\": ipo "
           "reaches up to tools in src/inpaengine/src";
    QTest::newRow("engine: runtime into tools")
        << Tree{ { "src/inpaengine/src/runtime/vm.cpp", toTools } } << QByteArray() << 1
        << "src/inpaengine/src/runtime/vm.cpp:1: #include \"inpaengine/src/tools/dumper.h\": "
           "runtime reaches across to tools in src/inpaengine/src";
    // Above runtime by rank, yet the simulator must not reach the tools either.
    QTest::newRow("engine: simulator into tools")
        << Tree{ { "src/inpaengine/src/simulator/run.cpp", toTools } } << QByteArray() << 1
        << "simulator reaches across to tools";
    QTest::newRow("engine: runtime into tools on the allow-list")
        << Tree{ { "src/inpaengine/src/runtime/vm.cpp", toTools } }
        << QByteArray(
               "src/inpaengine/src/runtime/vm.cpp inpaengine/src/tools/dumper.h named call\n")
        << 0 << "point the way the layers allow";
    // The file includes nothing; its place alone is the finding, so the message has no line
    // number.
    QTest::newRow("engine: a file outside its layers")
        << Tree{ { "src/inpaengine/src/stray.h", "#pragma once\n" } } << QByteArray() << 1
        << "src/inpaengine/src/stray.h: a file directly in src/inpaengine/src";
    QTest::newRow("engine: a folder that is no layer")
        << Tree{ { "src/inpaengine/src/extras/helper.h", "#pragma once\n" } } << QByteArray() << 1
        << "src/inpaengine/src/extras: a folder that is no layer of src/inpaengine/src";
    // An include from a folder without a level cannot be ranked, so the folder is the single
    // finding and its include adds none.
    QTest::newRow("folder without a level")
        << Tree{ { "src/gadgets/gadget.cpp", "#include \"jobs/runner.h\"\n" } } << QByteArray() << 1
        << "src/gadgets: a subsystem folder without a level";
}

void TestIncludeCheck::judgesPlantedIncludes()
{
    QFETCH(Tree, planted);
    QFETCH(QByteArray, allowList);
    QFETCH(int, findings);
    QFETCH(QString, line);

    Tree tree = cleanTree();
    // Adds the planted files to the clean ones. A planted path that already exists there would
    // replace that file, so the cases use new paths.
    tree.insert(planted);
    const Run run = check(tree, allowList);
    // Checked before the exit code because this failure prints the script's whole output, which
    // tells more than a wrong number.
    QVERIFY2(run.output.contains(line), qPrintable(run.output));
    // The script exits with 1 for any number of findings, so the code alone cannot tell one from
    // two.
    QCOMPARE(run.exitCode, findings > 0 ? 1 : 0);
    // One line per finding, then the count.
    if (findings > 0) {
        // Two findings make three lines. This catches an extra problem that the search for one
        // piece of text would miss.
        QCOMPARE(run.output.count(QLatin1Char('\n')), findings + 1);
        QVERIFY(
            run.output.endsWith(QStringLiteral("include check: %1 problem(s)\n").arg(findings)));
    }
}

// With no arguments the script has to find its tree and allow-list by itself. On failure its
// output is printed, so the findings can be read in the test log.
void TestIncludeCheck::passesOnTheTree()
{
    const Run run = runScript({});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
}

QTEST_GUILESS_MAIN(TestIncludeCheck)
#include "tst_includecheck.moc"
