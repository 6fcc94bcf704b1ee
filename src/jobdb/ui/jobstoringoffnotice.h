#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Tells the user, once, that this instance stores no jobs because another one writes the day
// databases of the same folder. Not modal: the program goes on without storing. The box deletes
// itself when closed. GUI thread.
QMessageBox* showJobStoringOffNotice(QWidget* parent, const QString& folder);
