#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "inpaengine/src/runtime/host_wvsprintf.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"

#include <QTest>

#include <cstdio>
#include <cstring>

using namespace Inpa;
using testsupport::InpaScript;

namespace {

// Globals: 0 the output, 1 the return value, 2 a structure handle, 3 a number, 4 a text.
constexpr char kGlobals[] = ".global string long long long string|.function 0|";

// Backslashes are doubled first. In the other order, the backslash put before a quote would be
// doubled as well, and the quote would end the script literal early.
QString escaped(QString text)
{
    return text.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("\""), QLatin1String("\\\""));
}

// The structure of the given bytes, written byte by byte with the structure built-ins.
QString structureStatements(const QByteArray& bytes)
{
    // The size is exactly the number of bytes given, which the row that reads beyond the structure
    // relies on. The handle is stored in global 2.
    QString code = QStringLiteral("frame|pushref global 2|pushimm int %1|call sys CreateStructure|")
                       .arg(bytes.size());
    // One call per byte, with the handle, the offset and the value. Without the cast, FF would not
    // come out as 255 where char is signed.
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        code += QStringLiteral("frame|load global 2|pushimm int %1|pushimm int %2|"
                               "call sys StructureByte|")
                    .arg(k)
                    .arg(static_cast<unsigned char>(bytes.at(k)));
    }
    return code;
}

// Gives the bare text, unlike script.global(), whose result starts with the type, as in "long 42".
std::string stringGlobal(const InpaScript& script, int index)
{
    return script.vm->rootContext->globals->at(static_cast<std::size_t>(index)).toString();
}

// The handler called directly with the output, the format, one value and the return variable;
// the output, and the return value after a blank.
std::string formatDirectly(const std::string& format, const StackEntry& value)
{
    // Global 0 receives the output and global 1 the length; the pushes below follow the order of
    // the letters in the callee name.
    ExecutionContext context({ ValueType::String, ValueType::Long }, {});
    context.push(context.makeReference(Scope::Global, 0));
    context.push(StackEntry(ValueType::String, format));
    context.push(value);
    context.push(context.makeReference(Scope::Global, 1));
    // The value is declared with the letter i even when a text is passed, so the stack entry
    // itself has to carry the type that %s needs.
    CalleArgs args(&context, parseCalleName("user32::wvsprintfa:c.ssi%i"));
    const std::unique_ptr<INpaHostImports> host = makeDefaultHostImports();
    hostfunctions::wvsprintf(args, *host);
    const std::string output = context.globals->at(0).toString();
    // A wrong length becomes part of the result, so the comparison in the calling test fails and
    // shows it: "42" with a returned 3 gives "(length 3) 42".
    if (context.globals->at(1).toInt() != static_cast<std::int32_t>(output.size()))
        return "(length " + context.globals->at(1).toString() + ") " + output;
    return output;
}

// The reference result. The buffer holds 255 characters and the closing zero, so longer output is
// cut at the same place as the handler's.
std::string snprintfText(const std::string& spec, std::int32_t value, bool isSigned)
{
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    // The argument type has to fit the conversion: -1 goes in as 4294967295 for u, o, x and X.
    const int written = isSigned
        ? std::snprintf(buffer, sizeof buffer, spec.c_str(), value)
        : std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned>(value));
    // Only a negative count is a failure; for cut output, snprintf returns the full length, which
    // may exceed 255.
    return written < 0 ? std::string("(failed)") : std::string(buffer);
}

} // namespace

class TestHostWvsprintf : public QObject
{
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void integersMatchTheCLibrary();
    void textsMatchTheCLibrary();
    void hugeWidthsGiveTheSpecBack_data();
    void hugeWidthsGiveTheSpecBack();
};

