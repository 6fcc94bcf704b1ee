/*
 * Builds the description of buses, bus-list jobs and module layers from a JSON file and answers
 * what is known about a module address in a given vehicle. fromJson starts from the built-in
 * defaults and replaces only the parts the file names; layer names are trimmed and upper-cased on
 * the way in, and layerChain prepares the series likewise so that they match. lookup walks that
 * chain from the most specific layer to the most general and fills each field from the first layer
 * that has it.
 */
#include "modulescan/ecutopology.h"

#include "modulescan/moduleinfo.h"
#include "modulescan/scanjson.h"

#include <QDir>
#include <QJsonArray>

#include <utility>

namespace {

constexpr const char* kBusOrder[]
    = { "PT-CAN", "FlexRay", "K-CAN", "Body-CAN", "FA-CAN", "MOST", "Ethernet", "LIN" };

// The gateway has no list for PT-CAN or LIN.
constexpr std::pair<const char*, const char*> kBusListJobs[] = {
    { "STATUS_VCM_GET_ECU_LIST_FLEXRAY", "FlexRay" },
    { "STATUS_VCM_GET_ECU_LIST_K_CAN", "K-CAN" },
    { "STATUS_VCM_GET_ECU_LIST_BODY_CAN", "Body-CAN" },
    { "STATUS_VCM_GET_ECU_LIST_FA_CAN", "FA-CAN" },
    { "STATUS_VCM_GET_ECU_LIST_MOST", "MOST" },
    { "STATUS_VCM_GET_ECU_LIST_ETHERNET", "Ethernet" },
};

const QLatin1String kAllVehicles("*");

// QJsonValue::toInt gives the fallback for a fraction or a number outside int, so 2.5 and
// 1e300 both leave the cell unset.
int cellIndex(const QJsonValue& value)
{
    return value.toInt(-1);
}

// Absent members keep the defaults. An empty "sgbd" turns the bus lists off, as EcuBusReader::read
// returns at once without a gateway; a "jobs" member replaces the whole list, so an empty array
// leaves no jobs.
void applyBusLists(const QJsonObject& busLists, EcuTopology& topology)
{
    if (busLists.contains(QLatin1String("sgbd")))
        topology.gatewaySgbd = busLists.value(QLatin1String("sgbd")).toString();
    if (!busLists.contains(QLatin1String("jobs")))
        return;
    topology.busListJobs.clear();
    const QJsonArray jobs = busLists.value(QLatin1String("jobs")).toArray();
    for (const QJsonValue& element : jobs) {
        const QJsonObject entry = element.toObject();
        const QString job = entry.value(QLatin1String("job")).toString();
        const QString bus = entry.value(QLatin1String("bus")).toString();
        if (!job.isEmpty() && !bus.isEmpty())
            topology.busListJobs.append({ job, bus });
    }
}

EcuTopology::Layer layerFromJson(const QJsonObject& object)
{
    EcuTopology::Layer layer;
    // Brought to the same form as the layer keys in fromJson, or layerChain would not find the
    // parent.
    layer.inherits = object.value(QLatin1String("inherits")).toString().trimmed().toUpper();
    const QJsonObject modules = object.value(QLatin1String("modules")).toObject();
    for (auto it = modules.constBegin(); it != modules.constEnd(); ++it) {
        EcuTopology::Module module = EcuTopology::moduleFromJson(it.key(), it.value());
        // "0x1a" and "1A" meet on one address: the later member wins.
        if (!module.address.isEmpty())
            layer.modules.insert(module.address, module);
    }
    return layer;
}

} // namespace

// A file that yields no object gives the built-in defaults, which have no layers, so a lookup then
// returns only the address.
EcuTopology EcuTopology::load(const QString& path, QString* error)
{
    const std::optional<QJsonObject> object = readJsonObjectFile(path, error);
    return object ? fromJson(*object) : builtInDefaults();
}

