/*
 * Converts modules to and from JSON and keeps their status, presence flag and address in a uniform
 * shape. Tables pair fields and enum values with their JSON names, and both directions walk the
 * same tables, so what is written can be read back. Loading takes the status as the leading value
 * and derives the presence flag from it, falling back to the flag only when no status is given.
 */
#include "modulescan/moduleinfo.h"

#include "modulescan/scanjson.h"

#include <QJsonArray>

#include <utility>

namespace {

using TextField = std::pair<const char*, QString ModuleInfo::*>;

// Pointers to members let toJson and fromJson loop over the same list. A new text field needs a
// row here or it is neither written nor read, and changing a name makes existing JSON lose that
// field on loading.
constexpr TextField kTextFields[] = {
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

// The name is the JSON spelling that fromJson matches exactly; the text is for display and can
// change without affecting stored data.
struct StatusNames
{
    ModuleInfo::Status status;
    const char* name;
    const char* text;
};

constexpr StatusNames kStatusNames[] = {
    { ModuleInfo::Present, "present", "Present" },
    { ModuleInfo::ExpectedNoAnswer, "expectedNoAnswer", "Expected - no answer" },
    { ModuleInfo::NotInSvt, "notInSvt", "Present - not in SVT" },
    { ModuleInfo::NotPresent, "notPresent", "Not present" },
};

constexpr std::pair<ModuleInfo::Source, const char*> kSourceNames[] = {
    { ModuleInfo::FullScan, "fullScan" },
    { ModuleInfo::Functional, "functional" },
    { ModuleInfo::Expected, "expected" },
    { ModuleInfo::Individual, "individual" },
};

// Null for a value outside the table, so callers test the pointer before using it.
const StatusNames* statusNames(ModuleInfo::Status status)
{
    for (const StatusNames& entry : kStatusNames) {
        if (entry.status == status)
            return &entry;
    }
    return nullptr;
}

// Accepts ASCII digits and letters only and returns -1 for the rest, including digits of other
// scripts.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString moduleStatusName(ModuleInfo::Status status)
{
    const StatusNames* entry = statusNames(status);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

QString moduleStatusText(ModuleInfo::Status status)
{
    const StatusNames* entry = statusNames(status);
    return entry ? QString::fromLatin1(entry->text) : QString();
}

QString moduleSourceName(ModuleInfo::Source source)
{
    for (const auto& [value, name] : kSourceNames) {
        if (value == source)
            return QString::fromLatin1(name);
    }
    return {};
}

QString normalizeAddress(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    // Also catches a bare "0x", which has no digits left after the prefix is removed.
    if (digits.isEmpty())
        return {};
    // Digits only: a number parser would also take a sign, inner blanks or a second "0x".
    uint value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return {};
        value = value * 16 + uint(digit);
        // Tested after each digit, so the value never exceeds 0xFFF and long input cannot
        // overflow. "100" reaches 256 and is refused, while leading zeros are harmless: "0012"
        // gives "12".
        if (value > 0xFF)
            return {};
    }
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Changing status directly would leave present behind; this keeps the two in step.
// ExpectedNoAnswer counts as not present.
void ModuleInfo::setStatus(Status value)
{
    status = value;
    present = value == Present || value == NotInSvt;
}

QString ModuleInfo::key() const
{
    // The "@" keeps an address from matching a group of the same text. The address is used as
    // stored, so it has to be normalised for two modules to match.
    return address.isEmpty() ? grp.toUpper() : QLatin1Char('@') + address;
}

QJsonObject ModuleInfo::toJson() const
{
    QJsonObject object;
    for (const auto& [name, field] : kTextFields) {
        if (!(this->*field).isEmpty())
            object.insert(QLatin1String(name), this->*field);
    }
    if (!sw.isEmpty())
        object.insert(QLatin1String("sw"), QJsonArray::fromStringList(sw));
    object.insert(QLatin1String("status"), moduleStatusName(status));
    object.insert(QLatin1String("source"), moduleSourceName(source));
    return object;
}

ModuleInfo ModuleInfo::fromJson(const QJsonObject& object)
{
    ModuleInfo module;
    // A missing or non-string member reads as empty text, which matches toJson leaving empty
    // fields out.
    for (const auto& [name, field] : kTextFields)
        module.*field = object.value(QLatin1String(name)).toString();
    module.sw = jsonStringList(object.value(QLatin1String("sw")));

    // Exact, case-sensitive names; anything else stays FullScan.
    const QString source = object.value(QLatin1String("source")).toString();
    for (const auto& [value, name] : kSourceNames) {
        if (source == QLatin1String(name))
            module.source = value;
    }

    if (object.contains(QLatin1String("status"))) {
        const QString status = object.value(QLatin1String("status")).toString();
        // A status that is there but unknown ends up as NotPresent, without a look at "present".
        Status value = NotPresent;
        for (const StatusNames& entry : kStatusNames) {
            if (status == QLatin1String(entry.name))
                value = entry.status;
        }
        module.setStatus(value);
    } else {
        // With no status the flag decides, and a missing or non-boolean flag counts as true: an
        // object holding only "grp" loads as Present, one with "present" false as NotPresent.
        module.present = object.value(QLatin1String("present")).toBool(true);
        module.status = module.present ? Present : NotPresent;
    }
    return module;
}
