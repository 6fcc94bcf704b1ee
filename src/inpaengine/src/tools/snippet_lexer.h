#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Inpa {

struct SnippetToken
{
    enum Kind : int {
        End = 0,
        Identifier = 1,
        Integer = 2,
        Real = 3,
        String = 4,
        Punctuation = 5,
    };

    int kind = End;
    // As written; a string's content after its escapes, without the quotes; empty at the end.
    std::string text;
    // Where the token begins, 1-based, columns in bytes; the end token stands just behind the
    // last character.
    int line = 1;
    int column = 1;
};

// Cuts snippet source (UTF-8 bytes) into tokens. Lives for one compile request and reads the
// text in place, so the text must outlive it.
class SnippetLexer
{
public:
    explicit SnippetLexer(const std::string& source);
    SnippetLexer(std::string&&) = delete;

    // The tokens of the whole text, ending with the one end token. Throws IpoCompileError.
    std::vector<SnippetToken> tokenize();

private:
    bool atEnd() const { return m_position >= m_source.size(); }
    char peek(std::size_t ahead = 0) const;
    void advance();
    void skipBlanksAndComments();
    void readIdentifier(SnippetToken& token);
    void readNumber(SnippetToken& token);
    void readString(SnippetToken& token);
    void readPunctuation(SnippetToken& token);

    const std::string& m_source;
    std::size_t m_position = 0;
    int m_line = 1;
    int m_column = 1;
};

} // namespace Inpa
