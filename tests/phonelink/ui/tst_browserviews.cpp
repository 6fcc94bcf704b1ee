/*
 * Creates the two browser windows on page folders made for the test and checks the URLs they hand
 * over, the text they show and the warnings they log. init() gives each test, and each row of a
 * table, new empty folders; page() puts pages into them; setup() supplies a launcher that records
 * each URL in m_urls and then succeeds, refuses or throws. The tests look at m_urls directly after
 * creating a window, without running the event loop, so the launches have to happen in the
 * constructor.
 */
#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/bargraphwindow.h"
#include "phonelink/ui/webpages.h"
#include "phonelink/ui/webviewwindow.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/qtmessagecapture.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

namespace {

const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// What the launcher made by setup() does after it has recorded the URL.
enum class Launch { Opens, Refuses, ThrowsStandard, ThrowsOther };

} // namespace

// Needed to use Launch as a table column. It has to stand outside any namespace and before the
// first addColumn<Launch>.
Q_DECLARE_METATYPE(Launch)

// The two windows that open the program's pages in the browser: where they find the pages, what
// they hand to the browser and what they say. The launch is captured, never a real browser.
class TestBrowserViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void copyBesideTheProgramWins();
    void webViewOpensAFileUrlWithPortAndSecret();
    void webViewReportsWhatWentWrong_data();
    void webViewReportsWhatWentWrong();
    void missingWebViewLaunchesNothing();
    void barGraphListsWhatItOpened_data();
    void barGraphListsWhatItOpened();
    void portAndSecretComeFromTheSettingAndTheStore();

private:
    QString page(const QString& folder, const QString& name);
    WebPages::Setup setup(Launch launch = Launch::Opens);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Owned here, while CredentialStore holds only the plain pointer given to setInstance().
    std::unique_ptr<CredentialStore> m_store;
    QString m_program; // the executable's folder
    QString m_current; // the working folder
    // Every URL passed to the launcher since init(), in order, including launches that were
    // refused or threw.
    QList<QUrl> m_urls;
    // Gives each init() a folder name of its own, so pages written for an earlier row can't be
    // found by a later one.
    int m_round = 0;
};

void TestBrowserViews::initTestCase()
{
    // Before anything fixes the place of kovra.ini.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // Kept in memory, so the tests neither read nor change the user's stored credentials.
    m_store = CredentialStore::inMemory();
    CredentialStore::setInstance(m_store.get());
}

void TestBrowserViews::cleanupTestCase()
{
    // Must come while m_store still exists; otherwise the instance pointer would outlive the store
    // it points to.
    CredentialStore::setInstance(nullptr);
}

void TestBrowserViews::init()
{
    m_urls.clear();
    // A shell would have acted on these characters of a folder name.
    const QString root = m_work->filePath(QStringLiteral("round%1/a&b ^%PATH%|c").arg(++m_round));
    // Deep enough that ../../www, seen from the program's folder, is tree/www and still lies
    // inside this round's folder.
    m_program = root + QStringLiteral("/tree/build/bin");
    m_current = root + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(m_program));
    QVERIFY(QDir().mkpath(m_current));
}

// Writes a small page and returns its full path. The path is cleaned so that it can be compared
// with what the search returns: bin/../../www/bargraph.html under tree/build becomes
// tree/www/bargraph.html.
QString TestBrowserViews::page(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    m_work->writeFile(QDir(m_work->path()).relativeFilePath(path), "<html></html>");
    return QDir::cleanPath(path);
}

WebPages::Setup TestBrowserViews::setup(Launch launch)
{
    WebPages::Setup s;
    s.programFolder = m_program;
    s.currentFolder = m_current;
    // With a port and a secret given, the windows use these. The last test sets 0 and an empty
    // text to send them to the settings and the store instead.
    s.port = 40123;
    s.secret = kSecret;
    // Without a delay the chart is launched before the constructor returns, so m_urls is complete
    // when a test counts it.
    s.chartDelayMs = 0;
    s.launcher = [this, launch](const QUrl& url) {
        // Recorded before the outcome is decided, so a failed launch counts as an attempt. The
        // lambda keeps this, so a Setup must not be used after the test object is gone.
        m_urls << url;
        switch (launch) {
        case Launch::Opens:
            return true;
        case Launch::Refuses:
            return false;
        case Launch::ThrowsStandard:
            throw std::runtime_error("no desktop session");
        case Launch::ThrowsOther:
            // An int is not a std::exception, so it gets past a handler for those and needs the
            // one for everything else.
            throw 42;
        }
        // Not reached for the four values above; it gives the lambda a return after the switch.
        return false;
    };
    return s;
}

