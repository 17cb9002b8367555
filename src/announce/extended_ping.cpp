/*
 * Builds the four-parameter weblogUpdates.extendedPing call and sends it through PostXml, falling
 * back to the plain ping when the reply is an XML-RPC fault. Whichever reply is kept is judged by
 * JudgeReply, and the result records whether the fallback happened.
 */
#include "announce/extended_ping.h"

#include "core/text/mb_string.h"

namespace zq {

std::string BuildExtendedPingRequest(std::string_view site_name, std::string_view site_url,
                                     std::string_view check_url, std::string_view feed_url) {
    // TABs inside a field would split it into parameters of their own.
    auto field = [](std::string_view text) { return ReplaceAll(text, "\t", " "); };
    std::string fields = field(site_name) + '\t' + field(site_url) + '\t' +
                         field(check_url.empty() ? site_url : check_url) + '\t' + field(feed_url);
    return WrapMethodCall("weblogUpdates.extendedPing", EncodeXmlRpcParams(std::move(fields)));
}

bool IsXmlRpcFault(std::string_view reply) {
    // Both markers must be found, with a result of 0 from MbPos counting as absent, so a fault
    // element outside a methodResponse does not count as a fault.
    return MbPos("<methodResponse", reply) != 0 && MbPos("<fault>", reply) != 0;
}

ExtendedPingResult SendExtendedPing(const std::string& ping_url, std::string_view site_name,
                                    std::string_view site_url, std::string_view check_url,
                                    std::string_view feed_url, RequestSlot* slot) {
    ExtendedPingResult result;
    if (!TrimWide(feed_url).empty()) {
        result.reply = PostXml(ping_url, BuildExtendedPingRequest(site_name, site_url, check_url, feed_url),
                               slot, &result.reason, &result.failure);
        // An empty reply after a failed exchange is not a fault, so it is judged as it is and no
        // plain ping follows.
        if (!IsXmlRpcFault(result.reply)) {
            result.verdict = JudgeReply(result.reply);
            return result;
        }
    }
    // Set only when the extended ping was tried; the plain ping's reason and failure overwrite
    // those of the first exchange.
    result.fell_back = !TrimWide(feed_url).empty();
    result.reply =
        PostXml(ping_url, BuildPingRequest(site_name, site_url), slot, &result.reason, &result.failure);
    result.verdict = JudgeReply(result.reply);
    return result;
}

}  // namespace zq
