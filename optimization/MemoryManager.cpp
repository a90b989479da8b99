/*
 * Keeps a single process-wide manager that records every calloc'd block with its size and refuses
 * requests that would pass the byte cap. On any failure it frees every recorded block before
 * throwing its message; kr_calloc and kr_free reach it from C.
 */
#include "MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// The failure text lives here so that it stays valid while it is caught.
char failureText[256];

}  // namespace

MemoryManager* MemoryManager::memoryManager = nullptr;

MemoryManager* MemoryManager::getInstance() {
  if (memoryManager == nullptr) {
    memoryManager = new MemoryManager();
  }
  return memoryManager;
}

void MemoryManager::deleteInstance() {
  if (memoryManager != nullptr) {
    memoryManager->freeAll();
    delete memoryManager;
    memoryManager = nullptr;
  }
}

void* MemoryManager::safeCalloc(int count, int size) {
  // In 64 bits, so that a large request cannot wrap around below the cap.
  int64_t requested = static_cast<int64_t>(count) * static_cast<int64_t>(size);
  // The cap counts bytes already in use: with cap 1000 and 900 in use, 10 × 20 = 200 bytes gives
  // 1100 and fails. With the default cap 0 only zero-byte requests pass.
  if (count < 0 || size < 0 || bytesInUse + requested > maxHeapSize) {
    std::snprintf(failureText, sizeof(failureText), "Memory limit exceeded [requested %ld bytes, max %ld bytes]!",
                  static_cast<long>(bytesInUse + requested), static_cast<long>(maxHeapSize));
    // Every earlier block is freed too, so pointers handed out before this failure are no longer
    // valid.
    freeAll();
    throw static_cast<const char*>(failureText);
  }
  void* block = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
  if (block == nullptr) {
    std::snprintf(failureText, sizeof(failureText), "Memory allocation failed [requested %ld bytes]!",
                  static_cast<long>(bytesInUse + requested));
    freeAll();
    throw static_cast<const char*>(failureText);
  }
  blocks.push_back(new ManagedCalloc{block, requested});
  bytesInUse += requested;
  return block;
}

void MemoryManager::safeFree(void* block) {
  // Linear search through the records; an address not recorded is only reported.
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if ((*it)->address == block) {
      bytesInUse -= (*it)->bytes;
      delete *it;
      blocks.erase(it);
      std::free(block);
      return;
    }
  }
  std::cout << "Can't free memory, location [" << block << "] not managed." << std::endl;
}

void MemoryManager::freeAll() {
  for (ManagedCalloc* record : blocks) {
    std::free(record->address);
    bytesInUse -= record->bytes;
    delete record;
  }
  // Each freed record's size has been subtracted, so any remainder is reported.
  if (bytesInUse != 0) {
    std::cout << "There is memory leak [" << bytesInUse << "]!" << std::endl;
  }
  blocks.clear();
}

extern "C" void* kr_calloc(int count, int size) {
  return MemoryManager::getInstance()->safeCalloc(count, size);
}

extern "C" void kr_free(void* block) {
  MemoryManager::getInstance()->safeFree(block);
}
