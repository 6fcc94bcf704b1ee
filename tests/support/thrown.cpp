/*
 * Runs the callable and turns a std::exception into its UTF-8 message; anything else thrown passes
 * through.
 */
#include "support/thrown.h"

#include <exception>

namespace testsupport {

QString thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace testsupport
