/*
 * Converts script values between integers, reals, longs, bytes and strings, joins and cuts text,
 * formats the clock and runs the script timers. The handlers share one signature and take their
 * arguments from the context's stack, where the last argument lies on top, so the pops read a
 * parameter list backwards. Results go back through a popped StackEntry and one of the store
 * helpers. A table at the end ties case numbers to handlers, and textCases hands it out.
 */
#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/base/engine_clock.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/output_text.h"
#include "inpaengine/src/runtime/script_timer_table.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <QThread>

#include <array>

// Conversions between the value types, texts, the clock and the script timers. Lengths and
// positions count bytes; long is 32 bits.
namespace Inpa::builtins {

namespace {

void setTimer(VM& vm, ExecutionContext& c)
{
    // The table gets an absolute deadline on the monotonic clock, so testTimer has to supply only
    // the current time, and a change of the wall clock does not move a running timer.
    const int milliseconds = c.popInt();
    const int number = c.popInt();
    if (!vm.scriptTimers->set(number, vm.engineClock->monotonicMs() + milliseconds))
        KLOG_WARN(vm.logger(), "settimer: no room for timer %d, it reads as expired", number);
}

void testTimer(VM& vm, ExecutionContext& c)
{
    const StackEntry expired = c.pop();
    const int number = c.popInt();
    storeBool(c, expired, vm.scriptTimers->expired(number, vm.engineClock->monotonicMs()));
}

// A negative time is its low 16 bits unsigned (-1 waits 65535 ms). The wait ends early on a
// stop request, which the loop then sees before the next instruction.
void delay(VM& vm, ExecutionContext& c)
{
    const int requested = c.popInt();
    // The mask can itself give 0: -65536 has no low bits set, so it returns below just like a
    // plain 0.
    const std::int64_t ms = requested >= 0 ? requested : (requested & 0xFFFF);
    if (ms == 0)
        return;
    QThread* const thread = QThread::currentThread();
    vm.engineClock->sleep(ms, [&vm, thread] {
        // The relaxed load orders no other memory; only the flag's own value counts here.
        return vm.cancelRequested.load(std::memory_order_relaxed)
            || thread->isInterruptionRequested();
    });
}

void getDate(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    // getDate and getTime read the clock separately, so a script that calls both around midnight
    // can pair the old date with the new time.
    const QDate date = vm.engineClock->localNow().date();
    storeString(c, out, cFormat("%02d.%02d.%04d", date.day(), date.month(), date.year()));
}

void getTime(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    const QTime time = vm.engineClock->localNow().time();
    storeString(c, out, cFormat("%02d:%02d:%02d", time.hour(), time.minute(), time.second()));
}

void realToString(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    const std::string format = c.popString();
    const double value = c.popReal();
    storeString(c, out, formatReal(value, QString::fromStdString(format)).toStdString());
}

void stringToReal(VM&, ExecutionContext& c)
{
    // The out parameter is popped in a statement of its own. C++ leaves the order of evaluating
    // call arguments open, so two pops inside the store call could swap the operands.
    const StackEntry out = c.pop();
    storeReal(c, out, cRealPrefix(c.popString()));
}

void intToString(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    storeString(c, out, std::to_string(c.popInt()));
}

// Lists the six characters that isspace accepts in the C locale, so the answer does not depend on
// the process locale and a negative char is harmless.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 0x prefixes four hexadecimal digits and 0y sixteen binary ones, read as a signed 16-bit
// number; everything else is decimal.
std::int32_t scriptStringToInt(const std::string& text)
{
    // The blanks are skipped only to find a prefix; the decimal fallback gets the whole text
    // again. A sign hides the prefix, so "-0x10" takes the decimal path.
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // The length test guarantees that text[i + 1] exists.
    if (i + 2 <= text.size() && text[i] == '0') {
        const char kind = text[i + 1];
        int base = 0;
        std::size_t maxDigits = 0;
        if (kind == 'x' || kind == 'X') {
            base = 16;
            maxDigits = 4;
        } else if (kind == 'y' || kind == 'Y') {
            base = 2;
            maxDigits = 16;
        }
        if (base != 0) {
            std::int32_t value = 0;
            std::size_t digits = 0;
            // Digits beyond the maximum are ignored: "0x12345" reads as 0x1234, 4660. The limit
            // also keeps value at or below 0xFFFF, so the multiplication cannot overflow.
            for (std::size_t at = i + 2; at < text.size() && digits < maxDigits; ++at, ++digits) {
                const int digit = hexDigitValue(text[at]);
                // The first character outside the base ends the number: "0y102" stops at the 2 and
                // gives binary 10, which is 2.
                if (digit < 0 || digit >= base)
                    break;
                value = value * base + digit;
            }
            // A bare prefix such as "0x" has no digits and falls through to the decimal reading.
            // Otherwise bit 15 is the sign: 0x7FFF stays 32767, 0xFFFF becomes 65535 - 65536 = -1.
            if (digits > 0)
                return value >= 0x8000 ? value - 0x10000 : value;
        }
    }
    return cDecimalPrefix(text);
}

void stringToInt(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    storeInt(c, out, scriptStringToInt(c.popString()));
}

// The text is not read: every part comes out 0, written high first.
void hexConvert(VM&, ExecutionContext& c)
{
    const StackEntry seg = c.pop();
    const StackEntry low = c.pop();
    const StackEntry mid = c.pop();
    const StackEntry high = c.pop();
    c.popString();
    for (const StackEntry* part : { &high, &mid, &low, &seg })
        storeInt(c, *part, 0);
}

// strcat, strlen and midstr have their out parameter first, so it comes off the stack last.
void strCat(VM&, ExecutionContext& c)
{
    // The top of the stack is the second operand: for "AB" and "CD", right is "CD" and the result
    // is "ABCD".
    const std::string right = c.popString();
    std::string left = c.popString();
    const StackEntry out = c.pop();
    storeString(c, out, left + right);
}

void strLen(VM&, ExecutionContext& c)
{
    const std::string text = c.popString();
    const StackEntry out = c.pop();
    storeInt(c, out, static_cast<std::int32_t>(text.size()));
}

void midStr(VM&, ExecutionContext& c)
{
    const int length = c.popInt();
    const int start = c.popInt();
    const std::string text = c.popString();
    const StackEntry out = c.pop();
    std::string part;
    // substr throws when the start lies past the end, so such a start, like a negative one, leaves
    // part empty. start counts from 0, a negative length means the rest, and substr cuts an
    // overlong one: from "ABCDE", start 1 and length 3 give "BCD", start 3 and length 10 give
    // "DE".
    if (start >= 0 && static_cast<std::size_t>(start) < text.size()) {
        const std::size_t count = length < 0 ? std::string::npos : static_cast<std::size_t>(length);
        part = text.substr(static_cast<std::size_t>(start), count);
    }
    storeString(c, out, std::move(part));
}

void realToInt(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    storeInt(c, out, truncateToInt32(c.popReal()));
}

void intToReal(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    storeReal(c, out, c.popInt());
}

void byteToInt(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    // Keeps the low eight bits, so the result lies in 0 to 255: -1 becomes 255.
    storeInt(c, out, c.popInt() & 0xFF);
}

void intToLong(VM&, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    storeLong(c, out, c.popInt());
}

// Each entry carries its own number, so gaps are allowed. 0x27 and 0x2A share intToReal; a change
// to it reaches both.
constexpr std::array kCases{
    Case{ 0x09, setTimer },     Case{ 0x0A, testTimer },   Case{ 0x1B, delay },
    Case{ 0x1C, getDate },      Case{ 0x1D, getTime },     Case{ 0x1E, realToString },
    Case{ 0x1F, stringToReal }, Case{ 0x20, intToString }, Case{ 0x21, stringToInt },
    Case{ 0x22, hexConvert },   Case{ 0x23, strCat },      Case{ 0x24, strLen },
    Case{ 0x25, midStr },       Case{ 0x26, realToInt },   Case{ 0x27, intToReal },
    Case{ 0x28, byteToInt },    Case{ 0x29, intToLong },   Case{ 0x2A, intToReal },
};

} // namespace

// The span views kCases, which has static storage, so it stays valid after the return.
std::span<const Case> textCases()
{
    return kCases;
}

} // namespace Inpa::builtins
