/*
 * Packs values into a composite byte string and walks such a string back one component at a time.
 * Integers pass through serializeLong and deserializeLong and are otherwise ordinary components.
 * Parsing is const and returns the next position; the read overloads decide when to commit it.
 */
#include "libcassandra/composite.h"

#include "libcassandra/exceptions.h"
#include "libcassandra/util.h"

namespace libcassandra {

CompositeBuilder& CompositeBuilder::add(const std::string& bytes) {
  if (bytes.size() > 0xffff)
    throw CompositeException("composite component longer than 65535 bytes");
  // High byte first: a 300-byte component gets the length bytes 0x01 0x2c.
  m_bytes.push_back(static_cast<char>(bytes.size() >> 8));
  m_bytes.push_back(static_cast<char>(bytes.size() & 0xff));
  m_bytes += bytes;
  m_bytes.push_back('\0');
  return *this;
}

CompositeBuilder& CompositeBuilder::add(int64_t value) { return add(serializeLong(value)); }

void CompositeReader::set(const std::string& bytes) {
  m_bytes = bytes;
  m_position = 0;
}

size_t CompositeReader::NextComponent(std::string& component) const {
  if (m_position >= m_bytes.size()) throw CompositeException("no more components in the composite value");
  if (m_bytes.size() - m_position < 2) throw CompositeException("malformed composite value");
  // The unsigned casts keep a length byte of 0x80 or more from sign-extending where char is
  // signed.
  size_t length = (static_cast<unsigned char>(m_bytes[m_position]) << 8) |
                  static_cast<unsigned char>(m_bytes[m_position + 1]);
  // Two length bytes, the component and its end-of-component byte.
  if (m_bytes.size() - m_position - 2 < length + 1) throw CompositeException("malformed composite value");
  component.assign(m_bytes, m_position + 2, length);
  // A 3-byte component at position 0 gives 6, where the next length starts.
  return m_position + 2 + length + 1;
}

void CompositeReader::read(std::string& component) {
  std::string bytes;
  m_position = NextComponent(bytes);
  component.swap(bytes);
}

void CompositeReader::read(int64_t& component) {
  std::string bytes;
  size_t next = NextComponent(bytes);
  if (bytes.size() != 8) throw CompositeException("composite component is not a 64-bit integer");
  component = deserializeLong(bytes);
  // Committed after the width check, so a component refused here can still be read as a string.
  m_position = next;
}

}  // namespace libcassandra
