-- The Cassandra module seen from Lua, end to end against the in-memory
-- Cassandra server (which refuses the level ANY on reads: that shows which
-- level a read sent).
local Peer = require "cassandra_peer"
local colmora = require "colmora"

local ONE_BYTES = "\0\0\0\0\0\0\0\1"
local ANY = 6

local FIXTURE = { keyspaces = { {
  name = "Shop",
  column_families = {
    { name = "Things", rows = {
      { key = "conv", columns = { { 1, "int one" }, { "1", "text one" }, { -1, "minus one" }, { 5, "int five" } } },
      { key = "ann", columns = { name = "Ann", age = 31, pair = { "x", 2 } } },
      { key = "wide", columns = { a = "1", b = "2", c = "3", d = "4" } },
      { key = 7, columns = { seven = "7" } },
    } },
    { name = "TextKeys", rows = { { key = "100", columns = { v = "a" } }, { key = "200", columns = { v = "b" } } } },
    { name = "Numbered", rows = {
      { key = 1, columns = { v = "one" } }, { key = 2, columns = { v = "two" } }, { key = 3, columns = { v = "three" } },
    } },
    { name = "People", comparator_type = "UTF8Type",
      column_metadata = { { name = "age", validation_class = "LongType", index_name = "age_idx" },
                          { name = "town", validation_class = "UTF8Type", index_name = "town_idx" },
                          { name = "kind", validation_class = "UTF8Type", index_name = "kind_idx" } },
      rows = {
        { key = "p1", columns = { age = 17, town = "St. Ives, Cornwall", kind = "person" } },
        { key = "p2", columns = { age = 18, town = "Bath", kind = "person" } },
        { key = "p3", columns = { age = 40, town = "Bath", kind = "person" } },
        { key = "p\0x", columns = { age = 50, town = "Zero", kind = "person" } },
      } },
    { name = "Groups", column_type = "Super", rows = {
      { key = "g1", super_columns = { { "a\0b", { { "x\0one", "1" }, { "x\0two", "2" } } }, { "plain", { k = "v" } } } },
      { key = "g2", super_columns = { { "other", { k = "w" } } } },
    } },
  } } } }

