-- The supervisor module "tessaview" on a sample contact centre: the store is
-- initialised against a local Redis and the in-memory Cassandra server, and
-- once it has published its first picture the script asks what a supervisor
-- screen asks, and prints the answers.
--
--   lua5.1 demo/demo.lua REDIS_PORT CASSANDRA_PORT    (scripts/demo.sh runs it)
local cjson = require "cjson"
local tessaview = require "tessaview"

local redisPort, cassandraPort = tonumber(arg[1]), tonumber(arg[2])
assert(redisPort and cassandraPort, "usage: demo.lua REDIS_PORT CASSANDRA_PORT")

local filter = tessaview.DataFilter()
filter:Initialize({
  cluster = "demo",
  fetchInterval = 500,
  redis = {host = "127.0.0.1", port = redisPort, pwd = ""},
  elasticSearch = {},
  cassandra = {{host = "127.0.0.1", port = cassandraPort}},
  timeServers = {},
})

local function ask(method, request)
  local reply = cjson.decode(filter[method](filter, cjson.encode(request)))
  if reply.result ~= "OK" then
    error(method .. " answered " .. reply.result .. ": " .. tostring(reply.reason), 2)
  end
  return reply
end

-- The polling thread loads the configuration and the live figures, then
-- publishes; until then every VCC is unknown.
local function waitForFirstPublication(vcc, seconds)
  local deadline = os.time() + seconds
  while true do
    local reply = cjson.decode(filter:SearchCampaigns(cjson.encode({vcc = vcc, filterData = {}})))
    if reply.result == "OK" then return end
    if os.time() > deadline then
      error("no publication after " .. seconds .. " s: " .. tostring(reply.reason))
    end
    os.execute("sleep 0.2")
  end
end

local function text(value)
  if value == nil or value == cjson.null then return "-" end
  if type(value) == "number" then
    if value == math.floor(value) then return string.format("%d", value) end
    return string.format("%.2f", value)
  end
  if type(value) == "boolean" then return value and "yes" or "no" end
  return tostring(value)
end

