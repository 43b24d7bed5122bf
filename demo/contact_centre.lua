-- A sample contact centre for the demo: two VCCs with a few campaigns,
-- accounts and attention levels and a few hundred agents.
--
--   lua5.1 demo/contact_centre.lua CASSANDRA_FIXTURE REDIS_SEED NOW
--
-- writes the configuration as a fixture of the in-memory Cassandra server and
-- the live picture (agent sessions and timelines, queue counters, realtime
-- indicators) as Redis commands in Redis's wire protocol, for `redis-cli
-- --pipe`. Times are around NOW (seconds since 1970). The same NOW gives the
-- same contact centre.
local cjson = require "cjson"

local cassandraPath, redisPath, now = arg[1], arg[2], tonumber(arg[3])
assert(cassandraPath and redisPath and now, "usage: contact_centre.lua CASSANDRA_FIXTURE REDIS_SEED NOW")
now = math.floor(now)

-- A small deterministic generator, so the picture is the same on every run.
-- Its low bits repeat quickly: draws use the high ones.
local seed = 20261216
local function random(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return math.floor(seed / 65536) % n
end
local function pick(list) return list[random(#list) + 1] end

local VCCS = {
  {
    id = "acme", zone = "Europe-Madrid", agents = 160, supervisors = 3,
    workgroups = {"north", "south", "east"},
    campaigns = {
      {id = "sales", name = "Sales", accounts = {
        {id = "inbound_calls", type = "CALL", name = "Inbound calls", levels = {"vip", "standard"}},
        {id = "web_chat", type = "CHAT", name = "Web chat", levels = {"standard"}}}},
      {id = "support", name = "Customer support", accounts = {
        {id = "support_line", type = "CALL", name = "Support line", levels = {"standard", "priority"}},
        {id = "support_mail", type = "MAIL", name = "Support mail", levels = {"priority"}}}},
      -- A campaign whose validity ended: configured, never on schedule.
      {id = "winter_promo", name = "Winter promo", ended = true, accounts = {
        {id = "promo_calls", type = "CALL", name = "Promo calls", levels = {"standard"}}}},
    },
  },
  {
    id = "globex", zone = "America-New_York", agents = 110, supervisors = 2,
    workgroups = {"alpha", "beta"},
    campaigns = {
      {id = "orders", name = "Orders", accounts = {
        {id = "order_line", type = "CALL", name = "Order line", levels = {"standard", "gold"}},
        {id = "order_chat", type = "CHAT", name = "Order chat", levels = {"standard"}}}},
      {id = "helpdesk", name = "Helpdesk", accounts = {
        {id = "helpdesk_mail", type = "MAIL", name = "Helpdesk mail", levels = {"standard"}},
        {id = "helpdesk_chat", type = "CHAT", name = "Helpdesk chat", levels = {"standard"}}}},
    },
  },
}

local FIRST = {"Ana", "Bruno", "Carla", "David", "Elena", "Fabio", "Gloria", "Hugo", "Irene",
               "Jorge", "Karen", "Luis", "Marta", "Nico", "Olga", "Pablo", "Rosa", "Sergio",
               "Tania", "Victor"}
local LAST = {"Alonso", "Blanco", "Castro", "Diaz", "Estevez", "Fuentes", "Garrido", "Herrera",
              "Iglesias", "Jimenez", "Lopez", "Molina", "Navarro", "Ortega", "Prieto", "Ramos",
              "Santos", "Torres", "Vidal"}
local LAPSES = {Last15Minutes = 1, Last60Minutes = 4, Today = 30}

-------------------------------------------------------------------------------
-- Cassandra: the configuration.

local families = {}  -- "Keyspace.Family" -> list of rows
local function row(family, key, columns) table.insert(families[family], {key = key, columns = columns}) end
local function superRow(family, key, supers)
  table.insert(families[family], {key = key, super_columns = supers})
end

local FAMILIES = {
  {"Agent", "Campaigns"}, {"Agent", "InteractionTypes"}, {"Agent", "EntityTemplatesByCampaign"},
  {"Agent", "CampaignSchedulers"}, {"Agent", "Timezones"}, {"Agent", "Users"},
  {"Agent", "AgentSkills"}, {"Agent", "AttentionLevelsByUser"}, {"Agent", "UserCampaigns"},
  {"Agent", "GroupPermission"}, {"Agent", "UserPermission"}, {"Agent", "AgentStates"},
  {"Agent", "CampaignAccounts", true}, {"Agent", "EntityTemplates", true},
  {"Agent", "AgentAddresses", true}, {"Provisioning", "RealTimeLapses"},
}
for _, f in ipairs(FAMILIES) do families[f[1] .. "." .. f[2]] = {} end

row("Agent.Timezones", "Europe-Madrid", {TimeZone = "1", TimeZoneMinutes = "0", DaylightSavingTime = "0"})
row("Agent.Timezones", "America-New_York", {TimeZone = "-5", TimeZoneMinutes = "0", DaylightSavingTime = "0"})
for type, capability in pairs({CALL = "1", CHAT = "3", MAIL = "5"}) do
  row("Agent.InteractionTypes", type .. "@system", {attentionCapability = capability})
end
for lapse, minutes in pairs({Last15Minutes = 15, Last60Minutes = 60, Today = 1440}) do
  row("Provisioning.RealTimeLapses", lapse, {size = tostring(minutes * 60), expire = tostring(minutes * 60)})
end
row("Agent.AgentStates", "Lunch", {Description = "Lunch break", vcc = "system"})
row("Agent.AgentStates", "Training", {Description = "Training session", vcc = "system"})

-- Every VCC's agents see their own campaigns; supervisors supervise them all.
local people = {}  -- per VCC: list of {id, workgroup, campaigns, levels, role}
for _, vcc in ipairs(VCCS) do
  row("Agent.GroupPermission", "agent@" .. vcc.id, {
    interaction = cjson.encode({int_conversations_mng = true}),
    supervisor = cjson.encode({sup_dashboard = false})})
  row("Agent.GroupPermission", "supervisor@" .. vcc.id, {
    interaction = cjson.encode({int_conversations_mng = false}),
    supervisor = cjson.encode({sup_dashboard = true})})

  for _, campaign in ipairs(vcc.campaigns) do
    local key = campaign.id .. "@" .. vcc.id
    local columns = {VCC = vcc.id, Name = campaign.name, ValidationTimeZone = vcc.zone,
                     AlwaysValid = campaign.ended and "0" or "1"}
    if campaign.ended then
      columns.ValidationStartTime = "2019-12-01 00:00:00"
      columns.ValidationEndTime = "2020-01-31 23:59:59"
      local days = {}
      for day = 1, 7 do days[day .. "_2019-12-01 00:00:00_2019-12-01 23:59:00"] = "" end
      row("Agent.CampaignSchedulers", key, days)
    end
    row("Agent.Campaigns", key, columns)
    local supers = {}
    for _, account in ipairs(campaign.accounts) do
      local levels = {}
      for _, level in ipairs(account.levels) do levels[level] = {} end
      supers[account.id] = {id = account.id, proxyType = account.type, name = account.name,
                            AttentionLevels = cjson.encode(levels)}
    end
    superRow("Agent.CampaignAccounts", key, supers)
  end

  local list = {}
  for i = 1, vcc.agents + vcc.supervisors do
    local supervisor = i > vcc.agents
    local id = (supervisor and "sup" or "agent") .. string.format("%03d", supervisor and i - vcc.agents or i)
    local key = id .. "@" .. vcc.id
    local person = {id = id, workgroup = pick(vcc.workgroups), role = supervisor and "supervisor" or "agent",
                    campaigns = {}, levels = {}}
    -- One main campaign (never the ended one for most), sometimes a second.
    local main = vcc.campaigns[random(#vcc.campaigns) + 1]
    if main.ended and random(3) > 0 then main = vcc.campaigns[1] end
    person.campaigns[#person.campaigns + 1] = main
    if supervisor or random(4) == 0 then
      for _, other in ipairs(vcc.campaigns) do
        if other ~= main and (supervisor or #person.campaigns < 2) then
          person.campaigns[#person.campaigns + 1] = other
        end
      end
    end
    local userCampaigns, levelColumns = {}, {}
    for _, campaign in ipairs(person.campaigns) do userCampaigns[campaign.id .. "@" .. vcc.id] = "" end
    -- Attention levels on the main campaign: one or two of its levels.
    for _, account in ipairs(main.accounts) do
      for _, level in ipairs(account.levels) do
        if random(2) == 0 then levelColumns[level] = main.id .. "@" .. vcc.id end
      end
    end
    person.main = main
    row("Agent.Users", key, {Id = id, VCC = vcc.id, Status = "1", IsSystemUser = "0",
                             Name = pick(FIRST), FirstSurname = pick(LAST), LastSurname = pick(LAST),
                             WorkgroupId = person.workgroup, DefaultCampaign = main.id,
                             UserGroup = person.role, VccGroup = vcc.id})
    row("Agent.UserCampaigns", key, userCampaigns)
    if next(levelColumns) then row("Agent.AttentionLevelsByUser", key, levelColumns) end
    row("Agent.AgentSkills", key, {english = tostring(1 + random(5)), spanish = tostring(1 + random(5))})
    superRow("Agent.AgentAddresses", key,
             {CALL = {address_id = string.format("+34 600 %03d %03d", random(1000), i)}})
    list[#list + 1] = person
  end
  people[vcc.id] = list
end

local keyspaces = {}
for _, name in ipairs({"Agent", "Provisioning"}) do
  local columnFamilies = {}
  for _, f in ipairs(FAMILIES) do
    if f[1] == name then
      local rows = families[f[1] .. "." .. f[2]]
      columnFamilies[#columnFamilies + 1] = {
        name = f[2], column_type = f[3] and "Super" or "Standard",
        comparator_type = "UTF8Type", subcomparator_type = f[3] and "UTF8Type" or nil,
        default_validation_class = "UTF8Type", key_validation_class = "UTF8Type",
        rows = #rows > 0 and rows or nil}
    end
  end
  keyspaces[#keyspaces + 1] = {name = name, strategy_class = "SimpleStrategy",
                               strategy_options = {replication_factor = "1"},
                               column_families = columnFamilies}
end
local file = assert(io.open(cassandraPath, "w"))
file:write(cjson.encode({keyspaces = keyspaces}))
file:close()

-------------------------------------------------------------------------------
-- Redis: the live picture, in Redis's wire protocol.

local out = assert(io.open(redisPath, "w"))
local function command(...)
  local args = {...}
  out:write("*", #args, "\r\n")
  for _, a in ipairs(args) do
    a = tostring(a)
    out:write("$", #a, "\r\n", a, "\r\n")
  end
end

-- Figures of one attention level over one lapse; an account adds up its
-- levels and a campaign type its accounts.
local function lapseFigures(scale)
  local created = (3 + random(12)) * scale
  local closed = math.floor(created * 0.8)
  local abandoned = math.floor(created * random(12) / 100)
  local answered = closed - abandoned
  return {
    InboundCreated = created, InboundClosed = closed, InboundAbandoned = abandoned,
    InboundAttended = answered, InboundAnswered = answered,
    InboundAnswerTime = answered * (10 + random(40)),
    InboundAttentionTime = answered * (120 + random(240)),
    InboundGoodServiceLevel = math.floor(closed * (60 + random(40)) / 100),
    InboundForServiceLevel = closed,
    InboundDurationTimeSum = closed * (150 + random(300)), ReopenInboundClosed = random(2),
    InboundWithWrapUp = answered, InboundWrapUpTimeSum = answered * (20 + random(30)),
    InboundAbandonedNotAnswered = abandoned, InboundAbandonTime = abandoned * (30 + random(60)),
    Ghost = random(2) * scale, OutboundCreated = random(4) * scale,
    OutboundClosed = random(3) * scale, OutOfHours = random(2) * scale,
  }
end

local function add(total, figures)
  for name, value in pairs(figures) do total[name] = (total[name] or 0) + value end
end

local function setFigures(lapse, entityPart, figures)
  for indicator, value in pairs(figures) do
    command("SET", "RealTime::" .. lapse .. indicator .. ":" .. entityPart, value)
  end
end

-- Queue counters: one sorted set per direction and state, scored by the time
-- the interaction entered it; each interaction counts on its campaign type,
-- its account and its attention level.
local function queue(direction, state, campaignAtVcc, account, level, member, since)
  local prefix = direction .. state .. "Interactions"
  command("ZADD", prefix .. "ByTypeAndCampaign:" .. account.type .. ":" .. campaignAtVcc, since, member)
  command("ZADD", prefix .. "ByCampaignAccount:" .. campaignAtVcc .. ":" .. account.id, since, member)
  command("ZADD", prefix .. "ByCampaignAccountAttentionLevel:" .. campaignAtVcc .. ":" .. account.id
          .. ":" .. level, since, member)
end

for _, vcc in ipairs(VCCS) do
  for _, person in ipairs(people[vcc.id]) do
    local part = person.id .. "@" .. vcc.id
    local agentKey = "AgentService::Agent:" .. part
    if random(10) < 7 then
      -- Logged in for up to two hours, on every campaign of the agent.
      local login = now - 300 - random(7200)
      local campaigns = {}
      for _, campaign in ipairs(person.campaigns) do
        campaigns[campaign.id] = {interactions = cjson.decode("{}"), interactionList = cjson.decode("{}")}
      end
      command("HSET", agentKey, "Session", "session-" .. part, "LastLogin", login)
      local timeline = "AgentService::AgentTimeline:" .. part
      command("ZADD", timeline, login, cjson.encode({event = "AgentLogin", timestamp = login,
        initialState = "ACTIVE", vcc = vcc.id, campaigns = campaigns}))
      local roll = random(10)
      local main = person.main
      if person.role == "agent" and roll < 4 and not main.ended then
        -- Working an interaction of the main campaign.
        local account = pick(main.accounts)
        local level = pick(account.levels)
        local since = login + 60 + random(200)
        local direction = random(4) == 0 and "OUTBOUND" or "INBOUND"
        local interaction = "int-" .. part
        command("ZADD", timeline, since, cjson.encode({event = "RequestAttention", timestamp = since,
          campaign = main.id, type = account.type, interactionID = interaction,
          accountID = account.id, use_attention_level = level, initiative = direction}))
        local way = direction == "INBOUND" and "Inbound" or "Outbound"
        local campaignAtVcc = main.id .. "@" .. vcc.id
        queue(way, "Assigned", campaignAtVcc, account, level, interaction, since)
        command("ZADD", way .. "AssignedInteractionsByTypeAgentAndCampaign:" .. account.type .. ":"
                .. part .. ":" .. campaignAtVcc, since, interaction)
      elseif roll < 6 then
        local since = login + 120 + random(200)
        command("ZADD", timeline, since, cjson.encode({event = "ChangeAgentState", timestamp = since,
          state = pick({"Lunch", "Training"})}))
      end
    else
      command("HSET", agentKey, "LastLogin", now - 90000 - random(9000), "LastLogout", now - 80000 - random(9000))
    end
  end

  for _, campaign in ipairs(vcc.campaigns) do
    local campaignAtVcc = campaign.id .. "@" .. vcc.id
    if not campaign.ended then
      local byType = {}  -- lapse -> type -> figures
      for lapse in pairs(LAPSES) do byType[lapse] = {} end
      for _, account in ipairs(campaign.accounts) do
        for lapse, scale in pairs(LAPSES) do
          local accountFigures = {}
          for _, level in ipairs(account.levels) do
            local figures = lapseFigures(scale)
            setFigures(lapse, level .. ":" .. account.id .. ":" .. account.type .. ":" .. campaignAtVcc, figures)
            add(accountFigures, figures)
          end
          setFigures(lapse, account.id .. ":" .. account.type .. ":" .. campaignAtVcc, accountFigures)
          byType[lapse][account.type] = byType[lapse][account.type] or {}
          add(byType[lapse][account.type], accountFigures)
        end
        for _, level in ipairs(account.levels) do
          for _, state in ipairs({"Waiting", "Queued"}) do
            for n = 1, random(4) do
              queue("Inbound", state, campaignAtVcc, account, level,
                    table.concat({account.id, level, state:lower(), n}, "-"), now - 20 - random(400))
            end
          end
        end
      end
      for lapse, types in pairs(byType) do
        for type, figures in pairs(types) do setFigures(lapse, type .. ":" .. campaignAtVcc, figures) end
      end
    end
  end
end
command("SET", "Demo::SeededAt", now)
out:close()
