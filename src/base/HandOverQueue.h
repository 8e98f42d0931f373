#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Hands filled items from a producing thread to a consuming one. At most `capacity` items wait
// at a time (the producer waits for room), and the consumer hands each item back empty to be
// filled again, so memory stays a few items and their buffers stop allocating once grown.
template <typename T>
class HandOverQueue
{
public:
    explicit HandOverQueue(size_t capacity) : m_capacity(capacity) {}

    // Producer: an item handed back, or a new one. The caller clears what it needs cleared.
    std::unique_ptr<T> spare()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                std::unique_ptr<T> item = std::move(m_spare.back());
                m_spare.pop_back();
                return item;
            }
        }
        return std::make_unique<T>();
    }
    // Producer: waits for room, then hands the item over; false once the consumer stopped.
    bool push(std::unique_ptr<T> item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready.size() < m_capacity || m_stopped; });
        if (m_stopped)
            return false;
        m_ready.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }
    // Producer: nothing more comes.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
    }
    bool stopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

    // Consumer: the next item; nullptr once the producer finished and every item was taken.
    std::unique_ptr<T> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        if (m_ready.empty())
            return nullptr;
        std::unique_ptr<T> item = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return item;
    }
    // Consumer: an item taken and used, for the producer to fill again.
    void giveBack(std::unique_ptr<T> item)
    {
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(item));
    }
    // Consumer: wants no more; a waiting or later push() gives false.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<T>> m_ready;
    std::vector<std::unique_ptr<T>> m_spare;
    bool m_stopped = false;
    bool m_finished = false;
};
