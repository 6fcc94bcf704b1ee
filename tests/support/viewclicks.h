#pragma once

class QAbstractItemView;

namespace testsupport {

// Clicks the check box in column 0 of a row, as a user does.
void clickCheckBox(QAbstractItemView* view, int row);

} // namespace testsupport
