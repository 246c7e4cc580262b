#pragma once
// The stack the JSON reader collects elements and pairs on. Its element types are relocatable (Qt's texts and
// lists, JSON), so a finished container takes its elements by one copy of their bytes into its room in the
// parse's arena, and the stack forgets them without destroying anything. Internal to the JSON reader.

#include <QList>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace jsonstack {

template <class T> class Stack {
    static_assert(QTypeInfo<T>::isRelocatable);

public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
        clear();
        std::free(units);
    }

    qsizetype size() const { return count; }
    qsizetype capacity() const { return room; }
    T* data() { return units; }

    [[gnu::always_inline]] void push(T&& x) {
        if (count == room) grow();
        new (units + count) T(std::move(x));
        ++count;
    }

    template <class... Args> [[gnu::always_inline]] void emplace(Args&&... args) {
        if (count == room) grow();
        new (units + count) T(std::forward<Args>(args)...);
        ++count;
    }

    // Moves the elements from base on into uninitialised room by their bytes; the stack forgets them.
    void moveInto(qsizetype base, T* room) {
        std::memcpy(static_cast<void*>(room), static_cast<const void*>(units + base),
                    size_t(count - base) * sizeof(T));
        count = base;
    }

    // Destroys the elements.
    void clear() {
        for (qsizetype i = 0; i < count; ++i)
            units[i].~T();
        count = 0;
    }

    // Gives back the memory after an unusually large text.
    void trim(size_t keptBytes) {
        if (count == 0 && size_t(room) * sizeof(T) > keptBytes) {
            std::free(units);
            units = nullptr;
            room = 0;
        }
    }

private:
    T* units = nullptr;
    qsizetype count = 0;
    qsizetype room = 0;

    [[gnu::noinline]] void grow() {
        const qsizetype larger = room ? room * 2 : 64;
        void* moved = std::realloc(static_cast<void*>(units),
                                   size_t(larger) * sizeof(T)); // relocatable: the bytes may move
        if (!moved) throw std::bad_alloc();
        units = static_cast<T*>(moved);
        room = larger;
    }
};

} // namespace jsonstack
