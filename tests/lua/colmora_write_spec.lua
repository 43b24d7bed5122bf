-- colmora's writes, removals, counters, batches and schema changes, read back
-- from the in-memory Cassandra server.
local Peer = require "cassandra_peer"
local colmora = require "colmora"

local function long(n) -- LongType bytes of a small non-negative integer
  return ("\0"):rep(7) .. string.char(n)
end

local FIXTURE = { keyspaces = { {
  name = "Store",
  column_families = {
    { name = "Data" },
    { name = "Supers", column_type = "Super" },
    { name = "Counters", default_validation_class = "CounterColumnType" },
    { name = "SuperCounters", column_type = "Super", default_validation_class = "CounterColumnType" },
    { name = "Doomed", rows = { { key = "a", columns = { x = "1" } }, { key = "b", columns = { y = "2" } } } },
  } } } }

describe("colmora writes", function()
  local peer, conn

  setup(function()
    peer = Peer.start(FIXTURE)
    assert.is_true(colmora.seed("127.0.0.1", peer.port, "writes"))
    conn = colmora.CassandraConnection(nil, "Store", "writes")
  end)
  teardown(function() peer:stop() end)

  describe("inserts", function()
    -- {method, arguments after the key, where to read back, stored bytes}
    local cases = {
      { "InsertColumn", { "Data", "n1", 42 }, { "Data", "n1" }, long(42) },
      { "InsertColumn", { "Data", "n2", 2.9 }, { "Data", "n2" }, long(2) },
      { "InsertColumn", { "Data", "n3", "a\0b" }, { "Data", "n3" }, "a\0b" },
      { "InsertColumn", { "Data", 7, "seven" }, { "Data", 7 }, "seven" },
      { "InsertColumnWithSize", { "Data", "n4", "a\0b", 99, 2 }, { "Data", "n4" }, "a\0b" },
      { "InsertColumnWithSize", { "Data", "n5", 5, 9 }, { "Data", "n5" }, long(5) }, -- the size is not read
      { "InsertSuperColumn", { "Supers", "s", "n1", 42 }, { "Supers", "s", "n1" }, long(42) },
      { "InsertSuperColumn", { "Supers", "s\0t", "n\0m", "a\0b" }, { "Supers", "s\0t", "n\0m" }, "a\0b" },
      { "InsertSuperColumnWithSize", { "Supers", "s", "n2", 42, 2 }, { "Supers", "s", "n2" }, "42" },
      { "InsertSuperColumnWithSize", { "Supers", "s", "n3", "a\0b", 3, 2 }, { "Supers", "s", "n3" }, "a\0b" },
    }
    for i, case in ipairs(cases) do
      it(("%s stores case %d"):format(case[1], i), function()
        local args = case[2]
        conn[case[1]](conn, "k", unpack(args, 1, 5))
        local where = case[3]
        assert.equal(case[4], conn:GetColumn("k", where[1], where[2], where[3]).value)
      end)
    end

    it("checks the level at its own position", function()
      local invalid = "Invalid Consistency level"
      assert.has_error(function() conn:InsertColumn("k", "Data", "x", "v", 0) end, invalid)
      assert.has_error(function() conn:InsertColumnWithSize("k", "Data", "x", "v", 1, 9) end, invalid)
      assert.has_error(function() conn:InsertSuperColumn("k", "Supers", "s", "x", "v", 9) end, invalid)
      assert.has_error(function() conn:InsertSuperColumnWithSize("k", "Supers", "s", "x", "v", 1, 9) end, invalid)
      conn:InsertColumn("k", "Data", "any", "v", colmora.CONSISTENCY_LEVEL_ANY)
      assert.equal("v", conn:GetColumnValue("k", "Data", "any"))
      assert.is_nil(conn:GetColumnValue("k", "Data", "x"))
    end)

    it("refuses bad arguments before sending", function()
      assert.is_false(pcall(conn.InsertColumn, conn, "k", "Data", "x", {}))
      assert.is_false(pcall(conn.InsertSuperColumnWithSize, conn, "k", "Supers", "s", "x", true))
      assert.has_error(function() conn:InsertColumn("k", "Data", "x", 0 / 0) end, "number out of the 64-bit integer range")
      assert.is_nil(conn:GetColumnValue("k", "Data", "x"))
    end)
  end)

  describe("BatchInsert", function()
    local function entry(fields)
      local e = { column_family = "Data", column_key = "b", column_name = "n", column_value = "v" }
      for k, v in pairs(fields) do
        if v == false and k ~= "column_family" then e[k] = nil else e[k] = v end
      end
      return e
    end

    -- {arguments, error}; a failed batch stores nothing.
    local refusals = {
      { { { entry { column_family = false } } }, "missing column family" },
      { { { entry { column_family = true } } }, "missing column family" },
      { { { entry { column_key = false } } }, "missing column key" },
      { { { entry { column_name = false } } }, "missing column name" },
      { { { entry { column_value = false } } }, "missing column value" },
      { { { entry { column_value = {} } } }, "missing column value" },
      { { { entry {}, 5 } }, "insert table is invalid (a table inside a table)" },
      { { { entry {} }, nil }, "insert table is invalid (a table)", true },
      { { { entry {} }, "2" }, "insert table is invalid (a table)" },
      { { { entry {} }, 0 }, "Invalid Consistency level" },
      { { "nope" }, "insert table is invalid (a table)" },
      { { { entry { column_value = 0 / 0 } } }, "number out of the 64-bit integer range" },
    }
    for i, case in ipairs(refusals) do
      it(("refuses case %d with %q"):format(i, case[2]), function()
        local args = case[1]
        local n = case[3] and 2 or #args
        assert.has_error(function() conn:BatchInsert(unpack(args, 1, n)) end, case[2])
        assert.is_nil(conn:GetColumnValue("b", "Data", "n"))
      end)
    end

    it("stores standard and super entries in one call, at the level given", function()
      conn:BatchInsert({
        { column_family = "Data", column_key = "b1", column_name = "n", column_value = 42 },
        { column_family = "Supers", column_key = "b1", super_column = "s", column_name = "n", column_value = "sv" },
        setmetatable({}, { __index = { column_family = "Data", column_key = "b1", column_name = 3, column_value = "m" } }),
      }, 2)
      assert.equal(long(42), conn:GetColumnValue("b1", "Data", "n"))
      assert.equal("sv", conn:GetColumn("b1", "Supers", "s", "n").value)
      assert.equal("m", conn:GetColumnValue("b1", "Data", 3))
      conn:BatchInsert({})
    end)

    it("stores nothing when a later entry fails", function()
      assert.has_error(function()
        conn:BatchInsert({ entry { column_key = "b2" }, entry { column_name = false } })
      end, "missing column name")
      assert.is_nil(conn:GetColumnValue("b2", "Data", "n"))
      local ok, err = pcall(conn.BatchInsert, conn, {
        entry { column_key = "b2" }, setmetatable({}, { __index = function() error("entry fails") end }) })
      assert.is_false(ok)
      assert.matches("entry fails", err)
      assert.is_nil(conn:GetColumnValue("b2", "Data", "n"))
    end)
  end)

  describe("removals", function()
    before_each(function()
      for _, name in ipairs({ "x", "y" }) do
        conn:InsertColumn("r", "Data", name, "v")
        conn:InsertSuperColumn("r", "Supers", "s", name, "v")
        conn:InsertSuperColumn("r", "Supers", "t", name, "v")
      end
    end)

    it("removes a column, a super column's column, a super column and a row", function()
      conn:RemoveColumn("r", "Data", "x")
      assert.is_nil(conn:GetColumnValue("r", "Data", "x"))
      assert.equal("v", conn:GetColumnValue("r", "Data", "y"))
      conn:RemoveColumn("r", "Supers", "x", "s")
      assert.is_nil(conn:GetColumn("r", "Supers", "s", "x"))
      assert.equal("v", conn:GetColumn("r", "Supers", "s", "y").value)
      conn:RemoveSuperColumn("r", "Supers", "t")
      assert.is_nil(conn:GetSuperColumn("r", "Supers", "t"))
      conn:RemoveColumn("r", "Data") -- the whole row
      assert.equal(0, conn:GetCount("r", "Data", nil, "", "", 100))
      conn:RemoveColumn("r", "Supers", nil, "s", 2)
      assert.is_nil(conn:GetSuperColumn("r", "Supers", "s"))
      assert.has_error(function() conn:RemoveSuperColumn("r", "Supers", "s", 9) end, "Invalid Consistency level")
    end)
  end)

  describe("counters", function()
    it("increments by 1 at the write default, or by the number given", function()
      conn:IncrementColumnCounter("c", "Counters", "hits")
      conn:IncrementColumnCounter("c", "Counters", "hits", nil, 9) -- no increment: the level is not read
      assert.equal(2, conn:GetCounterValue("c", "Counters", "hits"))
      conn:IncrementColumnCounter("c", "Counters", "hits", 5, 2)
      conn:IncrementColumnCounter("c", "Counters", "hits", -3.7)
      assert.equal(4, conn:GetCounterValue("c", "Counters", "hits", 2))
      assert.has_error(function() conn:IncrementColumnCounter("c", "Counters", "hits", 1, 9) end,
        "Invalid Consistency level")
      assert.has_error(function() conn:IncrementColumnCounter("c", "Counters", "hits", 0 / 0) end,
        "number out of the 64-bit integer range")
      assert.equal(4, conn:GetCounterValue("c", "Counters", "hits"))
    end)

    it("counts in super columns", function()
      conn:IncrementSuperColumnCounter("c", "SuperCounters", "s", "hits")
      conn:IncrementSuperColumnCounter("c", "SuperCounters", "s", "hits", 10)
      assert.equal(11, conn:GetCounterValue("c", "SuperCounters", "s", "hits"))
      assert.equal(11, conn:GetCounterValue("c", "SuperCounters", "s", "hits", 2))
    end)

    it("gives nil for a missing counter and removes counters", function()
      assert.is_nil(conn:GetCounterValue("c", "Counters", "nope"))
      assert.is_nil(conn:GetCounterValue("c", "SuperCounters", "s", "nope"))
      conn:IncrementColumnCounter("d", "Counters", "gone")
      conn:RemoveColumnCounter("d", "Counters", "gone")
      assert.is_nil(conn:GetCounterValue("d", "Counters", "gone"))
      conn:IncrementSuperColumnCounter("d", "SuperCounters", "s", "gone")
      conn:IncrementSuperColumnCounter("d", "SuperCounters", "s", "kept")
      conn:RemoveColumnCounter("d", "SuperCounters", "s", "gone") -- super column first
      assert.is_nil(conn:GetCounterValue("d", "SuperCounters", "s", "gone"))
      assert.equal(1, conn:GetCounterValue("d", "SuperCounters", "s", "kept"))
    end)
  end)

  it("writes nothing into the family a name with a zero byte starts with", function()
    local writes = {
      function(family) conn:InsertColumn("z", family, "n", "v") end,
      function(family) conn:InsertColumnWithSize("z", family, "n", "v", 1) end,
      function(family) conn:InsertSuperColumn("z", family, "s", "n", "v") end,
      function(family)
        conn:BatchInsert({ { column_family = family, column_key = "z", column_name = "n", column_value = "v" } })
      end,
      function(family) conn:RemoveColumn("a", family) end,
      function(family) conn:IncrementColumnCounter("z", family, "n") end,
      function(family) conn:GetCounterValue("z", family, "n") end,
      function(family) conn:RemoveColumnCounter("z", family, "n") end,
    }
    for _, family in ipairs({ "Data\0", "Data\0x", "Supers\0", "Counters\0x", "Doomed\0" }) do
      for i, write in ipairs(writes) do assert.is_false(pcall(write, family), i) end
    end
    assert.is_nil(conn:GetColumnValue("z", "Data", "n"))
    assert.equal("1", conn:GetColumnValue("a", "Doomed", "x"))
  end)

  it("truncates a column family", function()
    assert.equal("1", conn:GetColumnValue("a", "Doomed", "x"))
    conn:Truncate("Doomed")
    assert.is_nil(conn:GetColumnValue("a", "Doomed", "x"))
    assert.is_nil(conn:GetColumnValue("b", "Doomed", "y"))
  end)
end)

