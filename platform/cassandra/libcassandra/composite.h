// Values of Cassandra's CompositeType: each component is a two-byte big-endian
// length, the component's bytes and an end-of-component byte (0).
#pragma once

#include <cstdint>
#include <string>

namespace libcassandra {

class CompositeBuilder {
public:
  // Throws CompositeException for a component longer than 65535 bytes.
  CompositeBuilder& add(const std::string& bytes);
  CompositeBuilder& add(int64_t value);  // as LongType: eight bytes
  const std::string& to_string() const { return m_bytes; }

private:
  std::string m_bytes;
};

// A cursor over the components of a composite value.
class CompositeReader {
public:
  CompositeReader() = default;
  explicit CompositeReader(const std::string& bytes) : m_bytes(bytes) {}

  void set(const std::string& bytes);  // replaces the value, back on the first component
  // Each read takes the next component; CompositeException when none is left,
  // the value is malformed, or (for the integer) the component is not 8 bytes.
  // A failed read leaves the cursor where it was.
  void read(std::string& component);
  void read(int64_t& component);
  void move_to_first() { m_position = 0; }

private:
  size_t NextComponent(std::string& component) const;

  std::string m_bytes;
  size_t m_position = 0;
};

}  // namespace libcassandra
