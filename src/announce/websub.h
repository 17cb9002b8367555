#pragma once

// WebSub: telling a feed's hub that the feed changed, so the readers subscribed through
// the hub fetch it at once. The feed names its hub and its own address, in its text or
// in the HTTP Link header it is served with.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "announce/announce_reply.h"

namespace zq {

class RequestSlot;

// A hub that was seen to act on about ten topics of a request; more go in further ones.
constexpr std::size_t kMaxTopicsPerPublish = 10;

struct WebSubLinks {
    std::vector<std::string> hubs;  // absolute, in the order named, each once
    std::string self;               // the feed's own address, empty when not named
};

// The hub and self links of a feed's text: <atom:link rel="hub" href="..."/> in RSS, or
// Atom's own <link>; relative addresses resolved against feed_url.
WebSubLinks DiscoverWebSubInFeed(std::string_view feed_text, std::string_view feed_url);

// The same from the Link header fields of the feed's response:
// Link: <https://hub.example/>; rel="hub", <https://example.com/feed>; rel="self"
WebSubLinks DiscoverWebSubInHeaders(std::string_view raw_headers, std::string_view feed_url);

// Both together: the header's hubs first, the header's self over the feed's.
WebSubLinks MergeWebSubLinks(const WebSubLinks& from_headers, const WebSubLinks& from_feed);

// The topic to publish for a feed: its self link when it names one, else its URL.
std::string WebSubTopic(const WebSubLinks& links, std::string_view feed_url);

// The publish requests for the topics (URLs in CP932), at most kMaxTopicsPerPublish each.
std::vector<HttpRequest> BuildPublishRequests(std::string_view hub, const std::vector<std::string>& topics);

// The form of one publish request.
std::string PublishForm(const std::vector<std::string>& topics);

// Any 2xx is taken; a 4xx carries the hub's reason; a 503 with Retry-After comes back
// later.
AnnounceVerdict JudgePublishReply(const HttpResponse& response, std::time_t now);

// Sends one publish request and judges the answer.
AnnounceVerdict PublishToHub(const HttpRequest& request, RequestSlot* slot = nullptr);

}  // namespace zq
