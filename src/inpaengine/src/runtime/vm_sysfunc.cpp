/*
 * Decides for each system function id who handles a script's call, and contains the handlers that
 * draw on the screen. A table built at compile time marks an id as a library function, a screen
 * function or unhandled. callSystemFunction logs and records the call, gives a handler bound by
 * the host the first chance, and then follows the table. Screen handlers pop their arguments last
 * one first, decode texts with scriptText and pass the values to the UIProvider.
 */
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabastext.h"

#include <QFile>

#include <array>

namespace Inpa {

namespace {

using builtins::scriptText;

// A screen function pops every argument before it touches the screen, so a failing pop leaves
// the screen as it was.
using ScreenFunction = void (*)(VM& vm, ExecutionContext& context, UIProvider& ui);

void setMenuTitle(VM&, ExecutionContext& c, UIProvider& ui)
{
    ui.setMenuTitle(scriptText(c.popString()));
}

// Each pop has a statement of its own here and in the other handlers with several arguments. C++
// does not fix the order in which function arguments are evaluated, so pops written inside the ui
// call could come off in the wrong order.
void setItem(VM&, ExecutionContext& c, UIProvider& ui)
{
    const bool enabled = c.popBool();
    const QString text = scriptText(c.popString());
    const int number = c.popInt();
    ui.setItem(number, text, enabled);
}

void setTitle(VM&, ExecutionContext& c, UIProvider& ui)
{
    ui.setTitle(scriptText(c.popString()));
}

void setColor(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int back = c.popInt();
    const int fore = c.popInt();
    ui.setColor(fore, back);
}

// The text is the last script argument here, so it is popped first; textOut has it as the first
// argument and pops it last.
void text(VM&, ExecutionContext& c, UIProvider& ui)
{
    const QString value = scriptText(c.popString());
    const int col = c.popInt();
    const int row = c.popInt();
    ui.text(row, col, value);
}

void textOut(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int col = c.popInt();
    const int row = c.popInt();
    const QString value = scriptText(c.popString());
    ui.textOut(value, row, col);
}

void fTextOut(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int attr = c.popInt();
    const int size = c.popInt();
    const int col = c.popInt();
    const int row = c.popInt();
    const QString value = scriptText(c.popString());
    ui.fTextOut(value, row, col, size, attr);
}

// The script passes the value, the position, the true text and then the false text. Both texts are
// handed on, and the choice between them is left to the provider.
void digitalOut(VM&, ExecutionContext& c, UIProvider& ui)
{
    const QString falseText = scriptText(c.popString());
    const QString trueText = scriptText(c.popString());
    const int col = c.popInt();
    const int row = c.popInt();
    const bool value = c.popBool();
    ui.digitalOut(value, row, col, trueText, falseText);
}

// Has no default values; popAnalog fills every member before the struct is used.
struct AnalogArguments
{
    double value, min, max, minValid, maxValid;
    int row, col;
    QString format;
};

// The arguments analogout and multianalogout share, from format down to val.
AnalogArguments popAnalog(ExecutionContext& c)
{
    AnalogArguments a;
    // These pops run backwards through val, row, col, min, max, minValid, maxValid, format. Moving
    // one would silently swap limits, as the neighbouring values are all reals.
    a.format = scriptText(c.popString());
    a.maxValid = c.popReal();
    a.minValid = c.popReal();
    a.max = c.popReal();
    a.min = c.popReal();
    a.col = c.popInt();
    a.row = c.popInt();
    a.value = c.popReal();
    return a;
}

void analogOut(VM&, ExecutionContext& c, UIProvider& ui)
{
    const AnalogArguments a = popAnalog(c);
    ui.analogOut(a.value, a.row, a.col, a.min, a.max, a.minValid, a.maxValid, a.format);
}

void multiAnalogOut(VM&, ExecutionContext& c, UIProvider& ui)
{
    // The mode lies above the shared arguments, so it has to be popped before popAnalog runs.
    const int mode = c.popInt();
    const AnalogArguments a = popAnalog(c);
    ui.multiAnalogOut(a.value, a.row, a.col, a.min, a.max, a.minValid, a.maxValid, a.format, mode);
}

// The data is passed on as raw bytes, not decoded, and with an explicit size, so zero bytes inside
// it survive. The length argument goes along unchanged and is not compared with the size of the
// data.
void hexDump(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int col = c.popInt();
    const int row = c.popInt();
    const int len = c.popInt();
    const std::string data = c.popString();
    ui.hexDump(row, col, QByteArray(data.data(), static_cast<qsizetype>(data.size())), len);
}

void fTextClear(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int attr = c.popInt();
    const int size = c.popInt();
    const int col = c.popInt();
    const int row = c.popInt();
    const QString value = scriptText(c.popString());
    ui.fTextClear(value, row, col, size, attr);
}

// The third argument counts rows and the fourth columns, whatever the parameter names say.
void clearRect(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int width = c.popInt();
    const int height = c.popInt();
    const int col = c.popInt();
    const int row = c.popInt();
    // The width goes before the height here, the reverse of the script's order; userBoxOpen passes
    // the height first.
    ui.clearRect(row, col, width, height);
}

void blankScreen(VM&, ExecutionContext&, UIProvider& ui)
{
    ui.blankScreen();
}

// The box is shown through the VM rather than the provider. It differs from infoBox in the last
// flag and in logging its texts.
void messageBox(VM& vm, ExecutionContext& c, UIProvider&)
{
    const std::string body = c.popString();
    const std::string title = c.popString();
    // The bytes as they are: the log shows them in the local code page.
    KLOG_DEBUG(vm.logger(), "  MESSAGEBOX title='%s' text='%s'", title, body);
    vm.showScriptBox(scriptText(title), scriptText(body), false);
}

void infoBox(VM& vm, ExecutionContext& c, UIProvider&)
{
    const QString body = scriptText(c.popString());
    const QString title = scriptText(c.popString());
    vm.showScriptBox(title, body, true);
}

void userBoxOpen(VM&, ExecutionContext& c, UIProvider& ui)
{
    const QString body = scriptText(c.popString());
    const QString title = scriptText(c.popString());
    const int width = c.popInt();
    const int height = c.popInt();
    const int col = c.popInt();
    const int row = c.popInt();
    const int number = c.popInt();
    ui.userBoxOpen(number, row, col, height, width, title, body);
}

void userBoxClose(VM&, ExecutionContext& c, UIProvider& ui)
{
    ui.userBoxClose(c.popInt());
}

// The two colour arguments become the line's font size and attribute; the line takes the
// box's colours.
void userBoxFTextOut(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int fontAttr = c.popInt();
    const int fontSize = c.popInt();
    const int col = c.popInt();
    const int row = c.popInt();
    const QString value = scriptText(c.popString());
    const int number = c.popInt();
    ui.userBoxFTextOut(number, value, row, col, fontSize, fontAttr);
}

void userBoxClear(VM&, ExecutionContext& c, UIProvider& ui)
{
    ui.userBoxClear(c.popInt());
}

void userBoxSetColor(VM&, ExecutionContext& c, UIProvider& ui)
{
    const int back = c.popInt();
    const int fore = c.popInt();
    const int number = c.popInt();
    ui.userBoxSetColor(number, fore, back);
}

// Help files and other programs are not opened: winhelp, winhelpkey and callwin only take
// their texts.
void winHelp(VM&, ExecutionContext& c, UIProvider&)
{
    c.popString();
}

void winHelpKey(VM&, ExecutionContext& c, UIProvider&)
{
    c.popString();
    c.popString();
}

// Reads a whole text file into memory, within limits on line count and line length, and hands it
// to the viewer. If the file cannot be opened, the arguments are already popped, a warning is
// logged and the viewer is left alone.
void viewOpen(VM& vm, ExecutionContext& c, UIProvider& ui)
{
    const std::string title = c.popString();
    const std::string name = c.popString();
    const QString path = builtins::locateScriptFile(vm, name, builtins::BaseFallback::Existing);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_WARN(vm.logger(), "VIEWOPEN FAILED: %s %s", path, file.errorString());
        return;
    }
    QStringList lines;
    while (!file.atEnd()) {
        // Tested only while unread data remains, so a file with exactly kMaxViewLines lines is
        // shown without the warning.
        if (lines.size() >= VM::kMaxViewLines) {
            KLOG_WARN(vm.logger(), "VIEWOPEN: %s shows its first %d lines only", path,
                      VM::kMaxViewLines);
            break;
        }
        // A line longer than the limit is not lost: the next pass reads on from where this one
        // stopped, so it appears as several lines and counts as several.
        QByteArray line = file.readLine(VM::kMaxFileLineLength);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Each tab becomes eight spaces wherever it stands, with no alignment to tab stops.
        // Decoding comes first, so the replacement works on characters, not bytes.
        lines.append(decodeEdiabasText(line.constData(), line.size())
                         .replace(QLatin1Char('\t'), QStringLiteral("        ")));
    }
    const QString viewTitle = scriptText(title);
    ui.viewOpen(viewTitle, lines);
    KLOG_DEBUG(vm.logger(), "VIEWOPEN: %s lines=%d title=%s", path, lines.size(), viewTitle);
}

void viewClose(VM&, ExecutionContext&, UIProvider& ui)
{
    ui.viewClose();
}

void setItemRepeat(VM&, ExecutionContext& c, UIProvider& ui)
{
    const bool enabled = c.popBool();
    const int number = c.popInt();
    ui.setItemRepeat(number, enabled);
}

// The defaults make an id unhandled until buildRoutes says otherwise. The function pointer is set
// only together with the Screen route, which is why the dispatcher calls it without a null test.
struct Route
{
    SystemRoute route = SystemRoute::Unhandled;
    ScreenFunction screen = nullptr;
};

constexpr std::array<Route, 256> buildRoutes()
{
    std::array<Route, 256> routes{};
    // The broad range comes first, and the single entries after it overwrite parts of it; in the
    // reverse order the screen routes would be lost. The range ends at 159, the last index of the
    // 160-entry table in vm_internal.cpp. Ids 0x00 and 0xA1 lie outside it and are routed only by
    // their own lines below.
    for (std::size_t id = 1; id <= 159; ++id)
        routes[id].route = SystemRoute::Library;
    routes[25].route = SystemRoute::Unhandled;
    const auto screen = [&routes](std::size_t id, ScreenFunction function) {
        routes[id] = { SystemRoute::Screen, function };
    };
    screen(0x00, setMenuTitle);
    screen(0x02, setItem);
    screen(0x03, setTitle);
    screen(0x1A, setColor);
    screen(0x48, text);
    screen(0x49, textOut);
    screen(0x4A, fTextOut);
    screen(0x4B, digitalOut);
    screen(0x4C, analogOut);
    screen(0x4D, multiAnalogOut);
    screen(0x4E, hexDump);
    screen(0x4F, fTextClear);
    screen(0x50, clearRect);
    screen(0x51, blankScreen);
    screen(0x52, messageBox);
    screen(0x53, infoBox);
    screen(0x54, userBoxOpen);
    screen(0x55, userBoxClose);
    screen(0x56, userBoxFTextOut);
    screen(0x57, userBoxClear);
    screen(0x58, userBoxSetColor);
    screen(0x59, winHelp);
    screen(0x5A, winHelpKey);
    screen(0x5B, winHelp); // callwin: one text, like winhelp
    screen(0x5C, viewOpen);
    screen(0x5D, viewClose);
    screen(0xA1, setItemRepeat);
    return routes;
}

// One entry for each value of a std::uint8_t, so indexing with an id needs no range check.
constexpr std::array<Route, 256> kRoutes = buildRoutes();

// The hex id is padded to two digits and keeps nameless functions apart: id 10 without a name
// gives sysfunc(0x0a).
QString recorderKey(const char* name, std::uint8_t id)
{
    return QStringLiteral("%1(0x%2)")
        .arg(name ? QLatin1String(name) : QLatin1String("sysfunc"))
        .arg(id, 2, 16, QLatin1Char('0'));
}

} // namespace

