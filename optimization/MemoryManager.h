#ifndef KORVEL_OPTIMIZATION_MEMORYMANAGER_H
#define KORVEL_OPTIMIZATION_MEMORYMANAGER_H

#include <cstdint>
#include <vector>

/// One live block of the memory manager.
struct ManagedCalloc {
  void* address;
  int64_t bytes;
};

/// Process-wide guard of calloc-style allocations with a byte cap. Every
/// estimation arms it (setMaxHeapSize) and clears it (deleteInstance).
/// Failures are thrown as plain character strings that stay valid while
/// they are caught.
class MemoryManager {
public:
  /// The instance, created with a cap of 0 when there is none.
  static MemoryManager* getInstance();
  /// Frees every block and deletes the instance, when one exists.
  static void deleteInstance();

  void setMaxHeapSize(long bytes) { maxHeapSize = bytes; }
  /// calloc(count, size) within the cap; the block stays recorded until safeFree.
  void* safeCalloc(int count, int size);
  /// Frees a block this manager allocated; other addresses are reported and left alone.
  void safeFree(void* block);
  /// Frees every recorded block.
  void freeAll();

  int64_t getMaxHeapSize() const { return maxHeapSize; }
  int64_t getBytesInUse() const { return bytesInUse; }

  static MemoryManager* memoryManager;

private:
  MemoryManager() = default;
  ~MemoryManager() = default;

  int64_t maxHeapSize = 0;
  std::vector<ManagedCalloc*> blocks;
  int64_t bytesInUse = 0;
};

extern "C" {
/// calloc through the process's memory manager (created with cap 0 when absent).
__attribute__((visibility("default"))) void* kr_calloc(int count, int size);
/// free through the process's memory manager.
__attribute__((visibility("default"))) void kr_free(void* block);
}

#endif