QString EcuTopology::defaultPath()
{
    // Resolved against the working directory of the process, not the folder of the program.
    return QDir::current().absoluteFilePath(QStringLiteral("config/ecu_topology.json"));
}

EcuTopology EcuTopology::builtInDefaults()
{
    EcuTopology topology;
    topology.gatewaySgbd = QStringLiteral("zgw_01");
    for (const char* bus : kBusOrder)
        topology.busOrder.append(QLatin1String(bus));
    for (const auto& [job, bus] : kBusListJobs)
        topology.busListJobs.append({ QLatin1String(job), QLatin1String(bus) });
    return topology;
}

EcuTopology EcuTopology::fromJson(const QJsonObject& object)
{
    EcuTopology topology = builtInDefaults();
    if (object.contains(QLatin1String("busOrder")))
        topology.busOrder = jsonStringList(object.value(QLatin1String("busOrder")));
    applyBusLists(object.value(QLatin1String("busLists")).toObject(), topology);

    const QJsonObject layers = object.value(QLatin1String("layers")).toObject();
    for (auto it = layers.constBegin(); it != layers.constEnd(); ++it) {
        // Members starting with "_" are the file author's comments.
        if (it.key().startsWith(QLatin1Char('_')))
            continue;
        topology.layers.insert(it.key().trimmed().toUpper(), layerFromJson(it.value().toObject()));
    }
    return topology;
}

// A plain string is the short form for a name alone. A value that is neither string nor object
// leaves only the address set. A key that normalizeAddress turns into an empty address still gives
// a module, which layerFromJson then drops.
EcuTopology::Module EcuTopology::moduleFromJson(const QString& key, const QJsonValue& value)
{
    Module module;
    module.address = normalizeAddress(key);
    if (value.isString()) {
        module.name = value.toString().trimmed();
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        module.name = object.value(QLatin1String("name")).toString().trimmed();
        module.bus = object.value(QLatin1String("bus")).toString().trimmed();
        module.column = cellIndex(object.value(QLatin1String("column")));
        module.row = cellIndex(object.value(QLatin1String("row")));
    }
    return module;
}

// Follows inherits from the series, then adds the family layer and "*". Only existing layers get
// in, once each. If F10 inherits F11 and F11 inherits F10, the walk stops after F10, F11 because
// F10 is already listed.
QStringList EcuTopology::layerChain(const QString& series, VehicleFamily family) const
{
    QStringList chain;
    QString key = series.trimmed().toUpper();
    while (!key.isEmpty() && !chain.contains(key)) {
        const auto it = layers.constFind(key);
        if (it == layers.cend())
            break;
        chain.append(key);
        key = it->inherits;
    }
    const auto appendIfPresent = [&](const QString& name) {
        if (layers.contains(name) && !chain.contains(name))
            chain.append(name);
    };
    if (family != VehicleFamily::Unknown)
        appendIfPresent(vehicleFamilyName(family).toUpper());
    appendIfPresent(kAllVehicles);
    return chain;
}

EcuTopology::Module EcuTopology::lookup(const QString& series, VehicleFamily family,
                                        const QString& address) const
{
    Module result;
    result.address = normalizeAddress(address);
    if (result.address.isEmpty())
        return result;
    for (const QString& name : layerChain(series, family)) {
        // layerChain returns only names found in layers, so this iterator is never the end.
        const Layer& layer = *layers.constFind(name);
        const auto it = layer.modules.constFind(result.address);
        if (it == layer.modules.cend())
            continue;
        // Name and bus are filled independently: if F10 gives only the name DME and "*" gives
        // Engine on PT-CAN, the result is DME on PT-CAN.
        if (result.name.isEmpty())
            result.name = it->name;
        if (result.bus.isEmpty())
            result.bus = it->bus;
        // A cell is taken whole: half a cell from one layer never pairs with half of another.
        if ((result.column < 0 || result.row < 0) && it->column >= 0 && it->row >= 0) {
            result.column = it->column;
            result.row = it->row;
        }
    }
    return result;
}
