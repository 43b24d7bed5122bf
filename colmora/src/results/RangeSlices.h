// The Lua classes "RangeSlices" and "SuperRangeSlices": the rows of a key
// range, walked with a generic for:
//
//   for key, columns in slices:Iterator() do ... end
//
// Each step gives the row key (all its bytes, or for a "RangeSlices" made
// with number keys the key decoded as a LongType integer) and a new table of
// the row's "Column" (or "CassandraSuperColumn") objects. Every call of
// Iterator starts a fresh walk; walks may run side by side. The iteration
// state references its object, so a walk over a temporary object keeps the
// rows alive to its end.
#pragma once

#include <libcassandra/cassandra.h>
#include <luagate.h>

namespace Colmora {

class RangeSlices : public LuaGate::RawObjectWithProperties<RangeSlices, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  struct RangeSlicesIterator {
    const RangeSlices* slices;
    bool m_number_keys;
    size_t current;
    size_t end;
  };

  explicit RangeSlices(lua_State* L) {}
  virtual ~RangeSlices() = default;

  void SetData(libcassandra::RangeSliceRows rows) { m_data = std::move(rows); }
  void SetNumberKeys(bool numberKeys) { m_number_keys = numberKeys; }

  int Iterator(lua_State* L);
  static int cassandra_range_slices_iterate(lua_State* L);

private:
  libcassandra::RangeSliceRows m_data;
  bool m_number_keys = false;
};

class SuperRangeSlices : public LuaGate::RawObjectWithProperties<SuperRangeSlices, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  struct SuperRangeSlicesIterator {
    const SuperRangeSlices* slices;
    size_t current;
    size_t end;
  };

  explicit SuperRangeSlices(lua_State* L) {}
  virtual ~SuperRangeSlices() = default;

  void SetData(libcassandra::SuperRangeSliceRows rows) { m_data = std::move(rows); }

  int Iterator(lua_State* L);
  static int cassandra_super_range_slices_iterate(lua_State* L);

private:
  libcassandra::SuperRangeSliceRows m_data;
};

}  // namespace Colmora
