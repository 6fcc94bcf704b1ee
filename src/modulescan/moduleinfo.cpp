#include "modulescan/moduleinfo.h"

#include <QJsonArray>

#include <utility>

void ModuleInfo::setStatus(Status value)
{
    status = value;
    present = value == Present || value == NotInSvt;
}

ModuleInfo ModuleInfo::fromJson(const QJsonObject& object)
{
    ModuleInfo module;
    const std::pair<const char*, QString ModuleInfo::*> texts[] = {
        { "grp", &ModuleInfo::grp },
        { "variant", &ModuleInfo::variant },
        { "prg", &ModuleInfo::prg },
        { "description", &ModuleInfo::description },
        { "category", &ModuleInfo::category },
        { "error", &ModuleInfo::error },
        { "address", &ModuleInfo::address },
        { "shortName", &ModuleInfo::shortName },
        { "label", &ModuleInfo::label },
        { "bus", &ModuleInfo::bus },
        { "partNumber", &ModuleInfo::partNumber },
        { "hwNumber", &ModuleInfo::hwNumber },
        { "supplier", &ModuleInfo::supplier },
        { "date", &ModuleInfo::date },
    };
    for (const auto& [name, field] : texts)
        module.*field = object.value(QLatin1String(name)).toString();
    const QJsonArray sw = object.value(QLatin1String("sw")).toArray();
    for (const QJsonValue& value : sw)
        module.sw.append(value.toString());

    const QString source = object.value(QLatin1String("source")).toString();
    if (source == QLatin1String("functional"))
        module.source = Functional;
    else if (source == QLatin1String("expected"))
        module.source = Expected;
    else if (source == QLatin1String("individual"))
        module.source = Individual;

    if (object.contains(QLatin1String("status"))) {
        const QString status = object.value(QLatin1String("status")).toString();
        if (status == QLatin1String("present"))
            module.setStatus(Present);
        else if (status == QLatin1String("expectedNoAnswer"))
            module.setStatus(ExpectedNoAnswer);
        else if (status == QLatin1String("notInSvt"))
            module.setStatus(NotInSvt);
        else
            module.setStatus(NotPresent);
    } else {
        module.present = object.value(QLatin1String("present")).toBool(true);
        module.status = module.present ? Present : NotPresent;
    }
    return module;
}
