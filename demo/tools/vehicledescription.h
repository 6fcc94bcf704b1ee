#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace demo {

// One argument or result of a demo job. Results carry what the stand-in answers: a fixed
// value, a live value (a signal name or a signal object) or binary data as hex.
struct DemoItem
{
    QString name;
    QString type; // SGBD type text: "string", "real", "int", "unsigned int", "long", ...
    QString unit; // results only; gives the "_EINH" companion
    QString comment; // lines joined by LF
    QJsonValue value{ QJsonValue::Undefined };
    QJsonValue live{ QJsonValue::Undefined };
    QString hex;
};

struct DemoJob
{
    QString name;
    QStringList comments;
    QList<DemoItem> arguments;
    // As the file lists them: the declared results with their "_EINH" companions, and
    // "JOB_STATUS" at the end unless the job declares it itself.
    QList<DemoItem> results;
    bool hasSets = false;
    QList<QJsonObject> sets; // one object of result values per fault entry or other data set
    QJsonObject byArgument; // parameter text -> result values replacing the defaults
    QJsonObject standin; // passed to the stand-in's job answer as given (busyMs, error, ...)
};

struct DemoTable
{
    QString name;
    QStringList header;
    QList<QStringList> rows;
};

struct DemoEcu
{
    QString name; // SGBD name; the file is its lower-case form plus ".prg"
    QString group; // group name the stand-in answers as well, may be empty
    QString variant; // the stand-in's VARIANTE, by default the name
    QString description; // the first info line reads "ECU:" and this
    QStringList info; // further info lines, written as given
    QList<DemoTable> tables;
    QList<DemoJob> jobs;

    QString fileName() const;
};

// The readable description of the demo vehicle (demo/vehicle.json). Keys the reader does not
// know are kept in `extensions` and the raw root, so later tools can add their own.
struct VehicleDescription
{
    QJsonObject vehicle;
    QJsonObject standin;
    QJsonObject liveSignals; // named live signals in the stand-in's format
    QJsonObject root;
    QList<DemoEcu> ecus;

    // False with a message naming the place ("ecus[2].jobs[4].results[0]: ...") when the
    // description cannot give files the reader and the job lists read back unchanged.
    static bool parse(const QByteArray& json, VehicleDescription& out, QString* error);
};

// The stand-in's format name for an SGBD type text, empty for an unknown type.
QString standinFormat(const QString& sgbdType);

} // namespace demo
