#include <cstdio>

int main()
{
    std::puts("ポルミン: the window is not built yet; only the drill core and its tests are.");
    return 0;
}
