#pragma once

#include <QList>

#include <span>

// Appends the items, copied once: growing the list to its new size first would fill the new
// room with zeros (or default values) only to overwrite them.
template<typename T> void appendAll(QList<T>& list, std::span<const T> items)
{
    if (items.empty())
        return;
    using Iterator = typename QList<T>::const_iterator;
    list.append(Iterator(items.data()), Iterator(items.data() + items.size()));
}
