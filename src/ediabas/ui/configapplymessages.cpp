/*
 * Turns an apply result into warning or information boxes, each blocking until the user closes it,
 * and returns the result's ok flag unchanged.
 */
#include "ediabas/ui/configapplymessages.h"

#include "ediabas/configapplyresult.h"

#include <QMessageBox>

bool showConfigApplyResult(QWidget* parent, const ConfigApplyResult& result)
{
    for (const ConfigApplyResult::Message& m : result.messages) {
        if (m.warning)
            QMessageBox::warning(parent, m.title, m.text);
        else
            QMessageBox::information(parent, m.title, m.text);
    }
    return result.ok;
}
