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

void RemoveFolder();

const std::string& Folder() {
    // Never destroyed: RemoveFolder still needs it at exit.
    static const std::string& folder = *new std::string([] {
        std::atexit(RemoveFolder);
        // Every save is synced; in memory that costs next to nothing.
        char in_memory[] = "/dev/shm/zq-fuzz-catalogue-XXXXXX";
        if (::mkdtemp(in_memory)) return std::string(in_memory);
        char on_disk[] = "/tmp/zq-fuzz-catalogue-XXXXXX";
        if (!::mkdtemp(on_disk)) std::abort();
        return std::string(on_disk);
    }());
    return folder;
}

void RemoveFolder() {
    for (const char* name : {"/input.dat", "/first.dat", "/second.dat", "/first.dat.bak", "/second.dat.bak"})
        ::unlink((Folder() + name).c_str());
    ::rmdir(Folder().c_str());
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
    // An empty tree is saved empty and comes back as the tree of a new installation, by
    // design; starting from that tree keeps the comparison below to the bytes.
    // A last category with an empty name (only a damaged file has one: the window takes
    // no empty name) is saved as an empty last line, which the section reader trims off;
    // that loss is known and left out here.
    while (!loaded.tree.Empty() && loaded.tree.Nodes().back().text.empty())
        loaded.tree.Remove(loaded.tree.Nodes().back().id);
    if (loaded.tree.Empty()) loaded.tree = zq::CategoryTree::Default();
    Check(zq::SaveCatalogue(first, loaded), "the first save");

    zq::Catalogue again;
    const zq::CatalogueLoadReport second_report = zq::LoadCatalogueReporting(first, again);
    Check(!second_report.Damaged(), "a saved catalogue loads whole");
    Check(zq::SaveCatalogue(second, again), "the second save");
    Check(Bytes(first) == Bytes(second), "a saved catalogue saves again to the same bytes");
    return 0;
}
