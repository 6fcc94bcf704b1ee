#include "customjobs/expressionevaluator.h"

#include "jobs/cjob.h"

#include <muParser.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The parser's strings are wide in Unicode builds (Windows), narrow UTF-8 elsewhere.
mu::string_type toParserString(const QString& text)
{
#if defined(_UNICODE)
    return text.toStdWString();
#else
    return text.toStdString();
#endif
}

QString fromParserString(const mu::string_type& text)
{
#if defined(_UNICODE)
    return QString::fromStdWString(text);
#else
    return QString::fromStdString(text);
#endif
}

// A result is the variable of its name without "[" and "]": WERT[1] is WERT1.
mu::string_type variableName(const std::string& resultName)
{
#if defined(_UNICODE)
    QString name = QString::fromStdString(resultName);
    name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return name.toStdWString();
#else
    std::string name = resultName;
    if (name.find_first_of("[]") != std::string::npos)
        std::erase_if(name, [](char c) { return c == '[' || c == ']'; });
    return name;
#endif
}

void buildKey(std::string& key, const CJob& job)
{
    key.assign(job.ecu);
    key.push_back(',');
    key.append(job.virtualName.empty() ? job.jobName : job.virtualName);
}

CJobResult errorResult(const QString& text)
{
    CJobResult r;
    r.name = text.toStdString();
    r.format = CJobResult::FormatReal;
    return r;
}

} // namespace

struct ExpressionEvaluator::KeyBinding
{
    // Where a result of the last job went: its value slot, or the message of a refused name.
    struct ResultBinding
    {
        double* slot = nullptr;
        const mu::string_type* refusedName = nullptr;
        const QString* refusedMessage = nullptr;
    };

    std::vector<std::unique_ptr<ExpressionEntry>> owned;
    QList<ExpressionEntry*> entries; // most recently added first
    // Node-based, so a slot's address never moves while parsers point at it.
    std::unordered_map<mu::string_type, double> valueSlots;
    // Names every parser refused, with the parser's message; never offered again.
    std::unordered_map<mu::string_type, QString> refused;
    // The last job's names, sorted and unique (refused ones among them): what the parsers know.
    std::vector<mu::string_type> boundNames;
    // The last job's result names as it carried them, and where each went.
    std::vector<std::string> lastNames;
    std::vector<ResultBinding> results;
    int refusedResults = 0;
    bool bound = false;

    // Defines the name on every parser, or on none when one refuses it.
    void define(const mu::string_type& name)
    {
        double* slot = &valueSlots[name];
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            try {
                (*it)->parser->DefineVar(name, slot);
            } catch (const mu::Parser::exception_type& e) {
                refused.emplace(name, fromParserString(e.GetMsg()));
                for (auto back = entries.cbegin(); back != it; ++back)
                    (*back)->parser->RemoveVar(name);
                return;
            }
        }
    }

    void remove(const mu::string_type& name)
    {
        if (refused.count(name))
            return;
        for (ExpressionEntry* entry : std::as_const(entries))
            entry->parser->RemoveVar(name);
    }
};

ExpressionEntry::ExpressionEntry(const QString& name, const QString& unitText,
                                 const QString& formula)
    : resultName(name)
    , unit(unitText)
    , expression(formula)
    , parser(std::make_unique<mu::Parser>())
    , resultNameUtf8(name.toStdString())
    , unitUtf8(unitText.toStdString())
{
    try {
        parser->SetExpr(toParserString(formula));
    } catch (const mu::Parser::exception_type&) {
        // The parser reports a refused formula again at each evaluation.
    }
}

ExpressionEntry::~ExpressionEntry() = default;

ExpressionEvaluator::ExpressionEvaluator() = default;

ExpressionEvaluator::~ExpressionEvaluator() = default;

QString ExpressionEvaluator::expressionKey(const CJob& job)
{
    return QString::fromStdString(job.ecu) + QLatin1Char(',') + job.key();
}