describe("colmora schema", function()
  local peer, conn

  local function find(list, name)
    for _, item in ipairs(list) do if item.name == name then return item end end
  end

  setup(function()
    peer = Peer.start({ keyspaces = { { name = "Base" } } })
    assert.is_true(colmora.seed("127.0.0.1", peer.port, "schema"))
    conn = colmora.CassandraConnection(nil, "Base", "schema")
  end)
  teardown(function() peer:stop() end)

  it("creates a keyspace from a name alone and switches to it", function()
    assert.is_string(conn:CreateKeyspace("Plain"))
    assert.equal("Plain", conn:GetCurrentKeyspaceName())
    local plain = find(conn:DescribeKeyspaces(), "Plain")
    assert.equal("org.apache.cassandra.locator.SimpleStrategy", plain.strategy_class)
    conn:CreateColumnFamily("Inside")
    assert.equal("Plain", find(find(conn:DescribeKeyspaces(), "Plain"):DescribeColumnFamilies(), "Inside").keyspace_name)
  end)

  -- {keyspace table, error}; a refused keyspace leaves the connection where it was.
  local refused = {
    { { strategy_class = "SimpleStrategy" }, "SimpleStrategy requires a replication_factor" },
    { { strategy_options = { replication_factor = "1" } }, "strategy options without strategy class!" },
    { { strategy_class = "SimpleStrategy", strategy_options = { replication_factor = true } },
      "strategy_options must be string = string pairs" },
    { { strategy_class = "SimpleStrategy", strategy_options = { [{}] = "1" } },
      "strategy_options must be string = string pairs" },
    -- numbers go as eight bytes, which the cluster refuses
    { { strategy_class = "SimpleStrategy", strategy_options = { replication_factor = 3 } },
      "Replication factor must be a non-negative integer" },
  }
  for i, case in ipairs(refused) do
    it(("refuses keyspace table %d"):format(i), function()
      local before = conn:GetCurrentKeyspaceName()
      local ok, err = pcall(conn.CreateKeyspace, conn, "Refused" .. i, case[1])
      assert.is_false(ok)
      assert.matches(case[2], err, 1, true)
      assert.equal(before, conn:GetCurrentKeyspaceName())
      assert.is_nil(find(conn:DescribeKeyspaces(), "Refused" .. i))
    end)
  end

  it("creates, updates and drops keyspaces from tables", function()
    conn:CreateKeyspace("Tabled", { strategy_class = "SimpleStrategy", strategy_options = { replication_factor = "2" } })
    assert.equal("Tabled", conn:GetCurrentKeyspaceName())
    conn:CreateKeyspace("Other")
    conn:UpdateKeyspace("Tabled", { strategy_class = "NetworkTopologyStrategy", strategy_options = { dc1 = "1" } })
    assert.equal("Tabled", conn:GetCurrentKeyspaceName())
    assert.equal("org.apache.cassandra.locator.NetworkTopologyStrategy",
      find(conn:DescribeKeyspaces(), "Tabled").strategy_class)
    assert.is_false(pcall(conn.UpdateKeyspace, conn, "Other", { strategy_class = "NoSuchStrategy" }))
    assert.equal("Tabled", conn:GetCurrentKeyspaceName())
    assert.is_false(pcall(conn.UpdateKeyspace, conn, "Other"))
    assert.is_string(conn:DropKeyspace("Other"))
    assert.equal("Tabled", conn:GetCurrentKeyspaceName())
    assert.is_nil(find(conn:DescribeKeyspaces(), "Other"))
  end)

  it("creates column families from tables and describes them down to their columns", function()
    conn:CreateKeyspace("Families")
    conn:CreateColumnFamily("People", {
      comparator_type = "UTF8Type", comment = "people", gc_grace_seconds = 10.9, read_repair_chance = "0.5",
      replicate_on_write = "true", min_compaction_threshold = 2, max_compaction_threshold = 20,
      default_validation_class = "UTF8Type", key_validation_class = "UTF8Type",
      column_metadata = { { name = "age", validation_class = "LongType", index_name = "age_idx" },
                          { name = "town", validation_class = "UTF8Type" } } })
    conn:CreateColumnFamily("Flags", { replicate_on_write = false, column_type = "Super" })
    local families = find(conn:DescribeKeyspaces(), "Families"):DescribeColumnFamilies()
    local people = find(families, "People")
    local expected = { keyspace_name = "Families", column_type = "Standard", comment = "people",
      gc_grace_seconds = 10, read_repair_chance = 0.5, replicate_on_write = true, min_compaction_threshold = 2,
      max_compaction_threshold = 20 }
    for property, value in pairs(expected) do assert.equal(value, people[property], property) end
    assert.matches("UTF8Type", people.comparator_type)
    local flags = find(families, "Flags")
    assert.is_false(flags.replicate_on_write)
    assert.equal("Super", flags.column_type)
    local columns = people:DescribeColumns()
    local age, town = find(columns, "age"), find(columns, "town")
    assert.equal("age_idx", age.index_name)
    assert.equal(0, age.index_type)
    assert.matches("LongType", age.validation_class)
    assert.equal("", town.index_name)
    -- the index works
    conn:InsertColumn("ann", "People", "age", 31)
    local keys = {}
    for key in conn:GetIndexedRangeSlices("People", "age = 31", { column_names = { "age" } }, "", 10):Iterator() do
      keys[#keys + 1] = key
    end
    assert.same({ "ann" }, keys)
  end)

  it("updates and drops column families", function()
    conn:CreateKeyspace("Changes")
    conn:CreateColumnFamily("Thing")
    conn:UpdateColumnFamily("Thing", { comment = "changed" })
    assert.equal("changed", find(find(conn:DescribeKeyspaces(), "Changes"):DescribeColumnFamilies(), "Thing").comment)
    assert.is_false(pcall(conn.UpdateColumnFamily, conn, "Thing"))
    assert.is_string(conn:DropColumnFamily("Thing"))
    assert.same({}, find(conn:DescribeKeyspaces(), "Changes"):DescribeColumnFamilies())
  end)

  it("refuses bad column family tables before sending", function()
    conn:CreateKeyspace("Checked")
    local cases = {
      { { gc_grace_seconds = 2 ^ 40 }, "number out of the 32-bit integer range" },
      { { min_compaction_threshold = 0 / 0 }, "number out of the 32-bit integer range" },
      { { column_metadata = { "age" } }, "column_metadata must be a table of tables" },
      { setmetatable({}, { __index = function() error("no fields") end }), "no fields" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(conn.CreateColumnFamily, conn, "Bad", case[1])
      assert.is_false(ok)
      assert.matches(case[2], err, 1, true)
    end
    assert.same({}, find(conn:DescribeKeyspaces(), "Checked"):DescribeColumnFamilies())
    assert.is_false(pcall(conn.CreateColumnFamily, conn, "Bad", "x"))
  end)

  it("sends names with their zero bytes", function()
    -- keyspace and family names: the cluster refuses them, and nothing is made
    -- under the name they start with
    conn:CreateKeyspace("Zeros")
    for _, name in ipairs({ "Zk\0", "Zk\0x" }) do
      assert.is_false(pcall(conn.CreateKeyspace, conn, name))
      assert.is_false(pcall(conn.CreateColumnFamily, conn, name))
      assert.is_false(pcall(conn.DropKeyspace, conn, "Zeros\0" .. name))
    end
    assert.equal("Zeros", conn:GetCurrentKeyspaceName())
    assert.is_nil(find(conn:DescribeKeyspaces(), "Zk"))
    assert.same({}, find(conn:DescribeKeyspaces(), "Zeros"):DescribeColumnFamilies())
    -- column names in the metadata are bytes: "n\0x" is not "n"
    conn:CreateColumnFamily("Meta", { column_metadata = { { name = "n\0x", validation_class = "LongType" } } })
    local meta = find(find(conn:DescribeKeyspaces(), "Zeros"):DescribeColumnFamilies(), "Meta")
    assert.equal("n\0x", meta:DescribeColumns()[1].name)
    conn:InsertColumn("k", "Meta", "n", "text")
    assert.equal("text", conn:GetColumnValue("k", "Meta", "n"))
    assert.is_false(pcall(conn.InsertColumn, conn, "k", "Meta", "n\0x", "text"))
  end)

  it("gives empty definitions when made from Lua", function()
    local keyspace = colmora.KeyspaceDefinition()
    assert.equal("", keyspace.name)
    local ok, err = pcall(keyspace.DescribeColumnFamilies, keyspace)
    assert.is_false(ok)
    -- the source file's name, not the path it was built from
    assert.matches("^Definitions%.cpp:%d+ not properly initializated!!$", err)
    local family = colmora.ColumnFamilyDefinition()
    ok, err = pcall(family.DescribeColumns, family)
    assert.is_false(ok)
    assert.matches("^Definitions%.cpp:%d+ not properly initializated!!$", err)
    assert.equal("", colmora.ColumnDefinition().name)
  end)
end)
