/*
 * Goes through the buttons and labels below a widget and measures each one's width against its
 * size hint, gathering one line of text for each that falls short. The root itself is not
 * measured, only its descendants.
 */
#include "support/clippedtexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace testsupport {

namespace {

void check(const QWidget* widget, const QString& text, QStringList* out)
{
    // A button 60 wide whose hint is 82 is reported as "60 < 82"; hidden widgets and empty texts
    // are passed over.
    const int needed = widget->sizeHint().width();
    if (widget->isVisible() && !text.isEmpty() && widget->width() < needed)
        *out << QStringLiteral("%1 '%2': %3 < %4")
                    .arg(QString::fromLatin1(widget->metaObject()->className()), text)
                    .arg(widget->width())
                    .arg(needed);
}

} // namespace

QStringList clippedTexts(const QWidget* root)
{
    QStringList out;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
        check(button, button->text(), &out);
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // A wrapping label takes more lines instead; a picture has no text to cut.
        if (!label->wordWrap())
            check(label, label->text(), &out);
    }
    return out;
}

} // namespace testsupport
