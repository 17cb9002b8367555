#pragma once

// IndexNow: telling the search engines that share it (Bing, Yandex, Naver, Seznam, Yep)
// which URLs of a site changed. The site proves it owns the key by serving it as a text
// file; every submission names the key and where that file is.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "announce/announce_reply.h"

namespace zq {

class RequestSlot;

inline constexpr const char* kDefaultIndexNowEndpoint = "https://api.indexnow.org/indexnow";
constexpr std::size_t kMaxIndexNowUrlsPerRequest = 10000;
constexpr std::size_t kIndexNowKeyLength = 32;

// One site's IndexNow set-up. Empty endpoint: the default one. Empty key_location: the
// key file is KEY.txt at the root of each URL's host.
struct IndexNowSettings {
    std::string key;
    std::string key_location;
    std::string endpoint;
};

// A new key: kIndexNowKeyLength characters of A-Z a-z 0-9 and "-", from the system's
// random source.
std::string GenerateIndexNowKey();

// 8 to 128 characters of A-Z a-z 0-9 and "-".
bool IsValidIndexNowKey(std::string_view key);

std::string IndexNowEndpoint(const IndexNowSettings& settings);

// Where the key file for site_url must be: key_location when set, else
// scheme://host/KEY.txt.
std::string IndexNowKeyFileUrl(std::string_view site_url, const IndexNowSettings& settings);

// Whether a key file's body holds the key (a byte-order mark and white space around it
// aside).
bool KeyFileHoldsKey(std::string_view body, std::string_view key);

// URLs of one host, sent in one request.
struct IndexNowBatch {
    std::string host;               // the host name in its IDNA form, as the request's "host" names it
    std::string key_location;       // the key file's URL as it goes out (WireUrl), always sent
    std::vector<std::string> urls;  // as they go out (WireUrl)
};

struct RefusedUrl {
    std::string url;
    std::string reason;  // CP932
};

struct IndexNowPlan {
    std::vector<IndexNowBatch> batches;
    std::vector<RefusedUrl> refused;  // never sent, with the reason
};

// Sorts URLs (CP932) into requests: one per host (at most max_per_request URLs each, a
// URL named once), refusing those the endpoint would refuse or must not see: a bad key,
// a URL on another host than the key file or above its folder, a private address for a
// public endpoint.
IndexNowPlan PlanIndexNow(const std::vector<std::string>& urls, const IndexNowSettings& settings,
                          std::size_t max_per_request = kMaxIndexNowUrlsPerRequest);

// The request body of a bulk submission.
std::string IndexNowJson(const IndexNowBatch& batch, std::string_view key);

// One URL goes as a GET with the URL in the query; several as a POST of the JSON.
HttpRequest BuildIndexNowRequest(const IndexNowBatch& batch, const IndexNowSettings& settings);

// The verdict on the endpoint's answer; now dates the next try of a 429 or 503.
AnnounceVerdict JudgeIndexNowReply(const HttpResponse& response, std::time_t now);

// Sends one batch and judges the answer.
AnnounceVerdict SubmitIndexNow(const IndexNowBatch& batch, const IndexNowSettings& settings,
                               RequestSlot* slot = nullptr);

struct KeyFileCheck {
    bool holds_key = false;
    std::string url;     // the key file's URL
    std::string reason;  // CP932: why not, when it does not hold the key
};

// Fetches the key file and says whether it holds the key.
KeyFileCheck CheckIndexNowKeyFile(const std::string& key_file_url, std::string_view key,
                                  RequestSlot* slot = nullptr);

}  // namespace zq