void TestHostWvsprintf::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    // "bytes:01 00" for a structure, "int:42" or "text:abc" for one value, "" for none.
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("expected");

    // After the colon, a small c makes a plain %d take 4 bytes of a structure and a capital C 2
    // bytes. The letter i stands for a single value, t for a structure, and the part after %
    // declares the return value.
    const QString single = QStringLiteral("user32::wvsprintfa:c.ssi%i");
    const QString structure = QStringLiteral("user32::wvsprintfa:c.sst%i");
    const QString upperStructure = QStringLiteral("user32::wvsprintfa:C.sst%i");
    const QString noValues = QStringLiteral("user32::wvsprintfa:c.ss%i");

    QTest::newRow("single value") << single << "Value: %d"
                                  << "int:42"
                                  << "Value: 42";
    // The first %d uses up the only value, so the second has nothing left and prints 0.
    QTest::newRow("single value used once") << single << "%d and %d"
                                            << "int:42"
                                            << "42 and 0";
    // The bytes are little-endian: 2C 01 00 00 is 0x12C, padded with a zero to four digits.
    QTest::newRow("structure of two longs") << structure << "%d-%04X"
                                            << "bytes:01 00 00 00 2C 01 00 00"
                                            << "1-012C";
    QTest::newRow("16-bit values sign-extended") << upperStructure << "%d %d"
                                                 << "bytes:FF FF 05 00"
                                                 << "-1 5";
    // With l, even a 16-bit call reads 4 bytes: FF FF 05 00 is 0x0005FFFF, or 5 * 65536 + 65535 =
    // 393215.
    QTest::newRow("long modifier reads 4 bytes") << upperStructure << "%ld"
                                                 << "bytes:FF FF 05 00"
                                                 << "393215";
    // The cut to 16 bits applies to a single value too: 70000 - 65536 = 4464.
    QTest::newRow("16-bit unsigned masked") << "user::wvsprintf:C.ssi%i"
                                            << "%u"
                                            << "int:70000"
                                            << "4464";
    QTest::newRow("16-bit hex of a negative") << upperStructure << "%x"
                                              << "bytes:FE FF"
                                              << "fffe";
    // A structure holds no text for %s, so it prints nothing, but it still moves on by 4 bytes and
    // %d reads 07 00 00 00.
    QTest::newRow("%s skips 4 structure bytes") << structure << "[%s]%d"
                                                << "bytes:11 22 33 44 07 00 00 00"
                                                << "[]7";
    QTest::newRow("%s skips 4 bytes in 16-bit calls too") << upperStructure << "%s%d"
                                                          << "bytes:11 22 33 44 07 00"
                                                          << "7";
    // Only two of the four bytes for the second %d exist. The partial value 9 is not used; the
    // result is 0.
    QTest::newRow("beyond the structure reads 0") << structure << "%d,%d"
                                                  << "bytes:05 00 00 00 09 00"
                                                  << "5,0";
    QTest::newRow("width and precision of a text") << single << "%5.2s"
                                                   << "text:abcdef"
                                                   << "   ab";
    QTest::newRow("text used once") << single << "%s/%s"
                                    << "text:ab"
                                    << "ab/";
    QTest::newRow("unknown conversion") << single << "a%-3qb"
                                        << "int:1"
                                        << "a%-3qb";
    QTest::newRow("final percent") << single << "50%"
                                   << "int:1"
                                   << "50%";
    QTest::newRow("unfinished conversion") << single << "x%-08l"
                                           << "int:1"
                                           << "x%-08l";
    // A double percent takes no value, so 3 is still there for %d.
    QTest::newRow("double percent") << single << "100%% %d"
                                    << "int:3"
                                    << "100% 3";
    QTest::newRow("character") << single << "<%c>"
                               << "int:65"
                               << "<A>";
    // 256 has the low byte 0. No character is added, and the returned length is 2.
    QTest::newRow("character 0 appends nothing") << single << "a%cb"
                                                 << "int:256"
                                                 << "ab";
    QTest::newRow("without values") << noValues << "%d [%s] %x"
                                    << ""
                                    << "0 [] 0";
    QTest::newRow("no return declared") << "user32::wvsprintfa:c.ssi"
                                        << "%d"
                                        << "int:9"
                                        << "9";
    // The field would be 299 blanks and then the 1; the cut at 255 leaves blanks only.
    QTest::newRow("width cut to 255") << single << "%300d"
                                      << "int:1" << QString(255, QLatin1Char(' '));
}

// Runs one row as a script. The prefix of the values text decides which global is loaded as the
// value; an empty text adds no load at all.
void TestHostWvsprintf::formats()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QString, values);
    QFETCH(QString, expected);

    QString code = QLatin1String(kGlobals);
    QString value;
    if (values.startsWith(QLatin1String("bytes:"))) {
        code += structureStatements(QByteArray::fromHex(values.mid(6).toLatin1()));
        value = QStringLiteral("load global 2|");
    } else if (values.startsWith(QLatin1String("int:"))) {
        value = QStringLiteral("load global 3|");
    } else if (values.startsWith(QLatin1String("text:"))) {
        value = QStringLiteral("load global 4|");
    }
    // All three texts go in with one arg call, so digits inside the format, as in %5.2s, are not
    // taken for place markers.
    code += QStringLiteral("frame|pushref global 0|load const \"%1\"|%2pushref global 1|"
                           "calle \"%3\"")
                .arg(escaped(format), value, name);

    InpaScript script(code);
    if (values.startsWith(QLatin1String("int:")))
        script.setGlobal(3, StackEntry(ValueType::Long, std::int32_t(values.mid(4).toInt())));
    if (values.startsWith(QLatin1String("text:")))
        script.setGlobal(4, StackEntry(ValueType::String, values.mid(5).toStdString()));
    // No length can be -7, so this value shows whether the handler wrote to the return variable.
    script.setGlobal(1, StackEntry(ValueType::Long, std::int32_t(-7)));
    script.run();

    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    QCOMPARE(QString::fromStdString(stringGlobal(script, 0)), expected);
    // Only a name with a % part declares a return value; for the others, the -7 must still be
    // there after the run.
    const bool declaresReturn = name.contains(QLatin1Char('%'));
    QCOMPARE(script.global(1),
             QStringLiteral("long %1").arg(declaresReturn ? expected.size() : -7));
}

