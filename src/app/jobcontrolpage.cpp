/*
 * Hands the shared web page search the job-control page's file name, so listing the candidates and
 * finding the page look for the same file.
 */
#include "app/jobcontrolpage.h"

#include "phonelink/ui/webpages.h"

namespace JobControlPage {

namespace {
const QString kPage = QStringLiteral("jobcontrol.html");
}

QStringList candidates(const QString& programFolder, const QString& currentFolder)
{
    return WebPages::candidates(kPage, programFolder, currentFolder);
}

QString find(const QString& programFolder, const QString& currentFolder)
{
    return findWebPage({ kPage }, programFolder, currentFolder);
}

} // namespace JobControlPage
