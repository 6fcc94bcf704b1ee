#include "ediabas/bivtopoconverter.h"
#include "support/tempworkdir.h"
#include "translation/translationmanagerservice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestTranslationManagerService : public QObject
{
    Q_OBJECT
private slots:
    void convertsEverySourceInNameOrder();
    void unwritableTargetIsReportedAsFailure();
    void quotesAndBackslashesStayValidPo();
};

void TestTranslationManagerService::convertsEverySourceInNameOrder()
{
    testsupport::TempWorkDir dir;
    dir.writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    dir.writeFile(QStringLiteral("translations/custom_jobs_en_EN.txt"), "B\tRES_L\tBeta\n");
    dir.writeFile(QStringLiteral("translations/other.txt"), "C\tRES_L\tGamma\n");
    TranslationManagerService service;
    QSignalSpy lines(&service, &TranslationManagerService::logLine);
    QVERIFY(service.convertTxtToPoNow());
    QStringList texts;
    for (const QList<QVariant>& args : lines)
        texts << args.at(0).toString();
    QCOMPARE(texts,
             (QStringList{ QStringLiteral("=== txt -> po conversion ==="),
                           QStringLiteral("custom_jobs_en_EN.txt -> custom_jobs_en_EN.po"),
                           QStringLiteral("jobs_all_en_EN.txt -> jobs_all_en_EN.po"),
                           QStringLiteral("txt -> po done (2 files)") }));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("translations/other.po"))));
}

void TestTranslationManagerService::unwritableTargetIsReportedAsFailure()
{
    testsupport::TempWorkDir dir;
    dir.writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("translations/jobs_all_en_EN.po"))));
    TranslationManagerService service;
    // A .po that could not be written used to count as converted.
    QVERIFY(!service.convertTxtToPoNow());
}

void TestTranslationManagerService::quotesAndBackslashesStayValidPo()
{
    testsupport::TempWorkDir dir;
    const QString in
        = dir.writeFile(QStringLiteral("in.txt"), "KEY\"1\\x\tRES_L\tsays \"hi\"\n\nTWO\tFIELDS\n");
    const QString out = dir.filePath(QStringLiteral("out.po"));
    QVERIFY(BivToPoConverter().convert(in, out));
    QFile po(out);
    QVERIFY(po.open(QIODevice::ReadOnly));
    const QByteArray text = po.readAll();
    QVERIFY(text.contains("msgid \"KEY\\\"1\\\\x\"\n"));
    QVERIFY(text.contains("msgstr \"says 'hi'\"\n"));
    QVERIFY(text.contains("msgctxt \"RES_L|\"\n"));
    QVERIFY(!text.contains("TWO"));
    QVERIFY(text.startsWith("msgid \"\"\nmsgstr \"\"\n\"MIME-Version: 1.0\\n\"\n"));
}

QTEST_GUILESS_MAIN(TestTranslationManagerService)
#include "tst_translationmanagerservice.moc"