// Runs each combination of 6 conversions, 11 flag sets, 4 widths, 5 precisions and 7 values, 9240
// in all.
void TestHostWvsprintf::integersMatchTheCLibrary()
{
    // The pairs test which flag wins: "-" overrides "0", and "+" overrides a blank.
    const char* const flagSets[] = { "", "-", "+", " ", "0", "#", "-0", "+0", "#0", "- #", "+ " };
    const char* const widths[] = { "", "1", "6", "12" };
    // A lone "." means precision 0, and with that the value 0 prints no digits at all.
    const char* const precisions[] = { "", ".", ".0", ".3", ".10" };
    // INT32_MIN is the edge case for the sign, as its magnitude 2147483648 does not fit into an
    // int32.
    const std::int32_t values[] = { 0, 1, -1, 255, 12345, INT32_MIN, INT32_MAX };
    for (const char conversion : std::string("diuoxX")) {
        const bool isSigned = conversion == 'd' || conversion == 'i';
        for (const char* flags : flagSets) {
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    // For example "-0", "6", ".3" and d give "%-06.3d".
                    const std::string spec
                        = std::string("%") + flags + width + precision + conversion;
                    for (const std::int32_t value : values) {
                        const std::string got
                            = formatDirectly(spec, StackEntry(ValueType::Long, value));
                        const std::string want = snprintfText(spec, value, isSigned);
                        QVERIFY2(got == want,
                                 qPrintable(QStringLiteral("%1 of %2: \"%3\", not \"%4\"")
                                                .arg(QString::fromStdString(spec))
                                                .arg(value)
                                                .arg(QString::fromStdString(got),
                                                     QString::fromStdString(want))));
                    }
                }
            }
        }
    }
}

void TestHostWvsprintf::textsMatchTheCLibrary()
{
    const char* const specs[] = { "%s",     "%8s",   "%-8s",  "%.0s", "%.2s", "%5.2s",
                                  "%-5.2s", "%.10s", "%1.1s", "%3s",  "%.s" };
    // The text of 300 characters goes past the limit: with "%s", both sides must stop at 255.
    const std::string texts[] = { "", "abc", "abcdefghij", std::string(300, 'x') };
    for (const char* spec : specs) {
        for (const std::string& text : texts) {
            char buffer[256];
            std::memset(buffer, 0, sizeof buffer);
            QVERIFY(std::snprintf(buffer, sizeof buffer, spec, text.c_str()) >= 0);
            const std::string got = formatDirectly(spec, StackEntry(ValueType::String, text));
            QVERIFY2(got == buffer, spec);
        }
    }
}

// A width or precision that does not fit into an int makes the handler copy the spec unchanged
// instead of formatting the value.
void TestHostWvsprintf::hugeWidthsGiveTheSpecBack_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("width") << "<%99999999999d>"
                           << "<%99999999999d>";
    // One more than the largest 32-bit int, so the first width that is refused.
    QTest::newRow("width beyond int") << "%2147483648x"
                                      << "%2147483648x";
    QTest::newRow("precision") << "%.99999999999d"
                               << "%.99999999999d";
    QTest::newRow("text width") << "%99999999999s"
                                << "%99999999999s";
    QTest::newRow("modifiers stay in the conversion text") << "%99999999999ld"
                                                     << "%99999999999ld";
    // The largest width the C library takes still formats, cut to 255 characters.
    QTest::newRow("width at int") << "%-2147483647d"
                                  << "5" + QString(254, QLatin1Char(' '));
}

void TestHostWvsprintf::hugeWidthsGiveTheSpecBack()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    // A text value, so that %s has something to pad; %d reads it as a number.
    QCOMPARE(QString::fromStdString(formatDirectly(
                 format.toStdString(), StackEntry(ValueType::String, std::string("5")))),
             expected);
}

QTEST_GUILESS_MAIN(TestHostWvsprintf)
#include "tst_hostwvsprintf.moc"
