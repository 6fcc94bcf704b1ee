#pragma once

#include <QString>

// The value texts of one row in one allocation. Each text is a string of its own to whoever
// holds it (shared and copied on write as any QString), but a row costs one block instead of
// one per cell, which was most of the time a row took to read. The block lives until its last
// text goes. One owner thread.
class RowTexts
{
public:
    // A new block with room for that many characters, the texts' terminators included.
    void start(qsizetype characters);
    // The Latin-1 characters as a text in the block, or a string of its own once it is full.
    QString take(const char* latin1, qsizetype length);

private:
    QString m_block;
    char16_t* m_chars = nullptr; // the block's characters, written before a text shares them
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
};
