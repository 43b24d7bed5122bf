/*
 * Turns a checked configuration into a running librdkafka producer and reports the outcome of each
 * message as a result code. Create applies the settings, ties the delivery callback to the new
 * object and opens the topic handles, and Publish can send only to those. Publish flushes after
 * producing; the flush runs OnDelivery, which leaves the outcome in m_reported and m_report for
 * Publish to read. The destructor also cleans up a producer that Create gave up halfway.
 */
#include "Producer.h"

namespace Streampost {

namespace {

struct ConfFree {
  void operator()(rd_kafka_conf_t* conf) const { rd_kafka_conf_destroy(conf); }
};

bool Set(rd_kafka_conf_t* conf, const std::string& name, const std::string& value) {
  char error[512];
  return rd_kafka_conf_set(conf, name.c_str(), value.c_str(), error, sizeof error) == RD_KAFKA_CONF_OK;
}

std::string Joined(const std::vector<std::string>& brokers) {
  std::string list;
  // The comma goes in front of every entry but the first: k1:9092 and k2:9092 give
  // "k1:9092,k2:9092", and no brokers give an empty text.
  for (const std::string& broker : brokers) list += (list.empty() ? "" : ",") + broker;
  return list;
}

}  // namespace

std::unique_ptr<Producer> Producer::Create(const PublisherConfig& config) {
  // rd_kafka_new takes the configuration over only when it succeeds, so until then each early
  // return must free it through this pointer.
  std::unique_ptr<rd_kafka_conf_t, ConfFree> conf(rd_kafka_conf_new());
  if (!Set(conf.get(), "bootstrap.servers", Joined(config.brokers))) return nullptr;
  // Applied after the broker list, so a property named bootstrap.servers replaces the list built
  // from the nodes.
  for (const auto& property : config.properties)
    if (!Set(conf.get(), property.first, property.second)) return nullptr;

  std::unique_ptr<Producer> producer(new Producer);
  rd_kafka_conf_set_dr_msg_cb(conf.get(), OnDelivery);
  // The callback gets this raw pointer back. It stays valid when the unique_ptr is moved to the
  // caller, because the object itself does not move.
  rd_kafka_conf_set_opaque(conf.get(), producer.get());
  char error[512];
  producer->m_handler = rd_kafka_new(RD_KAFKA_PRODUCER, conf.get(), error, sizeof error);
  if (!producer->m_handler) return nullptr;
  conf.release();  // the producer owns it now
  for (const std::string& name : config.topics) {
    // A name listed twice gets one handle, so the destructor releases each handle once.
    if (producer->m_topics.count(name)) continue;
    rd_kafka_topic_t* topic = rd_kafka_topic_new(producer->m_handler, name.c_str(), nullptr);
    if (!topic) return nullptr;  // the destructor releases what was made
    producer->m_topics[name] = topic;
  }
  return producer;
}

Producer::~Producer() {
  // Without a handle there are no topics either, since Create opens them only after rd_kafka_new
  // has succeeded.
  if (!m_handler) return;
  m_waitingFor = 0;
  // Purged messages fail at once instead of waiting for their own time-outs, so the short flush
  // below has only their reports to serve.
  rd_kafka_purge(m_handler, RD_KAFKA_PURGE_F_QUEUE | RD_KAFKA_PURGE_F_INFLIGHT | RD_KAFKA_PURGE_F_NON_BLOCKING);
  rd_kafka_flush(m_handler, 100);
  // Topic handles belong to the producer handle and have to be released before it.
  for (auto& topic : m_topics) rd_kafka_topic_destroy(topic.second);
  rd_kafka_destroy(m_handler);
}

void Producer::OnDelivery(rd_kafka_t*, const rd_kafka_message_t* message, void* opaque) {
  Producer* self = static_cast<Producer*>(opaque);
  // If message 1 timed out and its report arrives while message 2 is awaited, 1 differs from 2 and
  // the report is dropped.
  if (reinterpret_cast<uintptr_t>(message->_private) != self->m_waitingFor) return;
  self->m_reported = true;
  self->m_report = message->err;
}

ResultCode Producer::Publish(const std::string& topic, const std::string& payload, const std::string& key,
                             int timeoutMs) {
  const auto found = m_topics.find(topic);
  if (found == m_topics.end()) return TOPIC_ERROR;
  // Incremented before use, so the first message is number 1 and no message ever matches the 0
  // that stands for none.
  const uint64_t sequence = ++m_sequence;
  m_waitingFor = sequence;
  m_reported = false;
  const ResultCode code = [&] {
    // With the copy flag librdkafka keeps its own payload, so the caller's text may go away while
    // a timed-out message is still queued.
    if (rd_kafka_produce(found->second, RD_KAFKA_PARTITION_UA, RD_KAFKA_MSG_F_COPY,
                         const_cast<char*>(payload.data()), payload.size(),
                         key.empty() ? nullptr : key.data(), key.size(),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(sequence))) != 0)
      return PUBLISH_ERROR;
    if (rd_kafka_flush(m_handler, timeoutMs) == RD_KAFKA_RESP_ERR__TIMED_OUT || !m_reported)
      return TIMEOUT_ERROR;
    if (m_report == RD_KAFKA_RESP_ERR_NO_ERROR) return OK;
    // A message that expires inside librdkafka counts as a time-out like an expired wait; other
    // delivery errors become PUBLISH_ERROR.
    return m_report == RD_KAFKA_RESP_ERR__MSG_TIMED_OUT ? TIMEOUT_ERROR : PUBLISH_ERROR;
  }();
  m_waitingFor = 0;
  return code;
}

}  // namespace Streampost
