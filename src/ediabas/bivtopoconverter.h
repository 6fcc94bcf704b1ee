#pragma once

#include <QObject>
#include <QString>

// Turns one job-text table (key TAB type TAB translation per line) into a gettext .po file with
// Qt contexts, as lconvert reads it. Keeps no state; any thread.
class BivToPoConverter : public QObject
{
    Q_OBJECT
public:
    explicit BivToPoConverter(QObject* parent = nullptr);
    ~BivToPoConverter() override;

    // Overwrites the output. An unreadable input still gives the header entry; false when the
    // output cannot be written or the input not read.
    bool convert(const QString& inputPath, const QString& outputPath);

    // A PO string body: backslash, double quote and control characters escaped.
    static QString escape(const QString& text);
};
