// One librdkafka producer with its topic handles, publishing one message at a
// time synchronously. Every message carries a sequence number; the delivery
// report callback (served during the flush, on the publishing thread) records
// the outcome of the message being waited for only, so a late report of an
// earlier message never counts for a later one.
#pragma once

#include "PublisherConfig.h"

#include <librdkafka/rdkafka.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Streampost {

enum ResultCode { OK = 1, TIMEOUT_ERROR = -1, INIT_ERROR = -2, PUBLISH_ERROR = -3, TOPIC_ERROR = -4 };

class Producer {
public:
  // Null when librdkafka refuses a setting, the producer or a topic.
  static std::unique_ptr<Producer> Create(const PublisherConfig& config);
  // Purges what is still queued, serves its reports, then releases the handles.
  ~Producer();
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // The whole payload, zero bytes included; an empty key sends none.
  ResultCode Publish(const std::string& topic, const std::string& payload, const std::string& key,
                     int timeoutMs);

private:
  Producer() = default;
  static void OnDelivery(rd_kafka_t*, const rd_kafka_message_t* message, void* opaque);

  rd_kafka_t* m_handler = nullptr;
  std::map<std::string, rd_kafka_topic_t*> m_topics;
  uint64_t m_sequence = 0;
  uint64_t m_waitingFor = 0;  // sequence number of the message being published, 0 for none
  bool m_reported = false;
  rd_kafka_resp_err_t m_report = RD_KAFKA_RESP_ERR_NO_ERROR;
};

}  // namespace Streampost