void TestBrowserViews::copyBesideTheProgramWins()
{
    const QString beside = page(m_program, QStringLiteral("www/webview.html"));
    page(m_current, QStringLiteral("src/www/webview.html"));
    QCOMPARE(findWebPage({ QStringLiteral("webview.html") }, m_program, m_current), beside);
    // The second name is tried only once every place of the first has failed.
    const QString older = page(m_program, QStringLiteral("../../www/bargraph.html"));
    // Creates a www folder in the working folder without either of the wanted names, so the folder
    // alone must not count as a find.
    page(m_current, QStringLiteral("www/other.html"));
    QCOMPARE(findWebPage({ QStringLiteral("bargraph-new.html"), QStringLiteral("bargraph.html") },
                         m_program, m_current),
             older);
}

void TestBrowserViews::webViewOpensAFileUrlWithPortAndSecret()
{
    const QString path = page(m_current, QStringLiteral("src/www/webview.html"));
    // Has to exist before the window, because the launch and its log lines come from the
    // constructor.
    testsupport::LogCollector log;
    WebViewWindow window(setup());
    QCOMPARE(m_urls.size(), 1);
    const QUrl url = m_urls.first();
    QVERIFY(url.isLocalFile());
    // Getting the same path back shows that the special characters in the folder name survive the
    // trip through the URL.
    QCOMPARE(url.toLocalFile(), path);
    // The fragment is written like a query, port=40123&secret=..., so QUrlQuery can take it apart.
    const QUrlQuery fragment(url.fragment());
    QCOMPARE(fragment.queryItemValue(QStringLiteral("port")), QStringLiteral("40123"));
    QCOMPARE(fragment.queryItemValue(QStringLiteral("secret")), kSecret);
    // The folder name holds an ampersand, so the path must be escaped before it goes into the rich
    // text.
    QCOMPARE(window.message(),
             QStringLiteral("<h2>Browser Opened</h2><p>Opened <b>webview.html</b> in your default "
                            "browser.</p><p><small>Path: %1</small></p>")
                 .arg(path.toHtmlEscaped()));
    QCOMPARE(window.minimumSize(), QSize(400, 200));
    QCOMPARE(window.size(), QSize(500, 300));
    // The secret is part of the URL, so a log line with the full URL would give it away.
    for (const QString& line : log.messages())
        QVERIFY2(!line.contains(kSecret), qPrintable(line));
}

void TestBrowserViews::webViewReportsWhatWentWrong_data()
{
    QTest::addColumn<Launch>("launch");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("warning");
    QTest::newRow("refused") << Launch::Refuses
                             << "<h2>Error</h2><p>Could not launch system browser.</p>"
                             << "WebViewWindow: Could not launch browser";
    QTest::newRow("standard exception")
        << Launch::ThrowsStandard << "<h2>Error</h2><p>Exception: no desktop session</p>"
        << "WebViewWindow: Exception opening browser: no desktop session";
    QTest::newRow("other exception")
        << Launch::ThrowsOther << "<h2>Error</h2><p>Failed to open browser (unknown error).</p>"
        << "WebViewWindow: Failed to open browser";
}

void TestBrowserViews::webViewReportsWhatWentWrong()
{
    QFETCH(Launch, launch);
    QFETCH(QString, message);
    QFETCH(QString, warning);
    page(m_program, QStringLiteral("www/webview.html"));
    testsupport::QtMessageCapture capture;
    // The exceptions must be caught inside the constructor; one that got out would end the test
    // here.
    WebViewWindow window(setup(launch));
    QCOMPARE(m_urls.size(), 1);
    QCOMPARE(window.message(), message);
    // Compares the whole list, so a second warning fails the test as well.
    QCOMPARE(capture.messages(QtWarningMsg), QStringList{ warning });
}

void TestBrowserViews::missingWebViewLaunchesNothing()
{
    // The www folder exists but holds only the other window's page, so the search must look for
    // the file and not just the folder.
    page(m_program, QStringLiteral("www/bargraph.html"));
    testsupport::QtMessageCapture capture;
    WebViewWindow window(setup());
    QVERIFY(m_urls.isEmpty());
    QVERIFY(
        window.message().contains(QLatin1String("Could not find <code>www/webview.html</code>")));
    QCOMPARE(capture.messages(QtWarningMsg),
             QStringList{ QStringLiteral("WebViewWindow: Could not find webview.html") });
}

