/*
 * Builds the table of channel limits from the InteractionTypes column family: the '@'-separated
 * pieces of a row key say whom a limit is for, and the leading number of its attentionCapability
 * is the limit. It gives back a filled table or throws CantUpdateCacheException.
 */
#include "caches.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cassandra_readers.h"

namespace NTessaview {

namespace {

// The limit's leading decimal digits (clamped to an int); none gives 0.
int LeadingNumber(const std::string& value) {
  // strtol stops at the limits of long, so the clamp matters where long is wider than int:
  // 3000000000 becomes 2147483647.
  const long number = std::strtol(value.c_str(), nullptr, 10);
  return static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, number)));
}

// Empty pieces are kept, so positions hold: "a@@b" gives "a", "" and "b".
std::vector<std::string> SplitAtSigns(const std::string& key) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  while (true) {
    const size_t at = key.find('@', begin);
    pieces.push_back(key.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    if (at == std::string::npos) return pieces;
    begin = at + 1;
  }
}

}  // namespace

std::shared_ptr<const InteractionTypes> LoadChannelLimits(libcassandra::CassandraPool& cassandraPool) {
  g_logger->Info("Populating channel limits.");
  auto table = std::make_shared<InteractionTypes>();
  std::vector<Row> rows;
  if (!GetAllSlices(cassandraPool, "Agent", "InteractionTypes", {"attentionCapability"}, rows))
    throw CantUpdateCacheException("PopulateChannelLimits: read failed");
  if (rows.empty()) throw CantUpdateCacheException("PopulateChannelLimits: empty result");
  for (const Row& row : rows) {
    for (const Column& column : row.columns) {
      if (column.name != "attentionCapability") continue;
      g_logger->Info("Found limit for channel: %s -> %s", row.key.c_str(), column.value.c_str());
      const std::vector<std::string> pieces = SplitAtSigns(row.key);
      if (pieces.size() < 2) continue;
      // "CALL@system" sets CALL with an empty VCC, campaign and member, while "CALL@v@c1" fills
      // the first two.
      const std::string vcc = pieces[1] == "system" ? std::string() : pieces[1];
      const std::string campaign = pieces.size() > 2 ? pieces[2] : std::string();
      const std::string member = pieces.size() > 3 ? pieces[3] : std::string();
      table->setCapability(LeadingNumber(column.value), pieces[0], vcc, campaign, member);
      break;
    }
  }
  return table;
}

}  // namespace NTessaview