// Reports the fixed table only; a handler bound with setSystemFunctionOverride does not change the
// answer.
SystemRoute systemRoute(std::uint8_t id)
{
    return kRoutes[id].route;
}

void VM::callSystemFunction(std::uint8_t id, ExecutionContext* context)
{
    // The argument listing costs more than most calls, so it is built only for a reader.
    const bool debug = m_logger.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL);
    if (debug || callRecorder) {
        // Must be read before anything is dispatched, because the handlers pop the arguments they
        // use. Recording happens here as well, so calls taken by a bound handler are recorded too.
        const QString arguments = describeFrameArguments(*context);
        const char* name = builtinName(id);
        KLOG_DEBUG(m_logger, "SYSFUNC call: %d %s stackSize=%d args:%s", id,
                   name ? name : "UNKNOWN", context->stack.size(), arguments);
        if (callRecorder)
            callRecorder->recordCall(recorderKey(name, id), arguments, true);
    }

    // A handler the host bound takes the call whole: nothing else sees it.
    if (!systemFunctionOverrides.empty()) {
        // Looked up before the route, so the host can also bind ids that the table leaves
        // unhandled. The bound handler has to pop the arguments and store the results itself.
        const auto bound = systemFunctionOverrides.find(id);
        if (bound != systemFunctionOverrides.end()) {
            bound->second(context, this);
            return;
        }
    }

    const Route& route = kRoutes[id];
    switch (route.route) {
    case SystemRoute::Library:
        handleInternalFunction(id, context);
        return;
    case SystemRoute::Screen:
        // Without a provider the screen function does not run at all: its arguments are not
        // popped, and message boxes are skipped too, although they do not use the provider
        // themselves.
        if (uiProvider)
            route.screen(*this, *context, *uiProvider);
        else
            KLOG_DEBUG(m_logger, "  no screen model for UI function %d", id);
        return;
    case SystemRoute::Unhandled:
        break;
    }
    // The arguments stay: the call's frame drops them.
    const char* name = builtinName(id);
    KLOG_DEBUG(m_logger, "  UNHANDLED UI function: %d %s", id, name ? name : "");
}

// Binding an id again replaces its earlier handler.
void VM::setSystemFunctionOverride(std::uint8_t id, SystemFunctionHandler handler)
{
    systemFunctionOverrides[id] = std::move(handler);
}

} // namespace Inpa
