/*
 * Checks how the provider list is read from config/ai_providers.json, one table row per form of
 * the file. A row gives the file's bytes, the expected list and the log line that should go with
 * it. The test puts the bytes into a temporary work folder, starts collecting the log, calls
 * read() and compares both results. Bad input is expected to give a shorter or empty list, not a
 * failure the caller has to handle.
 */
#include "aichat/openaicompatibleproviderfile.h"

#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QTest>

using testsupport::LogCollector;

// Qt Test stores table cells by meta type, so the list used in the "expected" column must be known
// to the meta-type system.
Q_DECLARE_METATYPE(OpenAICompatibleProvider)
Q_DECLARE_METATYPE(QList<OpenAICompatibleProvider>)

class TestOpenAICompatibleProviderFile : public QObject
{
    Q_OBJECT
private slots:
    void readsProviders_data();
    void readsProviders();
};

void TestOpenAICompatibleProviderFile::readsProviders_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QList<OpenAICompatibleProvider>>("expected");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("logLine"); // empty: nothing at the level or above
    QTest::addColumn<int>("times");

    const int debug = log4cplus::DEBUG_LOG_LEVEL;
    const int warn = log4cplus::WARN_LOG_LEVEL;
    const QString parseFailed = "config/ai_providers.json: failed to parse";
    const QString skipped = "ai_providers.json: skipping entry with empty id/endpoint";
    // Designated initialisers must follow the order in which the struct declares its fields, so
    // reordering them there breaks this.
    const OpenAICompatibleProvider groq{ .id = "groq",
                                         .label = "Groq",
                                         .endpoint = "https://groq.example/v1/chat/completions",
                                         .modelsEndpoint = "https://groq.example/v1/models",
                                         .models = { "llama", "mixtral" },
                                         .defaultModel = "llama" };
    // The same provider as groq plus an unknown key, "extra". Rows with this text expect plain
    // groq, so unknown keys have to be ignored.
    const QByteArray groqJson = R"({"id":"groq","label":"Groq",
        "endpoint":"https://groq.example/v1/chat/completions",
        "modelsEndpoint":"https://groq.example/v1/models",
        "models":["llama","mixtral"],"defaultModel":"llama","extra":1})";

    QTest::newRow("no file") << QByteArray() << QList<OpenAICompatibleProvider>() << debug
                             << "no config/ai_providers.json — skipping OpenAI-compatible providers"
                             << 1;
    QTest::newRow("broken JSON") << QByteArray("{\"providers\": [")
                                 << QList<OpenAICompatibleProvider>() << warn << parseFailed << 1;
    // Valid JSON with the wrong root type is expected to log the same line as broken JSON.
    QTest::newRow("root not an object")
        << QByteArray("[]") << QList<OpenAICompatibleProvider>() << warn << parseFailed << 1;
    // Here the root is fine and "providers" has the wrong type: the list is empty, with nothing
    // logged at warn or above.
    QTest::newRow("providers not an array")
        << QByteArray(R"({"providers":{"id":"x"}})") << QList<OpenAICompatibleProvider>() << warn
        << QString() << 0;
    QTest::newRow("all fields, in file order")
        << QByteArray(R"({"providers":[)" + groqJson
                      + R"(,{"id":"local","endpoint":"http://127.0.0.1:1234/v1/chat"}]})")
        << QList{ groq,
                  OpenAICompatibleProvider{ .id = "local",
                                            .endpoint = "http://127.0.0.1:1234/v1/chat" } }
        << warn << QString() << 0;
    // The first entry has an empty id and the second lacks an endpoint, so the line appears twice
    // and the third entry still gets through.
    QTest::newRow("entries without id or endpoint skipped")
        << QByteArray(R"({"providers":[{"id":"","endpoint":"http://a"},{"id":"b"},)" + groqJson
                      + "]}")
        << QList{ groq } << warn << skipped << 2;
    QTest::newRow("non-object entry skipped")
        << QByteArray(R"({"providers":["groq",)" + groqJson + "]}") << QList{ groq } << warn
        << skipped << 1;
    // Wrong types don't reject the entry. Models keep their positions: "a", 7, null, "b" becomes
    // "a", "", "", "b", four items and not two.
    QTest::newRow("values of other types read as empty")
        << QByteArray(R"({"providers":[{"id":"x","endpoint":"http://x","label":5,
                          "models":["a",7,null,"b"],"defaultModel":true,"modelsEndpoint":[]}]})")
        << QList{ OpenAICompatibleProvider{
               .id = "x", .endpoint = "http://x", .models = { "a", "", "", "b" } } }
        << warn << QString() << 0;
}

void TestOpenAICompatibleProviderFile::readsProviders()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<OpenAICompatibleProvider>, expected);
    QFETCH(int, level);
    QFETCH(QString, logLine);
    QFETCH(int, times);

    testsupport::TempWorkDir workDir;
    if (!content.isNull())
        QVERIFY(!workDir.writeFile("config/ai_providers.json", content).isEmpty());
    // Must exist before read() is called, or the messages of that call would be missed.
    LogCollector log("ai.chatpanel");

    const QList<OpenAICompatibleProvider> providers = OpenAICompatibleProviderFile::read();
    QCOMPARE(providers, expected);
    // With no log line, level acts as a threshold and times is not looked at. The collected
    // messages become the failure text.
    if (logLine.isEmpty())
        QVERIFY2(log.messages(level).isEmpty(), qPrintable(log.messages(level).join('\n')));
    else
        QCOMPARE(log.count(logLine, level), times);
}

QTEST_GUILESS_MAIN(TestOpenAICompatibleProviderFile)
#include "tst_openaicompatibleproviderfile.moc"
