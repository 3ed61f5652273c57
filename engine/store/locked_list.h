// A lock-guarded, growable list of owned entries: a mailbox keeps its messages in one, so that
// SMTP sessions can append while POP3 sessions and the exports read. Every operation takes the
// list's lock for its whole step.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace marrowin {

template <typename T>
class LockedList {
  public:
    static constexpr size_t kDefaultCapacity = 8;

    explicit LockedList(size_t capacity = kDefaultCapacity) { allocate(capacity); }
    ~LockedList() { destroyEntries(); }
    LockedList(const LockedList&) = delete;
    LockedList& operator=(const LockedList&) = delete;

    // Takes the entry; a full list doubles its capacity first.
    void append(T entry) {
        std::lock_guard lock(mutex_);
        if (count_ == capacity_) grow();
        slots_[count_] = std::make_unique<T>(std::move(entry));
        ++count_;
    }

    // Destroys every entry and starts over, empty, with the given capacity.
    void reset(size_t capacity = kDefaultCapacity) {
        std::lock_guard lock(mutex_);
        destroyEntries();
        allocate(capacity);
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    size_t capacity() const {
        std::lock_guard lock(mutex_);
        return capacity_;
    }

    // Calls fn(entry, index) for every entry in order, under the lock. fn must not call the list
    // (its lock is held); it may change the entry itself.
    template <typename Fn>
    void forEach(Fn&& fn) {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < count_; ++i) fn(*slots_[i], i);
    }

    template <typename Fn>
    void forEach(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < count_; ++i) fn(static_cast<const T&>(*slots_[i]), i);
    }

    // Calls fn(entry) for entry i under the lock; false (and no call) if there is no entry i. As
    // for forEach, fn must not call the list.
    template <typename Fn>
    bool visit(size_t i, Fn&& fn) {
        std::lock_guard lock(mutex_);
        if (i >= count_) return false;
        fn(*slots_[i]);
        return true;
    }

    template <typename Fn>
    bool visit(size_t i, Fn&& fn) const {
        std::lock_guard lock(mutex_);
        if (i >= count_) return false;
        fn(static_cast<const T&>(*slots_[i]));
        return true;
    }

    // Copies of every entry, in order, taken under the lock.
    std::vector<T> copyEntries() const {
        std::lock_guard lock(mutex_);
        std::vector<T> copies;
        copies.reserve(count_);
        for (size_t i = 0; i < count_; ++i) copies.push_back(*slots_[i]);
        return copies;
    }

  private:
    void allocate(size_t capacity) {
        capacity_ = capacity == 0 ? 1 : capacity;
        slots_ = std::vector<std::unique_ptr<T>>(capacity_);
        count_ = 0;
    }

    // Called with the lock held.
    void grow() {
        capacity_ *= 2;
        slots_.resize(capacity_);
    }

    // In order, first to last.
    void destroyEntries() {
        for (size_t i = 0; i < count_; ++i) slots_[i].reset();
        count_ = 0;
    }

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<T>> slots_;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

}  // namespace marrowin
