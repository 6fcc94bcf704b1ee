#pragma once

#include <QString>

// What the save-as-script dialog is asked to store: a script text, or a job call that becomes
// one. Plain value.
struct SaveScriptRequest
{
    QString name;
    QString description;
    QString ecu; // any letter case; the dialog normalises it
    QString source; // saved when the request is not a job call
    bool isJob = false;
    QString jobEcu; // for the caller; the dialog saves for the chosen target
    QString jobName;
    QString jobArguments; // several separated by ";"
};
