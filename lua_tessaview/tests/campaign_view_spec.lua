-- The campaign requests of "DataFilter" end to end: a fixture VCC of three
-- campaigns with live figures, published through the test build's hooks and
-- queried as JSON texts.
local cjson = require "cjson"
local FilterView = require "filter_view"

local FIXTURE = "lua_tessaview/tests/fixtures/campaign_vcc.json"

local call
local ids = FilterView.ids

local function search(filterData)
  return call("SearchCampaigns", {vcc = "v1", filterData = filterData})
end

local function keys(object)
  local list = {}
  for key in pairs(object) do list[#list + 1] = key end
  table.sort(list)
  return list
end

setup(function() call = FilterView.open("campaignview", FIXTURE) end)

describe("SearchCampaigns", function()
  it("lists campaign rows in byte order of their ids without columns or sort", function()
    local reply = search({})
    assert.are.same("OK", reply.result)
    assert.are.same({"promo", "sales", "support"}, ids(reply))
    assert.are.same(3, reply.total_rows)
    assert.are.same(3, reply.total_unfiltered_rows)
    assert.are.same("support", reply.last)
    assert.are.same({Id = "sales", Name = "Sales", AccountsCount = 2, AttentionLevelsCount = 2},
                    reply.rows[2])
  end)

  it("gives one object of slice columns per lapse and derived indicators", function()
    local reply = search({
      scope = {slices = {"Last15Minutes", "Today", "Last30Minutes"}},
      query = {CampaignId = "sales"},
      columns = {"Name", "ServiceLevel", "AbandonedPercentageSlice", "AverageInboundTime",
                 "InteractionsCount"},
    })
    local row = reply.rows[1]
    assert.are.same({"AccountsCount", "AttentionLevelsCount", "InteractionsCount",
                     "Last15Minutes", "Last30Minutes", "Name", "Today"}, keys(row))
    -- Assigned 3, waiting 1 of calls; waiting 2, queued 1 of chats.
    assert.are.equal(7, row.InteractionsCount)
    assert.are.same({ServiceLevel = 75, AbandonedPercentageSlice = 25, AverageInboundTime = 0},
                    row.Last15Minutes)
    assert.are.same({ServiceLevel = 33.33, AbandonedPercentageSlice = 0, AverageInboundTime = 33.33},
                    row.Today)
    -- No service-level counts at all: full service.
    assert.are.same({ServiceLevel = 100, AbandonedPercentageSlice = 0, AverageInboundTime = 0},
                    row.Last30Minutes)
  end)

  it("nests accounts or attention levels as groupBy and the only* flags ask", function()
    local function sales(extra)
      local filterData = {query = {CampaignId = "sales"}, onlyCampaigns = false,
                          columns = {"CampaignName", "AgentsCount"}}
      for k, v in pairs(extra) do filterData[k] = v end
      return search(filterData).rows[1]
    end

    local byAccount = sales({})
    assert.are.same({"phone", "web"}, keys(byAccount.Accounts))
    assert.are.same({Id = "phone", Name = "Phone line", AlsCount = 2, AgentsCount = 2,
                     AttentionLevels = {vip = {Id = "vip", AgentsCount = 1},
                                        std = {Id = "std", AgentsCount = 2}}},
                    byAccount.Accounts.phone)
    assert.are.equal("Sales", byAccount.CampaignName)

    local onlyAccounts = sales({onlyAccounts = true, accountId = "web"})
    assert.are.same({web = {Id = "web", Name = "Web chat", AlsCount = 1, AgentsCount = 2}},
                    onlyAccounts.Accounts)
    assert.are.equal(2, onlyAccounts.AccountsCount)

    local byLevel = sales({groupBy = "attentionLevel"})
    assert.is_nil(byLevel.Accounts)
    assert.are.equal(2, byLevel.AttentionLevelsCount)
    assert.are.same({"phone", "web"}, keys(byLevel.AttentionLevels.std.Accounts))
    assert.are.same({Id = "web", Name = "Web chat", AlsCount = 1, AgentsCount = 2},
                    byLevel.AttentionLevels.std.Accounts.web)

    local onlyLevels = sales({groupBy = "attentionLevel", onlyAttentionLevels = true,
                              attentionLevelId = "vip"})
    assert.are.same({vip = {Id = "vip", AgentsCount = 1}}, onlyLevels.AttentionLevels)
  end)

  -- The sorter reads "Today" without workgroups; the row reads the same lapse
  -- with the scope's workgroups and must get its own value.
  it("never hands a row a value computed without its workgroups", function()
    local reply = search({
      scope = {sales = {slice = "Today", workgroups = {"wg1"}}},
      query = {CampaignId = "sales"},
      sortBy = {{column = "AssignedInteractionsCount", slice = "Today"}},
      columns = {"AssignedInteractionsCount"},
    })
    assert.are.equal(2, reply.rows[1].AssignedInteractionsCount)
  end)

  it("answers EXCEPTION for a filter text that is no number and for an unknown VCC", function()
    local reply = search({query = {AgentsCount = "two"}})
    assert.are.same("EXCEPTION", reply.result)
    assert.is_string(reply.reason)
    local missing = call("SearchCampaigns", {vcc = "nope", filterData = {}})
    assert.are.same({result = "EXCEPTION", reason = "vcc not found"}, missing)
  end)
end)

describe("SummaryCampaigns", function()
  it("counts an agent of several campaigns once", function()
    local reply = call("SummaryCampaigns", {vcc = "v1", filterData = {
      columns = {"AgentsCount", "UsersCount", "ActiveCampaignsCount", "Name"}}})
    assert.are.same("OK", reply.result)
    assert.are.equal(4, reply.summary.AgentsCount)
    assert.are.equal(4, reply.summary.UsersCount)
    assert.are.equal(2, reply.summary.ActiveCampaignsCount)
    assert.are.equal(cjson.null, reply.summary.Name)
  end)

  it("sums the default columns over the selected campaigns", function()
    local reply = call("SummaryCampaigns", {vcc = "v1", filterData = {
      query = {CampaignId = {"sales", "support"}}}})
    assert.are.same({ActiveCampaignsCount = 2, AgentsCount = 3, InteractionsCount = 10},
                    reply.summary)
  end)
end)

describe("GetCampaign", function()
  it("finds a campaign by id with VCC or in another case", function()
    local reply = call("GetCampaign", {vcc = "v1", campaignId = "SALES@v1",
                                       columns = {"Id", "IsOnSchedule"},
                                       scope = {onlyCampaigns = true}})
    assert.are.same({result = "OK", data = {Id = "sales", IsOnSchedule = true, AccountsCount = 2,
                                            AttentionLevelsCount = 2}}, reply)
  end)

  it("lists accounts with their attention levels by default", function()
    local reply = call("GetCampaign", {vcc = "v1", campaignId = "support", columns = {"Id"},
                                       scope = {}})
    assert.are.same({Id = "support", AccountsCount = 1, AttentionLevelsCount = 0,
                     Accounts = {mail = {Id = "mail", Name = "Mail", AlsCount = 0}}}, reply.data)
  end)

  it("answers NOT_FOUND for a campaign the VCC does not have", function()
    -- an id that differs after a zero byte is not the id it starts with
    for _, id in ipairs({"nope", "sales\0", "sales\0x", "SALES\0@v1", "support\0"}) do
      local reply = call("GetCampaign", {vcc = "v1", campaignId = id, columns = {"Id"},
                                         scope = {}})
      assert.are.same({result = "NOT_FOUND", reason = "campaign not found"}, reply)
    end
  end)
end)

describe("analytics methods", function()
  it("answer the store's campaign documents for a campaign in any case", function()
    local reply = call("GetAnalyticsCampaignIndicators", {vcc = "v1", campaignId = "SALES"})
    assert.are.same("OK", reply.result)
    assert.is_table(reply.indicators.realtimeAgents)
    assert.is_not_nil(reply.indicators.slicesIndicators)
    local agents = call("GetAnalyticsCampaignRealtimeAgentIndicators",
                        {vcc = "v1", campaignId = "Sales"})
    assert.are.same("OK", agents.result)
    assert.are.same(reply.indicators.realtimeAgents.logged, agents.indicators.logged)
  end)

  it("answer NOT_FOUND for an unknown campaign and EXCEPTION for an unknown VCC", function()
    for _, method in ipairs({"GetAnalyticsCampaignIndicators",
                             "GetAnalyticsCampaignRealtimeAgentIndicators"}) do
      assert.are.same({result = "NOT_FOUND", reason = "campaign not found"},
                      (call(method, {vcc = "v1", campaignId = "nope"})))
      for _, vcc in ipairs({"v9", "v1\0", "V1\0x"}) do
        assert.are.same({result = "EXCEPTION", reason = "vcc not found"},
                        (call(method, {vcc = vcc, campaignId = "sales"})))
      end
      assert.are.same({result = "NOT_FOUND", reason = "campaign not found"},
                      (call(method, {vcc = "v1", campaignId = "sales\0x"})))
    end
  end)

  it("answer the VCC's agent document with or without a channel", function()
    local all = call("GetAnalyticsVccRealtimeAgentIndicators", {vcc = "v1"})
    assert.are.same("OK", all.result)
    assert.is_not_nil(all.indicators.logged)
    local calls = call("GetAnalyticsVccRealtimeAgentIndicators", {vcc = "v1", channel = "CALL"})
    assert.are.same("OK", calls.result)
    assert.are.same(all.indicators.logged, calls.indicators.logged)
  end)
end)
