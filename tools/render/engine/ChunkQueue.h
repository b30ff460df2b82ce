#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

namespace render
{

/** A fixed-capacity blocking queue of pointers handed between the reader, processing and
    writer threads. Nothing is allocated after construction. close() wakes every waiter and
    makes every later pop() fail, which is how a failing thread stops the others. */
template <typename T>
class ChunkQueue
{
public:
    explicit ChunkQueue (size_t capacity) : slots (capacity) {}

    /** Waits for room; false if the queue was closed. */
    bool push (T* item)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return closed || count < slots.size(); });

        if (closed)
            return false;

        slots[(head + count) % slots.size()] = item;
        ++count;
        changed.notify_all();
        return true;
    }

    /** Waits for an item; false if the queue was closed. */
    bool pop (T*& item)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return closed || count > 0; });

        if (closed)
            return false;

        item = slots[head];
        head = (head + 1) % slots.size();
        --count;
        changed.notify_all();
        return true;
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        closed = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<T*> slots;
    size_t head = 0, count = 0;
    bool closed = false;
};

} // namespace render
