// The catalogue load on any bytes, with the property that matters to the user: what the
// program saves after loading anything loads again whole, and saves again to the same
// bytes (load, save, load, save).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalogue/catalogue_file.h"
#include "platform/atomic_file.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/zq-fuzz-catalogue-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

std::string Bytes(const std::string& path) {
    std::string bytes;
    if (!zq::ReadWholeFile(path, bytes)) std::abort();
    return bytes;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Folder() + "/input.dat";
    const std::string first = Folder() + "/first.dat";
    const std::string second = Folder() + "/second.dat";
    for (const std::string& path : {input, first, second}) ::unlink(path.c_str());
    if (!zq::WriteFileAtomically(input, std::string(reinterpret_cast<const char*>(data), size))) std::abort();

    zq::Catalogue loaded;
    const zq::CatalogueLoadReport report = zq::LoadCatalogueReporting(input, loaded);
    Check(report.found && report.error.empty(), "a file that exists loads");
    Check(zq::SaveCatalogue(first, loaded), "the first save");

    zq::Catalogue again;
    const zq::CatalogueLoadReport second_report = zq::LoadCatalogueReporting(first, again);
    Check(!second_report.Damaged(), "a saved catalogue loads whole");
    Check(zq::SaveCatalogue(second, again), "the second save");
    Check(Bytes(first) == Bytes(second), "a saved catalogue saves again to the same bytes");
    return 0;
}
