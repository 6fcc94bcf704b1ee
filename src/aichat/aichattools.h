#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class ScriptingService;

// One parameter of a chat tool; type is a JSON Schema type name ("string", "integer",
// "boolean").
struct ToolParamSpec
{
    QString name;
    QString description;
    QString type;
};

// How much consent a tool needs before it runs.
enum class ToolPermissionClass {
    None = 0,
    EcuExecution = 1,
    ConfigWrite = 2,
    Script = 3,
};

// The tools the chat offers every model, how their arguments are read and checked, and their
// dispatch onto the scripting service. Headless; the program calls it on the GUI thread, where
// operations that need EDIABAS block until the job runner answers.
namespace AIChatTools {

QJsonObject makeObjectSchema(const QList<ToolParamSpec>& params, const QStringList& required);
void addTool(QJsonArray& tools, const QString& name, const QString& description,
             const QJsonObject& parameters);
// The neutral definitions of every offered tool, in the order the models see them.
QJsonArray buildToolDefinitions();

// A JSON bool, or a text reading true/1/yes/on or false/0/no/off (trimmed, any case); anything
// else, numbers included, gives the default.
bool jsonBoolArgument(const QJsonObject& args, const QString& key, bool defaultValue);

ToolPermissionClass toolPermissionClass(const QString& name);

// An INVALID_ARGS answer when the call breaks its tool's schema (a required name missing, a
// text that is no string, an ECU name that is a path); an empty object when the call may go on.
// Names outside the catalogue are not checked.
QJsonObject checkArguments(const QString& name, const QJsonObject& args);

// Runs one call on the service and returns its answer unchanged; UNKNOWN_TOOL (and no call) for
// a name the table lacks. Permissions are the caller's business.
QJsonObject dispatch(ScriptingService& service, const QString& name, const QJsonObject& args);

QJsonObject permissionDenied(const QString& name);

} // namespace AIChatTools
