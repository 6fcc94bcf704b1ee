#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>

// The one accessor of "kovra.ini". Any thread may call it; each operation opens the file afresh
// under one lock, and each write is synced before the call returns.
class AppSettings
{
public:
    // Fixes the file path from the current directory at the first call.
    static AppSettings* instance();

    explicit AppSettings(const QString& filePath);
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    QVariant value(const QString& group, const QString& key,
                   const QVariant& defaultValue = QVariant()) const;
    // A failed write is reported through Qt's warning channel only; callers are not told.
    void setValue(const QString& group, const QString& key, const QVariant& value);
    bool contains(const QString& group, const QString& key) const;
    void remove(const QString& group, const QString& key);
    void sync();
    QString filePath() const;

private:
    QString m_filePath;
    mutable QMutex m_mutex;
};
