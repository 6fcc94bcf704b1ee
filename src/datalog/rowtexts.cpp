#include "datalog/rowtexts.h"

void RowTexts::start(qsizetype characters)
{
    m_block = QString(characters, Qt::Uninitialized);
    m_chars = reinterpret_cast<char16_t*>(m_block.data());
    m_capacity = characters;
    m_used = 0;
}

QString RowTexts::take(const char* latin1, qsizetype length)
{
    if (m_used + length + 1 > m_capacity)
        return QString::fromLatin1(latin1, length);
    char16_t* const first = m_chars + m_used;
    for (qsizetype i = 0; i < length; ++i)
        first[i] = char16_t(uchar(latin1[i]));
    // A string's characters end in a NUL, also where they lie inside a larger block.
    first[length] = u'\0';
    m_used += length + 1;
    // A second reference to the block, narrowed to this text. Qt keeps strings that start
    // inside their block (as after removing from the front), so every operation works on it,
    // and writing to one detaches it while the block is shared.
    QString::DataPointer text = m_block.data_ptr();
    text.setBegin(first);
    text.size = length;
    return QString(std::move(text));
}
