#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace demo {

// The members of "vehicle" that the type key database answers, with its result names.
inline constexpr std::pair<const char*, const char*> kTypeKeyFields[] = {
    { "series", "BR_TXT" },         { "name", "VERK_TXT" },  { "modelLine", "REIHE_TXT" },
    { "engine", "MOTOR_TXT" },      { "drive", "ANTR_TXT" }, { "gearbox", "GETR_TXT" },
    { "displacement", "HUBR_TXT" }, { "body", "KAROS_TXT" }, { "power", "LEIST_TXT" },
    { "steering", "LENK_TXT" },     { "doors", "TUER_TXT" }, { "market", "LAND_TXT" },
};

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
    QJsonObject standin; // merged into the stand-in's result as given (a memory read, ...)
};

// A job whose argument names rows of a table of its unit: the stand-in answers each named row
// with the job's result its RESULTNAME column names, with that result's unit companion.
struct DemoTableArgument
{
    QString table;
    QString keyColumn; // the column whose cells the argument names
    int skip = 0; // leading argument fields that name no row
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
    std::optional<DemoTableArgument> byTable;
    // The argument the recorded run ran the job with; a job that takes arguments and names none
    // is not recorded.
    std::optional<QString> recordWith;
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
    QString group; // group name the stand-in answers as well, may be empty; has a ".grp" file
    QString address; // diagnostic address, two upper-case hex digits; may be empty
    QString shortName; // the module scan's short name, by default the name
    QString variant; // the stand-in's VARIANTE, by default the name
    QString bus; // a key of the vehicle's buses, which time its jobs; empty: no pacing
    QString description; // the first info line reads "ECU:" and this
    QStringList info; // further info lines, written as given
    QList<DemoTable> tables;
    QList<DemoJob> jobs;

    QString fileName() const;
    // The group's file, its lower-case name plus ".grp"; empty without a group.
    QString groupFileName() const;
    // The results of its IDENT job named "ID_...", which the module scan's answers repeat.
    QList<DemoItem> identResults() const;
};

// How long the jobs of the units on one bus keep EDIABAS busy, in milliseconds.
struct BusTiming
{
    int jobMs = 0; // plus perResultMs for every result the answer carries
    int perResultMs = 0;
    int jitterMs = 0; // either way, drawn per run
    QHash<QString, int> jobs; // upper-case job name -> its own time instead of jobMs + results
};

// The readable description of the demo vehicle (demo/vehicle.json). Keys the reader does not
// know are kept in `extensions` and the raw root, so later tools can add their own.
struct VehicleDescription
{
    QJsonObject vehicle;
    QJsonObject standin;
    QJsonObject liveSignals; // named live signals in the stand-in's format
    QJsonObject root;
    QHash<QString, BusTiming> buses;
    QList<DemoEcu> ecus;
    // Units on the bench, not in the car: their files and answers exist, but no list, scan or
    // INPA simulator of the vehicle names them.
    QList<DemoEcu> benchEcus;

    // False with a message naming the place ("ecus[2].jobs[4].results[0]: ...") when the
    // description cannot give files the reader and the job lists read back unchanged.
    static bool parse(const QByteArray& json, VehicleDescription& out, QString* error);
};

// The names the module scan's built-in configuration asks besides the units: the first VIN
// source, the type key database, the KWP2000 broadcast and the vehicle's generation (upper
// case), and the assignment table's file. No unit or group may take one of them.
QStringList scanAnswerNames(const QJsonObject& vehicle);

// The stand-in's format name for an SGBD type text, empty for an unknown type.
QString standinFormat(const QString& sgbdType);

} // namespace demo
