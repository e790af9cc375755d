#pragma once
// The posted messages of one thread, oldest first, in a ring that is allocated once and grows
// only when it is full. The output device posts a message for every block it has played, so a
// queue that allocated as it went would allocate all the time sound plays.
#include <cstddef>
#include <utility>
#include <vector>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

template <typename T> class MessageRing {
public:
    explicit MessageRing(std::size_t capacity = 256) : FSlots(capacity) {}

    bool empty() const { return FCount == 0; }
    std::size_t size() const { return FCount; }

    T& front() { return FSlots[FHead]; }
    T& at(std::size_t i) { return FSlots[Slot(i)]; }

    void push_back(const T& item) {
        if (FCount == FSlots.size())
            Grow();
        FSlots[Slot(FCount)] = item;
        ++FCount;
    }

    void pop_front() {
        FHead = Slot(1);
        --FCount;
    }

    // Removes the i-th item, keeping the order of the others.
    void erase(std::size_t i) {
        for (; i + 1 < FCount; ++i)
            FSlots[Slot(i)] = std::move(FSlots[Slot(i + 1)]);
        --FCount;
    }

    template <typename Pred> void erase_if(Pred pred) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < FCount; ++i)
            if (!pred(FSlots[Slot(i)]))
                FSlots[Slot(kept++)] = std::move(FSlots[Slot(i)]);
        FCount = kept;
    }

private:
    std::size_t Slot(std::size_t i) const { return (FHead + i) % FSlots.size(); }

    void Grow() {
        std::vector<T> wider(FSlots.size() * 2);
        for (std::size_t i = 0; i < FCount; ++i)
            wider[i] = std::move(FSlots[Slot(i)]);
        FSlots = std::move(wider);
        FHead = 0;
    }

    std::vector<T> FSlots;
    std::size_t FHead = 0;
    std::size_t FCount = 0;
};

} // namespace wavemix
