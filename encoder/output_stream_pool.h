// Append-only memory pools for the archive's command streams.
//
// A stream's length is unknown until the engine has scanned the whole target,
// and the streams go to the archive one after another, so each is collected
// in fixed-size blocks (appending never moves what is stored) and written in
// one go at the end.
//
// An element that cannot be stored because a block allocation failed makes
// the archive undecodable; `failed` records that and, unlike the rest of the
// pool's state, survives the flush so that the job can report the failure.
#pragma once
#include <cstdint>
#include <new>
#include <vector>

#include "common/platform/binary_file.h"

namespace plenvok {

template <typename Element, uint32_t BlockCapacity>
struct _encoding_mem_alloc_and_store_pool_ {
  uint8_t failed = 0;
  uint8_t elementSize = sizeof(Element);
  uint32_t blockCapacity = BlockCapacity;
  uint32_t blockLimit = BlockCapacity;
  uint32_t count = 0;
  Element* current = nullptr;
  Element* spare = nullptr;
  std::vector<Element*> blocks;

  _encoding_mem_alloc_and_store_pool_() {
    current = allocateBlock();
    if (!current) failed = 1;
    blocks.push_back(current);  // recorded even when null, as the first block
  }
  virtual ~_encoding_mem_alloc_and_store_pool_() {
    if (blockLimit != 0) release();
  }
  _encoding_mem_alloc_and_store_pool_(const _encoding_mem_alloc_and_store_pool_&) = delete;
  _encoding_mem_alloc_and_store_pool_& operator=(const _encoding_mem_alloc_and_store_pool_&) = delete;

  void append(Element value) {
    if (count == blockLimit || current == nullptr) {
      spare = allocateBlock();
      if (!spare) {
        failed = 1;
        return;
      }
      blocks.push_back(spare);
      current = spare;
      current[0] = value;
      count = 1;
      return;
    }
    current[count++] = value;
  }

  // Four bytes at once (byte pools: an escaped length code).
  void append4(const uint8_t bytes[4]) {
    static_assert(sizeof(Element) == 1);
    if (current != nullptr && count + 4 < blockLimit) {
      for (int i = 0; i < 4; ++i) current[count + i] = bytes[i];
      count += 4;
    } else {
      for (int i = 0; i < 4; ++i) append(bytes[i]);
    }
  }

  uint64_t byteLength() const {
    if (blocks.empty()) return 0;
    return uint64_t(elementSize) * ((blocks.size() - 1) * uint64_t(blockCapacity) + count);
  }

  // Writes the u32 byte length and the elements, then releases the blocks.
  // Returns false when a write failed. An empty pool (already flushed) writes nothing.
  bool flush(BinaryFile& out) {
    if (blocks.empty()) return true;
    const uint32_t length = static_cast<uint32_t>(byteLength());
    const uint8_t le[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    bool ok = out.write(le, 4);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) ok = ok && writeElements(out, blocks[i], blockCapacity);
    ok = ok && writeElements(out, blocks.back(), count);
    const uint8_t lost = failed;
    release();
    failed = lost;
    return ok;
  }

 private:
  static Element* allocateBlock() { return new (std::nothrow) Element[BlockCapacity]; }

  // Elements are stored in memory order; this code only runs on little-endian machines.
  static bool writeElements(BinaryFile& out, const Element* block, uint32_t n) {
    if (n == 0) return true;
    if (block == nullptr) return false;
    return out.write(block, size_t(n) * sizeof(Element));
  }

  void release() {
    for (Element* b : blocks) delete[] b;
    blocks.clear();
    current = spare = nullptr;
    failed = 0;
    blockLimit = 0;
    count = 0;
  }
};

using BytePool = _encoding_mem_alloc_and_store_pool_<unsigned char, 655360>;
using WordPool = _encoding_mem_alloc_and_store_pool_<unsigned int, 65536>;
using FlagWordPool = _encoding_mem_alloc_and_store_pool_<unsigned long long, 32768>;

static_assert(sizeof(unsigned int) == 4 && sizeof(unsigned long long) == 8);

}  // namespace plenvok
