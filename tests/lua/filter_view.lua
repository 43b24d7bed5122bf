-- A "DataFilter" of the tessaview test build for the view busted tests:
-- started without servers, with a fixture VCC published, and called with
-- JSON texts.
local cjson = require "cjson"
local tessaview = require "tessaview_testhooks"

local FilterView = {}

-- Starts a filter on `cluster` holding the fixture file's VCC. Gives
-- call(method, request): the method given the request as a JSON text, its
-- reply decoded and the reply's text; and the filter.
function FilterView.open(cluster, fixture)
  local filter = tessaview.DataFilter()
  filter:Initialize({
    cluster = cluster, fetchInterval = 3600000,
    redis = {host = "127.0.0.1", port = 1, pwd = ""},
    elasticSearch = {}, cassandra = {}, timeServers = {},
  })
  tessaview.testhooks.PublishFixtures(fixture)
  return function(method, request)
    local text = filter[method](filter, cjson.encode(request))
    assert(type(text) == "string", method .. " gave no text")
    return cjson.decode(text), text
  end, filter
end

-- The "Id" of each row of a reply.
function FilterView.ids(reply)
  local list = {}
  for i, row in ipairs(reply.rows) do list[i] = row.Id end
  return list
end

return FilterView
