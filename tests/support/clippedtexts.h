#pragma once

#include <QStringList>

class QWidget;

namespace testsupport {

// The visible buttons and one-line labels inside the widget that are narrower than their text
// needs, as "class 'text': width < needed"; empty when every text shows whole.
QStringList clippedTexts(const QWidget* root);

} // namespace testsupport
