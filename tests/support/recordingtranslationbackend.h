/*
 * Takes the place of a translation service: the backend handed out only stores key and completion,
 * and the test later ends a call by its index through answer() or fail().
 */
#pragma once

#include "translation/descriptiontranslator.h"

#include <QList>
#include <QStringList>

namespace testsupport {

// A translation queue backend that records each call and completes only when the test says so.
struct RecordingTranslationBackend
{
    QStringList calls;
    QList<DescriptionTranslator::Completion> completions;

    DescriptionTranslator::Backend function()
    {
        // The lambda refers to this object, which must therefore outlive its use; key and
        // completion share one index.
        return [this](const QString& key, const DescriptionTranslator::Completion& done) {
            calls.append(key);
            completions.append(done);
        };
    }
    void complete(int call, const DescriptionTranslator::Result& result)
    {
        // The completion stays in the list, so the indices of later calls do not move.
        completions.at(call)(result);
    }
    void answer(int call, const QString& english,
                const QString& backend = QStringLiteral("mymemory-tm"))
    {
        complete(call, { english, backend, {}, {}, false });
    }
    void fail(int call, const QString& reason, bool fatal = false)
    {
        complete(call, { {}, {}, {}, reason, fatal });
    }
};

} // namespace testsupport
