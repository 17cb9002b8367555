#include <cstdio>

int main() {
    std::puts("Tavimora: the main window is not built yet; ./test runs the core's test suite.");
    return 0;
}
