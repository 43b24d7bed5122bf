// Any bytes as an Elasticsearch server's answer to the store's search: the
// first line is the status line, the rest the body. Read as the connection
// reads it (status, refusal reason or hits, whole or "_source" only) and then
// as the interaction times lookup reads the hits, by both of its sort fields.
// A malformed answer is a std::exception; nothing may crash or leak.
#include <cstdint>
#include <string>
#include <vector>

#include "ElasticReply.h"
#include "Quillet.h"
#include "logging.h"
#include "lookups.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
  g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::vector<std::string> header = {input.substr(0, end)};
  const std::string body = end == std::string::npos ? std::string() : input.substr(end + 1);

  // The connection passes over a server whose status is below 200 or a 5xx.
  const int status = CppElastic::ReplyStatus(header);
  if (status < 200 || status >= 500) return 0;
  if (status >= 300) {
    CppElastic::RefusalReason(body);
    return 0;
  }
  for (const bool sourceOnly : {false, true}) {
    try {
      const JSONObject::JSONArray hits = CppElastic::ReplyHits(body, sourceOnly, "fuzz:9200");
      for (const char* field : {"state_timestamp", "start_timestamp"}) {
        try {
          NTessaview::OldestHitTime(hits, field);
        } catch (const std::exception&) {
        }
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
