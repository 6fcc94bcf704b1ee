/*
 * Pairs a stream reader with a stream writer so that a caller can pass an XML document through
 * token by token and alter single elements. readNext() advances and tracks the depth, and one of
 * the copy methods then writes the current token or skipElement() passes over it. Line breaks
 * outside the root are written anew.
 */
#include "extsources/xmltokencopy.h"

// The writer keeps a pointer to m_result, so m_result must stay declared before m_writer.
XmlTokenCopy::XmlTokenCopy(const QByteArray& original)
    : m_reader(original)
    , m_writer(&m_result)
{
}

bool XmlTokenCopy::readNext()
{
    if (m_reader.atEnd())
        return false;
    // Leaving an element is counted one call late, so that its end tag still has its own depth: in
    // a root with one child the tags are at 1, 2, 2, 1.
    if (m_reader.isEndElement())
        --m_depth;
    m_reader.readNext();
    if (m_reader.hasError())
        return false;
    if (m_reader.isStartElement())
        ++m_depth;
    return true;
}

void XmlTokenCopy::copyCurrent()
{
    const QXmlStreamReader::TokenType token = m_reader.tokenType();
    if (token == QXmlStreamReader::StartDocument) {
        // A document without a declaration gets none.
        if (!m_reader.documentVersion().isEmpty()) {
            m_writer.writeCurrentToken(m_reader);
            m_topLevelWritten = true;
        }
        return;
    }
    // The reader reports no white space outside the root element: each item there gets a line.
    const bool topLevel = (m_depth == 0
                           && (token == QXmlStreamReader::Comment
                               || token == QXmlStreamReader::ProcessingInstruction
                               || token == QXmlStreamReader::DTD))
        || (m_depth == 1 && token == QXmlStreamReader::StartElement);
    if (topLevel && m_topLevelWritten)
        m_writer.writeCharacters(QStringLiteral("\n"));
    m_writer.writeCurrentToken(m_reader);
    // The end tag counts as well, for a root whose start tag the caller wrote by other means; a
    // comment after it then still gets its own line.
    if (topLevel || (m_depth == 1 && token == QXmlStreamReader::EndElement))
        m_topLevelWritten = true;
}

void XmlTokenCopy::copyStartElementWith(const QString& attribute, const QString& value)
{
    m_writer.writeStartElement(m_reader.qualifiedName().toString());
    // Namespace declarations are not among the reader's attributes and would be lost without this
    // loop.
    for (const QXmlStreamNamespaceDeclaration& ns : m_reader.namespaceDeclarations())
        m_writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
    bool written = false;
    for (const QXmlStreamAttribute& a : m_reader.attributes()) {
        if (a.qualifiedName() == attribute) {
            // Replaced in place, so the attribute order stays as it was.
            m_writer.writeAttribute(attribute, value);
            written = true;
        } else {
            m_writer.writeAttribute(a);
        }
    }
    if (!written)
        m_writer.writeAttribute(attribute, value);
}

void XmlTokenCopy::skipElement()
{
    // The reader stops on the end tag, and the next readNext() lowers the depth for it; nested
    // elements never touch m_depth.
    m_reader.skipCurrentElement();
}