void ExpressionEvaluator::addExpression(const CJob& job, const QString& resultName,
                                        const QString& unit, const QString& expression)
{
    std::unique_ptr<KeyBinding>& binding = expressions[expressionKey(job).toStdString()];
    if (!binding)
        binding = std::make_unique<KeyBinding>();
    auto entry = std::make_unique<ExpressionEntry>(resultName, unit, expression);
    if (binding->bound) {
        // The next job binds every parser of the key afresh, the new one with them.
        for (ExpressionEntry* other : std::as_const(binding->entries))
            other->parser->ClearVar();
        binding->boundNames.clear();
        binding->lastNames.clear();
        binding->bound = false;
    }
    binding->entries.prepend(entry.get());
    binding->owned.push_back(std::move(entry));
    ++m_count;
}

void ExpressionEvaluator::rebind(KeyBinding& binding, const CJob& job)
{
    const size_t count = job.results.size();
    binding.lastNames.resize(count);
    binding.results.assign(count, KeyBinding::ResultBinding{});
    binding.refusedResults = 0;

    std::vector<mu::string_type> names(count);
    for (size_t i = 0; i < count; ++i) {
        binding.lastNames[i] = job.results[i].name;
        names[i] = variableName(job.results[i].name);
    }
    std::vector<mu::string_type> set;
    std::copy_if(names.cbegin(), names.cend(), std::back_inserter(set),
                 [](const mu::string_type& name) { return !name.empty(); });
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());

    if (!binding.bound || set != binding.boundNames) {
        std::vector<mu::string_type> changed;
        std::set_difference(set.cbegin(), set.cend(), binding.boundNames.cbegin(),
                            binding.boundNames.cend(), std::back_inserter(changed));
        for (const mu::string_type& name : changed) {
            if (!binding.refused.count(name))
                binding.define(name);
        }
        changed.clear();
        // Names the job lacks leave the parsers, so a formula over one fails in the parser
        // instead of reading the value an earlier job left.
        std::set_difference(binding.boundNames.cbegin(), binding.boundNames.cend(), set.cbegin(),
                            set.cend(), std::back_inserter(changed));
        for (const mu::string_type& name : changed)
            binding.remove(name);
        binding.boundNames = std::move(set);
        binding.bound = true;
    }

    for (size_t i = 0; i < count; ++i) {
        if (names[i].empty())
            continue;
        if (const auto refused = binding.refused.find(names[i]); refused != binding.refused.end()) {
            binding.results[i] = { nullptr, &refused->first, &refused->second };
            ++binding.refusedResults;
        } else {
            binding.results[i].slot = &binding.valueSlots[names[i]];
        }
    }
}

void ExpressionEvaluator::bind(KeyBinding& binding, const CJob& job)
{
    const size_t count = job.results.size();
    bool same = binding.bound && count == binding.lastNames.size();
    for (size_t i = 0; same && i < count; ++i)
        same = job.results[i].name == binding.lastNames[i];
    if (!same)
        rebind(binding, job);
    // In job order, so a later result of the same name wins. Only the real value is read,
    // whatever the format: a result filled in another format gives what that field holds.
    for (size_t i = 0; i < count; ++i) {
        if (double* slot = binding.results[i].slot)
            *slot = job.results[i].realValue;
    }
}

QList<ExpressionEntry*> ExpressionEvaluator::evaluate(CJob& job)
{
    buildKey(m_keyBuffer, job);
    const auto found = expressions.find(m_keyBuffer);
    if (found == expressions.end()) {
        lastEvaluated.clear();
        return lastEvaluated;
    }
    KeyBinding& binding = *found->second;
    bind(binding, job);

    QList<CJobResult> errors;
    for (ExpressionEntry* entry : std::as_const(binding.entries)) {
        if (binding.refusedResults > 0) {
            for (const KeyBinding::ResultBinding& result : binding.results) {
                if (result.refusedMessage)
                    errors.append(
                        errorResult(entry->resultName + QLatin1Char(':') + *result.refusedMessage
                                    + fromParserString(*result.refusedName) + QLatin1Char(':')));
            }
        }
        // Every job is evaluated: one that lacks a result gets the error, the next one that
        // has it gets its value again.
        try {
            entry->value = entry->parser->Eval();
        } catch (const mu::Parser::exception_type& e) {
            errors.append(errorResult(fromParserString(e.GetMsg()) + QLatin1Char(':')
                                      + fromParserString(e.GetExpr())));
        }
    }
    lastEvaluated = binding.entries;
    for (const CJobResult& e : std::as_const(errors))
        job.addResult(e);
    return lastEvaluated;
}
