#include "demoprgbuilder.h"

#include "vehicledescription.h"

namespace demo {

namespace {

PrgJobInfo::Item itemFor(const DemoItem& item)
{
    return { item.name, item.type, item.comment };
}

} // namespace

PrgFileWriter prgWriterFor(const DemoEcu& ecu)
{
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU:") + ecu.description);
    for (const QString& line : ecu.info)
        writer.appendInfoLine(line);
    for (const DemoJob& job : ecu.jobs) {
        PrgJobInfo info;
        info.name = job.name;
        info.comments = job.comments;
        for (const DemoItem& arg : job.arguments)
            info.arguments << itemFor(arg);
        for (const DemoItem& result : job.results)
            info.results << itemFor(result);
        writer.addJob(info);
    }
    for (const DemoTable& table : ecu.tables)
        writer.addTable(table.name, table.header, table.rows);
    return writer;
}

} // namespace demo
