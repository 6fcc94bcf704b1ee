#pragma once

#include <QString>

#include <functional>

namespace testsupport {

// The text of the std::exception f throws, or empty when it returns normally.
QString thrownText(const std::function<void()>& f);

} // namespace testsupport
