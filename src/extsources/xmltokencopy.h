#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Copies an XML document token by token, so whatever the caller does not change keeps its form:
// attribute order, comments, white space and a declaration. The caller reads each token and
// copies it or writes something in its place through writer().
//
//     XmlTokenCopy copy(original);
//     while (copy.readNext()) {
//         if (copy.reader().isStartElement() && copy.depth() == 2 && ...)
//             copy.copyStartElementWith(QStringLiteral("unitNum"), QStringLiteral("3"));
//         else
//             copy.copyCurrent();
//     }
//     if (!copy.hasError())
//         use(copy.result());
class XmlTokenCopy
{
public:
    explicit XmlTokenCopy(const QByteArray& original);

    // The next token; false after the end of the document and at a parse error.
    bool readNext();
    bool hasError() const { return m_reader.hasError(); }
    // Elements open at the current token; the root's start and end tags are at depth 1, text
    // directly inside the root too.
    int depth() const { return m_depth; }

    QXmlStreamReader& reader() { return m_reader; }
    QXmlStreamWriter& writer() { return m_writer; }

    void copyCurrent();
    // The current start tag with one attribute set to value, appended when it has none.
    void copyStartElementWith(const QString& attribute, const QString& value);
    // Reads past the current element's content up to its end tag, which is not written.
    void skipElement();

    const QByteArray& result() const { return m_result; }

private:
    QXmlStreamReader m_reader;
    QByteArray m_result;
    QXmlStreamWriter m_writer;
    int m_depth = 0;
    bool m_topLevelWritten = false;
};
