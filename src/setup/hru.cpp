#include "setup/hru.h"

#include <cstdlib>

void FreeHRUList(HRU*& list, int32_t& count) {
    if (list) {
        for (int32_t i = 0; i < count; i++) std::free(list[i].key);
    }
    std::free(list);
    list = nullptr;
    count = 0;
}
