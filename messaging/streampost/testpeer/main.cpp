// A Kafka cluster for the streampost tests and docs/streampost.md:
// librdkafka's mock cluster with one broker, as a process of its own; kUsage
// (printed by --help) lists its stdin commands. Topics are created
// explicitly: an auto-created mock topic has several partitions.
#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>

#include "testing/ProgramUsage.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kUsage = R"(usage: streampost_testpeer
A Kafka cluster of one broker (librdkafka's mock cluster): prints "port <n>"
(its bootstrap server is 127.0.0.1:<n>), then obeys one command per line on
stdin, answering each with one line on stdout. Create each topic first with
"topic NAME". It exits at "quit" or when stdin ends, so keep stdin open.

Options:
  -h, --help       this text

Commands on stdin:
  topic NAME       create NAME with one partition                    -> ok
  down | up        take the broker down or bring it back             -> ok
  errors N CODE    the next N Produce requests fail with CODE        -> ok
  slow CODE MS     the next Produce request is answered with CODE
                   (0: success) after MS milliseconds                -> ok
  read NAME        the messages of NAME from the start, as
                   [{"payload": hex, "key": hex or null}, ...]
  quit             exit
)";

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned bytes keep the shift in range: 0xE9 gives the indexes 14 and 9, so "e9", while a
  // negative char would index before the digits.
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// Without bootstraps the client only hosts the mock cluster; with them it is a consumer for Read.
// A client that cannot be made ends the process, so callers need no null check.
rd_kafka_t* NewClient(rd_kafka_type_t type, const char* bootstraps) {
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  char error[512];
  rd_kafka_conf_set(conf, "log_level", "3", error, sizeof error);  // errors only
  if (bootstraps) {
    rd_kafka_conf_set(conf, "bootstrap.servers", bootstraps, error, sizeof error);
    // Makes the end of a partition arrive as a message with an error code, which lets Read stop
    // there at once instead of waiting out its time limit.
    rd_kafka_conf_set(conf, "enable.partition.eof", "true", error, sizeof error);
  }
  rd_kafka_t* client = rd_kafka_new(type, conf, error, sizeof error);
  if (!client) {
    std::fprintf(stderr, "rd_kafka_new: %s\n", error);
    std::exit(1);
  }
  return client;
}

// Every message of partition 0 from the beginning, read with a consumer of its own.
std::string Read(const char* bootstraps, const std::string& name) {
  // A fresh consumer for each call starts again at the first offset, so reading a topic twice
  // gives its earlier messages again.
  rd_kafka_t* consumer = NewClient(RD_KAFKA_CONSUMER, bootstraps);
  rd_kafka_topic_t* topic = rd_kafka_topic_new(consumer, name.c_str(), nullptr);
  std::string json = "[";
  if (rd_kafka_consume_start(topic, 0, RD_KAFKA_OFFSET_BEGINNING) == 0) {
    for (;;) {
      rd_kafka_message_t* message = rd_kafka_consume(topic, 0, 5000);
      if (!message) break;  // no end reached in time
      // The end marker and a real error both stop the loop, and neither is added to the answer.
      const bool end = message->err != RD_KAFKA_RESP_ERR_NO_ERROR;
      if (!end) {
        // The text is longer than its opening bracket once a message is in it, so the comma comes
        // only between entries. A payload "Hi" without a key gives
        // [{"payload":"4869","key":null}].
        json += (json.size() > 1 ? "," : "");
        json += "{\"payload\":\"" + Hex(message->payload, message->len) + "\",\"key\":" +
                (message->key ? "\"" + Hex(message->key, message->key_len) + "\"" : std::string("null")) + "}";
      }
      // The end marker is a message too and has to be released like the others, hence the break
      // only after this call.
      rd_kafka_message_destroy(message);
      if (end) break;
    }
    rd_kafka_consume_stop(topic, 0);
  }
  rd_kafka_topic_destroy(topic);
  rd_kafka_destroy(consumer);
  return json + "]";
}

}  // namespace

int main(int argc, char** argv) {
  CheckProgramOptions(argc, argv, kUsage);
  if (argc != 1) ExitWithUsage(kUsage);
  // The mock cluster lives inside a client instance, so this one has to outlast it and is
  // destroyed after it at the end.
  rd_kafka_t* owner = NewClient(RD_KAFKA_PRODUCER, nullptr);
  rd_kafka_mock_cluster_t* cluster = rd_kafka_mock_cluster_new(owner, 1);
  if (!cluster) {
    std::fprintf(stderr, "no mock cluster\n");
    return 1;
  }
  const std::string bootstraps = rd_kafka_mock_cluster_bootstraps(cluster);
  std::cout << "port " << bootstraps.substr(bootstraps.rfind(':') + 1) << std::endl;

  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::istringstream words(line);
    std::string command, name;
    words >> command;
    std::string answer = "ok";
    // A "topic" without a name fails this test and ends up in the unknown command answer; "read"
    // works the same way.
    if (command == "topic" && words >> name) {
      // One partition and one replica: Read looks at partition 0 only, and the cluster has a
      // single broker.
      if (rd_kafka_mock_topic_create(cluster, name.c_str(), 1, 1) != RD_KAFKA_RESP_ERR_NO_ERROR)
        answer = "failed";
    } else if (command == "down") {
      rd_kafka_mock_broker_set_down(cluster, 1);
    } else if (command == "up") {
      rd_kafka_mock_broker_set_up(cluster, 1);
    } else if (command == "errors") {
      size_t count = 0;
      int code = 0;
      words >> count >> code;
      // The mock call wants one code per request, so "errors 3 7" becomes an array of three
      // sevens.
      const std::vector<rd_kafka_resp_err_t> errors(count, static_cast<rd_kafka_resp_err_t>(code));
      rd_kafka_mock_push_request_errors_array(cluster, 0 /* Produce */, count, errors.data());
    } else if (command == "slow") {
      int code = 0;
      int milliseconds = 0;
      words >> code >> milliseconds;
      // Broker number 1 is the only one in the cluster, and a single error and delay pair is
      // queued for it.
      rd_kafka_mock_broker_push_request_error_rtts(cluster, 1, 0 /* Produce */, 1,
                                                   static_cast<rd_kafka_resp_err_t>(code), milliseconds);
    } else if (command == "read" && words >> name) {
      answer = Read(bootstraps.c_str(), name);
    } else {
      answer = "unknown command: " + line;
    }
    // Every command gets exactly one flushed line, so the other side can write a command and then
    // wait for its answer.
    std::cout << answer << std::endl;
  }
  rd_kafka_mock_cluster_destroy(cluster);
  rd_kafka_destroy(owner);
  return 0;
}
