#pragma once
// A ring of fixed capacity between one producer and one consumer, wait-free
// on both sides: each side writes only its own index (an atomic) and reads
// the other's. Neither side ever blocks; a full ring refuses legen, an empty
// one gives nothing, and the caller decides how to wait. The consumer may
// change threads (the run's thread between chains, the motion worker during
// one) as long as the handover itself orders them (starting and joining the
// worker does).

#include <array>
#include <atomic>
#include <cstddef>

template <typename T, size_t N>
class TKernRing {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "a power of two");

 public:
  // Producer: false when full (nothing taken).
  bool legen(const T& x) {
    const size_t ende = ende_.load(std::memory_order_relaxed);
    if (ende - anfang_.load(std::memory_order_acquire) == N) return false;
    platz_[ende % N] = x;
    ende_.store(ende + 1, std::memory_order_release);
    return true;
  }
  // Producer: how many it holds (the consumer may take more meanwhile).
  size_t anzahl() const { return ende_.load(std::memory_order_acquire) - anfang_.load(std::memory_order_acquire); }

  // Consumer: the first entry, or nullptr when empty. Valid until weg().
  const T* vorne() const {
    const size_t anfang = anfang_.load(std::memory_order_relaxed);
    if (anfang == ende_.load(std::memory_order_acquire)) return nullptr;
    return &platz_[anfang % N];
  }
  // Consumer: drops the first entry; only after vorne() gave one.
  void weg() { anfang_.store(anfang_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  std::array<T, N> platz_{};
  alignas(64) std::atomic<size_t> anfang_{0};  // written by the consumer
  alignas(64) std::atomic<size_t> ende_{0};    // written by the producer
};
