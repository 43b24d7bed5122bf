// FilterView and GetAgentsCountByState. The request is read in two protected
// steps (the top-level values, then "campaignFilters" once the VCC's copy is
// held) into plain C++ jobs, so a Lua error in a filter table never jumps over
// the snapshot or any other object; the results are built afterwards.
#include <memory>
#include <optional>
#include <vector>

#include "copy_indexes.h"
#include "data_filter.h"
#include "filter_requests.h"
#include "lgTypeChecks.h"
#include "logging.h"
#include "request_helpers.h"
#include "shared_data.h"

namespace NTessaview {

namespace {

typedef CDataFilter::FilterRow FilterRow;

// One scope to compute and the key its result is stored under.
struct ScopeJob {
  // The id as the request spells it, so a request for `SALES` is answered under `SALES`. It is not
  // unique among the jobs: equal keys share one slot of the result table and the later job wins.
  std::string key;
  // Points into the VCC copy that RunFilterRequest holds, as `entity` does, so a job must not
  // outlive that snapshot.
  const CCampaign* campaign = nullptr;
  const CCampaign::CCampaignEntity* entity = nullptr;  // null: the campaign itself
  FilterRow row;
};

// Filled by the first protected step, because the VCC's copy can be fetched only once `vcc` is
// known. `base` is then copied into the jobs as the starting point of their rows.
struct RequestHeader {
  std::string vcc;
  FilterRow base;  // every filter key at its default, the top-level values set
  bool interactionTimes = false;
};

// The value at `index` as a text when it is a string or a number, read from a
// copy so that a table key is never converted in place (which would break the
// traversal).
void ReadId(lua_State* L, int index, std::string& out) {
  const int type = lua_type(L, index);
  // A table or boolean as an id ends the whole request; the entry is not skipped.
  if (type != LUA_TSTRING && type != LUA_TNUMBER) ThrowArgumentFault(L, index, "string");
  lua_pushvalue(L, index);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  // Copied with its length, so zero bytes inside the id survive, and before the pop, after which
  // Lua no longer guarantees the text.
  out.assign(text, length);
  lua_pop(L, 1);
}

// Follows Lua's truth rules: a missing key or `false` gives false, while 0 and an empty string
// give true. lua_getfield may run an `__index` metamethod that raises, so this has to be called
// inside a protected read.
bool Truth(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const bool value = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return value;
}

// Runs under ProtectedRead, where a Lua error may leave at any of these calls. check_field leaves
// the value on the stack, hence the pop after each one is read.
void ReadHeader(lua_State* L, int request, RequestHeader& header) {
  check_field(L, request, "VCC", LUA_TSTRING);
  size_t length = 0;
  const char* vcc = lua_tolstring(L, -1, &length);
  header.vcc.assign(vcc, length);
  lua_pop(L, 1);
  check_field(L, request, "rowsPerPage", LUA_TNUMBER);
  const lua_Number rows = lua_tonumber(L, -1);
  lua_pop(L, 1);
  // The conversion yields no value outside 0 to 4294967295, so -1 and 2^32 + 3 raise an error
  // instead of wrapping around to some other page size.
  const std::optional<uint32_t> rowsPerPage = LuaGate::tointeger<uint32_t>(rows);
  if (!rowsPerPage) LuaGate::error(L, "'rowsPerPage': %s", LuaGate::rangemessage<uint32_t>(rows).c_str());
  header.base.m_rowsPerPage = *rowsPerPage;
  header.base.m_showOfflineAgents = Truth(L, request, "showOfflineAgents");
  header.base.m_showKickouts = Truth(L, request, "showKickouts");
  header.base.m_showInteractionDetails = Truth(L, request, "showInteractionDetails");
  header.interactionTimes = Truth(L, request, "interactionTimes");
}

// Appends a job for `campaign` with the top-level values as its row. The returned reference holds
// only until `jobs` grows again, which is why callers that add further jobs keep an index.
ScopeJob& NewJob(std::vector<ScopeJob>& jobs, const RequestHeader& header,
                 const CCampaign& campaign) {
  jobs.emplace_back();
  jobs.back().row = header.base;
  jobs.back().campaign = &campaign;
  return jobs.back();
}

// FilterView: one job per entry of "campaignFilters" whose scope exists.
void ReadFilterViewJobs(lua_State* L, int filters, const CVCCData& vcc,
                        const RequestHeader& header, std::vector<ScopeJob>& jobs) {
  // A nil key starts the traversal. Each turn then finds the key at -2 and the value at -1, and
  // must leave just the key on the stack for the next lua_next.
  lua_pushnil(L);
  while (lua_next(L, filters)) {
    jobs.emplace_back();
    ScopeJob& job = jobs.back();
    ReadId(L, -2, job.key);
    job.row = header.base;
    // The row is read before the campaign is looked up, so a malformed row raises an error even
    // under an unknown campaign id. ReadCountJobs does it the other way round.
    CDataFilter::BuildFilterRow(L, job.row);
    lua_pop(L, 1);

    auto campaign = vcc.GetCampaigns().find(job.key);
    if (campaign == vcc.GetCampaigns().end()) {
      jobs.pop_back();
      continue;
    }
    job.campaign = &campaign->second;
    // Without an account the job stays on the whole campaign under the campaign's key, and an
    // attention level named in the row is not looked up here.
    if (job.row.m_account.empty()) continue;
    const auto& accounts = campaign->second.GetConfiguredAccounts();
    auto account = accounts.find(job.row.m_account);
    if (account == accounts.end()) {
      jobs.pop_back();
      continue;
    }
    if (job.row.m_attentionLevel.empty()) {
      job.entity = &account->second;
      // The result moves from the campaign's key to the account's: `sales = {account = "phone"}`
      // is answered as `phone`, and `sales` stays absent. Two campaigns asking for the same
      // account id therefore end in one slot.
      job.key = job.row.m_account;
      continue;
    }
    auto level = account->second.GetAttentionLevels().find(job.row.m_attentionLevel);
    if (level == account->second.GetAttentionLevels().end()) {
      jobs.pop_back();
      continue;
    }
    job.entity = &level->second;
    job.key = job.row.m_attentionLevel;
  }
}

// The attention-level ids listed as the values of the table at `list`, each
// with a default row for that attention level of `account` (the job at
// `accountJob`); only those that the account carries.
void ReadListedLevels(lua_State* L, int list, const RequestHeader& header,
                      const CCampaign& campaign, const CCampaign::CAccount& account,
                      size_t accountJob, std::vector<ScopeJob>& jobs) {
  // `list` has to be an absolute index, since the keys and values pushed here would shift a
  // relative one.
  lua_pushnil(L);
  while (lua_next(L, list)) {
    // The row starts from the header's values, so what the account's own row table sets, such as
    // its page, does not carry over to its listed levels.
    ScopeJob& job = NewJob(jobs, header, campaign);
    ReadId(L, -1, job.key);
    // Popped before the lookup, so that the key is on top whichever branch ends the turn.
    lua_pop(L, 1);
    // The account's job is reached by index because NewJob may have moved the vector's elements,
    // leaving a reference to it dangling.
    job.row.m_account = jobs[accountJob].key;
    job.row.m_attentionLevel = job.key;
    auto level = account.GetAttentionLevels().find(job.key);
    if (level == account.GetAttentionLevels().end())
      jobs.pop_back();
    else
      job.entity = &level->second;
  }
}

// "accounts" of a campaign row: account id -> account row table.
void ReadAccountJobs(lua_State* L, int accountsTable, const RequestHeader& header,
                     const CCampaign& campaign, std::vector<ScopeJob>& jobs) {
  lua_pushnil(L);
  while (lua_next(L, accountsTable)) {
    ScopeJob& job = NewJob(jobs, header, campaign);
    ReadId(L, -2, job.key);
    // An unknown account is dropped before its row is read, so the contents of that row cannot
    // raise an error.
    auto account = campaign.GetConfiguredAccounts().find(job.key);
    if (account == campaign.GetConfiguredAccounts().end()) {
      jobs.pop_back();
      lua_pop(L, 1);
      continue;
    }
    CDataFilter::BuildFilterRow(L, job.row);
    // Set after BuildFilterRow, so that an account named inside the row cannot replace the one the
    // row is filed under.
    job.row.m_account = job.key;
    job.entity = &account->second;
    // Spelled with a capital L here, while the campaign row uses `attentionlevels`; Lua keys are
    // case-sensitive, so the two are not interchangeable. ReadListedLevels may grow `jobs`, and
    // `job` must not be used after it.
    lua_getfield(L, -1, "attentionLevels");
    if (lua_istable(L, -1))
      ReadListedLevels(L, lua_gettop(L), header, campaign, account->second, jobs.size() - 1,
                       jobs);
    // Removes the `attentionLevels` value and the account row, leaving the key for lua_next.
    lua_pop(L, 2);
  }
}

// "attentionlevels" of a campaign row: attention-level id -> row table, read
// across the accounts that carry the level, then per listed account.
void ReadAttentionLevelJobs(lua_State* L, int levelsTable, const RequestHeader& header,
                            const CCampaign& campaign, std::vector<ScopeJob>& jobs) {
  lua_pushnil(L);
  while (lua_next(L, levelsTable)) {
    ScopeJob& job = NewJob(jobs, header, campaign);
    ReadId(L, -2, job.key);
    // Maps a level id to the ids of accounts carrying it. The level object is taken from the first
    // of them; an empty list, an unconfigured account or a level missing there drops the entry.
    auto carriers = campaign.GetAttentionLevels().find(job.key);
    const CCampaign::CAttentionLevel* level = nullptr;
    if (carriers != campaign.GetAttentionLevels().end() && !carriers->second.empty()) {
      auto first = campaign.GetConfiguredAccounts().find(carriers->second.front());
      if (first != campaign.GetConfiguredAccounts().end()) {
        auto found = first->second.GetAttentionLevels().find(job.key);
        if (found != first->second.GetAttentionLevels().end()) level = &found->second;
      }
    }
    if (!level) {
      jobs.pop_back();
      lua_pop(L, 1);
      continue;
    }
    CDataFilter::BuildFilterRow(L, job.row);
    // Cleared even when the row names an account, because this job stands for the level across
    // accounts; the single accounts get their own jobs below.
    job.row.m_account.clear();
    job.row.m_attentionLevel = job.key;
    job.entity = level;
    // The loop below grows `jobs` and may invalidate `job`, so the level's id is fetched through
    // this index.
    const size_t levelJob = jobs.size() - 1;

    lua_getfield(L, -1, "accounts");
    if (lua_istable(L, -1)) {
      const int list = lua_gettop(L);
      lua_pushnil(L);
      while (lua_next(L, list)) {
        ScopeJob& byAccount = NewJob(jobs, header, campaign);
        ReadId(L, -1, byAccount.key);
        lua_pop(L, 1);
        // Filed under the account id, not the level id. With `phone` listed both here and in the
        // campaign row's `accounts`, this later job replaces the whole account's result.
        byAccount.row.m_account = byAccount.key;
        byAccount.row.m_attentionLevel = jobs[levelJob].key;
        auto account = campaign.GetConfiguredAccounts().find(byAccount.key);
        const CCampaign::CAttentionLevel* onAccount = nullptr;
        if (account != campaign.GetConfiguredAccounts().end()) {
          auto found = account->second.GetAttentionLevels().find(byAccount.row.m_attentionLevel);
          if (found != account->second.GetAttentionLevels().end()) onAccount = &found->second;
        }
        if (onAccount)
          byAccount.entity = onAccount;
        else
          jobs.pop_back();
      }
    }
    lua_pop(L, 2);
  }
}

// GetAgentsCountByState: the campaign, its listed accounts and attention levels.
void ReadCountJobs(lua_State* L, int filters, const CVCCData& vcc, const RequestHeader& header,
                   std::vector<ScopeJob>& jobs) {
  lua_pushnil(L);
  while (lua_next(L, filters)) {
    jobs.emplace_back();
    ReadId(L, -2, jobs.back().key);
    auto campaign = vcc.GetCampaigns().find(jobs.back().key);
    // Checked before the row is touched, so `nope = 3` is skipped quietly although 3 is no table.
    if (campaign == vcc.GetCampaigns().end()) {
      jobs.pop_back();
      lua_pop(L, 1);
      continue;
    }
    // Usable until ReadAccountJobs appends to `jobs`; the code after that goes through `campaign`,
    // which points into the snapshot.
    ScopeJob& job = jobs.back();
    job.campaign = &campaign->second;
    job.row = header.base;
    CDataFilter::BuildFilterRow(L, job.row);

    const int row = lua_gettop(L);
    lua_getfield(L, row, "accounts");
    if (lua_istable(L, -1)) ReadAccountJobs(L, lua_gettop(L), header, campaign->second, jobs);
    lua_pop(L, 1);
    lua_getfield(L, row, "attentionlevels");
    if (lua_istable(L, -1))
      ReadAttentionLevelJobs(L, lua_gettop(L), header, campaign->second, jobs);
    // Drops `attentionlevels` and the campaign row. The jobs now stand in the order campaign,
    // accounts with their levels, then attention levels, which decides who wins a shared key.
    lua_pop(L, 2);
  }
}

// Expects the result on top of the stack. The key is slid beneath it, as lua_rawset wants key then
// value, and both are popped. An earlier result under the same key is overwritten.
void StoreResult(lua_State* L, int results, const std::string& key) {
  lua_pushlstring(L, key.data(), key.size());
  lua_insert(L, -2);
  lua_rawset(L, results);
}

}  // namespace

int RunFilterRequest(lua_State* L, FilterRequestKind kind, IFilterSource& source) {
  const bool countByState = kind == FilterRequestKind::CountByState;
  const char* name = countByState ? "GetAgentsCountByState" : "FilterView";
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime(std::string(name) + " Init", start, "PROFILE");
  LuaGate::checktype(L, 2, LUA_TTABLE);

  RequestHeader header;
  auto readHeader = [&header](lua_State* state, int request) {
    ReadHeader(state, request, header);
  };
  ProtectedRead(L, 2, readHeader);

  int secondsSinceUpdate = 0;
  const vccsnapshot_ptr vcc = source.GetVCC(header.vcc, secondsSinceUpdate);
  // Leaves before `campaignFilters` is checked, so a request for an unpublished VCC gets no values
  // even when that table is missing.
  if (!vcc) return 0;

  std::vector<ScopeJob> jobs;
  auto readJobs = [&](lua_State* state, int request) {
    check_field(state, request, "campaignFilters", LUA_TTABLE);
    const int filters = lua_gettop(state);
    if (countByState)
      ReadCountJobs(state, filters, *vcc, header, jobs);
    else
      ReadFilterViewJobs(state, filters, *vcc, header, jobs);
    lua_pop(state, 1);
  };
  ProtectedRead(L, 2, readJobs);

  LuaGate::checkstack(L, 4, name);
  lua_newtable(L);
  const int results = lua_gettop(L);
  const std::string& vccId = header.vcc;
  // Held in a local so that the lists handed to `agents` stay alive through the loop. They are
  // looked up per copy, since copies can share campaigns yet differ in agents.
  const std::shared_ptr<CCopyIndexes> indexes = CCopyIndexes::Of(vcc);
  const CListedAgentsSource agents(vcc->GetAgents(), indexes->Listed());
  for (const ScopeJob& job : jobs) {
    // Read anew for each job, so the scopes of one request may be computed for slightly different
    // times.
    const double now = source.GetUTCTime();
    if (countByState) {
      if (job.entity)
        CDataFilter::GetCampaignEntityFilteredAgentsStatesData(
            L, vccId, *job.campaign, *job.entity, job.row, agents, now, header.interactionTimes);
      else
        CDataFilter::GetCampaignFilteredAgentsStatesData(L, vccId, *job.campaign, job.row,
                                                         agents, now, header.interactionTimes);
    } else {
      if (job.entity)
        CDataFilter::GetCampaignEntityFilteredData(L, vccId, *job.campaign, *job.entity, job.row,
                                                   now, agents, header.interactionTimes);
      else
        CDataFilter::GetCampaignFilteredData(L, vccId, *job.campaign, job.row, agents, now,
                                             header.interactionTimes);
    }
    // Whichever call ran above has left its result on top of the stack.
    StoreResult(L, results, job.key);
  }
  // Pushed above the results table, which makes it the second of the two returned values.
  lua_pushinteger(L, secondsSinceUpdate);
  logTime(std::string(name) + " ends", start, "PROFILE");
  return 2;
}

namespace {

// The process-wide store as a filter source, taken when the request first
// needs it: argument faults come before "Shared data singleton not
// initialized".
class CStoreSource : public IFilterSource {
public:
  vccsnapshot_ptr GetVCC(const std::string& vcc, int& secondsSinceUpdate) override {
    return Store().GetVCC(vcc, secondsSinceUpdate);
  }
  double GetUTCTime() override { return Store().GetUTCTime(); }

private:
  CSharedData& Store() {
    if (!m_store) m_store = CSharedData::Instance();
    return *m_store;
  }

private:
  // Owning the pointer keeps one store in use, and alive, for both the snapshot and the clock
  // during a request.
  std::shared_ptr<CSharedData> m_store;
};

}  // namespace

// Faults leave RunFilterRequest as C++ exceptions, so `store` is destroyed normally and its hold
// on the singleton is released.
int CDataFilter::FilterView(lua_State* L) {
  CStoreSource store;
  return RunFilterRequest(L, FilterRequestKind::FilterView, store);
}

int CDataFilter::GetAgentsCountByState(lua_State* L) {
  CStoreSource store;
  return RunFilterRequest(L, FilterRequestKind::CountByState, store);
}

}  // namespace NTessaview
