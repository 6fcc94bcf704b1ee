#pragma once

#include <QList>
#include <QString>

// What applying a configuration dialog's choice did, as the messages the dialog shows in order.
// ok: everything was written and the dialog may close.
struct ConfigApplyResult
{
    struct Message
    {
        bool warning = false; // else information
        QString title;
        QString text;
    };

    bool ok = false;
    QList<Message> messages;

    void warn(const QString& title, const QString& text) { messages.append({ true, title, text }); }
    void inform(const QString& title, const QString& text)
    {
        messages.append({ false, title, text });
    }
};
