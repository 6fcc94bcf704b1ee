#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>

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
    // Call these with m_mutex held.
    bool write(const QString& key, const std::function<void(QSettings&)>& change, QString* error);
    // Null when the change, made on a copy of the file's bytes, came out whole; else the reason.
    const char* tryOnCopy(const QByteArray& before,
                          const std::function<void(QSettings&)>& change) const;
    bool fail(const QString& key, const char* reason, QString* error) const;

    QString m_filePath;
    mutable QMutex m_mutex;
};
