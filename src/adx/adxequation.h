#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

// One ADX equation, read into tokens once so that it can be computed for every reply without
// reading the text again. Equations come from users' definition files, so nothing trusts the
// text: every error is a text, work is linear in its length, and the nesting is capped so no
// file can overflow the stack. Immutable once built; any thread.
class AdxEquation
{
public:
    // Writes the variable's value and returns whether it knows the name.
    using Resolver = std::function<bool(QStringView name, double* value)>;

    AdxEquation(); // no text: computing it fails with "unexpected end"
    explicit AdxEquation(const QString& text);

    const QString& text() const { return m_text; }

    // Computes the equation by recursive descent over its tokens. resolver may be null or
    // empty. depth is the nesting already open: a linked value's equation is computed while its
    // user's is still open, so the caller shares one counter across both, and a parenthesis
    // that would open past maxDepth fails with "nesting too deep". Returns the value, or NaN
    // with failed set and the first error written (error may be null). A value may also be NaN
    // without an error (inf - inf), hence failed.
    double evaluate(const Resolver* resolver, int* depth, int maxDepth, QString* error,
                    bool* failed) const;

    struct Token
    {
        enum class Kind : quint8 { Number, Name, Symbol, BadNumber, BadHex, End };

        double number = 0;
        qsizetype start = 0; // index in the text
        qsizetype length = 0; // of a Name
        char16_t symbol = 0; // of a Symbol: an operator, a parenthesis or any other character
        Kind kind = Kind::End;
    };

private:
    QString m_text;
    QList<Token> m_tokens; // always ends with an End token
};
