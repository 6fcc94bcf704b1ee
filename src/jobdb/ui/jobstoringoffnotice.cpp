/*
 * Builds and shows a warning box without waiting for an answer, naming the folder in the
 * platform's own path notation.
 */
#include "jobdb/ui/jobstoringoffnotice.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

QMessageBox* showJobStoringOffNotice(QWidget* parent, const QString& folder)
{
    // On the heap because show() returns at once and the box must outlive this function.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::translate("JobStoringOffNotice", "Job database"),
        QCoreApplication::translate("JobStoringOffNotice",
                                    "Another instance of the program is storing jobs in the day "
                                    "databases of\n%1\n\nThis instance does not store jobs. To "
                                    "store them here, close the other instance and start the "
                                    "database writer in the settings.")
            .arg(QDir::toNativeSeparators(folder)),
        QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("jobStoringOffNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    // The pointer dangles once the user closes the box; a caller that keeps it needs a QPointer.
    return box;
}
