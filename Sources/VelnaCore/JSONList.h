#pragma once
// The element list of a JSON array or object. A list the program builds is a Qt list; a list read from text
// lives in its parse's arena, where all the containers of one text sit in a few large blocks that are freed
// together. A list inside the arena borrows it; a list outside holds a count on it, so a part copied out of a
// parsed value keeps what it reads alive. Writing to an arena list first copies it into a Qt list.

#include <QList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

class JSONParser;

// The containers of one parsed text, in chunks freed together once no value counts on it.
class JSONArena {
public:
    // The first chunk sits in the arena's own block; a text of this many units sizes it.
    static JSONArena* make(qsizetype textUnits);
    void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }

    // Room for count elements of an array (isPairs false) or an object, uninitialised; destroyed with the
    // arena.
    void* segment(qsizetype count, size_t elementSize, bool isPairs);

    struct Chunk;

private:
    std::atomic<int> refs{1};
    Chunk* first = nullptr;
    Chunk* last = nullptr;

    JSONArena() = default;
    void destroy() noexcept;
};

template <class T> class JSONList {
public:
    using value_type = T;
    using size_type = qsizetype;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    JSONList() noexcept { new (&list) QList<T>(); }
    JSONList(std::initializer_list<T> items) { new (&list) QList<T>(items); }
    JSONList(const QList<T>& items) { new (&list) QList<T>(items); }
    JSONList(QList<T>&& items) noexcept { new (&list) QList<T>(std::move(items)); }

    JSONList(const JSONList& other) {
        if (other.inArena()) {
            view = other.view;
            view.arena &= ~borrowedBit;
            arena()->retain();
        } else {
            new (&list) QList<T>(other.list);
        }
    }
    JSONList(JSONList&& other) noexcept { relocate(other); }
    ~JSONList() { drop(); }

    JSONList& operator=(const JSONList& other) {
        if (this != &other) {
            JSONList copy(other);
            drop();
            relocate(copy);
        }
        return *this;
    }
    JSONList& operator=(JSONList&& other) noexcept {
        if (this != &other) {
            drop();
            relocate(other);
        }
        return *this;
    }

    // Reading.
    qsizetype size() const { return inArena() ? view.count : list.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    const T* constData() const { return inArena() ? view.items : list.constData(); }
    const T* data() const { return constData(); }
    const T* begin() const { return constData(); }
    const T* end() const { return constData() + size(); }
    const T* cbegin() const { return begin(); }
    const T* cend() const { return end(); }
    const T* constBegin() const { return begin(); }
    const T* constEnd() const { return end(); }
    const T& operator[](qsizetype i) const { return constData()[i]; }
    const T& at(qsizetype i) const { return constData()[i]; }
    const T& first() const { return *begin(); }
    const T& last() const { return end()[-1]; }

    friend bool operator==(const JSONList& a, const JSONList& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

    // Writing.
    T* data() { return own().data(); }
    T* begin() { return own().data(); }
    T* end() { return begin() + size(); }
    T& operator[](qsizetype i) { return own()[i]; }
    void append(const T& x) { own().append(x); }
    void append(T&& x) { own().append(std::move(x)); }
    void append(const JSONList& other) {
        QList<T>& mine = own();
        // Grown by at least half again: a list built from many small ones is not copied once per append.
        const qsizetype needed = mine.size() + other.size();
        if (needed > mine.capacity()) mine.reserve(qMax(needed, mine.capacity() + mine.capacity() / 2));
        for (const T& x : other)
            mine.append(x);
    }
    void push_back(const T& x) { append(x); }
    void push_back(T&& x) { append(std::move(x)); }
    void removeAt(qsizetype i) { own().removeAt(i); }
    template <class Predicate> qsizetype removeIf(Predicate drop) { return own().removeIf(drop); }
    void reserve(qsizetype n) { own().reserve(n); }
    void clear() { *this = JSONList(); }
    JSONList& operator<<(const T& x) {
        append(x);
        return *this;
    }
    JSONList& operator<<(T&& x) {
        append(std::move(x));
        return *this;
    }
    JSONList& operator<<(const JSONList& other) {
        append(other);
        return *this;
    }

private:
    friend class JSONParser;

    // The first word tells the two apart: a Qt list begins with its block's address, never odd.
    static constexpr std::uintptr_t arenaBit = 1, borrowedBit = 2;
    struct View {
        std::uintptr_t arena; // the arena's address with arenaBit, and borrowedBit inside the arena
        const T* items;
        qsizetype count;
    };
    union {
        QList<T> list;
        View view;
    };
    static_assert(sizeof(QList<T>) == sizeof(View));

    bool inArena() const {
        std::uintptr_t word;
        std::memcpy(&word, static_cast<const void*>(this), sizeof word);
        return word & arenaBit;
    }
    JSONArena* arena() const { return reinterpret_cast<JSONArena*>(view.arena & ~(arenaBit | borrowedBit)); }

    // An empty list becomes one of the arena's, borrowed: the parser builds them and hands the arena's count
    // to the outermost.
    void borrow(JSONArena* arena, const T* items, qsizetype count) {
        list.~QList<T>();
        view.arena = reinterpret_cast<std::uintptr_t>(arena) | arenaBit | borrowedBit;
        view.items = items;
        view.count = count;
    }
    void holdArena() { view.arena &= ~borrowedBit; }

    void drop() noexcept {
        if (!inArena())
            list.~QList<T>();
        else if (!(view.arena & borrowedBit))
            arena()->release();
    }

    // Both forms are relocatable: a list moves by its bytes, leaving the source empty.
    void relocate(JSONList& other) noexcept {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof *this);
        new (&other.list) QList<T>();
    }

    QList<T>& own() {
        if (inArena()) {
            QList<T> copy(view.items, view.items + view.count);
            drop();
            new (&list) QList<T>(std::move(copy));
        }
        return list;
    }
};
