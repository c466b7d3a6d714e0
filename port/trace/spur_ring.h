#pragma once
// A bounded ring buffer for one producer and one consumer thread, without
// locks, system calls or allocation after construction. The producer is the
// step loop: a push is a few plain stores and one release store. A full ring
// refuses the push instead of waiting, so the producer never blocks.
//
// "One producer" means one at a time: the threads that take turns producing
// must hand over with a happens-before edge (thread start and join do).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T>
class TSpurRing {
 public:
  // Capacity: the next power of two at or above kapazitaet (at least 2). The
  // slots are written once here, so their pages are in memory before the
  // first push.
  explicit TSpurRing(size_t kapazitaet) : puffer_(aufrunden(kapazitaet)), maske_(puffer_.size() - 1) {}

  size_t kapazitaet() const { return puffer_.size(); }
  // Whether the consumer has taken everything pushed so far (either side).
  bool leer() const { return schwanz_.load(std::memory_order_acquire) == kopf_.load(std::memory_order_acquire); }

  // Producer side. False when the ring is full; the element is not stored.
  bool ablegen(const T& e) { return ablegen(&e, 1); }

  // Stores all n elements or none.
  bool ablegen(const T* e, size_t n) {
    const uint64_t kopf = kopf_.load(std::memory_order_relaxed);
    if (kopf + n - schwanzGesehen_ > puffer_.size()) {
      schwanzGesehen_ = schwanz_.load(std::memory_order_acquire);
      if (kopf + n - schwanzGesehen_ > puffer_.size()) return false;
    }
    for (size_t i = 0; i < n; ++i) puffer_[(kopf + i) & maske_] = e[i];
    kopf_.store(kopf + n, std::memory_order_release);
    return true;
  }

  // Consumer side: moves up to n elements into ziel; returns how many.
  size_t entnehmen(T* ziel, size_t n) {
    const uint64_t schwanz = schwanz_.load(std::memory_order_relaxed);
    const uint64_t kopf = kopf_.load(std::memory_order_acquire);
    const uint64_t da = kopf - schwanz;
    if (da < n) n = static_cast<size_t>(da);
    for (size_t i = 0; i < n; ++i) ziel[i] = puffer_[(schwanz + i) & maske_];
    schwanz_.store(schwanz + n, std::memory_order_release);
    return n;
  }

 private:
  static size_t aufrunden(size_t n) {
    size_t k = 2;
    while (k < n) k *= 2;
    return k;
  }

  // Producer and consumer indexes on cache lines of their own, so that the
  // two threads do not pull one line back and forth on every element.
  static constexpr size_t kZeile = 64;
  std::vector<T> puffer_;
  const uint64_t maske_;
  alignas(kZeile) std::atomic<uint64_t> kopf_{0};      // written by the producer
  uint64_t schwanzGesehen_ = 0;                         // producer's last look at schwanz_
  alignas(kZeile) std::atomic<uint64_t> schwanz_{0};   // written by the consumer
};
