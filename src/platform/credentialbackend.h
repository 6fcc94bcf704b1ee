#pragma once

#include <QString>

// A place where the credential store keeps secrets: the system keychain, an owner-only INI
// group, or memory. Calls may block; the store makes them one at a time. Error texts name the
// secret at most, never its value.
class CredentialBackend
{
public:
    enum class Status { Found, NotFound, Failed };

    struct Lookup
    {
        Status status = Status::NotFound;
        QString value; // set when found
        QString error; // set when failed
    };

    virtual ~CredentialBackend() = default;

    // Called once before any other call: true when the backend answers; otherwise error says why.
    virtual bool probe(QString* error) = 0;
    virtual Lookup read(const QString& name) = 0;
    virtual bool write(const QString& name, const QString& value, QString* error) = 0;
    // Removing an absent secret succeeds.
    virtual bool remove(const QString& name, QString* error) = 0;
    // Where the secrets are, for the user: "the system keychain", "kovra.ini [credentials]".
    virtual QString description() const = 0;
    // Ends what the backend runs of its own, before the application goes; later calls fail.
    virtual void shutdown() { }
};