void TestBrowserViews::barGraphListsWhatItOpened_data()
{
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<Launch>("launch");
    QTest::addColumn<int>("launches");
    QTest::addColumn<QString>("list"); // empty: the error text
    // Three pages but two launches: bargraph.html only stands in when bargraph-new.html is
    // missing, and the chart is opened in addition to either.
    QTest::newRow("both") << QStringList{ "www/bargraph-new.html", "www/bargraph.html",
                                          "www/barchart/index.html" }
                          << Launch::Opens << 2
                          << "<li><b>bargraph-new.html</b></li><li><b>D3 Bar Chart</b></li>";
    QTest::newRow("older bar graph only") << QStringList{ "www/bargraph.html" } << Launch::Opens
                                          << 1 << "<li><b>bargraph.html</b></li>";
    QTest::newRow("chart only") << QStringList{ "www/barchart/index.html" } << Launch::Opens << 1
                                << "<li><b>D3 Bar Chart</b></li>";
    QTest::newRow("none") << QStringList{} << Launch::Opens << 0 << QString();
    // Pages that were found but not opened are not listed, so the text is the same as when there
    // are none.
    QTest::newRow("both refused") << QStringList{ "www/bargraph-new.html",
                                                  "www/barchart/index.html" }
                                  << Launch::Refuses << 2 << QString();
    // An exception on the first page must not keep the second from opening.
    QTest::newRow("exceptions") << QStringList{ "www/bargraph-new.html", "www/barchart/index.html" }
                                << Launch::ThrowsStandard << 2 << QString();
}

void TestBrowserViews::barGraphListsWhatItOpened()
{
    QFETCH(QStringList, pages);
    QFETCH(Launch, launch);
    QFETCH(int, launches);
    QFETCH(QString, list);
    for (const QString& name : pages)
        page(m_program, name);
    testsupport::QtMessageCapture capture;
    BarGraphWindow window(setup(launch));
    QCOMPARE(m_urls.size(), launches);
    if (list.isEmpty()) {
        QCOMPARE(window.message(),
                 QStringLiteral(
                     "<h2>Error</h2><p>Could not find any bar graph visualization files.</p><p>"
                     "<b>Expected locations:</b></p><ul style='text-align: left;'><li>"
                     "www/bargraph-new.html</li><li>www/barchart/index.html</li></ul>"));
        // Looks for this warning among the others, since a failed launch may log one of its own.
        QVERIFY(
            capture.messages(QtWarningMsg)
                .contains(QStringLiteral("BarGraphWindow: Could not find any bar graph files")));
        // The checks below apply only when at least one page opened.
        return;
    }
    QVERIFY2(window.message().contains(
                 QStringLiteral("<ul style='text-align: left;'>%1</ul>").arg(list)),
             qPrintable(window.message()));
    // The port the pages use, not a fixed one.
    QVERIFY(window.message().contains(QLatin1String("WebSocket port 40123")));
    for (const QUrl& url : std::as_const(m_urls))
        QVERIFY(QUrlQuery(url.fragment()).hasQueryItem(QStringLiteral("secret")));
}

void TestBrowserViews::portAndSecretComeFromTheSettingAndTheStore()
{
    page(m_program, QStringLiteral("www/webview.html"));
    // A port unlike the 40123 of setup(), so the URL shows which source was used.
    AppSettings::instance()->setValue(QString::fromLatin1(PhoneLinkSettings::kServicesGroup),
                                      QString::fromLatin1(PhoneLinkSettings::kPortKey), 45001);
    WebPages::Setup fromProgram = setup();
    fromProgram.port = 0;
    fromProgram.secret.clear();
    {
        // No secret yet: the page asks for it.
        WebViewWindow window(fromProgram);
    }
    // Written between the two windows, which share one unchanged Setup. The second window can know
    // the secret only by asking the store again.
    QVERIFY(m_store->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName), kSecret));
    {
        WebViewWindow window(fromProgram);
    }
    QCOMPARE(m_urls.size(), 2);
    // With no secret stored the key is left out altogether, not sent empty.
    QCOMPARE(m_urls.at(0).fragment(), QStringLiteral("port=45001"));
    QCOMPARE(m_urls.at(1).fragment(), QStringLiteral("port=45001&secret=%1").arg(kSecret));
}

// The windows are widgets and need a full QApplication, which the GUI-less variant of this macro
// doesn't create.
QTEST_MAIN(TestBrowserViews)
#include "tst_browserviews.moc"
