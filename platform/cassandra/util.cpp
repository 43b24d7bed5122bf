/*
 * Converts 64-bit integers to and from big-endian byte strings, and holds the process-wide default
 * consistency levels in atomics, so threads can read and set them without a lock.
 */
#include "libcassandra/util.h"

#include <atomic>

namespace libcassandra {

using org::apache::cassandra::ConsistencyLevel;

namespace {
std::atomic<ConsistencyLevel::type> s_readLevel{ConsistencyLevel::ONE};
std::atomic<ConsistencyLevel::type> s_writeLevel{ConsistencyLevel::ONE};
}  // namespace

std::string serializeLong(int64_t value) {
  std::string bytes(8, '\0');
  uint64_t bits = static_cast<uint64_t>(value);
  // Fills from the last byte backwards: 258 ends in 01 02, and -1 becomes eight FF bytes.
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<char>(bits & 0xff);
    bits >>= 8;
  }
  return bytes;
}

int64_t deserializeLong(const std::string& bytes) {
  size_t width = bytes.size() < 8 ? bytes.size() : 8;
  if (width == 0) return 0;
  // Short input is sign-extended from its first byte: FF gives -1, 00 FF gives 255. Bytes after
  // the eighth are ignored.
  uint64_t bits = static_cast<unsigned char>(bytes[0]) & 0x80 ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < width; ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<int64_t>(bits);
}

ConsistencyLevel::type get_default_read_consistency_level() { return s_readLevel.load(); }
ConsistencyLevel::type get_default_write_consistency_level() { return s_writeLevel.load(); }
void set_default_read_consistency_level(ConsistencyLevel::type level) { s_readLevel.store(level); }
void set_default_write_consistency_level(ConsistencyLevel::type level) { s_writeLevel.store(level); }

}  // namespace libcassandra