-- Prints rows (lists of cells) under a header, each column as wide as its
-- widest cell.
local function printTable(header, rows)
  local widths = {}
  for _, row in ipairs({header, unpack(rows)}) do
    for i, cell in ipairs(row) do widths[i] = math.max(widths[i] or 0, #cell) end
  end
  local function line(row)
    local cells = {}
    for i, cell in ipairs(row) do cells[i] = cell .. string.rep(" ", widths[i] - #cell) end
    print("  " .. table.concat(cells, "  "))
  end
  line(header)
  local rule = {}
  for i, width in ipairs(widths) do rule[i] = string.rep("-", width) end
  line(rule)
  for _, row in ipairs(rows) do line(row) end
end

local function section(title)
  print()
  print(title)
  print(string.rep("=", #title))
end

io.write("Waiting for the store's first publication ... ")
io.flush()
waitForFirstPublication("acme", 60)
waitForFirstPublication("globex", 10)
print("done")

for _, vcc in ipairs({"acme", "globex"}) do
  section("VCC " .. vcc .. ": logged-in agents (SearchAgents, first page of 10)")
  local agents = ask("SearchAgents", {vcc = vcc, filterData = {
    query = {IsLoggedIn = true}, limit = 10,
    sortBy = {{column = "StateTime", desc = true}},
    columns = {"Id", "ShortName", "UserGroup", "Role", "CampaignStatus", "StateTime", "CampaignsCount"}}})
  local rows = {}
  for _, agent in ipairs(agents.rows) do
    rows[#rows + 1] = {agent.Id, (text(agent.ShortName):gsub("^%s+", "")), text(agent.UserGroup), text(agent.Role),
                       text(agent.CampaignStatus), text(agent.StateTime), text(agent.CampaignsCount)}
  end
  printTable({"agent", "name", "workgroup", "role", "state", "in state (s)", "campaigns"}, rows)
  print(string.format("  %d of %d users logged in", agents.total_rows, agents.total_unfiltered_rows))

  section("VCC " .. vcc .. ": campaign summary (SummaryCampaigns)")
  local summary = ask("SummaryCampaigns", {vcc = vcc, filterData = {
    columns = {"ActiveCampaignsCount", "AgentsCount", "UsersCount", "InteractionsCount",
               "WaitingInteractionsCount", "CreatedCount", "AbandonedCount"}}}).summary
  for _, column in ipairs({"ActiveCampaignsCount", "AgentsCount", "UsersCount", "InteractionsCount",
                           "WaitingInteractionsCount", "CreatedCount", "AbandonedCount"}) do
    print(string.format("  %-26s %s", column, text(summary[column])))
  end

  section("VCC " .. vcc .. ": campaigns by service level (SearchCampaigns, two lapses)")
  local slices = {"Last15Minutes", "Today"}
  local campaigns = ask("SearchCampaigns", {vcc = vcc, filterData = {
    scope = {slices = slices}, onlyCampaigns = false, groupBy = "account",
    sortBy = {{column = "ServiceLevel", slice = "Last15Minutes", desc = true}},
    columns = {"Name", "IsOnSchedule", "AgentsCount", "WaitingInteractionsCount",
               "ServiceLevel", "AbandonedPercentageSlice", "AverageWaitingTime", "CreatedCount"}}})
  rows = {}
  for _, campaign in ipairs(campaigns.rows) do
    local last15, today = campaign.Last15Minutes, campaign.Today
    rows[#rows + 1] = {text(campaign.Name), text(campaign.IsOnSchedule), text(campaign.AgentsCount),
                       text(campaign.WaitingInteractionsCount),
                       text(last15.ServiceLevel) .. " / " .. text(today.ServiceLevel),
                       text(last15.AbandonedPercentageSlice) .. " / " .. text(today.AbandonedPercentageSlice),
                       text(last15.AverageWaitingTime) .. " / " .. text(today.AverageWaitingTime),
                       text(last15.CreatedCount) .. " / " .. text(today.CreatedCount)}
    local accountIds = {}
    for id in pairs(campaign.Accounts or {}) do accountIds[#accountIds + 1] = id end
    table.sort(accountIds)
    for _, id in ipairs(accountIds) do
      local account = campaign.Accounts[id]
      rows[#rows + 1] = {"  - " .. account.Name, "", text(account.AgentsCount),
                         text(account.WaitingInteractionsCount), "", "", "",
                         text(account.Last15Minutes.CreatedCount) .. " / " .. text(account.Today.CreatedCount)}
    end
  end
  printTable({"campaign / account", "open", "agents", "waiting", "service level %",
              "abandoned %", "avg wait (s)", "created"}, rows)
  print("  (figures: last 15 minutes / today)")
end

section("VCC acme: live picture of campaign sales (FilterView)")
local results, age = filter:FilterView({
  VCC = "acme", rowsPerPage = 5, showOfflineAgents = false,
  campaignFilters = {sales = {page = 1, order = "StateAndName"}},
})
local sales = results and results.sales
if not sales then
  print("  (no picture of acme yet)")
else
  print(string.format("  published %d s ago", age))
  local states = {}
  for state, count in pairs(sales.agentsPerState or sales.summary or {}) do
    states[#states + 1] = {state, text(count)}
  end
  table.sort(states, function(a, b) return a[1] < b[1] end)
  printTable({"state", "agents"}, states)
  local page = {}
  for _, agent in ipairs(sales.agents or {}) do
    page[#page + 1] = {text(agent.id or agent.ID or agent.agentID), text(agent.name),
                       text(agent.state), text(agent.workgroup)}
  end
  if #page > 0 then
    print()
    printTable({"agent", "name", "state", "workgroup"}, page)
  end
end
print()
