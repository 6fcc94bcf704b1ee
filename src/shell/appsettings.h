#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>

class QSettings;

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
    // A failed write goes to Qt's warning channel; callers that must know (stored secrets) take
    // the false return and the reason, which names the entry but never its value.
    bool setValue(const QString& group, const QString& key, const QVariant& value,
                  QString* error = nullptr);
    bool contains(const QString& group, const QString& key) const;
    bool remove(const QString& group, const QString& key, QString* error = nullptr);
    void sync();
    QString filePath() const;

private:
    // Call with m_mutex held.
    bool checkWritten(const QSettings& settings, const QString& key, QString* error) const;

    QString m_filePath;
    mutable QMutex m_mutex;
};
