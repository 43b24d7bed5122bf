// What hiredis may allocate for a reply before its bytes have arrived.
#pragma once

struct redisReader;

namespace CppRedis {

// hiredis sizes an array reply from the count the server announces, before
// any element has come: "*999999999" asks for 8 GB at once. An array that
// announces more elements is refused as unreadable, which fails the batch
// and drops the connection.
constexpr int kMaxReplyElements = 1 << 20;

// Makes the reader refuse such arrays; every reader of a server's replies gets it.
void LimitReplySizes(redisReader& reader);

}  // namespace CppRedis
