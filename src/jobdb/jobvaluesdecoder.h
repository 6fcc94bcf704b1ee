#pragma once

#include "jobdb/resultdefinitioncache.h"
#include "jobs/cjobresult.h"

#include <QString>
#include <QStringView>

#include <array>
#include <string>
#include <vector>

class QJsonArray;

// Turns stored vals texts back into results by their job's definitions: a JSON string gives a
// text result (format 6), anything else a real (format 8, 0 unless a number) with its value text
// in "%E" style. Element i takes definition i; elements or definitions past the other's end give
// nothing. Kept for a whole query, used by one thread at a time.
class JobValuesDecoder
{
public:
    explicit JobValuesDecoder(const ResultDefinitions& definitions = {});
    void setDefinitions(const ResultDefinitions& definitions);
    qsizetype definitionCount() const { return qsizetype(m_definitions.size()); }

    // Reads the array into the decoder; false when vals is not a JSON array.
    bool parse(QStringView vals);
    // Elements of the array parse read.
    qsizetype elementCount() const { return m_count; }
    // The results of the array parse read, appended.
    void appendResults(std::vector<CJobResult>& results);

private:
    struct Definition
    {
        std::string name;
        std::string unit;
    };
    // The "%E" text of a real, kept to be shared when the value comes again.
    struct ShownReal
    {
        quint64 bits = 0;
        bool valid = false;
        QString text;
    };
    static constexpr size_t kShownReals = 16; // per place, chosen by the value's bits
    // Kept from array to array: a value that repeats at its place shares its text with the
    // results of earlier runs instead of building it again.
    struct Element
    {
        bool isText = false;
        double number = 0.0;
        QString text;
        std::array<ShownReal, kShownReals> shown;
    };

    // The flat arrays the writer stores, without a document; false where it must fall back.
    bool parseFlat(QStringView vals);
    bool parseDocument(QStringView vals);
    Element& nextElement();

    std::vector<Definition> m_definitions;
    std::vector<Element> m_elements; // reused: m_count of them are this array's
    qsizetype m_count = 0;
};
