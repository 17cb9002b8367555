/*
 * Starts the announce_peers.py fixture under Python, pointed at a temporary site folder and a
 * record file. The port it prints becomes the base URL that the Url methods extend, and Records
 * reads the record file back line by line.
 */
#include "support/announce_peers.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zq::test {

using namespace std::chrono_literals;

// record_path_ can be built from root_ here because root_ is declared first and so is constructed
// first.
AnnouncePeers::AnnouncePeers() : record_path_(root_.File("record.jsonl")) {
    std::filesystem::create_directory(root_.File("site"));
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/announce_peers.py", root_.File("site"), record_path_});
    // The fixture's first line of output is taken as its port. If no line comes within 15 seconds,
    // the constructor throws.
    const auto port = process_->ReadLine(15s);
    if (!port) throw std::runtime_error("the announce peers did not start");
    base_ = "http://127.0.0.1:" + *port;
}

// Members are destroyed in reverse order, so process_ kills the child before root_ is destroyed.
AnnouncePeers::~AnnouncePeers() = default;

std::string AnnouncePeers::SiteUrl(std::string_view path) const {
    return base_ + "/site/" + std::string(path);
}

std::string AnnouncePeers::EndpointUrl(std::string_view mode) const {
    return base_ + "/indexnow/" + std::string(mode);
}

std::string AnnouncePeers::HubUrl(std::string_view mode) const {
    return base_ + "/hub/" + std::string(mode);
}

void AnnouncePeers::PutSiteFile(std::string_view path, std::string_view bytes) const {
    const std::filesystem::path file = std::filesystem::path(root_.File("site")) / std::string(path);
    std::filesystem::create_directories(file.parent_path());
    WriteBytes(file.string(), bytes);
}

std::vector<std::string> AnnouncePeers::Records() const {
    std::vector<std::string> records;
    std::ifstream in(record_path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) records.push_back(line);
    return records;
}

}  // namespace zq::test
