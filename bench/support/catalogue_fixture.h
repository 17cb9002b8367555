#pragma once

// The catalogue of the catalogue benchmarks: 100,000 sites with Japanese titles in 50
// categories (about 20 MB as a file), 20 common and 40 selected servers, and a personal
// ping list for every tenth site.

#include <string>

namespace zq {
struct Catalogue;
}

namespace zq::bench {

inline constexpr int kSites = 100'000;
inline constexpr int kCategories = 50;

std::string CategoryName(int i);
void FillCatalogue(Catalogue& c);

}  // namespace zq::bench