describe("colmora", function()
  local peer, conn

  setup(function()
    peer = Peer.start(FIXTURE, "Spec Cluster")
    assert.is_true(colmora.seed("127.0.0.1", peer.port))
    conn = colmora.CassandraConnection(nil, "Shop")
  end)
  teardown(function() peer:stop() end)

  describe("module", function()
    it("exports the six level constants and the nine classes", function()
      local levels = { ONE = 1, QUORUM = 2, LOCAL_QUORUM = 3, EACH_QUORUM = 4, ALL = 5, ANY = 6 }
      for name, value in pairs(levels) do assert.equal(value, colmora["CONSISTENCY_LEVEL_" .. name]) end
      for _, class in ipairs({ "CassandraConnection", "KeyspaceDefinition", "ColumnFamilyDefinition",
                               "ColumnDefinition", "Column", "CassandraSuperColumn", "RangeSlices",
                               "SuperRangeSlices", "Composite" }) do
        assert.is_table(colmora[class], class)
      end
      assert.equal("userdata", type(colmora.__dummy_userdata))
    end)

    it("seeds pools softly", function()
      local message = "to seed you must provide host and port of a cassandra instance"
      for _, args in ipairs({ { "127.0.0.1" }, { nil, 9160 }, { {}, 9160 }, { "127.0.0.1", "x" } }) do
        local ok, err = colmora.seed(args[1], args[2])
        assert.is_nil(ok)
        assert.equal(message, err)
      end
      local ok, err = colmora.seed("127.0.0.1", 0, "bad")
      assert.is_nil(ok)
      assert.matches("127.0.0.1:0", err, 1, true)
      -- a pool name that is not a string seeds the default pool
      assert.is_true(colmora.seed("127.0.0.1", peer.port, 5))
      assert.is_true(colmora.seed("127.0.0.1", tostring(peer.port), "named"))
      assert.equal("Spec Cluster", colmora.CassandraConnection(nil, "Shop", "named"):GetClusterName())
    end)

    it("composes values that Composite reads back", function()
      local c = colmora.Composite(colmora.compose("text", 42, "a\0b"))
      assert.equal("text", c:GetString())
      assert.equal(42, c:GetNumber())
      assert.equal("a\0b", c:GetString())
      local none, why = c:GetString()
      assert.is_nil(none)
      assert.is_string(why)
      c:MoveToFirst()
      assert.equal("text", c:GetString())
      assert.equal(42, c:GetNumber())
      assert.is_nil(c:GetNumber()) -- three bytes are no integer...
      assert.equal("a\0b", c:GetString()) -- ...and a failed read does not move on
      assert.equal("", colmora.compose())
      assert.same({ nil, "unsupported type of parameter: 2" }, { colmora.compose("a", true) })
      assert.has_error(function() colmora.compose(0 / 0) end, "number out of the 64-bit integer range")
      assert.has_error(function() colmora.compose(2 ^ 63) end, "number out of the 64-bit integer range")
    end)
  end)

  describe("CassandraConnection", function()
    it("drops the first argument after the class", function()
      local ok, err = pcall(colmora.CassandraConnection, "Shop")
      assert.is_false(ok)
      assert.matches("bad argument #2 .*string expected, got no value", err)
      assert.equal("Shop", colmora.CassandraConnection:new("ignored", "Shop"):GetCurrentKeyspaceName())
      assert.has_error(function() colmora.CassandraConnection(nil, "NoSuchKeyspace") end)
    end)

    it("describes the cluster", function()
      assert.equal("Spec Cluster", conn:GetClusterName())
      assert.equal("20.1.0", conn:GetServerVersion())
      assert.equal("Shop", conn:GetCurrentKeyspaceName())
    end)

    it("keeps working after Close", function()
      local other = colmora.CassandraConnection(nil, "Shop")
      other:Close()
      assert.equal("Ann", other:GetColumnValue("ann", "Things", "name"))
    end)
  end)

  describe("value conversion", function()
    local cases = {
      { 1, "int one" }, { "1", "text one" }, { 1.9, "int one" }, { -1.5, "minus one" }, { 5, "int five" },
    }
    for _, case in ipairs(cases) do
      it(("reads the column named %s as %q"):format(tostring(case[1]), case[2]), function()
        assert.equal(case[2], conn:GetColumnValue("conv", "Things", case[1]))
      end)
    end

    it("sends numbers as eight bytes and keeps raw names", function()
      assert.equal(ONE_BYTES, conn:GetColumn("conv", "Things", 1).name)
      assert.equal("1", conn:GetColumn("conv", "Things", "1").name)
      assert.equal("7", conn:GetColumnValue(7, "Things", "seven"))
    end)

    it("refuses numbers that are no 64-bit integer", function()
      for _, bad in ipairs({ 0 / 0, 1 / 0, -1 / 0, 2 ^ 63, -2 ^ 64 }) do
        assert.has_error(function() conn:GetColumnValue("conv", "Things", bad) end,
          "number out of the 64-bit integer range")
      end
    end)
  end)

  describe("levels", function()
    local cases = {
      { 0, "Invalid Consistency level" }, { 9, "Invalid Consistency level" }, { 0.5, "Invalid Consistency level" },
      { 0 / 0, "Invalid Consistency level" }, { 7 }, { 8 }, { "2" }, { {} }, { 2 },
    }
    for _, case in ipairs(cases) do
      it(("reads at level %s"):format(tostring(case[1])), function()
        local read = function() return conn:GetColumnValue("ann", "Things", "name", case[1]) end
        if case[2] then
          assert.has_error(read, case[2])
        else
          assert.equal("Ann", read())
        end
      end)
    end

    it("sends the level given: ANY is refused on reads", function()
      local ok, err = pcall(conn.GetColumnValue, conn, "ann", "Things", "name", ANY)
      assert.is_false(ok)
      assert.matches("ANY ConsistencyLevel is only supported for writes", err, 1, true)
    end)
  end)

  describe("single reads", function()
    it("gives nil when nothing is found", function()
      assert.is_nil(conn:GetColumnValue("ann", "Things", "nope"))
      assert.is_nil(conn:GetColumnValue("nobody", "Things", "name"))
      assert.is_nil(conn:GetColumnValueAsNumber("ann", "Things", "nope"))
      assert.is_nil(conn:GetColumnValueAsComposite("ann", "Things", "nope"))
      assert.is_nil(conn:GetColumn("ann", "Things", "nope"))
      assert.is_nil(conn:GetSuperColumn("g1", "Groups", "nope"))
    end)

    it("decodes numbers and composites", function()
      assert.equal(31, conn:GetColumnValueAsNumber("ann", "Things", "age"))
      local pair = conn:GetColumnValueAsComposite("ann", "Things", "pair")
      assert.equal("x", pair:GetString())
      assert.equal(2, pair:GetNumber())
    end)

    -- {arguments after the column family, expected value or error}
    local shapes = {
      { { "name" }, "Ann" },
      { { "name", 2 }, "Ann" },
      { { "name", nil, ANY }, "Ann" }, -- position 6 is not read in this shape
      { { "name", ANY }, "ANY ConsistencyLevel" },
      { { "name", 9 }, "Invalid Consistency level" },
    }
    for _, shape in ipairs(shapes) do
      it(("GetColumn takes the standard shape %d"):format(_), function()
        local args = shape[1]
        local ok, result = pcall(conn.GetColumn, conn, "ann", "Things", args[1], args[2], args[3])
        if shape[2] == "Ann" then
          assert.is_true(ok, result)
          assert.equal("Ann", result.value)
          assert.equal("name", result.name)
        else
          assert.is_false(ok)
          assert.matches(shape[2], result, 1, true)
        end
      end)
    end

    it("GetColumn takes the super column shape with the level at 6", function()
      assert.equal("v", conn:GetColumn("g1", "Groups", "plain", "k").value)
      assert.equal("1", conn:GetColumn("g1", "Groups", "a\0b", "x\0one").value)
      assert.has_error(function() conn:GetColumn("g1", "Groups", "plain", "k", 0) end, "Invalid Consistency level")
      assert.is_false(pcall(conn.GetColumn, conn, "g1", "Groups", "plain", "k", ANY))
    end)

    it("keeps every byte of super column names and their column names", function()
      local super = conn:GetSuperColumn("g1", "Groups", "a\0b")
      assert.equal("a\0b", super.name)
      local columns = super.columns
      assert.equal("1", columns["x\0one"].value)
      assert.equal("2", columns["x\0two"].value)
    end)
  end)

  describe("slices", function()
    local function names(columns)
      local list = {}
      for i, column in ipairs(columns) do list[i] = column.name end
      return list
    end

    -- {predicate, names read from the row "wide"}
    local predicates = {
      { { column_names = { "c", "a", "zz" } }, { "a", "c" } },
      { { column_names = {}, slice_range = { count = 2 } }, { "d", "c" } }, -- reversed by default
      { { slice_range = { start = "b", finish = "c", reversed = false } }, { "b", "c" } },
      { { slice_range = { reversed = "no", count = "3" } }, { "d", "c", "b" } }, -- only a boolean replaces the default
      { { slice_range = { start = "c", reversed = true, count = 1e12 } }, { "c", "b", "a" } }, -- count clamped
    }
    for i, case in ipairs(predicates) do
      it(("reads the predicate %d"):format(i), function()
        assert.same(case[2], names(conn:GetSliceNames("wide", "Things", "", case[1])))
        assert.same(case[2], names(conn:GetSliceRange("wide", "Things", "", case[1])))
      end)
    end

    it("refuses a predicate with neither part before sending", function()
      local message = "column_names and slice_range inside the predicate cannot be both nil"
      assert.has_error(function() conn:GetSliceRange("wide", "Things", "", {}) end, message)
      assert.has_error(function() conn:GetSliceRange("wide", "Things", "", { column_names = {} }) end, message)
      local ok, err = pcall(conn.GetSliceRange, conn, "wide", "Things", "", "nope")
      assert.is_false(ok)
      assert.matches("table expected, got string", err)
    end)

    it("reads predicate fields through metamethods, and raises their errors", function()
      local lazy = setmetatable({}, { __index = function(_, k)
        if k == "slice_range" then return setmetatable({}, { __index = { count = 1, reversed = false } }) end
      end })
      assert.same({ "a" }, names(conn:GetSliceRange("wide", "Things", "", lazy)))
      local failing = setmetatable({}, { __index = function() error("no fields here") end })
      local ok, err = pcall(conn.GetSliceRange, conn, "wide", "Things", "", failing)
      assert.is_false(ok)
      assert.matches("no fields here", err)
      local deep = { slice_range = setmetatable({}, { __index = function() error({}) end }) }
      assert.is_false(pcall(conn.GetSliceRange, conn, "wide", "Things", "", deep))
    end)

    it("names the predicate argument for a bad column name", function()
      local bad = { column_names = { "a", {} } }
      local cases = {
        { function() conn:GetSliceNames("wide", "Things", "", bad) end, "#4 to 'GetSliceNames'", "table" },
        { function() conn:GetSliceRange("wide", "Things", "", { column_names = { true } }) end,
          "#4 to 'GetSliceRange'", "boolean" },
        { function() conn:GetRangeSlices("Things", "", "", "", bad, 10) end, "#5 to 'GetRangeSlices'", "table" },
        { function() conn:GetSuperRangeSlices("Groups", "", "", "", bad, 10) end,
          "#5 to 'GetSuperRangeSlices'", "table" },
        { function() conn:GetIndexedRangeSlices("People", "age >= 18", bad, "", 10) end,
          "#3 to 'GetIndexedRangeSlices'", "table" },
      }
      for _, case in ipairs(cases) do
        assert.has_error(case[1], ("bad argument %s (string expected in column_names, got %s)"):format(case[2], case[3]))
      end
    end)

    it("reads a super column's slice", function()
      assert.same({ "k" }, names(conn:GetSliceNames("g1", "Groups", "plain", { column_names = { "k" } })))
    end)

    it("counts columns, 0 when nothing is there", function()
      assert.equal(4, conn:GetCount("wide", "Things", nil, "", "", 100))
      assert.equal(2, conn:GetCount("wide", "Things", nil, "b", "c", 100))
      assert.equal(2, conn:GetCount("g1", "Groups", "a\0b", "", "", 100))
      assert.equal(0, conn:GetCount("wide", "Things", nil, "x", "z", 100))
      assert.equal(0, conn:GetCount("nobody", "Things", nil, "", "", 100))
    end)
  end)

  describe("range slices", function()
    local function walk(slices)
      local rows = {}
      for key, columns in slices:Iterator() do rows[#rows + 1] = { key, #columns } end
      return rows
    end
    local all = { slice_range = { reversed = false } }

    it("decodes the keys as numbers when the start key is one", function()
      assert.same({ { 1, 1 }, { 2, 1 }, { 3, 1 } }, walk(conn:GetRangeSlices("Numbered", "", 0, "", all, 10)))
      assert.same({ { ONE_BYTES, 1 }, { "\0\0\0\0\0\0\0\2", 1 } },
        walk(conn:GetRangeSlices("Numbered", "", 0, 2, all, 10, nil, false)))
      assert.same({ { 2, 1 } }, walk(conn:GetRangeSlices("Numbered", "", "", "", all, 1, nil, true) and
        conn:GetRangeSlices("Numbered", "", 2, 2, all, 10)))
    end)

    -- {start key, end key, numberKeys at 9, keys walked}: only a Lua number
    -- start key makes number keys; text keys that read as numbers stay text.
    local keyCases = {
      { "100", "200", nil, { "100", "200" } },
      { "100", "", nil, { "100", "200" } },
      { "200", "200", true, { 3289136 } }, -- an explicit flag still wins
      { "", "", nil, { "100", "200" } },
    }
    for i, case in ipairs(keyCases) do
      it(("keeps text keys as texts, case %d"):format(i), function()
        local keys = {}
        for key in conn:GetRangeSlices("TextKeys", "", case[1], case[2], all, 10, nil, case[3]):Iterator() do
          keys[#keys + 1] = key
        end
        assert.same(case[4], keys)
      end)
    end

    it("keeps every byte of row keys", function()
      local keys = {}
      for key in conn:GetRangeSlices("People", "", "p", "q", { column_names = { "age" } }, 10):Iterator() do
        keys[#keys + 1] = key
      end
      assert.same({ "p\0x", "p1", "p2", "p3" }, keys)
    end)

    it("walks super rows", function()
      local seen = {}
      for key, supers in conn:GetSuperRangeSlices("Groups", "", "", "", all, 10):Iterator() do
        local names = {}
        for i, super in ipairs(supers) do names[i] = super.name end
        seen[key] = names
      end
      assert.same({ g1 = { "a\0b", "plain" }, g2 = { "other" } }, seen)
    end)

    it("walks a temporary while garbage is collected", function()
      local count = 0
      for key, columns in conn:GetRangeSlices("Things", "", "", "", all, 10):Iterator() do
        collectgarbage()
        collectgarbage()
        count = count + 1
        assert.is_string(key)
        for _, column in ipairs(columns) do assert.is_string(column.value) end
      end
      assert.equal(4, count)
    end)

    it("runs walks side by side and refuses foreign states", function()
      local slices = conn:GetRangeSlices("Numbered", "", 0, "", all, 10)
      local f1, s1 = slices:Iterator()
      local f2, s2 = slices:Iterator()
      assert.equal(1, (f1(s1)))
      assert.equal(2, (f1(s1)))
      assert.equal(1, (f2(s2)))
      assert.is_false(pcall(f1, io.stdout))
      assert.is_false(pcall(f1, s1 and colmora.__dummy_userdata))
      local empty = colmora.RangeSlices()
      assert.same({}, walk(empty))
      for _ in colmora.SuperRangeSlices():Iterator() do error("no rows expected") end
    end)

    it("checks count, predicate and level", function()
      assert.has_error(function() conn:GetRangeSlices("Things", "", "", "", all, "x") end)
      assert.has_error(function() conn:GetRangeSlices("Things", "", "", "", all, 10, 9) end, "Invalid Consistency level")
      assert.has_error(function() conn:GetSuperRangeSlices("Groups", "", "", "", {}, 10) end,
        "column_names and slice_range inside the predicate cannot be both nil")
    end)
  end)

  describe("index queries", function()
    local function keys(slices)
      local list = {}
      for key in slices:Iterator() do list[#list + 1] = key end
      table.sort(list)
      return list
    end
    local all = { slice_range = { reversed = false } }

    -- {query, start key, count, keys found}
    local cases = {
      { "kind = person, age >= 18", "", 100, "Parser exception" },
      { "kind = 'person', age >= 18", "", 100, { "p\0x", "p2", "p3" } },
      { "town = 'Bath', age > 20", "", 100, { "p3" } },
      { "town == 'St. Ives, Cornwall'", "", 100, { "p1" } },
      { " kind  =  'person' ,  age  <=  17 ", "", 100, { "p1" } },
      { "kind='person',age<40", "p2", 100, { "p2" } },
      { "kind = 'person', age >= 18", "p2\0", 100, { "p3" } }, -- the start key keeps its zero byte
      { "kind = 'person', age >= 18", "", 1, { "p\0x" } },
      { "kind = 'person', age >= 18", "", -1, { "p\0x", "p2", "p3" } },
      -- the query text is all its bytes: a zero byte outside quotes is no term,
      -- inside them part of the value
      { "kind = 'person', age >= 18\0, age < 18", "", 100, "Parser exception" },
      { "town = 'Bath\0', age > 20", "", 100, {} },
    }
    for i, case in ipairs(cases) do
      it(("finds rows for query %d"):format(i), function()
        local query = function() return keys(conn:GetIndexedRangeSlices("People", case[1], all, case[2], case[3])) end
        if type(case[4]) == "string" then return assert.has_error(query, case[4]) end
        assert.same(case[4], query())
      end)
    end

    it("gives the selected columns", function()
      for key, columns in conn:GetIndexedRangeSlices("People", "kind = 'person', age < 18", { column_names = { "town" } }, "", 10):Iterator() do
        assert.equal("p1", key)
        assert.equal(1, #columns)
        assert.equal("St. Ives, Cornwall", columns[1].value)
      end
    end)

    local refusals = {
      { "age | 3", "", 10, "Parser exception" },
      { "age ( 3", "", 10, "Parser exception" },
      { "name == bob", "", 10, "Parser exception" },
      { "age >= 18,", "", 10, "Parser exception" },
      { "", "", 10, "Parser exception" },
      { "age >= -1", "", 10, "Parser exception" },
      { "age >= 18", nil, 10, "Invalid start key" },
      { "age >= 18", 5, 10, "Invalid start key" },
      { "age >= 18", "", "10", "count must be a number" },
      { "age >= 18", "", 10, "Invalid Consistency level", 0 },
    }
    for i, case in ipairs(refusals) do
      it(("refuses case %d with %q"):format(i, case[4]), function()
        assert.has_error(function()
          conn:GetIndexedRangeSlices("People", case[1], all, case[2], case[3], case[5])
        end, case[4])
      end)
    end
  end)

  describe("names with zero bytes", function()
    -- Every family argument: a name that differs after a zero byte is another
    -- family, which the cluster does not know; never the one it starts with.
    local reads = {
      function(family) return conn:GetColumnValue("ann", family, "name") end,
      function(family) return conn:GetColumn("ann", family, "name") end,
      function(family) return conn:GetSliceRange("ann", family, "", { slice_range = { reversed = false } }) end,
      function(family) return conn:GetRangeSlices(family, "", "", "", { slice_range = { reversed = false } }, 10) end,
      function(family) return conn:GetCount("ann", family, nil, "", "", 10) end,
      function(family)
        return conn:GetIndexedRangeSlices(family, "kind = 'person'", { slice_range = { reversed = false } }, "", 10)
      end,
    }
    for _, family in ipairs({ "Things\0", "Things\0x", "People\0" }) do
      it(("are other column families: %q"):format(family), function()
        for i, read in ipairs(reads) do assert.is_false(pcall(read, family), i) end
      end)
    end

    it("are other keyspaces", function()
      for _, keyspace in ipairs({ "Shop\0", "Shop\0x" }) do
        assert.is_false(pcall(colmora.CassandraConnection, nil, keyspace))
      end
      assert.equal("Ann", colmora.CassandraConnection(nil, "Shop"):GetColumnValue("ann", "Things", "name"))
    end)
  end)

  describe("Column and Composite from Lua", function()
    it("starts empty", function()
      local column = colmora.Column()
      assert.equal("", column.name)
      assert.equal("", column.value)
      assert.equal(0, column.timestamp)
      assert.equal(0, column.name_as_number)
      assert.has_error(function() column.name = "x" end)
      assert.has_error(function() return column.nope end, "__index: the value 'nope' does not exist")
    end)

    it("decodes names, values and composites of columns read", function()
      local column = conn:GetColumn("conv", "Things", -1)
      assert.equal(-1, column.name_as_number)
      assert.equal("minus one", column.value)
      assert.is_true(column.timestamp >= 0)
      local pair = conn:GetColumn("ann", "Things", "pair").value_as_composite
      assert.equal("x", pair:GetString())
      assert.equal(2, pair:GetNumber())
      local name = colmora.Composite(colmora.compose("n")):GetString()
      assert.equal("n", name)
    end)

    it("needs a string to read", function()
      local ok, err = pcall(colmora.Composite)
      assert.is_false(ok)
      assert.matches("string expected, got no value", err)
      assert.is_false(pcall(colmora.Composite, {}))
      local none, why = colmora.Composite("\0\5ab"):GetString()
      assert.is_nil(none)
      assert.is_string(why)
    end)
  end)
end)

-- A connection held across a restart of its server (same port): the server
-- closed the held connection, so the first call must take a fresh one.
describe("colmora across a server restart", function()
  local calls = {
    { "a read", function(c) return c:GetColumnValue("ann", "Things", "name") end, "Ann" },
    { "a write", function(c)
      c:InsertColumn("after", "Things", "restart", "v")
      return c:GetColumnValue("after", "Things", "restart")
    end, "v" },
  }
  for i, case in ipairs(calls) do
    it("answers the first call after the restart with " .. case[1], function()
      local peer = { Peer.start(FIXTURE, "Restart Cluster") }
      finally(function() peer[1]:stop() end)
      local pool = "restart" .. i
      assert.is_true(colmora.seed("127.0.0.1", peer[1].port, pool))
      local held = colmora.CassandraConnection(nil, "Shop", pool)
      assert.equal("Restart Cluster", held:GetClusterName())
      peer[1]:stop()
      peer[1] = Peer.start(FIXTURE, "Restart Cluster", peer[1].port)
      local ok, result = pcall(case[2], held)
      assert.is_true(ok, result)
      assert.equal(case[3], result)
    end)
  end
end)
