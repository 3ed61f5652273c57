// A lock-guarded, growable list of owned entries, each with one removal mark. Mailboxes keep
// their messages in one, POP3 sessions their private copies and the POP-before-SMTP logins,
// SMTP sessions their recipients.
//
// Every operation takes the list's lock. The lock is re-entrant, so a compound step (look,
// mark, purge, append) can run atomically inside withLock() and still call the operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace marrowin {

template <typename T>
class MarkedList {
  public:
    static constexpr size_t kDefaultCapacity = 8;

    explicit MarkedList(size_t capacity = kDefaultCapacity) { allocate(capacity); }
    ~MarkedList() { destroyEntries(); }
    MarkedList(const MarkedList&) = delete;
    MarkedList& operator=(const MarkedList&) = delete;

    // Takes the entry; a full list doubles its capacity first. The new entry is unmarked.
    void append(T entry) {
        std::lock_guard lock(mutex_);
        if (count_ == capacity_) grow();
        slots_[count_] = std::make_unique<T>(std::move(entry));
        marks_[count_] = 0;
        ++count_;
    }

    // Marks entry i for removal; an index at or past the end is ignored.
    void mark(size_t i) {
        std::lock_guard lock(mutex_);
        if (i < count_) marks_[i] = 1;
    }

    bool isMarked(size_t i) const {
        std::lock_guard lock(mutex_);
        return i < count_ && marks_[i] != 0;
    }

    // Destroys the marked entries; the others close up in their order. Returns the new count.
    size_t purgeMarked() {
        std::lock_guard lock(mutex_);
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
            if (marks_[i]) {
                slots_[i].reset();
                marks_[i] = 0;
                continue;
            }
            if (kept != i) slots_[kept] = std::move(slots_[i]);
            ++kept;
        }
        count_ = kept;
        return count_;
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

    // Calls fn(entry, index) for every entry in order, under the lock. fn must not append or
    // purge (the list would change under the loop); it may mark and change the entry itself.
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

    // Calls fn(entry) for entry i under the lock; false (and no call) if there is no entry i.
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

    // Runs fn(*this) with the lock held, so that several operations form one step.
    template <typename Fn>
    decltype(auto) withLock(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(*this);
    }

  private:
    void allocate(size_t capacity) {
        capacity_ = capacity == 0 ? 1 : capacity;
        slots_ = std::vector<std::unique_ptr<T>>(capacity_);
        marks_ = std::vector<uint8_t>(capacity_, 0);
        count_ = 0;
    }

    void grow() {
        std::lock_guard lock(mutex_);  // already held by append; re-entered on purpose
        size_t capacity = capacity_ * 2;
        slots_.resize(capacity);
        marks_.resize(capacity, 0);
        capacity_ = capacity;
    }

    // Marked entries go first, then the rest in order.
    void destroyEntries() {
        for (size_t i = 0; i < count_; ++i)
            if (marks_[i]) slots_[i].reset();
        for (size_t i = 0; i < count_; ++i) slots_[i].reset();
        count_ = 0;
    }

    mutable std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<T>> slots_;
    std::vector<uint8_t> marks_;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

}  // namespace marrowin
