#pragma once

// Calls fn for every entry of list in order, on a copy, so that an entry may leave the list (or
// others may) during its own call; an entry that left before its turn is skipped, one added
// meanwhile waits for the next walk.

#include <algorithm>
#include <vector>

template <class T, class Fn>
void WalkList(const std::vector<T*>& list, Fn fn)
{
    const std::vector<T*> snapshot = list;
    for (T* entry : snapshot) {
        if (std::find(list.begin(), list.end(), entry) != list.end())
            fn(entry);
    }
}
